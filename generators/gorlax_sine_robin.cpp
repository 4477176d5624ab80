#include "generators/gorlax_sine_robin.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gorlax_lock.h"
#include "core/gorlax_pages.h"
#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_distribs.h"
#include "generators/gorlax_lanes.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_setting.h"
#include "generators/gorlax_sines.h"

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int kSize = sine_robin_distrib_size;

// What a builder call depends on: the shape and its arguments, the floats
// by their bits (so that -0 and NaN count as what they are). The equal shape
// leaves centre and parameter at 0.
struct TableKey {
  int function, low, high;
  std::uint32_t center, param;
  bool operator==(const TableKey&) const = default;
};

// A built table with its running sum, minimum and maximum, and the drawn
// frequency of each of the 32768 random integers (when the running sum
// rises monotonically; otherwise the search runs for every sample). A block
// reads only `draws` (9 KB).
struct CachedTable {
  TableKey key;
  bool valid;
  bool has_draws;
  unsigned last_use;
  float minimum, maximum;
  float distrib[kSize];
  float marks[kSize];
  sine_robin_draws draws;
};

// The phase step of each whole frequency 0 ... 2048, f / sample_rate, for
// the sample rate it was made for: made at start-up for 48000, which the
// mixer always passes; another rate remakes it.
struct PhaseSteps {
  float sample_rate;
  float step[kSize + 1];
};

void make_phase_steps(PhaseSteps& p, const float sample_rate) {
  for (int f = 0; f <= kSize; ++f) p.step[f] = static_cast<float>(f) / sample_rate;
  p.sample_rate = sample_rate;
}

constexpr int kCached = 16;
void prepare_tables(CachedTable* tables, int count);

}  // namespace

// SineRobin's state in one synthesis context.
struct sine_robin_state {
  sine_robin_params default_params{0.0f, 0.0f, 0.5f};
  // The selected record: used only inside the engine (the mixer's block, or
  // a step of another thread through engine_do, core/gorlax_lock.h).
  sine_robin_params* the_params = &default_params;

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

  // The table of each voice is rebuilt at every block; while the settings and
  // the voice's centre stay, the rebuild finds its table here. One entry per
  // voice is enough; voices with the same table share one. Used only inside
  // the engine. The state is made on populated pages (core/gorlax_pages.h),
  // so the output thread never touches a fresh page; an entry's table is
  // built when it is first needed (see prepare_tables). The entries are
  // reached through pointers, so that a table built elsewhere (the spare)
  // goes in by a pointer swap.
  CachedTable store[kCached + 1];
  CachedTable* tables[kCached];
  // The table that sine_robin_update_distrib builds on its caller's thread
  // (callers one at a time, spare_turn held; never the output thread's
  // except in the step that swaps it in while the caller waits).
  CachedTable* spare = &store[kCached];
  std::mutex spare_turn;
  // The table of the last rebuild: the one the plot shows and shape 4 (no
  // rebuild) plays. Before the first rebuild the all-zero table.
  int current = 0;
  unsigned use_clock = 0;
  // Output thread (the block), lock held.
  PhaseSteps phase_steps;
  // The tables of a multi-voice pass: its voices are all refreshed before
  // any is made, so no voice's refresh may rebuild an entry that an earlier
  // voice of the pass plays (see victim_of). Output thread, lock held.
  const CachedTable* pinned[kCached];
  int num_pinned = 0;

  sine_robin_state() {
    prepare_tables(store, kCached + 1);
    for (int i = 0; i < kCached; ++i) tables[i] = &store[i];
    make_phase_steps(phase_steps, 48000.0f);
  }
};

