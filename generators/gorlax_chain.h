// Chain: a bounded random walk. Each sample is the previous one plus or minus
// a random step of at most the voice's chain delta; a step that would leave
// the band is taken the other way. Plain mode: band -1 ... 1. Sined mode: a
// band 1.7 wide whose middle swings +-0.15 along a sine.
#pragma once

#include "generators/gorlax_param.h"

struct chain_params {
  float last_chain_value;
  float sined_chain_pos;
  float chain_delta;
  float sined_chain_freq;
};

// Output thread (inside the mixer's block, under the engine lock).
void chain_set_params(chain_params* params);
void chain_refresh_parameters();
void makeChains(const int chainLength, float* buff_L, const unsigned int srate);
void makeChain(const int chainLength, float* buff_L);
void makeChainSined(const int chainLength, float* buff_L, const unsigned int srate);
// The voices of `records` (count of them, in slot order) in one pass, their
// sum left in mix: the first voice's block, the others added in order, each
// voice and the random source exactly as makeChains one voice after the
// other would leave them. With `apart`, each voice's block goes to
// apart[v] instead of the sum into mix (mix and scratch unused). Voices that cannot go side by side this block are
// made one by one through scratch (length samples).
void makeChainVoices(chain_params* const* records, const int count, const int length, float* mix, float* scratch,
                     const unsigned int srate, float* const* apart = nullptr);

// Note-on initialiser (interface thread, under the engine lock).
void chain_set_freq_from_klavier(const float freq, const float low_freq, const float high_freq);

// Settings (interface thread; read by the output thread). The float setters
// refuse NaN and the infinities, the step size also magnitudes above
// gorlax_setting_max_draw_factor (message, old value kept).
float get_chain_delta();
void set_chain_delta(const float delta);
float get_sined_chain_freq();
void set_sined_chain_freq(const float freq);
int get_chain_mode();
void set_chain_mode(const int mode);
void chain_set_self_control(const int value);
int chain_get_self_control();

// The parameter table (patch keys, ranges, setters), in patch order.
gorlax_param_table chain_param_table();
