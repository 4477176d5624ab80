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
  void fresh(int position, unsigned seed = 4711u) {
    gtest_support::all_notes_off();
    misch_init();
    gorlax_switch_method(position);
    gtest_support::zero_records();
    set_mix_volume(0.4f);
    gorlax_srand(seed);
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
  template <std::size_t N>
  std::vector<float> by_periods(int position, int period, const Step (&phrase)[N], unsigned seed = 4711u) {
    std::vector<float> out(static_cast<std::size_t>(kFrames + period), 99.0f);
    gtest_support::capture_stdout([&] {
      fresh(position, seed);
      for (int at = 0; at < kFrames; at += period) {
        device_note notes[N];
        int count = 0;
        for (const Step& s : phrase)
          if (s.frame >= at && s.frame < at + period)
            notes[count++] = {s.frame - at,
                              {s.on ? midi_action::note_on : midi_action::note_off, static_cast<std::uint8_t>(s.note)}};
        gorlax_device_run(out.data() + at, period, notes, count);
      }
    });
    return out;
  }
  std::vector<float> by_periods(int position, int period) { return by_periods(position, period, kPhrase); }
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

// Notes inside blocks: each voice's blocks are counted from its own note, so
// the voices' blocks no longer coincide.
const Step kInsidePhrase[] = {{0, true, 30},    {250, true, 60},   {611, true, 100}, {1500, true, 45},
                              {2600, false, 60}, {3100, true, 72},  {4400, false, 30}};
// The same notes at the next block start, where the mixer's blocks put them.
const Step kAtBlocksPhrase[] = {{0, true, 30},    {1024, true, 60},  {1024, true, 100}, {2048, true, 45},
                                {3072, false, 60}, {4096, true, 72},  {5120, false, 30}};

bool equal_frames(const std::vector<float>& a, const std::vector<float>& b, int& first_difference) {
  for (int i = 0; i < kFrames; ++i)
    if (std::memcmp(&a[static_cast<std::size_t>(i)], &b[static_cast<std::size_t>(i)], sizeof(float)) != 0) {
      first_difference = i;
      return false;
    }
  return true;
}

TEST_P(RenderLengths, NotesInsideBlocksSoundTheSameInEveryPeriod) {
  const int position = GetParam();
  const std::vector<float> want = by_periods(position, kBlock, kInsidePhrase);
  for (const int period : {1, 64, 1000, 8192}) {
    int at = -1;
    EXPECT_TRUE(equal_frames(by_periods(position, period, kInsidePhrase), want, at))
        << kNames[position] << ", period " << period << ", first difference at frame " << at;
  }
}

// Voices whose blocks do not coincide take their draws from the one random
// source in another order than voices started together, so their samples
// differ; the sound's level must not. Over a dozen seeds, the level of the
// last three blocks (every voice sounding for at least a block) with the
// notes inside blocks is within 10 % of the level with the same notes at the
// next block start (measured: within 3 %). Voices that shared their draws,
// or a voice that drew nothing, would move it far more.
TEST_P(RenderLengths, VoicesStartingInsideBlocksKeepTheSoundsLevel) {
  const int position = GetParam();
  auto level = [&](const auto& phrase) {
    double sum = 0.0;
    constexpr unsigned kSeeds = 12;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      const std::vector<float> s = by_periods(position, 64, phrase, seed * 7919u);
      double sq = 0.0;
      for (int i = 3 * kBlock; i < kFrames; ++i) sq += static_cast<double>(s[static_cast<std::size_t>(i)]) * s[static_cast<std::size_t>(i)];
      sum += std::sqrt(sq / (kFrames - 3 * kBlock));
    }
    return sum / kSeeds;
  };
  const double inside = level(kInsidePhrase);
  const double at_blocks = level(kAtBlocksPhrase);
  ASSERT_GT(at_blocks, 0.0) << kNames[position];
  EXPECT_NEAR(inside / at_blocks, 1.0, 0.10) << kNames[position] << ": level " << inside << " vs " << at_blocks;
}

INSTANTIATE_TEST_SUITE_P(Generators, RenderLengths, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(kNames[p.param]); });

}  // namespace
