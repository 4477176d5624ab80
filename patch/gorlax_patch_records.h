// The patch records of the generators, one per generator-table entry: a
// record is the generator's parameter table (generator_entry::params) under
// its directory word, one entry per row, keyed by the row's key. Each save
// writes the name entry and every value; each load hands every value found to
// the generator's setter and tells the generator's panel, if one is installed
// (generator_entry::panel_patch_event), what the generator now holds.
//
// The records work on the open patch file (patch_file, set by the store).
// Interface thread only; they must not be called with the engine lock held.
#pragma once

// Save and load of each generator's record in patch_file.
void chain_save_patch(const char* patch_name);
void chain_load_patch(const char* patch_name);
void sine_robin_save_patch(const char* patch_name);
void sine_robin_load_patch(const char* patch_name);
void sine_grass_save_patch(const char* patch_name);
void sine_grass_load_patch(const char* patch_name);
void nadelper_save_patch(const char* patch_name);
void nadelper_load_patch(const char* patch_name);
void samplecast_save_patch(const char* patch_name);
void samplecast_load_patch(const char* patch_name);
void spratz_save_patch(const char* patch_name);
void spratz_load_patch(const char* patch_name);

// The record of a sound function number (Chain: 1 and 2), or null.
struct patch_record_functions {
  const char* directory;  // the generator table's patch word
  int longest_key;        // length of the record's longest parameter key
  void (*save)(const char* patch_name);
  void (*load)(const char* patch_name);
};
const patch_record_functions* gorlax_patch_record(const int sound_function);
