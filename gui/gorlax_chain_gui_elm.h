// The Chain panel: the "Sined!" check box, the step-size slider and the
// band-frequency slider. Built once on the main window, packed into its
// generator area while Chain is selected. Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the three controls (the argument is not used) and installs
// chain_gui_set_self_control as the self-control switch of its generator
// (with its patch-load listener and refresh, found by generator number).
void chainInitGuiElm(const int hidden);
void chainPackGui(Evas_Object* box);
void chainUnpackGui(Evas_Object* box);

// Move a control without running its callback (patch loading).
void chain_delta_slider_set(const float value);
void chain_freq_slider_set(const float value);
// The check box takes the low byte of value as a boolean.
void chain_mode_check_set(const int value);

// Sets the generator's self-control flag, then enables both sliders when it
// is on and disables them when it is off. The check box stays enabled.
void chain_gui_set_self_control(const int value);

void chain_mode_check_fun(void* data, Evas_Object* obj, void* event_info);
void chain_delta_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sined_chain_freq_slider_fun(void* data, Evas_Object* obj, void* event_info);

// The three controls, in packing order (tests).
Evas_Object* chain_gui_mode_check();
Evas_Object* chain_gui_delta_slider();
Evas_Object* chain_gui_freq_slider();
