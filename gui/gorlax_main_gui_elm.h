// The main window: three framed columns ("Admin", "Schieber und Knöpfe",
// "Patches"), the on-screen keyboard row and the oscilloscope row; the
// generator and output radio groups, "OK", "About" and the volume slider.
// Everything here runs on the toolkit's main-loop thread.
#pragma once

#include <Elementary.h>

#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"

// Runs the window interface: starts the toolkit, builds the window, runs the
// main loop until the window asks to exit, and shuts the toolkit down.
// Returns 0, or -1 when no window could be opened (no display, or the
// display refused it); the reason has then been printed.
int gorlax_main_gui_run(int argc, char** argv);

// Builds the window and every panel (the toolkit must be running). Returns
// 0, or -1 when the window cannot be created.
int gorlaxMainGuiInit();

void gui_change_radio_fun(void* data, Evas_Object* obj, void* event_info);
void backend_switch_radio_fun(void* data, Evas_Object* obj, void* event_info);
void on_done(void* data, Evas_Object* obj, void* event_info);
void btn_about_fun(void* data, Evas_Object* obj, void* event_info);

// Handles of the window's containers and controls (tests and other panels).
struct MainGuiWidgets {
  Evas_Object* bg;
  Evas_Object* winbox;
  Evas_Object* wintab;
  Evas_Object* admintab;
  Evas_Object* box_cu;
  Evas_Object* box_cd;
  Evas_Object* box1_rec;
  Evas_Object* box2_rec;
  Evas_Object* box_p;
  Evas_Object* box_k;
  Evas_Object* box_o;
  Evas_Object* scr_oszillo;
  Evas_Object* frames[3];  // "Admin", "Schieber und Knöpfe", "Patches"
  Evas_Object* gen_radios[generator_count + 1];  // the generators, then "Guile"
  Evas_Object* out_radios[4];  // "Jack", "Alsa", "None", "Portaudio"
  Evas_Object* out_notice;     // under them: why an output failed (gorlax_out_notice)
  Evas_Object* btn_exit;
  Evas_Object* btn_about;
  Evas_Object* out_info;       // the output's period and latency, once "About" was clicked
  Evas_Object* lab_osc_res;
};
const MainGuiWidgets& gorlax_main_gui_widgets();

// Generator list position whose panel is packed now.
int gorlax_main_gui_panel_shown();
