#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "generators/gorlax_sines.h"

namespace {

// Counts the values whose block sine differs from sinf in any bit, and
// keeps the first of them for the message.
struct Mismatch {
  long count = 0;
  float first = 0.0f;
};

Mismatch compare_with_sinf(const std::vector<float>& in) {
  std::vector<float> out = in;
  gorlax_sines(out.data(), static_cast<int>(out.size()));
  Mismatch m;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(sinf(in[i])) && m.count++ == 0)
      m.first = in[i];
  return m;
}

std::vector<float> floats_from_bits(std::uint64_t from, std::uint64_t to, std::uint64_t stride) {
  std::vector<float> v;
  for (std::uint64_t b = from; b < to; b += stride) v.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
  return v;
}

// Every range of the library's sinf: every 4099th bit pattern of all floats
// (both signs, NaNs and infinities), every 1009th float of the phases
// SineRobin plays (0 ... 126), and each float next to the ranges' bounds
// (2^-12, pi/4, every quadrant edge k * pi/4 up to 120, 120 itself).
TEST(Sines, BitForBitTheLibrarySine) {
  std::vector<float> edges = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 0x1p-12f, 120.0f, -120.0f};
  for (int k = 1; k <= 153; ++k) edges.push_back(static_cast<float>(k * M_PI / 4));
  std::vector<float> near_edges;
  for (const float e : edges) {
    float a = e, b = e;
    for (int s = 0; s < 64; ++s) {
      near_edges.push_back(a);
      near_edges.push_back(-b);
      a = std::nextafter(a, 0.0f);
      b = std::nextafter(b, INFINITY);
    }
  }
  struct Case {
    const char* name;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"all floats", floats_from_bits(0, std::uint64_t{1} << 32, 4099)},
      {"phases", floats_from_bits(0, std::bit_cast<std::uint32_t>(126.0f), 1009)},
      {"range edges", near_edges},
  };
  for (const Case& c : cases) {
    const Mismatch m = compare_with_sinf(c.values);
    EXPECT_EQ(m.count, 0) << c.name << ": first at " << m.first << " of " << c.values.size();
  }
}

// Blocks of every length 0 ... 9 (the four-lane steps and the rest), with a
// value beyond 120 in the middle of a group of four.
TEST(Sines, EveryLengthAndMixedGroups) {
  const std::vector<float> values = {0.5f, 2.0f, 1e-5f, 130.0f, -3.0f, 7.5f, 1000.0f, 0.78f, 119.9f};
  for (std::size_t n = 0; n <= values.size(); ++n) {
    std::vector<float> v(values.begin(), values.begin() + static_cast<long>(n));
    v.push_back(42.0f);  // past the block: must stay as it is
    gorlax_sines(v.data(), static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(v[i], sinf(values[i])) << "n=" << n << " i=" << i;
    EXPECT_EQ(v[n], 42.0f) << "n=" << n;
  }
}

}  // namespace
