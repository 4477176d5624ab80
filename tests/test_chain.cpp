// Chain: note-on values, the walk's band in both modes, continuity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "test_support.h"

namespace {

// Fixture: before each test it resets the chain mode, self-control, global step and band
// frequency, gives the generator a zeroed record and seeds the source with 1234, so every test
// starts from the same draws. TearDown only puts the mode and self-control back.
class Chain : public ::testing::Test {
protected:
  void SetUp() override {
    set_chain_mode(0);
    chain_set_self_control(0);
    set_chain_delta(0.2f);
    set_sined_chain_freq(500.0f);
    rec = chain_params{};
    // The generator reads and writes rec through this pointer. The tests therefore read
    // rec.last_chain_value and rec.sined_chain_pos after each block to see where the walk stopped.
    chain_set_params(&rec);
    gorlax_srand(1234);
  }
  void TearDown() override {
    set_chain_mode(0);
    chain_set_self_control(0);
  }
  // Renders n samples into a new vector through makeChains, which moves rec forward as a side
  // effect.
  std::vector<float> block(int n = 1024, unsigned srate = 48000) {
    std::vector<float> b(n);
    makeChains(n, b.data(), srate);
    return b;
  }
  chain_params rec{};
};

// The expected steps follow 0.001 + (note − 12) · 0.999 / 119. For example, note 60 gives 0.001 +
// 48 · 0.999 / 119 ≈ 0.403958. Note 0 lies below the range and comes out negative (−0.0997), with
// no clamping.
TEST_F(Chain, NoteSetsTheStepSizeLinearlyFrom12To131) {
  struct Case {
    float note;
    float delta;
  } cases[] = {{12, 0.001f}, {18, 0.05137f}, {60, 0.403958f}, {69, 0.479513f}, {131, 1.0f}, {0, -0.0997395f}};
  for (const Case& c : cases) {
    chain_set_freq_from_klavier(c.note, 12.0f, 131.0f);
    EXPECT_NEAR(rec.chain_delta, c.delta, 2e-6) << "note " << c.note;
  }
}

// With self-control on, a note-on keeps the global step 0.2 and, in sined mode, the global band
// frequency 500. With it off, the note sets the step, and in sined mode it also sets the band
// frequency to the note number itself. In no case does a note-on touch the last value or the
// phase.
TEST_F(Chain, NoteOnValuesByModeAndSelfControl) {
  set_chain_delta(0.2f);
  set_sined_chain_freq(500.0f);
  struct Case {
    int mode, own;
    float delta, freq;
  } cases[] = {
      {0, 0, 0.403958f, 77.0f},  // plain: the band frequency is left alone
      {0, 1, 0.2f, 77.0f},
      {1, 0, 0.403958f, 60.0f},  // sined: the note index itself, as Hz
      {1, 1, 0.2f, 500.0f},
  };
  for (const Case& c : cases) {
    // The fields are {last value, phase, step, band frequency}, and each holds a value of its own.
    // Step 9 is never a result, so any write to it shows.
    rec = chain_params{0.5f, 0.25f, 9.0f, 77.0f};
    set_chain_mode(c.mode);
    chain_set_self_control(c.own);
    chain_set_freq_from_klavier(60.0f, 12.0f, 131.0f);
    EXPECT_NEAR(rec.chain_delta, c.delta, 1e-6) << c.mode << c.own;
    EXPECT_FLOAT_EQ(rec.sined_chain_freq, c.freq) << c.mode << c.own;
    EXPECT_EQ(rec.last_chain_value, 0.5f);
    EXPECT_EQ(rec.sined_chain_pos, 0.25f);
  }
}

// A seed whose first two draws are (any, sign_draw).
unsigned seed_with_second_draw(int sign_draw) {
  // Returns the smallest seed from 1 upward whose second draw equals sign_draw. The loop ends only
  // once such a seed is found.
  for (unsigned seed = 1;; ++seed) {
    gorlax_srand(seed);
    gorlax_rand();
    if (gorlax_rand() == sign_draw) return seed;
  }
}

TEST_F(Chain, DrawsMagnitudeFirstThenSign) {
  // 16383 / 32767 lies just below one half (step down), 16384 / 32767 just
  // above (step up).
  struct Case {
    int sign_draw;
    float sign;
  } cases[] = {{0, -1.0f}, {16383, -1.0f}, {16384, 1.0f}, {32767, 1.0f}};
  for (const Case& c : cases) {
    // The walk starts at 0 with step 0.5, so no step can leave the band −1 … 1 and no reversal
    // hides the sign.
    rec = chain_params{0.0f, 0.0f, 0.5f, 0.0f};
    const unsigned seed = seed_with_second_draw(c.sign_draw);
    gorlax_srand(seed);
    // Replays the seed's first draw to learn the magnitude the generator will use.
    const int magnitude = gorlax_rand();
    gorlax_srand(seed);
    const std::vector<float> b = block(2);
    // The first sample repeats the record's last value, so a block of 2 holds exactly one step.
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], c.sign * (static_cast<float>(magnitude) * 0.5f / 32767.0f)) << c.sign_draw;
  }
}

