#include "gui/gorlax_spratz_gui_elm.h"

#include <cmath>

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_spratz.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

SpratzGuiWidgets w{};

// Every accepted setting starts a new settings generation. A value the
// setter refused leaves the generation as it was; the slider then shows the
// setting in force. (An accepted value may still be pending until the block
// being made ends, so the getter is no proof of acceptance.)
template <typename T>
T send(Evas_Object* slider, T value, void (*set)(const T), T (*get)()) {
  const int generation = spratz_get_degrade_id();
  set(value);
  if (spratz_get_degrade_id() != generation) return value;
  const T held = get();
  gorlax_panel_show_held(slider, value, held);
  return held;
}

float slider_float(Evas_Object* obj) { return static_cast<float>(elm_slider_value_get(obj)); }

}  // namespace

void spratzInitGuiElm(int /*hidden*/) {
  w.y_fact_slider =
      gorlax_panel_slider_add("%1.2f y_fact", 0.01, 5.0, spratz_get_y_fact(), 200, spratz_y_fact_slider_fun);
  w.x_fact_slider =
      gorlax_panel_slider_add("%1.2f x_fact", 0.01, 5.0, spratz_get_x_fact(), 200, spratz_x_fact_slider_fun);
  w.depth_slider = gorlax_panel_slider_add("%1.0f depth", 0.01, 16.0, spratz_get_depth(), 200, spratz_depth_slider_fun);
  w.samplerate_slider = gorlax_panel_slider_add("%1.2f samplerate", 7.0, 16000.0, spratz_get_samplerate(), 200,
                                                spratz_samplerate_slider_fun);
  gorlax_panel_tip(w.y_fact_slider, "tooth-height ratio: each tooth this much lower than the one before");
  gorlax_panel_tip(w.x_fact_slider, "tooth width");
  gorlax_panel_tip(w.depth_slider, "number of teeth");
  gorlax_panel_tip(w.samplerate_slider, "samples per cycle (the pitch)");
  gorlax_panel_enable_pitch(w.samplerate_slider, spratz_get_self_control());
  gorlax_set_self_control_hook(5, spratz_gui_set_self_control);
}

void spratzPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {w.y_fact_slider, w.x_fact_slider, w.depth_slider, w.samplerate_slider});
}

void spratzUnpackGui(Evas_Object* box) {
  gorlax_panel_unpack(box, {w.y_fact_slider, w.x_fact_slider, w.depth_slider, w.samplerate_slider});
}

void spratz_y_fact_slider_set(float value) { gorlax_panel_slider_set(w.y_fact_slider, value); }
void spratz_x_fact_slider_set(float value) { gorlax_panel_slider_set(w.x_fact_slider, value); }
void spratz_depth_slider_set(float value) { gorlax_panel_slider_set(w.depth_slider, value); }
void spratz_samplerate_slider_set(float value) { gorlax_panel_slider_set(w.samplerate_slider, value); }

void spratz_gui_set_self_control(const int value) {
  spratz_set_self_control(value);
  gorlax_panel_enable_pitch(w.samplerate_slider, spratz_get_self_control());
}

void spratz_y_fact_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis spratz_y_fact_slider_fun\n");
  const float v = send(obj, slider_float(obj), spratz_set_y_fact, spratz_get_y_fact);
  gtrace("Samplecast y_fact %f\n", static_cast<double>(v));
}

void spratz_x_fact_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis spratz_x_fact_slider_fun\n");
  const float v = send(obj, slider_float(obj), spratz_set_x_fact, spratz_get_x_fact);
  gtrace("Samplecast x_fact %f\n", static_cast<double>(v));
}

// Halves round away from zero; a depth below 0.5 rounds to 0, which the
// generator ignores.
void spratz_depth_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis spratz_depth_slider_fun\n");
  const int v = send(obj, static_cast<int>(std::lround(elm_slider_value_get(obj))), spratz_set_depth, spratz_get_depth);
  gtrace("Samplecast depth %i\n", v);
}

void spratz_samplerate_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis spratz_samplerate_slider_fun\n");
  const float v = send(obj, slider_float(obj), spratz_set_samplerate, spratz_get_samplerate);
  gtrace("Samplecast samplerate %f\n", static_cast<double>(v));
}

const SpratzGuiWidgets& spratz_gui_widgets() { return w; }