namespace {

sine_robin_state& state() { return *generator_states_in_use().sine_robin; }

// The halving search in terms of t, the number of running-sum entries below
// the random fraction, for a running sum that never falls: entry i < rnda
// holds exactly for i < t. search_of_count()[t] is what the search returns.
// Made at its first use (a state may be made during static initialisation).
const std::uint16_t* search_of_count();

// |x| <= 0.001 compared in double precision, the test that sets a phase near
// a whole number to 0.
inline bool within_a_thousandth(const float x) { return static_cast<double>(x) <= 0.001; }

// The same test on the fraction f (0 <= f < 1) of a phase, as two float
// comparisons: f itself is within when f <= kNearZero, 1 - f (exact for
// f >= 0.5) when f >= kNearOne. Found at start-up from the test itself.
struct FractionBounds {
  float near_zero, near_one;
};
FractionBounds fraction_bounds() {
  float a = 0.001f;
  while (!within_a_thousandth(a)) a = std::nextafter(a, 0.0f);
  while (within_a_thousandth(std::nextafter(a, 1.0f))) a = std::nextafter(a, 1.0f);
  float b = 1.0f - a;
  while (!within_a_thousandth(1.0f - b)) b = std::nextafter(b, 1.0f);
  while (within_a_thousandth(1.0f - std::nextafter(b, 0.0f))) b = std::nextafter(b, 0.0f);
  return {a, b};
}
const FractionBounds kFraction = fraction_bounds();

// True when the phase is within 0.001 of a whole number, |pos - roundf(pos)|
// compared in double precision. For the usual phases (0 ... 2^30) without a
// library call: there pos - trunc(pos) and 1 minus it are exact, and the
// smaller of the two is the distance.
inline bool near_whole(const float pos) {
  if (pos >= 0.0f && pos < 1073741824.0f) [[likely]] {
    const float f = pos - static_cast<float>(static_cast<int>(pos));
    return (f <= kFraction.near_zero) | (f >= kFraction.near_one);
  }
  return within_a_thousandth(std::fabs(pos - roundf(pos)));
}

// The search of `W` samples at once in a running sum of
// sine_robin_distrib_size entries: ten halvings, 512 down to 1, then a
// correction by the direction of the last one. `m.below(w, i)` tells
// whether entry i < rnda[w], `m.at_least(w, i)` whether entry i >= rnda[w]
// (both false for a NaN). The W searches run side by side so that their
// table reads overlap; no branch depends on a draw.
template <int W, typename Marks>
inline void halving_search(const Marks& m, int* selected) {
  int pos[W];
  bool went_up[W];
  for (int w = 0; w < W; ++w) pos[w] = 1024;
  for (int bisection_length = 512; bisection_length >= 1; bisection_length /= 2) {
#pragma GCC unroll 8
    for (int w = 0; w < W; ++w) {
      went_up[w] = m.below(w, pos[w]);
      pos[w] += went_up[w] ? bisection_length : -bisection_length;
    }
  }
  // pos is odd, 1 ... 2047: both neighbours are inside the table.
  for (int w = 0; w < W; ++w) {
    if (went_up[w])
      selected[w] = pos[w] + (m.below(w, pos[w]) ? 1 : 0);
    else
      selected[w] = pos[w] - (m.at_least(w, pos[w] - 1) ? 1 : 0);
  }
}

// A running sum and the random fractions searched in it.
struct MarksAndFractions {
  const float* marks;
  const float* rnda;
  bool below(int w, int i) const { return marks[i] < rnda[w]; }
  bool at_least(int w, int i) const { return marks[i] >= rnda[w]; }
};

// A running sum that never falls, seen through the number t of its entries
// below the fraction: entry i < rnda exactly when i < t.
struct CountBelow {
  int t;
  bool below(int, int i) const { return i < t; }
  bool at_least(int, int i) const { return i >= t; }
};

template <int W>
inline void draw_freqs(const float* dist_marks, const float* rnda, int* selected) {
  halving_search<W>(MarksAndFractions{dist_marks, rnda}, selected);
}

const std::uint16_t* search_of_count() {
  struct Counts {
    std::uint16_t of[kSize + 1];
  };
  static const Counts counts = [] {
    Counts c;
    for (int t = 0; t <= kSize; ++t) {
      int selected;
      halving_search<1>(CountBelow{t}, &selected);
      c.of[t] = static_cast<std::uint16_t>(selected);
    }
    return c;
  }();
  return counts.of;
}

// Fills every cache entry once, when the state is made: the pages are in
// place before any output thread runs. Entry 0 becomes the all-zero table.
void prepare_tables(CachedTable* tables, const int count) {
  // Entries that hold no table yet: build_table writes all of one when it
  // is first needed.
  for (int i = 1; i < count; ++i) {
    tables[i].key = {-1, 0, 0, 0, 0};
    tables[i].valid = false;
    tables[i].has_draws = false;
    tables[i].last_use = 0;
  }
  CachedTable& zero = tables[0];
  std::memset(&zero, 0, sizeof zero);
  zero.key.function = -1;
  zero.valid = true;
  zero.has_draws = sine_robin_draw_table(zero.marks, &zero.draws) == 0;
}

// The cache entry holding `key`, or -1.
int cached(const sine_robin_state& S, const TableKey& key) {
  for (int i = 0; i < kCached; ++i)
    if (S.tables[i]->valid && S.tables[i]->key == key) return i;
  return -1;
}

// Whether a multi-voice pass plays entry c.
bool is_pinned(const sine_robin_state& S, const CachedTable* c) {
  for (int i = 0; i < S.num_pinned; ++i)
    if (S.pinned[i] == c) return true;
  return false;
}

// The least recently used entry (never the current one, nor one pinned by a
// multi-voice pass): the next to go.
int victim_of(const sine_robin_state& S) {
  CachedTable* const* const tables = S.tables;
  int victim = -1;
  for (int i = 0; i < kCached; ++i) {
    if (i == S.current || is_pinned(S, tables[i])) continue;
    if (!tables[i]->valid) return i;
    if (victim < 0 || tables[i]->last_use < tables[victim]->last_use) victim = i;
  }
  // Only when every other entry is pinned (more voices than entries).
  return victim >= 0 ? victim : (S.current == 0 ? 1 : 0);
}

// The table of `key` into c (no random draws: the same table on any thread).
void build_table(CachedTable& c, const TableKey& key, const float center, const float param) {
  float* d = c.distrib;
  float* m = c.marks;
  switch (key.function) {
    case 0: makeEqualDistribution(kSize, key.low, key.high, d, m, &c.minimum, &c.maximum); break;
    case 1: makeDistri(kSize, key.low, key.high, center, param, d, m, &c.minimum, &c.maximum); break;
    case 2: makeDistriByParting(kSize, key.low, key.high, center, param, d, m, &c.minimum, &c.maximum); break;
    default: makeDistriByUmverteilung(kSize, key.low, key.high, center, param, d, m, &c.minimum, &c.maximum); break;
  }
  c.has_draws = sine_robin_draw_table(c.marks, &c.draws) == 0;
  c.key = key;
  c.valid = true;
}

// The cache entry for `key`: found, or the least recently used one (never
// the current one) rebuilt.
int find_or_build(sine_robin_state& S, const TableKey& key, const float center, const float param) {
  const int found = cached(S, key);
  if (found >= 0) {
    if (key.function == 0) gtrace("E Q U U S\n");  // as the equal shape's builder at every rebuild
    return found;
  }
  const int victim = victim_of(S);
  build_table(*S.tables[victim], key, center, param);
  return victim;
}

std::uint32_t bits_of(const float f) { return std::bit_cast<std::uint32_t>(f); }

// What a rebuild asks for now: the key, centre and parameter of the table of
// the settings and the selected record's centre. False for no such shape.
// Inside the engine (writes the fine step, and corrects the spiky shape's
// fine fraction 200 to 199, as every rebuild does).
struct Wanted {
  TableKey key;
  float center, param;
};
bool wanted(sine_robin_state& S, Wanted* w) {
  const float height = S.distrib_height.load(relaxed);
  const int function = S.distrib_function.load(relaxed);
  float param = 0.0f;
  switch (function) {
    case 0:
      break;
    case 1: {
      const float fine = height / 200.0f;
      S.distrib_height_fine.store(fine, relaxed);
      float full = 200.0f;
      S.distrib_height_fine_frac.compare_exchange_strong(full, 199.0f, relaxed);
      param = height - fine * S.distrib_height_fine_frac.load(relaxed);
      break;
    }
    case 2: {
      const float fine = static_cast<float>((1.0 - static_cast<double>(height)) / 200.0);
      S.distrib_height_fine.store(fine, relaxed);
      param = height + fine * S.distrib_height_fine_frac.load(relaxed);
      break;
    }
    case 3: {
      const float fine = height / 200.0f;
      S.distrib_height_fine.store(fine, relaxed);
      param = height - fine * S.distrib_height_fine_frac.load(relaxed);
      break;
    }
    default:
      return false;  // no such shape: the table stays as it is
  }
  const float center = function == 0 ? 0.0f : S.the_params->sine_robin_distrib_center;
  w->key = TableKey{function, S.distrib_low.load(relaxed), S.distrib_high.load(relaxed), bits_of(center),
                    bits_of(param)};
  w->center = center;
  w->param = param;
  return true;
}

// Makes entry `index` the current table.
void make_current(sine_robin_state& S, const int index) {
  S.current = index;
  S.tables[S.current]->last_use = ++S.use_clock;
  S.distrib_minimum.store(S.tables[S.current]->minimum, relaxed);
  S.distrib_maximum.store(S.tables[S.current]->maximum, relaxed);
}

// Inside the engine.
void rebuild_locked() {
  sine_robin_state& S = state();
  Wanted w;
  if (!wanted(S, &w)) return;
  make_current(S, find_or_build(S, w.key, w.center, w.param));
}

}  // namespace

