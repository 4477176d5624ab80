#include "generators/gorlax_sine_robin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "engine/gorlax_misch.h"
#include "engine/gorlax_random.h"
#include "engine/gorlax_trace.h"
#include "generators/gorlax_distribs.h"

namespace {

sine_robin_params default_params{0.0f, 0.0f, 0.5f};
// The selected record, and the shared table with its running sum: used only
// under the engine lock (the mixer's block, or EngineGuard on the interface
// thread).
sine_robin_params* the_params = &default_params;
float sine_robin_distrib[sine_robin_distrib_size];
float sine_robin_dist_marks[sine_robin_distrib_size];

// Settings: written by the interface thread, read at every rebuild. The fine
// step is written by the rebuild and read by the terminal; the fine fraction
// is also corrected by the rebuild (200 -> 199 for the spiky shape).
std::atomic<float> distrib_height{0.5f};
std::atomic<float> distrib_height_fine{0.0f};
std::atomic<float> distrib_height_fine_frac{0.0f};
std::atomic<int> distrib_low{20};
std::atomic<int> distrib_high{2048};
std::atomic<int> distrib_function{2};
std::atomic<int> self_control{0};
// Results of the last rebuild (output or interface thread, lock held).
std::atomic<float> distrib_maximum{1.0f};
std::atomic<float> distrib_minimum{0.0f};

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Engine lock held.
void rebuild_locked() {
  const float center = the_params->sine_robin_distrib_center;
  const float height = distrib_height.load(relaxed);
  const int low = distrib_low.load(relaxed);
  const int high = distrib_high.load(relaxed);
  float minimum = 0.0f, maximum = 0.0f;
  float* d = sine_robin_distrib;
  float* m = sine_robin_dist_marks;
  constexpr int n = sine_robin_distrib_size;
  switch (distrib_function.load(relaxed)) {
    case 0:
      makeEqualDistribution(n, low, high, d, m, &minimum, &maximum);
      break;
    case 1: {
      const float fine = height / 200.0f;
      distrib_height_fine.store(fine, relaxed);
      float full = 200.0f;
      distrib_height_fine_frac.compare_exchange_strong(full, 199.0f, relaxed);
      const float frac = distrib_height_fine_frac.load(relaxed);
      makeDistri(n, low, high, center, height - fine * frac, d, m, &minimum, &maximum);
      break;
    }
    case 2: {
      const float fine = static_cast<float>((1.0 - static_cast<double>(height)) / 200.0);
      distrib_height_fine.store(fine, relaxed);
      const float frac = distrib_height_fine_frac.load(relaxed);
      makeDistriByParting(n, low, high, center, height + fine * frac, d, m, &minimum, &maximum);
      break;
    }
    case 3: {
      const float fine = height / 200.0f;
      distrib_height_fine.store(fine, relaxed);
      const float frac = distrib_height_fine_frac.load(relaxed);
      makeDistriByUmverteilung(n, low, high, center, height - fine * frac, d, m, &minimum, &maximum);
      break;
    }
    default:
      return;  // no such shape: the table stays as it is
  }
  distrib_minimum.store(minimum, relaxed);
  distrib_maximum.store(maximum, relaxed);
}

// |pos - roundf(pos)|, exactly, without a library call for the usual
// phases (0 ... 2^30): there pos - trunc(pos) and 1 minus it are exact.
inline float off_whole(const float pos) {
  if (pos >= 0.0f && pos < 1073741824.0f) {
    const float f = pos - static_cast<float>(static_cast<int>(pos));
    return f < 0.5f ? f : 1.0f - f;
  }
  return std::fabs(pos - roundf(pos));
}

// The search of `W` samples at once in a running sum of
// sine_robin_distrib_size entries: ten halvings, 512 down to 1, then a
// correction by the direction of the last one. The W searches run side by
// side so that their table reads overlap; no branch depends on a draw.
template <int W>
inline void draw_freqs(const float* dist_marks, const float* rnda, int* selected) {
  int pos[W];
  bool went_up[W];
  for (int w = 0; w < W; ++w) pos[w] = 1024;
  for (int bisection_length = 512; bisection_length >= 1; bisection_length /= 2) {
#pragma GCC unroll 8
    for (int w = 0; w < W; ++w) {
      went_up[w] = dist_marks[pos[w]] < rnda[w];
      pos[w] += went_up[w] ? bisection_length : -bisection_length;
    }
  }
  // pos is odd, 1 ... 2047: both neighbours are inside the table.
  for (int w = 0; w < W; ++w) {
    if (went_up[w])
      selected[w] = pos[w] + (rnda[w] > dist_marks[pos[w]] ? 1 : 0);
    else
      selected[w] = pos[w] - (dist_marks[pos[w] - 1] >= rnda[w] ? 1 : 0);
  }
}

}  // namespace

void sine_robin_set_params(sine_robin_params* params) { the_params = params; }

void sine_robin_refresh_parameters() { rebuild_locked(); }

void sine_robin_update_distrib() {
  EngineGuard guard;
  rebuild_locked();
}

