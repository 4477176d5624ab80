#include "patch/gorlax_patch_records.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_param.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_param.h"

namespace {

// The record of a generator: its table's rows under its directory word.
// Spratz's settings have generations, which every accepted setting advances.
struct record {
  const generator_entry* generator;
  std::string save_name;  // "<patch word>_save_patch"
  std::string load_name;
  gorlax_param_table rows;
};

// Tells the generator's panel, if it has one, what the load did.
void tell_panel(const record& r, const int event, const int row = -1, const int element = 0, const double value = 0) {
  if (r.generator->panel_patch_event) r.generator->panel_patch_event(event, row, element, value);
}

int row_index(const record& r, const gorlax_param& w) { return gorlax_param_index(r.rows, &w); }

bool prints_setter_trace(const gorlax_param& w) { return w.patch_lines == param_patch_lines::setter_trace; }

// The longest array a record holds.
constexpr int patch_array_max = 64;

// ---- saving

void save_row(const gorlax_param& w, const std::string& key) {
  const char* k = key.c_str();
  const std::string shown = gorlax_patch_shown(key);  // the name may hold control characters
  switch (w.type) {
    case param_type::f32: {
      const float v = w.get_f();
      gorlax_patch_save_param(&v, sizeof v, k);
      if (prints_setter_trace(w))
        gtrace("%s\n", shown.c_str());
      else
        gtrace("%s %f\n", shown.c_str(), static_cast<double>(v));
      break;
    }
    case param_type::i32:
    case param_type::on_off:
    case param_type::choice: {
      const int v = w.get_i();
      gorlax_patch_save_param(&v, sizeof v, k);
      gtrace("%s %i\n", shown.c_str(), v);
      break;
    }
    case param_type::f32_array: {
      float v[patch_array_max];
      const int n = w.count < patch_array_max ? w.count : patch_array_max;
      for (int i = 0; i < n; ++i) v[i] = w.get_at(i);
      gorlax_patch_save_param(v, static_cast<int>(sizeof(float)) * n, k);
      gtrace("%s\n", shown.c_str());
      break;
    }
  }
}

void save_record(const record& r, const char* patch_name) {
  gtrace("%s\n", r.save_name.c_str());
  const char* directory = r.generator->patch_word;
  const std::string name_key = gorlax_patch_name_key(directory, patch_name);
  gorlax_patch_save_param(patch_name, static_cast<int>(std::strlen(patch_name)) + 1, name_key.c_str());
  gtrace("%s = %s\n", gorlax_patch_shown(name_key).c_str(), gorlax_patch_shown(patch_name).c_str());
  const std::string base = gorlax_patch_base_key(directory, patch_name);
  for (const gorlax_param& w : r.rows) save_row(w, base + "/" + w.key);
}

// ---- loading

// What the generator holds after its setter was given `sent`. Where settings
// have generations (Spratz), an accepted value may wait for the end of the
// block being made, so only a new generation shows that it was accepted;
// elsewhere the getter tells.
template <typename T>
T held_after(const record& r, const int generation_before, const T sent, T (*get)()) {
  if (r.generator->settings_generation) return r.generator->settings_generation() != generation_before ? sent : get();
  return get();
}

int generation_now(const record& r) {
  return r.generator->settings_generation ? r.generator->settings_generation() : 0;
}

void missing(const std::string& key) { gtrace("%s not there. Ohh.\n", gorlax_patch_shown(key).c_str()); }

bool load_float(const record& r, const gorlax_param& w, const std::string& key) {
  float v = 0.0f;
  if (!gorlax_patch_load_param(&v, sizeof v, key.c_str())) return false;
  const int generation = generation_now(r);
  w.set_f(v);
  if (prints_setter_trace(w)) gtrace("%s = %f, %s\n", w.key, static_cast<double>(v), gorlax_patch_shown(key).c_str());
  tell_panel(r, panel_value_set, row_index(r, w), 0, held_after(r, generation, v, w.get_f));
  if (!prints_setter_trace(w)) gtrace("%s %f\n", gorlax_patch_shown(key).c_str(), static_cast<double>(v));
  return true;
}

bool load_int(const record& r, const gorlax_param& w, const std::string& key) {
  int v = 0;
  if (!gorlax_patch_load_param(&v, sizeof v, key.c_str())) return false;
  const int generation = generation_now(r);
  w.set_i(v);
  if (prints_setter_trace(w)) gtrace("%s = %i, %s\n", w.key, v, gorlax_patch_shown(key).c_str());
  tell_panel(r, panel_value_set, row_index(r, w), 0, held_after(r, generation, v, w.get_i));
  if (!prints_setter_trace(w)) gtrace("%s %i\n", gorlax_patch_shown(key).c_str(), v);
  return true;
}

bool load_array(const record& r, const gorlax_param& w, const std::string& key) {
  float v[patch_array_max];
  const int n = w.count < patch_array_max ? w.count : patch_array_max;
  if (!gorlax_patch_load_param(v, static_cast<int>(sizeof(float)) * n, key.c_str())) return false;
  for (int i = 0; i < n; ++i) {
    w.set_at(i, v[i]);
    gtrace("%f, ", static_cast<double>(v[i]));
    tell_panel(r, panel_value_set, row_index(r, w), i, w.get_at(i));
  }
  gtrace("\n, %s\n", gorlax_patch_shown(key).c_str());
  gtrace("after free vorfakts\n");
  return true;
}

bool load_row(const record& r, const gorlax_param& w, const std::string& key) {
  if (w.patch_lines == param_patch_lines::saved_not_read) return false;
  switch (w.type) {
    case param_type::f32: return load_float(r, w, key);
    case param_type::i32:
    case param_type::on_off:
    case param_type::choice: return load_int(r, w, key);
    case param_type::f32_array: return load_array(r, w, key);
  }
  return false;
}

void load_record(const record& r, const char* patch_name) {
  gtrace("III %s\n", r.load_name.c_str());
  const std::string base = gorlax_patch_base_key(r.generator->patch_word, patch_name);
  tell_panel(r, panel_load_begins);
  for (const gorlax_param& w : r.rows) {
    const std::string key = base + "/" + w.key;
    if (!load_row(r, w, key)) {
      missing(key);
      continue;
    }
    if (w.after_patch_load) w.after_patch_load();
    tell_panel(r, panel_row_done, row_index(r, w));
  }
  tell_panel(r, panel_load_ends);
}

int longest_key(const record& r) {
  int longest = 0;
  for (const gorlax_param& w : r.rows) {
    const int n = static_cast<int>(std::strlen(w.key));
    if (n > longest) longest = n;
  }
  return longest;
}

// The records, in the order of the generator table.
const std::vector<record>& records() {
  static const std::vector<record> all = [] {
    std::vector<record> v;
    for (int i = 0; const generator_entry* g = generator_at(i); ++i)
      v.push_back({g, std::string(g->patch_word) + "_save_patch", std::string(g->patch_word) + "_load_patch", g->params()});
    return v;
  }();
  return all;
}

const record* record_of(const int number) {
  for (const record& r : records())
    if (r.generator->number == number) return &r;
  return nullptr;
}

void save_of(const int number, const char* patch_name) {
  if (const record* r = record_of(number)) save_record(*r, patch_name);
}

void load_of(const int number, const char* patch_name) {
  if (const record* r = record_of(number)) load_record(*r, patch_name);
}

// The record at position I of the generator table.
template <std::size_t I>
void save_at(const char* patch_name) {
  save_record(records().at(I), patch_name);
}

template <std::size_t I>
void load_at(const char* patch_name) {
  load_record(records().at(I), patch_name);
}

template <std::size_t... I>
std::vector<patch_record_functions> all_functions(std::index_sequence<I...>) {
  return {patch_record_functions{records().at(I).generator->patch_word, longest_key(records().at(I)),
                                 save_at<I>, load_at<I>}...};
}

}  // namespace

