#include "patch/gorlax_patch_records.h"

#include <array>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>

#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_param.h"

namespace {

const patch_panel_functions* panel = nullptr;

// Calls a panel function of the installed table, if there is one.
template <typename... A>
void show(void (*patch_panel_functions::*slot)(A...), std::type_identity_t<A>... args) {
  if (panel && panel->*slot) (panel->*slot)(args...);
}

using panel_float = void (*patch_panel_functions::*)(float);
using panel_int = void (*patch_panel_functions::*)(int);

// What one load carries from row to row.
struct load_state {
  // Samplecast: the mode the generator holds after the record's mode entry;
  // 0 when the record has none.
  int samplecast_mode = 0;
};

enum class kind { f32, i32, f32_array };

// One value of a record.
struct row {
  const char* key;
  kind type;
  float (*get_f)() = nullptr;
  void (*set_f)(float) = nullptr;
  int (*get_i)() = nullptr;
  void (*set_i)(int) = nullptr;
  float (*get_at)(int) = nullptr;  // the array, element by element
  void (*set_at)(int, float) = nullptr;
  // The control that shows the value: float values and int values shown
  // on a float control go to show_f, other int values to show_i.
  panel_float show_f = nullptr;
  panel_int show_i = nullptr;
  void (*patch_panel_functions::*show_at)(int, float) = nullptr;
  // ---- steps of single rows
  // Samplecast: the load prints "<setter_trace> = value, key" right after the
  // setter instead of the common line after the panel.
  const char* setter_trace = nullptr;
  // Samplecast: the save prints the key alone.
  bool save_key_only = false;
  // Saved, but the load never reads it and says it is not there.
  bool never_loaded = false;
  // After a value was loaded (the entry was present).
  void (*after_load)(load_state&) = nullptr;
  // Shows an int value instead of show_i, depending on earlier rows.
  void (*show_custom)(int held, const load_state&) = nullptr;
};

constexpr row float_row(const char* key, float (*get)(), void (*set)(float), panel_float shown) {
  row r{key, kind::f32};
  r.get_f = get;
  r.set_f = set;
  r.show_f = shown;
  return r;
}

constexpr row int_row(const char* key, int (*get)(), void (*set)(int), panel_int shown) {
  row r{key, kind::i32};
  r.get_i = get;
  r.set_i = set;
  r.show_i = shown;
  return r;
}

// An int value whose control takes a float.
constexpr row int_row(const char* key, int (*get)(), void (*set)(int), panel_float shown) {
  row r{key, kind::i32};
  r.get_i = get;
  r.set_i = set;
  r.show_f = shown;
  return r;
}

// One generator's record.
struct record {
  int number;  // in the generator table, which gives the directory word
  const char* save_name;
  const char* load_name;
  std::span<const row> rows;
  // Spratz: the settings generation, which every accepted setting advances.
  int (*generation)() = nullptr;
  // After the last row, whatever was loaded.
  void (*patch_panel_functions::*after_record)() = nullptr;
};

using P = patch_panel_functions;

const row chain_rows[] = {
    float_row("chain_delta", get_chain_delta, set_chain_delta, &P::chain_delta_slider_set),
    float_row("chain_freq", get_sined_chain_freq, set_sined_chain_freq, &P::chain_freq_slider_set),
    int_row("chain_mode", get_chain_mode, set_chain_mode, &P::chain_mode_check_set),
};

const row sine_robin_rows[] = {
    float_row("distrib_center", sine_robin_get_distrib_center, sine_robin_set_distrib_center,
              &P::sine_robin_center_slider_set),
    float_row("distrib_height", sine_robin_get_distrib_height, sine_robin_set_distrib_height,
              &P::sine_robin_height_slider_set),
    float_row("distrib_height_fine_frac", sine_robin_get_distrib_height_fine_frac,
              sine_robin_set_distrib_height_fine_frac, &P::sine_robin_height_fine_frac_slider_set),
    int_row("distrib_low", sine_robin_get_distrib_low, sine_robin_set_distrib_low, &P::sine_robin_low_slider_set),
    int_row("distrib_high", sine_robin_get_distrib_high, sine_robin_set_distrib_high, &P::sine_robin_high_slider_set),
    // Only a record with its shape rebuilds the table and redraws the plot.
    {.key = "distrib_function",
     .type = kind::i32,
     .get_i = sine_robin_get_distrib_function,
     .set_i = sine_robin_set_distrib_function,
     .show_i = &P::sine_robin_radio_0_set,
     .after_load =
         [](load_state&) {
           sine_robin_update_distrib();
           show(&P::makeDistribImage);
         }},
};

const row sine_grass_rows[] = {
    float_row("grass_freq", sine_grass_params_sine_grass_freq_get, sine_grass_params_sine_grass_freq_set,
              &P::sine_grass_freq_slider_set),
    float_row("grass_hill_fraction", sine_grass_get_grass_hill_fraction, sine_grass_set_grass_hill_fraction,
              &P::sine_grass_grass_hill_fraction_slider_set),
    int_row("grass_mowed", sine_grass_get_grass_mowed, sine_grass_set_grass_mowed,
            &P::sine_grass_grass_mowed_check_set),
    float_row("lawn_length_variation_frac", sine_grass_get_lawn_length_variation_frac,
              sine_grass_set_lawn_length_variation_frac, &P::sine_grass_lawn_length_variation_frac_slider_set),
};

const row nadelper_rows[] = {
    // A patch never changes the needle size, although it holds it.
    {.key = "nadelper_nadel_size", .type = kind::f32, .get_f = nadelper_get_nadel_size, .never_loaded = true},
    int_row("nadelper_num_freqs", nadelper_get_num_freqs, nadelper_set_num_freqs, &P::nadelper_num_freqs_slider_set),
    int_row("nadelper_lowest_freq", nadelper_params_lowest_freq_get, nadelper_params_lowest_freq_set,
            &P::nadelper_lowest_freq_slider_set),
    int_row("nadelper_highest_freq", nadelper_get_highest_freq, nadelper_set_highest_freq,
            &P::nadelper_highest_freq_slider_set),
    int_row("nadelper_freq_step_size", nadelper_get_freq_step_size, nadelper_set_freq_step_size,
            &P::nadelper_freq_step_size_slider_set),
    int_row("nadelper_random_step_size_active", nadelper_get_random_step_size_active,
            nadelper_set_random_step_size_active, &P::nadelper_random_step_size_active_check_set),
    int_row("nadelper_step_size_random_range", nadelper_get_step_size_random_range,
            nadelper_set_step_size_random_range, &P::nadelper_step_size_random_range_slider_set),
};

// Samplecast prints its own lines.
const row samplecast_rows[] = {
    {.key = "samplecast_vorfakts",
     .type = kind::f32_array,
     .get_at = samplecast_get_vorfakts,
     .set_at = samplecast_set_vorfakts,
     .show_at = &P::samplecast_register_sliders_set,
     .save_key_only = true},
    {.key = "samplecast_init_value",
     .type = kind::f32,
     .get_f = samplecast_get_init_value,
     .set_f = samplecast_set_init_value,
     .show_f = &P::samplecast_init_value_slider_set,
     .setter_trace = "samplecast_init_value",
     .save_key_only = true},
    {.key = "samplecast_mode",
     .type = kind::i32,
     .get_i = samplecast_get_mode,
     .set_i = samplecast_set_mode,
     .show_i = &P::samplecast_mode_radios_set,
     .setter_trace = "samplecast_mode",
     .after_load = [](load_state& s) { s.samplecast_mode = samplecast_get_mode(); }},
    // The option goes to the control of the mode applied just before: the
    // output register in mode 0, the magnification in mode 2.
    {.key = "samplecast_mode_opt",
     .type = kind::i32,
     .get_i = samplecast_get_mode_opt,
     .set_i = samplecast_set_mode_opt,
     .setter_trace = "samplecast_mode_opt",
     .show_custom =
         [](int held, const load_state& s) {
           if (s.samplecast_mode == 0) show(&P::samplecast_register_select_radios_set, held);
           if (s.samplecast_mode == 2) show(&P::samplecast_magnify_slider_set, static_cast<float>(held));
         }},
};

const row spratz_rows[] = {
    float_row("spratz_x_fact", spratz_get_x_fact, spratz_set_x_fact, &P::spratz_x_fact_slider_set),
    float_row("spratz_y_fact", spratz_get_y_fact, spratz_set_y_fact, &P::spratz_y_fact_slider_set),
    int_row("spratz_depth", spratz_get_depth, spratz_set_depth, &P::spratz_depth_slider_set),
    float_row("spratz_samplerate", spratz_get_samplerate, spratz_set_samplerate, &P::spratz_samplerate_slider_set),
};

// In the order of the generator table.
const record records[] = {
    {1, "chain_save_patch", "chain_load_patch", chain_rows},
    {3, "sine_robin_save_patch", "sine_robin_load_patch", sine_robin_rows},
    {4, "sine_grass_save_patch", "sine_grass_load_patch", sine_grass_rows},
    {5, "nadelper_save_patch", "nadelper_load_patch", nadelper_rows},
    {6, "samplecast_save_patch", "samplecast_load_patch", samplecast_rows, nullptr, &P::samplecast_refresh_gui_elems},
    {7, "spratz_save_patch", "spratz_load_patch", spratz_rows, spratz_get_degrade_id},
};

// ---- saving

void save_row(const row& w, const std::string& key) {
  const char* k = key.c_str();
  const std::string shown = gorlax_patch_shown(key);  // the name may hold control characters
  switch (w.type) {
    case kind::f32: {
      const float v = w.get_f();
      gorlax_patch_save_param(&v, sizeof v, k);
      if (w.save_key_only)
        gtrace("%s\n", shown.c_str());
      else
        gtrace("%s %f\n", shown.c_str(), static_cast<double>(v));
      break;
    }
    case kind::i32: {
      const int v = w.get_i();
      gorlax_patch_save_param(&v, sizeof v, k);
      gtrace("%s %i\n", shown.c_str(), v);
      break;
    }
    case kind::f32_array: {
      float v[samplecast_num_registers];
      for (int i = 0; i < samplecast_num_registers; ++i) v[i] = w.get_at(i);
      gorlax_patch_save_param(v, sizeof v, k);
      gtrace("%s\n", shown.c_str());
      break;
    }
  }
}

void save_record(const record& r, const char* patch_name) {
  gtrace("%s\n", r.save_name);
  const char* directory = gorlax_patch_directory(r.number);
  const std::string name_key = gorlax_patch_name_key(directory, patch_name);
  gorlax_patch_save_param(patch_name, static_cast<int>(std::strlen(patch_name)) + 1, name_key.c_str());
  gtrace("%s = %s\n", gorlax_patch_shown(name_key).c_str(), gorlax_patch_shown(patch_name).c_str());
  const std::string base = gorlax_patch_base_key(directory, patch_name);
  for (const row& w : r.rows) save_row(w, base + "/" + w.key);
}

// ---- loading

// What the generator holds after its setter was given `sent`. Where settings
// have generations (Spratz), an accepted value may wait for the end of the
// block being made, so only a new generation shows that it was accepted;
// elsewhere the getter tells.
template <typename T>
T held_after(const record& r, const int generation_before, const T sent, T (*get)()) {
  if (r.generation) return r.generation() != generation_before ? sent : get();
  return get();
}

void missing(const std::string& key) { gtrace("%s not there. Ohh.\n", gorlax_patch_shown(key).c_str()); }

bool load_float(const record& r, const row& w, const std::string& key) {
  float v = 0.0f;
  if (!gorlax_patch_load_param(&v, sizeof v, key.c_str())) return false;
  const int generation = r.generation ? r.generation() : 0;
  w.set_f(v);
  if (w.setter_trace) gtrace("%s = %f, %s\n", w.setter_trace, static_cast<double>(v), gorlax_patch_shown(key).c_str());
  show(w.show_f, held_after(r, generation, v, w.get_f));
  if (!w.setter_trace) gtrace("%s %f\n", gorlax_patch_shown(key).c_str(), static_cast<double>(v));
  return true;
}

bool load_int(const record& r, const row& w, const std::string& key, const load_state& state) {
  int v = 0;
  if (!gorlax_patch_load_param(&v, sizeof v, key.c_str())) return false;
  const int generation = r.generation ? r.generation() : 0;
  w.set_i(v);
  if (w.setter_trace) gtrace("%s = %i, %s\n", w.setter_trace, v, gorlax_patch_shown(key).c_str());
  const int held = held_after(r, generation, v, w.get_i);
  if (w.show_custom)
    w.show_custom(held, state);
  else if (w.show_i)
    show(w.show_i, held);
  else if (w.show_f)
    show(w.show_f, static_cast<float>(held));
  if (!w.setter_trace) gtrace("%s %i\n", gorlax_patch_shown(key).c_str(), v);
  return true;
}

bool load_array(const row& w, const std::string& key) {
  float v[samplecast_num_registers];
  if (!gorlax_patch_load_param(v, sizeof v, key.c_str())) return false;
  for (int i = 0; i < samplecast_num_registers; ++i) {
    w.set_at(i, v[i]);
    gtrace("%f, ", static_cast<double>(v[i]));
    show(w.show_at, i, w.get_at(i));
  }
  gtrace("\n, %s\n", gorlax_patch_shown(key).c_str());
  gtrace("after free vorfakts\n");
  return true;
}

void load_record(const record& r, const char* patch_name) {
  gtrace("III %s\n", r.load_name);
  const std::string base = gorlax_patch_base_key(gorlax_patch_directory(r.number), patch_name);
  load_state state;
  for (const row& w : r.rows) {
    const std::string key = base + "/" + w.key;
    bool loaded = false;
    if (!w.never_loaded) {
      switch (w.type) {
        case kind::f32: loaded = load_float(r, w, key); break;
        case kind::i32: loaded = load_int(r, w, key, state); break;
        case kind::f32_array: loaded = load_array(w, key); break;
      }
    }
    if (!loaded) {
      missing(key);
      continue;
    }
    if (w.after_load) w.after_load(state);
  }
  if (r.after_record) show(r.after_record);
}

int longest_key(const record& r) {
  int longest = 0;
  for (const row& w : r.rows) {
    const int n = static_cast<int>(std::strlen(w.key));
    if (n > longest) longest = n;
  }
  return longest;
}

template <int I>
void save_at(const char* patch_name) {
  save_record(records[I], patch_name);
}

template <int I>
void load_at(const char* patch_name) {
  load_record(records[I], patch_name);
}

}  // namespace

