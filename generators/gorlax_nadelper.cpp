/*
 * Makes Nadelper's needle trains for one synthesis context. The interface thread stores the
 * settings in atomics. nadelper_init_values_locked builds the selected record's ladder of periods
 * at note-on or from the panel. makeNadelper then adds each train's needles into a block and keeps
 * each train's sign and position in the record, so the next block goes on where this one stopped.
 * The record is selected by pointer with nadelper_set_params, and every record access takes the
 * engine lock or runs on the output thread under it. The parameter table ties each patch key to
 * these checked setters and getters.
 */
#include "generators/gorlax_nadelper.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_setting.h"
#include "generators/random_aux.h"

// Nadelper's state in one synthesis context.
struct nadelper_state {
  // Zero-initialised, so its lowest period and every train's period start at 0, and makeNadelper
  // skips every train of it until a ladder is built.
  nadelper_params default_params{};
  // The selected record: used only under the engine lock.
  nadelper_params* the_params = &default_params;

  // Settings: written by the interface thread; the needle size and the number
  // of trains are read in every block, the rest when a ladder is built.
  std::atomic<float> nadelper_nadel_size{0.1f};
  std::atomic<int> nadelper_num_freqs{40};  // always 0 ... nadelper_max_num_freqs
  std::atomic<int> nadelper_highest_freq{20000};
  std::atomic<int> nadelper_freq_step_size{10};
  std::atomic<int> nadelper_random_step_size_active{0};
  std::atomic<int> nadelper_step_size_random_range{1};
  std::atomic<int> self_control{0};
};

namespace {

// Every function below works on the context in use at the time of the call, not on a context fixed
// at start-up.
nadelper_state& state() { return *generator_states_in_use().nadelper; }

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Keeps the random range's bounds inside int: with range = INT_MIN, 1 - range is 2147483649 in 64
// bits and becomes INT_MAX here instead of wrapping.
int to_int(const long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Clamped again although the setter refuses other counts, so j always indexes inside the record's
// arrays of nadelper_max_num_freqs entries.
int num_trains(const nadelper_state& S) { return std::clamp(S.nadelper_num_freqs.load(relaxed), 0, nadelper_max_num_freqs); }

}  // namespace

// Built on first use and never destroyed; other contexts come from nadelper_state_create.
nadelper_state& nadelper_state_default() {
  static nadelper_state s;
  return s;
}
// The caller owns the new state and must hand it back to nadelper_state_destroy.
nadelper_state* nadelper_state_create() { return new nadelper_state; }
void nadelper_state_destroy(nadelper_state* s) { delete s; }

// Only the pointer changes; the caller keeps the record alive for as long as it is selected.
void nadelper_set_params(nadelper_params* params) { state().the_params = params; }

// Nothing to copy: makeNadelper reads the size and the number of trains in every block itself.
void nadelper_refresh_parameters() {}

// With self control on, the keys leave the lowest period alone.
void nadelper_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq) {
  nadelper_state& S = state();
  if (S.self_control.load(relaxed) != 0) return;
  // Linear from 1000 samples at low_freq down to 1 at high_freq, so higher keys get shorter
  // periods. Example: low 100, high 1000, freq 550 gives q = 0.5, v = 500.5, and lroundf stores
  // 501.
  const float v = 1000.0f - (freq - low_freq) / (high_freq - low_freq) * 999.0f;
  S.the_params->nadelper_lowest_freq = static_cast<int>(lroundf(v));
}

void nadelper_init_values_locked() {
  nadelper_state& S = state();
  nadelper_params* p = S.the_params;
  const int n = num_trains(S);
  const int highest = S.nadelper_highest_freq.load(relaxed);
  const int step = S.nadelper_freq_step_size.load(relaxed);
  // Only the value 1 turns random steps on; any other value gives plain steps.
  const bool random_steps = S.nadelper_random_step_size_active.load(relaxed) == 1;
  const int range = S.nadelper_step_size_random_range.load(relaxed);
  // 64 bits: a ladder step can never overflow, and a period stored is at most
  // the ceiling (an int).
  long long tmp_freq = p->nadelper_lowest_freq;
  for (int j = 0; j < n; ++j) {
    // Once the ladder passes the ceiling it stops growing, so this train and every later one get
    // period 0. Example: lowest 50, step 10, ceiling 80, six trains give 50, 60, 70, 80, 0, 0.
    if (tmp_freq > highest) {
      p->nadelper_freqs[j] = 0;
    } else {
      p->nadelper_freqs[j] = static_cast<int>(tmp_freq);
      gtrace("F%i = %i, ", j, p->nadelper_freqs[j]);
      if (random_steps) {
        // The random part lies in 1 - range ... range - 1, so step 10 with range 3 gives steps of
        // 8 ... 12, and range 1 gives plain steps.
        const int tmp_rand = int_random(to_int(1LL - range), to_int(range - 1LL));
        tmp_freq += static_cast<long long>(tmp_rand) + step;
      } else {
        tmp_freq += step;
      }
    }
    // Each train restarts with a positive needle, its first one at sample period - 1 of the next
    // block.
    p->nadelper_signs[j] = 1;
    p->nadelper_remainders[j] = p->nadelper_freqs[j];
  }
  gtrace("\n");
}