int sine_robin_draw_table(const float* dist_marks, sine_robin_draws* draws) {
  for (int i = 0; i + 1 < kSize; ++i)
    if (!(dist_marks[i] <= dist_marks[i + 1])) return -1;  // falls somewhere, or NaN
  if (std::isnan(dist_marks[kSize - 1])) return -1;
  // The random fraction grows with the integer, so the count of entries
  // below it only grows, and the drawn frequency changes at most kSize times.
  const std::uint16_t* const search = search_of_count();
  std::fill(std::begin(draws->changes), std::end(draws->changes), std::uint64_t{0});
  int t = 0;
  int changes = 0;
  for (int r = 0; r < sine_robin_num_draws; ++r) {
    const float rnda = static_cast<float>(r) / 32767.0f;
    while (t < kSize && dist_marks[t] < rnda) ++t;
    const std::uint16_t drawn = search[t];
    if (r % 64 == 0) draws->changes_before[r / 64] = static_cast<std::uint16_t>(changes);
    if (r == 0) {
      draws->values[0] = drawn;
    } else if (drawn != draws->values[changes]) {
      draws->changes[r / 64] |= std::uint64_t{1} << (r % 64);
      draws->values[++changes] = drawn;
    }
  }
  return 0;
}

sine_robin_state& sine_robin_state_default() {
  static sine_robin_state s;
  return s;
}
sine_robin_state* sine_robin_state_create() { return gorlax_pages_new<sine_robin_state>(); }
void sine_robin_state_destroy(sine_robin_state* s) { gorlax_pages_delete(s); }

