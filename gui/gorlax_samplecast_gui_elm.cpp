/*
 * Runs the Samplecast panel. samplecastInitGuiElm builds the controls once and hands the panel's
 * self-control switch, patch_event and refresh to gorlax_set_generator_panel under generator
 * number 6. The *_fun callbacks carry a user's move to the generator and then refresh which
 * register sliders are enabled; the *_set functions only move controls, for patch loads. The
 * generator's mode option is shared: in mode 0 it names the output register, and in mode 2 it is
 * the magnification. For that reason register_select and magnify keep the last choice of each, and
 * a mode switch writes the matching one back. The packed flag keeps the register radios and the
 * magnification slider hidden while the panel is out of the generator area.
 */
#include "gui/gorlax_samplecast_gui_elm.h"

#include <cmath>
#include <string_view>

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_samplecast.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

constexpr int kRegs = samplecast_num_registers;
// Mode 2, "multiply all", is the only mode that shows the magnification slider and stores magnify
// in the mode option.
constexpr int kMultiplyAll = 2;

SamplecastGuiWidgets w{};
int register_select = 0;  // the register chosen last with the register radios
int mode = 0;             // the mode chosen last with the mode radios
// Starts the magnification slider, and is what a switch to mode 2 writes if the slider has never
// been moved.
int magnify = 80;         // the magnification set last with its slider
// Register numbers, handed to the register sliders' callbacks.
int numbees[kRegs];
const char* const register_captions[kRegs] = {"reg 0", "reg 1", "reg 2", "reg 3", "reg 4",
                                              "reg 5", "reg 6", "reg 7", "reg 8", "reg 9"};
// The panel is in the generator area: only then may its parts be shown.
bool packed = false;

// Hides whenever the panel is unpacked, so a patch load that selects mode 0 or 2 cannot show
// controls outside the generator area.
void show_if(Evas_Object* o, bool visible) {
  if (visible && packed)
    evas_object_show(o);
  else
    evas_object_hide(o);
}

void show_register_radios(bool visible) {
  for (Evas_Object* r : w.register_select_radios) show_if(r, visible);
}

// The output register of mode 0; a mode option that names no register
// (a magnification left over from mode 2) leaves register 0 the output.
int output_register() {
  const int opt = samplecast_get_mode_opt();
  // Example: after mode 2 stored a magnification of 80, opt is 80, which is outside 0 ... 9, so
  // register 0 counts as the output; opt 3 gives register 3.
  return opt >= 0 && opt < kRegs ? opt : 0;
}

// Samplecast's generator number.
constexpr int samplecast_number = 6;

// Looks the row up by key in Samplecast's parameter table; every key used in this file must be in
// that table.
const gorlax_param& row(const char* key) { return *gorlax_param_find(samplecast_param_table(), key); }

// The mode a patch load applied (0 while its record has none): the mode
// option goes to the control of that mode.
int load_mode = 0;

// A patch load shows each value on its control, then the enable rule of the
// register sliders.
void patch_event(const int event, const int r, const int element, const double value) {
  // Reset on each load so that a mode left from an earlier load does not steer this load's mode
  // option.
  if (event == panel_load_begins) load_mode = 0;
  // The load may have changed the mode, the mode option or self control, so the enable rule runs
  // again.
  if (event == panel_load_ends) samplecast_refresh_gui_elems();
  if (event != panel_value_set) return;
  const std::string_view key = gorlax_panel_event_key(samplecast_param_table(), r);
  // For the factor row, element is the register index.
  if (key == "samplecast_vorfakts") samplecast_register_sliders_set(element, static_cast<float>(value));
  if (key == "samplecast_init_value") samplecast_init_value_slider_set(static_cast<float>(value));
  if (key == "samplecast_mode") {
    samplecast_mode_radios_set(static_cast<int>(value));
    // Read back from the generator rather than taken from value.
    load_mode = samplecast_get_mode();
  }
  if (key == "samplecast_mode_opt") {
    const int held = static_cast<int>(value);
    // The mode option follows the mode row only if that row came first; if it arrives earlier,
    // load_mode is still 0 and the value goes to the register radios. Modes 1 and 3 move no
    // control. These setters run no callback, so register_select and magnify keep their earlier
    // values.
    if (load_mode == 0) samplecast_register_select_radios_set(held);
    if (load_mode == kMultiplyAll) samplecast_magnify_slider_set(static_cast<float>(held));
  }
}

void refresh() {
  const gorlax_param& factors = row("samplecast_vorfakts");
  // A slider whose value differs from the generator's factor is put back to the factor row's value
  // for that register.
  for (int i = 0; i < kRegs; ++i)
    if (static_cast<float>(elm_slider_value_get(w.register_sliders[i])) != samplecast_get_vorfakts(i))
      gorlax_panel_slider_set(w.register_sliders[i], gorlax_param_get(factors, i));
  gorlax_panel_control_refresh(w.init_value_slider, row("samplecast_init_value"));
  const int m = samplecast_get_mode();
  // The first radio's value is the group's value; the radios, and with them the shown controls,
  // are reset only when the group disagrees with the generator.
  if (elm_radio_value_get(w.mode_radios[0]) != m) samplecast_mode_radios_set(m);
  samplecast_refresh_gui_elems();
}

}  // namespace

