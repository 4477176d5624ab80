// The keyboard layout of the X display the window runs on: what each key
// (by its X key code) is called and prints, without and with Shift. Kept
// apart from the toolkit's files because Xlib's headers define common names.
#pragma once

#include <string>

struct gorlax_key_face {
  std::string name;     // key name ("q", "Cyrillic_ya", "comma"), "" if none
  std::string plain;    // what it prints (UTF-8), "" if nothing
  std::string shifted;  // what it prints with Shift
};

// Reads the faces of the `n` key codes from the display in DISPLAY, in the
// layout group that is active. Returns false (faces untouched) when no
// display answers.
bool gorlax_key_layout_read(const int* codes, int n, gorlax_key_face* faces);
