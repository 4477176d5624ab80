/*
 * Builds distribution tables with the four builders (equal, spiky, smooth, redistributed) and
 * compares each entry, each running mark and the minimum and maximum with hand-computed values.
 * Each build writes into buffers that have a guard entry on both sides, so any write outside the
 * table fails the test. The small cases of eight entries cover centres, heights, divisors and
 * ranges at and beyond their limits. Two full-size tests check the start values and where the peak
 * lands at extreme ranges.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "generators/gorlax_distribs.h"

namespace {

// Selects which builder build calls.
enum Shape { kEqual, kSpiky, kSmooth, kUmver };

struct Table {
  std::vector<float> distrib, marks;
  // Both start at −1, so a builder that writes neither value shows up in the test.
  float minimum = -1.0f, maximum = -1.0f;
};

// Calls the builder for the chosen shape on a table of the given size, checks that all four guard
// entries still hold −7, and returns only the inner entries.
Table build(Shape shape, int size, int low, int high, float center, float param) {
  Table t;
  // One guard entry on each side catches a write outside the table.
  std::vector<float> d(static_cast<std::size_t>(size) + 2, -7.0f), m(static_cast<std::size_t>(size) + 2, -7.0f);
  float* dp = d.data() + 1;
  float* mp = m.data() + 1;
  switch (shape) {
    case kEqual: makeEqualDistribution(size, low, high, dp, mp, &t.minimum, &t.maximum); break;
    case kSpiky: makeDistri(size, low, high, center, param, dp, mp, &t.minimum, &t.maximum); break;
    case kSmooth: makeDistriByParting(size, low, high, center, param, dp, mp, &t.minimum, &t.maximum); break;
    case kUmver: makeDistriByUmverteilung(size, low, high, center, param, dp, mp, &t.minimum, &t.maximum); break;
  }
  EXPECT_EQ(d.front(), -7.0f);
  EXPECT_EQ(d.back(), -7.0f);
  EXPECT_EQ(m.front(), -7.0f);
  EXPECT_EQ(m.back(), -7.0f);
  t.distrib.assign(dp, dp + size);
  t.marks.assign(mp, mp + size);
  return t;
}

struct Case {
  const char* name;
  Shape shape;
  int low, high;
  float center, param;
  std::array<float, 8> distrib;
  // An empty list means the expected marks are the running sum of distrib, as computed in the test
  // loop.
  std::vector<float> marks;  // empty: the running sum of distrib
  float minimum, maximum;
};

// Every table that is filled sums to 1, so its last mark is 1. For example, smooth_half gives
// 0.0625 + 0.0625 + 0.125 + 0.5 + 0.25 = 1. Tables of height 0 or width 0 stay empty, with the
// minimum left at 1 and the maximum at 0.
const Case kCases[] = {
    {"spiky_half", kSpiky, 0, 5, 0.5f, 0.5f, {0.05f, 0.1f, 0.15f, 0.5f, 0.2f, 0, 0, 0},
     {0.05f, 0.15f, 0.3f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.05f, 0.5f},
    {"spiky_not_shifted_by_low", kSpiky, 3, 8, 0.5f, 0.5f, {0.05f, 0.1f, 0.15f, 0.5f, 0.2f, 0, 0, 0}, {}, 0.05f, 0.5f},
    {"spiky_centre_0", kSpiky, 0, 5, 0.0f, 0.5f, {0.5f, 0.2f, 0.15f, 0.1f, 0.05f, 0, 0, 0}, {}, 0.05f, 0.5f},
    {"spiky_centre_1", kSpiky, 0, 5, 1.0f, 0.5f, {0, 0.05f, 0.1f, 0.15f, 0.2f, 0.5f, 0, 0}, {}, 0.05f, 0.5f},
    {"spiky_height_0", kSpiky, 0, 5, 0.5f, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 0.0f},
    {"spiky_height_1", kSpiky, 0, 5, 0.5f, 1.0f, {0, 0, 0, 1.0f, 0, 0, 0, 0}, {}, 1.0f, 1.0f},
    {"smooth_half", kSmooth, 0, 5, 0.5f, 0.5f, {0.0625f, 0.0625f, 0.125f, 0.5f, 0.25f, 0, 0, 0}, {}, 0.0625f, 0.5f},
    {"smooth_divisor_1", kSmooth, 0, 5, 0.5f, 1.0f, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0, 0, 0}, {}, 0.2f, 0.2f},
    {"umver_half", kUmver, 0, 5, 0.5f, 0.5f, {0.0125f, 0.0375f, 0.1f, 0.6f, 0.25f, 0, 0, 0}, {}, 0.0125f, 0.6f},
    {"umver_part_0", kUmver, 0, 5, 0.5f, 0.0f, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0, 0, 0}, {}, 0.2f, 0.2f},
    {"umver_part_1", kUmver, 0, 5, 0.5f, 1.0f, {0, 0, 0, 1.0f, 0, 0, 0, 0}, {}, 1.0f, 1.0f},
    {"equal_2_6", kEqual, 2, 6, 0, 0, {0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0},
     {0, 0, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}, 0.25f, 0.25f},
    {"equal_reversed", kEqual, 6, 2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 1, 1}, 0.125f, 0.125f},
    // Decisions: a centre outside 0 ... 1 counts as the nearer end; low and
    // high are taken within the table; a width of 0 leaves the table empty.
    {"centre_below_0", kSpiky, 0, 5, -0.3f, 0.5f, {0.5f, 0.2f, 0.15f, 0.1f, 0.05f, 0, 0, 0}, {}, 0.05f, 0.5f},
    {"centre_above_1", kSmooth, 0, 5, 1.7f, 0.5f, {0, 0.0625f, 0.0625f, 0.125f, 0.25f, 0.5f, 0, 0}, {}, 0.0625f, 0.5f},
    {"range_beyond_table", kUmver, -40, 30, 1.0f, 1.0f, {0, 0, 0, 0, 0, 0, 0, 1.0f}, {}, 1.0f, 1.0f},
    {"equal_beyond_table", kEqual, -4, 12, 0, 0, {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f},
     {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f}, 0.125f, 0.125f},
    {"width_0_spiky", kSpiky, 4, 4, 0.5f, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 0.0f},
    {"width_0_smooth", kSmooth, 4, 4, 0.5f, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 0.0f},
    {"width_0_umver", kUmver, 4, 4, 0.5f, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 0.0f},
};

// Parametrised fixture: each entry of kCases runs TableOfEight once.
class DistribCases : public ::testing::TestWithParam<Case> {};

TEST_P(DistribCases, TableOfEight) {
  const Case& c = GetParam();
  const Table t = build(c.shape, 8, c.low, c.high, c.center, c.param);
  float sum = 0.0f;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(t.distrib[i], c.distrib[i], 1e-6f) << "distrib[" << i << "]";
    sum += t.distrib[i];
    const float mark = c.marks.empty() ? sum : c.marks[i];
    EXPECT_NEAR(t.marks[i], mark, 1e-6f) << "dist_marks[" << i << "]";
  }
  EXPECT_NEAR(t.minimum, c.minimum, 1e-6f);
  EXPECT_NEAR(t.maximum, c.maximum, 1e-6f);
}

// Each case's name becomes its test name, so names have to be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Shapes, DistribCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Distribs, FullSizeStartValuesPeakAt819) {
  // The SineRobin's start values: smooth, divisor 0.5, low 20, high 2048,
  // with the centre of note 60.
  const Table t = build(kSmooth, 2048, 20, 2048, 0.40396f, 0.5f);
  EXPECT_FLOAT_EQ(t.distrib[819], 0.5f);
  EXPECT_FLOAT_EQ(t.distrib[820], 0.25f);
  EXPECT_FLOAT_EQ(t.distrib[818], 0.125f);
  EXPECT_FLOAT_EQ(t.distrib[821], 0.0625f);
  // Entries far from the peak hold powers of 0.5 that have underflowed to 0.
  EXPECT_EQ(t.distrib[0], 0.0f);  // the powers of 0.5 have left the float range
  EXPECT_EQ(t.distrib[2027], 0.0f);
  EXPECT_FLOAT_EQ(t.marks[2047], 1.0f);
  EXPECT_FLOAT_EQ(t.maximum, 0.5f);
}

TEST(Distribs, PeakStaysInsideTheTableAtEveryExtreme) {
  // Full width with the centre at 1.0 would put the peak on index 2048.
  for (Shape s : {kSpiky, kSmooth, kUmver}) {
    for (float centre : {1.0f, 2.5f, -1.0f}) {
      // The range ±100000 lies far outside the table and is taken within it, so the peak has to
      // land on an end index.
      const Table t = build(s, 2048, -100000, 100000, centre, 0.5f);
      // Centres 1.0 and 2.5 count as 1 and place the peak at 2047. Centre −1 counts as 0 and
      // places it at 0.
      const int expected_peak = centre > 0.5f ? 2047 : 0;
      EXPECT_FLOAT_EQ(t.distrib[expected_peak], t.maximum) << s << " " << centre;
      // Float sums over 2048 entries can stray slightly from 1, hence the looser tolerance.
      EXPECT_NEAR(t.marks[2047], 1.0f, 1e-4f) << s << " " << centre;
    }
  }
}

}  // namespace
