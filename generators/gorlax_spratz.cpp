#include "generators/gorlax_spratz.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_pages.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_setting.h"
#include "generators/gorlax_voice_cache.h"

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

enum { kX = 0, kY = 1, kDepth = 2, kRate = 3 };

// The shape a block is made with: the settings taken at the voice's refresh
// and the values derived from them.
struct Shape {
  int depth;
  float x_fact, y_fact, y_fact_inv, max_height, x_length, quer_length, verhaeltnis, winkerl;
  float rot_0_0, rot_0_1, rot_1_0, rot_1_1;
};

// A finished cycle of one voice, kept so that it can be replayed. A cycle
// that starts at the path's beginning with no segment in progress depends
// only on the shape, the cycle length and the tooth height y_height carried
// into it, and it leaves every other field of the record as it found them
// only to overwrite them again in the next cycle. The height returns to its
// start value only up to rounding, so it wanders for some cycles and then
// settles: once a cycle ends with the height it started with, every
// following cycle is the same.
constexpr int kCycleCapacity = 1024;  // samples; longer cycles are not kept
struct CycleMemory {
  const void* owner;
  unsigned last_use;
  // What the cycle depends on, floats by their bits.
  int depth;
  std::uint32_t x_fact, y_fact, sample_rate, y_start;
  bool repeats;  // it ended with the height it started with
  int count;     // samples, 1 ... kCycleCapacity
  float samples[kCycleCapacity];
};

}  // namespace

// Spratz's state in one synthesis context.
struct spratz_state {
  spratz_params default_params{};
  // The selected record: used only under the engine lock.
  spratz_params* the_params = &default_params;

  // Settings: read by any thread; written only with handoff_mutex held, by a
  // setter (no block in the making) or by the output thread at the end of a
  // block (pending values).
  std::atomic<int> depth{9};
  std::atomic<float> x_fact{0.475f};
  std::atomic<float> y_fact{0.793f};
  std::atomic<float> spratz_sample_rate{64.0f};
  std::atomic<int> self_control{0};
  // Settings generation 0 ... 32767, advanced by every accepted change
  // (handoff_mutex held).
  std::atomic<int> degrade_id{0};

  // The hand-off. Held only for a few loads and stores, never while
  // printing; while an output thread serves the engine, only that thread
  // takes it (the setters are handed over to it), so it never waits.
  std::mutex handoff_mutex;
  int in_the_making = 0;
  int vals_need_update = 0;
  float spratz_shadow_vals[4] = {};  // x_fact, y_fact, depth, samplerate
  int spratz_shadow_vals_changed[4] = {};

  // Output thread (or start-up, engine lock).
  Shape shape{};
  // One memory per voice; output thread only.
  VoiceCache<CycleMemory> memories{[](CycleMemory& c) { c.depth = -1; }};  // matches no shape
};

