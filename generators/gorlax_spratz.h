// Spratz: a zig-zag path of `depth` teeth standing on the base line, each
// y_fact times as high as the one before, then the same teeth in reverse
// order hanging from the top, turned about its start so that its end lies on
// the time axis. One pass over the path is one cycle of `sample_rate`
// samples; the sound is the path's height, interpolated between corners.
//
// Settings changed while a voice's block is being made are held pending and
// applied when that block ends; every accepted change starts a new settings
// generation, and each sounding voice restarts at its next block.
#pragma once

#include "generators/gorlax_param.h"

constexpr int spratz_max_depth = 1024;

struct spratz_params {
  float the_points[4];
  float the_offsets[2];
  float y_height;
  float sample_rate;
  float sample_width;
  int intpoling;
  int point_diff;
  int ipolj;
  int pointi;
  int degraded;
};

// Start-up, once: derived values from the settings, hand-off cleared. Takes
// the engine lock.
void spratz_constructor();

// Output thread, inside the mixer's block (engine lock held). A voice's block
// runs from its refresh to the end of its makeSpratz.
void spratz_set_params(spratz_params* params);
void spratz_refresh_parameters();
void makeSpratz(const int length, float* buff_L);

// Note-on initialisers (engine lock held by the mixer).
void spratz_init_values();
void spratz_set_freq_from_klavier(const float freq, const float freq_low, const float freq_high);
void spratz_set_freq(const float freq);

// Settings (interface thread). Depths <= 0 are ignored; depths above
// spratz_max_depth and NaN or infinite factors and sample rates are refused
// with a message.
void spratz_set_x_fact(const float the_fact);
void spratz_set_y_fact(const float the_fact);
void spratz_set_depth(const int value);
void spratz_set_samplerate(const float value);
float spratz_get_x_fact();
float spratz_get_y_fact();
int spratz_get_depth();
float spratz_get_samplerate();
void spratz_set_self_control(const int value);
int spratz_get_self_control();

// The path's size for the settings in force: the last tooth's height, the
// width, the distance from start to end and the turning angle (radians).
void spratz_path_size(float* max_height, float* x_length, float* quer_length, float* winkerl);

// Read-outs: 1 while a voice's block is being made; the settings generation.
int spratz_in_the_making();
int spratz_get_degrade_id();

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table spratz_param_table();
