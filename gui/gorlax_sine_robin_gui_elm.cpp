#include "gui/gorlax_sine_robin_gui_elm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "engine/gorlax_engine.h"
#include "core/gorlax_paths.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_distrib_plot.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {


SineRobinGuiWidgets w{};
// The plot's pixels, shown by the image; they live as long as the program.
std::uint32_t pixels[distrib_plot_pixels];
// Table entries between neighbouring plot columns.
int sine_robin_plot_step_width = 20;
// The table as one redraw sees it (main-loop thread only).
sine_robin_distrib_snapshot snap;

Evas_Object* add_label(const char* text) {
  Evas_Object* l = elm_label_add(win);
  elm_object_text_set(l, text);
  return l;
}

// Label texts are at most 19 characters.
void label_float(Evas_Object* l, float v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
  elm_object_text_set(l, buf);
}

void label_int(Evas_Object* l, int v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%i", v);
  elm_object_text_set(l, buf);
}

void build_plot() {
  w.image_table = elm_table_add(win);
  elm_table_padding_set(w.image_table, 2, 2);
  w.max_label = add_label("y-Max");
  w.min_label = add_label("y-Min");
  w.max_shown_label = add_label("y-Max");
  w.min_shown_label = add_label("y-Min");
  w.x_min_label = add_label("x-Min");
  w.x_max_label = add_label("x-Max");
  w.left_shown_label = add_label("left");
  w.right_shown_label = add_label("right");

  w.image = evas_object_image_add(evas_object_evas_get(win));
  evas_object_image_alpha_set(w.image, EINA_TRUE);
  evas_object_image_colorspace_set(w.image, EVAS_COLORSPACE_ARGB8888);
  evas_object_image_size_set(w.image, distrib_plot_width, distrib_plot_height);
  evas_object_image_fill_set(w.image, 0, 0, distrib_plot_width, distrib_plot_height);
  evas_object_image_filled_set(w.image, EINA_TRUE);
  evas_object_image_data_set(w.image, pixels);
  evas_object_resize(w.image, distrib_plot_width, distrib_plot_height);
  evas_object_size_hint_min_set(w.image, distrib_plot_width, distrib_plot_height);
  evas_object_size_hint_max_set(w.image, distrib_plot_width, distrib_plot_height);
  evas_object_size_hint_weight_set(w.image, 0.0, 0.0);
  evas_object_size_hint_align_set(w.image, EVAS_HINT_FILL, EVAS_HINT_FILL);
  w.exper_box = elm_box_add(win);
  elm_box_horizontal_set(w.exper_box, EINA_TRUE);
  elm_box_pack_end(w.exper_box, w.image);
}

struct Cell {
  Evas_Object* SineRobinGuiWidgets::*obj;
  int col, row, span;
};
constexpr Cell plot_cells[] = {
    {&SineRobinGuiWidgets::max_label, 0, 1, 1},        {&SineRobinGuiWidgets::min_label, 0, 3, 1},
    {&SineRobinGuiWidgets::exper_box, 1, 1, 3},        {&SineRobinGuiWidgets::max_shown_label, 4, 1, 1},
    {&SineRobinGuiWidgets::min_shown_label, 4, 3, 1},  {&SineRobinGuiWidgets::x_min_label, 1, 4, 1},
    {&SineRobinGuiWidgets::x_max_label, 3, 4, 1},      {&SineRobinGuiWidgets::left_shown_label, 1, 5, 1},
    {&SineRobinGuiWidgets::right_shown_label, 3, 5, 1},
};

void rebuild_and_redraw() {
  sine_robin_update_distrib();
  makeDistribImage();
}

// Low and high are exchanged when they crossed; the sliders keep showing
// what was dragged.
void exchange_if_crossed() {
  const int low = sine_robin_get_distrib_low();
  const int high = sine_robin_get_distrib_high();
  if (low <= high) return;
  sine_robin_set_distrib_low(high);
  sine_robin_set_distrib_high(low);
}

// The low or high slider moved: the value rounded (halves away from zero)
// becomes that end of the range; crossed ends are exchanged; then rebuild
// and redraw. `tag` starts the trace lines ("" low, "H " high).
void range_end_moved(Evas_Object* obj, void (*set)(const int), int (*get)(), const char* tag) {
  const int v = static_cast<int>(std::lround(elm_slider_value_get(obj)));
  set(v);
  gorlax_panel_show_held(obj, v, get());
  exchange_if_crossed();
  gtrace("%sBefore Switch distriblow = %i, distrib_high = %i\n", tag, sine_robin_get_distrib_low(),
         sine_robin_get_distrib_high());
  rebuild_and_redraw();
  gtrace("%sAfter Switch distriblow = %i, distrib_high = %i\n", tag, sine_robin_get_distrib_low(),
         sine_robin_get_distrib_high());
}

