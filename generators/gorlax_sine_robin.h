// SineRobin: a sine whose frequency is drawn anew for every sample from a
// probability table over the whole frequencies 0 ... 2047 Hz. The voice's
// centre places the table's peak; the module settings choose its shape
// (0 equal, 1 spiky, 2 smooth, 3 Umver), height and range.
#pragma once

#include "generators/gorlax_param.h"

#include <cstdint>

constexpr int sine_robin_distrib_size = 2048;

struct sine_robin_params {
  float sine_robin_freq;
  float sine_robin_pos;
  float sine_robin_distrib_center;
};

// Output thread, inside the mixer's block (engine lock held). The refresh
// rebuilds the shared table for the selected voice.
void sine_robin_set_params(sine_robin_params* params);
void sine_robin_refresh_parameters();
void makeSineRobin(const int number_of_samples, float* buff_L, const unsigned int srate);
// The voices of `records` (count of them, in slot order) in one pass, each
// selected and refreshed as by the two calls above and made as by
// makeSineRobin, drawing from the random source as when made one after the
// other; their sum into mix (the first voice's block, then each further
// voice's added sample by sample), or with apart each voice's block into
// apart[v]. scratch holds `length` floats. Output thread, inside the mixer's
// block.
void makeSineRobinVoices(sine_robin_params* const* records, const int count, const int length, float* mix,
                         float* scratch, const unsigned int srate, float* const* apart = nullptr);

// Note-on initialiser (engine lock held by the mixer).
void sine_robin_init_values_form_klavier(float note_id, float id_low, float id_high);

// Rebuilds the table from the settings and the selected record's centre.
// Interface thread (panel, patches): takes the engine lock itself, so it must
// not be called with the lock held.
void sine_robin_update_distrib();

// The search of one sample: the frequency (0 ... 2048) that the random
// fraction rnda picks from a running sum of sine_robin_distrib_size entries.
int sine_robin_draw_freq(const float* dist_marks, const float rnda);

// The frequency that each random integer r (0 ... 32767, fraction r / 32767)
// draws, as sine_robin_draw_freq finds it, in 9 KB instead of a 64 KB array
// of 32768 entries: a voice reads its table at random places 1024 times a
// block, and the output thread comes to it cold every 21 ms, so every cache
// line of it counts. The drawn frequency only changes where the number of
// running-sum entries below the fraction grows, at most 2048 times: one bit
// per r marks a change, each 64 r keep the count of changes before them,
// and `values` holds the frequency after each change (values[0] before any).
constexpr int sine_robin_num_draws = 32768;
struct sine_robin_draws {
  std::uint64_t changes[sine_robin_num_draws / 64];
  std::uint16_t changes_before[sine_robin_num_draws / 64];
  std::uint16_t values[sine_robin_distrib_size + 1];
};

// 0; or -1, with `draws` undefined, when the running sum falls somewhere or
// holds a NaN (then only the search itself gives its results).
int sine_robin_draw_table(const float* dist_marks, sine_robin_draws* draws);

// The frequency that r (0 ... 32767) draws from a table made above.
inline int sine_robin_draw_of(const sine_robin_draws& d, const int r) {
  const std::uint64_t upto_r = d.changes[r >> 6] & ((std::uint64_t{2} << (r & 63)) - 1);
  return d.values[d.changes_before[r >> 6] + __builtin_popcountll(upto_r)];
}

// Table read-outs for the plot; take the engine lock. Indices outside the
// table read 0.
float sine_robin_get_distrib(const int index);

// Everything one redraw of the plot needs, copied together under one hold of
// the engine lock: the table and its extremes as the last rebuild left
// them, the range and the selected record's centre.
struct sine_robin_distrib_snapshot {
  float distrib[sine_robin_distrib_size];
  float maximum;
  float minimum;
  int low;
  int high;
  float center;
};
void sine_robin_get_distrib_snapshot(sine_robin_distrib_snapshot* out);
float sine_robin_get_distrib_maximum();
float sine_robin_get_distrib_minimum();

// The selected record's centre; takes the engine lock.
float sine_robin_get_distrib_center();
void sine_robin_set_distrib_center(const float value);

// Module settings (interface thread; the output thread reads them at each
// rebuild). The setters store the value unchanged and do not rebuild; the
// float setters (and the centre's) refuse NaN and the infinities.
float sine_robin_get_distrib_height();
void sine_robin_set_distrib_height(const float value);
float sine_robin_get_distrib_height_fine_frac();
void sine_robin_set_distrib_height_fine_frac(const float value);
float sine_robin_get_distrib_height_fine();
int sine_robin_get_distrib_low();
void sine_robin_set_distrib_low(const int value);
int sine_robin_get_distrib_high();
void sine_robin_set_distrib_high(const int value);
int sine_robin_get_distrib_function();
void sine_robin_set_distrib_function(const int value);
void sine_robin_set_self_control(const int value);
int sine_robin_get_self_control();

void print_params_sine_robin(sine_robin_params* the_params);

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table sine_robin_param_table();