namespace {

spratz_state& state() { return *generator_states_in_use().spratz; }

Shape derive(const int d, const float x, const float y) {
  Shape s{};
  s.depth = d;
  s.x_fact = x;
  s.y_fact = y;
  s.y_fact_inv = 1.0f / y;
  s.max_height = static_cast<float>(std::pow(static_cast<double>(y), static_cast<double>(d - 1)));
  // Width of the path: x_fact * (2 * S + max_height), S = 1 + y + ... + y^(d-2);
  // for y = 1 the closed form is 0/0 and S = d - 1.
  if (y == 1.0f)
    s.x_length = (2.0f * static_cast<float>(d - 1) + s.max_height) * x;
  else
    s.x_length = (2.0f * (s.max_height - 1.0f) / (y - 1.0f) + s.max_height) * x;
  const double mh = s.max_height, xl = s.x_length;
  s.quer_length = static_cast<float>(std::sqrt(mh * mh + xl * xl));
  s.verhaeltnis = s.max_height / s.x_length;
  s.winkerl = atanf(s.verhaeltnis);
  s.rot_0_0 = cosf(s.winkerl);
  s.rot_0_1 = sinf(s.winkerl);
  s.rot_1_0 = -sinf(s.winkerl);
  s.rot_1_1 = cosf(s.winkerl);
  return s;
}

void write_setting(spratz_state& S, const int index, const float value) {
  switch (index) {
    case kX: S.x_fact.store(value, relaxed); break;
    case kY: S.y_fact.store(value, relaxed); break;
    case kDepth: S.depth.store(static_cast<int>(value), relaxed); break;
    default: S.spratz_sample_rate.store(value, relaxed); break;
  }
}

// handoff_mutex held: copy the pending values flagged since the last time.
void update_from_shadow(spratz_state& S) {
  for (int i = 0; i < 4; ++i) {
    if (S.spratz_shadow_vals_changed[i] == 1) {
      write_setting(S, i, S.spratz_shadow_vals[i]);
      S.spratz_shadow_vals_changed[i] = 0;
    }
  }
}

void change_setting_now(spratz_state& S, const int index, const float value) {
  std::lock_guard<std::mutex> lock(S.handoff_mutex);
  if (S.in_the_making == 1) {
    S.vals_need_update = 1;
    S.spratz_shadow_vals[index] = value;
    S.spratz_shadow_vals_changed[index] = 1;
  } else {
    write_setting(S, index, value);
  }
  S.degrade_id.store((S.degrade_id.load(relaxed) + 1) % 32768, relaxed);
}

// While an output thread serves the engine, the change is handed to it
// (core/gorlax_lock.h) and the hand-off mutex is taken by that thread alone;
// otherwise (a block driven by another thread) the pending values take it.
void change_setting(const int index, const float value) {
  spratz_state& S = state();
  if (gorlax_engine_serving())
    engine_do([&] { change_setting_now(S, index, value); });
  else
    change_setting_now(S, index, value);
}

void begin_block(spratz_state& S) {
  std::lock_guard<std::mutex> lock(S.handoff_mutex);
  S.in_the_making = 1;
}

void end_block(spratz_state& S) {
  bool applied = false;
  {
    std::lock_guard<std::mutex> lock(S.handoff_mutex);
    if (S.vals_need_update == 1) {
      update_from_shadow(S);
      S.vals_need_update = 0;
      applied = true;
    }
    S.in_the_making = 0;
  }
  if (applied) gtrace("IN THE MAKING\n");
}

// Samples of a segment of turned width w: w * sample_rate / quer_length,
// rounded half away from zero. NaN or no width gives 0; a huge width is
// capped so that the count stays an int.
int segment_samples(const float d) {
  if (!(d > 0.0f)) return 0;
  if (d >= 1.0e9f) return 1000000000;
  // lroundf without the library call: d - trunc(d) is exact here.
  const int whole = static_cast<int>(d);
  return whole + (d - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// P1 of the selected record for corner point n (1 ... 4 * depth - 1).
void gen_rotated_point(spratz_params* p, const int n, const Shape& sh) {
  const int d = sh.depth;
  float h = p->y_height;
  float X = p->the_offsets[0];
  float x, y;
  const bool odd = n % 2 != 0;
  if (odd && n <= 2 * d - 1) {  // vertical rise to h
    p->the_offsets[1] = h;
    x = X;
    y = h;
  } else if (!odd && n <= 2 * d - 2) {  // fall to the base line
    X = h * sh.x_fact + X;
    h = sh.y_fact * h;
    x = X;
    y = 0.0f;
  } else if (!odd && n <= 4 * d - 2) {  // rise to the top line
    X = h * sh.x_fact + X;
    p->the_offsets[1] = h;
    x = X;
    y = sh.max_height - h;
  } else if (odd && n <= 4 * d - 3) {  // drop from the top line
    h = sh.y_fact_inv * h;
    x = X;
    y = sh.max_height;
  } else {  // the end of the path
    x = X;
    y = sh.max_height;
  }
  p->y_height = h;
  p->the_offsets[0] = X;
  p->the_points[2] = x * sh.rot_0_0 + y * sh.rot_0_1;
  p->the_points[3] = x * sh.rot_1_0 + y * sh.rot_1_1;
}

void start_cycle(spratz_params* p) {
  p->pointi = 1;
  p->the_points[0] = 0.0f;
  p->the_points[1] = 0.0f;
  p->the_offsets[0] = 0.0f;
  p->the_offsets[1] = 0.0f;
}

std::uint32_t bits_of(const float f) { return std::bit_cast<std::uint32_t>(f); }

bool same_cycle(const CycleMemory& c, const spratz_params* p, const Shape& sh) {
  return c.depth == sh.depth && c.x_fact == bits_of(sh.x_fact) && c.y_fact == bits_of(sh.y_fact) &&
         c.sample_rate == bits_of(p->sample_rate) && c.y_start == bits_of(p->y_height);
}

// The cycle buff_L[from ... to - 1], which began with height y_start and no
// segment in progress and has just ended.
void remember_cycle(CycleMemory& c, const spratz_params* p, const Shape& sh, const float y_start,
                    const float* buff_L, const int from, const int to) {
  const int count = to - from;
  if (count < 1 || count > kCycleCapacity) return;
  c.depth = sh.depth;
  c.x_fact = bits_of(sh.x_fact);
  c.y_fact = bits_of(sh.y_fact);
  c.sample_rate = bits_of(p->sample_rate);
  c.y_start = bits_of(y_start);
  c.repeats = bits_of(p->y_height) == c.y_start;
  c.count = count;
  std::copy_n(buff_L + from, count, c.samples);
}

// Fills buff_L[0 ... length - 1] from the record's position on the path.
// At the end of a cycle the next ones are replayed from `memory` when they
// repeat it (the height and with it the record stay as they are). The last
// cycle of the block is always drawn: a block that ends on a cycle's last
// sample leaves the record inside that cycle, where drawing leaves it.
void draw_path(spratz_params* p, const Shape& sh, const int length, float* buff_L, CycleMemory& memory) {
  const int last = 4 * sh.depth;
  const float scale = sh.max_height > 1.0f ? 1.0f / sh.max_height : 1.0f;
  int m = 0;
  int cycle_start = -1;  // m when a cycle began in this block
  float y_start = 0.0f;  // and its height then
  while (m < length) {
    if (p->pointi >= last || p->pointi < 1) {
      if (cycle_start == m) {
        // A whole cycle gave no sample (every segment's width rounds to 0
        // or less): the rest of the block is silent.
        std::fill(buff_L + m, buff_L + length, 0.0f);
        return;
      }
      if (cycle_start >= 0) remember_cycle(memory, p, sh, y_start, buff_L, cycle_start, m);
      if (p->intpoling == 0 && memory.repeats && same_cycle(memory, p, sh) && memory.count < length - m) {
        do {
          std::copy_n(memory.samples, memory.count, buff_L + m);
          m += memory.count;
        } while (memory.count < length - m);
      }
      start_cycle(p);
      cycle_start = p->intpoling == 0 ? m : -1;
      y_start = p->y_height;
    }
    while (p->pointi < last) {
      if (p->intpoling == 0) {
        gen_rotated_point(p, p->pointi, sh);
        p->point_diff = segment_samples((p->the_points[2] - p->the_points[0]) * p->sample_rate / sh.quer_length);
        p->ipolj = 0;
      }
      if (p->point_diff > 0) {
        p->intpoling = 1;
        const float y0 = p->the_points[1];
        const float dy = p->the_points[3] - p->the_points[1];
        const int point_diff = p->point_diff;
        const float pd = static_cast<float>(point_diff);
        int ipolj = p->ipolj;
        while (ipolj < point_diff) {
          buff_L[m] = (y0 + static_cast<float>(ipolj) * dy / pd) * scale;
          ++m;
          ++ipolj;
          if (m == length) {  // the segment resumes in the next block
            p->ipolj = ipolj;
            return;
          }
        }
        p->ipolj = ipolj;
      }
      p->intpoling = 0;
      p->the_points[0] = p->the_points[2];
      p->the_points[1] = p->the_points[3];
      ++p->pointi;
    }
  }
}

}  // namespace

namespace {

// No hand-off pending, and the shape of the settings.
void construct(spratz_state& S) {
  {
    std::lock_guard<std::mutex> lock(S.handoff_mutex);
    for (int i = 0; i < 4; ++i) {
      S.spratz_shadow_vals[i] = 0.0f;
      S.spratz_shadow_vals_changed[i] = 0;
    }
    S.vals_need_update = 0;
    S.in_the_making = 0;
  }
  S.shape = derive(S.depth.load(relaxed), S.x_fact.load(relaxed), S.y_fact.load(relaxed));
}

}  // namespace

spratz_state& spratz_state_default() {
  static spratz_state s;
  return s;
}
spratz_state* spratz_state_create() {
  spratz_state* s = gorlax_pages_new<spratz_state>();
  if (s) construct(*s);
  return s;
}
void spratz_state_destroy(spratz_state* s) { gorlax_pages_delete(s); }

void spratz_constructor() {
  spratz_state& S = state();
  engine_do([&] { construct(S); });
}

void spratz_set_params(spratz_params* params) { state().the_params = params; }

void spratz_refresh_parameters() {
  spratz_state& S = state();
  int d, id;
  float x, y;
  {
    // From here to the end of makeSpratz the settings stay as they are.
    std::lock_guard<std::mutex> lock(S.handoff_mutex);
    S.in_the_making = 1;
    d = S.depth.load(relaxed);
    x = S.x_fact.load(relaxed);
    y = S.y_fact.load(relaxed);
    id = S.degrade_id.load(relaxed);
  }
  S.shape = derive(d, x, y);
  spratz_params* p = S.the_params;
  if (p->degraded != id) {
    gtrace("NEED UPDATE id=%i, degraded=%i\n", id, p->degraded);
    const float kept = p->sample_rate;
    spratz_init_values();
    spratz_set_freq(kept);
    p->degraded = id;
  }
}

// Output thread: no allocation, no printing (but "IN THE MAKING" when
// pending values are applied); the hand-off lock is held only for a few
// stores at the start and the end.
void makeSpratz(const int length, float* buff_L) {
  spratz_state& S = state();
  begin_block(S);
  if (length > 0) {
    // A local copy: the samples written cannot alias it, so the position
    // stays in registers.
    spratz_params r = *S.the_params;
    const Shape sh = S.shape;
    draw_path(&r, sh, length, buff_L, S.memories.of(S.the_params));
    *S.the_params = r;
  }
  end_block(S);
}

void spratz_init_values() {
  spratz_params* p = state().the_params;
  p->the_points[0] = 0.0f;
  p->the_points[1] = 0.0f;
  p->the_offsets[0] = 0.0f;
  p->the_offsets[1] = 0.0f;
  p->y_height = 1.0f;
  p->sample_rate = 1000.0f;
  p->intpoling = 0;
  p->point_diff = 0;
  p->ipolj = 0;
  p->pointi = 1;
  p->degraded = 0;
}

void spratz_set_freq(const float freq) {
  state().the_params->sample_rate = freq;
  gtrace(" ----------------- SPRATZ_SAMPLERATE = %f\n", static_cast<double>(freq));
}

void spratz_set_freq_from_klavier(const float freq, const float freq_low, const float freq_high) {
  spratz_state& S = state();
  spratz_params* p = S.the_params;
  if (S.self_control.load(relaxed) != 0) {
    p->sample_rate = S.spratz_sample_rate.load(relaxed);
  } else if (freq_high - freq_low > 0.0f) {
    const float v = static_cast<float>(static_cast<double>(freq_high) * 7.0 / static_cast<double>(freq));
    if (v >= 7.0f) p->sample_rate = v;
  }
  gtrace(" ----------------- SPRATZ_SAMPLERATE = %f, freq_low = %f, freq_high = %f\n",
         static_cast<double>(p->sample_rate), static_cast<double>(freq_low), static_cast<double>(freq_high));
}

void spratz_set_x_fact(const float the_fact) {
  if (gorlax_setting_finite("spratz x_fact", the_fact)) change_setting(kX, the_fact);
}

void spratz_set_y_fact(const float the_fact) {
  if (gorlax_setting_finite("spratz y_fact", the_fact)) change_setting(kY, the_fact);
}

void spratz_set_depth(const int value) {
  if (value <= 0) return;
  if (value > spratz_max_depth) {
    gtrace("bad try to set spratz depth (%i): the number of teeth is 1 ... %i\n", value, spratz_max_depth);
    return;
  }
  change_setting(kDepth, static_cast<float>(value));
}

void spratz_set_samplerate(const float value) {
  if (gorlax_setting_finite("spratz samplerate", value)) change_setting(kRate, value);
}
float spratz_get_x_fact() { return state().x_fact.load(relaxed); }
float spratz_get_y_fact() { return state().y_fact.load(relaxed); }
int spratz_get_depth() { return state().depth.load(relaxed); }
float spratz_get_samplerate() { return state().spratz_sample_rate.load(relaxed); }
void spratz_set_self_control(const int value) { state().self_control.store(value, relaxed); }
int spratz_get_self_control() { return state().self_control.load(relaxed); }

void spratz_path_size(float* max_height, float* x_length, float* quer_length, float* winkerl) {
  const spratz_state& S = state();
  const Shape s = derive(S.depth.load(relaxed), S.x_fact.load(relaxed), S.y_fact.load(relaxed));
  *max_height = s.max_height;
  *x_length = s.x_length;
  *quer_length = s.quer_length;
  *winkerl = s.winkerl;
}

int spratz_in_the_making() {
  spratz_state& S = state();
  std::lock_guard<std::mutex> lock(S.handoff_mutex);
  return S.in_the_making;
}

int spratz_get_degrade_id() { return state().degrade_id.load(relaxed); }

// ---- the parameter table, in the order of the patch record

namespace {

const gorlax_param spratz_params_table[] = {
    {.key = "spratz_x_fact", .caption = nullptr, .format = "%1.2f x_fact", .tip = "tooth width", .min = 0.01,
     .max = 5.0, .start = 0.475f, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = spratz_get_x_fact, .set_f = spratz_set_x_fact},
    {.key = "spratz_y_fact", .caption = nullptr, .format = "%1.2f y_fact",
     .tip = "tooth-height ratio: each tooth this much lower than the one before", .min = 0.01, .max = 5.0,
     .start = 0.793f, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = spratz_get_y_fact, .set_f = spratz_set_y_fact},
    // Depths below 1 are ignored; the generator takes up to 1024 teeth.
    {.key = "spratz_depth", .caption = nullptr, .format = "%1.0f depth", .tip = "number of teeth", .min = 0.01,
     .max = 16.0, .start = 9.0, .span = 200, .type = param_type::i32, .below = param_outside::ignored,
     .above = param_outside::kept, .get_i = spratz_get_depth, .set_i = spratz_set_depth},
    {.key = "spratz_samplerate", .caption = nullptr, .format = "%1.2f samplerate",
     .tip = "samples per cycle (the pitch)", .min = 7.0, .max = 16000.0, .start = 64.0, .span = 200,
     .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = spratz_get_samplerate,
     .set_f = spratz_set_samplerate, .keys_set = true, .unit = "samples"},
};

}  // namespace

gorlax_param_table spratz_param_table() { return spratz_params_table; }