void samplecastInitGuiElm(int /*hidden*/) {
  w.init_value_slider = gorlax_panel_control_add(row("samplecast_init_value"), samplecast_init_value_slider_fun,
                                                 samplecast_get_self_control());
  // The registers' sliders start at what the generator holds.
  const gorlax_param& factors = row("samplecast_vorfakts");
  w.register_table = elm_table_add(win);
  elm_table_padding_set(w.register_table, 6, 2);
  for (int i = 0; i < kRegs; ++i) {
    // numbees has static storage, so each slider's callback gets a pointer that stays valid for
    // the whole program.
    numbees[i] = i;
    // Format, range, span and tip come from the factor row; the start value is the generator's
    // current factor for register i.
    Evas_Object* s = gorlax_panel_slider_add(factors.format, factors.min, factors.max, samplecast_get_vorfakts(i),
                                             factors.span, samplecast_register_sliders_fun, &numbees[i]);
    elm_slider_horizontal_set(s, EINA_FALSE);
    gorlax_panel_slider_caption(s, register_captions[i], factors.tip);
    gorlax_panel_midi_attach(s, gorlax_panel_row_target(factors, i));
    w.register_sliders[i] = s;
    // Radio i has value i and no label, because its caption sits on the slider above it. Each
    // radio joins radio 0's group, and the first one starts the group.
    w.register_select_radios[i] =
        gorlax_panel_radio_add(nullptr, i, i ? w.register_select_radios[0] : nullptr, samplecast_register_select_radios_fun);
  }
  w.mode_radios_box = elm_box_add(win);
  elm_box_horizontal_set(w.mode_radios_box, EINA_TRUE);
  // The mode radios take their labels from the first samplecast_num_modes choices of the mode row.
  const char* const* namees = row("samplecast_mode").choices;
  for (int m = 0; m < samplecast_num_modes; ++m) {
    w.mode_radios[m] = gorlax_panel_radio_add(namees[m], m, m ? w.mode_radios[0] : nullptr, samplecast_mode_radios_fun);
    // All mode radios share the mode row's single MIDI target.
    gorlax_panel_midi_attach(w.mode_radios[m], gorlax_panel_row_target(row("samplecast_mode")));
  }
  w.magnify_slider =
      gorlax_panel_slider_add("%1.0f MAG", 1.0, 1000.0, magnify, 200, samplecast_magnify_slider_fun);
  gorlax_panel_tip(w.magnify_slider, "magnification of the product of all registers");
  // Its MIDI target is the mode-option row, because the magnification is kept in the mode option.
  gorlax_panel_midi_attach(w.magnify_slider, gorlax_panel_row_target(row("samplecast_mode_opt")));
  gorlax_set_generator_panel(samplecast_number, {samplecast_gui_set_self_control, patch_event, refresh});
}

void samplecastPackGui(Evas_Object* box) {
  // Set first, so that the show_if calls below can show anything.
  packed = true;
  gorlax_panel_pack(box, {w.init_value_slider, w.register_table, w.mode_radios_box});
  for (Evas_Object* r : w.mode_radios) gorlax_panel_pack(w.mode_radios_box, {r});
  for (int i = 0; i < kRegs; ++i) {
    // Column i holds register i: its slider in row 0 and its select radio in row 1.
    elm_table_pack(w.register_table, w.register_sliders[i], i, 0, 1, 1);
    evas_object_show(w.register_sliders[i]);
    elm_table_pack(w.register_table, w.register_select_radios[i], i, 1, 1, 1);
  }
  const int gen_mode = samplecast_get_mode();
  // The register radios and the magnification slider follow the mode the generator holds, not the
  // radios.
  show_register_radios(gen_mode == 0);
  gorlax_panel_pack(box, {w.magnify_slider});
  show_if(w.magnify_slider, gen_mode == kMultiplyAll);
  samplecast_refresh_gui_elems();
}

void samplecastUnpackGui(Evas_Object* box) {
  // Cleared first, so later show_if calls from patch loads keep these parts hidden.
  packed = false;
  gorlax_panel_unpack(box, {w.init_value_slider, w.register_table, w.mode_radios_box});
  for (Evas_Object* r : w.mode_radios) gorlax_panel_unpack(w.mode_radios_box, {r});
  // The register sliders and radios stay in their table cells.
  for (int i = 0; i < kRegs; ++i) {
    evas_object_hide(w.register_sliders[i]);
    evas_object_hide(w.register_select_radios[i]);
  }
  gorlax_panel_unpack(box, {w.magnify_slider});
}

