// The table of the six generators: number, names, per-voice records and
// operations of each, in the order of the generator list (list position
// 0 ... 5). The mixer, the engine's switches, the terminal and the window
// find a generator here; the generator modules keep their own function names.
#pragma once

#include "generators/gorlax_param.h"

struct chain_params;
struct sine_robin_params;
struct sine_grass_params;
struct nadelper_params;
struct samplecast_params;
struct spratz_params;

constexpr int generator_count = 6;
// Voice slots: every generator has one record per slot.
constexpr int generator_num_voices = 16;

struct generator_entry {
  int number;                 // the value of current_sound_function: 1, 3, 4, 5, 6, 7
  const char* label;          // the window's radio, the terminal's switch message
  const char* terminal_word;  // the terminal's switch command
  const char* patch_word;     // the patch store's directory word

  // Output thread, inside the mixer's block (engine lock held).
  // Points the generator at the record of voice slot `slot`.
  void (*select)(const int slot);
  void (*refresh)();
  // One block of the selected voice into out.
  void (*make_block)(const int length, float* out);
  // Optional (null: the mixer runs select, refresh and make_block per
  // voice). Renders the voices of `slots` (count of them, in slot order)
  // in one pass and leaves their sum in mix: the first voice's block, then
  // each further voice's block added sample by sample, exactly as the
  // per-voice path adds them; each voice is refreshed as by select + refresh.
  // scratch (length samples, apart from mix) takes single voices where a
  // generator makes some one by one.
  void (*make_voices)(const int* slots, const int count, const int length, float* mix, float* scratch);

  // Note-on initialiser of the selected record for note index `note`
  // (interface thread, engine lock held).
  void (*note_on)(const int note);
  // Trace dump of a voice's record; null where the generator has none.
  void (*print_record)(const int slot);
  // The terminal's submenu line: the generator's current settings.
  void (*print_settings)();
  // Self-control switch: the generator's own setter until a panel installs
  // its own (gorlax_set_generator_panel). Interface thread.
  void (*self_control)(const int value);
  // The generator's parameter table (patch record, panel, terminal).
  gorlax_param_table (*params)();
  // Optional: a count that every accepted setting advances, where an accepted
  // value may wait for the end of the block being made (the getter then still
  // reads the old one).
  int (*settings_generation)() = nullptr;

  // ---- filled in by the generator's panel, if there is one (interface thread)
  // A patch load tells the panel what it did, row by row (see panel_event).
  void (*panel_patch_event)(const int event, const int row, const int element, const double value) = nullptr;
  // The panel shows what the generator holds, reading every value.
  void (*panel_refresh)() = nullptr;

  // Output thread, optional: make_voices' pass with each voice's block into
  // apart[v] (in the order of `slots`) instead of their sum; scratch holds
  // `length` floats.
  void (*make_voices_apart)(const int* slots, const int count, const int length, float* scratch,
                            float* const* apart) = nullptr;
};

// What a patch load tells a generator's panel (generator_entry::panel_patch_event):
enum panel_event {
  panel_load_begins,  // before the first row
  panel_value_set,    // row `row` (element `element`) was set; `value` is what the control is to show
  panel_row_done,     // after row `row`'s own step (after_patch_load)
  panel_load_ends,    // after the last row, whatever was loaded
};

// The entry at a list position, or null outside 0 ... generator_count - 1.
const generator_entry* generator_at(const int position);
// The entry of a generator number, or null when no generator has it.
const generator_entry* generator_by_number(const int number);
// The generator number of a list position. Beyond the list the numbering
// goes on in the list's steps (-1 gives 0, 6 gives 8); no generator has
// such a number, so its voices are silent.
int generator_number_at(const int position);

// A generator's panel, found by the generator's number: its self-control
// setter, its patch-load listener and its refresh (the gui, at start-up).
// Unknown numbers are ignored.
struct generator_panel_hooks {
  void (*self_control)(const int value);
  void (*patch_event)(const int event, const int row, const int element, const double value);
  void (*refresh)();
};
void gorlax_set_generator_panel(const int number, const generator_panel_hooks& hooks);

// The generators' state of one synthesis context (core/gorlax_context.h):
// the settings of all six generators at their start values, the voice
// records all 0, no selection, the caches empty, and samplecastConstructor
// and spratz_constructor already run on it. For a context of its own:
//   ctx.generator_state = generator_state_create();
// and generator_state_destroy(ctx.generator_state) once no thread uses the
// context any more. Not for the output thread (it allocates). The default
// context has its own in static storage; destroying that one does nothing.
void* generator_state_create();
void generator_state_destroy(void* state);

// The per-voice records (null outside 0 ... 15). The caller holds the engine
// lock while the mixer may run.
chain_params* generator_chain_record(const int slot);
sine_robin_params* generator_sine_robin_record(const int slot);
sine_grass_params* generator_sine_grass_record(const int slot);
nadelper_params* generator_nadelper_record(const int slot);
samplecast_params* generator_samplecast_record(const int slot);
spratz_params* generator_spratz_record(const int slot);
