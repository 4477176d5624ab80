// Not a test: the search that proposed the factory patches. For each
// generator it draws random settings within their ranges, renders and
// measures each (tests/sound_measure.h), keeps those that sound and stay
// inside full scale with one note (and above 60 Hz), and picks eight that lie farthest apart
// from each other (each new one the farthest from those picked). It prints
// them as rows of the table in patch/gorlax_factory_patches.cpp (to be named
// by how they sound) with their measures.
//
//   build/tests/gorlax_factory_search [candidates per generator]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/gorlax_engine.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "patch/gorlax_factory_patches.h"
#include "patch/gorlax_patch_param.h"
#include "patch/gorlax_patch_records.h"
#include "sound_measure.h"

namespace {

using namespace sound_measure;

struct Candidate {
  factory_patch patch;
  std::string row;  // as a table row
  Sound sound;
};

factory_value fv(const char* key, float v) { return {key, {v}}; }
factory_value iv(const char* key, int v) { return {key, {static_cast<float>(v)}, true}; }

Candidate draw(int g, std::mt19937& rng) {
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto logu = [&](double lo, double hi) { return std::exp(uni(std::log(lo), std::log(hi))); };
  char row[256];
  Candidate c;
  switch (g) {
    case 0: {
      const float d = static_cast<float>(logu(0.002, 1.0)), f = static_cast<float>(logu(30, 9000));
      const int mode = whole(0, 1);
      c.patch = {"chain", "?", "", {fv("chain_delta", d), fv("chain_freq", f), iv("chain_mode", mode)}};
      std::snprintf(row, sizeof row, "chain(\"?\", \"\", %.4ff, %.1ff, %d),", d, f, mode);
      break;
    }
    case 1: {
      const float h = static_cast<float>(uni(0.02, 1.0));
      const int low = whole(20, 1500), high = whole(low + 50, 2048), shape = whole(0, 3);
      c.patch = {"sine_robin", "?", "",
                 {fv("distrib_center", 0.5f), fv("distrib_height", h), fv("distrib_height_fine_frac", 0.0f),
                  iv("distrib_low", low), iv("distrib_high", high), iv("distrib_function", shape)}};
      std::snprintf(row, sizeof row, "robin(\"?\", \"\", %.3ff, 0.0f, %d, %d, %d),", h, low, high, shape);
      break;
    }
    case 2: {
      const float hill = static_cast<float>(uni(0.0, 1.0)), var = static_cast<float>(uni(0.0, 1.0));
      const int mowed = whole(0, 1);
      c.patch = {"sine_grass", "?", "",
                 {fv("grass_freq", 440.0f), fv("grass_hill_fraction", hill), iv("grass_mowed", mowed),
                  fv("lawn_length_variation_frac", var)}};
      std::snprintf(row, sizeof row, "grass(\"?\", \"\", %.3ff, %d, %.3ff),", hill, mowed, var);
      break;
    }
    case 3: {
      const int trains = static_cast<int>(logu(1, 100)), highest = static_cast<int>(logu(200, 20000));
      const int step = whole(1, 100), random_on = whole(0, 1), range = whole(1, step);
      c.patch = {"nadelper", "?", "",
                 {fv("nadelper_nadel_size", 0.1f), iv("nadelper_num_freqs", trains), iv("nadelper_lowest_freq", 40),
                  iv("nadelper_highest_freq", highest), iv("nadelper_freq_step_size", step),
                  iv("nadelper_random_step_size_active", random_on), iv("nadelper_step_size_random_range", range)}};
      std::snprintf(row, sizeof row, "needles(\"?\", \"\", %d, %d, %d, %d, %d),", trains, highest, step, random_on,
                    range);
      break;
    }
    case 4: {
      const float init = static_cast<float>(uni(0.02, 1.0));
      const int mode = whole(0, 3);
      const int opt = mode == 0 ? whole(0, 9) : mode == 2 ? static_cast<int>(logu(10, 1000)) : 0;
      c.patch = {"samplecast", "?", "",
                 {{"samplecast_vorfakts", std::vector<float>(10, 0.5f)}, fv("samplecast_init_value", init),
                  iv("samplecast_mode", mode), iv("samplecast_mode_opt", opt)}};
      std::snprintf(row, sizeof row, "cast(\"?\", \"\", kHalf, %.3ff, %d, %d),", init, mode, opt);
      break;
    }
    default: {
      const float x = static_cast<float>(uni(0.05, 1.0)), y = static_cast<float>(uni(0.05, 1.0));
      const int depth = whole(1, 24);
      c.patch = {"spratz", "?", "",
                 {fv("spratz_x_fact", x), fv("spratz_y_fact", y), iv("spratz_depth", depth),
                  fv("spratz_samplerate", 64.0f)}};
      std::snprintf(row, sizeof row, "spratz(\"?\", \"\", %.3ff, %.3ff, %d),", x, y, depth);
      break;
    }
  }
  c.row = row;
  return c;
}

void load(const factory_patch& p, int number) {
  const std::map<std::string, std::string> values = gorlax_factory_entries(p);
  patch_values = &values;
  gorlax_patch_record(number)->load(p.name);
  patch_values = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  FILE* table = stdout;
  // The program's own lines go nowhere; the rows to a copy of stdout.
  table = fdopen(dup(1), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  init_freqs();
  misch_init();
  if (create_buffers(1024) != 0) return 1;
  samplecastConstructor();
  spratz_constructor();
  chain_set_self_control(1);  // Chain's patches are played with self control (its values are the note's otherwise)
  std::mt19937 rng(20261216);
  for (int g = 0; g < generator_count; ++g) {
    gorlax_switch_method(g);
    std::vector<Candidate> all;
    for (int k = 0; k < count; ++k) {
      Candidate c = draw(g, rng);
      load(c.patch, generator_at(g)->number);
      c.sound = sound_now(c.row);
      bool fine = true;
      for (const Measure& m : c.sound.note) fine = fine && m.rms > 0.002 && m.peak <= 0.95 && std::isfinite(m.rms);
      // Audible: not a slow drift below the hearing range; a chord that stays
      // near full scale (four voices add up).
      fine = fine && c.sound.note[1].centroid >= 60 && c.sound.note[1].zcr >= 50 && c.sound.chord.peak <= 2.0;
      if (fine) all.push_back(c);
    }
    std::vector<std::size_t> picked;
    std::vector<double> nearest(all.size(), 1e9), apart(all.size(), 0);
    for (int n = 0; n < 8 && picked.size() < all.size(); ++n) {
      std::size_t best = 0;
      // The first: the loudest; then each the farthest from those picked.
      for (std::size_t k = 0; k < all.size(); ++k) {
        const double score = picked.empty() ? all[k].sound.note[1].rms : nearest[k];
        const double best_score = picked.empty() ? all[best].sound.note[1].rms : nearest[best];
        if (score > best_score) best = k;
      }
      picked.push_back(best);
      apart[best] = picked.size() == 1 ? 0 : nearest[best];
      for (std::size_t k = 0; k < all.size(); ++k) nearest[k] = std::min(nearest[k], distance(all[k].sound, all[best].sound));
    }
    std::fprintf(table, "// %s: %zu of %d candidates sound inside full scale\n", generator_at(g)->patch_word,
                 all.size(), count);
    for (std::size_t k : picked) {
      std::fprintf(table, "%s  // apart from those picked before: %.2f\n", all[k].row.c_str(), apart[k]);
      std::fflush(table);
      std::FILE* keep = stdout;
      stdout = table;
      print("", all[k].sound);
      stdout = keep;
    }
  }
  return 0;
}
