// Rendering in periods of any length: each voice keeps its own 1024-frame
// rhythm, so a phrase whose notes come at the same frames sounds the same
// whatever the periods, and at 1024 frames exactly as the mixer's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"
#include "tests/test_support.h"
#include "tests/voice_records.h"

namespace {

constexpr int kBlock = 1024;
constexpr int kBlocks = 6;
constexpr int kFrames = kBlocks * kBlock;

// A phrase: notes on and off at frames that are whole blocks.
struct Step {
  int frame;
  bool on;
  int note;
};
const Step kPhrase[] = {{0, true, 30},       {0, true, 60},        {0, true, 100},      {0, true, 45},
                        {2 * kBlock, false, 60}, {2 * kBlock, true, 72}, {3 * kBlock, true, 84},
                        {4 * kBlock, false, 30}};

class RenderLengths : public ::testing::TestWithParam<int> {
protected:
  static void SetUpTestSuite() {
    init_freqs();
    samplecastConstructor();
    spratz_constructor();
  }
  void SetUp() override { ASSERT_EQ(create_buffers(kBlock), 0); }
  void TearDown() override {
    gtest_support::capture_stdout([] {
      gtest_support::all_notes_off();
      gorlax_switch_method(0);
    });
  }
  // The same start for every rendering: no notes, records as at start-up,
  // the random source seeded, the generator chosen.
  void fresh(int position) {
    gtest_support::all_notes_off();
    misch_init();
    gorlax_switch_method(position);
    gtest_support::zero_records();
    set_mix_volume(0.4f);
    gorlax_srand(4711u);
  }
  // The mixer's blocks, the phrase's notes set between them.
  std::vector<float> by_blocks(int position) {
    std::vector<float> out;
    gtest_support::capture_stdout([&] {
      fresh(position);
      for (int b = 0; b < kBlocks; ++b) {
        for (const Step& s : kPhrase)
          if (s.frame == b * kBlock) (s.on ? note_on : note_off)(s.note);
        misch(kBlock);
        out.insert(out.end(), buff_L, buff_L + kBlock);
      }
    });
    return out;
  }
  // Periods of `period` frames, the notes coming with them at their frames.
  std::vector<float> by_periods(int position, int period) {
    std::vector<float> out(static_cast<std::size_t>(kFrames + period), 99.0f);
    gtest_support::capture_stdout([&] {
      fresh(position);
      for (int at = 0; at < kFrames; at += period) {
        device_note notes[8];
        int count = 0;
        for (const Step& s : kPhrase)
          if (s.frame >= at && s.frame < at + period)
            notes[count++] = {s.frame - at,
                              {s.on ? midi_action::note_on : midi_action::note_off, static_cast<std::uint8_t>(s.note)}};
        gorlax_device_run(out.data() + at, period, notes, count);
      }
    });
    return out;
  }
};

const char* const kNames[] = {"Chain", "SineRobin", "SineGrass", "Nadelper", "Samplecast", "Spratz"};

TEST_P(RenderLengths, EveryPeriodLengthGivesTheMixersBlocks) {
  const int position = GetParam();
  const std::vector<float> want = by_blocks(position);
  bool sounds = false;
  for (float v : want) sounds = sounds || v != 0.0f;
  ASSERT_TRUE(sounds) << kNames[position];
  for (const int period : {1, 64, 1000, 1024, 8192}) {
    const std::vector<float> got = by_periods(position, period);
    for (int i = 0; i < kFrames; ++i)
      ASSERT_EQ(std::memcmp(&got[static_cast<std::size_t>(i)], &want[static_cast<std::size_t>(i)], sizeof(float)), 0)
          << kNames[position] << ", period " << period << ", frame " << i << ": " << got[i] << " vs " << want[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Generators, RenderLengths, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(kNames[p.param]); });

}  // namespace
