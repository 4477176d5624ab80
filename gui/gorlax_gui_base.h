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

// Text colours of the toolkit's theme that stay readable on its grey (64):
// enabled text of labels, radios, checks, sliders and buttons at least
// 4.5 : 1 against its background, disabled text at least 3 : 1 (the theme
// draws disabled text at 80, about 1.2 : 1). Process-wide; call once after
// the toolkit has started.
void gorlax_gui_readable_colours();

// Keeps a control out of the keyboard focus chain: it is worked with the
// mouse only, so Tab never lands on it and Return or space never trigger it.
void gorlax_gui_mouse_only(Evas_Object* obj);
