// The SineRobin panel: centre, height (style "knob_fine"), fine height, low
// and high sliders, the four shape radios, the plot step slider and the
// 100 x 50 plot of the probability table with its eight labels, redrawn
// after every change. Built once on the main window, packed into its
// generator area while SineRobin is selected. Main-loop thread only.
#pragma once

#include <Elementary.h>

#include <cstdint>

// Creates the controls, the pixel buffer and the plot, installs
// sine_robin_gui_set_self_control as the self-control switch of list
// position 1, then rebuilds the table and draws the plot.
void sineRobinInitGui();
void sineRobinPackGui(Evas_Object* box);
void sineRobinUnpackGui(Evas_Object* box);

// Move a control without running its callback (patch loading).
void sine_robin_center_slider_set(const float value);
void sine_robin_height_slider_set(const float value);
void sine_robin_height_fine_frac_slider_set(const float value);
void sine_robin_low_slider_set(const float value);
void sine_robin_high_slider_set(const float value);
// Selects the shape radio whose state value is `value`.
void sine_robin_radio_0_set(const int value);

// Sets the generator's self-control flag; the centre slider is usable while
// it is on.
void sine_robin_gui_set_self_control(const int value);

// Redraws the plot and its labels from the table as it is now (one hold of
// the engine lock).
void makeDistribImage();

void sine_robin_center_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_height_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_height_fine_frac_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_low_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_high_slider_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_radio_fun(void* data, Evas_Object* obj, void* event_info);
void sine_robin_plot_step_size_slider_fun(void* data, Evas_Object* obj, void* event_info);

// The panel's widgets (tests, screenshots).
struct SineRobinGuiWidgets {
  Evas_Object* center_slider;
  Evas_Object* height_slider;
  Evas_Object* height_fine_frac_slider;
  Evas_Object* low_slider;
  Evas_Object* high_slider;
  Evas_Object* box_radio;
  Evas_Object* radios[4];  // "Equal", "Spiky", "Smooth", "Umver"
  Evas_Object* image_table;
  Evas_Object* exper_box;
  Evas_Object* image;
  // y-Max, y-Min, shown y-Max, shown y-Min, x-Min, x-Max, left, right
  Evas_Object* max_label;
  Evas_Object* min_label;
  Evas_Object* max_shown_label;
  Evas_Object* min_shown_label;
  Evas_Object* x_min_label;
  Evas_Object* x_max_label;
  Evas_Object* left_shown_label;
  Evas_Object* right_shown_label;
  Evas_Object* plot_step_size_slider;
};
const SineRobinGuiWidgets& sine_robin_gui_widgets();
// The plot's 5000 pixels, row by row (tests).
const std::uint32_t* sine_robin_gui_pixels();