void nadelper_init_values() {
  // Runs the build under the engine lock, so it must not be called while that lock is held.
  engine_do([] { nadelper_init_values_locked(); });
}

// Output thread: no allocation, no locking, no printing.
void makeNadelper(const int length, float* buff_L) {
  // An empty block leaves the buffer and every train's position untouched.
  if (length < 1) return;
  // Cleared first because the trains only add into it.
  std::fill_n(buff_L, length, 0.0f);
  nadelper_state& S = state();
  nadelper_params* p = S.the_params;
  const int n = num_trains(S);
  const float size = S.nadelper_nadel_size.load(relaxed);
  for (int j = 0; j < n; ++j) {
    const int period = p->nadelper_freqs[j];
    // Trains above the ceiling have period 0 and keep their sign and position as they are.
    if (period <= 0) continue;
    // 64 bits: a period near the int limit cannot overflow the position.
    long long i = std::max(static_cast<long long>(p->nadelper_remainders[j]) - 1, 0LL);
    // The sign alternates from needle to needle and carries over from block to block.
    int sign = p->nadelper_signs[j];
    while (i < length) {
      buff_L[i] += static_cast<float>(sign) * size;
      sign = -sign;
      i += period;
    }
    p->nadelper_signs[j] = sign;
    // Stored 1-based again, so the next block starts at i - length. Example: period 30, length 64,
    // remainder 30 puts needles at 29 and 59, leaves i = 89, and stores 26, so the next block's
    // first needle falls at 25.
    p->nadelper_remainders[j] = static_cast<int>(i - length + 1);
  }
}

float nadelper_get_nadel_size() { return state().nadelper_nadel_size.load(relaxed); }
void nadelper_set_nadel_size(const float value) {
  // A NaN or infinite size is not stored and the old size stays.
  if (!gorlax_setting_finite("nadelper_nadel_size", value)) return;
  state().nadelper_nadel_size.store(value, relaxed);
}
int nadelper_get_num_freqs() { return state().nadelper_num_freqs.load(relaxed); }
void nadelper_set_num_freqs(const int value) {
  if (value < 0 || value > nadelper_max_num_freqs) {
    gtrace("bad try to set nadelper_num_freqs (%i): the number of trains is 0 ... %i\n", value,
           nadelper_max_num_freqs);
    return;
  }
  state().nadelper_num_freqs.store(value, relaxed);
}
int nadelper_get_highest_freq() { return state().nadelper_highest_freq.load(relaxed); }
// The ladder settings are stored without a range check, matching their rows' kept values outside
// the range; they take effect at the next ladder build.
void nadelper_set_highest_freq(const int value) { state().nadelper_highest_freq.store(value, relaxed); }
int nadelper_get_freq_step_size() { return state().nadelper_freq_step_size.load(relaxed); }
void nadelper_set_freq_step_size(const int value) { state().nadelper_freq_step_size.store(value, relaxed); }
int nadelper_get_random_step_size_active() { return state().nadelper_random_step_size_active.load(relaxed); }
void nadelper_set_random_step_size_active(const int value) { state().nadelper_random_step_size_active.store(value, relaxed); }
int nadelper_get_step_size_random_range() { return state().nadelper_step_size_random_range.load(relaxed); }
void nadelper_set_step_size_random_range(const int value) { state().nadelper_step_size_random_range.store(value, relaxed); }
int nadelper_get_max_num_freqs() { return nadelper_max_num_freqs; }
void nadelper_set_self_control(const int value) { state().self_control.store(value, relaxed); }
int nadelper_get_self_control() { return state().self_control.load(relaxed); }

int nadelper_params_lowest_freq_get() {
  nadelper_state& S = state();
  int v = 0;
  // The selected record belongs to the output thread, so it is read only under the engine lock.
  engine_do([&] { v = S.the_params->nadelper_lowest_freq; });
  return v;
}

