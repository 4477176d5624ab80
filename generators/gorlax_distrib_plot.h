// The pixels of SineRobin's distribution plot: a 100 x 50 window onto the
// probability table, drawn without a toolkit (the panel shows the buffer in
// an image). Interface thread.
#pragma once

#include <cstdint>

#include "generators/gorlax_sine_robin.h"

constexpr int distrib_plot_width = 100;
constexpr int distrib_plot_height = 50;
constexpr int distrib_plot_pixels = distrib_plot_width * distrib_plot_height;
constexpr std::uint32_t distrib_plot_curve_colour = 0xFFFFFFFFu;

// What a redraw found, for the panel's labels.
struct distrib_plot_result {
  long long center;         // table index of the peak: (high - low) x centre
  long long center_column;  // column of that index
  float local_max;    // value drawn on the top row
  float low_shown;    // smallest and largest plotted value (1.0 and 0 when none)
  float high_shown;
  int left_shown;  // smallest and largest plotted table index (2048 and 0 when none)
  int right_shown;
};

// Background colour of row r (0 at the top): alpha ff, red 25, green 83,
// blue r x 255 / 50.
std::uint32_t distrib_plot_background(int row);

// Draws the plot of `snap` into `pixels` (distrib_plot_pixels ARGB words, row
// by row, row 0 at the top). The peak's column is centre x 100 / high; each
// column to its right or left lies `step` table entries further out, and
// values are scaled so that the largest scanned value reaches the top row.
// Whatever the range, centre and step, only table entries 0 ... 2047 are read
// and only the 5000 pixels are written: indices outside the table are
// reported ("A bad ix", "B bad ix") and left on the bottom row, columns off
// the plot are not drawn, and a step below 1 counts as 1.
distrib_plot_result distrib_plot_draw(const sine_robin_distrib_snapshot& snap, int step, std::uint32_t* pixels);
