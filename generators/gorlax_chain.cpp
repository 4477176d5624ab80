#include "generators/gorlax_chain.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gorlax_pages.h"
#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_lanes.h"
#include "generators/gorlax_setting.h"
#include "generators/gorlax_voice_cache.h"

namespace {

// One walk step: magnitude draw first, sign draw second; a step leaving the
// band [low, high] is taken in the opposite direction (not tested again).
// The sign test (float)r / 32767 < 0.5 holds exactly for r < 16384, so it is
// made on the integer; the step itself keeps its literal single-precision
// form, and its negation is the flip of its sign bit, as -x is.
inline float chain_step_size(gorlax_rand_local& rnd, const float delta, std::uint32_t& sign_bit) {
  int magnitude, sign;
  rnd.pair(magnitude, sign);
  sign_bit = static_cast<std::uint32_t>(sign - 16384) & 0x80000000u;  // set for sign < 16384
  return static_cast<float>(magnitude) * delta / 32767.0f;
}

#if defined(__SSE2__)
// The walk keeps its value in an SSE register (all four lanes the same), so
// that the band test and the choice between the step and its reversal are a
// mask and never a branch: the walk meets the band edges at random, and the
// sign is a coin toss. The comparisons are the scalar ones (false for NaN).
struct Walk {
  __m128 prev;
  explicit Walk(const float start) : prev(_mm_set1_ps(start)) {}
  float value() const { return _mm_cvtss_f32(prev); }
  void step(const float size, const std::uint32_t sign_bit, const __m128 low, const __m128 high) {
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(sign_bit)));
    const __m128 step = _mm_xor_ps(_mm_set1_ps(size), sign);
    const __m128 possible = _mm_add_ps(prev, step);
    const __m128 reversed = _mm_sub_ps(prev, step);
    const __m128 out = _mm_or_ps(_mm_cmpgt_ps(possible, high), _mm_cmplt_ps(possible, low));
    prev = _mm_or_ps(_mm_and_ps(out, reversed), _mm_andnot_ps(out, possible));
  }
  static __m128 bound(const float b) { return _mm_set1_ps(b); }
};
#else
struct Walk {
  float prev;
  explicit Walk(const float start) : prev(start) {}
  float value() const { return prev; }
  void step(const float size, const std::uint32_t sign_bit, const float low, const float high) {
    const float step = std::bit_cast<float>(std::bit_cast<std::uint32_t>(size) ^ sign_bit);
    const float possible = prev + step;
    prev = (possible > high) | (possible < low) ? prev - step : possible;
  }
  static float bound(const float b) { return b; }
};
#endif

// The band of a sined chain at phase p: its middle swings +-0.15 along a
// sine; the bounds are formed in double precision and stored as float.
inline float band_middle(const float phase) {
  return sinf(static_cast<float>(static_cast<double>(phase) * 6.283185307179586)) * 0.15f;
}
inline float band_high(const float s) { return static_cast<float>(static_cast<double>(s) + 0.85); }
inline float band_low(const float s) { return static_cast<float>(static_cast<double>(s) - 0.85); }

// After the phase wraps it is set to 0, and from 0 it runs through the same
// values again: phase k after the wrap is k additions of the step. Each
// voice keeps the band bounds of those phases, made with the same sinf call,
// for its step; and where its phase stood at the end of its last block (to
// go on in the table without waiting for a wrap). A step with more than
// kBandCapacity phases per turn (below 12 Hz) or none (0, negative, NaN) has
// no table. The bounds go on for kBandPad entries past the period with the
// table's start, so that four of them can be read at once across the wrap;
// every 16th phase is kept, from which the phase at any index is found in at
// most 15 additions.
constexpr int kBandCapacity = 4096;
constexpr int kBandPad = 4;
constexpr int kPosMarkEvery = 16;
struct BandTable {
  const void* owner;
  unsigned last_use;
  bool made;  // for step_bits
  std::uint32_t step_bits;
  int period;  // phases per turn, 0 = no table
  std::uint32_t resume_pos;
  int resume_index;  // index of resume_pos in the table, -1 = not in it
  float high[kBandCapacity + kBandPad];
  float low[kBandCapacity + kBandPad];
  float pos_mark[kBandCapacity / kPosMarkEvery];
};

}  // namespace

