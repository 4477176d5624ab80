#include "generators/gorlax_distribs.h"

#include <algorithm>
#include <cmath>

#include "core/gorlax_trace.h"

namespace {

// Where a peaked shape goes: `number` list elements, the peak at `center`.
// center is -1 when the table has no entry to hold it.
struct Frame {
  int size;
  int number;
  int center;
};

Frame frame_of(const int distrib_size, const int low, const int high, const float center_fact) {
  Frame f{};
  f.size = std::max(distrib_size, 0);
  const int l = std::clamp(low, 0, f.size);
  const int h = std::clamp(high, 0, f.size);
  f.number = std::min(h >= l ? h - l : l - h, distribs_max_width);
  // A centre outside 0 ... 1 (or NaN) counts as the nearer end.
  const float c = center_fact >= 0.0f ? std::min(center_fact, 1.0f) : 0.0f;
  f.center = std::min(static_cast<int>(roundf(static_cast<float>(f.number) * c)), f.size - 1);
  return f;
}

void clear_table(float* distrib, const int size) { std::fill_n(distrib, size, 0.0f); }

// Puts values[peak] at the centre, then `remaining` further elements, starting
// at `next` and moving by `step`, alternately one index further right and one
// further left of the centre; a side that reaches its end (index number - 1
// on the right, 0 on the left) leaves the rest to the other side.
void place_around(float* distrib, const Frame& f, const float* values, const int peak, int next, const int step,
                  int remaining) {
  if (f.number <= 0 || f.center < 0) return;
  distrib[f.center] = values[peak];
  int distancer = 1, distancel = 1;
  while (remaining > 0) {
    bool placed = false;
    if (f.center + distancer < f.number) {
      distrib[f.center + distancer] = values[next];
      next += step;
      --remaining;
      ++distancer;
      placed = true;
    }
    if (remaining > 0 && f.center - distancel >= 0) {
      distrib[f.center - distancel] = values[next];
      next += step;
      --remaining;
      ++distancel;
      placed = true;
    }
    if (!placed) break;
  }
}

// Running sum, largest entry and smallest entry above 0 (1.0 when none is
// strictly between 0 and 1).
void finish(const float* distrib, float* dist_marks, const int size, float* distrib_minimum,
            float* distrib_maximum) {
  float maximum = 0.0f, minimum = 1.0f, tmp_counter = 0.0f;
  for (int k = 0; k < size; ++k) {
    const float d = distrib[k];
    if (d > maximum) maximum = d;
    if (d < minimum && d > 0.0f) minimum = d;
    tmp_counter += d;
    dist_marks[k] = tmp_counter;
  }
  *distrib_maximum = maximum;
  *distrib_minimum = minimum;
}

// The frame of the peaked shapes: clear the table, let `build` fill the list
// of `number` elements (falling from the peak, which is the last element
// when peak_last, else the first), place it around the centre, finish.
template <typename Build>
void make_peaked(const int distrib_size, const int low, const int high, const float center_fact, float* distrib,
                 float* dist_marks, float* distrib_minimum, float* distrib_maximum, const bool peak_last, Build build) {
  const Frame f = frame_of(distrib_size, low, high, center_fact);
  clear_table(distrib, f.size);
  const int n = f.number;
  if (n > 0) {
    float values[distribs_max_width];
    build(values, n);
    if (peak_last)
      place_around(distrib, f, values, n - 1, n - 2, -1, n - 1);
    else
      place_around(distrib, f, values, 0, 1, 1, n - 1);
  }
  finish(distrib, dist_marks, f.size, distrib_minimum, distrib_maximum);
}

}  // namespace

void makeEqualDistribution(const int distrib_size, const int low, const int high, float* distrib, float* dist_marks,
                           float* distrib_minimum, float* distrib_maximum) {
  gtrace("E Q U U S\n");
  const int size = std::max(distrib_size, 0);
  const int l = std::clamp(low, 0, size);
  const int h = std::clamp(high, 0, size);
  for (int i = 0; i < size; ++i) {
    distrib[i] = 0.0f;
    dist_marks[i] = i < h ? 0.0f : 1.0f;
  }
  float equal_prob = distrib_size <= 0 ? 1.0f : static_cast<float>(1.0 / distrib_size);
  if (h - l > 0) equal_prob = static_cast<float>(1.0 / (h - l));
  *distrib_maximum = equal_prob;
  *distrib_minimum = equal_prob;
  float total = 0.0f;
  for (int i = l; i < h; ++i) {
    distrib[i] = equal_prob;
    total += equal_prob;
    dist_marks[i] = total;
  }
}

void makeDistri(const int distrib_size, const int low, const int high, const float center_fact, const float height,
                float* distrib, float* dist_marks, float* distrib_minimum, float* distrib_maximum) {
  make_peaked(distrib_size, low, high, center_fact, distrib, dist_marks, distrib_minimum, distrib_maximum, true,
              [height](float* values, const int n) {
                // A ramp 1, 2, ..., n scaled so that its last element is the
                // peak `height` and the others sum to 1 - height.
                float summ1 = 0.0f;
                for (int i = 1; i <= n; ++i) {
                  values[i - 1] = static_cast<float>(i);
                  summ1 += static_cast<float>(i);
                }
                if (!std::isnormal(summ1)) summ1 = 1.0f;
                for (int k = 0; k < n; ++k) values[k] = values[k] / summ1;
                const float mult_center = height / values[n - 1];
                float summ2 = 0.0f;
                for (int k = 0; k < n; ++k) {
                  values[k] = values[k] * mult_center;
                  if (k < n - 1) summ2 += values[k];
                }
                const float mult_remains = std::isnormal(summ2) ? (1.0f - height) / summ2 : 0.0f;
                for (int k = 0; k < n - 1; ++k) values[k] = values[k] * mult_remains;
              });
}

void makeDistriByParting(const int distrib_size, const int low, const int high, const float center_fact,
                         const float divisor, float* distrib, float* dist_marks, float* distrib_minimum,
                         float* distrib_maximum) {
  make_peaked(distrib_size, low, high, center_fact, distrib, dist_marks, distrib_minimum, distrib_maximum, false,
              [divisor](float* values, const int n) {
                // divisor, divisor^2, ..., divisor^(n-1), the last power twice.
                values[0] = 1.0f;
                float block = 1.0f;
                for (int counter = 1; counter < n; ++counter) {
                  block = block * divisor;
                  values[counter - 1] = block;
                  values[counter] = block;
                }
                float preliminary_sum = 0.0f;
                for (int k = 0; k < n; ++k) preliminary_sum += values[k];
                if (preliminary_sum != 1.0f && preliminary_sum != 0.0f) {
                  const float inv = 1.0f / preliminary_sum;
                  for (int k = 0; k < n; ++k) values[k] = values[k] * inv;
                }
              });
}

void makeDistriByUmverteilung(const int distrib_size, const int low, const int high, const float center_fact,
                              const float part, float* distrib, float* dist_marks, float* distrib_minimum,
                              float* distrib_maximum) {
  make_peaked(distrib_size, low, high, center_fact, distrib, dist_marks, distrib_minimum, distrib_maximum, false,
              [part](float* values, const int n) {
                // Even shares of 1/n; each element in turn takes the fraction
                // `part` of every later element's remaining share.
                const float co_part = 1.0f - part;
                float start = static_cast<float>(1.0 / n);
                for (int counter = 0; counter < n; ++counter) {
                  values[counter] = (static_cast<float>(n - counter - 1) * start) * part + start;
                  start = start * co_part;
                }
              });
}
