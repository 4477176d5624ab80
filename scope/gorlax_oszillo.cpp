#include "scope/gorlax_oszillo.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <span>

#include "core/gorlax_trace.h"
#include "scope/gorlax_line_draw.h"

namespace {

// ------------------------------------------------------------------ capture
//
// A one-slot mailbox of two semaphores, used only with sem_trywait and
// sem_post, so neither side ever waits:
// - free_sem 1: the buffer is free. The output thread takes it before it
//   writes the first sample of a capture and holds it until the capture is
//   full; then it posts copy_sem.
// - copy_sem 1: a full capture waits to be drawn. The interface thread takes
//   it, reads osz_b, and posts free_sem when it is done.
// Each post publishes the poster's writes (or finished reads) to the side
// that takes the semaphore next.
float* osz_b = nullptr;
int bs = 0;
sem_t copy_sem;
sem_t free_sem;
std::atomic<bool> sem_ready{false};  // set once by the interface thread
// Output thread only.
int bp = 0;
bool filling = false;  // holds free_sem: a capture is being filled
// Interface thread only.
bool held = false;  // holds the full capture (took copy_sem)

// ------------------------------------------------------------------ image
//
// Interface thread only.
constexpr std::uint32_t trace_colour = 0xFFFFFFFF;
constexpr std::uint32_t marker_colour = 0xAAFF2244;
constexpr std::uint32_t marker_fade = 0x111111;
constexpr int marker_size = 20;
constexpr int marker_frames = 8;
constexpr int mid_row = 100;
constexpr int num_pixels = im_width * im_height;

// Rows of a column that the trace painted last.
struct DirtyRows {
  std::uint16_t lo;
  std::uint16_t hi;
};

std::unique_ptr<std::uint32_t[]> pixels;
std::unique_ptr<std::uint32_t[]> pixels_base;
std::unique_ptr<DirtyRows[]> pixels_dirty;
int pixels_group_size = 1;
int pict_count = 0;
int num_pixels_drawn = 0;
int over = 0;
int schweif = 0;
constexpr int font_size[3] = {100, 50, 10};
constexpr int idle_schweif = 10;

// The letters of the name, as strokes in a cell whose row 0 lies lowest
// (y = 0 is the foot of the letters; the top row of a cell is not shown).
using Stroke = float[4];
constexpr Stroke glyph_g[] = {{0.75f, 0.65f, 0.25f, 0.65f}, {0.25f, 0.65f, 0.25f, 0.3f},
                              {0.25f, 0.3f, 0.75f, 0.3f},   {0.75f, 0.65f, 0.75f, 0.0f},
                              {0.75f, 0.0f, 0.25f, 0.0f}};
constexpr Stroke glyph_o[] = {{0.5f, 0.7f, 0.8f, 0.55f}, {0.8f, 0.55f, 0.8f, 0.25f}, {0.8f, 0.25f, 0.5f, 0.1f},
                              {0.5f, 0.1f, 0.2f, 0.25f}, {0.2f, 0.25f, 0.2f, 0.55f}, {0.2f, 0.55f, 0.5f, 0.7f}};
constexpr Stroke glyph_r[] = {{0.3f, 0.1f, 0.3f, 0.7f}, {0.3f, 0.45f, 0.55f, 0.7f}, {0.55f, 0.7f, 0.8f, 0.7f}};
constexpr Stroke glyph_l[] = {{0.35f, 0.9f, 0.5f, 0.9f}, {0.5f, 0.9f, 0.5f, 0.1f}, {0.5f, 0.1f, 0.7f, 0.1f}};
constexpr Stroke glyph_a[] = {{0.25f, 0.7f, 0.75f, 0.7f}, {0.75f, 0.7f, 0.75f, 0.1f}, {0.75f, 0.4f, 0.25f, 0.4f},
                              {0.25f, 0.4f, 0.25f, 0.1f}, {0.25f, 0.1f, 0.75f, 0.1f}};
constexpr Stroke glyph_x[] = {{0.2f, 0.7f, 0.8f, 0.1f}, {0.2f, 0.1f, 0.8f, 0.7f}};
constexpr std::span<const Stroke> name_glyphs[] = {glyph_g, glyph_o, glyph_r, glyph_l, glyph_a, glyph_x};

std::uint32_t background(const int row) {
  return 0xFF258300u + static_cast<std::uint32_t>(std::lroundf(static_cast<float>(row * 255.0 / 200.0)));
}

std::uint32_t& pixel(const int x, const int y) { return pixels[y * im_width + x]; }
std::uint32_t base_pixel(const int x, const int y) { return pixels_base[y * im_width + x]; }

void clear_image() { std::copy_n(pixels_base.get(), num_pixels, pixels.get()); }

void erase_column(const int x) {
  const DirtyRows d = pixels_dirty[x];
  for (int y = d.lo; y <= d.hi; ++y) pixel(x, y) = base_pixel(x, y);
}

void paint_column(const int x, const int lo, const int hi) {
  for (int y = lo; y <= hi; ++y) pixel(x, y) = trace_colour;
}

void paint_marker() {
  for (int y = 0; y < marker_size; ++y) std::fill_n(&pixel(0, y), marker_size, marker_colour);
}

// The marker fades by one step a frame while frames are left, else it is
// erased.
void fade_marker() {
  if (over > 0) {
    for (int y = 0; y < marker_size; ++y)
      for (int x = 0; x < marker_size; ++x) pixel(x, y) -= marker_fade;
    --over;
    gtrace("PIX %i %x\n", over, pixel(0, 0));
  } else {
    for (int y = 0; y < marker_size; ++y) std::copy_n(&pixels_base[y * im_width], marker_size, &pixel(0, y));
    over = 0;
  }
}

// Row of a sample, positive samples below the middle line. Rows far outside
// the image are held where the float conversion stays exact; they are
// clamped to the edge anyway. A NaN sample lies on the middle line.
long sample_row(const float sample) {
  double v = static_cast<double>(sample) * 66.66666666666667;
  if (std::isnan(v)) v = 0.0;
  v = std::clamp(v, -1.0e6, 1.0e6);
  return mid_row + std::lroundf(static_cast<float>(v));
}

// Row of sample group number `group`, clamped to the image; with `flag`
// a clamped row also paints the overflow marker.
int group_row(const float* data, const int group, const int g, const bool flag) {
  const long r = sample_row(data[theMaxAbsVal(group * g, g, data)]);
  if (r >= 0 && r <= im_height - 1) return static_cast<int>(r);
  if (flag) {
    paint_marker();
    over = marker_frames;
  }
  return r < 0 ? 0 : im_height - 1;
}

}  // namespace