// Chain's state in one synthesis context.
struct chain_state {
  chain_params default_params{};
  // The selected record; set and used only under the engine lock.
  chain_params* the_params = &default_params;

  // Panel / patch settings: written by the interface thread, read per note-on
  // (chain_delta, sined_chain_freq, self_control) or per block (chain_mode).
  std::atomic<float> chain_delta{0.2f};
  std::atomic<float> sined_chain_freq{500.0f};
  std::atomic<int> chain_mode{0};
  std::atomic<int> self_control{0};

  // One per voice; output thread only.
  VoiceCache<BandTable> band_tables{[](BandTable& b) {
    b.made = false;
    b.period = 0;
    b.resume_index = -1;
  }};
};

namespace {

chain_state& state() { return *generator_states_in_use().chain; }

// Makes the table for pos_step unless it is made already.
void make_band_table(BandTable& b, const float pos_step) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(pos_step);
  if (b.made && b.step_bits == bits) return;
  b.made = true;
  b.step_bits = bits;
  b.resume_index = -1;
  b.period = 0;
  float pos = 0.0f;
  int k = 0;
  if (pos_step > 0.0f) {
    while (k < kBandCapacity) {
      if (k % kPosMarkEvery == 0) b.pos_mark[k / kPosMarkEvery] = pos;
      const float s = band_middle(pos);
      b.high[k] = band_high(s);
      b.low[k] = band_low(s);
      ++k;
      pos = pos_step + pos;
      if (pos >= 1.0f) {
        b.period = k;
        for (int i = 0; i < kBandPad; ++i) {
          b.high[k + i] = b.high[i % k];
          b.low[k + i] = b.low[i % k];
        }
        return;
      }
    }
  }
}

// The phase at index k of a made table: the same additions as the walk.
float band_pos_at(const BandTable& b, const float pos_step, const int k) {
  float pos = b.pos_mark[k / kPosMarkEvery];
  for (int i = k - k % kPosMarkEvery; i < k; ++i) pos = pos_step + pos;
  return pos;
}

// The phase step of a sined voice.
float band_pos_step(const chain_params& p, const unsigned int srate) {
  const unsigned int sample_rate = srate == 0 ? 48000u : srate;
  return p.sined_chain_freq / static_cast<float>(sample_rate);
}

// The index of the voice's phase in its table, or -1 until it is known (a
// wrap to 0).
int band_index(const BandTable& b, const float pos) {
  return b.period > 0 && b.resume_index >= 0 && b.resume_pos == std::bit_cast<std::uint32_t>(pos) ? b.resume_index
                                                                                                    : -1;
}

void band_resume(BandTable& b, const float pos, const int k) {
  b.resume_pos = std::bit_cast<std::uint32_t>(pos);
  b.resume_index = k;
}

// ---- voices side by side

// The random source's steps: one draw, and two at once (as gorlax_rand_local::pair).
constexpr std::uint32_t kDrawMul = 1103515245u, kDrawAdd = 12345u;
constexpr std::uint32_t kPairMul = kDrawMul * kDrawMul, kPairAdd = kDrawAdd * kDrawMul + kDrawAdd;

// What the lane loops read and leave: per voice (lanes past `count` are
// padding, computed but never summed) its start state of the random source,
// its step size, its last value, and in sined mode its band table and index.
struct ChainLanes {
  int count;
  alignas(32) std::uint32_t state[lanes_max_voices];
  alignas(32) float delta[lanes_max_voices];
  alignas(32) float prev[lanes_max_voices];
  const float* high[lanes_max_voices];
  const float* low[lanes_max_voices];
  int k[lanes_max_voices];
  int period[lanes_max_voices];
  float* const* apart = nullptr;  // each voice into its own block instead of the sum
};

