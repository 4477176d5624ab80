#include "gui/gorlax_chain_gui_elm.h"

#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

Evas_Object* chain_mode_check = nullptr;
Evas_Object* chain_delta_slider = nullptr;
Evas_Object* sined_chain_freq_slider = nullptr;

}  // namespace

void chainInitGuiElm(const int /*hidden*/) {
  chain_mode_check = gorlax_panel_check_add("Sined!", chain_mode_check_fun);
  gorlax_panel_tip(chain_mode_check, "sined: the band the walk keeps to swings along a sine");

  chain_delta_slider = gorlax_panel_slider_add("%1.3f", 0.001, 1.0, 0.2, 200, chain_delta_slider_fun);
  gorlax_panel_slider_caption(chain_delta_slider, "step size", "step size of the random walk, taken by the next note");
  sined_chain_freq_slider = gorlax_panel_slider_add("%1.2f", 20.0, 10000.0, 20.0, 200, sined_chain_freq_slider_fun);
  gorlax_panel_slider_caption(sined_chain_freq_slider, "band freq",
                              "band frequency in Hz: how fast the band swings when sined, taken by the next note");
  // Both act only under self control.
  gorlax_panel_enable_pitch(chain_delta_slider, 0);
  gorlax_panel_enable_pitch(sined_chain_freq_slider, 0);

  gorlax_set_self_control_hook(0, chain_gui_set_self_control);
}

void chainPackGui(Evas_Object* box) {
  gorlax_panel_pack(box, {chain_mode_check, chain_delta_slider, sined_chain_freq_slider});
}

void chainUnpackGui(Evas_Object* box) {
  gorlax_panel_unpack(box, {chain_mode_check, chain_delta_slider, sined_chain_freq_slider});
}

void chain_delta_slider_set(const float value) { elm_slider_value_set(chain_delta_slider, value); }
void chain_freq_slider_set(const float value) { elm_slider_value_set(sined_chain_freq_slider, value); }

void chain_mode_check_set(const int value) {
  elm_check_state_set(chain_mode_check, (value & 0xff) != 0 ? EINA_TRUE : EINA_FALSE);
}

void chain_gui_set_self_control(const int value) {
  chain_set_self_control(value);
  gorlax_panel_enable_pitch(chain_delta_slider, chain_get_self_control());
  gorlax_panel_enable_pitch(sined_chain_freq_slider, chain_get_self_control());
}

void chain_mode_check_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis chain_mode_check_fun\n");
  const int state = elm_check_state_get(obj) ? 1 : 0;
  set_chain_mode(state);
  gtrace("CHAINMODE %i\n", state);
}

void chain_delta_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis chain_delta_slider_fun\n");
  set_chain_delta(static_cast<float>(elm_slider_value_get(obj)));
  gtrace("CHAINDELTA %f\n", get_chain_delta());
}

void sined_chain_freq_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis sined_chain_freq_slider_fun\n");
  set_sined_chain_freq(static_cast<float>(elm_slider_value_get(obj)));
  gtrace("SINEDCHAINFREQ %f\n", get_sined_chain_freq());
}

Evas_Object* chain_gui_mode_check() { return chain_mode_check; }
Evas_Object* chain_gui_delta_slider() { return chain_delta_slider; }
Evas_Object* chain_gui_freq_slider() { return sined_chain_freq_slider; }