// The walk written out literally, one draw at a time, as the reference for
// the generator's faster form.
std::vector<float> literal_walk(chain_params& r, int n, bool sined, unsigned srate) {
  std::vector<float> out(n);
  // A sample rate of 0 is read as 48000.
  const unsigned rate = srate == 0 ? 48000 : srate;
  // out[0] carries the previous block's last sample. A block of n therefore takes n − 1 steps, and
  // a block of 1 takes no draws at all.
  out[0] = r.last_chain_value;
  for (int i = 1; i < n; ++i) {
    float low = -1.0f, high = 1.0f;
    if (sined) {
      const float p = r.sined_chain_pos;
      // The band is ±0.85 around 0.15 · sin(2π · phase), and the phase is read before it advances.
      // For example, phase 0.25 gives s = 0.15 and a band of −0.7 … 1.0.
      const float s = sinf(static_cast<float>(p * 6.283185307179586)) * 0.15f;
      high = static_cast<float>(s + 0.85);
      low = static_cast<float>(s - 0.85);
      r.sined_chain_pos = r.sined_chain_freq / static_cast<float>(rate) + p;
      // The phase wraps to 0 rather than to phase − 1. At 48000 Hz and a rate of 48000 it reaches
      // 1 on every sample and so stays at 0. A frequency of 0 or below never wraps.
      if (r.sined_chain_pos >= 1.0f) r.sined_chain_pos = 0.0f;
    }
    // Two draws per sample, in this order: the first scaled by the step gives the magnitude, the
    // second compared with one half gives the sign.
    const float rndaNex = static_cast<float>(gorlax_rand()) * r.chain_delta / 32767.0f;
    const float rnd_help = static_cast<float>(gorlax_rand()) / 32767.0f;
    const float sign = rnd_help < 0.5f ? -1.0f : 1.0f;
    float possible = out[i - 1] + sign * rndaNex;
    // A step that leaves the band is reversed once and not checked again. A sample can therefore
    // lie outside the band by up to one step.
    if (possible > high || possible < low) possible = out[i - 1] - sign * rndaNex;
    out[i] = possible;
  }
  // Stores the block's last sample so that the next block starts from it.
  r.last_chain_value = out[n - 1];
  return out;
}