// ---------------------------------------------------------------- capture

void oszilloInitBuffer(const int size) {
  if (osz_b) return;  // allocated once for the whole run
  if (size > 0) osz_b = new (std::nothrow) float[static_cast<std::size_t>(size)]();
  if (!osz_b) {
    gtrace("Oscilloscope off: could not allocate its capture buffer.\n");
    bs = 0;
    return;
  }
  bs = size;
}

void oszilloInitSem() {
  if (sem_ready) return;
  if (sem_init(&copy_sem, 0, 0) != 0) {
    gtrace("Oscilloscope off: could not create its capture semaphore.\n");
    return;
  }
  if (sem_init(&free_sem, 0, 1) != 0) {
    sem_destroy(&copy_sem);
    gtrace("Oscilloscope off: could not create its capture semaphore.\n");
    return;
  }
  sem_ready.store(true, std::memory_order_release);
}

void oszilloCopyBuffer(const int mbs, const float* mb) {
  if (!sem_ready.load(std::memory_order_acquire) || !osz_b || mbs <= 0 || !mb) return;
  if (!filling) {
    if (sem_trywait(&free_sem) != 0) return;  // a capture waits to be drawn
    filling = true;
  }
  const int n = std::min(mbs, bs - bp);
  std::copy_n(mb, n, osz_b + bp);
  bp += n;
  if (bp >= bs) {
    bp = 0;
    filling = false;
    sem_post(&copy_sem);
  }
}

const float* oszillo_capture_ready(int* size) {
  if (!sem_ready.load(std::memory_order_acquire) || !osz_b) return nullptr;
  if (!held) {
    if (sem_trywait(&copy_sem) != 0) return nullptr;
    held = true;
  }
  if (size) *size = bs;
  return osz_b;
}

void oszillo_capture_release() {
  if (!held) return;
  held = false;
  sem_post(&free_sem);
}

// ---------------------------------------------------------------- image

int oszillo_init_pixels() {
  if (pixels) return 0;
  std::unique_ptr<std::uint32_t[]> image(new (std::nothrow) std::uint32_t[num_pixels]);
  std::unique_ptr<std::uint32_t[]> base(new (std::nothrow) std::uint32_t[num_pixels]);
  std::unique_ptr<DirtyRows[]> dirty(new (std::nothrow) DirtyRows[im_width]);
  if (!image || !base || !dirty) {
    gtrace("Oscilloscope off: could not allocate its image buffers.\n");
    return -1;
  }
  for (int y = 0; y < im_height; ++y) std::fill_n(&base[y * im_width], im_width, background(y));
  std::fill_n(dirty.get(), im_width, DirtyRows{mid_row, mid_row});
  pixels = std::move(image);
  pixels_base = std::move(base);
  pixels_dirty = std::move(dirty);
  clear_image();
  gen_gorlax(font_size[0], font_size[0], 50, 50);
  return 0;
}

