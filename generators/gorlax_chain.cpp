#include "generators/gorlax_chain.h"

#include <atomic>
#include <cmath>

#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_setting.h"

namespace {

chain_params default_params{};
// The selected record; set and used only under the engine lock.
chain_params* the_params = &default_params;

// Panel / patch settings: written by the interface thread, read per note-on
// (chain_delta, sined_chain_freq, self_control) or per block (chain_mode).
std::atomic<float> chain_delta{0.2f};
std::atomic<float> sined_chain_freq{500.0f};
std::atomic<int> chain_mode{0};
std::atomic<int> self_control{0};

// One walk step: magnitude draw first, sign draw second; a step leaving the
// band [low, high] is taken in the opposite direction (not tested again).
// The sign test (float)r / 32767 < 0.5 holds exactly for r < 16384, so it is
// made on the integer; the step itself keeps its literal single-precision
// form. Written without branches: the walk meets the band edges often.
inline float chain_step(gorlax_rand_local& rnd, float prev, float delta, float low, float high) {
  int magnitude, sign;
  rnd.pair(magnitude, sign);
  const float rndaNex = static_cast<float>(magnitude) * delta / 32767.0f;
  const float step = sign < 16384 ? -rndaNex : rndaNex;
  const float possible = prev + step;
  const float reversed = prev - step;
  return (possible > high) | (possible < low) ? reversed : possible;
}

}  // namespace

void chain_set_params(chain_params* params) { the_params = params; }

void chain_refresh_parameters() {}

void chain_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq) {
  const float a = (freq - low_freq) / (high_freq - low_freq);
  gtrace("AHJA %f (freq=%f)(low=%f, high=%f)\n", a, freq, low_freq, high_freq);
  const float d = static_cast<float>(static_cast<double>(a) * 0.999 + 0.001);
  const bool own = self_control.load(std::memory_order_relaxed) != 0;
  the_params->chain_delta = own ? chain_delta.load(std::memory_order_relaxed) : d;
  if (chain_mode.load(std::memory_order_relaxed) != 0)
    the_params->sined_chain_freq = own ? sined_chain_freq.load(std::memory_order_relaxed) : freq;
  gtrace("CHAINDELTA = %f\n", the_params->chain_delta);
}

// Output thread: no allocation, no locking, no printing.
void makeChains(const int chainLength, float* buff_L, const unsigned int srate) {
  if (chain_mode.load(std::memory_order_relaxed) == 0)
    makeChain(chainLength, buff_L);
  else
    makeChainSined(chainLength, buff_L, srate);
}

// Output thread: no allocation, no locking, no printing.
void makeChain(const int chainLength, float* buff_L) {
  if (chainLength < 1) return;
  chain_params* p = the_params;
  // The record cannot change during the block (engine lock), so its delta
  // is kept in a register.
  const float delta = p->chain_delta;
  gorlax_rand_local rnd = gorlax_rand_take();
  float prev = p->last_chain_value;
  buff_L[0] = prev;
  for (int i = 1; i < chainLength; ++i) {
    prev = chain_step(rnd, prev, delta, -1.0f, 1.0f);
    buff_L[i] = prev;
  }
  gorlax_rand_give(rnd);
  p->last_chain_value = prev;
}

// Output thread: no allocation, no locking, no printing.
void makeChainSined(const int chainLength, float* buff_L, const unsigned int srate) {
  if (chainLength < 1) return;
  const unsigned int sample_rate = srate == 0 ? 48000u : srate;
  chain_params* p = the_params;
  const float delta = p->chain_delta;
  const float pos_step = p->sined_chain_freq / static_cast<float>(sample_rate);
  float pos = p->sined_chain_pos;
  gorlax_rand_local rnd = gorlax_rand_take();
  float prev = p->last_chain_value;
  buff_L[0] = prev;
  for (int i = 1; i < chainLength; ++i) {
    // The band uses the phase from before this sample's advance. Its middle
    // never leaves -0.15 ... 0.15, so it always holds -0.69 ... 0.69: the
    // sine is only needed for a step that ends outside that.
    const float phase = pos;
    pos = pos_step + pos;
    if (pos >= 1.0f) pos = 0.0f;
    int magnitude, sign;
    rnd.pair(magnitude, sign);
    const float rndaNex = static_cast<float>(magnitude) * delta / 32767.0f;
    const float step = sign < 16384 ? -rndaNex : rndaNex;
    const float possible = prev + step;
    if (possible >= -0.69f && possible <= 0.69f) {
      prev = possible;
    } else {
      const float s = sinf(static_cast<float>(static_cast<double>(phase) * 6.283185307179586)) * 0.15f;
      const float kett_high = static_cast<float>(static_cast<double>(s) + 0.85);
      const float kett_low = static_cast<float>(static_cast<double>(s) - 0.85);
      prev = (possible > kett_high) | (possible < kett_low) ? prev - step : possible;
    }
    buff_L[i] = prev;
  }
  gorlax_rand_give(rnd);
  p->sined_chain_pos = pos;
  p->last_chain_value = prev;
}

float get_chain_delta() { return chain_delta.load(std::memory_order_relaxed); }
void set_chain_delta(const float delta) {
  if (!gorlax_setting_within("chain_delta", delta, gorlax_setting_max_draw_factor)) return;
  chain_delta.store(delta, std::memory_order_relaxed);
}
float get_sined_chain_freq() { return sined_chain_freq.load(std::memory_order_relaxed); }
void set_sined_chain_freq(const float freq) {
  if (!gorlax_setting_finite("sined_chain_freq", freq)) return;
  sined_chain_freq.store(freq, std::memory_order_relaxed);
}
int get_chain_mode() { return chain_mode.load(std::memory_order_relaxed); }
void set_chain_mode(const int mode) { chain_mode.store(mode, std::memory_order_relaxed); }
void chain_set_self_control(const int value) { self_control.store(value, std::memory_order_relaxed); }
int chain_get_self_control() { return self_control.load(std::memory_order_relaxed); }