void sine_robin_set_params(sine_robin_params* params) { state().the_params = params; }

void sine_robin_refresh_parameters() { rebuild_locked(); }

// The rebuild of a caller other than the block: what is wanted is asked
// inside the engine; a table that is not in the cache yet is built on the
// caller's thread into the spare and swapped in by pointer, so that the
// output thread, which applies the steps, never builds it. Same cache, same
// current table and the same lines as a rebuild inside the engine.
void sine_robin_update_distrib() {
  sine_robin_state& S = state();
  std::lock_guard<std::mutex> turn(S.spare_turn);
  Wanted w;
  bool done = false;
  engine_do([&] {
    if (!wanted(S, &w) || cached(S, w.key) >= 0) {
      rebuild_locked();
      done = true;
    }
  });
  if (done) return;
  {
    TraceQuiet quiet(true);  // the builder's line is said where the table goes in
    build_table(*S.spare, w.key, w.center, w.param);
  }
  engine_do([&] {
    Wanted now;
    if (!wanted(S, &now) || !(now.key == w.key) || cached(S, w.key) >= 0) {
      rebuild_locked();  // the settings or the cache moved meanwhile
      return;
    }
    if (w.key.function == 0) gtrace("E Q U U S\n");  // the equal shape's builder's line
    const int victim = victim_of(S);
    std::swap(S.tables[victim], S.spare);
    make_current(S, victim);
  });
}

void sine_robin_init_values_form_klavier(float note_id, float id_low, float id_high) {
  sine_robin_state& S = state();
  S.the_params->sine_robin_freq = 0.0f;
  S.the_params->sine_robin_pos = 0.0f;
  if (S.self_control.load(relaxed) == 0) {
    const float q = (note_id - id_low) / (id_high - id_low);
    S.the_params->sine_robin_distrib_center = static_cast<float>(static_cast<double>(q) * 0.999 + 0.001);
  }
}

int sine_robin_draw_freq(const float* dist_marks, const float rnda) {
  int selected;
  draw_freqs<1>(dist_marks, &rnda, &selected);
  return selected;
}

namespace {

// One sample: the phase advances by the frequency drawn at the sample before
// (and is set to 0 within 0.001 of a whole number); the sample is its sine.
inline float advance(float& pos, const float freq, const float sample_rate) {
  pos = freq / sample_rate + pos;
  if (near_whole(pos)) pos = 0.0f;
  return sinf(static_cast<float>(static_cast<double>(pos) * 6.283185307179586));
}

const float* phase_steps_for(PhaseSteps& phase_steps, const float sample_rate) {
  if (phase_steps.sample_rate != sample_rate) make_phase_steps(phase_steps, sample_rate);
  return phase_steps.step;
}

constexpr int kChunk = 128;

// One voice's phases between chunks: its table's draws, the phase of the
// next chunk's first sample (before its whole-number check), its own place
// in the random source and the draw of the last sample made.
struct PhaseRun {
  const sine_robin_draws* d;
  float pos;
  int last;
  gorlax_rand_local rnd;
};

// The output thread comes to a voice's table cold (the rest of the system
// ran since the last block): asking for all of its cache lines at once lets
// the memory fetch them side by side instead of one random look-up at a time.
inline void prefetch_draws(const sine_robin_draws& d) {
  const char* table = reinterpret_cast<const char*>(&d);
  for (std::size_t at = 0; at < sizeof d; at += 64) __builtin_prefetch(table + at);
}

// The phases of a chunk of m samples of G voices as if none were near a
// whole number: for each voice a chain of additions, out[g][0] = its pos,
// out[g][k + 1] = steps[g][k] + out[g][k], each step drawn beside it (the
// draws do not wait for the phase); steps[g][m - 1] is the step after the
// chunk. The voices' chains are independent, so side by side each one's
// additions wait less on the one before.
template <int G>
__attribute__((always_inline)) inline void draw_phases(const float* step, PhaseRun* run, float* const* out,
                                                       float (*steps)[kChunk], const int m) {
  float p[G];
  gorlax_rand_local rnd[G];
  const sine_robin_draws* d[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    p[g] = out[g][0] = run[g].pos;
    rnd[g] = run[g].rnd;
    d[g] = run[g].d;
  }
  int k = 0;
  for (; k + 3 <= m; k += 2) {
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      int r0, r1;
      rnd[g].pair(r0, r1);
      steps[g][k] = step[sine_robin_draw_of(*d[g], r0)];
      steps[g][k + 1] = step[sine_robin_draw_of(*d[g], r1)];
      out[g][k + 1] = p[g] = steps[g][k] + p[g];
      out[g][k + 2] = p[g] = steps[g][k + 1] + p[g];
    }
  }
  for (; k + 1 < m; ++k)
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      steps[g][k] = step[sine_robin_draw_of(*d[g], rnd[g]())];
      out[g][k + 1] = p[g] = steps[g][k] + p[g];
    }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    run[g].last = sine_robin_draw_of(*d[g], rnd[g]());
    steps[g][k] = step[run[g].last];
    run[g].rnd = rnd[g];
  }
}

