#include "generators/gorlax_samplecast.h"

#include <atomic>
#include <cmath>

#include "core/gorlax_lock.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_lanes.h"
#include "generators/gorlax_setting.h"

// Samplecast's state in one synthesis context.
struct samplecast_state {
  samplecast_params default_params{};
  // The selected record: used only under the engine lock.
  samplecast_params* the_params = &default_params;

  // Settings: written by the interface thread. The panel factors are read per
  // block (mode 0) and at note-on; mode and option once per block.
  std::atomic<float> panel_vorfakts[samplecast_num_registers]{};
  std::atomic<float> samplecast_init_value{0.3f};
  std::atomic<int> samplecast_mode{0};      // always 0 ... 3
  std::atomic<int> samplecast_mode_opt{0};  // 0 ... 9 whenever the mode is set to 0 by itself
  std::atomic<int> self_control{0};
};

namespace {

constexpr int kRegs = samplecast_num_registers;

samplecast_state& state() { return *generator_states_in_use().samplecast; }

constexpr std::memory_order relaxed = std::memory_order_relaxed;

bool is_register(const int r) { return r >= 0 && r < kRegs; }

// The register read out in mode 0. The option may still hold a
// magnification right after a switch from mode 2 to mode 0 (the panel and
// patches set the mode before the register): until a register arrives,
// register 0 is the output.
int output_register(const int opt) { return is_register(opt) ? opt : 0; }

// Register j moves by its factor times `before`, the register before it; a
// move that leaves -1 ... +1 is undone and taken in the opposite direction.
inline void move_register(float* s, float* v, const int j, const float before) {
  float x = s[j] + v[j] * before;
  if (x > 1.0f) {
    v[j] = -v[j];
    x = x + 2.0f * v[j] * before;
  }
  if (x < -1.0f) {
    v[j] = -v[j];
    x = x + 2.0f * v[j] * before;
  }
  s[j] = x;
}

// One block in mode `Mode`; s and v are the ring's values and factors.
template <int Mode>
void run_block(float* s, float* v, const int length, float* buff_L, const int opt) {
  const int out = output_register(opt);
  const float magnify = static_cast<float>(opt);
  int i = 0;
  while (i < length) {
    float plus = 0.0f, times = 1.0f, selected = 0.0f;
    // Unrolled, so that the ten values and factors stay in registers.
#pragma GCC unroll 10
    for (int j = 0; j < kRegs; ++j) {
      move_register(s, v, j, s[j == 0 ? kRegs - 1 : j - 1]);
      if constexpr (Mode == 0) {
        // Later registers of the step do not change this one: its value is
        // written out once the step is complete.
        selected = j == out ? s[j] : selected;
      } else if constexpr (Mode == 1) {
        plus += s[j];
      } else if constexpr (Mode == 2) {
        times *= s[j];
      } else {
        if (i >= length) break;  // the block ends inside the step
        buff_L[i++] = s[j];
      }
    }
    if constexpr (Mode == 0) buff_L[i++] = selected;
    if constexpr (Mode == 1) buff_L[i++] = plus / 10.0f;
    if constexpr (Mode == 2) buff_L[i++] = magnify * times;
  }
}

// Every factor but the output register's follows its panel factor in size
// and keeps the direction it has reached (mode 0 only).
void refresh_record(const samplecast_state& S, samplecast_params* p, const int mode, const int opt) {
  if (mode != 0) return;
  const int out = output_register(opt);
  float* v = p->samplecast_vorfakts;
  for (int i = 0; i < kRegs; ++i) {
    if (i == out) continue;
    const float f = S.panel_vorfakts[i].load(relaxed);
    v[i] = std::signbit(v[i]) ? -f : f;
  }
}

// ---- voices side by side

// The rings of up to lanes_max_voices voices, register by register; lanes
// past `count` are padding, computed but never summed.
struct SamplecastLanes {
  int count;
  alignas(32) float s[kRegs][lanes_max_voices];
  alignas(32) float v[kRegs][lanes_max_voices];
  float* const* apart = nullptr;  // each voice into its own block instead of the sum
};

#define LANES_BODY "generators/gorlax_samplecast_lanes.inc"
#include "generators/gorlax_lanes_each.inc"
#undef LANES_BODY

#if defined(GORLAX_LANES)

GORLAX_AVX2_FN void samplecast_lanes_avx2(SamplecastLanes& c, const int length, float* mix, const int mode,
                                          const int opt) {
  switch (mode) {
    case 0: lanes_avx2::samplecast_lanes<0>(c, length, mix, opt); break;
    case 1: lanes_avx2::samplecast_lanes<1>(c, length, mix, opt); break;
    default: lanes_avx2::samplecast_lanes<2>(c, length, mix, opt); break;
  }
}

void samplecast_lanes_sse2(SamplecastLanes& c, const int length, float* mix, const int mode, const int opt) {
  switch (mode) {
    case 0: lanes_sse2::samplecast_lanes<0>(c, length, mix, opt); break;
    case 1: lanes_sse2::samplecast_lanes<1>(c, length, mix, opt); break;
    default: lanes_sse2::samplecast_lanes<2>(c, length, mix, opt); break;
  }
}
#endif

}  // namespace