#define LANES_BODY "generators/gorlax_chain_lanes.inc"
#include "generators/gorlax_lanes_each.inc"
#undef LANES_BODY

#if defined(GORLAX_LANES)

GORLAX_AVX2_FN void chain_lanes_avx2(ChainLanes& c, const int length, float* mix, const bool sined) {
  if (sined)
    lanes_avx2::chain_lanes<true>(c, length, mix);
  else
    lanes_avx2::chain_lanes<false>(c, length, mix);
}

void chain_lanes_sse2(ChainLanes& c, const int length, float* mix, const bool sined) {
  if (sined)
    lanes_sse2::chain_lanes<true>(c, length, mix);
  else
    lanes_sse2::chain_lanes<false>(c, length, mix);
}
#endif

// Fills the sined voices' band tables into c; false when a voice cannot be
// walked in lanes for this whole block (no table, its phase not yet found in
// it, or fewer than kBandPad phases per turn).
bool sined_lanes_ready(chain_state& S, chain_params* const* records, ChainLanes& c, const unsigned int srate) {
  for (int v = 0; v < c.count; ++v) {
    const chain_params& p = *records[v];
    BandTable& band = S.band_tables.of(&p);
    make_band_table(band, band_pos_step(p, srate));
    const int k = band_index(band, p.sined_chain_pos);
    if (k < 0 || band.period < kBandPad) return false;
    c.high[v] = band.high;
    c.low[v] = band.low;
    c.k[v] = k;
    c.period[v] = band.period;
  }
  return true;
}

// The phases where the sined voices' walks stopped.
void sined_lanes_done(chain_state& S, chain_params* const* records, const ChainLanes& c, const unsigned int srate) {
  for (int v = 0; v < c.count; ++v) {
    chain_params& p = *records[v];
    BandTable& band = S.band_tables.of(&p);
    p.sined_chain_pos = band_pos_at(band, band_pos_step(p, srate), c.k[v]);
    band_resume(band, p.sined_chain_pos, c.k[v]);
  }
}

// Every voice alone into scratch, summed into mix (the mixer's own way).
void voices_one_by_one(chain_params* const* records, const int count, const int length, float* mix, float* scratch,
                       const unsigned int srate, float* const* apart) {
  for (int v = 0; v < count; ++v) {
    chain_set_params(records[v]);
    makeChains(length, apart ? apart[v] : scratch, srate);
    if (!apart) lanes_mix_voice(mix, scratch, length, v == 0);
  }
}

}  // namespace

chain_state& chain_state_default() {
  static chain_state s;
  return s;
}
chain_state* chain_state_create() { return gorlax_pages_new<chain_state>(); }
void chain_state_destroy(chain_state* s) { gorlax_pages_delete(s); }

void chain_set_params(chain_params* params) { state().the_params = params; }

void chain_refresh_parameters() {}

void chain_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq) {
  const float a = (freq - low_freq) / (high_freq - low_freq);
  gtrace("AHJA %f (freq=%f)(low=%f, high=%f)\n", a, freq, low_freq, high_freq);
  const float d = static_cast<float>(static_cast<double>(a) * 0.999 + 0.001);
  chain_state& S = state();
  const bool own = S.self_control.load(std::memory_order_relaxed) != 0;
  S.the_params->chain_delta = own ? S.chain_delta.load(std::memory_order_relaxed) : d;
  if (S.chain_mode.load(std::memory_order_relaxed) != 0)
    S.the_params->sined_chain_freq = own ? S.sined_chain_freq.load(std::memory_order_relaxed) : freq;
  gtrace("CHAINDELTA = %f\n", S.the_params->chain_delta);
}

// Output thread: no allocation, no locking, no printing.
void makeChains(const int chainLength, float* buff_L, const unsigned int srate) {
  if (state().chain_mode.load(std::memory_order_relaxed) == 0)
    makeChain(chainLength, buff_L);
  else
    makeChainSined(chainLength, buff_L, srate);
}

