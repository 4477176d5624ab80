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
      // Proposed by tests/factory_search.cpp (measured, see DESIGN.md), named by
      // their measures: brightness (spectral centroid), noisiness (flatness),
      // level, and whether the brightness follows the key.
      // ---- Chain (played with self control on: the step size and band are
      // the patch's, not the note's)
      chain("Deep Drone", "a slow, dark walk: a low drone", 0.0668f, 990.0f, 0),
      chain("White Hiss", "the widest sined steps: bright white noise", 0.9472f, 451.4f, 1),
      chain("Wooden Rasp", "a rasp in the middle, around 900 Hz", 0.2128f, 173.0f, 1),
      chain("Steam Hiss", "a hiss around 2.8 kHz, half noise", 0.4186f, 448.8f, 1),
      chain("Low Growl", "a low growl around 300 Hz", 0.1154f, 135.4f, 1),
      chain("Dark Rumble", "a plain walk: a rumble below 200 Hz", 0.0943f, 8577.6f, 0),
      chain("Gravel Noise", "a plain walk with big steps: gravel", 0.3272f, 412.1f, 0),
      chain("Muffled Purr", "a muffled purr around 500 Hz", 0.1553f, 47.5f, 1),
      // ---- SineRobin
      robin("Reedy Whine", "a spiky table high up: a whine that follows the key", 0.222f, 0.0f, 1329, 2044, 1),
      robin("Still Whistle", "an even table 1.4 ... 2 kHz: a whistle that stays put", 0.196f, 0.0f, 1403, 1952, 0),
      robin("Sub Thrum", "two-sided, narrow: a thrum far down", 0.399f, 0.0f, 1468, 1628, 3),
      robin("Smooth Lead", "a smooth table over the range: a clear lead", 0.723f, 0.0f, 86, 1992, 2),
      robin("Low Hum", "two-sided, tall: a low hum", 0.884f, 0.0f, 1366, 1734, 3),
      robin("Fixed Chime", "an even table 409 ... 616 Hz: one chime for every key", 0.304f, 0.0f, 409, 616, 0),
      robin("Wide Shimmer", "an even table over nearly all: a shimmer", 0.678f, 0.0f, 131, 1807, 0),
      robin("Bass Buzz", "a spiky narrow table: a buzzing bass", 0.385f, 0.0f, 698, 919, 1),
      // ---- SineGrass
      grass("Rough Pulse", "mown, steep and wandering: a loud rough pulse", 0.891f, 1, 0.589f),
      grass("Faint Static", "no hill, wandering: faint static", 0.006f, 0, 0.416f),
      grass("Breathy Reed", "a late hill, wandering: a breathy reed", 0.977f, 0, 0.762f),
      grass("Airy Rustle", "an early hill, wandering: an airy rustle", 0.239f, 0, 0.751f),
      grass("Clean Mown Tone", "mown and even: a clean, full tone", 0.965f, 1, 0.019f),
      grass("Thin Crackle", "a tiny hill: a thin crackle", 0.059f, 0, 0.036f),
      grass("Glassy Reed", "a middle hill, even: a glassy reed", 0.378f, 0, 0.034f),
      grass("Sandy Hiss", "a small hill, some wandering: a sandy hiss", 0.114f, 0, 0.342f),
      // ---- Nadelper (its level is the needle size, which a patch keeps)
      needles("Dense Crackle", "93 trains: a dense crackle", 93, 8283, 14, 0, 2),
      needles("Sparse Ticks", "two trains at random steps: sparse ticks", 2, 1047, 86, 1, 71),
      needles("Metal Comb", "47 trains 31 apart: a metallic comb", 47, 1402, 31, 0, 14),
      needles("Rising Fizz", "87 close trains: a fizz that rises with the key", 87, 811, 9, 0, 1),
      needles("Loose Rattle", "13 trains at random steps: a loose rattle", 13, 821, 43, 1, 32),
      needles("Thick Grit", "88 trains: thick grit", 88, 2870, 16, 0, 2),
      needles("Slow Clicks", "six trains far apart: slow clicks", 6, 1869, 62, 0, 29),
      needles("Random Patter", "15 trains at wide random steps: a patter", 15, 11782, 99, 1, 34),
      // ---- Samplecast (a note sets the factors: patches differ in start
      // value, read-out and option)
      cast("Serial Hiss", "the registers in a row: a bright hiss", kHalf, 0.646f, 3, 0),
      cast("Summed Hum", "all registers added: a soft hum", kHalf, 0.778f, 1, 0),
      cast("Whisper Product", "the product, twice: a whisper that follows the key", kHalf, 0.7f, 2, 2),
      cast("Soft Product", "the product, 5 times: soft", kHalf, 0.7f, 2, 5),
      cast("Full Product", "the product, 14 times: full, biting in chords", kHalf, 0.7f, 2, 14),
      cast("First Register", "register 0 alone: a loud, low throb", kHalf, 0.5f, 0, 0),
      cast("Last Register", "register 9 alone: a slower, deeper throb", kHalf, 0.5f, 0, 9),
      cast("Middle Register", "register 4 alone, high start: a hollow throb", kHalf, 0.9f, 0, 4),
      // ---- Spratz
      spratz("Round Tone", "a flat, narrow path: a round tone", 0.057f, 0.057f, 12),
      spratz("Bright Buzz Saw", "a tall, deep path: a bright buzz saw", 0.665f, 0.913f, 24),
      spratz("Nasal Reed", "a narrow, tall path: a nasal reed", 0.124f, 0.608f, 9),
      spratz("Faint Flute", "one fold: a faint flute", 0.064f, 0.244f, 1),
      spratz("Brassy Edge", "a tall path, eight deep: a brassy edge", 0.185f, 0.908f, 8),
      spratz("Warm Square", "a wide, flat path: a warm square", 0.614f, 0.204f, 4),
      spratz("Dark Bass", "a narrow, low path: a dark bass", 0.086f, 0.221f, 3),
      spratz("Soft Whistle", "one tall fold: a soft whistle", 0.520f, 0.919f, 1),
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
