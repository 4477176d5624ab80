// The Samplecast panel: start value, one vertical factor slider per register
// with a radio under each that picks the output register, the four mode
// radios ("select one", "add all", "multiply all", "sereally all") and the
// magnification slider shown only in "multiply all". Which register sliders
// are usable follows the mode and self control. Built once on the main
// window, packed into its generator area while Samplecast is selected.
// Main-loop thread only.
#pragma once

#include <Elementary.h>

#include "generators/gorlax_samplecast.h"

// Creates the controls (the argument has no effect) and installs
// samplecast_gui_set_self_control as the self-control switch of list
// position 4.
void samplecastInitGuiElm(int hidden);
void samplecastPackGui(Evas_Object* box);
void samplecastUnpackGui(Evas_Object* box);

// Enables the register sliders whose factor the player decides: all ten
// under self control; none in modes 1 ... 3 without it; in mode 0 all but
// the output register's, whose factor the key sets.
void samplecast_refresh_gui_elems();
// Sets the generator's self-control flag, then refreshes the sliders.
void samplecast_gui_set_self_control(const int value);

// Move controls without running their callbacks or changing the generator
// (patch loading). An index outside 0 ... 9 is refused with a message.
void samplecast_register_sliders_set(const int index, float value);
// Selects the mode radio and shows the register radios (mode 0) or the
// magnification slider (mode 2) while the panel is packed.
void samplecast_mode_radios_set(int value);
void samplecast_register_select_radios_set(int value);
void samplecast_magnify_slider_set(float value);
void samplecast_init_value_slider_set(float value);

void samplecast_init_value_slider_fun(void* data, Evas_Object* obj, void* event_info);
// data points at the register number.
void samplecast_register_sliders_fun(void* data, Evas_Object* obj, void* event_info);
void samplecast_register_select_radios_fun(void* data, Evas_Object* obj, void* event_info);
void samplecast_mode_radios_fun(void* data, Evas_Object* obj, void* event_info);
void samplecast_magnify_slider_fun(void* data, Evas_Object* obj, void* event_info);

// The panel's widgets (tests, screenshots).
struct SamplecastGuiWidgets {
  Evas_Object* init_value_slider;
  Evas_Object* register_table;
  Evas_Object* register_sliders[samplecast_num_registers];
  Evas_Object* register_select_radios[samplecast_num_registers];
  Evas_Object* mode_radios_box;
  Evas_Object* mode_radios[samplecast_num_modes];  // "select one", "add all", "multiply all", "sereally all"
  Evas_Object* magnify_slider;
};
const SamplecastGuiWidgets& samplecast_gui_widgets();
