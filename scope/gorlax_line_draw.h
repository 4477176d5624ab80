// Glyphs drawn as straight strokes into a grid of int cells, one cell per
// pixel: cell (x, y) is element y * width + x; 0 = empty, 1 = set. The caller
// allocates and clears the grid. A stroke is four floats x0, y0, x1, y1, its
// ends as fractions 0 ... 1 of width - 1 and height - 1, so the same strokes
// give a glyph of any size. Drawing only ever sets cells to 1.
#pragma once

// Sets the cells of one stroke, one per step along its longer axis (a
// digital differential analyser with halves rounded away from zero), shifted
// by xpos / ypos whole cells. Cells outside the grid are skipped: a stroke
// that leaves the grid is clipped. A stroke whose ends are not finite or lie
// further than 2^24 cells out is not drawn (with a message).
void draw_lines(int* gpoints, const float* raw_points, const int width, const int height, const int xpos,
                const int ypos);