void nadelper_params_lowest_freq_set(const int value) {
  nadelper_state& S = state();
  engine_do([&] { S.the_params->nadelper_lowest_freq = value; });
}

void print_params_nadelper(nadelper_params* params) {
  if (!params) {
    gtrace("Pardon, no params set.\n");
    return;
  }
  // Uses the number of trains of the state in use, whichever record is passed in.
  const int n = num_trains(state());
  gtrace("-----------------\n");
  for (int j = 0; j < n; ++j) gtrace("nadelper_freqs[100] %i, ", params->nadelper_freqs[j]);
  gtrace("\n");
  for (int j = 0; j < n; ++j) gtrace("nadelper_signs[100] %i, ", params->nadelper_signs[j]);
  gtrace("\n");
  for (int j = 0; j < n; ++j) gtrace("nadelper_remainders[100] %i, ", params->nadelper_remainders[j]);
  gtrace("\n");
  gtrace("nadelper_lowest_freq %i\n", params->nadelper_lowest_freq);
  gtrace("-----------------\n");
}

// ---- the parameter table, in the order of the patch record

namespace {

const gorlax_param nadelper_params_table[] = {
    // A patch never changes the needle size, although it holds it.
    {.key = "nadelper_nadel_size", .caption = nullptr, .format = "%1.3f VERSTAERK.", .tip = "height of one needle",
     .min = 0.001, .max = 0.5, .start = 0.1f, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = nadelper_get_nadel_size, .set_f = nadelper_set_nadel_size,
     .patch_lines = param_patch_lines::saved_not_read},
    {.key = "nadelper_num_freqs", .caption = nullptr, .format = "%1.0f NUM_FREQS", .tip = "number of needle trains",
     .min = 0.0, .max = nadelper_max_num_freqs, .start = 40.0, .span = 200, .type = param_type::i32,
     .below = param_outside::refused, .above = param_outside::refused, .get_i = nadelper_get_num_freqs, .set_i = nadelper_set_num_freqs},
    // The generator's own record holds 0, below the range: the slider shows 1.
    {.key = "nadelper_lowest_freq", .caption = nullptr, .format = "%1.0f LOWEST_FREQ",
     .tip = "shortest needle period in samples (the pitch)", .min = 1.0, .max = 1000.0, .start = 0.0, .span = 200,
     .type = param_type::i32, .below = param_outside::kept, .above = param_outside::kept, .get_i = nadelper_params_lowest_freq_get,
     .set_i = nadelper_params_lowest_freq_set, .next_note = true, .keys_set = true, .unit = "samples"},
    {.key = "nadelper_highest_freq", .caption = nullptr, .format = "%1.0f HIGHEST_FREQ",
     .tip = "longest needle period in samples", .min = 1.0, .max = 20000.0, .start = 20000.0, .span = 200,
     .type = param_type::i32, .below = param_outside::kept, .above = param_outside::kept, .get_i = nadelper_get_highest_freq,
     .set_i = nadelper_set_highest_freq, .unit = "samples"},
    {.key = "nadelper_freq_step_size", .caption = nullptr, .format = "%1.0f FREQ_STEP_SIZE",
     .tip = "step between the periods of neighbouring trains, in samples", .min = 1.0, .max = 100.0, .start = 10.0,
     .span = 200, .type = param_type::i32, .below = param_outside::kept, .above = param_outside::kept, .get_i = nadelper_get_freq_step_size,
     .set_i = nadelper_set_freq_step_size, .unit = "samples"},
    {.key = "nadelper_random_step_size_active", .caption = "RANDOM_STEP_SIZE!", .format = nullptr,
     .tip = "random steps: each step gets a random part", .min = 0.0, .max = 1.0, .start = 0.0, .span = 0,
     .type = param_type::on_off, .below = param_outside::kept, .above = param_outside::kept, .get_i = nadelper_get_random_step_size_active,
     .set_i = nadelper_set_random_step_size_active},
    // The panel's range ends at the step size in force.
    {.key = "nadelper_step_size_random_range", .caption = nullptr, .format = "%1.0f RANDOM_RANGE",
     .tip = "range of the random steps (at most the step)", .min = 1.0, .max = 100.0, .start = 1.0, .span = 200,
     .type = param_type::i32, .below = param_outside::kept, .above = param_outside::kept, .get_i = nadelper_get_step_size_random_range,
     .set_i = nadelper_set_step_size_random_range, .own_control = true},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
gorlax_param_table nadelper_param_table() { return nadelper_params_table; }
