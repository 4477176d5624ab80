// The generators' floating-point setters: NaN and the infinities are refused
// with a message and change nothing; the step size and the hill fraction
// refuse magnitudes whose product with a random draw overflows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_setting.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "test_support.h"

using gtest_support::capture_stdout;

namespace {

struct Setter {
  const char* message;  // how the refusal names the setting
  std::function<void(float)> set;
  std::function<float()> get;
};

const std::vector<Setter>& setters() {
  static const std::vector<Setter> all = {
      {"chain_delta", set_chain_delta, get_chain_delta},
      {"sined_chain_freq", set_sined_chain_freq, get_sined_chain_freq},
      {"sine_robin_distrib_center", sine_robin_set_distrib_center, sine_robin_get_distrib_center},
      {"sine_robin_distrib_height", sine_robin_set_distrib_height, sine_robin_get_distrib_height},
      {"sine_robin_distrib_height_fine_frac", sine_robin_set_distrib_height_fine_frac,
       sine_robin_get_distrib_height_fine_frac},
      {"grass_hill_fraction", sine_grass_set_grass_hill_fraction, sine_grass_get_grass_hill_fraction},
      {"lawn_length_variation_frac", sine_grass_set_lawn_length_variation_frac,
       sine_grass_get_lawn_length_variation_frac},
      {"sine_grass_freq", sine_grass_params_sine_grass_freq_set, sine_grass_params_sine_grass_freq_get},
      {"nadelper_nadel_size", nadelper_set_nadel_size, nadelper_get_nadel_size},
      {"samplecast_vorfakts[0]", [](float v) { samplecast_set_vorfakts(0, v); },
       [] { return samplecast_get_vorfakts(0); }},
      {"samplecast_vorfakts[9]", [](float v) { samplecast_set_vorfakts(9, v); },
       [] { return samplecast_get_vorfakts(9); }},
      {"samplecast_init_value", samplecast_set_init_value, samplecast_get_init_value},
      {"spratz x_fact", spratz_set_x_fact, spratz_get_x_fact},
      {"spratz y_fact", spratz_set_y_fact, spratz_get_y_fact},
      {"spratz samplerate", spratz_set_samplerate, spratz_get_samplerate},
  };
  return all;
}

TEST(Setting, EverySetterRefusesNanAndInfinitiesAndKeepsItsValue) {
  samplecastConstructor();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* printed;
  } bad[] = {{nan, "nan"}, {inf, "inf"}, {-inf, "-inf"}};
  for (const Setter& s : setters()) {
    s.set(0.375f);  // a value no setter starts with
    ASSERT_EQ(s.get(), 0.375f) << s.message;
    const int generation = spratz_get_degrade_id();
    for (const auto& b : bad) {
      const std::string said = capture_stdout([&] { s.set(b.value); });
      EXPECT_EQ(said, std::string("bad try to set ") + s.message + " (" + b.printed + "): not a finite number\n");
      EXPECT_EQ(s.get(), 0.375f) << s.message << " " << b.printed;
    }
    // A refused Spratz value starts no new generation (no voice restarts).
    EXPECT_EQ(spratz_get_degrade_id(), generation) << s.message;
  }
}

TEST(Setting, HugeFiniteValuesAreStoredAsGiven) {
  // No range check: only values that cannot give a finite sample are refused.
  for (const Setter& s : setters()) {
    for (float v : {-1.0e30f, 1.0e-40f, gorlax_setting_max_draw_factor}) {
      const std::string said = capture_stdout([&] { s.set(v); });
      EXPECT_EQ(said.find("bad try"), std::string::npos) << s.message << " " << v << ": " << said;
      EXPECT_EQ(s.get(), v) << s.message;
    }
  }
}

// The step size and the hill fraction are multiplied by a draw of up to
// 32767 before the division: beyond the limit that product overflows.
TEST(Setting, StepSizeAndHillFractionRefuseMagnitudesThatOverflow) {
  const float above = std::nextafter(gorlax_setting_max_draw_factor, std::numeric_limits<float>::max());
  const struct {
    const char* name;
    std::function<void(float)> set;
    std::function<float()> get;
  } cases[] = {{"chain_delta", set_chain_delta, get_chain_delta},
               {"grass_hill_fraction", sine_grass_set_grass_hill_fraction, sine_grass_get_grass_hill_fraction}};
  for (const auto& c : cases) {
    c.set(0.25f);
    for (float v : {above, -above, std::numeric_limits<float>::max()}) {
      const std::string said = capture_stdout([&] { c.set(v); });
      EXPECT_EQ(said.rfind(std::string("bad try to set ") + c.name + " (", 0), 0u) << said;
      EXPECT_NE(said.find("the magnitude is at most"), std::string::npos) << said;
      EXPECT_EQ(c.get(), 0.25f) << c.name;
    }
  }
  set_chain_delta(0.2f);
  sine_grass_set_grass_hill_fraction(0.1f);
}

// At the largest accepted magnitude every sample is still finite; one step
// above, the same blocks overflow (which is why it is refused).
TEST(Setting, TheLargestAcceptedStepAndHillGiveFiniteSamples) {
  const float above = std::nextafter(gorlax_setting_max_draw_factor, std::numeric_limits<float>::max());
  auto chain_block = [](float delta, std::size_t length = 4096) {
    chain_params r{0.0f, 0.0f, delta, 0.0f};
    chain_set_params(&r);
    std::vector<float> b(length);
    makeChain(static_cast<int>(b.size()), b.data());
    return b;
  };
  auto grass_block = [](float fraction) {
    sine_grass_params r{};
    sine_grass_set_params(&r);
    sine_grass_init_values(440.0f, 48000);
    std::vector<float> b(4096);
    const float kept = sine_grass_get_grass_hill_fraction();
    sine_grass_set_grass_hill_fraction(fraction);
    makeSineGrass(static_cast<int>(b.size()), b.data());
    sine_grass_set_grass_hill_fraction(kept);
    return b;
  };
  auto count_nonfinite = [](const std::vector<float>& b) {
    int n = 0;
    for (float v : b) n += std::isfinite(v) ? 0 : 1;
    return n;
  };
  gorlax_srand(7);
  for (float d : {gorlax_setting_max_draw_factor, -gorlax_setting_max_draw_factor})
    EXPECT_EQ(count_nonfinite(chain_block(d)), 0) << d;
  EXPECT_EQ(count_nonfinite(grass_block(gorlax_setting_max_draw_factor)), 0);
  // Above the limit the walk overflows: already at FLT_MAX / 32767, the
  // smallest value whose product with the largest draw is infinite, the first
  // draw of 32767 (about once in 32768 samples) makes it infinite for good.
  const float overflowing = std::numeric_limits<float>::max() / 32767.0f;
  ASSERT_GT(overflowing, above);
  const std::vector<float> walk = chain_block(overflowing, 1 << 18);
  EXPECT_GT(count_nonfinite(walk), 0);
  EXPECT_FALSE(std::isfinite(walk.back()));
}

}  // namespace