// SineRobin's generator number.
constexpr int sine_robin_number = 3;

const gorlax_param& row(const char* key) { return *gorlax_param_find(sine_robin_param_table(), key); }

// A patch load shows each value on its control; the plot is drawn again
// once the shape has rebuilt the table.
void patch_event(const int event, const int r, const int, const double value) {
  const std::string_view key = gorlax_panel_event_key(sine_robin_param_table(), r);
  if (event == panel_row_done && key == "distrib_function") makeDistribImage();
  if (event != panel_value_set) return;
  const auto v = static_cast<float>(value);
  if (key == "distrib_center") sine_robin_center_slider_set(v);
  if (key == "distrib_height") sine_robin_height_slider_set(v);
  if (key == "distrib_height_fine_frac") sine_robin_height_fine_frac_slider_set(v);
  if (key == "distrib_low") sine_robin_low_slider_set(v);
  if (key == "distrib_high") sine_robin_high_slider_set(v);
  if (key == "distrib_function") sine_robin_radio_0_set(static_cast<int>(value));
}

void refresh() {
  gorlax_panel_control_refresh(w.center_slider, row("distrib_center"));
  gorlax_panel_control_refresh(w.height_slider, row("distrib_height"));
  gorlax_panel_control_refresh(w.height_fine_frac_slider, row("distrib_height_fine_frac"));
  gorlax_panel_control_refresh(w.low_slider, row("distrib_low"));
  gorlax_panel_control_refresh(w.high_slider, row("distrib_high"));
  const int shape = sine_robin_get_distrib_function();
  if (elm_radio_value_get(w.radios[0]) != shape) sine_robin_radio_0_set(shape);
}

}  // namespace

void sineRobinInitGui() {
  std::fill(std::begin(pixels), std::end(pixels), 0xFFFFFFFFu);
  const int self = sine_robin_get_self_control();
  w.center_slider = gorlax_panel_control_add(row("distrib_center"), sine_robin_center_slider_fun, self);
  const std::string theme = gorlax_data_file("slider4.edj");
  elm_theme_extension_add(nullptr, theme.c_str());
  w.height_slider = gorlax_panel_control_add(row("distrib_height"), sine_robin_height_slider_fun, self);
  gorlax_gui_style_set(w.height_slider, "knob_fine", theme.c_str());
  w.height_fine_frac_slider =
      gorlax_panel_control_add(row("distrib_height_fine_frac"), sine_robin_height_fine_frac_slider_fun, self);
  // The low slider starts below its range: it shows its minimum.
  w.low_slider = gorlax_panel_control_add(row("distrib_low"), sine_robin_low_slider_fun, self);
  w.high_slider = gorlax_panel_control_add(row("distrib_high"), sine_robin_high_slider_fun, self);

  w.box_radio = elm_box_add(win);
  elm_box_horizontal_set(w.box_radio, EINA_TRUE);
  const char* const* shapes = row("distrib_function").choices;
  for (int i = 0; i < 4; ++i) {
    w.radios[i] = gorlax_panel_radio_add(shapes[i], i, i ? w.radios[0] : nullptr, sine_robin_radio_fun);
    gorlax_panel_midi_attach(w.radios[i], gorlax_panel_row_target(row("distrib_function")));
  }
  elm_radio_value_set(w.radios[0], static_cast<int>(row("distrib_function").start));

  build_plot();
  w.plot_step_size_slider =
      gorlax_panel_slider_add("%1.0f plt stp sz", 1.0, 40.0, 20.0, 200, sine_robin_plot_step_size_slider_fun);

  gorlax_panel_tip(w.plot_step_size_slider, "table entries (Hz) between neighbouring columns of the plot");
  gorlax_set_generator_panel(sine_robin_number, {sine_robin_gui_set_self_control, patch_event, refresh});
  rebuild_and_redraw();
}

void sineRobinPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {w.center_slider});
  gorlax_panel_enable_pitch(w.center_slider, sine_robin_get_self_control());
  gorlax_panel_pack(box, {w.height_slider, w.height_fine_frac_slider, w.low_slider, w.high_slider, w.box_radio});
  gorlax_panel_pack(w.box_radio, {w.radios[0], w.radios[1], w.radios[2], w.radios[3]});
  gorlax_panel_pack(box, {w.image_table});
  for (const Cell& c : plot_cells) {
    elm_table_pack(w.image_table, w.*c.obj, c.col, c.row, c.span, c.span);
    evas_object_show(w.*c.obj);
  }
  evas_object_show(w.image);
  gorlax_panel_pack(box, {w.plot_step_size_slider});
}

