// What every window module builds on: the main window object and the theme
// style setting. Main-loop thread only.
#pragma once

#include <Elementary.h>

// The main window; every panel, image and key grab is created on it. Set by
// the main window's build (gorlaxMainGuiInit) before any panel is built.
extern Evas_Object* win;

// Applies a theme style that comes from one of the program's own theme
// files. On failure says which file and style could not be loaded and
// returns false; the widget keeps the toolkit's default look.
bool gorlax_gui_style_set(Evas_Object* obj, const char* style, const char* file);