void chain_save_patch(const char* patch_name) { save_of(1, patch_name); }
void chain_load_patch(const char* patch_name) { load_of(1, patch_name); }
void sine_robin_save_patch(const char* patch_name) { save_of(3, patch_name); }
void sine_robin_load_patch(const char* patch_name) { load_of(3, patch_name); }
void sine_grass_save_patch(const char* patch_name) { save_of(4, patch_name); }
void sine_grass_load_patch(const char* patch_name) { load_of(4, patch_name); }
void nadelper_save_patch(const char* patch_name) { save_of(5, patch_name); }
void nadelper_load_patch(const char* patch_name) { load_of(5, patch_name); }
void samplecast_save_patch(const char* patch_name) { save_of(6, patch_name); }
void samplecast_load_patch(const char* patch_name) { load_of(6, patch_name); }
void spratz_save_patch(const char* patch_name) { save_of(7, patch_name); }
void spratz_load_patch(const char* patch_name) { load_of(7, patch_name); }

const patch_record_functions* gorlax_patch_record(const int sound_function) {
  // One entry per generator, in the order of the generator table.
  static const std::vector<patch_record_functions> functions =
      all_functions(std::make_index_sequence<generator_count>());
  const int number = sound_function == 2 ? 1 : sound_function;
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (records()[i].generator->number == number && functions[i].directory) return &functions[i];
  return nullptr;
}
