#include "gui/gorlax_misch_gui_elm.h"

#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"

namespace {

Evas_Object* misch_vol_slider = nullptr;

}  // namespace

int mischInitGuiElm() {
  elm_theme_extension_add(nullptr, "./slider2.edj");
  misch_vol_slider = elm_slider_add(win);
  gorlax_gui_style_set(misch_vol_slider, "knob_volume", "./slider2.edj");
  elm_slider_horizontal_set(misch_vol_slider, EINA_TRUE);
  elm_slider_unit_format_set(misch_vol_slider, "%1.2f vol");
  elm_slider_indicator_show_set(misch_vol_slider, EINA_TRUE);
  elm_slider_min_max_set(misch_vol_slider, 0.0, 1.5);
  elm_slider_span_size_set(misch_vol_slider, 80);
  evas_object_smart_callback_add(misch_vol_slider, "delay,changed", misch_vol_slider_fun, nullptr);
  elm_slider_value_set(misch_vol_slider, get_mix_volume());
  gorlax_panel_midi_attach(misch_vol_slider, {cc_kind::volume});
  evas_object_show(misch_vol_slider);
  return 1;
}

void mischGuiElmPostbox(Evas_Object** obj_arr) { obj_arr[0] = misch_vol_slider; }

void misch_vol_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis misch_vol_slider_fun\n");
  set_mix_volume(static_cast<float>(elm_slider_value_get(obj)));
  gtrace("new misch volume %f\n", get_mix_volume());
}

Evas_Object* misch_gui_vol_slider() { return misch_vol_slider; }
