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
// The 26 note keys, each by its place on the keyboard: the letter that a
// German layout prints on it (what the mapping above reads) and its X key
// code, the same on every layout.
extern const char* const klavier_letters[26];
extern const int klavier_key_codes[26];
// The place (index into klavier_letters) of a key code, or -1.
int klavier_place_of_code(int keycode);
// The key names under which the window grabs the note keys, place by place:
// the letters at first; a window on X puts there the names that its layout
// gives those places (main-loop thread only).
extern const char* klavier_keys[26];
