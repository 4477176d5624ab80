#include "generators/gorlax_sine_grass.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_setting.h"

// SineGrass's state in one synthesis context.
struct sine_grass_state {
  sine_grass_params default_params{sine_grass_default_freq, 0, 1, 1, 0, 0.0f, 0, 0};
  // The selected record: used only under the engine lock.
  sine_grass_params* the_params = &default_params;

  // Set by the note-on initialiser, read by the refresh (both under the lock).
  std::atomic<int> sine_grass_srate{48000};
  // Settings: written by the interface thread, read once per block.
  std::atomic<float> grass_hill_fraction{0.1f};
  std::atomic<int> grass_mowed{0};
  std::atomic<float> lawn_length_variation_frac{0.14f};
  std::atomic<int> self_control{0};
};

namespace {

sine_grass_state& state() { return *generator_states_in_use().sine_grass; }

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Truncation toward zero that saturates at +-2^29 (NaN gives 0), so that a
// length plus its variation can never overflow.
int trunc_sat(const float x) {
  constexpr float lim = 536870912.0f;
  if (std::isnan(x)) return 0;
  if (x >= lim) return static_cast<int>(lim);
  if (x <= -lim) return -static_cast<int>(lim);
  return static_cast<int>(x);
}

// Nominal half-wave length and variation maximum of a record at `rate`. A
// frequency of 0 or less (a slot that never sounded, kept under self
// control) counts as the default frequency.
void lengths_from_freq(sine_grass_state& S, sine_grass_params* p, const float rate) {
  const float f = p->sine_grass_freq > 0.0f ? p->sine_grass_freq : sine_grass_default_freq;
  p->lawn_length = trunc_sat(rate / (f + f));
  p->lawn_length_variation_max = sine_grass_variation_max_of(p->lawn_length, S.lawn_length_variation_frac.load(relaxed));
}

float draw_fraction() { return static_cast<float>(gorlax_rand()) / 32767.0f; }

}  // namespace

int sine_grass_variation_max_of(const int lawn_length, const float frac) {
  return trunc_sat(static_cast<float>(lawn_length) * frac);
}

sine_grass_state& sine_grass_state_default() {
  static sine_grass_state s;
  return s;
}
sine_grass_state* sine_grass_state_create() { return new sine_grass_state; }
void sine_grass_state_destroy(sine_grass_state* s) { delete s; }

void sine_grass_set_params(sine_grass_params* params) { state().the_params = params; }

void sine_grass_refresh_parameters() {
  sine_grass_state& S = state();
  sine_grass_params* p = S.the_params;
  lengths_from_freq(S, p, static_cast<float>(S.sine_grass_srate.load(relaxed)));
  if (p->lawn_length_variation_max == 0) p->lawn_length_variation = 0;
}

void sine_grass_init_values(const float freq, const unsigned int srate) {
  sine_grass_state& S = state();
  sine_grass_params* p = S.the_params;
  S.sine_grass_srate.store(static_cast<int>(srate), relaxed);
  if (freq <= 0.0f)
    p->sine_grass_freq = sine_grass_default_freq;
  else if (S.self_control.load(relaxed) == 0)
    p->sine_grass_freq = freq;
  // Under self control a slot that never sounded holds no frequency.
  if (!(p->sine_grass_freq > 0.0f)) p->sine_grass_freq = sine_grass_default_freq;
  p->lawn_length_variation = 0;
  lengths_from_freq(S, p, static_cast<float>(srate));
  p->lawn_hill_index = p->lawn_length / 2;
  p->grass_sign_count = p->lawn_length;
  p->grass_sign = 1;
  p->grass_rnd = draw_fraction();
}

// Output thread: no allocation, no locking, no printing.
void makeSineGrass(int length, float* buff_L) {
  sine_grass_state& S = state();
  sine_grass_params* p = S.the_params;
  const float hill_fraction = S.grass_hill_fraction.load(relaxed);
  const bool mowed = S.grass_mowed.load(relaxed) == 1;
  const int lawn_length = p->lawn_length;
  const int variation_max = p->lawn_length_variation_max;
  int count = p->grass_sign_count;
  int sign = p->grass_sign;
  int hill = p->lawn_hill_index;
  int variation = p->lawn_length_variation;
  float hill_height = p->grass_rnd;
  gorlax_rand_local rnd = gorlax_rand_take();
  for (int k = 0; k < length; ++k) {
    if (count == 0) {
      // The half-wave is over: the next one has the other sign, a length
      // varied by one draw (below 0.5 longer, else shorter) and a new hill.
      sign = -sign;
      if (variation_max > 0) {
        const float tmp_rnd = static_cast<float>(rnd()) / 32767.0f;
        const int variation_sign = tmp_rnd < 0.5f ? 1 : -1;
        variation = variation_sign * static_cast<int>(static_cast<float>(variation_max) * tmp_rnd);
      }
      count = lawn_length + variation;
      hill = count / 2;
      hill_height = static_cast<float>(rnd()) / 32767.0f;
    }
    if (hill == count || mowed)
      buff_L[k] = static_cast<float>(sign) * hill_height;
    else
      buff_L[k] = ((static_cast<float>(sign) * hill_fraction) * hill_height) * static_cast<float>(rnd()) / 32767.0f;
    // A length of 0 or less lets the count run past 0 (the sign then stays
    // until the next note-on); it stops at the bottom of the range.
    if (count > std::numeric_limits<int>::min()) --count;
  }
  gorlax_rand_give(rnd);
  p->grass_sign_count = count;
  p->grass_sign = sign;
  p->lawn_hill_index = hill;
  p->lawn_length_variation = variation;
  p->grass_rnd = hill_height;
}

