// The patch records of the six generators: which values a patch holds, under
// which keys, read from which getter and given back to which setter and to
// which control of the generator's panel. Each save writes the name entry and
// every value; each load hands every value found to the generator's setter
// and then shows on the panel what the generator holds.
//
// The records work on the open patch file (patch_file, set by the store).
// Interface thread only; they must not be called with the engine lock held.
#pragma once

// The panel functions that a load calls. The window fills the table in at
// start-up; without it (terminal, tests without a window) a load moves no
// control. Each function only moves its control.
struct patch_panel_functions {
  void (*chain_delta_slider_set)(float);
  void (*chain_freq_slider_set)(float);
  void (*chain_mode_check_set)(int);

  void (*sine_robin_center_slider_set)(float);
  void (*sine_robin_height_slider_set)(float);
  void (*sine_robin_height_fine_frac_slider_set)(float);
  void (*sine_robin_low_slider_set)(float);
  void (*sine_robin_high_slider_set)(float);
  void (*sine_robin_radio_0_set)(int);
  void (*makeDistribImage)();

  void (*sine_grass_freq_slider_set)(float);
  void (*sine_grass_grass_hill_fraction_slider_set)(float);
  void (*sine_grass_grass_mowed_check_set)(int);
  void (*sine_grass_lawn_length_variation_frac_slider_set)(float);

  void (*nadelper_num_freqs_slider_set)(int);
  void (*nadelper_lowest_freq_slider_set)(int);
  void (*nadelper_highest_freq_slider_set)(int);
  void (*nadelper_freq_step_size_slider_set)(int);
  void (*nadelper_random_step_size_active_check_set)(int);
  void (*nadelper_step_size_random_range_slider_set)(int);

  void (*samplecast_register_sliders_set)(int, float);
  void (*samplecast_init_value_slider_set)(float);
  void (*samplecast_mode_radios_set)(int);
  void (*samplecast_register_select_radios_set)(int);
  void (*samplecast_magnify_slider_set)(float);
  void (*samplecast_refresh_gui_elems)();

  void (*spratz_x_fact_slider_set)(float);
  void (*spratz_y_fact_slider_set)(float);
  void (*spratz_depth_slider_set)(float);
  void (*spratz_samplerate_slider_set)(float);
};

// Installs the table (the window, at start-up); null removes it. The table
// must live as long as it is installed; a null entry is skipped.
void gorlax_set_patch_panel_functions(const patch_panel_functions* fns);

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