inline float argument_of(const float phase) {
  return static_cast<float>(static_cast<double>(phase) * 6.283185307179586);
}

// Sets out[at] to 0 and makes the chain again from there with the same
// steps; returns the new phase of the last sample.
inline float restart_at(float* out, const float* steps, const int at, const int m) {
  float p = out[at] = 0.0f;
  for (int k = at; k + 1 < m; ++k) out[k + 1] = p = steps[k] + p;
  return p;
}

// A chunk of one voice made by draw_phases, finished: where a phase is near
// a whole number it becomes 0 and the chain is made again from there with
// the same steps (the phases before it are the same either way); each phase
// is turned into its sine's argument. Returns the phase of the next chunk's
// first sample (`more`), else the phase of the last sample: the next block
// adds freq / sample_rate to it.
__attribute__((always_inline)) inline float finish_chunk(float* out, const float* steps, const int m,
                                                         const bool more) {
  float last = out[m - 1];
  int k = 0;
#if defined(__SSE2__)
  // The steps are never negative, and a chain made again from 0 never
  // passes the chain it replaces: when the chain's first and last phases
  // lie in 0 ... 2^30, so does every phase of the chunk, and near_whole
  // takes its fast way for all of them. Then the test and the arguments go
  // four at a time in one pass, with the same steps as near_whole's fast way
  // (truncation, rounding back to float, the two bounds) and the arguments'
  // products in double precision, rounded alike.
  if (out[0] >= 0.0f && last < 1073741824.0f) {
    const __m128 near_zero = _mm_set1_ps(kFraction.near_zero);
    const __m128 near_one = _mm_set1_ps(kFraction.near_one);
    const __m128d two_pi = _mm_set1_pd(6.283185307179586);
    for (;;) {
      int mask = 0;
      for (; k + 4 <= m; k += 4) {
        const __m128 v = _mm_loadu_ps(out + k);
        const __m128 f = _mm_sub_ps(v, _mm_cvtepi32_ps(_mm_cvttps_epi32(v)));
        mask = _mm_movemask_ps(_mm_or_ps(_mm_cmple_ps(f, near_zero), _mm_cmpge_ps(f, near_one)));
        if (mask != 0) break;
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), two_pi));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), two_pi));
        _mm_storeu_ps(out + k, _mm_movelh_ps(lo, hi));
      }
      if (mask == 0) break;
      const int at = k + std::countr_zero(static_cast<unsigned>(mask));
      last = restart_at(out, steps, at, m);
      for (; k <= at; ++k) out[k] = argument_of(out[k]);
    }
  }
#endif
  for (; k < m; ++k) {
    if (near_whole(out[k])) last = restart_at(out, steps, k, m);
    out[k] = argument_of(out[k]);
  }
  return more ? steps[m - 1] + last : last;
}

// The table's look-up counts bits: with the processor's own instruction
// where it has one (every x86-64 of the last fifteen years).
#if defined(__x86_64__) || defined(__i386__)
const bool has_popcnt = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
#endif

// The same with the halving search (a running sum that falls somewhere).
// Scalar code: vectorised, the eight side-by-side searches move every index
// between vector and integer registers.
__attribute__((optimize("no-tree-vectorize"))) void run_with_search(const float* marks, const int n, float* buff_L,
                                                                  const float sample_rate, float& pos, float& freq,
                                                                  gorlax_rand_local& rnd) {
  // The draws (one per sample, in order) do not depend on the phase, so a
  // chunk of them is searched first: independent searches overlap in the CPU.
  constexpr int kWays = 8;
  constexpr int kChunk = 64;
  float rnda[kChunk];
  int drawn[kChunk];
  for (int base = 0; base < n; base += kChunk) {
    const int m = std::min(kChunk, n - base);
    for (int i = 0; i < m; ++i) rnda[i] = static_cast<float>(rnd()) / 32767.0f;
    int i = 0;
    for (; i + kWays <= m; i += kWays) draw_freqs<kWays>(marks, rnda + i, drawn + i);
    for (; i < m; ++i) draw_freqs<1>(marks, rnda + i, drawn + i);
    for (int i = 0; i < m; ++i) {
      buff_L[base + i] = advance(pos, freq, sample_rate);
      freq = static_cast<float>(drawn[i]);
    }
  }
}

