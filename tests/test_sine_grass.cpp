/*
 * Tests the sine grass generator, which outputs half-waves of alternating sign whose sample count
 * comes from the note's frequency, each with one hill at its middle, or flat at the hill's value
 * when mowed. SetUp seeds the random source, resets the panel settings and selects the file-scope
 * record rec, which init_values fills for a note. render drives it block by block with a refresh
 * before each block, as the mixer does; the lengths below are at 48000 Hz, where 440 Hz gives 54
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_sine_grass.h"

namespace {

// File-scope so the module's pointer to it stays valid; init_values and the blocks write into it
// directly.
sine_grass_params rec;

class SineGrass : public ::testing::Test {
protected:
  void SetUp() override {
    gorlax_srand(11);
    sine_grass_set_grass_mowed(0);
    sine_grass_set_grass_hill_fraction(0.1f);
    sine_grass_set_lawn_length_variation_frac(0.14f);
    sine_grass_set_self_control(0);
    rec = {};
    sine_grass_set_params(&rec);
  }
  void TearDown() override { SetUp(); }

  // Renders `blocks` blocks of `len` samples, as the mixer does.
  static std::vector<float> render(int blocks, int len) {
    std::vector<float> out;
    std::vector<float> b(static_cast<std::size_t>(len));
    for (int i = 0; i < blocks; ++i) {
      sine_grass_refresh_parameters();
      makeSineGrass(len, b.data());
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }

  // Lengths of the runs of equal sign (the last, cut-off run is dropped).
  static std::vector<int> half_waves(const std::vector<float>& s) {
    std::vector<int> runs;
    int n = 1;
    for (std::size_t i = 1; i < s.size(); ++i) {
      // signbit, so a sample of -0 still counts as part of a negative half-wave.
      if (std::signbit(s[i]) == std::signbit(s[i - 1])) {
        ++n;
      } else {
        runs.push_back(n);
        n = 1;
      }
    }
    // The run still open at the end is never pushed, so a half-wave cut by the block's end cannot
    // shorten the list.
    return runs;
  }
};

TEST_F(SineGrass, NoteSetsHalfWaveLengthsFromTheFrequency) {
  struct Case {
    float freq;
    int length, variation_max;
  };
  // 48000 / (2 * 100.8) = 238.1 gives 238 samples and trunc(0.14 * 238) = 33 the variation's
  // limit; 440 Hz gives 54 and 7, 10000 Hz gives 2 and 0. Frequencies of 0 and below give the same
  // as 100.8.
  const Case cases[] = {{100.8f, 238, 33}, {440.0f, 54, 7}, {20.0f, 1200, 168}, {10000.0f, 2, 0},
                        {0.0f, 238, 33},   {-5.0f, 238, 33}};
  for (const Case& c : cases) {
    rec = {};
    sine_grass_init_values(c.freq, 48000);
    EXPECT_EQ(rec.lawn_length, c.length) << c.freq;
    EXPECT_EQ(rec.lawn_length_variation_max, c.variation_max) << c.freq;
    EXPECT_EQ(rec.grass_sign_count, c.length);
    // The count starts full and the hill sits at half of it: 27 for 54.
    EXPECT_EQ(rec.lawn_hill_index, c.length / 2);
    EXPECT_EQ(rec.grass_sign, 1);
    EXPECT_EQ(rec.lawn_length_variation, 0);
  }
}

TEST_F(SineGrass, MowedHalfWavesVaryByOneDrawEach) {
  sine_grass_set_grass_mowed(1);
  gorlax_srand(2024);
  // replay starts from the state just seeded, so its draws are the ones the generator will make,
  // in the same order.
  gorlax_rand_local replay = gorlax_rand_take();
  sine_grass_init_values(440.0f, 48000);
  const std::vector<float> out = render(8, 1024);

  // Expected: first half-wave 54 samples at +hill; then for each half-wave
  // one draw t sets the variation (t < 0.5: +trunc(7t), else -trunc(7t)),
  // the next draw its hill; the sign alternates.
  float hill = static_cast<float>(replay()) / 32767.0f;
  int length = 54, sign = 1, pos = 0, longer = 0, shorter = 0;
  while (pos + length <= static_cast<int>(out.size())) {
    for (int k = 0; k < length; ++k) ASSERT_EQ(out[pos + k], static_cast<float>(sign) * hill) << "at " << pos + k;
    pos += length;
    const float t = static_cast<float>(replay()) / 32767.0f;
    const int v = static_cast<int>(7.0f * t);
    // Example: t = 0.3 gives trunc(2.1) = 2 and 56 samples; t = 0.8 gives trunc(5.6) = 5 and 49.
    length = 54 + (t < 0.5f ? v : -v);
    if (t < 0.5f) {
      EXPECT_TRUE(length >= 54 && length <= 57) << length;
      ++longer;
    } else {
      EXPECT_TRUE(length >= 47 && length <= 51) << length;
      ++shorter;
    }
    hill = static_cast<float>(replay()) / 32767.0f;
    sign = -sign;
  }
  // About 150 half-waves fit into 8192 samples, so both kinds must turn up.
  EXPECT_GT(longer, 10);
  EXPECT_GT(shorter, 10);
}

TEST_F(SineGrass, FixedLengthHalfWavesCarryOneHillEach) {
  sine_grass_set_lawn_length_variation_frac(0.0f);
  for (float fraction : {0.0f, 0.1f}) {
    sine_grass_set_grass_hill_fraction(fraction);
    sine_grass_init_values(440.0f, 48000);
    const std::vector<float> out = render(3, 1024);
    for (std::size_t start = 0; start + 54 <= out.size(); start += 54) {
      const float sign = (start / 54) % 2 == 0 ? 1.0f : -1.0f;
      // The middle of a 54-sample half-wave, its hill index 27.
      const float hill = out[start + 27];  // the sample at count 54 / 2
      EXPECT_GT(hill * sign, 0.0f) << start;
      for (std::size_t k = start; k < start + 54; ++k) {
        if (k == start + 27) continue;
        // Fraction 0 leaves only the hill; otherwise each other sample keeps the half-wave's sign
        // and at most fraction times the hill, with 1.000001 allowing for rounding.
        if (fraction == 0.0f)
          ASSERT_EQ(out[k], 0.0f) << k;
        else
          ASSERT_TRUE(out[k] * sign >= 0.0f && std::fabs(out[k]) <= fraction * std::fabs(hill) * 1.000001f) << k;
      }
    }
  }
}

TEST_F(SineGrass, SelfControlKeepsTheRecordFrequency) {
  sine_grass_init_values(440.0f, 48000);
  sine_grass_set_self_control(1);
  sine_grass_init_values(1000.0f, 48000);
  // Self control keeps the record's 440 Hz and length 54 against the key's 1000 Hz.
  EXPECT_EQ(rec.sine_grass_freq, 440.0f);
  EXPECT_EQ(rec.lawn_length, 54);

  // A slot that never sounded holds 0 Hz: it plays the default frequency.
  rec = {};
  sine_grass_init_values(1000.0f, 48000);
  EXPECT_FLOAT_EQ(rec.sine_grass_freq, sine_grass_default_freq);
  sine_grass_set_grass_mowed(1);
  sine_grass_set_lawn_length_variation_frac(0.0f);
  const std::vector<int> runs = half_waves(render(2, 1024));
  ASSERT_GE(runs.size(), 7u);
  // Mowed and without variation, every half-wave has the default frequency's 238 samples.
  for (int n : runs) EXPECT_EQ(n, 238);
}

TEST_F(SineGrass, RefreshAppliesANewFrequencyFromTheNextHalfWave) {
  sine_grass_set_grass_mowed(1);
  sine_grass_set_lawn_length_variation_frac(0.0f);
  sine_grass_init_values(440.0f, 48000);
  // 30 samples, inside the first 54-sample half-wave.
  std::vector<float> out = render(1, 30);
  sine_grass_params_sine_grass_freq_set(100.8f);  // the panel's slider
  const std::vector<float> more = render(2, 1024);
  out.insert(out.end(), more.begin(), more.end());
  const std::vector<int> runs = half_waves(out);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], 54);  // the half-wave in progress keeps its count
  // The following half-waves take the slider's 100.8 Hz: 238 samples each.
  EXPECT_EQ(runs[1], 238);
  EXPECT_EQ(runs[2], 238);
}

}  // namespace
