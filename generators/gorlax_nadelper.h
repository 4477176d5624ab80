// Nadelper: sums of needle trains. Train j puts one needle of height
// nadelper_nadel_size every nadelper_freqs[j] samples, the sign alternating
// from needle to needle. A voice's periods form a ladder from its lowest
// period (set from the key) upwards by the step size, up to the ceiling.
// Every "freq" here is a period in samples.
#pragma once

#include "generators/gorlax_param.h"

constexpr int nadelper_max_num_freqs = 100;

struct nadelper_params {
  int nadelper_freqs[nadelper_max_num_freqs];
  int nadelper_signs[nadelper_max_num_freqs];
  int nadelper_remainders[nadelper_max_num_freqs];
  int nadelper_lowest_freq;
};

// Output thread, inside the mixer's block (engine lock held).
void nadelper_set_params(nadelper_params* params);
void nadelper_refresh_parameters();
void makeNadelper(const int length, float* buff_L);

// Note-on initialisers (engine lock held by the mixer).
void nadelper_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq);
void nadelper_init_values_locked();

// Rebuilds the selected record's ladder (panel, after each ladder setting).
// Takes the engine lock, so it must not be called with the lock held.
void nadelper_init_values();

// Settings (interface thread; the output thread reads the needle size and the
// number of trains in every block). The needle size refuses NaN and the
// infinities.
float nadelper_get_nadel_size();
void nadelper_set_nadel_size(const float value);
int nadelper_get_num_freqs();
// Refuses (with a message, keeping the old value) counts outside 0 ... 100.
void nadelper_set_num_freqs(const int value);
int nadelper_get_highest_freq();
void nadelper_set_highest_freq(const int value);
int nadelper_get_freq_step_size();
void nadelper_set_freq_step_size(const int value);
int nadelper_get_random_step_size_active();
void nadelper_set_random_step_size_active(const int value);
int nadelper_get_step_size_random_range();
void nadelper_set_step_size_random_range(const int value);
int nadelper_get_max_num_freqs();
void nadelper_set_self_control(const int value);
int nadelper_get_self_control();

// The selected record's lowest period; take the engine lock.
int nadelper_params_lowest_freq_get();
void nadelper_params_lowest_freq_set(const int value);

void print_params_nadelper(nadelper_params* the_params);

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table nadelper_param_table();
