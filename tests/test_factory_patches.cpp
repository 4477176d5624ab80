// The factory patches as they sound: each is rendered offline through the
// mixer (one voice at notes 48, 60 and 72, and a four-note chord), measured
// (RMS, peak, spectral centroid, zero crossings, spectral flatness), and
// checked: it sounds, a single note stays inside full scale, and it differs
// clearly from every other factory patch of its generator in at least one
// measure. The table of measures is printed; it is how the patches were
// designed and compared (run this test binary alone to see it).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "patch/gorlax_factory_patches.h"
#include "patch/gorlax_patch_select.h"
#include "patch_fixture.h"
#include "sound_measure.h"

using gtest_support::capture_stdout;

namespace {

using namespace sound_measure;

class FactoryPatches : public patch_test::PatchDir {};

TEST_F(FactoryPatches, EachSoundsInsideFullScaleAndDiffersFromTheOthersOfItsGenerator) {
  for (int g = 0; g < generator_count; ++g) {
    const char* dir = generator_at(g)->patch_word;
    SCOPED_TRACE(dir);
    gorlax_switch_method(g);
    // Chain's step size and band are the note's unless self control is on:
    // its patches are made to be played with it.
    chain_set_self_control(g == 0 ? 1 : 0);
    std::vector<Sound> sounds;
    for (const factory_patch& p : gorlax_factory_patches()) {
      if (std::string(p.directory) != dir) continue;
      int loaded = 0;
      capture_stdout([&] { loaded = gorlax_patch_file_load(p.name); });
      ASSERT_EQ(loaded, 1) << p.name;
      Sound s;
      capture_stdout([&] { s = sound_now(p.name); });
      print(dir, s);
      for (const Measure& m : s.note) {
        EXPECT_GT(m.rms, 0.001) << p.name << " is nearly silent";
        EXPECT_LE(m.peak, 1.0) << p.name << " goes beyond full scale with one note";
        EXPECT_TRUE(std::isfinite(m.rms)) << p.name;
      }
      sounds.push_back(s);
    }
    for (std::size_t a = 0; a < sounds.size(); ++a)
      for (std::size_t b = a + 1; b < sounds.size(); ++b)
        EXPECT_GE(distance(sounds[a], sounds[b]), 1.0) << sounds[a].name << " and " << sounds[b].name << " sound alike";
  }
  chain_set_self_control(0);
}

}  // namespace
