#include "keyboard/gorlax_klavier.h"

#include <cctype>
#include <cstring>

float freqs_by_index[klavier_max_freq_array_size];

namespace {

const float octave_freqs[12] = {8.175799f,  8.661957f,  9.177024f,   9.722718f,   10.300861f,  10.913383f,
                                11.5623255f, 12.249857f, 12.9782715f, 13.75f,      14.567617f, 15.433853f};

float klavier_min_freq = 0.0f;
float klavier_max_freq = 1000.0f;

// Row order of the key table: without Shift the letters play 30 ... 55 in
// this order; with Shift the first twelve play an octave lower (18 ... 29),
// the other fourteen fourteen semitones higher (56 ... 69).
const char key_order[26] = {'y', 'x', 'c', 'v', 'b', 'n', 'm', 'a', 's', 'd', 'f', 'g', 'h',
                            'j', 'k', 'l', 'q', 'w', 'e', 'r', 't', 'z', 'u', 'i', 'o', 'p'};

int row_of_letter(char c) {
  for (int i = 0; i < 26; ++i)
    if (key_order[i] == c) return i;
  return -1;
}

int plain_note(int row) { return 30 + row; }
int shift_note(int row) { return row < 12 ? 18 + row : 56 + (row - 12); }

}  // namespace

const char* const klavier_letters[26] = {"q", "w", "e", "r", "t", "z", "u", "i", "o", "p", "a", "s", "d",
                                         "f", "g", "h", "j", "k", "l", "y", "x", "c", "v", "b", "n", "m"};
// The German layout's places of these letters (X key codes: evdev codes + 8):
// the top letter row's first ten keys, the home row's first nine, the bottom
// row's first seven.
const int klavier_key_codes[26] = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 38, 39, 40,
                                   41, 42, 43, 44, 45, 46, 52, 53, 54, 55, 56, 57, 58};
const char* klavier_keys[26] = {"q", "w", "e", "r", "t", "z", "u", "i", "o", "p", "a", "s", "d",
                                "f", "g", "h", "j", "k", "l", "y", "x", "c", "v", "b", "n", "m"};

int klavier_place_of_code(int keycode) {
  for (int i = 0; i < 26; ++i)
    if (klavier_key_codes[i] == keycode) return i;
  return -1;
}

void init_freqs() {
  int multiplier = 1;
  for (int i = 0; i < klavier_max_freq_array_size; ++i) {
    if (i % 12 == 0 && i != 0) multiplier *= 2;
    freqs_by_index[i] = static_cast<float>(multiplier) * octave_freqs[i % 12];
  }
  klavier_min_freq = freqs_by_index[0];
  klavier_max_freq = freqs_by_index[klavier_max_freq_array_size - 1];
}

float klavierGetMinFreq() { return klavier_min_freq; }
float klavierGetMaxFreq() { return klavier_max_freq; }

int klavier_note_for_key_down(const char* key) {
  if (!key || key[0] == '\0' || key[1] != '\0') return -1;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') {
    const int row = row_of_letter(c);
    return row < 0 ? -1 : plain_note(row);
  }
  if (c >= 'A' && c <= 'Z') {
    const int row = row_of_letter(static_cast<char>(c - 'A' + 'a'));
    return row < 0 ? -1 : shift_note(row);
  }
  return -1;
}

int klavier_notes_for_key_up(const char* key, int notes[2]) {
  if (!key || key[0] == '\0' || key[1] != '\0') return 0;
  char c = key[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c < 'a' || c > 'z') return 0;
  const int row = row_of_letter(c);
  if (row < 0) return 0;
  const int a = plain_note(row), b = shift_note(row);
  notes[0] = a < b ? a : b;
  notes[1] = a < b ? b : a;
  return 2;
}
