// The oscilloscope without its window: the capture mailbox that the mixer
// feeds, the 1000 x 200 pixel image that the window shows, the trace drawn
// from a capture, and the name animation shown while nothing sounds. The
// window's part (gui/gorlax_oszillo_gui_elm) shows the pixels and calls
// oszillo_tick from its timer.
//
// Capture: the first bs samples offered after the previous capture was
// released are kept; then copy_sem signals a full capture to the drawing
// side. Everything but oszilloCopyBuffer runs on the interface thread.
#pragma once

#include <cstdint>

constexpr int im_width = 1000;
constexpr int im_height = 200;

void oszilloInitBuffer(const int size);
// Creates the mailbox; blocks offered before it are not captured.
void oszilloInitSem();
// Output thread: bounded copy, never blocks, allocates nothing.
void oszilloCopyBuffer(const int mbs, const float* mb);

// Drawing side: takes the full capture (null while capturing); it stays
// taken, and untouched by the output thread, until it is released.
const float* oszillo_capture_ready(int* size);
// Hands a taken capture back so that the next one can begin.
void oszillo_capture_release();

// Allocates the image and its background (both filled with the background)
// and draws the name at size 100. 0, or -1 with a message when memory is
// short; the scope then stays off. Once per run.
int oszillo_init_pixels();
// The image, row by row, ARGB; null until oszillo_init_pixels succeeded.
std::uint32_t* oszillo_pixels();

// Draws one frame from a capture (at least 1000 samples are read).
void makeOszilloskopScaled(const float* data, const int size);
// Index of the sample of greatest absolute value among data[start] ...
// data[start + size - 1] (the first of equals; start when none exceeds 0).
int theMaxAbsVal(const int start, const int size, const float* data);
// The name in six letter cells of w x h pixels from (xoff, yoff).
void gen_gorlax(const int w, const int h, const int xoff, const int yoff);
// Paints the set cells of a glyph grid white; the grid's row 0 lands lowest,
// its top row is not transferred.
void draw_gorlax(const int* points, const int width, const int height, const int xoff, const int yoff);

// One timer tick: while notes sound (playing = 1) the next full capture is
// drawn, otherwise the name animation moves on one step. Returns 1 when the
// image changed and must be shown anew.
int oszillo_tick(const int playing);

// Step of the name animation: 0 restarts it, 10 and above is idle.
void oszillo_set_schweif(const int value);
int oszillo_get_schweif();
// Samples folded into one pixel column, 1 ... 256.
int get_pixels_group_size();
void set_pixels_group_size(const int a_size);
