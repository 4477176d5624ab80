// The Spratz panel: tooth-height ratio (y factor), tooth width (x factor),
// number of teeth (depth) and the samples per cycle used under self control.
// Built once on the main window, packed into its generator area while Spratz
// is selected. Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the four sliders (the argument has no effect), disables the
// samples-per-cycle slider unless self control is on, and installs
// spratz_gui_set_self_control as the self-control switch of its generator
// (with its patch-load listener and refresh, found by generator number).
void spratzInitGuiElm(int hidden);
void spratzPackGui(Evas_Object* box);
void spratzUnpackGui(Evas_Object* box);

// Move a slider without running its callback or changing the generator
// (patch loading).
void spratz_y_fact_slider_set(float value);
void spratz_x_fact_slider_set(float value);
void spratz_depth_slider_set(float value);
void spratz_samplerate_slider_set(float value);

// Sets the generator's self-control flag; the samples-per-cycle slider is
// usable while it is on.
void spratz_gui_set_self_control(const int value);

void spratz_y_fact_slider_fun(void* data, Evas_Object* obj, void* event_info);
void spratz_x_fact_slider_fun(void* data, Evas_Object* obj, void* event_info);
void spratz_depth_slider_fun(void* data, Evas_Object* obj, void* event_info);
void spratz_samplerate_slider_fun(void* data, Evas_Object* obj, void* event_info);

// The panel's sliders in packing order (tests, screenshots).
struct SpratzGuiWidgets {
  Evas_Object* y_fact_slider;
  Evas_Object* x_fact_slider;
  Evas_Object* depth_slider;
  Evas_Object* samplerate_slider;
};
const SpratzGuiWidgets& spratz_gui_widgets();