TEST_F(Chain, BlocksFollowTheLiteralWalkExactly) {
  struct Case {
    int mode;
    chain_params start;
  } cases[] = {
      {0, {0.0f, 0.0f, 0.479513f, 0.0f}}, {0, {-0.95f, 0.0f, 1.0f, 0.0f}},  {0, {0.2f, 0.0f, 1.7f, 0.0f}},
      {1, {0.0f, 0.0f, 0.15f, 60.0f}},    {1, {0.8f, 0.9f, 0.6f, 440.0f}}, {1, {0.0f, 0.3f, 1.0f, 12000.0f}},
      // Band phases repeating after many samples, after every sample, or never.
      {1, {0.1f, 0.0f, 0.4f, 12.0f}},     {1, {0.1f, 0.5f, 0.4f, 5.0f}},   {1, {0.1f, 0.5f, 0.4f, 48000.0f}},
      {1, {0.1f, 0.25f, 0.4f, 0.0f}},     {1, {0.1f, 0.7f, 0.4f, -3.0f}},
  };
  // The lengths include 1, which tests a block with no steps. Cycling them over 20 blocks checks
  // that state carries across blocks of different sizes.
  const int lengths[] = {1024, 1, 7, 333};
  for (const Case& c : cases) {
    set_chain_mode(c.mode);
    rec = c.start;
    chain_params ref = c.start;
    for (int b = 0; b < 20; ++b) {
      const int n = lengths[b % 4];
      // Both sides are seeded with the same seed, so their draws match and any difference comes
      // from the walk itself.
      gorlax_srand(900 + b);
      const std::vector<float> got = block(n);
      // The draw that follows each block shows that both sides used the same number of draws.
      const int next_draw_got = gorlax_rand();
      gorlax_srand(900 + b);
      const std::vector<float> want = literal_walk(ref, n, c.mode != 0, 48000);
      const int next_draw_want = gorlax_rand();
      ASSERT_EQ(got, want) << "mode " << c.mode << " delta " << c.start.chain_delta << " block " << b;
      ASSERT_EQ(rec.sined_chain_pos, ref.sined_chain_pos);
      ASSERT_EQ(rec.last_chain_value, ref.last_chain_value);
      ASSERT_EQ(next_draw_got, next_draw_want) << "two draws per sample";
    }
  }
}

// Sined voices, more than the generator keeps band tables for, taking turns
// block by block; one of them changes its band frequency midway.
TEST_F(Chain, SinedVoicesTakingTurnsFollowTheLiteralWalk) {
  // Voices have static storage and rec is registered again at the end, because the generator keeps
  // the last pointer it was given.
  set_chain_mode(1);
  constexpr int kVoices = 20;
  static chain_params voices[kVoices];
  chain_params refs[kVoices];
  for (int v = 0; v < kVoices; ++v) voices[v] = refs[v] = chain_params{0.0f, 0.0f, 0.5f, 30.0f + 11.0f * v};
  for (int round = 0; round < 12; ++round) {
    // Voice 3 changes its band frequency in round 6. From then on it must follow the new phase
    // step rather than any state kept from earlier rounds.
    if (round == 6) voices[3].sined_chain_freq = refs[3].sined_chain_freq = 97.0f;
    for (int v = 0; v < kVoices; ++v) {
      // Rounds 0, 3, 6 and 9 use blocks of 333 samples, and the others use blocks of 1024.
      const int n = round % 3 == 0 ? 333 : 1024;
      gorlax_srand(static_cast<unsigned>(round * 100 + v));
      chain_set_params(&voices[v]);
      std::vector<float> got(n);
      makeChains(n, got.data(), 48000);
      gorlax_srand(static_cast<unsigned>(round * 100 + v));
      ASSERT_EQ(got, literal_walk(refs[v], n, true, 48000)) << "voice " << v << " round " << round;
      ASSERT_EQ(voices[v].sined_chain_pos, refs[v].sined_chain_pos);
    }
  }
  chain_set_params(&rec);
}

TEST_F(Chain, ZeroDeltaHoldsTheLastValue) {
  // A step of 0 makes every step and every reversal 0, so 0.3 holds in both modes.
  rec = chain_params{0.3f, 0.0f, 0.0f, 0.0f};
  for (int mode : {0, 1}) {
    set_chain_mode(mode);
    for (float v : block()) ASSERT_EQ(v, 0.3f);
  }
}

TEST_F(Chain, PlainWalkStaysInBandWithStepsUpToDelta) {
  for (float delta : {0.05f, 0.479513f, 1.0f}) {
    // Starting at 0.9, close to the top, makes the walk meet the band edge and reverse early.
    rec = chain_params{0.9f, 0.0f, delta, 0.0f};
    float prev = rec.last_chain_value;
    bool moved = false;
    for (int b = 0; b < 50; ++b) {
      const std::vector<float> x = block();
      ASSERT_EQ(x[0], prev) << "a block starts with the previous block's last sample";
      for (int i = 1; i < 1024; ++i) {
        // The small factor allows for float rounding in the step.
        ASSERT_LE(std::fabs(x[i] - x[i - 1]), delta * 1.000001f);
        ASSERT_GE(x[i], -1.0f);
        ASSERT_LE(x[i], 1.0f);
        moved = moved || x[i] != x[i - 1];
      }
      prev = x[1023];
      EXPECT_EQ(rec.last_chain_value, prev);
    }
    EXPECT_TRUE(moved);
  }
}

