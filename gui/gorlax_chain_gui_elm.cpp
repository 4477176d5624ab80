#include "gui/gorlax_chain_gui_elm.h"

#include <initializer_list>

#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"

namespace {

Evas_Object* chain_mode_check = nullptr;
Evas_Object* chain_delta_slider = nullptr;
Evas_Object* sined_chain_freq_slider = nullptr;

Evas_Object* add_panel_slider(const char* format, double lo, double hi, double start, Evas_Smart_Cb cb) {
  Evas_Object* s = elm_slider_add(win);
  elm_slider_horizontal_set(s, EINA_TRUE);
  elm_slider_unit_format_set(s, format);
  elm_slider_min_max_set(s, lo, hi);
  elm_slider_value_set(s, start);
  elm_slider_span_size_set(s, 200);
  elm_slider_indicator_show_set(s, EINA_FALSE);
  evas_object_size_hint_align_set(s, EVAS_HINT_FILL, 0.5);
  evas_object_size_hint_weight_set(s, 1.0, 1.0);
  evas_object_smart_callback_add(s, "delay,changed", cb, nullptr);
  elm_object_disabled_set(s, EINA_TRUE);
  return s;
}

}  // namespace

void chainInitGuiElm(const int /*hidden*/) {
  chain_mode_check = elm_check_add(win);
  elm_object_text_set(chain_mode_check, "Sined!");
  elm_check_state_set(chain_mode_check, EINA_FALSE);
  evas_object_smart_callback_add(chain_mode_check, "changed", chain_mode_check_fun, nullptr);

  chain_delta_slider = add_panel_slider("%1.3f", 0.001, 1.0, 0.2, chain_delta_slider_fun);
  sined_chain_freq_slider = add_panel_slider("%1.2f", 20.0, 10000.0, 20.0, sined_chain_freq_slider_fun);

  gorlax_set_self_control_hook(0, chain_gui_set_self_control);
}

void chainPackGui(Evas_Object* box) {
  for (Evas_Object* o : {chain_mode_check, chain_delta_slider, sined_chain_freq_slider}) {
    elm_box_pack_end(box, o);
    evas_object_show(o);
  }
}

void chainUnpackGui(Evas_Object* box) {
  for (Evas_Object* o : {chain_mode_check, chain_delta_slider, sined_chain_freq_slider}) {
    elm_box_unpack(box, o);
    evas_object_hide(o);
  }
}

void chain_delta_slider_set(const float value) { elm_slider_value_set(chain_delta_slider, value); }
void chain_freq_slider_set(const float value) { elm_slider_value_set(sined_chain_freq_slider, value); }

void chain_mode_check_set(const int value) {
  elm_check_state_set(chain_mode_check, (value & 0xff) != 0 ? EINA_TRUE : EINA_FALSE);
}

void chain_gui_set_self_control(const int value) {
  chain_set_self_control(value);
  const Eina_Bool disabled = chain_get_self_control() != 0 ? EINA_FALSE : EINA_TRUE;
  elm_object_disabled_set(chain_delta_slider, disabled);
  elm_object_disabled_set(sined_chain_freq_slider, disabled);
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
