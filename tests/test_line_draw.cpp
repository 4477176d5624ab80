// The glyph drawer: strokes cell by cell, and clipping at the grid's edges.
#include "scope/gorlax_line_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using gtest_support::capture_stdout;

namespace {

using Cell = std::pair<int, int>;  // (x, y)
using Stroke = std::array<float, 4>;

std::vector<Cell> diagonal(int n) {
  std::vector<Cell> cells;
  for (int i = 0; i < n; ++i) cells.push_back({i, i});
  return cells;
}

std::vector<Cell> row(int y, int x0, int x1) {
  std::vector<Cell> cells;
  for (int x = x0; x <= x1; ++x) cells.push_back({x, y});
  return cells;
}

struct Case {
  const char* name;
  int width, height;
  std::vector<Stroke> strokes;
  int xpos, ypos;
  std::vector<Cell> expected;  // the set cells, row by row
};

// Guard cells before and after the grid catch any write outside it.
constexpr int kGuard = 256;
constexpr int kGuardValue = 7;

struct Drawn {
  std::vector<Cell> cells;
  bool guards_intact = true;
  bool only_zero_or_one = true;
};

Drawn draw(const Case& c) {
  const int cells = c.width * c.height;
  std::vector<int> buf(static_cast<std::size_t>(cells + 2 * kGuard), kGuardValue);
  std::fill(buf.begin() + kGuard, buf.begin() + kGuard + cells, 0);
  for (const Stroke& s : c.strokes) draw_lines(buf.data() + kGuard, s.data(), c.width, c.height, c.xpos, c.ypos);
  Drawn d;
  for (int i = 0; i < kGuard; ++i)
    d.guards_intact = d.guards_intact && buf[i] == kGuardValue && buf[kGuard + cells + i] == kGuardValue;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const int v = buf[kGuard + y * c.width + x];
      d.only_zero_or_one = d.only_zero_or_one && (v == 0 || v == 1);
      if (v == 1) d.cells.push_back({x, y});
    }
  return d;
}

std::vector<Cell> sorted(std::vector<Cell> cells) {
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return cells;
}

TEST(DrawLines, SetsTheCellsOfEachStroke) {
  const Case cases[] = {
      {"diagonal", 100, 100, {{0, 0, 1, 1}}, 0, 0, diagonal(100)},
      {"diagonal drawn from the other end", 100, 100, {{1, 1, 0, 0}}, 0, 0, diagonal(100)},
      {"equal ends: one cell", 10, 10, {{0.3f, 0.6f, 0.3f, 0.6f}}, 0, 0, {{3, 5}}},
      {"row 0", 10, 10, {{0, 0, 1, 0}}, 0, 0, row(0, 0, 9)},
      {"halves away from zero",
       11,
       11,
       {{0, 0, 1, 0.5f}},
       0,
       0,
       {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}, {10, 5}}},
      {"steep stroke", 5, 9, {{0, 0, 1, 1}}, 0, 0, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {4, 7}, {4, 8}}},
      {"two strokes: their union", 4, 4, {{0, 0, 1, 0}, {0, 0, 0, 1}}, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"shifted by whole cells", 10, 10, {{0, 0, 0.5f, 0}}, 2, 3, row(3, 2, 7)},
      {"a one-cell grid", 1, 1, {{0, 0, 1, 1}}, 0, 0, {{0, 0}}},
      // Clipped: what lies outside the grid is left out, the rest is drawn.
      {"shifted past the right edge", 10, 10, {{0, 0, 1, 0}}, 5, 0, row(0, 5, 9)},
      {"shifted past the left and bottom edges", 10, 10, {{0, 0, 1, 1}}, -3, -8, {{5, 0}, {6, 1}}},
      {"ends beyond 0 ... 1", 10, 10, {{-1, -1, 2, 2}}, 0, 0, diagonal(10)},
      {"minor axis leaves the grid", 10, 10, {{0, 0.5f, 1, 1.5f}}, 0, 0, {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}}},
      {"millions of cells long", 10, 10, {{0, 0, 1e6f, 0}}, 0, 0, row(0, 0, 9)},
      {"wholly outside", 10, 10, {{0, 0, 1, 1}}, 100, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c);
    EXPECT_EQ(sorted(d.cells), sorted(c.expected));
    EXPECT_TRUE(d.guards_intact);
    EXPECT_TRUE(d.only_zero_or_one);
  }
}

TEST(DrawLines, StrokesWithoutCellsAreRefusedWithAMessage) {
  const float nan = std::nanf("");
  const Case cases[] = {
      {"NaN", 10, 10, {{0, 0, nan, 1}}, 0, 0, {}},
      {"infinity", 10, 10, {{0, -INFINITY, 1, 1}}, 0, 0, {}},
      {"beyond 2^24 cells", 10, 10, {{0, 0, 1e7f, 0}}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d;
    const std::string out = capture_stdout([&] { d = draw(c); });
    EXPECT_TRUE(d.cells.empty());
    EXPECT_TRUE(d.guards_intact);
    EXPECT_NE(out.find("lies too far outside its grid; not drawn."), std::string::npos) << out;
  }
}

}  // namespace
