// The SineGrass panel: frequency slider, "Mowe the grass!", hill fraction,
// the row of eight bit boxes ("1" ... "128") with the four rules that decide
// how a click changes the other boxes ("Free", "Solo", "Above", "Below"),
// and the length-variation slider that the boxes move. Built once on the
// main window, packed into its generator area while SineGrass is selected.
// Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the controls (the argument is not used) and installs
// sine_grass_gui_set_self_control as the self-control switch of list
// position 2.
void sineGrassInitGui(const int hidden);
void sineGrassPackGui(Evas_Object* box);
void sineGrassUnpackGui(Evas_Object* box);

// Move a control without running its callback (patch loading).
void sine_grass_freq_slider_set(const float value);
// On when value is non-zero.
void sine_grass_grass_mowed_check_set(const int value);
void sine_grass_grass_hill_fraction_slider_set(const float value);
void sine_grass_lawn_length_variation_frac_slider_set(const float value);

// Sets the generator's self-control flag; the frequency slider is usable
// while it is on.
void sine_grass_gui_set_self_control(const int value);

void sine_grass_freq_slider_fun(void* data, Evas_Object* obj, void* event_info);
void grass_mowed_check_fun(void* data, Evas_Object* obj, void* event_info);
void grass_hill_fraction_slider_fun(void* data, Evas_Object* obj, void* event_info);
void lawn_length_variation_frac_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sg_radio_fun(void* data, Evas_Object* obj, void* event_info);
// Any of the eight boxes; data points at the box's bit number.
void sg_check_0_fun(void* data, Evas_Object* obj, void* event_info);
// The variation becomes the boxes' value / 255: generator, the selected
// record's variation maximum and the variation slider.
void sg_check_set_var_frac();

// The panel's widgets (tests, screenshots).
struct SineGrassGuiWidgets {
  Evas_Object* freq_slider;
  Evas_Object* mowed_check;
  Evas_Object* hill_fraction_slider;
  Evas_Object* box_check;
  Evas_Object* checks[8];  // "1", "2", ... "128"
  Evas_Object* box_radio;
  Evas_Object* radios[4];  // "Free", "Solo", "Above", "Below"
  Evas_Object* variation_slider;
};
const SineGrassGuiWidgets& sine_grass_gui_widgets();
// The value of the eight boxes, 0 ... 255.
int sine_grass_gui_combined_state();
