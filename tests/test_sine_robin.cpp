#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_distribs.h"
#include "generators/gorlax_lanes.h"
#include "generators/gorlax_sine_robin.h"

namespace {

// Records outlive every test: the module keeps a pointer to the selected one.
sine_robin_params rec;

class SineRobin : public ::testing::Test {
protected:
  void SetUp() override {
    gorlax_srand(7);
    sine_robin_set_distrib_function(2);
    sine_robin_set_distrib_height(0.5f);
    sine_robin_set_distrib_height_fine_frac(0.0f);
    sine_robin_set_distrib_low(20);
    sine_robin_set_distrib_high(2048);
    sine_robin_set_self_control(0);
    rec = {};
    sine_robin_set_params(&rec);
  }
  void TearDown() override { SetUp(); }
};

std::vector<float> marks_with_all_mass_at(int k) {
  std::vector<float> m(sine_robin_distrib_size);
  for (int i = 0; i < sine_robin_distrib_size; ++i) m[i] = i < k ? 0.0f : 1.0f;
  return m;
}

TEST(SineRobinSearch, FinalCorrectionDecidesTheDrawnIndex) {
  struct Case {
    int k;
    int expected;
  };
  const Case cases[] = {{819, 819}, {1025, 1025}, {2, 1}, {2046, 2045}};
  for (const Case& c : cases) {
    const std::vector<float> m = marks_with_all_mass_at(c.k);
    for (float rnda : {1.0f / 32767.0f, 0.5f, 1.0f})
      EXPECT_EQ(sine_robin_draw_freq(m.data(), rnda), c.expected) << "k=" << c.k << " rnda=" << rnda;
    EXPECT_EQ(sine_robin_draw_freq(m.data(), 0.0f), 0) << "k=" << c.k;
  }
  const std::vector<float> zero(sine_robin_distrib_size, 0.0f);
  for (float rnda : {1.0f / 32767.0f, 0.3f, 1.0f}) EXPECT_EQ(sine_robin_draw_freq(zero.data(), rnda), 2048);
  EXPECT_EQ(sine_robin_draw_freq(zero.data(), 0.0f), 0);
}

// The draw table must give what the search gives, for every random integer.
TEST(SineRobinSearch, DrawTableMatchesTheSearchForEveryDraw) {
  constexpr int n = sine_robin_distrib_size;
  struct Case {
    const char* name;
    int shape;  // 0 ... 3 as in the generator; -1: `marks` as given
    int low, high;
    float center, param;
    std::vector<float> marks;
  };
  std::vector<Case> cases = {
      {"equal", 0, 20, 2048, 0, 0, {}},       {"equal narrow", 0, 47, 48, 0, 0, {}},
      {"equal reversed", 0, 600, 2, 0, 0, {}}, {"spiky", 1, 20, 2048, 0.40396f, 0.5f, {}},
      {"spiky low", 1, 20, 2048, 0.001f, 0.9f, {}}, {"spiky height 0", 1, 20, 2048, 0.5f, 0.0f, {}},
      {"spiky height 1", 1, 0, 5, 0.5f, 1.0f, {}}, {"smooth", 2, 20, 2048, 0.40396f, 0.5f, {}},
      {"smooth flat", 2, 20, 2048, 1.0f, 1.0f, {}}, {"smooth top", 2, 100, 1500, 1.0f, 0.65f, {}},
      {"umver", 3, 20, 2048, 0.40396f, 0.3f, {}},   {"umver part 0", 3, 20, 2048, 0.7f, 0.0f, {}},
      {"all zero", -1, 0, 0, 0, 0, std::vector<float>(n, 0.0f)},
  };
  for (int k : {2, 819, 1025, 2046}) cases.push_back({"mass at k", -1, 0, 0, 0, 0, marks_with_all_mass_at(k)});
  // Every entry a step of its own: the most changes of the drawn frequency.
  std::vector<float> linear(n);
  for (int i = 0; i < n; ++i) linear[i] = static_cast<float>(i + 1) / n;
  cases.push_back({"linear", -1, 0, 0, 0, 0, linear});
  std::vector<float> distrib(n);
  // Heap: 9 KB.
  auto draws = std::make_unique<sine_robin_draws>();
  for (Case& c : cases) {
    float mn, mx;
    if (c.shape >= 0) c.marks.assign(n, 0.0f);
    switch (c.shape) {
      case 0: makeEqualDistribution(n, c.low, c.high, distrib.data(), c.marks.data(), &mn, &mx); break;
      case 1: makeDistri(n, c.low, c.high, c.center, c.param, distrib.data(), c.marks.data(), &mn, &mx); break;
      case 2: makeDistriByParting(n, c.low, c.high, c.center, c.param, distrib.data(), c.marks.data(), &mn, &mx); break;
      case 3:
        makeDistriByUmverteilung(n, c.low, c.high, c.center, c.param, distrib.data(), c.marks.data(), &mn, &mx);
        break;
      default: break;
    }
    ASSERT_EQ(sine_robin_draw_table(c.marks.data(), draws.get()), 0) << c.name;
    int wrong = 0;
    for (int r = 0; r < sine_robin_num_draws; ++r)
      wrong += sine_robin_draw_of(*draws, r) != sine_robin_draw_freq(c.marks.data(), static_cast<float>(r) / 32767.0f);
    EXPECT_EQ(wrong, 0) << c.name;
  }
  // A running sum that falls (negative entries: spiky with a height above 1)
  // or holds a NaN has no table; the search serves it.
  std::vector<float> marks(n);
  float mn, mx;
  makeDistri(n, 20, 2048, 0.5f, 1.5f, distrib.data(), marks.data(), &mn, &mx);
  EXPECT_EQ(sine_robin_draw_table(marks.data(), draws.get()), -1);
  marks = marks_with_all_mass_at(819);
  marks[1500] = NAN;
  EXPECT_EQ(sine_robin_draw_table(marks.data(), draws.get()), -1);
}

TEST_F(SineRobin, NoteSetsCentreUnlessSelfControlled) {
  struct Case {
    float note, centre;
  };
  for (const Case& c : {Case{12, 0.001f}, Case{60, 0.40396f}, Case{131, 1.0f}}) {
    rec = {123.0f, 0.7f, 0.0f};
    sine_robin_init_values_form_klavier(c.note, 12.0f, 131.0f);
    EXPECT_NEAR(rec.sine_robin_distrib_center, c.centre, 1e-5f) << c.note;
    EXPECT_EQ(rec.sine_robin_freq, 0.0f);
    EXPECT_EQ(rec.sine_robin_pos, 0.0f);
  }
  sine_robin_set_self_control(1);
  rec.sine_robin_distrib_center = 0.25f;
  sine_robin_init_values_form_klavier(100.0f, 12.0f, 131.0f);
  EXPECT_EQ(rec.sine_robin_distrib_center, 0.25f);
  EXPECT_EQ(rec.sine_robin_freq, 0.0f);
}

TEST_F(SineRobin, EqualShapeDrawsInsideItsRangeAndNoteStartsAtZero) {
  sine_robin_set_distrib_function(0);
  sine_robin_init_values_form_klavier(69.0f, 12.0f, 131.0f);
  sine_robin_refresh_parameters();
  float first = 1.0f;
  makeSineRobin(1, &first, 48000);
  EXPECT_EQ(first, 0.0f);
  // Replay the random source: a draw of 0 gives 0 Hz, any other 20 ... 2047.
  gorlax_srand(99);
  gorlax_rand_local replay = gorlax_rand_take();
  bool saw_low = false, saw_high = false;
  for (int i = 0; i < 20000; ++i) {
    float s;
    makeSineRobin(1, &s, 48000);
    const int r = replay();
    const float f = rec.sine_robin_freq;
    if (r == 0) {
      EXPECT_EQ(f, 0.0f);
    } else {
      ASSERT_GE(f, 20.0f);
      ASSERT_LE(f, 2047.0f);
    }
    saw_low |= f < 120.0f;
    saw_high |= f > 1950.0f;
  }
  EXPECT_TRUE(saw_low && saw_high);
}

TEST_F(SineRobin, PhaseAtZeroStaysThereUpTo47Hz) {
  // All mass on one frequency: the equal shape over low ... low + 1.
  for (int hz : {47, 48}) {
    sine_robin_set_distrib_function(0);
    sine_robin_set_distrib_low(hz);
    sine_robin_set_distrib_high(hz + 1);
    sine_robin_init_values_form_klavier(60.0f, 12.0f, 131.0f);
    sine_robin_refresh_parameters();
    std::vector<float> out(2000);
    makeSineRobin(static_cast<int>(out.size()), out.data(), 48000);
    float peak = 0.0f;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (hz == 47)
      EXPECT_EQ(peak, 0.0f);
    else
      EXPECT_GT(peak, 0.99f);
  }
}

TEST_F(SineRobin, RebuildFollowsShapeHeightAndFineSteps) {
  rec.sine_robin_distrib_center = 0.40396f;
  sine_robin_update_distrib();  // start values
  EXPECT_FLOAT_EQ(sine_robin_get_distrib(819), 0.5f);
  EXPECT_FLOAT_EQ(sine_robin_get_distrib_maximum(), 0.5f);
  EXPECT_FLOAT_EQ(sine_robin_get_distrib_height_fine(), 0.0025f);
  EXPECT_EQ(sine_robin_get_distrib(-1), 0.0f);
  EXPECT_EQ(sine_robin_get_distrib(2048), 0.0f);

  // Smooth: 200 fine steps move the divisor from the height up to 1: even.
  sine_robin_set_distrib_height_fine_frac(200.0f);
  sine_robin_update_distrib();
  EXPECT_NEAR(sine_robin_get_distrib(0), 1.0f / 2028.0f, 1e-7f);
  EXPECT_NEAR(sine_robin_get_distrib(2027), 1.0f / 2028.0f, 1e-7f);
  EXPECT_EQ(sine_robin_get_distrib_height_fine_frac(), 200.0f);

  // Umver keeps a fraction of 200 too: part = 0.5 - 0.0025 * 200 = 0, even.
  sine_robin_set_distrib_function(3);
  sine_robin_update_distrib();
  EXPECT_EQ(sine_robin_get_distrib_height_fine_frac(), 200.0f);
  EXPECT_NEAR(sine_robin_get_distrib_maximum(), 1.0f / 2028.0f, 1e-7f);

  // Spiky turns 200 into 199 for good; the peak is 0.5 - 0.0025 * 199.
  sine_robin_set_distrib_function(1);
  sine_robin_update_distrib();
  EXPECT_EQ(sine_robin_get_distrib_height_fine_frac(), 199.0f);
  EXPECT_NEAR(sine_robin_get_distrib(819), 0.0025f, 1e-6f);
  sine_robin_set_distrib_function(2);
  sine_robin_update_distrib();
  EXPECT_EQ(sine_robin_get_distrib_height_fine_frac(), 199.0f);

  // An unknown shape leaves the table as the last rebuild left it.
  sine_robin_set_distrib_height_fine_frac(0.0f);
  sine_robin_update_distrib();
  const float at_819 = sine_robin_get_distrib(819);
  sine_robin_set_distrib_function(4);
  rec.sine_robin_distrib_center = 0.9f;
  sine_robin_update_distrib();
  EXPECT_EQ(sine_robin_get_distrib(819), at_819);
  EXPECT_EQ(sine_robin_get_distrib(1825), 0.0f);
}

// More voices with tables of their own than the module keeps: each rebuild
// must still show and play the table of the voice it was made for.
TEST_F(SineRobin, EveryRebuildServesItsOwnVoice) {
  constexpr int n = sine_robin_distrib_size;
  static sine_robin_params voices[20];
  std::vector<float> distrib(n), marks(n);
  for (int round = 0; round < 2; ++round) {
    for (int v = 0; v < 20; ++v) {
      voices[v] = {0.0f, 0.0f, static_cast<float>(v) / 20.0f};
      sine_robin_set_params(&voices[v]);
      sine_robin_refresh_parameters();
      const int peak = static_cast<int>(roundf(2028.0f * voices[v].sine_robin_distrib_center));
      EXPECT_FLOAT_EQ(sine_robin_get_distrib(peak), 0.5f) << v;
      float mn, mx;
      makeDistriByParting(n, 20, 2048, voices[v].sine_robin_distrib_center, 0.5f, distrib.data(), marks.data(), &mn,
                          &mx);
      gorlax_rand_local replay = gorlax_rand_take();
      float s;
      makeSineRobin(1, &s, 48000);
      const float rnda = static_cast<float>(replay()) / 32767.0f;
      EXPECT_EQ(voices[v].sine_robin_freq, static_cast<float>(sine_robin_draw_freq(marks.data(), rnda))) << v;
    }
  }
  sine_robin_set_params(&rec);
}

TEST_F(SineRobin, CentreOfALowNoteKeepsThePeakInTheTable) {
  // Note 0 without self control gives a negative centre: the peak goes to 0.
  sine_robin_init_values_form_klavier(0.0f, 12.0f, 131.0f);
  EXPECT_LT(rec.sine_robin_distrib_center, 0.0f);
  sine_robin_update_distrib();
  EXPECT_FLOAT_EQ(sine_robin_get_distrib(0), 0.5f);
  EXPECT_FLOAT_EQ(sine_robin_get_distrib(1), 0.25f);
}

// The voices in one pass give the bits of the voices selected, refreshed and
// made one after the other, summed in slot order or apart, their records and
// the random source's end state included, on each instruction set: tables
// of draws (smooth, equal) and the search (spiky above 1: its running sum
// falls); phases near a whole number, sines' arguments past 120, phases past
// 2^30; blocks that do not end on a chunk.
TEST_F(SineRobin, VoicesInOnePassAreTheVoicesOneByOne) {
  struct Shape {
    int function;
    float height;
  };
  const Shape shapes[] = {{2, 0.5f}, {1, 1.5f}, {0, 0.5f}};
  const float starts[] = {0.0f, 0.9995f, 25.3f, 3.0e9f, 7.25f};
  static sine_robin_params alone[16], together[16];
  sine_robin_params* records[16];
  const bool had_avx2 = gorlax_lanes_avx2();
  for (const bool avx2 : {false, true}) {
    if (gorlax_lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    for (const Shape& shape : shapes) {
      sine_robin_set_distrib_function(shape.function);
      sine_robin_set_distrib_height(shape.height);
      for (const int count : {2, 3, 5, 16})
        for (const int length : {1, 6, 129, 1024})
          for (const bool apart : {false, true}) {
            SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " shape " << shape.function << " voices " << count
                                            << " length " << length << " apart " << apart);
            for (int v = 0; v < count; ++v) {
              alone[v] = {static_cast<float>(37 * v % 2048), starts[v % 5], static_cast<float>(v) / 16.0f};
              together[v] = alone[v];
              records[v] = &together[v];
            }
            const auto n = static_cast<std::size_t>(length);
            const unsigned seed = 1234u + static_cast<unsigned>(count * 7 + length);
            gorlax_srand(seed);
            std::vector<std::vector<float>> expected(static_cast<std::size_t>(count), std::vector<float>(n));
            std::vector<float> sum(n);
            for (int v = 0; v < count; ++v) {
              sine_robin_set_params(&alone[v]);
              sine_robin_refresh_parameters();
              makeSineRobin(length, expected[v].data(), 48000);
              for (std::size_t k = 0; k < n; ++k) sum[k] = v == 0 ? expected[v][k] : sum[k] + expected[v][k];
            }
            const std::uint32_t end = gorlax_rand_take().next;

            gorlax_srand(seed);
            std::vector<std::vector<float>> got(static_cast<std::size_t>(count), std::vector<float>(n, 9.0f));
            std::vector<float*> blocks;
            for (std::vector<float>& b : got) blocks.push_back(b.data());
            std::vector<float> mix(n, 9.0f), scratch(n, 9.0f);
            makeSineRobinVoices(records, count, length, mix.data(), scratch.data(), 48000,
                                apart ? blocks.data() : nullptr);
            if (apart)
              for (int v = 0; v < count; ++v)
                EXPECT_EQ(std::memcmp(got[v].data(), expected[v].data(), n * sizeof(float)), 0) << "voice " << v;
            else
              EXPECT_EQ(std::memcmp(mix.data(), sum.data(), n * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(together, alone, static_cast<std::size_t>(count) * sizeof(sine_robin_params)), 0);
            EXPECT_EQ(gorlax_rand_take().next, end);
          }
    }
  }
  gorlax_lanes_use_avx2(had_avx2);
  sine_robin_set_params(&rec);
}

}  // namespace