// Example: mode 0 with output register 3 and self control off enables sliders 0 ... 2 and 4 ... 9;
// mode 2 without self control enables none.
void samplecast_refresh_gui_elems() {
  const bool self = samplecast_get_self_control() != 0;
  const bool mode0 = samplecast_get_mode() == 0;
  const int out = output_register();
  for (int i = 0; i < kRegs; ++i) gorlax_panel_enable_pitch(w.register_sliders[i], self || (mode0 && i != out));
}

void samplecast_gui_set_self_control(const int value) {
  // The generator is set before the refresh, which reads the flag back from it.
  samplecast_set_self_control(value);
  samplecast_refresh_gui_elems();
}

void samplecast_register_sliders_set(const int index, float value) {
  gtrace("Samplecast reg %i = %f %f\n", index, static_cast<double>(value), static_cast<double>(value));
  // An index outside 0 ... 9 is traced and ignored.
  if (index < 0 || index >= kRegs) {
    gtrace("bad try to set the Samplecast register slider %i: the registers are 0 ... %i\n", index, kRegs - 1);
    return;
  }
  gorlax_panel_slider_set(w.register_sliders[index], value);
}

void samplecast_mode_radios_set(int value) {
  // Setting the first radio's value selects the radio of that value across the whole group; the
  // generator is not touched.
  elm_radio_value_set(w.mode_radios[0], value);
  if (value != 0) {
    gtrace("OOO %i\n", value);
    show_register_radios(false);
  } else {
    gtrace("OOOa %i\n", value);
    show_register_radios(true);
  }
  if (value == kMultiplyAll) {
    gtrace("OOOb %i\n", value);
    show_if(w.magnify_slider, true);
  } else {
    gtrace("OOOc %i\n", value);
    show_if(w.magnify_slider, false);
  }
}

void samplecast_register_select_radios_set(int value) { elm_radio_value_set(w.register_select_radios[0], value); }
void samplecast_magnify_slider_set(float value) { gorlax_panel_slider_set(w.magnify_slider, value); }
void samplecast_init_value_slider_set(float value) { gorlax_panel_slider_set(w.init_value_slider, value); }

void samplecast_init_value_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis samplecast_init_value_slider_fun\n");
  const float held = gorlax_panel_send_float(obj, samplecast_set_init_value, samplecast_get_init_value);
  gtrace("Samplecast init value %f\n", static_cast<double>(held));
}

void samplecast_register_sliders_fun(void* data, Evas_Object* obj, void*) {
  gtrace("Yis samplecast_register_sliders_fun\n");
  // data is &numbees[i], so it holds the register number.
  const int i = *static_cast<const int*>(data);
  const float v = static_cast<float>(elm_slider_value_get(obj));
  samplecast_set_vorfakts(i, v);
  const float held = samplecast_get_vorfakts(i);
  // The generator may hold a value other than v, so the slider is given both the asked value and
  // the held one.
  gorlax_panel_show_held(obj, v, held);
  gtrace("Samplecast register %i value =  %f\n", i, static_cast<double>(held));
}

void samplecast_register_select_radios_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis samplecast_register_select_radios_fun\n");
  // Remembered in every mode, so a later switch to mode 0 makes this register the output again.
  register_select = elm_radio_value_get(obj);
  if (samplecast_get_mode() == 0) samplecast_set_mode_opt(register_select);
  // The output register may have changed, and the enabled sliders change with it.
  samplecast_refresh_gui_elems();
  gtrace("Samplecast register select = %i/%i\n", register_select, samplecast_get_mode_opt());
}

// The mode option follows the control of the new mode: the chosen register
// in mode 0, the magnification in mode 2.
void samplecast_mode_radios_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis samplecast_mode_radios_fun\n");
  mode = elm_radio_value_get(obj);
  // The mode is set before the mode option so that the option lands in the new mode; modes 1 and 3
  // leave the option as it was.
  samplecast_set_mode(mode);
  if (mode != 0) {
    show_register_radios(false);
  } else {
    show_register_radios(true);
    samplecast_set_mode_opt(register_select);
  }
  if (mode == kMultiplyAll) {
    show_if(w.magnify_slider, true);
    // Example: switching to mode 2 with magnify at 80 stores 80, and output_register then falls
    // back to register 0.
    samplecast_set_mode_opt(magnify);
  } else {
    show_if(w.magnify_slider, false);
  }
  samplecast_refresh_gui_elems();
  gtrace("Samplecast mode = %i\n", samplecast_get_mode());
}

void samplecast_magnify_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis samplecast_magnify_slider_fun\n");
  // Rounded to a whole number: 79.6 gives 80.
  magnify = static_cast<int>(std::lround(elm_slider_value_get(obj)));
  // Outside mode 2 the value is only remembered, for the next switch to mode 2.
  if (samplecast_get_mode() == kMultiplyAll) samplecast_set_mode_opt(magnify);
  gtrace("Samplecast magnify = %i\n", magnify);
}

const SamplecastGuiWidgets& samplecast_gui_widgets() { return w; }