// Output thread: no allocation, no locking, no printing.
void makeChain(const int chainLength, float* buff_L) {
  if (chainLength < 1) return;
  chain_params* p = state().the_params;
  // The record cannot change during the block (engine lock), so its delta
  // is kept in a register.
  const float delta = p->chain_delta;
  gorlax_rand_local rnd = gorlax_rand_take();
  const auto low = Walk::bound(-1.0f), high = Walk::bound(1.0f);
  Walk walk(p->last_chain_value);
  buff_L[0] = walk.value();
  for (int i = 1; i < chainLength; ++i) {
    std::uint32_t sign_bit;
    const float size = chain_step_size(rnd, delta, sign_bit);
    walk.step(size, sign_bit, low, high);
    buff_L[i] = walk.value();
  }
  gorlax_rand_give(rnd);
  p->last_chain_value = walk.value();
}

// Output thread: no allocation, no locking, no printing.
void makeChainSined(const int chainLength, float* buff_L, const unsigned int srate) {
  if (chainLength < 1) return;
  chain_state& S = state();
  chain_params* p = S.the_params;
  const float delta = p->chain_delta;
  const float pos_step = band_pos_step(*p, srate);
  BandTable& band = S.band_tables.of(p);
  make_band_table(band, pos_step);
  float pos = p->sined_chain_pos;
  int k = band_index(band, pos);
  gorlax_rand_local rnd = gorlax_rand_take();
  float prev = p->last_chain_value;
  buff_L[0] = prev;
  int i = 1;
  // Until the phase is found in the table. The band uses the phase from
  // before this sample's advance. Its middle never leaves -0.15 ... 0.15, so
  // it always holds -0.69 ... 0.69: the sine is only needed for a step that
  // ends outside that.
  for (; i < chainLength && k < 0; ++i) {
    const float phase = pos;
    pos = pos_step + pos;
    if (pos >= 1.0f) {
      pos = 0.0f;
      k = band.period > 0 ? 0 : -1;
    }
    std::uint32_t sign_bit;
    const float size = chain_step_size(rnd, delta, sign_bit);
    const float step = std::bit_cast<float>(std::bit_cast<std::uint32_t>(size) ^ sign_bit);
    const float possible = prev + step;
    if (possible >= -0.69f && possible <= 0.69f) {
      prev = possible;
    } else {
      const float s = band_middle(phase);
      const int outside = static_cast<int>(possible > band_high(s)) | static_cast<int>(possible < band_low(s));
      prev = outside != 0 ? prev - step : possible;
    }
    buff_L[i] = prev;
  }
  // In the table.
  Walk walk(prev);
  for (; i < chainLength; ++i) {
    const auto low = Walk::bound(band.low[k]), high = Walk::bound(band.high[k]);
    pos = pos_step + pos;
    ++k;
    if (pos >= 1.0f) {  // exactly when k reaches the period
      pos = 0.0f;
      k = 0;
    }
    std::uint32_t sign_bit;
    const float size = chain_step_size(rnd, delta, sign_bit);
    walk.step(size, sign_bit, low, high);
    buff_L[i] = walk.value();
  }
  gorlax_rand_give(rnd);
  band_resume(band, pos, k);
  p->sined_chain_pos = pos;
  p->last_chain_value = walk.value();
}

