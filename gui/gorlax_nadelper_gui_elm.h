// The Nadelper panel: needle size, number of trains, lowest and highest
// period, step size, "RANDOM_STEP_SIZE!" and the random range, which is kept
// within the step size. Every ladder setting rebuilds the ladder of the
// record the generator has selected. Built once on the main window, packed
// into its generator area while Nadelper is selected. Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the controls (the argument is not used) and installs
// nadelper_gui_set_self_control as the self-control switch of list
// position 3.
void nadelperInitGui(int hidden);
void nadelperPackGui(Evas_Object* box);
void nadelperUnpackGui(Evas_Object* box);

// Move a control without running its callback (patch loading).
void nadelper_num_freqs_slider_set(const int value);
void nadelper_lowest_freq_slider_set(const int value);
void nadelper_highest_freq_slider_set(const int value);
void nadelper_freq_step_size_slider_set(const int value);
void nadelper_step_size_random_range_slider_set(const int value);
// On when value is non-zero.
void nadelper_random_step_size_active_check_set(const int value);

// Sets the generator's self-control flag; the lowest-period slider is usable
// while it is on.
void nadelper_gui_set_self_control(const int value);

void nadelper_nadel_size_slider_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_num_freqs_slider_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_lowest_freq_slider_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_highest_freq_slider_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_freq_step_size_slider_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_random_step_size_active_check_fun(void* data, Evas_Object* obj, void* event_info);
void nadelper_step_size_random_range_slider_fun(void* data, Evas_Object* obj, void* event_info);

// The panel's widgets in packing order (tests, screenshots).
struct NadelperGuiWidgets {
  Evas_Object* nadel_size_slider;
  Evas_Object* num_freqs_slider;
  Evas_Object* lowest_freq_slider;
  Evas_Object* highest_freq_slider;
  Evas_Object* freq_step_size_slider;
  Evas_Object* random_step_size_active_check;
  Evas_Object* step_size_random_range_slider;
};
const NadelperGuiWidgets& nadelper_gui_widgets();
