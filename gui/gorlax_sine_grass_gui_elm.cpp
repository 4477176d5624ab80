/*
 * Runs the SineGrass panel. sineGrassInitGui builds the controls once and hands the self-control
 * switch, patch_event and refresh to gorlax_set_generator_panel under generator number 4. The
 * *_fun callbacks carry user moves to the generator, while the *_set functions only move controls,
 * for patch loads. The eight boxes are the bits of a value from 0 to 255 kept in
 * sg_check_combined_state. The rule radios decide how a box click rewrites that value and the
 * other boxes. sg_check_set_var_frac then turns the value into the length-variation fraction
 * value/255, which also moves the variation slider and the selected record's variation maximum.
 */
#include "gui/gorlax_sine_grass_gui_elm.h"

#include <string_view>

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_sine_grass.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

constexpr int kBoxes = 8;

// Zero until sineGrassInitGui creates the widgets.
SineGrassGuiWidgets w{};
// Bit number of each box, handed to its callback.
const int sg_check_indicators[kBoxes] = {0, 1, 2, 3, 4, 5, 6, 7};
int sg_check_0_state = 0;         // state of the box clicked last
int sg_check_combined_state = 0;  // the boxes' value, 0 ... 255
int sg_radio_val = 0;             // 0 "Free", 1 "Solo", 2 "Above", 3 "Below"

enum { kFree = 0, kSolo = 1, kAbove = 2, kBelow = 3 };

// Boxes first ... last on, the others off (no callback runs).
void boxes_on(int first, int last) {
  // Example: boxes_on(2, 4) turns on boxes 2, 3 and 4 and all the others off.
  for (int b = 0; b < kBoxes; ++b) elm_check_state_set(w.checks[b], b >= first && b <= last ? EINA_TRUE : EINA_FALSE);
}

// The selected record's variation maximum follows a new fraction.
void set_variation_max(const float frac) {
  const int lawn_length = sine_grass_params_lawn_length_get();
  // The maximum is derived from the selected record's lawn length and the fraction; both are
  // traced.
  const int max = sine_grass_variation_max_of(lawn_length, frac);
  sine_grass_params_lawn_length_variation_max_set(max);
  gtrace("GRASS_HILL_FRACTION %i/%i\n", max, lawn_length);
}

// SineGrass's generator number.
constexpr int sine_grass_number = 4;

const gorlax_param& row(const char* key) { return *gorlax_param_find(sine_grass_param_table(), key); }

// A patch load shows each value on its control.
void patch_event(const int event, const int r, const int, const double value) {
  // Load begin and end are ignored, so a load never moves the eight boxes or their combined value.
  if (event != panel_value_set) return;
  const std::string_view key = gorlax_panel_event_key(sine_grass_param_table(), r);
  const auto v = static_cast<float>(value);
  if (key == "grass_freq") sine_grass_freq_slider_set(v);
  if (key == "grass_hill_fraction") sine_grass_grass_hill_fraction_slider_set(v);
  if (key == "grass_mowed") sine_grass_grass_mowed_check_set(static_cast<int>(value));
  if (key == "lawn_length_variation_frac") sine_grass_lawn_length_variation_frac_slider_set(v);
}

// Resyncs the four parameter controls from their rows; the boxes and rule radios are left as they
// are.
void refresh() {
  gorlax_panel_control_refresh(w.freq_slider, row("grass_freq"));
  gorlax_panel_control_refresh(w.mowed_check, row("grass_mowed"));
  gorlax_panel_control_refresh(w.hill_fraction_slider, row("grass_hill_fraction"));
  gorlax_panel_control_refresh(w.variation_slider, row("lawn_length_variation_frac"));
}

}  // namespace