TEST_F(Chain, SinedBandSwingsAlongItsSine) {
  set_chain_mode(1);
  rec = chain_params{0.0f, 0.0f, 0.15f, 60.0f};
  float lowest = 0.0f, highest = 0.0f;
  for (int b = 0; b < 200; ++b) {
    const float pos0 = rec.sined_chain_pos;
    const std::vector<float> x = block();
    float pos = pos0;
    for (int i = 1; i < 1024; ++i) {
      const float s = sinf(static_cast<float>(pos * 6.283185307179586)) * 0.15f;
      // A sample must lie in the band of its own phase (or in the reversed
      // step's reach of it).
      ASSERT_LE(x[i], s + 0.85f + 0.15f + 1e-6f);
      ASSERT_GE(x[i], s - 0.85f - 0.15f - 1e-6f);
      ASSERT_GE(x[i], -1.0f);
      ASSERT_LE(x[i], 1.0f);
      // Mirrors the generator's phase advance so that each sample's band can be recomputed.
      pos = 60.0f / 48000.0f + pos;
      if (pos >= 1.0f) pos = 0.0f;
      lowest = std::min(lowest, x[i]);
      highest = std::max(highest, x[i]);
    }
    ASSERT_EQ(rec.sined_chain_pos, pos) << "the phase advances once per sample after the first";
  }
  // Over 200 blocks the walk has to reach well past ±0.5; otherwise the sine-shaped band could be
  // stuck near zero.
  EXPECT_LT(lowest, -0.5f);
  EXPECT_GT(highest, 0.5f);
}

TEST_F(Chain, SinedWithZeroFrequencyKeepsTheBandWhereThePhasePutsIt) {
  set_chain_mode(1);
  // A band frequency of 0 leaves the phase at 0.25, so every block sees the same band. The lower
  // check allows one reversed step of 0.3 below −0.7.
  rec = chain_params{0.0f, 0.25f, 0.3f, 0.0f};  // sine at its top: band -0.7 ... 1.0
  for (int b = 0; b < 20; ++b) {
    for (float v : block()) {
      ASSERT_GE(v, -0.7f - 0.3f);
      ASSERT_LE(v, 1.0f);
    }
    ASSERT_EQ(rec.sined_chain_pos, 0.25f);
  }
}

TEST_F(Chain, SampleRateZeroActsLike48000) {
  set_chain_mode(1);
  rec = chain_params{0.1f, 0.1f, 0.2f, 440.0f};
  const std::vector<float> a = block(1024, 48000);
  const float pos_a = rec.sined_chain_pos;
  rec = chain_params{0.1f, 0.1f, 0.2f, 440.0f};
  // The second run is seeded again with SetUp's seed, so both blocks draw the same numbers and can
  // differ only through the sample rate.
  gorlax_srand(1234);
  const std::vector<float> b = block(1024, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(rec.sined_chain_pos, pos_a);
}

// A jump of n draws leaves the source where n single draws leave it.
TEST(RandomJump, EqualsThatManyDraws) {
  for (const unsigned draws : {0u, 1u, 2u, 3u, 2046u, 65535u, (1u << 20) + 7u}) {
    for (const std::uint32_t start : {0u, 1u, 0x8000'0000u, 0xdead'beefu}) {
      gorlax_rand_local rnd{start};
      for (unsigned d = 0; d < draws; ++d) rnd();
      // A jump built for a draw count and applied to a start state has to land on the same state
      // that the same number of single draws reaches.
      EXPECT_EQ(gorlax_rand_jump_of(draws)(start), rnd.next) << draws << " draws from " << start;
    }
  }
}

}  // namespace
