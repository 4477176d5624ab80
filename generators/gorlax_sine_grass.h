// SineGrass: half-waves ("lawns") of alternating sign at the voice's
// frequency. Each half-wave is random grass of one sign with one hill sample
// of random height in its middle; its length varies at random around
// rate / (2 * frequency). Mowed: every sample has the hill's height.
#pragma once

#include "generators/gorlax_param.h"

struct sine_grass_params {
  float sine_grass_freq;
  int grass_sign_count;
  int grass_sign;
  int lawn_length;
  int lawn_hill_index;
  float grass_rnd;
  int lawn_length_variation_max;
  int lawn_length_variation;
};

// The frequency used when a record holds none (0 or less): 100.8 Hz.
constexpr float sine_grass_default_freq = 100.8f;

// Output thread, inside the mixer's block (engine lock held).
void sine_grass_set_params(sine_grass_params* params);
void sine_grass_refresh_parameters();
void makeSineGrass(int length, float* buff_L);

// Note-on initialiser (engine lock held by the mixer).
void sine_grass_init_values(const float freq, const unsigned int srate);

// (int)(lawn_length * frac), truncated; what the panel and the terminal set as
// the selected record's variation maximum after changing the fraction.
int sine_grass_variation_max_of(const int lawn_length, const float frac);

// Module settings (interface thread; the output thread reads them per block).
// The float setters (and the record frequency's) refuse NaN and the
// infinities, the hill fraction also magnitudes above
// gorlax_setting_max_draw_factor (message, old value kept).
int sine_grass_get_grass_mowed();
void sine_grass_set_grass_mowed(const int value);
float sine_grass_get_grass_hill_fraction();
void sine_grass_set_grass_hill_fraction(const float value);
float sine_grass_get_lawn_length_variation_frac();
void sine_grass_set_lawn_length_variation_frac(const float value);
void sine_grass_set_self_control(const int value);
int sine_grass_get_self_control();

// Fields of the selected record (interface thread); they take the engine lock,
// so they must not be called with it held.
float sine_grass_params_sine_grass_freq_get();
void sine_grass_params_sine_grass_freq_set(const float val);
int sine_grass_params_lawn_length_get();
int sine_grass_params_lawn_length_variation_max_get();
void sine_grass_params_lawn_length_variation_max_set(const int val);

void print_params_sine_grass(sine_grass_params* the_params);

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table sine_grass_param_table();