void sineGrassInitGui(const int /*hidden*/) {
  // Self control is read once here and passed to the controls created from table rows.
  const int self = sine_grass_get_self_control();
  w.freq_slider = gorlax_panel_control_add(row("grass_freq"), sine_grass_freq_slider_fun, self);
  w.mowed_check = gorlax_panel_control_add(row("grass_mowed"), grass_mowed_check_fun, self);
  w.hill_fraction_slider = gorlax_panel_control_add(row("grass_hill_fraction"), grass_hill_fraction_slider_fun, self);
  w.box_check = elm_box_add(win);
  elm_box_horizontal_set(w.box_check, EINA_TRUE);
  // The labels are the bit weights, 1 << b.
  static const char* const weights[kBoxes] = {"1", "2", "4", "8", "16", "32", "64", "128"};
  for (int b = 0; b < kBoxes; ++b) w.checks[b] = gorlax_panel_check_add(weights[b], sg_check_0_fun, &sg_check_indicators[b]);
  w.box_radio = elm_box_add(win);
  elm_box_horizontal_set(w.box_radio, EINA_TRUE);
  static const char* const rules[4] = {"Free", "Solo", "Above", "Below"};
  // The four radios form one group: each joins radio 0 and carries its rule number as its value.
  for (int i = 0; i < 4; ++i) w.radios[i] = gorlax_panel_radio_add(rules[i], i, i ? w.radios[0] : nullptr, sg_radio_fun);
  w.variation_slider =
      gorlax_panel_control_add(row("lawn_length_variation_frac"), lawn_length_variation_frac_slider_fun, self);
  static const char* const box_tips[kBoxes] = {
      "length variation: adds 1/255", "length variation: adds 2/255", "length variation: adds 4/255",
      "length variation: adds 8/255", "length variation: adds 16/255", "length variation: adds 32/255",
      "length variation: adds 64/255", "length variation: adds 128/255"};
  for (int b = 0; b < kBoxes; ++b) gorlax_panel_tip(w.checks[b], box_tips[b]);
  gorlax_set_generator_panel(sine_grass_number, {sine_grass_gui_set_self_control, patch_event, refresh});
}

void sineGrassPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {w.freq_slider});
  // The frequency slider is enabled only while self control is on; this is checked on each pack.
  gorlax_panel_enable_pitch(w.freq_slider, sine_grass_get_self_control());
  gorlax_panel_pack(box, {w.mowed_check, w.hill_fraction_slider, w.box_check});
  for (Evas_Object* c : w.checks) gorlax_panel_pack(w.box_check, {c});
  gorlax_panel_pack(box, {w.box_radio});
  gorlax_panel_pack(w.box_radio, {w.radios[0], w.radios[1], w.radios[2], w.radios[3]});
  gorlax_panel_pack(box, {w.variation_slider});
}

void sineGrassUnpackGui(Evas_Object* box) {
  gorlax_panel_unpack(box, {w.freq_slider, w.mowed_check, w.hill_fraction_slider, w.box_check});
  for (Evas_Object* c : w.checks) gorlax_panel_unpack(w.box_check, {c});
  gorlax_panel_unpack(box, {w.box_radio});
  gorlax_panel_unpack(w.box_radio, {w.radios[0], w.radios[1], w.radios[2], w.radios[3]});
  gorlax_panel_unpack(box, {w.variation_slider});
}

void sine_grass_freq_slider_set(const float value) { gorlax_panel_slider_set(w.freq_slider, value); }
void sine_grass_grass_mowed_check_set(const int value) {
  elm_check_state_set(w.mowed_check, value != 0 ? EINA_TRUE : EINA_FALSE);
}
void sine_grass_grass_hill_fraction_slider_set(const float value) {
  gorlax_panel_slider_set(w.hill_fraction_slider, value);
}
void sine_grass_lawn_length_variation_frac_slider_set(const float value) {
  gorlax_panel_slider_set(w.variation_slider, value);
}

void sine_grass_gui_set_self_control(const int value) {
  // Set first, because the enable state reads the flag back from the generator.
  sine_grass_set_self_control(value);
  gorlax_panel_enable_pitch(w.freq_slider, sine_grass_get_self_control());
}