void gorlax_set_patch_panel_functions(const patch_panel_functions* fns) { panel = fns; }

void chain_save_patch(const char* patch_name) { save_at<0>(patch_name); }
void chain_load_patch(const char* patch_name) { load_at<0>(patch_name); }
void sine_robin_save_patch(const char* patch_name) { save_at<1>(patch_name); }
void sine_robin_load_patch(const char* patch_name) { load_at<1>(patch_name); }
void sine_grass_save_patch(const char* patch_name) { save_at<2>(patch_name); }
void sine_grass_load_patch(const char* patch_name) { load_at<2>(patch_name); }
void nadelper_save_patch(const char* patch_name) { save_at<3>(patch_name); }
void nadelper_load_patch(const char* patch_name) { load_at<3>(patch_name); }
void samplecast_save_patch(const char* patch_name) { save_at<4>(patch_name); }
void samplecast_load_patch(const char* patch_name) { load_at<4>(patch_name); }
void spratz_save_patch(const char* patch_name) { save_at<5>(patch_name); }
void spratz_load_patch(const char* patch_name) { load_at<5>(patch_name); }

const patch_record_functions* gorlax_patch_record(const int sound_function) {
  // In the order of `records`.
  static const auto functions = [] {
    void (*const saves[])(const char*) = {chain_save_patch,    sine_robin_save_patch, sine_grass_save_patch,
                                          nadelper_save_patch, samplecast_save_patch, spratz_save_patch};
    void (*const loads[])(const char*) = {chain_load_patch,    sine_robin_load_patch, sine_grass_load_patch,
                                          nadelper_load_patch, samplecast_load_patch, spratz_load_patch};
    static_assert(std::size(saves) == std::size(records) && std::size(loads) == std::size(records));
    std::array<patch_record_functions, std::size(records)> f{};
    for (std::size_t i = 0; i < f.size(); ++i)
      f[i] = {gorlax_patch_directory(records[i].number), longest_key(records[i]), saves[i], loads[i]};
    return f;
  }();
  const int number = sound_function == 2 ? 1 : sound_function;
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (records[i].number == number && functions[i].directory) return &functions[i];
  return nullptr;
}
