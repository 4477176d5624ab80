// One row of a generator's parameter table: every fact about one setting
// that more than one reader needs (patch records, panels, terminal). Each
// generator keeps its table in its own module, in the order of its patch
// record; the generator table points at it (generator_entry::params). The
// rows also name their choice values and their unit, for hosts that show them.
//
// The rows hold the generators' own checked setters and getters, so every
// reader changes a value the same way. Interface thread; a setter that
// touches the engine's records hands its change to the engine itself
// (engine_do).
#pragma once

#include <span>

enum class param_type {
  f32,        // float value on a slider
  i32,        // int value on a slider
  on_off,     // int value 0 / 1 on a check box
  choice,     // int value 0 ... max on a radio group
  f32_array,  // `count` floats, one slider each (Samplecast's factors)
};

// What the setter does with a value outside min ... max.
enum class param_outside {
  kept,     // stored as it is (finite values are not range-checked)
  refused,  // refused with a message; the old value stays
  ignored,  // dropped without a message
};

// How a patch load prints a row beside its common lines.
enum class param_patch_lines {
  common,          // "<key> %f" / "<key> %i" after setter and panel
  setter_trace,    // "<key tail> = %f, <key>" right after the setter; the
                   // save prints a float's key alone
  saved_not_read,  // saved; the load never reads it and says it is missing
};

struct gorlax_param {
  const char* key;      // patch key, also the row's name in every reader
  const char* caption;  // caption beside a slider (null: the format names it),
                        // text of a check box
  const char* format;   // a slider's unit format
  const char* tip;      // tooltip of its control
  double min;           // the control's range ...
  double max;
  double start;         // ... and the value it shows when it is built
  int span;             // slider length in pixels
  param_type type;
  param_outside below;  // what the setter does below min ...
  param_outside above;  // ... and above max

  float (*get_f)() = nullptr;  // f32
  void (*set_f)(float) = nullptr;
  int (*get_i)() = nullptr;  // i32, on_off, choice
  void (*set_i)(int) = nullptr;
  float (*get_at)(int) = nullptr;  // f32_array, element by element
  void (*set_at)(int, float) = nullptr;
  int count = 1;  // f32_array: number of elements

  // Taken by the next note (true) or heard at once.
  bool next_note = false;
  // Set by the keys unless self control is on: its control is usable only
  // under self control.
  bool keys_set = false;
  // The panel builds this control by hand (its behaviour is particular); the
  // row still gives its range for every other reader.
  bool own_control = false;

  param_patch_lines patch_lines = param_patch_lines::common;
  // After a patch load set this row (its entry was present).
  void (*after_patch_load)() = nullptr;

  // The unit of the value for readers that show one apart from the format
  // ("Hz", "samples"), or null.
  const char* unit = nullptr;
  // choice: the name of each value min ... max, as its radio button says it.
  const char* const* choices = nullptr;
};

using gorlax_param_table = std::span<const gorlax_param>;

// The row of `key` in `table`, or null.
const gorlax_param* gorlax_param_find(gorlax_param_table table, const char* key);
// Index of a row within its table.
int gorlax_param_index(gorlax_param_table table, const gorlax_param* row);

// The value the generator holds, as a double (f32_array: element `element`).
double gorlax_param_get(const gorlax_param& p, const int element = 0);
// Hands `value` to the row's setter: floats as float, ints truncated toward
// zero. Returns what the getter reads afterwards.
double gorlax_param_set(const gorlax_param& p, const double value, const int element = 0);