int sine_grass_get_grass_mowed() { return state().grass_mowed.load(relaxed); }
void sine_grass_set_grass_mowed(const int value) { state().grass_mowed.store(value, relaxed); }
float sine_grass_get_grass_hill_fraction() { return state().grass_hill_fraction.load(relaxed); }
void sine_grass_set_grass_hill_fraction(const float value) {
  if (!gorlax_setting_within("grass_hill_fraction", value, gorlax_setting_max_draw_factor)) return;
  state().grass_hill_fraction.store(value, relaxed);
}
float sine_grass_get_lawn_length_variation_frac() { return state().lawn_length_variation_frac.load(relaxed); }
void sine_grass_set_lawn_length_variation_frac(const float value) {
  if (!gorlax_setting_finite("lawn_length_variation_frac", value)) return;
  state().lawn_length_variation_frac.store(value, relaxed);
  gtrace("LLVFb = %f\n", static_cast<double>(value));
}
void sine_grass_set_self_control(const int value) { state().self_control.store(value, relaxed); }
int sine_grass_get_self_control() { return state().self_control.load(relaxed); }

float sine_grass_params_sine_grass_freq_get() {
  sine_grass_state& S = state();
  float v = 0.0f;
  engine_do([&] { v = S.the_params->sine_grass_freq; });
  return v;
}

void sine_grass_params_sine_grass_freq_set(const float val) {
  if (!gorlax_setting_finite("sine_grass_freq", val)) return;
  sine_grass_state& S = state();
  engine_do([&] { S.the_params->sine_grass_freq = val; });
}

int sine_grass_params_lawn_length_get() {
  sine_grass_state& S = state();
  int v = 0;
  engine_do([&] { v = S.the_params->lawn_length; });
  return v;
}

int sine_grass_params_lawn_length_variation_max_get() {
  sine_grass_state& S = state();
  int v = 0;
  engine_do([&] { v = S.the_params->lawn_length_variation_max; });
  return v;
}

void sine_grass_params_lawn_length_variation_max_set(const int val) {
  sine_grass_state& S = state();
  engine_do([&] { S.the_params->lawn_length_variation_max = val; });
}

void print_params_sine_grass(sine_grass_params* params) {
  if (!params) {
    gtrace("Pardon, no params set.\n");
    return;
  }
  gtrace("-----------------\n");
  gtrace("sine_grass_freq %f\n", static_cast<double>(params->sine_grass_freq));
  gtrace("grass_sign_count %i\n", params->grass_sign_count);
  gtrace("grass_sign %i\n", params->grass_sign);
  gtrace("lawn_length %i\n", params->lawn_length);
  gtrace("lawn_hill_index %i\n", params->lawn_hill_index);
  gtrace("grass_rnd %f\n", static_cast<double>(params->grass_rnd));
  gtrace("lawn_length_variation_max %i\n", params->lawn_length_variation_max);
  gtrace("lawn_length_variation %i\n", params->lawn_length_variation);
  gtrace("-----------------\n");
}

// ---- the parameter table, in the order of the patch record

namespace {

const gorlax_param sine_grass_params_table[] = {
    {.key = "grass_freq", .caption = nullptr, .format = "%1.2f SG_FREQ",
     .tip = "frequency of the half-waves in Hz (the pitch)", .min = 20.0, .max = 10000.0,
     .start = static_cast<double>(sine_grass_default_freq), .span = 200, .type = param_type::f32,
     .below = param_outside::kept, .above = param_outside::kept, .get_f = sine_grass_params_sine_grass_freq_get,
     .set_f = sine_grass_params_sine_grass_freq_set, .next_note = true, .keys_set = true, .unit = "Hz"},
    {.key = "grass_hill_fraction", .caption = nullptr, .format = "%1.2f hill frac",
     .tip = "height of the grass relative to the hill", .min = 0.0, .max = 1.0, .start = 0.1f, .span = 200,
     .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = sine_grass_get_grass_hill_fraction,
     .set_f = sine_grass_set_grass_hill_fraction},
    {.key = "grass_mowed", .caption = "Mowe the grass!", .format = nullptr,
     .tip = "mowed: every half-wave is a square at its hill's height", .min = 0.0, .max = 1.0, .start = 0.0,
     .span = 0, .type = param_type::on_off, .below = param_outside::kept, .above = param_outside::kept, .get_i = sine_grass_get_grass_mowed,
     .set_i = sine_grass_set_grass_mowed},
    {.key = "lawn_length_variation_frac", .caption = nullptr, .format = "%1.2f var frac",
     .tip = "how much the half-waves' lengths vary at random", .min = 0.0, .max = 1.0, .start = 0.14f, .span = 200,
     .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = sine_grass_get_lawn_length_variation_frac,
     .set_f = sine_grass_set_lawn_length_variation_frac, .next_note = true},
};

}  // namespace

gorlax_param_table sine_grass_param_table() { return sine_grass_params_table; }