void sineRobinUnpackGui(Evas_Object* box) {
  gorlax_panel_unpack(box, {w.center_slider, w.height_slider, w.height_fine_frac_slider, w.low_slider,
                            w.high_slider, w.box_radio, w.image_table, w.plot_step_size_slider});
  gorlax_panel_unpack(w.box_radio, {w.radios[0], w.radios[1], w.radios[2], w.radios[3]});
  for (const Cell& c : plot_cells) {
    elm_table_unpack(w.image_table, w.*c.obj);
    evas_object_hide(w.*c.obj);
  }
  evas_object_hide(w.image);
}

void sine_robin_center_slider_set(const float value) { gorlax_panel_slider_set(w.center_slider, value); }
void sine_robin_height_slider_set(const float value) { gorlax_panel_slider_set(w.height_slider, value); }
void sine_robin_height_fine_frac_slider_set(const float value) {
  gorlax_panel_slider_set(w.height_fine_frac_slider, value);
}
void sine_robin_low_slider_set(const float value) { gorlax_panel_slider_set(w.low_slider, value); }
void sine_robin_high_slider_set(const float value) { gorlax_panel_slider_set(w.high_slider, value); }
void sine_robin_radio_0_set(const int value) { elm_radio_value_set(w.radios[0], value); }

void sine_robin_gui_set_self_control(const int value) {
  sine_robin_set_self_control(value);
  gorlax_panel_enable_pitch(w.center_slider, sine_robin_get_self_control());
}

void makeDistribImage() {
  sine_robin_get_distrib_snapshot(&snap);
  gtrace("makeDistribImage low = %i, high = %i\n", snap.low, snap.high);
  gtrace("makeDistribImage centre = %f, step = %i\n", static_cast<double>(snap.center), sine_robin_plot_step_width);
  label_float(w.max_label, snap.maximum);
  label_float(w.min_label, snap.minimum);
  label_int(w.x_max_label, snap.high);
  label_int(w.x_min_label, snap.low);
  const distrib_plot_result res = distrib_plot_draw(snap, sine_robin_plot_step_width, pixels);
  label_float(w.min_shown_label, res.low_shown);
  label_float(w.max_shown_label, res.high_shown);
  label_int(w.left_shown_label, res.left_shown);
  label_int(w.right_shown_label, res.right_shown);
  gtrace("HIER? \n");
  evas_object_image_data_set(w.image, pixels);
  evas_object_image_data_update_add(w.image, 0, 0, distrib_plot_width, distrib_plot_height);
  gtrace("HIER AUCH? \n");
}

void sine_robin_center_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sine_robin_center_slider_fun\n");
  const float held = gorlax_panel_send_float(obj, sine_robin_set_distrib_center, sine_robin_get_distrib_center);
  gtrace("DISTRIB_CENTER %f\n", static_cast<double>(held));
  rebuild_and_redraw();
}

void sine_robin_height_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sine_robin_height_slider_fun\n");
  gorlax_panel_send_float(obj, sine_robin_set_distrib_height, sine_robin_get_distrib_height);
  rebuild_and_redraw();
  gtrace("DISTRIB_HEIGHT %f\n", static_cast<double>(sine_robin_get_distrib_height()));
}

void sine_robin_height_fine_frac_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sine_robin_height_fine_frac_slider_fun\n");
  gorlax_panel_send_float(obj, sine_robin_set_distrib_height_fine_frac, sine_robin_get_distrib_height_fine_frac);
  rebuild_and_redraw();
  gtrace("DISTRIB_FINE_HEIGHT %f\n", static_cast<double>(sine_robin_get_distrib_height_fine_frac()));
}

void sine_robin_low_slider_fun(void*, Evas_Object* obj, void*) {
  range_end_moved(obj, sine_robin_set_distrib_low, sine_robin_get_distrib_low, "");
}

void sine_robin_high_slider_fun(void*, Evas_Object* obj, void*) {
  range_end_moved(obj, sine_robin_set_distrib_high, sine_robin_get_distrib_high, "H ");
}

void sine_robin_radio_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis distrib_radio_fun\n");
  const int v = elm_radio_value_get(obj);
  sine_robin_set_distrib_function(v);
  rebuild_and_redraw();
  gtrace("DISTRIB_RADIO_VAL %i\n", v);
}

void sine_robin_plot_step_size_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sine_robin_plot_step_size_slider_fun\n");
  sine_robin_plot_step_width = static_cast<int>(roundf(static_cast<float>(elm_slider_value_get(obj))));
  gtrace("PLOT_STEP_WIDTH %i\n", sine_robin_plot_step_width);
  makeDistribImage();
}

const SineRobinGuiWidgets& sine_robin_gui_widgets() { return w; }
const std::uint32_t* sine_robin_gui_pixels() { return pixels; }
