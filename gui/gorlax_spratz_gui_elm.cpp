#include "gui/gorlax_spratz_gui_elm.h"

#include <cmath>
#include <string_view>

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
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

// Spratz's generator number.
constexpr int spratz_number = 7;

const gorlax_param& row(const char* key) { return *gorlax_param_find(spratz_param_table(), key); }

// A patch load shows each value on its control.
void patch_event(const int event, const int r, const int, const double value) {
  if (event != panel_value_set) return;
  const std::string_view key = gorlax_panel_event_key(spratz_param_table(), r);
  const auto v = static_cast<float>(value);
  if (key == "spratz_x_fact") spratz_x_fact_slider_set(v);
  if (key == "spratz_y_fact") spratz_y_fact_slider_set(v);
  if (key == "spratz_depth") spratz_depth_slider_set(v);
  if (key == "spratz_samplerate") spratz_samplerate_slider_set(v);
}

void refresh() {
  gorlax_panel_control_refresh(w.y_fact_slider, row("spratz_y_fact"));
  gorlax_panel_control_refresh(w.x_fact_slider, row("spratz_x_fact"));
  gorlax_panel_control_refresh(w.depth_slider, row("spratz_depth"));
  gorlax_panel_control_refresh(w.samplerate_slider, row("spratz_samplerate"));
}

}  // namespace

void spratzInitGuiElm(int /*hidden*/) {
  const int self = spratz_get_self_control();
  w.y_fact_slider = gorlax_panel_control_add(row("spratz_y_fact"), spratz_y_fact_slider_fun, self);
  w.x_fact_slider = gorlax_panel_control_add(row("spratz_x_fact"), spratz_x_fact_slider_fun, self);
  w.depth_slider = gorlax_panel_control_add(row("spratz_depth"), spratz_depth_slider_fun, self);
  w.samplerate_slider = gorlax_panel_control_add(row("spratz_samplerate"), spratz_samplerate_slider_fun, self);
  gorlax_set_generator_panel(spratz_number, {spratz_gui_set_self_control, patch_event, refresh});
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
