// Samplecast: a ring of ten coupled registers. Once per step every register
// in turn moves by its factor times the register before it in the ring
// (register 0 follows register 9); one leaving -1 ... +1 reverses its factor
// and its move. Output modes: 0 one register, 1 the mean of all ten, 2 the
// magnified product of all ten, 3 all ten one after another.
#pragma once

#include "generators/gorlax_param.h"

constexpr int samplecast_num_registers = 10;
constexpr int samplecast_num_modes = 4;

struct samplecast_params {
  float samplecast_schieber[samplecast_num_registers];
  float samplecast_vorfakts[samplecast_num_registers];
};

// Start-up, once: start value into the selected record, panel factors 0.5.
// Takes the engine lock.
void samplecastConstructor();

// Output thread, inside the mixer's block (engine lock held).
void samplecast_set_params(samplecast_params* params);
void samplecast_refresh_parameters();
void makeSamplecast(const int length, float* buff_L);
// The voices of `records` (count of them, in slot order), each refreshed as
// by samplecast_refresh_parameters, in one pass; their sum is left in mix:
// the first voice's block, the others added in order, each record exactly as
// makeSamplecast one voice after the other would leave it. With `apart`,
// each voice's block goes to apart[v] instead of the sum into mix. Voices made one
// by one go through scratch (length samples).
void makeSamplecastVoices(samplecast_params* const* records, const int count, const int length, float* mix,
                          float* scratch, float* const* apart = nullptr);

// Note-on initialisers (engine lock held by the mixer).
void samplecast_init_values();
void samplecast_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq);

// Settings (interface thread; the output thread reads them per block).
// Refusals print a message and keep the old value: a register index outside
// 0 ... 9, a mode outside 0 ... 3, and in mode 0 an output register outside
// 0 ... 9, and NaN or infinite factors and start values. In mode 2 the
// option is the magnification and is not checked.
float samplecast_get_vorfakts(const int index);
void samplecast_set_vorfakts(const int index, const float fakt);
float samplecast_get_init_value();
void samplecast_set_init_value(const float value);
int samplecast_get_mode();
void samplecast_set_mode(const int value);
int samplecast_get_mode_opt();
void samplecast_set_mode_opt(const int value);
void samplecast_set_self_control(const int value);
int samplecast_get_self_control();

void print_params_samplecast(samplecast_params* the_params);

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table samplecast_param_table();
