/*
 * Builds the master volume slider and a peak level meter, and hands both to the main window
 * through mischGuiElmPostbox. The slider writes the mixer volume once a drag settles. The meter
 * runs on a repeating timer that calls misch_gui_meter_step, which reads the mixer's peak, sets
 * the green fill's width from it and keeps "CLIP" lit until a hold deadline passes. All state is
 * file-scope, so win must exist before mischInitGuiElm, and mischInitGuiElm must run before the
 * postbox or any meter step touches the widgets.
 */
#include "gui/gorlax_misch_gui_elm.h"

#include <algorithm>

#include "core/gorlax_paths.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

Evas_Object* misch_vol_slider = nullptr;

// The level meter beside the volume: the peak of what was mixed since the
// last step (a bar, full at 1.0) and "CLIP", lit for a second after a sample
// reached full scale (+-1.0).
constexpr double meter_period = 0.05;  // seconds
constexpr double clip_hold = 1.0;      // seconds
Evas_Object* meter_box = nullptr;
Evas_Object* meter_bar = nullptr;
Evas_Object* meter_clip = nullptr;
Ecore_Timer* meter_timer = nullptr;
// Starts below the main loop's clock, so the first steps find now past it and "CLIP" stays dark.
double clip_until = -1.0;
// Mirrors what the label shows, so show_clip only runs when the state changes.
bool clip_lit = false;
// The last level, clamped to 1.0 and kept for misch_gui_meter_level.
double shown_level = 0.0;

void show_clip(bool lit) {
  clip_lit = lit;
  elm_object_text_set(meter_clip, lit ? "<color=#ff3030>CLIP</color>" : "<color=#707070>CLIP</color>");
}

// Returning ECORE_CALLBACK_RENEW keeps the timer firing every meter_period.
Eina_Bool meter_tick(void*) {
  misch_gui_meter_step(ecore_time_get());
  return ECORE_CALLBACK_RENEW;
}

// The bar: a dark trough and a green fill over it, as wide as the level.
constexpr int bar_width = 100, bar_height = 10;
Evas_Object* meter_fill = nullptr;

// An opaque rectangle with minimum width w and the bar's height. It is left-aligned, so in the
// shared table cell the fill grows from the trough's left edge.
Evas_Object* add_rect(int r, int g, int b, int w) {
  Evas_Object* rect = evas_object_rectangle_add(evas_object_evas_get(win));
  evas_object_color_set(rect, r, g, b, 255);
  evas_object_size_hint_min_set(rect, w, bar_height);
  evas_object_size_hint_align_set(rect, 0.0, 0.5);
  evas_object_show(rect);
  return rect;
}

void build_meter() {
  meter_box = elm_box_add(win);
  elm_box_horizontal_set(meter_box, EINA_TRUE);
  elm_box_padding_set(meter_box, 6, 0);
  meter_bar = elm_table_add(win);
  elm_table_pack(meter_bar, add_rect(40, 40, 40, bar_width), 0, 0, 1, 1);
  // The fill starts 0 px wide and is packed into the same cell after the trough, covering it from
  // the left as the meter step widens it.
  meter_fill = add_rect(60, 200, 60, 0);
  elm_table_pack(meter_bar, meter_fill, 0, 0, 1, 1);
  elm_object_tooltip_text_set(meter_bar, "Peak level of what is played (full at 1.0)");
  elm_box_pack_end(meter_box, meter_bar);
  evas_object_show(meter_bar);
  meter_clip = elm_label_add(win);
  elm_object_tooltip_text_set(meter_clip, "Lit for a second when a sample reached full scale (+-1.0)");
  show_clip(false);
  elm_box_pack_end(meter_box, meter_clip);
  evas_object_show(meter_clip);
  evas_object_show(meter_box);
  // Guards against a second timer if the meter is built again.
  if (!meter_timer) meter_timer = ecore_timer_add(meter_period, meter_tick, nullptr);
}

}  // namespace

// Example: a peak of 0.42 gives a fill of int(42 + 0.5) = 42 px. A peak of 1.3 is clamped to a
// full 100 px bar and sets clip_until to now + 1.0, so later, quieter steps keep "CLIP" lit until
// that second has passed.
void misch_gui_meter_step(double now) {
  const float peak = misch_take_peak();
  shown_level = std::min(1.0, static_cast<double>(peak));
  evas_object_size_hint_min_set(meter_fill, static_cast<int>(shown_level * bar_width + 0.5), bar_height);
  if (peak >= 1.0f) clip_until = now + clip_hold;
  // Each new step that reaches full scale pushes the deadline forward, so continued clipping keeps
  // the label lit.
  const bool lit = now < clip_until;
  if (lit != clip_lit) show_clip(lit);
}

double misch_gui_meter_level() { return shown_level; }
bool misch_gui_meter_clip() { return clip_lit; }

// Registers the slider theme extension, builds the 0 to 1.5 slider at the mixer's current volume
// with MIDI volume control, then builds the meter. The return value of 2 matches the two entries
// the postbox writes.
int mischInitGuiElm() {
  const std::string theme = gorlax_data_file("slider2.edj");
  elm_theme_extension_add(nullptr, theme.c_str());
  misch_vol_slider = elm_slider_add(win);
  gorlax_gui_style_set(misch_vol_slider, "knob_volume", theme.c_str());
  elm_slider_horizontal_set(misch_vol_slider, EINA_TRUE);
  elm_slider_unit_format_set(misch_vol_slider, "%1.2f vol");
  elm_slider_indicator_show_set(misch_vol_slider, EINA_TRUE);
  elm_slider_min_max_set(misch_vol_slider, 0.0, 1.5);
  elm_slider_span_size_set(misch_vol_slider, 80);
  // "delay,changed" fires once the value stops moving, so the mixer is set once per drag rather
  // than at every step.
  evas_object_smart_callback_add(misch_vol_slider, "delay,changed", misch_vol_slider_fun, nullptr);
  elm_slider_value_set(misch_vol_slider, get_mix_volume());
  gorlax_panel_midi_attach(misch_vol_slider, {cc_kind::volume});
  evas_object_show(misch_vol_slider);
  build_meter();
  return 2;
}

// obj_arr must have room for two entries.
void mischGuiElmPostbox(Evas_Object** obj_arr) {
  obj_arr[0] = misch_vol_slider;
  obj_arr[1] = meter_box;
}

void misch_vol_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis misch_vol_slider_fun\n");
  set_mix_volume(static_cast<float>(elm_slider_value_get(obj)));
  gtrace("new misch volume %f\n", get_mix_volume());
}

Evas_Object* misch_gui_vol_slider() { return misch_vol_slider; }
