// The mixer: 16 voice slots, note on/off, and the per-block mix of all
// sounding voices with the current generator, scaled by the master volume.
#pragma once

#include <atomic>

#include "core/gorlax_lock.h"
#include "generators/gorlax_generators.h"
#include "keyboard/gorlax_klavier.h"

constexpr int misch_num_voices = generator_num_voices;

void misch_init();
// Allocates the mixer's block (zeroed). 0, or -1 when memory is short.
int misch_init_buffer(const int length);

// Output thread, once per block. Allocates nothing; holds the engine lock for
// the block. A mixed sample that is not a finite number is played as 0; the
// first block of such a run leaves one trace line (after the lock).
void misch(int length);
// The voices of one block (engine lock held): `slots` lists the sounding
// voice slots in order. Uses the entry's multi-voice block function where it
// has one; otherwise selects, refreshes and renders each voice into buff_L
// and sums them into mix (the first copied, the others added). A null entry
// renders silence.
void misch_render_voices(const generator_entry* gen, const int* slots, int count, int length, float* mix);

// Any number of frames of the mix into out, each sounding voice on a
// rhythm of its own: a voice makes a 1024-frame block when its note starts
// (or the generator changes) and again whenever that block has been played,
// so a note sounds the same whatever the lengths asked for, and starts at the
// frame at which it was set. A frame without a sounding voice repeats the
// mix of 1024 frames before. Scaled by the volume; a sample that is not a
// finite number is played as 0 (counted in the result). Feeds the level
// meter and the oscilloscope. Output thread, with the engine lock held by the
// caller; allocates nothing.
int misch_render_held(float* out, int n);
// note_on, note_off and "all notes off" for a caller that holds the engine
// lock (the output thread, applying MIDI at its frame). Trace lines go to
// the calling thread's ring.
int note_on_held(const int id);
int note_off_held(const int id);
void misch_all_off_held();

int note_on(const int id);
int note_off(const int id);
int note_is_set(const int id);
void gorlax_migrate_notes();
// Sets the generator number and re-initialises every sounding voice for it,
// as one step that no block can split.
void misch_select_generator(const int number);
void misch_save_num_nts();
void misch_restore_num_nts();
// The master volume's range for the player: the window's slider, MIDI
// control and the offline render offer 0 ... misch_volume_max (the setter
// itself takes 0 ... 10).
constexpr float misch_volume_max = 1.5f;
void set_mix_volume(const float a_volume);
// The greatest magnitude of a mixed sample (after the volume) since the last
// call, 0 when nothing was mixed; the level meter's source. Interface thread.
float misch_take_peak();
float get_mix_volume();
int get_playing_status();
int get_current_sound_func();

// What sounds, for displays that follow the mixer (the on-screen keyboard):
// a count that changes whenever a note starts or ends (read without the
// lock), and which notes sound now, copied under one hold of the engine
// lock. Read the count first: a change after it shows at the next look.
unsigned misch_notes_generation();
void misch_sounding_notes(bool sounding[klavier_max_freq_array_size]);

// Read-outs of the voice tables (tests and dumps).
int misch_slot_of_note(const int id);  // -1 when not sounding or out of range
int misch_note_in_slot(const int slot);
int misch_num_nts();

// The mixer's state of an engine of its own (engine/gorlax_instance.h):
// voice tables, rhythms, volume, peak. Made and freed off the audio thread.
void* misch_state_create();
void misch_state_destroy(void* state);
// Makes `state` (null: the program's own) the mixer that the calling
// thread's mixer functions act on; returns the one before.
void* misch_state_enter(void* state);
// The play status of the engine in use (`playsth` for the program's), and
// whether that engine feeds the recorder and the oscilloscope (only the
// program's does).
std::atomic<int>& misch_play_status();
bool misch_feeds_taps();