void sine_grass_freq_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sine_grass_freq_slider_fun\n");
  const float held =
      gorlax_panel_send_float(obj, sine_grass_params_sine_grass_freq_set, sine_grass_params_sine_grass_freq_get);
  gtrace("SG_FREQ %f\n", static_cast<double>(held));
}

void grass_mowed_check_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis grass_mowed_check_fun\n");
  sine_grass_set_grass_mowed(elm_check_state_get(obj) ? 1 : 0);
  gtrace("GRASS_MOWED %i\n", sine_grass_get_grass_mowed());
}

void grass_hill_fraction_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis grass_hill_fraction_slider_fun\n");
  const float held =
      gorlax_panel_send_float(obj, sine_grass_set_grass_hill_fraction, sine_grass_get_grass_hill_fraction);
  gtrace("GRASS_HILL_FRACTION %f\n", static_cast<double>(held));
}

void lawn_length_variation_frac_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis lawn_length_variation_frac_slider_fun\n");
  const float v = static_cast<float>(elm_slider_value_get(obj));
  gtrace("LLVFa = %f\n", static_cast<double>(v));
  const float held =
      gorlax_panel_send_float(obj, sine_grass_set_lawn_length_variation_frac, sine_grass_get_lawn_length_variation_frac);
  gtrace("LLVF = %f\n", static_cast<double>(held));
  gtrace("LLVFc = %f\n", static_cast<double>(v));
  // The held fraction, not the slider's value, sets the variation maximum; the boxes are not moved
  // to match.
  set_variation_max(held);
}

void sg_radio_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sg_radio_fun\n");
  // Only stored: the rule acts at the next box click and changes no box now.
  sg_radio_val = elm_radio_value_get(obj);
  gtrace("sg_radio_val = %i\n", sg_radio_val);
}

void sg_check_0_fun(void* data, Evas_Object* obj, void*) {
  gtrace("Yis sg_check_0_fun\n");
  const int n = *static_cast<const int*>(data);
  // Box n stands for 2^n; for example, box 3 weighs 8.
  const int weight = 1 << n;
  sg_check_0_state = elm_check_state_get(obj) ? 1 : 0;
  switch (sg_radio_val) {
    case kFree:
      // Adds or removes the box's weight: a value of 5 with box 1 turned on gives 7. This holds
      // only while the stored value matches the boxes.
      sg_check_combined_state += sg_check_0_state ? weight : -weight;
      break;
    case kSolo:  // the clicked box ends on, even when the click turned it off
      sg_check_combined_state = weight;
      boxes_on(n, n);
      break;
    case kAbove:
      // The sum of weights n ... 7: for n = 5, 256 - 32 = 224 = 32 + 64 + 128.
      sg_check_combined_state = 256 - weight;
      boxes_on(n, kBoxes - 1);
      break;
    case kBelow:
      // The sum of weights 0 ... n: for n = 2, 2 * 4 - 1 = 7 = 1 + 2 + 4.
      sg_check_combined_state = 2 * weight - 1;
      boxes_on(0, n);
      break;
    // Any other rule value leaves the combined value unchanged.
    default:
      break;
  }
  sg_check_set_var_frac();
  gtrace("1 State %i Ind %i Combined %i\n", sg_check_0_state, n, sg_check_combined_state);
}

void sg_check_set_var_frac() {
  // Example: 224 / 255 is about 0.878. The fraction is read back from the generator, and the held
  // value drives both the maximum and the slider, so they show what the generator kept.
  sine_grass_set_lawn_length_variation_frac(static_cast<float>(sg_check_combined_state / 255.0));
  const float frac = sine_grass_get_lawn_length_variation_frac();
  set_variation_max(frac);
  elm_slider_value_set(w.variation_slider, frac);
}

const SineGrassGuiWidgets& sine_grass_gui_widgets() { return w; }
// For tests: the value the boxes stand for.
int sine_grass_gui_combined_state() { return sg_check_combined_state; }
