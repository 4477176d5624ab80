#include "scope/gorlax_line_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/gorlax_trace.h"

namespace {

// Beyond 2^24 single precision no longer holds every whole cell.
constexpr float max_cell = 16777216.0f;

// Cell of a fraction: the single-precision product, halves away from zero.
bool to_cell(const int extent, const float fraction, long long* cell) {
  const float p = static_cast<float>(extent - 1) * fraction;
  if (!(std::fabs(p) <= max_cell)) return false;  // also NaN and infinity
  *cell = std::lroundf(p);
  return true;
}

// The steps k in 0 ... n at which start + k * dir (dir = +1 or -1) lies in
// 0 ... limit - 1; an empty range has k0 > k1.
void steps_inside(const long long start, const int dir, const long long n, const int limit, long long* k0,
                  long long* k1) {
  const long long last = limit - 1;
  if (dir > 0) {
    *k0 = std::max(0LL, -start);
    *k1 = std::min(n, last - start);
  } else {
    *k0 = std::max(0LL, start - last);
    *k1 = std::min(n, start);
  }
}

}  // namespace

void draw_lines(int* gpoints, const float* raw_points, const int width, const int height, const int xpos,
                const int ypos) {
  if (!gpoints || !raw_points || width <= 0 || height <= 0) return;
  long long a = 0, b = 0, c1 = 0, d = 0;
  if (!to_cell(width, raw_points[0], &a) || !to_cell(height, raw_points[1], &b) ||
      !to_cell(width, raw_points[2], &c1) || !to_cell(height, raw_points[3], &d)) {
    gtrace("draw_lines: the stroke (%g, %g) - (%g, %g) lies too far outside its grid; not drawn.\n",
           static_cast<double>(raw_points[0]), static_cast<double>(raw_points[1]),
           static_cast<double>(raw_points[2]), static_cast<double>(raw_points[3]));
    return;
  }
  long long dx = c1 - a, dy = d - b;
  const int sx = dx > 0 ? 1 : -1;
  const int sy = dy > 0 ? 1 : -1;
  dx = std::llabs(dx);
  dy = std::llabs(dy);

  long long n = 0;
  float step_x = 0.0f, step_y = 0.0f;
  if (dx > dy) {
    n = dx;
    step_x = static_cast<float>(sx);
    step_y = static_cast<float>(sy * dy) / static_cast<float>(dx);
  } else {
    n = dy;
    step_y = static_cast<float>(sy);
    step_x = dy > 0 ? static_cast<float>(sx * dx) / static_cast<float>(dy) : 1.0f;
  }
  const long long start_x = a + xpos;
  const long long start_y = b + ypos;

  // Only the steps whose longer-axis cell lies inside the grid are walked,
  // so the loop never runs longer than the grid is wide or high.
  long long k0 = 0, k1 = 0;
  if (dx > dy)
    steps_inside(start_x, sx, n, width, &k0, &k1);
  else
    steps_inside(start_y, sy, n, height, &k0, &k1);
  for (long long k = k0; k <= k1; ++k) {
    const long x = std::lroundf(static_cast<float>(start_x) + static_cast<float>(k) * step_x);
    const long y = std::lroundf(static_cast<float>(start_y) + static_cast<float>(k) * step_y);
    if (x >= 0 && x < width && y >= 0 && y < height) gpoints[static_cast<long long>(y) * width + x] = 1;
  }
}
