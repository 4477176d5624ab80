/*
 * Builds the Nadelper panel's seven controls from the generator's parameter table and registers
 * its self-control switch, patch handler and refresh under the generator's number. It also packs
 * and unpacks the controls in a box that the main window supplies. Each callback pushes its
 * widget's value to the generator through a send helper that takes the setter and getter, and most
 * then call nadelper_init_values. The random-range slider is built by hand because its maximum
 * follows the step size, which the step callback narrows before re-sending the range. Widgets live
 * in the file-scope w, so nadelperInitGui must run before packing, refreshing or any setter.
 */
#include "gui/gorlax_nadelper_gui_elm.h"

#include <string_view>

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_nadelper.h"
#include "generators/random_aux.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

// Zero-initialised: every handle is null until nadelperInitGui runs.
NadelperGuiWidgets w{};

void trace_steps() {
  gtrace("STEP_SIZE %i, RANDOM_RANGE %i\n", nadelper_get_freq_step_size(), nadelper_get_step_size_random_range());
}

// Nadelper's generator number.
constexpr int nadelper_number = 5;

// The key must be present in the table, because the result of the lookup is dereferenced without a
// check.
const gorlax_param& row(const char* key) { return *gorlax_param_find(nadelper_param_table(), key); }

// A patch load shows each value on its control.
void patch_event(const int event, const int r, const int, const double value) {
  // Only value-set events act. The row index r is turned into its table key, and the value is
  // truncated to an integer, so 12.7 shows as 12.
  if (event != panel_value_set) return;
  const std::string_view key = gorlax_panel_event_key(nadelper_param_table(), r);
  const auto v = static_cast<int>(value);
  if (key == "nadelper_num_freqs") nadelper_num_freqs_slider_set(v);
  if (key == "nadelper_lowest_freq") nadelper_lowest_freq_slider_set(v);
  if (key == "nadelper_highest_freq") nadelper_highest_freq_slider_set(v);
  if (key == "nadelper_freq_step_size") nadelper_freq_step_size_slider_set(v);
  if (key == "nadelper_random_step_size_active") nadelper_random_step_size_active_check_set(v);
  if (key == "nadelper_step_size_random_range") nadelper_step_size_random_range_slider_set(v);
}

void refresh() {
  gorlax_panel_control_refresh(w.nadel_size_slider, row("nadelper_nadel_size"));
  gorlax_panel_control_refresh(w.num_freqs_slider, row("nadelper_num_freqs"));
  gorlax_panel_control_refresh(w.lowest_freq_slider, row("nadelper_lowest_freq"));
  gorlax_panel_control_refresh(w.highest_freq_slider, row("nadelper_highest_freq"));
  gorlax_panel_control_refresh(w.freq_step_size_slider, row("nadelper_freq_step_size"));
  gorlax_panel_control_refresh(w.random_step_size_active_check, row("nadelper_random_step_size_active"));
  gorlax_panel_control_refresh(w.step_size_random_range_slider, row("nadelper_step_size_random_range"));
}

}  // namespace

// self is read once and given to every table-built control.
void nadelperInitGui(int /*hidden*/) {
  const int self = nadelper_get_self_control();
  w.nadel_size_slider = gorlax_panel_control_add(row("nadelper_nadel_size"), nadelper_nadel_size_slider_fun, self);
  w.num_freqs_slider = gorlax_panel_control_add(row("nadelper_num_freqs"), nadelper_num_freqs_slider_fun, self);
  w.lowest_freq_slider = gorlax_panel_control_add(row("nadelper_lowest_freq"), nadelper_lowest_freq_slider_fun, self);
  w.highest_freq_slider =
      gorlax_panel_control_add(row("nadelper_highest_freq"), nadelper_highest_freq_slider_fun, self);
  w.freq_step_size_slider =
      gorlax_panel_control_add(row("nadelper_freq_step_size"), nadelper_freq_step_size_slider_fun, self);
  w.random_step_size_active_check = gorlax_panel_control_add(row("nadelper_random_step_size_active"),
                                                             nadelper_random_step_size_active_check_fun, self);
  // The random range ends at the step size in force.
  const gorlax_param& range = row("nadelper_step_size_random_range");
  // The maximum is the step size in force when the panel is built, so with a step of 40 the range
  // runs from the table's minimum up to 40. The tip and MIDI target are attached by hand because
  // gorlax_panel_control_add is not used for this control.
  w.step_size_random_range_slider =
      gorlax_panel_slider_add(range.format, range.min, nadelper_get_freq_step_size(), range.start, range.span,
                              nadelper_step_size_random_range_slider_fun);
  gorlax_panel_tip(w.step_size_random_range_slider, range.tip);
  gorlax_panel_midi_attach(w.step_size_random_range_slider, gorlax_panel_row_target(range));
  gorlax_set_generator_panel(nadelper_number, {nadelper_gui_set_self_control, patch_event, refresh});
}

void nadelperPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {w.nadel_size_slider, w.num_freqs_slider, w.lowest_freq_slider, w.highest_freq_slider,
                          w.freq_step_size_slider, w.random_step_size_active_check, w.step_size_random_range_slider});
  // Sets the lowest-period slider's pitch state from the current self-control flag each time the
  // panel is packed.
  gorlax_panel_enable_pitch(w.lowest_freq_slider, nadelper_get_self_control());
}

void nadelperUnpackGui(Evas_Object* box) {
  // Uses the same list as packing, so every packed widget is taken out again.
  gorlax_panel_unpack(box, {w.nadel_size_slider, w.num_freqs_slider, w.lowest_freq_slider, w.highest_freq_slider,
                            w.freq_step_size_slider, w.random_step_size_active_check, w.step_size_random_range_slider});
}

// These setters only move the widget and never call the generator's setters.
void nadelper_num_freqs_slider_set(const int value) { elm_slider_value_set(w.num_freqs_slider, value); }
void nadelper_lowest_freq_slider_set(const int value) { elm_slider_value_set(w.lowest_freq_slider, value); }
void nadelper_highest_freq_slider_set(const int value) { elm_slider_value_set(w.highest_freq_slider, value); }
void nadelper_freq_step_size_slider_set(const int value) { elm_slider_value_set(w.freq_step_size_slider, value); }
void nadelper_step_size_random_range_slider_set(const int value) {
  elm_slider_value_set(w.step_size_random_range_slider, value);
}
void nadelper_random_step_size_active_check_set(const int value) {
  elm_check_state_set(w.random_step_size_active_check, value != 0 ? EINA_TRUE : EINA_FALSE);
}

void nadelper_gui_set_self_control(const int value) {
  // The flag is read back after it is set, so the slider follows the value the generator actually
  // kept.
  nadelper_set_self_control(value);
  gorlax_panel_enable_pitch(w.lowest_freq_slider, nadelper_get_self_control());
}

void nadelper_nadel_size_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_nadel_size_slider_fun\n");
  // The trace receives the value the generator holds, taken from its getter, rather than the
  // slider's position.
  const float held = gorlax_panel_send_float(obj, nadelper_set_nadel_size, nadelper_get_nadel_size);
  gtrace("NADEL_SIZE %f\n", static_cast<double>(held));
}

void nadelper_num_freqs_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_num_freqs_slider_fun\n");
  const int held = gorlax_panel_send_whole(obj, nadelper_set_num_freqs, nadelper_get_num_freqs);
  // The ladder is rebuilt after the new count is stored. The needle-size callback above does not
  // do this.
  nadelper_init_values();
  gtrace("NUM_FREQS %i\n", held);
}

void nadelper_lowest_freq_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_lowest_freq_slider_fun\n");
  const int held = gorlax_panel_send_whole(obj, nadelper_params_lowest_freq_set, nadelper_params_lowest_freq_get);
  nadelper_init_values();
  gtrace("LOWEST_FREQ %i\n", held);
}

void nadelper_highest_freq_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_highest_freq_slider_fun\n");
  const int held = gorlax_panel_send_whole(obj, nadelper_set_highest_freq, nadelper_get_highest_freq);
  nadelper_init_values();
  gtrace("HIGHEST_FREQ %i\n", held);
}

// The random range stays within the new step size: its slider's maximum
// becomes the step, which pulls a larger value down to it.
void nadelper_freq_step_size_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_freq_step_size_slider_fun\n");
  const int step = gorlax_panel_send_whole(obj, nadelper_set_freq_step_size, nadelper_get_freq_step_size);
  // Example: with a range of 50, changing the step to 30 sets the maximum to 30. The slider pulls
  // its value down to 30, and the next call stores that 30 in the generator. The minimum here is
  // 1.0, not the table's minimum.
  elm_slider_min_max_set(w.step_size_random_range_slider, 1.0, step);
  gorlax_panel_send_whole(w.step_size_random_range_slider, nadelper_set_step_size_random_range,
             nadelper_get_step_size_random_range);
  // Runs only after both the step and the range are stored, so the rebuild sees a matching pair.
  nadelper_init_values();
  trace_steps();
}

void nadelper_random_step_size_active_check_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_random_step_size_active_check_fun\n");
  nadelper_set_random_step_size_active(elm_check_state_get(obj) ? 1 : 0);
  nadelper_init_values();
  gtrace("RANDOM_STEP_SIZE_ACTIVE %i\n", nadelper_get_random_step_size_active());
}

// Every new range starts a new random sequence.
void nadelper_step_size_random_range_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_step_size_random_range_slider_fun\n");
  gorlax_panel_send_whole(obj, nadelper_set_step_size_random_range, nadelper_get_step_size_random_range);
  // The seed is updated before the rebuild, so the new values come from the new sequence.
  random_seed_update(0);
  nadelper_init_values();
  trace_steps();
}

const NadelperGuiWidgets& nadelper_gui_widgets() { return w; }
