// The plot's drawing without a window: whatever range, centre, step and table
// values arrive (patch values reach the generator unchecked), it reads only
// the 2048 table entries, writes only its 5000 pixels, reports indices
// outside the table and still draws a connected curve.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generators/gorlax_distrib_plot.h"
#include "tests/test_support.h"

namespace {

constexpr std::uint32_t kGuard = 0xDEADBEEFu;
constexpr int kGuardWords = 64;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  int low, high;
  float centre;
  int step;
  int a_bad, b_bad;  // reports of indices outside the table
};

// A smooth-looking table with a peak at 1014 and a few odd entries.
sine_robin_distrib_snapshot table_for(const Case& c) {
  sine_robin_distrib_snapshot s{};
  for (int i = 0; i < sine_robin_distrib_size; ++i) s.distrib[i] = std::ldexp(1.0f, -1 - std::abs(i - 1014) / 8);
  s.maximum = 0.5f;
  s.minimum = s.distrib[0];
  s.low = c.low;
  s.high = c.high;
  s.center = c.centre;
  return s;
}

// Every pixel is white or its row's background, and each column holds one
// run of white pixels that touches its left neighbour's run.
void expect_sound_picture(const std::uint32_t* px) {
  int prev_top = -1, prev_bottom = -1;
  for (int k = 0; k < distrib_plot_width; ++k) {
    int top = -1, bottom = -1;
    for (int r = 0; r < distrib_plot_height; ++r) {
      const std::uint32_t p = px[r * distrib_plot_width + k];
      if (p == distrib_plot_curve_colour) {
        if (top < 0) top = r;
        EXPECT_TRUE(bottom < 0 || bottom == r - 1) << "column " << k << " has a gap";
        bottom = r;
      } else {
        EXPECT_EQ(p, distrib_plot_background(r)) << "column " << k << " row " << r;
      }
    }
    ASSERT_GE(top, 0) << "column " << k << " has no curve";
    if (k > 0) {
      EXPECT_TRUE(top <= prev_bottom + 1 && bottom >= prev_top - 1) << "column " << k << " is not connected";
    }
    prev_top = top;
    prev_bottom = bottom;
  }
}

TEST(DistribPlot, AnyRangeCentreAndStepStaysInsideTableAndPixels) {
  const Case cases[] = {
      {"start values", 20, 2048, 0.5f, 20, 0, 0},
      {"high 0: the column is 0 / 0", 0, 0, 0.5f, 20, 0, 0},
      {"high 0 with a peak: the column is infinite", -2048, 0, 1.0f, 20, 0, 0},
      {"low above high", 2048, 20, 0.5f, 20, 0, 0},
      {"centre NaN counts as 0", 20, 2048, kNaN, 20, 0, 0},
      // A centre far outside 0 ... 1 moves the peak far off the plot: every
      // column's index then lies outside the table.
      {"centre far above 1", 20, 2048, 1e30f, 20, 0, 100},
      {"centre far below 0", 20, 2048, -1e30f, 20, 100, 0},
      {"centre infinite", 20, 2048, kInf, 1, 0, 100},
      {"step 0 counts as 1", 20, 2048, 0.5f, 0, 0, 0},
      {"negative step counts as 1", 20, 2048, 0.5f, -40, 0, 0},
      {"the largest step", 20, 2048, 0.5f, INT_MAX, 0, 0},
      // Centre 2048, column 50: the right half's 50 columns lie past the table.
      {"high past the table", 0, 4096, 0.5f, 20, 50, 0},
      // Centre 100, column 100: the left half reaches -20 ... -80.
      {"low below the table", -100, 100, 0.5f, 20, 0, 4},
      // Centre 2^31, column 100: the left half's 100 columns lie past it.
      {"the widest int range", INT_MIN, INT_MAX, 0.5f, 20, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sine_robin_distrib_snapshot snap = table_for(c);
    std::vector<std::uint32_t> buf(distrib_plot_pixels + 2 * kGuardWords, kGuard);
    std::uint32_t* px = buf.data() + kGuardWords;
    distrib_plot_result res{};
    const std::string out =
        gtest_support::capture_stdout([&] { res = distrib_plot_draw(snap, c.step, px); });
    for (int g = 0; g < kGuardWords; ++g) {
      ASSERT_EQ(buf[g], kGuard) << "written before the pixels";
      ASSERT_EQ(buf[kGuardWords + distrib_plot_pixels + g], kGuard) << "written after the pixels";
    }
    expect_sound_picture(px);
    EXPECT_EQ(count(out, "A bad ix "), c.a_bad) << out;
    EXPECT_EQ(count(out, "B bad ix "), c.b_bad) << out;
    // Right half, then left half.
    const std::size_t a = out.find("After ze new loops A\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_EQ(out.find("A bad ix", a), std::string::npos);
    EXPECT_NE(out.find("After ze new loops B\n", a), std::string::npos);
    // What was plotted came from the table.
    if (res.right_shown >= res.left_shown) {
      EXPECT_GE(res.left_shown, 0);
      EXPECT_LT(res.right_shown, sine_robin_distrib_size);
    }
  }
}

TEST(DistribPlot, ReportsTheFirstIndexPastTheTable) {
  const sine_robin_distrib_snapshot snap = table_for({"", 0, 4096, 0.5f, 20, 0, 0});
  std::vector<std::uint32_t> px(distrib_plot_pixels);
  const std::string out = gtest_support::capture_stdout([&] { distrib_plot_draw(snap, 20, px.data()); });
  EXPECT_NE(out.find("A bad ix 2048\nA bad ix 2068\n"), std::string::npos) << out;
}

// Odd table values (a patch's height outside 0 ... 1 makes negative
// entries) keep every row inside the picture.
TEST(DistribPlot, NegativeNaNAndInfiniteEntriesStayInsideThePicture) {
  const float odd[] = {-1.0f, kNaN, kInf, -kInf, 1e30f, 0.5f};
  for (const float v : odd) {
    SCOPED_TRACE(v);
    sine_robin_distrib_snapshot snap = table_for({"", 20, 2048, 0.0f, 1, 0, 0});
    for (int i = 0; i < sine_robin_distrib_size; i += 3) snap.distrib[i] = v;
    std::vector<std::uint32_t> px(distrib_plot_pixels);
    gtest_support::capture_stdout([&] { distrib_plot_draw(snap, 1, px.data()); });
    expect_sound_picture(px.data());
  }
}

}  // namespace
