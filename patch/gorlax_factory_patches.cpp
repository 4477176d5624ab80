#include "patch/gorlax_factory_patches.h"

#include <cstring>

#include "patch/gorlax_patch_param.h"

namespace {

factory_value f(const char* key, float v) { return {key, {v}}; }
factory_value i(const char* key, int v) { return {key, {static_cast<float>(v)}, true}; }
factory_value a(const char* key, std::vector<float> v) { return {key, std::move(v)}; }

// Chain: a note sets the step size, so a patch chooses the walk's kind and
// its band (the step size is kept for playing with self control on).
factory_patch chain(const char* name, const char* sound, float delta, float freq, int mode) {
  return {"chain", name, sound, {f("chain_delta", delta), f("chain_freq", freq), i("chain_mode", mode)}};
}

// SineRobin: a note sets the peak of the table; a patch chooses its height,
// shape and the frequency range it spans.
factory_patch robin(const char* name, const char* sound, float height, float fine, int low, int high, int shape) {
  return {"sine_robin",
          name,
          sound,
          {f("distrib_center", 0.5f), f("distrib_height", height), f("distrib_height_fine_frac", fine),
           i("distrib_low", low), i("distrib_high", high), i("distrib_function", shape)}};
}

// SineGrass: a note sets the half-wave length; a patch chooses the hill,
// the mowing and how much the lengths vary.
factory_patch grass(const char* name, const char* sound, float hill, int mowed, float variation) {
  return {"sine_grass",
          name,
          sound,
          {f("grass_freq", 440.0f), f("grass_hill_fraction", hill), i("grass_mowed", mowed),
           f("lawn_length_variation_frac", variation)}};
}

// Nadelper: a note sets the shortest period; a patch chooses the trains.
factory_patch needles(const char* name, const char* sound, int trains, int highest, int step, int random_on,
                      int random_range) {
  return {"nadelper",
          name,
          sound,
          {f("nadelper_nadel_size", 0.1f), i("nadelper_num_freqs", trains), i("nadelper_lowest_freq", 40),
           i("nadelper_highest_freq", highest), i("nadelper_freq_step_size", step),
           i("nadelper_random_step_size_active", random_on), i("nadelper_step_size_random_range", random_range)}};
}

// Samplecast: a note sets the factors; a patch chooses the start value, the
// read-out mode and its option (and factors for playing with self control).
factory_patch cast(const char* name, const char* sound, std::vector<float> factors, float init, int mode, int opt) {
  return {"samplecast",
          name,
          sound,
          {a("samplecast_vorfakts", std::move(factors)), f("samplecast_init_value", init), i("samplecast_mode", mode),
           i("samplecast_mode_opt", opt)}};
}

// Spratz: a note sets the samples per cycle; a patch chooses the path.
factory_patch spratz(const char* name, const char* sound, float x, float y, int depth) {
  return {"spratz",
          name,
          sound,
          {f("spratz_x_fact", x), f("spratz_y_fact", y), i("spratz_depth", depth), f("spratz_samplerate", 64.0f)}};
}

const std::vector<float> kHalf(10, 0.5f);

std::vector<factory_patch> make_table() {
  return {
      // ---- Chain
      chain("Dry Static", "the plain walk: grainy noise pitched by the key", 0.2f, 500.0f, 0),
      chain("Sub Rumble", "a dark rumble with its band at 60 Hz", 0.2f, 60.0f, 1),
      chain("Low Murmur", "a muffled murmur around 150 Hz", 0.2f, 150.0f, 1),
      chain("Hollow Wind", "wind through a pipe, band at 400 Hz", 0.2f, 400.0f, 1),
      chain("Nasal Buzz", "a nasal buzz around 1 kHz", 0.2f, 1000.0f, 1),
      chain("Bright Hiss", "a bright hiss around 2.5 kHz", 0.2f, 2500.0f, 1),
      chain("Glass Whistle", "a thin whistle around 5 kHz", 0.2f, 5000.0f, 1),
      chain("Air Sizzle", "a sizzle high up at 9 kHz", 0.2f, 9000.0f, 1),
      // ---- SineRobin
      robin("Wide Swarm", "a swarm of sines over the whole range", 0.5f, 0.0f, 20, 2048, 0),
      robin("Focused Tone", "a near tone: a narrow spike at the key", 1.0f, 0.0f, 20, 2048, 1),
      robin("Soft Cloud", "a soft cloud round the key", 0.5f, 0.0f, 20, 2048, 2),
      robin("Split Choir", "two-sided: away from the key", 0.5f, 0.0f, 20, 2048, 3),
      robin("Low Bees", "buzzing low sines, 20 ... 400 Hz", 0.5f, 0.0f, 20, 400, 2),
      robin("High Crickets", "chirping high sines, 1200 ... 2048 Hz", 0.5f, 0.0f, 1200, 2048, 1),
      robin("Mid Chatter", "chatter in the middle, 300 ... 900 Hz", 0.5f, 0.0f, 300, 900, 0),
      robin("Thin Spike", "a flat, thin spike", 0.15f, 0.0f, 20, 2048, 1),
      // ---- SineGrass
      grass("Clean Reed", "short hills, even lengths: a reedy tone", 0.05f, 0, 0.0f),
      grass("Rough Reed", "the reed with wandering lengths", 0.05f, 0, 0.3f),
      grass("Wide Hills", "broad hills: a hollow, flute-like tone", 0.6f, 0, 0.0f),
      grass("Shaggy Lawn", "broad hills and wandering lengths", 0.6f, 0, 0.5f),
      grass("Mown Pulse", "the mown lawn: a buzzy pulse", 0.1f, 1, 0.0f),
      grass("Mown Rattle", "mown, with lengths that rattle", 0.1f, 1, 0.6f),
      grass("Steep Needle", "a steep hill at the end: a thin edge", 0.95f, 0, 0.1f),
      grass("Wild Meadow", "everything varies: a wild, noisy tone", 0.4f, 1, 0.9f),
      // ---- Nadelper
      needles("Single Click", "one train: a clean click tone", 1, 20000, 10, 0, 1),
      needles("Twin Pulse", "two trains beating", 2, 20000, 3, 0, 1),
      needles("Comb Chord", "eight trains in close steps: a comb", 8, 20000, 7, 0, 1),
      needles("Dense Grit", "forty trains: grit", 40, 20000, 10, 0, 1),
      needles("Wide Spread", "twenty trains far apart", 20, 20000, 60, 0, 1),
      needles("Random Steps", "trains at random steps: a rough noise", 30, 20000, 20, 1, 20),
      needles("Crowd Noise", "a hundred trains: noise with a pitch", 100, 20000, 5, 1, 5),
      needles("Short Ladder", "twelve trains in wide random steps", 12, 3000, 90, 1, 60),
      // ---- Samplecast
      cast("Register Tone", "register 0 alone: a plain tone", kHalf, 0.5f, 0, 0),
      cast("Far Register", "the last register: softer, rounder", kHalf, 0.5f, 0, 9),
      cast("Sum Of All", "all registers added: a full buzz", kHalf, 0.5f, 1, 0),
      cast("Product Bite", "the product, magnified 250 times: biting", kHalf, 0.5f, 2, 250),
      cast("Product Glow", "the product, magnified 20 times: a glow", kHalf, 0.5f, 2, 20),
      cast("Chained Serial", "the registers in a row: a stepped tone", kHalf, 0.5f, 3, 0),
      cast("Weak Start", "a low start value: a quiet, thin tone", kHalf, 0.1f, 1, 0),
      cast("Middle Register", "register 4: a hollow tone", kHalf, 0.9f, 0, 4),
      // ---- Spratz
      spratz("Start Path", "the start path: a bright zig-zag", 0.475f, 0.793f, 9),
      spratz("Soft Fold", "few folds: a soft tone", 0.475f, 0.793f, 2),
      spratz("Deep Fold", "many folds: a rich buzz", 0.475f, 0.793f, 16),
      spratz("Flat Zag", "a flat path: a thin tone", 0.9f, 0.2f, 9),
      spratz("Tall Zag", "a tall path: a loud square-ish tone", 0.2f, 0.95f, 9),
      spratz("Skewed Saw", "a skewed path: saw-like", 0.7f, 0.5f, 5),
      spratz("Tight Spiral", "tight turns: a nasal tone", 0.3f, 0.3f, 12),
      spratz("Open Spiral", "open turns: a hollow tone", 0.95f, 0.95f, 4),
  };
}

}  // namespace

const std::vector<factory_patch>& gorlax_factory_patches() {
  static const std::vector<factory_patch> table = make_table();
  return table;
}

const factory_patch* gorlax_factory_patch(const char* directory, const std::string& name) {
  if (!directory) return nullptr;
  for (const factory_patch& p : gorlax_factory_patches())
    if (std::strcmp(p.directory, directory) == 0 && name == p.name) return &p;
  return nullptr;
}

std::map<std::string, std::string> gorlax_factory_entries(const factory_patch& p) {
  std::map<std::string, std::string> out;
  out[gorlax_patch_name_key(p.directory, p.name)] = std::string(p.name, std::strlen(p.name) + 1);
  const std::string base = gorlax_patch_base_key(p.directory, p.name) + "/";
  for (const factory_value& v : p.values) {
    std::string bytes;
    if (v.integer) {
      const int n = static_cast<int>(v.floats.at(0));
      bytes.assign(reinterpret_cast<const char*>(&n), sizeof n);
    } else {
      bytes.assign(reinterpret_cast<const char*>(v.floats.data()), v.floats.size() * sizeof(float));
    }
    out[base + v.key] = bytes;
  }
  return out;
}
