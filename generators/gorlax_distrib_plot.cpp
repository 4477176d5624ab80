#include "generators/gorlax_distrib_plot.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/gorlax_trace.h"

namespace {

constexpr int kBottom = distrib_plot_height - 1;
constexpr long long kSize = sine_robin_distrib_size;
// Limits far beyond every table index, column and int value: the centre
// and its column are kept within +-kLimit, offsets of whole steps within
// kFar, so an index kLimit + kFar is still exact in 64 bits, and an offset
// that reaches kFar carries any index past every int bound.
constexpr long long kLimit = 1LL << 42;
constexpr long long kFar = 1LL << 44;

// roundf to a whole number (halves away from zero), NaN as 0, limited to
// +-kLimit.
long long round_limited(const float x) {
  if (std::isnan(x)) return 0;
  const float r = roundf(x);
  if (r >= static_cast<float>(kLimit)) return kLimit;
  if (r <= -static_cast<float>(kLimit)) return -kLimit;
  return static_cast<long long>(r);
}

// n x step for n >= 0, limited to kFar.
long long steps(const long long n, const long long step) { return n > kFar / step ? kFar : n * step; }

// The smallest n with n x step >= a (step > 0).
long long steps_to_reach(const long long a, const long long step) { return a >= 0 ? (a + step - 1) / step : a / step; }

bool in_table(const long long i) { return i >= 0 && i < kSize; }

// Row of a value: the scanned maximum on row 0, zero (and anything not
// above it, NaN included) on the bottom row.
int row_of(const float v, const float local_max) {
  // Kept within float's range before it is rounded as a float.
  const double q = std::clamp(static_cast<double>(v) * 49.0 / static_cast<double>(local_max), -1.0, 50.0);
  const float r = roundf(static_cast<float>(q));
  if (!(r > 0.0f)) return kBottom;
  if (r >= static_cast<float>(kBottom)) return 0;
  return kBottom - static_cast<int>(r);
}

// The largest entry at center, center + step, ... below high and at
// center - step, center - 2 step, ... above low; only table entries count.
// 1.0 when it is 0.
float scanned_maximum(const float* d, const long long center, const long long step, const int low, const int high) {
  float m = 0.0f;
  const long long first_right = center + steps(center >= 0 ? 0 : steps_to_reach(-center, step), step);
  for (long long i = first_right; i < high && i < kSize; i += step) m = std::max(m, d[i]);
  const long long n_left = std::max(1LL, steps_to_reach(center - (kSize - 1), step));
  for (long long i = center - steps(n_left, step); i > low && i >= 0; i -= step) m = std::max(m, d[i]);
  return m == 0.0f ? 1.0f : m;
}

class Plotter {
public:
  Plotter(const float* d, const float local_max, distrib_plot_result* res) : d_(d), local_max_(local_max), res_(res) {
    std::fill(std::begin(rows_), std::end(rows_), kBottom);
  }

  // Column k shows table entry i (tag names the half in the report).
  void plot(const long long k, const long long i, const char tag) {
    if (!in_table(i)) {
      gtrace("%c bad ix %lli\n", tag, i);
      return;
    }
    const float v = d_[i];
    rows_[k] = row_of(v, local_max_);
    res_->low_shown = std::min(res_->low_shown, v);
    res_->high_shown = std::max(res_->high_shown, v);
    res_->left_shown = std::min(res_->left_shown, static_cast<int>(i));
    res_->right_shown = std::max(res_->right_shown, static_cast<int>(i));
  }

  // Background rows, then the curve as a connected staircase: each column's
  // vertical run starts one row beyond the previous column's run.
  void paint(std::uint32_t* pixels) const {
    for (int r = 0; r < distrib_plot_height; ++r)
      std::fill_n(pixels + r * distrib_plot_width, distrib_plot_width, distrib_plot_background(r));
    auto set = [pixels](const int k, const int from, const int to) {
      for (int r = from; r <= to; ++r) pixels[r * distrib_plot_width + k] = distrib_plot_curve_colour;
    };
    int prev_min = rows_[0], prev_max = rows_[0];
    set(0, rows_[0], rows_[0]);
    for (int k = 1; k < distrib_plot_width; ++k) {
      const int y = rows_[k];
      if (y > prev_max) {
        set(k, prev_max + 1, y);
        prev_min = prev_max + 1;
        prev_max = y;
      } else if (y < prev_min) {
        set(k, y, prev_min - 1);
        prev_max = prev_min - 1;
        prev_min = y;
      } else {
        set(k, y, y);
        prev_min = prev_max = y;
      }
    }
  }

private:
  const float* d_;
  float local_max_;
  distrib_plot_result* res_;
  int rows_[distrib_plot_width];
};

}  // namespace

std::uint32_t distrib_plot_background(const int row) {
  const int g = static_cast<int>(roundf(static_cast<float>(row * 255.0 / 50.0)));
  return 0xFF258300u + static_cast<std::uint32_t>(g);
}

distrib_plot_result distrib_plot_draw(const sine_robin_distrib_snapshot& snap, const int step_width,
                                      std::uint32_t* pixels) {
  const float* d = snap.distrib;
  const long long step = std::max(step_width, 1);
  const long long width = static_cast<long long>(snap.high) - snap.low;
  distrib_plot_result res{};
  res.center = round_limited(static_cast<float>(width) * snap.center);
  res.local_max = scanned_maximum(d, res.center, step, snap.low, snap.high);
  res.center_column =
      round_limited(static_cast<float>(static_cast<double>(res.center) * 100.0 / static_cast<double>(snap.high)));
  res.low_shown = 1.0f;
  res.high_shown = 0.0f;
  res.left_shown = sine_robin_distrib_size;
  res.right_shown = 0;

  Plotter plotter(d, res.local_max, &res);
  const long long cc = res.center_column;
  // Right half: the peak's column and those to its right, further out by
  // one step each, while the index stays below high.
  for (long long k = std::max(cc, 0LL); k < distrib_plot_width; ++k) {
    const long long i = res.center + steps(k - cc, step);
    if (i >= snap.high) break;
    plotter.plot(k, i, 'A');
  }
  gtrace("After ze new loops A\n");
  // Left half, while the index stays above low.
  for (long long k = std::min(cc - 1, static_cast<long long>(distrib_plot_width - 1)); k >= 0; --k) {
    const long long i = res.center - steps(cc - k, step);
    if (i <= snap.low) break;
    plotter.plot(k, i, 'B');
  }
  gtrace("After ze new loops B\n");
  plotter.paint(pixels);
  return res;
}