// Output thread: no allocation, no locking, no printing. The voices' walks
// are independent once each has its own start in the random source: voice j
// starts where the j voices before it leave it (2 draws per sample after the
// first), and the source ends where the last voice leaves it, as when the
// voices are made one after the other.
void makeChainVoices(chain_params* const* records, const int count, const int length, float* mix, float* scratch,
                     const unsigned int srate, float* const* apart) {
  if (count <= 0 || length < 1) return;
#if defined(GORLAX_LANES)
  chain_state& S = state();
  const bool sined = S.chain_mode.load(std::memory_order_relaxed) != 0;
  ChainLanes c;
  c.count = count;
  // One voice alone is as fast as in lanes (sined: faster).
  if (count > 1 && count <= lanes_max_voices && (!sined || sined_lanes_ready(S, records, c, srate))) {
    const gorlax_rand_jump voice_draws = gorlax_rand_jump_of(2u * static_cast<unsigned>(length - 1));
    gorlax_rand_local rnd = gorlax_rand_take();
    float first = 0.0f;
    for (int v = 0; v < lanes_max_voices; ++v) {
      const int from = v < count ? v : 0;  // padding lanes repeat the first voice
      c.state[v] = rnd.next;
      c.delta[v] = records[from]->chain_delta;
      c.prev[v] = records[from]->last_chain_value;
      if (v < count) {
        rnd.next = voice_draws(rnd.next);
        first = v == 0 ? c.prev[v] : first + c.prev[v];
      } else if (sined) {
        c.high[v] = c.high[0];
        c.low[v] = c.low[0];
        c.k[v] = c.k[0];
        c.period[v] = c.period[0];
      }
    }
    if (apart)
      for (int v = 0; v < count; ++v) apart[v][0] = c.prev[v];
    else
      mix[0] = first;
    c.apart = apart;
    if (gorlax_lanes_avx2())
      chain_lanes_avx2(c, length, mix, sined);
    else
      chain_lanes_sse2(c, length, mix, sined);
    for (int v = 0; v < count; ++v) records[v]->last_chain_value = c.prev[v];
    if (sined) sined_lanes_done(S, records, c, srate);
    gorlax_rand_give(rnd);
    return;
  }
#endif
  voices_one_by_one(records, count, length, mix, scratch, srate, apart);
}

float get_chain_delta() { return state().chain_delta.load(std::memory_order_relaxed); }
void set_chain_delta(const float delta) {
  if (!gorlax_setting_within("chain_delta", delta, gorlax_setting_max_draw_factor)) return;
  state().chain_delta.store(delta, std::memory_order_relaxed);
}
float get_sined_chain_freq() { return state().sined_chain_freq.load(std::memory_order_relaxed); }
void set_sined_chain_freq(const float freq) {
  if (!gorlax_setting_finite("sined_chain_freq", freq)) return;
  state().sined_chain_freq.store(freq, std::memory_order_relaxed);
}
int get_chain_mode() { return state().chain_mode.load(std::memory_order_relaxed); }
void set_chain_mode(const int mode) { state().chain_mode.store(mode, std::memory_order_relaxed); }
void chain_set_self_control(const int value) { state().self_control.store(value, std::memory_order_relaxed); }
int chain_get_self_control() { return state().self_control.load(std::memory_order_relaxed); }

// ---- the parameter table, in the order of the patch record

namespace {

const gorlax_param chain_rows[] = {
    {.key = "chain_delta", .caption = "step size", .format = "%1.3f",
     .tip = "step size of the random walk, taken by the next note", .min = 0.001, .max = 1.0, .start = 0.2,
     .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept, .get_f = get_chain_delta,
     .set_f = set_chain_delta, .next_note = true, .keys_set = true},
    {.key = "chain_freq", .caption = "band freq", .format = "%1.2f",
     .tip = "band frequency in Hz: how fast the band swings when sined, taken by the next note", .min = 20.0,
     .max = 10000.0, .start = 20.0, .span = 200, .type = param_type::f32, .below = param_outside::kept, .above = param_outside::kept,
     .get_f = get_sined_chain_freq, .set_f = set_sined_chain_freq, .next_note = true, .keys_set = true, .unit = "Hz"},
    {.key = "chain_mode", .caption = "Sined!", .format = nullptr,
     .tip = "sined: the band the walk keeps to swings along a sine", .min = 0.0, .max = 1.0, .start = 0.0,
     .span = 0, .type = param_type::on_off, .below = param_outside::kept, .above = param_outside::kept, .get_i = get_chain_mode,
     .set_i = set_chain_mode},
};

}  // namespace

gorlax_param_table chain_param_table() { return chain_rows; }