namespace {

// The selected record's start and the panel factors' start values.
void construct(samplecast_state& S) {
  S.the_params->samplecast_schieber[0] = S.samplecast_init_value.load(relaxed);
  for (int i = 1; i < kRegs; ++i) S.the_params->samplecast_schieber[i] = 0.0f;
  for (auto& f : S.panel_vorfakts) f.store(0.5f, relaxed);
}

}  // namespace

samplecast_state& samplecast_state_default() {
  static samplecast_state s;
  return s;
}
samplecast_state* samplecast_state_create() {
  samplecast_state* s = new samplecast_state;
  construct(*s);
  return s;
}
void samplecast_state_destroy(samplecast_state* s) { delete s; }

void samplecastConstructor() {
  samplecast_state& S = state();
  engine_do([&] { construct(S); });
}

void samplecast_set_params(samplecast_params* params) { state().the_params = params; }

void samplecast_refresh_parameters() {
  samplecast_state& S = state();
  refresh_record(S, S.the_params, S.samplecast_mode.load(relaxed), S.samplecast_mode_opt.load(relaxed));
}

void samplecast_init_values() {
  samplecast_state& S = state();
  samplecast_params* p = S.the_params;
  p->samplecast_schieber[0] = S.samplecast_init_value.load(relaxed);
  for (int i = 1; i < kRegs; ++i) p->samplecast_schieber[i] = 0.0f;
  for (int i = 0; i < kRegs; ++i) p->samplecast_vorfakts[i] = S.panel_vorfakts[i].load(relaxed);
}

void samplecast_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq) {
  const float q = (freq - low_freq) / (high_freq - low_freq);
  gtrace("AHJA %f (freq=%f)(0=%f, 131=%f)\n", static_cast<double>(q), static_cast<double>(freq),
         static_cast<double>(low_freq), static_cast<double>(high_freq));
  samplecast_state& S = state();
  if (!(high_freq - low_freq > 0.0f) || S.self_control.load(relaxed) != 0) return;
  float* v = S.the_params->samplecast_vorfakts;
  if (S.samplecast_mode.load(relaxed) == 0) {
    v[output_register(S.samplecast_mode_opt.load(relaxed))] = q;
  } else {
    for (int i = 0; i < kRegs; ++i) v[i] = q;
  }
}

// Output thread: no allocation, no locking, no printing. Mode and option are
// read once, so a change takes effect at the next block.
void makeSamplecast(const int length, float* buff_L) {
  if (length < 1) return;
  samplecast_state& S = state();
  samplecast_params* p = S.the_params;
  float s[kRegs], v[kRegs];
  for (int j = 0; j < kRegs; ++j) {
    s[j] = p->samplecast_schieber[j];
    v[j] = p->samplecast_vorfakts[j];
  }
  const int opt = S.samplecast_mode_opt.load(relaxed);
  switch (S.samplecast_mode.load(relaxed)) {
    case 0: run_block<0>(s, v, length, buff_L, opt); break;
    case 1: run_block<1>(s, v, length, buff_L, opt); break;
    case 2: run_block<2>(s, v, length, buff_L, opt); break;
    case 3: run_block<3>(s, v, length, buff_L, opt); break;
    default: return;  // the setter admits no other mode
  }
  for (int j = 0; j < kRegs; ++j) {
    p->samplecast_schieber[j] = s[j];
    p->samplecast_vorfakts[j] = v[j];
  }
}

// Output thread: no allocation, no locking, no printing. Mode and option are
// read once for all voices. The voices are independent of each other; in the
// modes with one sample per step they go side by side.
void makeSamplecastVoices(samplecast_params* const* records, const int count, const int length, float* mix,
                          float* scratch, float* const* apart) {
  if (count <= 0 || length < 1) return;
  samplecast_state& S = state();
  const int mode = S.samplecast_mode.load(relaxed);
  const int opt = S.samplecast_mode_opt.load(relaxed);
#if defined(GORLAX_LANES)
  // One voice alone is as fast as in lanes; mode 3 (ten samples a step) is
  // fast alone.
  if (count > 1 && count <= lanes_max_voices && mode >= 0 && mode <= 2) {
    SamplecastLanes c;
    c.count = count;
    c.apart = apart;
    for (int v = 0; v < lanes_max_voices; ++v) {
      samplecast_params* p = records[v < count ? v : 0];  // padding lanes repeat the first voice
      if (v < count) refresh_record(S, p, mode, opt);
      for (int j = 0; j < kRegs; ++j) {
        c.s[j][v] = p->samplecast_schieber[j];
        c.v[j][v] = p->samplecast_vorfakts[j];
      }
    }
    if (gorlax_lanes_avx2())
      samplecast_lanes_avx2(c, length, mix, mode, opt);
    else
      samplecast_lanes_sse2(c, length, mix, mode, opt);
    for (int v = 0; v < count; ++v)
      for (int j = 0; j < kRegs; ++j) {
        records[v]->samplecast_schieber[j] = c.s[j][v];
        records[v]->samplecast_vorfakts[j] = c.v[j][v];
      }
    return;
  }
#endif
  for (int v = 0; v < count; ++v) {
    samplecast_set_params(records[v]);
    samplecast_refresh_parameters();
    makeSamplecast(length, apart ? apart[v] : scratch);
    if (!apart) lanes_mix_voice(mix, scratch, length, v == 0);
  }
}