std::uint32_t* oszillo_pixels() { return pixels.get(); }

int theMaxAbsVal(const int start, const int size, const float* data) {
  int best = start;
  float max = 0.0f;
  for (int i = start; i < start + size; ++i) {
    const float a = std::fabs(data[i]);
    if (a > max) {
      max = a;
      best = i;
    }
  }
  return best;
}

void makeOszilloskopScaled(const float* data, const int size) {
  const int g = pixels_group_size;
  const int groups = im_width / g;  // W
  if (!pixels || !data || size < groups * g) return;
  if (pict_count >= im_width - groups) pict_count = 0;
  erase_column(0);
  fade_marker();

  // Column 0 holds the first group's point; each band connects to it.
  const int r0 = group_row(data, 0, g, false);
  pixel(0, r0) = trace_colour;
  pixels_dirty[0] = {static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(r0)};
  num_pixels_drawn = 1;
  pict_count += 1;
  int lo = r0, hi = r0;

  // Every column paints the run from just past the previous column's run to
  // its own row, and remembers it for the next frame's erase.
  const int last = pict_count + groups - 2;
  for (int x = pict_count; x <= last; ++x) {
    erase_column(x);
    const int r = group_row(data, num_pixels_drawn, g, true);
    ++num_pixels_drawn;
    if (r > hi) {
      lo = hi + 1;
      hi = r;
    } else if (r < lo) {
      hi = lo - 1;
      lo = r;
    } else {
      lo = hi = r;
    }
    paint_column(x, lo, hi);
    pixels_dirty[x] = {static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi)};
  }
  pict_count = last;
}

void draw_gorlax(const int* points, const int width, const int height, const int xoff, const int yoff) {
  if (!pixels || !points) return;
  for (int i = 0; i <= height - 2; ++i)
    for (int j = 0; j < width; ++j) {
      if (points[i * width + j] != 1) continue;
      const long long index = static_cast<long long>(height + yoff - i) * im_width + j + xoff;
      if (index >= 0 && index < num_pixels) pixels[index] = trace_colour;
    }
}

void gen_gorlax(const int w, const int h, const int xoff, const int yoff) {
  if (w <= 0 || h <= 0) return;
  const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::unique_ptr<int[]> grid(new (std::nothrow) int[cells]);
  if (!grid) {
    gtrace("Could not allocate the letter grid (%i x %i); the name is not drawn.\n", w, h);
    return;
  }
  for (std::size_t k = 0; k < std::size(name_glyphs); ++k) {
    std::fill_n(grid.get(), cells, 0);
    for (const Stroke& s : name_glyphs[k]) draw_lines(grid.get(), s, w, h, 0, 0);
    draw_gorlax(grid.get(), w, h, xoff + static_cast<int>(k) * w, yoff);
  }
}

// ---------------------------------------------------------------- timer

int oszillo_tick(const int playing) {
  if (playing == 1) {
    int size = 0;
    const float* capture = oszillo_capture_ready(&size);
    if (!capture) {
      gtrace("PUFFER bp\n");
      return 0;
    }
    makeOszilloskopScaled(capture, size);
    oszillo_capture_release();
    return pixels ? 1 : 0;
  }
  int changed = 0;
  if (pixels && schweif == 9) {
    // The cleared image is shown too, so that no letters stay on screen.
    clear_image();
    schweif = idle_schweif;
    changed = 1;
  }
  if (pixels && schweif <= 8) {
    if (schweif <= 6) clear_image();
    const int s = schweif % 3;
    gen_gorlax(font_size[s], font_size[s], 50 + 300 * s, 50);
    changed = 1;
    ++schweif;
  }
  // A capture left over from the last notes is dropped.
  if (oszillo_capture_ready(nullptr)) oszillo_capture_release();
  return changed;
}

void oszillo_set_schweif(const int value) {
  if (value < 0) {
    gtrace("bad try to set schweif (%i)\n", value);
    return;
  }
  schweif = value;
}

int oszillo_get_schweif() { return schweif; }

int get_pixels_group_size() { return pixels_group_size; }

void set_pixels_group_size(const int a_size) {
  if (a_size < 1 || a_size > 256) {
    gtrace("bad try to set pixels_group_size  (%i)\n", a_size);
    return;
  }
  pixels_group_size = a_size;
}
