// The mixer: 16 voice slots, note on/off, and the per-block mix of all
// sounding voices with the current generator, scaled by the master volume.
#pragma once

#include "core/gorlax_lock.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"

constexpr int misch_num_voices = 16;

void misch_init();
// Allocates the mixer's block (zeroed). 0, or -1 when memory is short.
int misch_init_buffer(const int length);

// Output thread, once per block. Allocates nothing, prints nothing; holds the
// engine lock for the block.
void misch(int length);

int note_on(const int id);
int note_off(const int id);
int note_is_set(const int id);
void gorlax_migrate_notes();
// Sets the generator number and re-initialises every sounding voice for it,
// as one step that no block can split.
void misch_select_generator(const int number);
void misch_save_num_nts();
void misch_restore_num_nts();
void set_mix_volume(const float a_volume);
float get_mix_volume();
int get_playing_status();
int get_current_sound_func();

// Read-outs of the voice tables (tests and dumps).
int misch_slot_of_note(const int id);  // -1 when not sounding or out of range
int misch_note_in_slot(const int slot);
int misch_num_nts();
// The per-voice records (null outside 0 ... 15). The caller holds the engine
// lock while the mixer may run.
chain_params* misch_chain_record(const int slot);
sine_robin_params* misch_sine_robin_record(const int slot);
sine_grass_params* misch_sine_grass_record(const int slot);
nadelper_params* misch_nadelper_record(const int slot);
samplecast_params* misch_samplecast_record(const int slot);
spratz_params* misch_spratz_record(const int slot);