// ---- voices side by side

// At most this many voices in one pass (the voice slots).
constexpr int kMaxVoices = kCached;
// Voices whose chains of additions are made side by side: enough
// independent chains to keep the processor busy while each waits for its
// last sum.
constexpr int kSideBySide = 2;
static_assert(kSideBySide == 2, "voices_blocks makes pairs, or single voices");

// A multi-voice pass: per voice its phases (voices with a table of draws)
// or the state of the search (voices without).
struct VoicesPass {
  int count;
  PhaseRun run[kMaxVoices];
  const float* marks[kMaxVoices];  // null for a voice with draws
  float pos[kMaxVoices], freq[kMaxVoices];
};

// A chunk of G voices side by side into out[0 ... G-1]: their phases, each
// voice's chunk finished, their sines.
template <int G>
__attribute__((always_inline)) inline void side_by_side(const float* step, VoicesPass& P, const int* list,
                                                        float* const* out, const int m, const bool more) {
  PhaseRun run[G];
  float steps[G][kChunk];
  for (int g = 0; g < G; ++g) run[g] = P.run[list[g]];
  draw_phases<G>(step, run, out, steps, m);
  for (int g = 0; g < G; ++g) {
    run[g].pos = finish_chunk(out[g], steps[g], m, more);
    P.run[list[g]] = run[g];
    gorlax_sines(out[g], m);
  }
}

// The pass, each voice's block into apart[v], or all summed into mix in
// slot order (the first copied, the others added), as the mixer sums them.
// Voice after voice in slot order, except that up to kSideBySide voices with
// draws that follow each other go side by side; each group makes its whole
// block before the next begins, so that its tables stay in the nearest
// cache. Summing group after group adds every sample's voices in slot order.
__attribute__((always_inline)) inline void voices_blocks(const float* step, VoicesPass& P, const int length,
                                                         float* mix, float* const* apart, const float sample_rate) {
  float own[kSideBySide][kChunk];
  float* out[kSideBySide];
  bool first = true;
  for (int v = 0; v < P.count;) {
    int list[kSideBySide] = {};
    int g = 0;
    if (!P.marks[v])
      while (v < P.count && !P.marks[v] && g < kSideBySide) list[g++] = v++;
    const int alone = g == 0 ? v++ : -1;  // a voice without draws
    for (int j = 0; j < g; ++j) prefetch_draws(*P.run[list[j]].d);
    for (int base = 0; base < length; base += kChunk) {
      const int m = std::min(kChunk, length - base);
      const bool more = base + m < length;
      for (int j = 0; j < std::max(g, 1); ++j) out[j] = apart ? apart[g > 0 ? list[j] : alone] + base : own[j];
      if (g == 0)
        run_with_search(P.marks[alone], m, out[0], sample_rate, P.pos[alone], P.freq[alone], P.run[alone].rnd);
      else if (g == kSideBySide)
        side_by_side<kSideBySide>(step, P, list, out, m, more);
      else
        side_by_side<1>(step, P, list, out, m, more);
      if (!apart)
        for (int j = 0; j < std::max(g, 1); ++j) lanes_mix_voice(mix + base, out[j], m, first && j == 0);
    }
    first = false;
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) void voices_blocks_popcnt(const float* step, VoicesPass& P, const int length,
                                                            float* mix, float* const* apart,
                                                            const float sample_rate) {
  voices_blocks(step, P, length, mix, apart, sample_rate);
}
// The same code in the instruction set of AVX2 processors (three-operand
// forms, shifts by any register): fewer instructions for the same steps.
__attribute__((target("popcnt,bmi,bmi2,avx,avx2"))) void voices_blocks_avx2(const float* step, VoicesPass& P,
                                                                            const int length, float* mix,
                                                                            float* const* apart,
                                                                            const float sample_rate) {
  voices_blocks(step, P, length, mix, apart, sample_rate);
}
const bool has_bmi2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") != 0;
}();
#endif

// Every voice selected, refreshed and made alone, as the mixer does it.
void voices_one_by_one(sine_robin_params* const* records, const int count, const int length, float* mix,
                       float* scratch, const unsigned int srate, float* const* apart) {
  for (int v = 0; v < count; ++v) {
    sine_robin_set_params(records[v]);
    rebuild_locked();
    makeSineRobin(length, apart ? apart[v] : scratch, srate);
    if (!apart && length > 0) lanes_mix_voice(mix, scratch, length, v == 0);
  }
}

