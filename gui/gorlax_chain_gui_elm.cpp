#include "gui/gorlax_chain_gui_elm.h"

#include <string_view>

#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

Evas_Object* chain_mode_check = nullptr;
Evas_Object* chain_delta_slider = nullptr;
Evas_Object* sined_chain_freq_slider = nullptr;

// Chain's generator number.
constexpr int chain_number = 1;

const gorlax_param& row(const char* key) { return *gorlax_param_find(chain_param_table(), key); }

// A patch load shows each value on its control.
void patch_event(const int event, const int r, const int, const double value) {
  if (event != panel_value_set) return;
  const std::string_view key = gorlax_panel_event_key(chain_param_table(), r);
  if (key == "chain_delta") chain_delta_slider_set(static_cast<float>(value));
  if (key == "chain_freq") chain_freq_slider_set(static_cast<float>(value));
  if (key == "chain_mode") chain_mode_check_set(static_cast<int>(value));
}

void refresh() {
  gorlax_panel_control_refresh(chain_mode_check, row("chain_mode"));
  gorlax_panel_control_refresh(chain_delta_slider, row("chain_delta"));
  gorlax_panel_control_refresh(sined_chain_freq_slider, row("chain_freq"));
}

}  // namespace

void chainInitGuiElm(const int /*hidden*/) {
  // The sliders act only under self control.
  chain_mode_check = gorlax_panel_control_add(row("chain_mode"), chain_mode_check_fun, chain_get_self_control());
  chain_delta_slider = gorlax_panel_control_add(row("chain_delta"), chain_delta_slider_fun, chain_get_self_control());
  sined_chain_freq_slider =
      gorlax_panel_control_add(row("chain_freq"), sined_chain_freq_slider_fun, chain_get_self_control());
  gorlax_set_generator_panel(chain_number, {chain_gui_set_self_control, patch_event, refresh});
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
