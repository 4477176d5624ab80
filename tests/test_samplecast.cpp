/*
 * Tests the samplecast generator, which moves a set of ten registers by per-register factors and
 * outputs them, through its setters, its one-voice block maker and its many-voice maker. Every
 * test works on the file-scope record rec, which SetUp selects after resetting mode, option, start
 * value and self control and running the constructor. The module then reads and writes rec
 * directly, so a test can seed, copy or restore it between blocks. Blocks are rendered as the
 * mixer does, with a refresh of the parameters before each one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "generators/gorlax_lanes.h"
#include "generators/gorlax_samplecast.h"

namespace {

// File-scope so the pointer handed to samplecast_set_params stays valid between calls:
// makeSamplecast reads and writes this record directly, even without a new set_params.
samplecast_params rec;

class Samplecast : public ::testing::Test {
protected:
  void SetUp() override {
    samplecast_set_mode(0);
    samplecast_set_mode_opt(0);
    samplecast_set_init_value(0.3f);
    samplecast_set_self_control(0);
    rec = {};
    samplecast_set_params(&rec);
    // The constructor runs after the setters and set_params: ConstructorAndFirstStep expects the
    // selected record's register 0 at the start value 0.3.
    samplecastConstructor();  // panel factors 0.5
  }
  // Repeating SetUp reselects rec, since VoicesSideBySideAreTheVoicesOneByOne leaves the module
  // pointing at one of its own records.
  void TearDown() override { SetUp(); }

  static std::vector<float> block(int len) {
    // 9 is outside every expected output, so a sample that makeSamplecast leaves unwritten fails
    // the comparisons.
    std::vector<float> b(static_cast<std::size_t>(len), 9.0f);
    samplecast_refresh_parameters();
    makeSamplecast(len, b.data());
    return b;
  }
  // A note with key factor q.
  static void note(float q) {
    // init_values first, then the key factor q; which factors q reaches depends on mode and self
    // control, as WhatDecidesTheFactors checks.
    samplecast_init_values();
    samplecast_set_freq_from_klavier(q, 0.0f, 1.0f);
  }
  static std::string said(void (*fn)()) {
    // Refusals are printed to stdout, so the tests search the captured text.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Samplecast, ConstructorAndFirstStep) {
  EXPECT_EQ(rec.samplecast_schieber[0], 0.3f);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(samplecast_get_vorfakts(i), 0.5f);
  note(0.5f);
  // With key 0.5 the first sample is register 0's start value 0.3, and each later register gets
  // half the one before: 0.15, 0.075, 0.0375.
  EXPECT_EQ(block(1), std::vector<float>{0.3f});
  EXPECT_FLOAT_EQ(rec.samplecast_schieber[1], 0.15f);
  EXPECT_FLOAT_EQ(rec.samplecast_schieber[2], 0.075f);
  EXPECT_FLOAT_EQ(rec.samplecast_schieber[3], 0.0375f);
}

TEST_F(Samplecast, ARegisterLeavingTheBandReverses) {
  rec = {};
  rec.samplecast_schieber[0] = 0.5f;
  rec.samplecast_schieber[1] = 0.9f;
  rec.samplecast_vorfakts[1] = 0.5f;
  float s;
  // Register 1 at 0.9 with factor 0.5 and register 0 at 0.5 would reach 0.9 + 0.5 * 0.5 = 1.15,
  // outside the band; the factor turns to -0.5 and the register goes to 0.9 - 0.25 = 0.65. No
  // refresh runs first, so the record's factors are used as set.
  makeSamplecast(1, &s);
  EXPECT_FLOAT_EQ(rec.samplecast_vorfakts[1], -0.5f);
  EXPECT_FLOAT_EQ(rec.samplecast_schieber[1], 0.65f);
}

TEST_F(Samplecast, MeanAndProductModesReadTheRegistersAfterEachStep) {
  note(0.3f);
  // Mode 3 first, so that no register stays at 0 and the product checked in mode 2 is not
  // trivially 0.
  samplecast_set_mode(3);
  block(200);  // every register away from 0
  for (int mode : {1, 2}) {
    samplecast_set_mode(mode);
    // In mode 2 the option multiplies the product; the expected mean shows that mode 1 does not
    // use it.
    samplecast_set_mode_opt(80);
    for (int i = 0; i < 20; ++i) {
      const float out = block(1)[0];
      float plus = 0.0f, times = 1.0f;
      for (float v : rec.samplecast_schieber) {
        plus += v;
        times *= v;
      }
      ASSERT_NE(times, 0.0f);
      // Exact equality, not a tolerance: the mean and product must match those taken in register
      // order over the registers after the step.
      EXPECT_EQ(out, mode == 1 ? plus / 10.0f : 80.0f * times) << "mode " << mode;
    }
  }
}

TEST_F(Samplecast, SeriallyAllEndsABlockInsideAStep) {
  samplecast_set_mode(3);
  note(0.4f);
  block(300);
  // A copy of the record, so the same start can be rendered twice.
  const samplecast_params start = rec;
  const std::vector<float> a = block(1024);  // 102 steps and registers 0 ... 3
  const samplecast_params after_a = rec;
  rec = start;
  const std::vector<float> b = block(1020);  // 102 whole steps
  for (int i = 0; i < 1020; ++i) ASSERT_EQ(a[i], b[i]);
  // The last four samples of a are registers 0 to 3 of step 103 after they moved: a block may end
  // inside a step.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a[1020 + j], after_a.samplecast_schieber[j]);
  EXPECT_NE(after_a.samplecast_schieber[4], rec.samplecast_schieber[4]);  // moved, not output
  for (int j = 5; j < 10; ++j) EXPECT_EQ(after_a.samplecast_schieber[j], rec.samplecast_schieber[j]);
  // Continuing from a's end state, the next block starts a fresh step whose ten samples are the
  // ten registers after their moves.
  rec = after_a;
  const std::vector<float> next = block(10);  // a new step from register 0
  for (int j = 0; j < 10; ++j) EXPECT_EQ(next[j], rec.samplecast_schieber[j]);
}

TEST_F(Samplecast, SilenceAndConstantOutput) {
  // Start value 0 keeps every register at 0, whatever the mode and the key factor.
  samplecast_set_init_value(0.0f);
  for (int mode : {0, 1, 2, 3}) {
    samplecast_set_mode(mode);
    note(0.7f);
    for (float v : block(512)) ASSERT_EQ(v, 0.0f) << "mode " << mode;
  }
  // Key factor 0 in mode 0: the output register keeps its start value.
  samplecast_set_mode(0);
  samplecast_set_init_value(0.3f);
  note(0.0f);
  for (int i = 0; i < 4; ++i)
    for (float v : block(1024)) ASSERT_EQ(v, 0.3f);
}

TEST_F(Samplecast, WhatDecidesTheFactors) {
  struct Case {
    int mode, self_control;
    bool key_sets_output, key_sets_all;
  };
  // With option 3, register 3 is the output in mode 0 and the key sets only its factor; in mode 2
  // the key sets every factor; with self control all stay the panel's.
  const Case cases[] = {{0, 0, true, false}, {0, 1, false, false}, {2, 0, true, true}, {2, 1, false, false}};
  // Panel factors 0.05 * (i + 1): 0.05 for register 0 up to 0.5 for register 9.
  for (int i = 0; i < 10; ++i) samplecast_set_vorfakts(i, 0.05f * static_cast<float>(i + 1));
  for (const Case& c : cases) {
    samplecast_set_mode(c.mode);
    samplecast_set_mode_opt(3);
    samplecast_set_self_control(c.self_control);
    note(0.25f);
    for (int i = 0; i < 10; ++i) {
      const bool key = c.key_sets_all || (c.key_sets_output && i == 3);
      EXPECT_FLOAT_EQ(rec.samplecast_vorfakts[i], key ? 0.25f : samplecast_get_vorfakts(i))
          << "mode " << c.mode << " self " << c.self_control << " register " << i;
    }
  }
  // Mode 0: each block the panel sets the size of every factor but the
  // output register's, keeping its direction.
  samplecast_set_mode(0);
  samplecast_set_self_control(0);
  note(0.25f);
  rec.samplecast_vorfakts[1] = -0.5f;
  samplecast_set_vorfakts(1, 0.2f);
  samplecast_set_vorfakts(3, 0.9f);
  samplecast_refresh_parameters();
  // The refresh takes the panel's size 0.2 with the record's sign, so -0.5 becomes -0.2; register
  // 3, the output, keeps the key's 0.25.
  EXPECT_FLOAT_EQ(rec.samplecast_vorfakts[1], -0.2f);
  EXPECT_FLOAT_EQ(rec.samplecast_vorfakts[3], 0.25f);
  EXPECT_FLOAT_EQ(rec.samplecast_vorfakts[2], 0.15f);
}

TEST_F(Samplecast, SettingsThatCouldNotEndABlockAreRefused) {
  // Only modes 0 to 3 are taken; the refused calls leave the mode at 0.
  EXPECT_NE(said([] { samplecast_set_mode(4); }).find("bad try to set samplecast_mode"), std::string::npos);
  EXPECT_NE(said([] { samplecast_set_mode(-1); }).find("bad try to set samplecast_mode"), std::string::npos);
  EXPECT_EQ(samplecast_get_mode(), 0);
  // In mode 0, 10 and -1 are refused, while mode 2 below accepts 80: the option's range depends on
  // the mode.
  EXPECT_NE(said([] { samplecast_set_mode_opt(10); }).find("bad try to set samplecast_mode_opt"), std::string::npos);
  EXPECT_NE(said([] { samplecast_set_mode_opt(-1); }).find("bad try to set samplecast_mode_opt"), std::string::npos);
  EXPECT_EQ(samplecast_get_mode_opt(), 0);
  EXPECT_NE(said([] { samplecast_set_vorfakts(10, 1.0f); }).find("bad try to set samplecast_vorfakts"),
            std::string::npos);
  // Out-of-range indexes read as 0.
  EXPECT_EQ(samplecast_get_vorfakts(10), 0.0f);
  EXPECT_EQ(samplecast_get_vorfakts(-1), 0.0f);

  // The magnification of mode 2 stays in the option when the mode goes back
  // to 0 before the register arrives: register 0 is the output meanwhile.
  samplecast_set_mode(2);
  samplecast_set_mode_opt(80);
  EXPECT_EQ(samplecast_get_mode_opt(), 80);
  samplecast_set_mode(0);
  note(0.5f);
  const std::vector<float> out = block(1024);
  // The first sample is register 0's start value 0.3 and the last is register 0 after its final
  // move in the block.
  EXPECT_EQ(out[0], 0.3f);
  EXPECT_EQ(out[1023], rec.samplecast_schieber[0]);
}

// The voices side by side give the bits of the voices made one after the
// other and summed in slot order, records included, on each instruction set.
// Factors above 1 make moves that leave the band on both sides in one step.
TEST_F(Samplecast, VoicesSideBySideAreTheVoicesOneByOne) {
  // A fixed seed, so every run draws the same starts and factors.
  std::uint32_t seed = 12345u;
  const auto uniform = [&seed](const float lo, const float hi) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the state, scaled by 2^-24, give a value in [lo, hi).
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  std::vector<samplecast_params> start(lanes_max_voices);
  for (samplecast_params& p : start)
    for (int j = 0; j < samplecast_num_registers; ++j) {
      p.samplecast_schieber[j] = uniform(-1.0f, 1.0f);
      // Factors up to 2.5 in size, so one step can overshoot the band on either side.
      p.samplecast_vorfakts[j] = uniform(-2.5f, 2.5f);
    }
  for (int j = 0; j < samplecast_num_registers; ++j) samplecast_set_vorfakts(j, uniform(0.1f, 2.5f));

  const bool had_avx2 = gorlax_lanes_avx2();
  for (const bool avx2 : {false, true}) {
    // use_avx2 returns the setting in force; a pass that cannot switch AVX2 on is skipped.
    if (gorlax_lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    for (const int mode : {0, 1, 2}) {
      samplecast_set_mode(mode);
      samplecast_set_mode_opt(mode == 2 ? 3 : 4);
      for (const int count : {2, 5, 9, 16})
        for (const int length : {1, 6, 333}) {
          SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " mode " << mode << " voices " << count
                                          << " length " << length);
          // Both runs start from the same copies of the first count records.
          std::vector<samplecast_params> alone(start.begin(), start.begin() + count), side = alone;
          std::vector<float> expected(static_cast<std::size_t>(length)), scratch(expected.size());
          for (int v = 0; v < count; ++v) {
            samplecast_set_params(&alone[static_cast<std::size_t>(v)]);
            // Each voice is selected and refreshed on its own, as the mixer would do one at a
            // time.
            samplecast_refresh_parameters();
            makeSamplecast(length, scratch.data());
            // The first voice is copied and each later one added, so the sum rounds in slot order,
            // which the voices side by side must match.
            for (int k = 0; k < length; ++k) expected[k] = v == 0 ? scratch[k] : expected[k] + scratch[k];
          }
          std::vector<samplecast_params*> records;
          for (samplecast_params& p : side) records.push_back(&p);
          std::vector<float> mix(expected.size(), 9.0f);
          makeSamplecastVoices(records.data(), count, length, mix.data(), scratch.data());
          // memcmp: the mixed samples and then the records after the block must agree to the bit.
          EXPECT_EQ(std::memcmp(mix.data(), expected.data(), mix.size() * sizeof(float)), 0);
          EXPECT_EQ(std::memcmp(side.data(), alone.data(), side.size() * sizeof(samplecast_params)), 0);
        }
    }
  }
  // Restores the instruction set found at the start, for the tests that follow.
  gorlax_lanes_use_avx2(had_avx2);
}

}  // namespace