// The voices of `records` with their tables (count of them, at most
// kMaxVoices, length at least 1) made in one pass, each from its own start
// in the random source: voice j starts where the j voices before it leave
// it (one draw per sample, whichever way its table is read), and the source
// ends where the last voice leaves it, as when the voices are made one after
// the other.
void make_pass(sine_robin_params* const* records, const CachedTable* const* tables, const int count,
               const int length, float* mix, float* const* apart, const unsigned int srate) {
  const float sample_rate = static_cast<float>(srate == 0 ? 48000u : srate);
  const float* step = phase_steps_for(state().phase_steps, sample_rate);
  VoicesPass P;
  P.count = count;
  const gorlax_rand_jump voice_draws = gorlax_rand_jump_of(static_cast<unsigned>(length));
  gorlax_rand_local rnd = gorlax_rand_take();
  for (int v = 0; v < count; ++v) {
    const sine_robin_params& r = *records[v];
    PhaseRun& run = P.run[v];
    run.rnd = rnd;
    rnd.next = voice_draws(rnd.next);
    P.pos[v] = r.sine_robin_pos;
    P.freq[v] = r.sine_robin_freq;
    if (tables[v]->has_draws) {
      run.d = &tables[v]->draws;
      run.pos = r.sine_robin_freq / sample_rate + r.sine_robin_pos;
      run.last = 0;
      P.marks[v] = nullptr;
    } else {
      P.marks[v] = tables[v]->marks;
    }
  }
#if defined(__x86_64__) || defined(__i386__)
  if (has_popcnt && has_bmi2 && gorlax_lanes_avx2())
    voices_blocks_avx2(step, P, length, mix, apart, sample_rate);
  else if (has_popcnt)
    voices_blocks_popcnt(step, P, length, mix, apart, sample_rate);
  else
#endif
    voices_blocks(step, P, length, mix, apart, sample_rate);
  for (int v = 0; v < count; ++v) {
    sine_robin_params& r = *records[v];
    r.sine_robin_pos = P.marks[v] ? P.pos[v] : P.run[v].pos;
    r.sine_robin_freq = P.marks[v] ? P.freq[v] : static_cast<float>(P.run[v].last);
  }
  gorlax_rand_give(rnd);
}

}  // namespace

// Output thread: no allocation, no locking, no printing. The selected voice
// with the current table, as a pass of one voice.
void makeSineRobin(const int number_of_samples, float* buff_L, const unsigned int srate) {
  if (number_of_samples < 1) return;
  sine_robin_state& S = state();
  const CachedTable* table = S.tables[S.current];
  make_pass(&S.the_params, &table, 1, number_of_samples, nullptr, &buff_L, srate);
}

// Output thread: no allocation, no locking, no printing. Each voice is
// refreshed in slot order as by select and refresh (its table pinned for
// the pass); then the voices are made together (make_pass).
void makeSineRobinVoices(sine_robin_params* const* records, const int count, const int length, float* mix,
                         float* scratch, const unsigned int srate, float* const* apart) {
  if (count <= 0) return;
  if (count > kMaxVoices) {
    voices_one_by_one(records, count, length, mix, scratch, srate, apart);
    return;
  }
  sine_robin_state& S = state();
  const CachedTable* tables[kMaxVoices];
  for (int v = 0; v < count; ++v) {
    sine_robin_set_params(records[v]);
    rebuild_locked();
    tables[v] = S.tables[S.current];
    S.pinned[S.num_pinned++] = tables[v];
  }
  S.num_pinned = 0;
  if (length < 1) return;
  make_pass(records, tables, count, length, mix, apart, srate);
}

float sine_robin_get_distrib(const int index) {
  if (index < 0 || index >= sine_robin_distrib_size) return 0.0f;
  sine_robin_state& S = state();
  float v = 0.0f;
  engine_do([&] { v = S.tables[S.current]->distrib[index]; });
  return v;
}

void sine_robin_get_distrib_snapshot(sine_robin_distrib_snapshot* out) {
  sine_robin_state& S = state();
  engine_do([&] {
    std::copy_n(S.tables[S.current]->distrib, sine_robin_distrib_size, out->distrib);
    out->maximum = S.distrib_maximum.load(relaxed);
    out->minimum = S.distrib_minimum.load(relaxed);
    out->low = S.distrib_low.load(relaxed);
    out->high = S.distrib_high.load(relaxed);
    out->center = S.the_params->sine_robin_distrib_center;
  });
}

float sine_robin_get_distrib_maximum() { return state().distrib_maximum.load(relaxed); }
float sine_robin_get_distrib_minimum() { return state().distrib_minimum.load(relaxed); }

float sine_robin_get_distrib_center() {
  sine_robin_state& S = state();
  float v = 0.0f;
  engine_do([&] { v = S.the_params->sine_robin_distrib_center; });
  return v;
}

