// The note table (132 equal-tempered frequencies, index 69 = 440 Hz) and the
// mapping of the 26 letter keys to notes.
#pragma once

constexpr int klavier_max_freq_array_size = 132;

extern float freqs_by_index[klavier_max_freq_array_size];

void init_freqs();
float klavierGetMinFreq();
float klavierGetMaxFreq();

// Note started by a key-down with this logical key name ("q", "Q", ...), or
// -1 for a key outside the table. Case-sensitive: capitals are the Shift row.
int klavier_note_for_key_down(const char* key);
// The two notes (smaller first) that a key-up of this letter, in either
// case, ends. Returns 2, or 0 for a key outside the table.
int klavier_notes_for_key_up(const char* key, int notes[2]);
// The 26 letters in the order they are grabbed.
extern const char* const klavier_keys[26];
