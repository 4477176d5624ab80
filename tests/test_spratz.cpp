#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

namespace {

spratz_params rec, other;

class Spratz : public ::testing::Test {
protected:
  void SetUp() override {
    init_freqs();
    spratz_set_x_fact(0.475f);
    spratz_set_y_fact(0.793f);
    spratz_set_depth(9);
    spratz_set_samplerate(64.0f);
    spratz_set_self_control(0);
    spratz_constructor();
    spratz_set_params(&rec);
  }
  void TearDown() override { SetUp(); }

  // A voice at `samples` per cycle that starts at the present settings.
  static void start(spratz_params& r, float samples) {
    spratz_set_params(&r);
    spratz_init_values();
    spratz_set_freq(samples);
    r.degraded = spratz_get_degrade_id();
  }
  // Blocks as the mixer makes them: refresh, then make.
  static std::vector<float> render(const std::vector<int>& lengths) {
    std::vector<float> out;
    for (int len : lengths) {
      std::vector<float> b(static_cast<std::size_t>(len), 9.0f);
      spratz_refresh_parameters();
      makeSpratz(len, b.data());
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  static void expect_near(const std::vector<float>& got, const std::vector<float>& want, float tol) {
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "sample " << i;
  }
  static void expect_period(const std::vector<float>& s, std::size_t period) {
    for (std::size_t i = 0; i + period < s.size(); ++i) ASSERT_NEAR(s[i + period], s[i], 1e-5f) << i;
  }
};

TEST_F(Spratz, PathSizeOfTheStartValues) {
  float max_height, x_length, quer_length, winkerl;
  spratz_path_size(&max_height, &x_length, &quer_length, &winkerl);
  EXPECT_NEAR(max_height, 0.156f, 5e-4f);
  EXPECT_NEAR(x_length, 3.946f, 5e-4f);
  EXPECT_NEAR(quer_length, 3.949f, 5e-4f);
  EXPECT_NEAR(winkerl, 0.040f, 5e-4f);
  // y_fact 1: every tooth 1 high, width x_fact * (2 * (depth - 1) + 1).
  spratz_set_y_fact(1.0f);
  spratz_path_size(&max_height, &x_length, &quer_length, &winkerl);
  EXPECT_FLOAT_EQ(max_height, 1.0f);
  EXPECT_FLOAT_EQ(x_length, 0.475f * 17.0f);
}

TEST_F(Spratz, CycleOf64SamplesHas63) {
  start(rec, 64.0f);
  const std::vector<float> s = render({1024});
  expect_near(s, {0.0f, 0.999f, 0.854f, 0.708f, 0.563f, 0.417f, 0.272f, 0.127f, -0.019f, 0.774f}, 1e-3f);
  EXPECT_EQ(s[63], 0.0f);
  EXPECT_NEAR(s[64], 0.999f, 1e-3f);
  expect_period(s, 63);
}

TEST_F(Spratz, HighestNoteHasFourSamplesPerCycle) {
  spratz_set_params(&rec);
  spratz_init_values();
  spratz_set_freq_from_klavier(freqs_by_index[131], klavierGetMinFreq(), klavierGetMaxFreq());
  EXPECT_FLOAT_EQ(rec.sample_rate, 7.0f);
  const std::vector<float> s = render({512});
  expect_near(s, {0.999f, 0.774f, 0.034f, 0.019f, 0.999f, 0.774f}, 1e-3f);
  expect_period(s, 4);
  // Every octave lower doubles the cycle.
  spratz_set_freq_from_klavier(freqs_by_index[119], klavierGetMinFreq(), klavierGetMaxFreq());
  EXPECT_NEAR(rec.sample_rate, 14.0f, 1e-3f);
}

TEST_F(Spratz, DepthOneSkipsTheFallingSegment) {
  spratz_set_depth(1);
  start(rec, 10.0f);
  const std::vector<float> s = render({100});
  std::vector<float> want;
  for (int j = 0; j < 8; ++j) want.push_back(0.0536f * static_cast<float>(j));
  for (int j = 0; j < 8; ++j) want.push_back(-0.429f + 0.0536f * static_cast<float>(j));
  expect_near(s, want, 2e-3f);
  expect_period(s, 16);
}

TEST_F(Spratz, GrowingTeethAreScaledIntoTheBand) {
  spratz_set_y_fact(1.2f);
  start(rec, 300.0f);
  float peak = 0.0f;
  for (float v : render({1024, 1024})) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(peak, 0.5f);
  // y_fact 1: the limit form of the path width.
  spratz_set_y_fact(1.0f);
  start(rec, 300.0f);
  for (float v : render({1024})) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
}

TEST_F(Spratz, BlockBoundariesDoNotChangeTheWave) {
  start(rec, 251.43f);
  const std::vector<float> whole = render({700});
  start(rec, 251.43f);
  EXPECT_EQ(render({37, 50, 1, 113, 499}), whole);
}

// Blocks of one sample draw every cycle point by point; long blocks replay a
// cycle once the tooth height has settled. Both must give the same samples
// and leave the same record, also when blocks end on a cycle's last sample.
TEST_F(Spratz, ReplayedCyclesAreTheDrawnOnes) {
  struct Case {
    float samples;
    int cycle;  // samples a cycle has
    int depth;
    float y_fact;
  };
  const Case cases[] = {{7.0f, 4, 9, 0.793f}, {64.0f, 63, 9, 0.793f}, {10.0f, 16, 1, 0.793f},
                        {40.0f, 0, 5, 1.1f},  {16.6f, 0, 16, 0.9f}};
  constexpr int kTotal = 20160;  // a whole number of 4-, 16- and 63-sample cycles
  for (const Case& c : cases) {
    spratz_set_depth(c.depth);
    spratz_set_y_fact(c.y_fact);
    start(rec, c.samples);
    const std::vector<float> drawn = render(std::vector<int>(kTotal, 1));
    const spratz_params drawn_end = rec;
    std::vector<std::vector<int>> splits = {{kTotal}, {1, 3, 9000, 4000, 7156}};
    if (c.cycle > 0) splits.push_back(std::vector<int>(kTotal / c.cycle, c.cycle));
    for (const std::vector<int>& blocks : splits) {
      start(rec, c.samples);
      EXPECT_TRUE(render(blocks) == drawn) << c.samples << " in " << blocks.size() << " blocks";
      EXPECT_EQ(std::memcmp(&rec, &drawn_end, sizeof rec), 0) << c.samples << " in " << blocks.size() << " blocks";
    }
  }
}

TEST_F(Spratz, RefusedDepthsChangeNothing) {
  start(rec, 64.0f);
  const std::vector<float> plain = render({100, 100});
  start(rec, 64.0f);
  std::vector<float> s = render({100});
  const int id = spratz_get_degrade_id();
  testing::internal::CaptureStdout();
  spratz_set_depth(0);
  spratz_set_depth(-3);
  spratz_set_depth(spratz_max_depth + 1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("bad try to set spratz depth"), std::string::npos);
  EXPECT_EQ(spratz_get_degrade_id(), id);
  EXPECT_EQ(spratz_get_depth(), 9);
  const std::vector<float> rest = render({100});
  s.insert(s.end(), rest.begin(), rest.end());
  EXPECT_EQ(s, plain);  // no restart
}

TEST_F(Spratz, SelfControlTakesThePanelCycleLength) {
  spratz_set_self_control(1);
  spratz_set_samplerate(123.0f);
  for (int note : {20, 69, 131}) {
    spratz_init_values();
    spratz_set_freq_from_klavier(freqs_by_index[note], klavierGetMinFreq(), klavierGetMaxFreq());
    EXPECT_EQ(rec.sample_rate, 123.0f) << note;
  }
}

TEST_F(Spratz, ChangesRestartEveryVoiceWithItsOwnCycle) {
  start(rec, 64.0f);
  start(other, 200.0f);
  for (spratz_params* p : {&rec, &other}) {
    spratz_set_params(p);
    render({300});
  }
  spratz_set_x_fact(0.6f);
  testing::internal::CaptureStdout();
  std::vector<float> got[2];
  int i = 0;
  for (spratz_params* p : {&rec, &other}) {
    spratz_set_params(p);
    got[i++] = render({300});
  }
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("NEED UPDATE"), std::string::npos);
  // Each restarted voice plays like a new one at the new setting.
  start(rec, 64.0f);
  EXPECT_EQ(render({300}), got[0]);
  start(other, 200.0f);
  EXPECT_EQ(render({300}), got[1]);
}

TEST_F(Spratz, PendingValuesApplyAtTheEndOfTheBlock) {
  start(rec, 64.0f);
  std::vector<float> b(64);
  spratz_refresh_parameters();  // the block begins
  EXPECT_EQ(spratz_in_the_making(), 1);
  spratz_set_x_fact(0.6f);
  EXPECT_EQ(spratz_get_x_fact(), 0.475f);
  testing::internal::CaptureStdout();
  makeSpratz(64, b.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "IN THE MAKING\n");
  EXPECT_EQ(spratz_in_the_making(), 0);
  EXPECT_EQ(spratz_get_x_fact(), 0.6f);

  // A direct change after the application stays; the next pending change
  // applies only what was flagged since.
  spratz_set_x_fact(0.7f);
  spratz_refresh_parameters();
  spratz_set_y_fact(0.8f);
  makeSpratz(64, b.data());
  EXPECT_EQ(spratz_get_x_fact(), 0.7f);
  EXPECT_EQ(spratz_get_y_fact(), 0.8f);
}

TEST_F(Spratz, SetterRacingABlockIsHeldUntilItEnds) {
  // A long block of long cycles (too long to be replayed), drawn point by
  // point, so that the setter can meet it in the making.
  constexpr int kLen = 1 << 22;
  constexpr float kCycle = 4000.0f;
  std::vector<float> reference(kLen), raced(kLen);
  const std::vector<float> fresh_new = [] {
    spratz_set_x_fact(0.6f);
    start(other, kCycle);
    std::vector<float> s = render({2048});
    spratz_set_x_fact(0.475f);
    return s;
  }();
  bool held = false;
  for (int attempt = 0; attempt < 20 && !held; ++attempt) {
    spratz_set_x_fact(0.475f);
    start(rec, kCycle);
    spratz_refresh_parameters();
    makeSpratz(kLen, reference.data());
    start(rec, kCycle);
    const int id = spratz_get_degrade_id();

    testing::internal::CaptureStdout();
    std::atomic<bool> done{false};
    std::thread block([&] {
      spratz_refresh_parameters();
      makeSpratz(kLen, raced.data());
      done = true;
    });
    while (spratz_in_the_making() == 0 && !done) std::this_thread::yield();
    spratz_set_x_fact(0.6f);
    held = spratz_get_x_fact() == 0.475f;
    block.join();
    const std::string said = testing::internal::GetCapturedStdout();

    EXPECT_EQ(spratz_get_x_fact(), 0.6f);
    EXPECT_EQ(spratz_get_degrade_id(), (id + 1) % 32768);
    ASSERT_TRUE(raced == reference) << "the block changed its shape midway";
    if (held) {
      EXPECT_NE(said.find("IN THE MAKING\n"), std::string::npos) << said;
      // The voice restarts at its next block with the new value.
      EXPECT_EQ(render({2048}), fresh_new);
    }
  }
  EXPECT_TRUE(held) << "the setter never met a block in the making";
}

TEST_F(Spratz, EveryBlockEndsWhateverTheSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, samples;
    int depth;
    bool silent;
  };
  const Case cases[] = {
      {0.475f, 0.793f, 0.001f, 9, true},  // every segment rounds to no sample
      // (NaN settings are refused by the setters; a record's NaN length is not.)
      {0.475f, 0.793f, 0.0f, 9, true},     {0.475f, 0.793f, nan, 9, true},
      {-0.475f, 0.793f, 64.0f, 9, false},  {0.0f, 0.793f, 64.0f, 9, false},  {0.475f, 0.0f, 64.0f, 9, false},
      {0.475f, 1e30f, 64.0f, 9, false},    {0.475f, 0.5f, 64.0f, spratz_max_depth, false},
      {0.475f, 0.793f, 1e30f, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y << " samples=" << c.samples << " depth=" << c.depth);
    spratz_set_x_fact(c.x);
    spratz_set_y_fact(c.y);
    spratz_set_depth(c.depth);
    start(rec, c.samples);
    const std::vector<float> s = render({1024, 1024, 1024});
    for (float v : s) {
      ASSERT_TRUE(std::isfinite(v));
      if (c.silent) {
        ASSERT_EQ(v, 0.0f);
      }
    }
  }
}

}  // namespace