float samplecast_get_vorfakts(const int index) {
  return is_register(index) ? state().panel_vorfakts[index].load(relaxed) : 0.0f;
}

void samplecast_set_vorfakts(const int index, const float fakt) {
  if (!is_register(index)) {
    gtrace("bad try to set samplecast_vorfakts[%i]: the registers are 0 ... %i\n", index, kRegs - 1);
    return;
  }
  if (!gorlax_setting_finite("samplecast_vorfakts", fakt, index)) return;
  state().panel_vorfakts[index].store(fakt, relaxed);
}

float samplecast_get_init_value() { return state().samplecast_init_value.load(relaxed); }
void samplecast_set_init_value(const float value) {
  if (!gorlax_setting_finite("samplecast_init_value", value)) return;
  state().samplecast_init_value.store(value, relaxed);
}
int samplecast_get_mode() { return state().samplecast_mode.load(relaxed); }

void samplecast_set_mode(const int value) {
  if (value < 0 || value >= samplecast_num_modes) {
    gtrace("bad try to set samplecast_mode (%i): the modes are 0 ... %i\n", value, samplecast_num_modes - 1);
    return;
  }
  state().samplecast_mode.store(value, relaxed);
}

int samplecast_get_mode_opt() { return state().samplecast_mode_opt.load(relaxed); }

void samplecast_set_mode_opt(const int value) {
  if (state().samplecast_mode.load(relaxed) == 0 && !is_register(value)) {
    gtrace("bad try to set samplecast_mode_opt (%i): in mode 0 the output register is 0 ... %i\n", value,
           kRegs - 1);
    return;
  }
  state().samplecast_mode_opt.store(value, relaxed);
}

void samplecast_set_self_control(const int value) { state().self_control.store(value, relaxed); }
int samplecast_get_self_control() { return state().self_control.load(relaxed); }

void print_params_samplecast(samplecast_params* params) {
  if (!params) {
    gtrace("Pardon, no params set.\n");
    return;
  }
  gtrace("-----------------\n");
  gtrace("samplecast_schieber ");
  for (float x : params->samplecast_schieber) gtrace("[%f]", static_cast<double>(x));
  gtrace("\n");
  gtrace("samplecast_vorfakts ");
  for (float x : params->samplecast_vorfakts) gtrace("[%f]", static_cast<double>(x));
  gtrace("\n");
  for (const auto& f : state().panel_vorfakts) gtrace("[%f]", static_cast<double>(f.load(relaxed)));
  gtrace("\n");
  gtrace("-----------------\n");
}

// ---- the parameter table, in the order of the patch record

namespace {

// The modes as their radio buttons name them.
const char* const samplecast_mode_names[samplecast_num_modes] = {"select one", "add all", "multiply all", "sereally all"};

const gorlax_param samplecast_params_table[] = {
    {.key = "samplecast_vorfakts", .caption = nullptr, .format = "%1.2f",
     .tip = "factor of this register: how far it follows the one before", .min = 0.0, .max = 1.0, .start = 0.0,
     .span = 80, .type = param_type::f32_array, .below = param_outside::kept, .above = param_outside::kept, .get_at = samplecast_get_vorfakts,
     .set_at = samplecast_set_vorfakts, .count = samplecast_num_registers, .keys_set = true, .own_control = true,
     .patch_lines = param_patch_lines::setter_trace},
    {.key = "samplecast_init_value", .caption = nullptr, .format = "%1.2f INI",
     .tip = "start value of register 0 at each note", .min = 0.0, .max = 1.0, .start = 0.3f, .span = 200,
     .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = samplecast_get_init_value,
     .set_f = samplecast_set_init_value, .next_note = true, .patch_lines = param_patch_lines::setter_trace},
    {.key = "samplecast_mode", .caption = nullptr, .format = nullptr, .tip = "how the registers make the output",
     .min = 0.0, .max = samplecast_num_modes - 1, .start = 0.0, .span = 0, .type = param_type::choice,
     .below = param_outside::refused, .above = param_outside::refused, .get_i = samplecast_get_mode, .set_i = samplecast_set_mode,
     .own_control = true, .patch_lines = param_patch_lines::setter_trace, .choices = samplecast_mode_names},
    // The output register in mode 0, the magnification in mode 2.
    {.key = "samplecast_mode_opt", .caption = nullptr, .format = "%1.0f MAG",
     .tip = "output register (mode 0) or magnification (mode 2)", .min = 0.0, .max = 1000.0, .start = 0.0,
     .span = 200, .type = param_type::i32, .below = param_outside::kept, .above = param_outside::kept, .get_i = samplecast_get_mode_opt,
     .set_i = samplecast_set_mode_opt, .own_control = true, .patch_lines = param_patch_lines::setter_trace},
};

}  // namespace

gorlax_param_table samplecast_param_table() { return samplecast_params_table; }