void sine_robin_init_values_form_klavier(float note_id, float id_low, float id_high) {
  the_params->sine_robin_freq = 0.0f;
  the_params->sine_robin_pos = 0.0f;
  if (self_control.load(relaxed) == 0) {
    const float q = (note_id - id_low) / (id_high - id_low);
    the_params->sine_robin_distrib_center = static_cast<float>(static_cast<double>(q) * 0.999 + 0.001);
  }
}

int sine_robin_draw_freq(const float* dist_marks, const float rnda) {
  int selected;
  draw_freqs<1>(dist_marks, &rnda, &selected);
  return selected;
}

// Output thread: no allocation, no locking, no printing.
// Scalar code: vectorised, the eight side-by-side searches move every index
// between vector and integer registers.
__attribute__((optimize("no-tree-vectorize"))) void makeSineRobin(const int number_of_samples, float* buff_L,
                                                                const unsigned int srate) {
  if (number_of_samples < 1) return;
  const float sample_rate = static_cast<float>(srate == 0 ? 48000u : srate);
  sine_robin_params* p = the_params;
  float pos = p->sine_robin_pos;
  float freq = p->sine_robin_freq;
  gorlax_rand_local rnd = gorlax_rand_take();
  // The frequency drawn at one sample drives the next sample's phase. The
  // draws (one per sample, in order) do not depend on the phase, so a chunk
  // of them is searched first: independent searches overlap in the CPU.
  constexpr int kWays = 8;
  constexpr int kChunk = 64;
  float rnda[kChunk];
  int drawn[kChunk];
  for (int base = 0; base < number_of_samples; base += kChunk) {
    const int m = std::min(kChunk, number_of_samples - base);
    for (int i = 0; i < m; ++i) rnda[i] = static_cast<float>(rnd()) / 32767.0f;
    int i = 0;
    for (; i + kWays <= m; i += kWays) draw_freqs<kWays>(sine_robin_dist_marks, rnda + i, drawn + i);
    for (; i < m; ++i) draw_freqs<1>(sine_robin_dist_marks, rnda + i, drawn + i);
    for (int i = 0; i < m; ++i) {
      pos = freq / sample_rate + pos;
      if (static_cast<double>(off_whole(pos)) <= 0.001) pos = 0.0f;
      buff_L[base + i] = sinf(static_cast<float>(static_cast<double>(pos) * 6.283185307179586));
      freq = static_cast<float>(drawn[i]);
    }
  }
  gorlax_rand_give(rnd);
  p->sine_robin_pos = pos;
  p->sine_robin_freq = freq;
}

float sine_robin_get_distrib(const int index) {
  if (index < 0 || index >= sine_robin_distrib_size) return 0.0f;
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return sine_robin_distrib[index];
}

void sine_robin_get_distrib_snapshot(sine_robin_distrib_snapshot* out) {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  std::copy_n(sine_robin_distrib, sine_robin_distrib_size, out->distrib);
  out->maximum = distrib_maximum.load(relaxed);
  out->minimum = distrib_minimum.load(relaxed);
  out->low = distrib_low.load(relaxed);
  out->high = distrib_high.load(relaxed);
  out->center = the_params->sine_robin_distrib_center;
}

float sine_robin_get_distrib_maximum() { return distrib_maximum.load(relaxed); }
float sine_robin_get_distrib_minimum() { return distrib_minimum.load(relaxed); }

float sine_robin_get_distrib_center() {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return the_params->sine_robin_distrib_center;
}

void sine_robin_set_distrib_center(const float value) {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  the_params->sine_robin_distrib_center = value;
}

float sine_robin_get_distrib_height() { return distrib_height.load(relaxed); }
void sine_robin_set_distrib_height(const float value) { distrib_height.store(value, relaxed); }
float sine_robin_get_distrib_height_fine_frac() { return distrib_height_fine_frac.load(relaxed); }
void sine_robin_set_distrib_height_fine_frac(const float value) { distrib_height_fine_frac.store(value, relaxed); }
float sine_robin_get_distrib_height_fine() { return distrib_height_fine.load(relaxed); }
int sine_robin_get_distrib_low() { return distrib_low.load(relaxed); }
void sine_robin_set_distrib_low(const int value) { distrib_low.store(value, relaxed); }
int sine_robin_get_distrib_high() { return distrib_high.load(relaxed); }
void sine_robin_set_distrib_high(const int value) { distrib_high.store(value, relaxed); }
int sine_robin_get_distrib_function() { return distrib_function.load(relaxed); }
void sine_robin_set_distrib_function(const int value) { distrib_function.store(value, relaxed); }
void sine_robin_set_self_control(const int value) { self_control.store(value, relaxed); }
int sine_robin_get_self_control() { return self_control.load(relaxed); }

void print_params_sine_robin(sine_robin_params* params) {
  if (!params) return;
  gtrace("sine_robin_pos = %f\n", static_cast<double>(params->sine_robin_pos));
  gtrace("sine_robin_freq = %f\n", static_cast<double>(params->sine_robin_freq));
  gtrace("sine_robin_distrib_center = %f\n", static_cast<double>(params->sine_robin_distrib_center));
}
