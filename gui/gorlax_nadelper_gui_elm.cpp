#include "gui/gorlax_nadelper_gui_elm.h"

#include "engine/gorlax_engine.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_nadelper.h"
#include "generators/random_aux.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

NadelperGuiWidgets w{};

void trace_steps() {
  gtrace("STEP_SIZE %i, RANDOM_RANGE %i\n", nadelper_get_freq_step_size(), nadelper_get_step_size_random_range());
}

}  // namespace

void nadelperInitGui(int /*hidden*/) {
  w.nadel_size_slider = gorlax_panel_slider_add("%1.3f VERSTAERK.", 0.001, 0.5, nadelper_get_nadel_size(), 200,
                                                nadelper_nadel_size_slider_fun);
  w.num_freqs_slider = gorlax_panel_slider_add("%1.0f NUM_FREQS", 0.0, nadelper_get_max_num_freqs(),
                                               nadelper_get_num_freqs(), 200, nadelper_num_freqs_slider_fun);
  // The generator's own record holds 0, below the range: the slider shows 1.
  w.lowest_freq_slider = gorlax_panel_slider_add("%1.0f LOWEST_FREQ", 1.0, 1000.0, nadelper_params_lowest_freq_get(),
                                                 200, nadelper_lowest_freq_slider_fun);
  w.highest_freq_slider = gorlax_panel_slider_add("%1.0f HIGHEST_FREQ", 1.0, 20000.0, nadelper_get_highest_freq(), 200,
                                                  nadelper_highest_freq_slider_fun);
  w.freq_step_size_slider = gorlax_panel_slider_add("%1.0f FREQ_STEP_SIZE", 1.0, 100.0, nadelper_get_freq_step_size(),
                                                    200, nadelper_freq_step_size_slider_fun);
  w.random_step_size_active_check =
      gorlax_panel_check_add("RANDOM_STEP_SIZE!", nadelper_random_step_size_active_check_fun);
  w.step_size_random_range_slider =
      gorlax_panel_slider_add("%1.0f RANDOM_RANGE", 1.0, nadelper_get_freq_step_size(),
                              nadelper_get_step_size_random_range(), 200, nadelper_step_size_random_range_slider_fun);
  gorlax_panel_tip(w.nadel_size_slider, "height of one needle");
  gorlax_panel_tip(w.num_freqs_slider, "number of needle trains");
  gorlax_panel_tip(w.lowest_freq_slider, "shortest needle period in samples (the pitch)");
  gorlax_panel_enable_pitch(w.lowest_freq_slider, nadelper_get_self_control());
  gorlax_panel_tip(w.highest_freq_slider, "longest needle period in samples");
  gorlax_panel_tip(w.freq_step_size_slider, "step between the periods of neighbouring trains, in samples");
  gorlax_panel_tip(w.random_step_size_active_check, "random steps: each step gets a random part");
  gorlax_panel_tip(w.step_size_random_range_slider, "range of the random steps (at most the step)");
  gorlax_set_self_control_hook(3, nadelper_gui_set_self_control);
}

void nadelperPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {w.nadel_size_slider, w.num_freqs_slider, w.lowest_freq_slider, w.highest_freq_slider,
                          w.freq_step_size_slider, w.random_step_size_active_check, w.step_size_random_range_slider});
  gorlax_panel_enable_pitch(w.lowest_freq_slider, nadelper_get_self_control());
}

void nadelperUnpackGui(Evas_Object* box) {
  gorlax_panel_unpack(box, {w.nadel_size_slider, w.num_freqs_slider, w.lowest_freq_slider, w.highest_freq_slider,
                            w.freq_step_size_slider, w.random_step_size_active_check, w.step_size_random_range_slider});
}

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
  nadelper_set_self_control(value);
  gorlax_panel_enable_pitch(w.lowest_freq_slider, nadelper_get_self_control());
}

void nadelper_nadel_size_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_nadel_size_slider_fun\n");
  const float held = gorlax_panel_send_float(obj, nadelper_set_nadel_size, nadelper_get_nadel_size);
  gtrace("NADEL_SIZE %f\n", static_cast<double>(held));
}

void nadelper_num_freqs_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis nadelper_num_freqs_slider_fun\n");
  const int held = gorlax_panel_send_whole(obj, nadelper_set_num_freqs, nadelper_get_num_freqs);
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
  elm_slider_min_max_set(w.step_size_random_range_slider, 1.0, step);
  gorlax_panel_send_whole(w.step_size_random_range_slider, nadelper_set_step_size_random_range,
             nadelper_get_step_size_random_range);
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
  random_seed_update(0);
  nadelper_init_values();
  trace_steps();
}

const NadelperGuiWidgets& nadelper_gui_widgets() { return w; }
