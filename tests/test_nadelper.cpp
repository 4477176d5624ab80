/*
 * Tests the needle-train generator directly on a single record: how the key sets the lowest
 * period, how the ladder of periods follows step size, ceiling and count, how needles continue
 * across blocks, and that out-of-range train counts are refused. Every test binds the global rec
 * as the generator's record, so results are read straight from it. A last test checks how
 * int_random maps raw draws for a range of two values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_nadelper.h"
#include "generators/random_aux.h"

namespace {

// Bound by SetUp as the generator's record; the generator writes its state here.
nadelper_params rec;

class Nadelper : public ::testing::Test {
protected:
  void SetUp() override {
    nadelper_set_nadel_size(0.1f);
    nadelper_set_num_freqs(40);
    nadelper_set_highest_freq(20000);
    nadelper_set_freq_step_size(10);
    nadelper_set_random_step_size_active(0);
    nadelper_set_step_size_random_range(1);
    nadelper_set_self_control(0);
    // Zeroed before binding, so no test sees state left by an earlier one.
    rec = {};
    nadelper_set_params(&rec);
  }
  // Restores the same defaults after each test.
  void TearDown() override { SetUp(); }

  static void note(int n) {
    // Keys 12 ... 131 form the mapped range; the init then fills the ladder of periods from the
    // lowest period just set.
    nadelper_set_freq_from_klavier(static_cast<float>(n), 12.0f, 131.0f);
    nadelper_init_values_locked();
  }
  static std::vector<float> block(int len) {
    // Filled with 9.0 so that a sample makeNadelper did not write would show; the tests expect
    // only 0 and needle values.
    std::vector<float> b(static_cast<std::size_t>(len), 9.0f);
    nadelper_refresh_parameters();
    makeNadelper(len, b.data());
    return b;
  }
};

TEST_F(Nadelper, KeyPositionGivesTheLowestPeriod) {
  // Key 0 lies below the range and extrapolates: 1000 + 12/119 · 999 ≈ 1100.7 → 1101; key 131
  // gives 1.
  const int expected[][2] = {{0, 1101}, {11, 1008}, {12, 1000}, {60, 597}, {69, 521}, {100, 261}, {130, 9}, {131, 1}};
  for (const auto& e : expected) {
    nadelper_set_freq_from_klavier(static_cast<float>(e[0]), 12.0f, 131.0f);
    EXPECT_EQ(rec.nadelper_lowest_freq, e[1]) << "note " << e[0];
  }
  nadelper_set_self_control(1);
  nadelper_set_freq_from_klavier(60.0f, 12.0f, 131.0f);
  // Under self control the key is ignored and the period becomes 1.
  EXPECT_EQ(rec.nadelper_lowest_freq, 1);
}

TEST_F(Nadelper, LadderFollowsStepAndCeiling) {
  struct Case {
    const char* name;
    int highest, random_active, num;
    int on;  // trains 0 ... on - 1 have periods 1000 + 10 j, the rest of num hold 0
  };
  // With a ceiling of 1200, periods 1000 ... 1200 fit, which is 21 trains; a ceiling of 999 admits
  // none.
  const Case cases[] = {
      {"defaults", 20000, 0, 40, 40},      {"ceiling_1200", 1200, 0, 40, 21}, {"ceiling_below", 999, 0, 40, 0},
      {"random_range_1", 20000, 1, 40, 40}, {"no_trains", 20000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec = {};
    // Marks the first entry past the count, to check that the init writes no further.
    rec.nadelper_freqs[c.num] = 77;  // beyond the count: left alone
    nadelper_set_highest_freq(c.highest);
    nadelper_set_random_step_size_active(c.random_active);
    nadelper_set_num_freqs(c.num);
    note(12);
    for (int j = 0; j < c.num; ++j) {
      EXPECT_EQ(rec.nadelper_freqs[j], j < c.on ? 1000 + 10 * j : 0) << j;
      EXPECT_EQ(rec.nadelper_signs[j], 1);
      // Each remainder starts at its full period and each sign at +1.
      EXPECT_EQ(rec.nadelper_remainders[j], rec.nadelper_freqs[j]);
    }
    EXPECT_EQ(rec.nadelper_freqs[c.num], 77);
    std::vector<float> out;
    for (int b = 0; b < 3; ++b) {
      const std::vector<float> x = block(1024);
      out.insert(out.end(), x.begin(), x.end());
    }
    int needles = 0;
    for (float s : out) needles += s != 0.0f;
    if (c.on == 0)
      EXPECT_EQ(needles, 0);
    else
      EXPECT_EQ(out[999], 0.1f);  // train 0's first needle
  }
}

TEST_F(Nadelper, NeedlesContinueAcrossBlocks) {
  nadelper_set_num_freqs(1);
  rec.nadelper_lowest_freq = 3;
  nadelper_init_values_locked();
  // One train of period 3: needles fall on overall samples 2, 5, 8, 11 and 14 with alternating
  // sign, and the remainder carried between blocks of 4 is 2, 1, 3, 2.
  const std::vector<std::vector<float>> expected = {
      {0, 0, 0.1f, 0}, {0, -0.1f, 0, 0}, {0.1f, 0, 0, -0.1f}, {0, 0, 0.1f, 0}};
  const int remainders[] = {2, 1, 3, 2};
  for (std::size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(block(4), expected[b]) << "block " << b;
    EXPECT_EQ(rec.nadelper_remainders[0], remainders[b]) << "block " << b;
  }
}

TEST_F(Nadelper, HighestNoteAndCoincidingTrains) {
  nadelper_set_num_freqs(1);
  note(131);
  // Key 131 gives period 1: a needle on every sample, alternating in sign.
  EXPECT_EQ(block(6), (std::vector<float>{0.1f, -0.1f, 0.1f, -0.1f, 0.1f, -0.1f}));

  nadelper_set_num_freqs(2);
  nadelper_set_freq_step_size(0);
  rec.nadelper_lowest_freq = 5;
  nadelper_init_values_locked();
  // Two trains of equal period 5 coincide, and their needles add up to 0.2.
  EXPECT_EQ(block(10), (std::vector<float>{0, 0, 0, 0, 0.2f, 0, 0, 0, 0, -0.2f}));
}

TEST_F(Nadelper, TrainCountOutsideTheArraysIsRefused) {
  // The arrays hold 100 trains, so 101 and negative counts are refused and the count stays at 40.
  for (int bad : {101, -1, 1 << 30}) {
    testing::internal::CaptureStdout();
    nadelper_set_num_freqs(bad);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("bad try to set nadelper_num_freqs"), std::string::npos) << said;
    EXPECT_EQ(nadelper_get_num_freqs(), 40);
  }
  nadelper_set_num_freqs(100);
  EXPECT_EQ(nadelper_get_num_freqs(), 100);
  note(131);
  // Key 131's lowest period of 1, plus 99 steps of 10.
  EXPECT_EQ(rec.nadelper_freqs[99], 1 + 99 * 10);
  nadelper_set_num_freqs(0);
  EXPECT_EQ(nadelper_get_num_freqs(), 0);
}

// The seed whose first draw is r.
unsigned int seed_drawing(int r) {
  // Searches seeds from 1 upward for the first one whose first draw is r.
  for (unsigned int seed = 1;; ++seed) {
    gorlax_rand_local g{seed};
    if (g() == r) return seed;
  }
}

TEST(IntRandom, RangeTwoMapsTheDrawsAsStated) {
  // The range -1 ... 1 splits the draws: 0 ... 16383 give -1, 16384 ... 32766 give 0, and 32767
  // alone gives 1.
  const int cases[][2] = {{0, -1}, {16383, -1}, {16384, 0}, {32766, 0}, {32767, 1}};
  for (const auto& c : cases) {
    gorlax_srand(seed_drawing(c[0]));
    EXPECT_EQ(int_random(-1, 1), c[1]) << "r = " << c[0];
  }
  gorlax_srand(5);
  // A range holding a single value returns it on every draw.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(int_random(0, 0), 0);
}

}  // namespace