void sine_robin_set_distrib_center(const float value) {
  if (!gorlax_setting_finite("sine_robin_distrib_center", value)) return;
  sine_robin_state& S = state();
  engine_do([&] { S.the_params->sine_robin_distrib_center = value; });
}

float sine_robin_get_distrib_height() { return state().distrib_height.load(relaxed); }
void sine_robin_set_distrib_height(const float value) {
  if (!gorlax_setting_finite("sine_robin_distrib_height", value)) return;
  state().distrib_height.store(value, relaxed);
}
float sine_robin_get_distrib_height_fine_frac() { return state().distrib_height_fine_frac.load(relaxed); }
void sine_robin_set_distrib_height_fine_frac(const float value) {
  if (!gorlax_setting_finite("sine_robin_distrib_height_fine_frac", value)) return;
  state().distrib_height_fine_frac.store(value, relaxed);
}
float sine_robin_get_distrib_height_fine() { return state().distrib_height_fine.load(relaxed); }
int sine_robin_get_distrib_low() { return state().distrib_low.load(relaxed); }
void sine_robin_set_distrib_low(const int value) { state().distrib_low.store(value, relaxed); }
int sine_robin_get_distrib_high() { return state().distrib_high.load(relaxed); }
void sine_robin_set_distrib_high(const int value) { state().distrib_high.store(value, relaxed); }
int sine_robin_get_distrib_function() { return state().distrib_function.load(relaxed); }
void sine_robin_set_distrib_function(const int value) { state().distrib_function.store(value, relaxed); }
void sine_robin_set_self_control(const int value) { state().self_control.store(value, relaxed); }
int sine_robin_get_self_control() { return state().self_control.load(relaxed); }

void print_params_sine_robin(sine_robin_params* params) {
  if (!params) return;
  gtrace("sine_robin_pos = %f\n", static_cast<double>(params->sine_robin_pos));
  gtrace("sine_robin_freq = %f\n", static_cast<double>(params->sine_robin_freq));
  gtrace("sine_robin_distrib_center = %f\n", static_cast<double>(params->sine_robin_distrib_center));
}

// ---- the parameter table, in the order of the patch record

namespace {

// The table's shapes as their radio buttons name them.
const char* const shape_names[4] = {"Equal", "Spiky", "Smooth", "Umver"};

const gorlax_param sine_robin_rows[] = {
    {.key = "distrib_center", .caption = nullptr, .format = "%1.2f center",
     .tip = "where the peak of the frequency table lies in the range (the pitch)", .min = 0.0, .max = 1.0,
     .start = 0.5, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = sine_robin_get_distrib_center, .set_f = sine_robin_set_distrib_center, .next_note = true,
     .keys_set = true},
    {.key = "distrib_height", .caption = nullptr, .format = "%1.6f height", .tip = "height of the table's peak",
     .min = 0.0, .max = 1.0, .start = 0.5, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = sine_robin_get_distrib_height, .set_f = sine_robin_set_distrib_height, .next_note = true},
    {.key = "distrib_height_fine_frac", .caption = nullptr, .format = "%1.0f heifinfra",
     .tip = "fine steps of the peak's height", .min = 0.0, .max = 200.0, .start = 0.0, .span = 200,
     .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = sine_robin_get_distrib_height_fine_frac,
     .set_f = sine_robin_set_distrib_height_fine_frac, .next_note = true},
    // The low slider starts at 0, below its range: it shows its minimum.
    {.key = "distrib_low", .caption = nullptr, .format = "%1.2f low", .tip = "low end of the frequency range in Hz",
     .min = 20.0, .max = 2048.0, .start = 0.0, .span = 200, .type = param_type::i32,
     .below = param_outside::kept, .above = param_outside::kept, .get_i = sine_robin_get_distrib_low, .set_i = sine_robin_set_distrib_low,
     .next_note = true, .unit = "Hz"},
    {.key = "distrib_high", .caption = nullptr, .format = "%1.2f high", .tip = "high end of the frequency range in Hz",
     .min = 20.0, .max = 2048.0, .start = 2048.0, .span = 200, .type = param_type::i32,
     .below = param_outside::kept, .above = param_outside::kept, .get_i = sine_robin_get_distrib_high, .set_i = sine_robin_set_distrib_high,
     .next_note = true, .unit = "Hz"},
    // Only a record with its shape rebuilds the table.
    {.key = "distrib_function", .caption = nullptr, .format = nullptr, .tip = "shape of the frequency table",
     .min = 0.0, .max = 3.0, .start = 2.0, .span = 0, .type = param_type::choice, .below = param_outside::kept, .above = param_outside::kept,
     .get_i = sine_robin_get_distrib_function, .set_i = sine_robin_set_distrib_function, .next_note = true,
     .own_control = true, .after_patch_load = sine_robin_update_distrib, .choices = shape_names},
};

}  // namespace

gorlax_param_table sine_robin_param_table() { return sine_robin_rows; }
