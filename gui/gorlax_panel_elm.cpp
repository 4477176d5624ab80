/*
 * Builds the panels' sliders, check boxes and radios on the main window, moves them to what a
 * generator holds, and keeps MIDI-control bindings visible on them. A control's caption and tip
 * are kept as object data, and show_tip joins the tip, a disabled pitch control's reason and any
 * bound controller into one tooltip. Attached controls sit in a file-level list, each with the
 * tooltip text it last showed. A right click on one opens a context menu whose learn and forget
 * items act on the target copied when it opened, and deleting a control drops it from the list.
 */
#include "gui/gorlax_panel_elm.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"

// The widget is made on the global main window; "delay,changed" fires once the value has settled
// after a drag, not on every step.
Evas_Object* gorlax_panel_slider_add(const char* format, double lo, double hi, double start, int span,
                                     Evas_Smart_Cb cb, const void* data) {
  Evas_Object* s = elm_slider_add(win);
  elm_slider_horizontal_set(s, EINA_TRUE);
  elm_slider_unit_format_set(s, format);
  elm_slider_min_max_set(s, lo, hi);
  elm_slider_value_set(s, start);
  elm_slider_span_size_set(s, span);
  elm_slider_indicator_show_set(s, EINA_FALSE);
  evas_object_size_hint_align_set(s, EVAS_HINT_FILL, 0.5);
  evas_object_size_hint_weight_set(s, 1.0, 1.0);
  evas_object_smart_callback_add(s, "delay,changed", cb, data);
  return s;
}

Evas_Object* gorlax_panel_check_add(const char* text, Evas_Smart_Cb cb, const void* data) {
  Evas_Object* c = elm_check_add(win);
  elm_object_text_set(c, text);
  elm_check_state_set(c, EINA_FALSE);
  evas_object_smart_callback_add(c, "changed", cb, data);
  return c;
}

// A null group leaves the radio as the start of its own group; the callback always gets null data.
Evas_Object* gorlax_panel_radio_add(const char* text, int value, Evas_Object* group, Evas_Smart_Cb cb) {
  Evas_Object* r = elm_radio_add(win);
  if (text) elm_object_text_set(r, text);
  elm_radio_state_value_set(r, value);
  if (group) elm_radio_group_add(r, group);
  evas_object_smart_callback_add(r, "changed", cb, nullptr);
  return r;
}

void gorlax_panel_pack(Evas_Object* box, std::initializer_list<Evas_Object*> objs) {
  for (Evas_Object* o : objs) {
    elm_box_pack_end(box, o);
    evas_object_show(o);
  }
}

void gorlax_panel_unpack(Evas_Object* box, std::initializer_list<Evas_Object*> objs) {
  for (Evas_Object* o : objs) {
    elm_box_unpack(box, o);
    evas_object_hide(o);
  }
}

void gorlax_panel_slider_set(Evas_Object* slider, double value) {
  // Not a number is caught before the toolkit sees it; any other value, even one outside the
  // range, is passed on.
  if (std::isnan(value)) {
    gtrace("bad try to set the slider \"%s\" to nan: it keeps %f\n", elm_slider_unit_format_get(slider),
           elm_slider_value_get(slider));
    return;
  }
  elm_slider_value_set(slider, value);
}

void gorlax_panel_enable(Evas_Object* obj, int enabled) {
  // Any non-zero value enables, so 2 or -1 act like 1.
  elm_object_disabled_set(obj, enabled != 0 ? EINA_FALSE : EINA_TRUE);
}

const char* const gorlax_panel_pitch_reason = "set by the keys - switch notone";
const char* const gorlax_panel_pitch_reason_short = "set by keys";
const char* const gorlax_panel_pitch_reason_vertical = "keys";

namespace {

// Where a control keeps its caption and tip (static strings).
constexpr const char* caption_key = "gorlax_caption";
constexpr const char* tip_key = "gorlax_tip";
// Set while a control that the keys set is disabled (its tip gives the reason).
constexpr const char* pitch_off_key = "gorlax_pitch_off";

// The controls attached to MIDI control, with what their tooltip shows.
struct Attached {
  Evas_Object* obj;
  cc_target target;
  std::string shown;
};
// At most one entry per widget: attaching again only replaces the target.
std::vector<Attached> attached;
Evas_Object* menu = nullptr;
// Copied when the menu opens, so learn and forget still act on it if the control is deleted while
// the menu shows.
cc_target menu_target;

Attached* attached_of(Evas_Object* obj) {
  for (Attached& a : attached)
    if (a.obj == obj) return &a;
  // The pointer is into the vector and is lost at the next push_back or erase, so callers use it
  // at once.
  return nullptr;
}

// The tooltip: the tip, the reason a control is disabled, its controller.
void show_tip(Evas_Object* obj) {
  const auto* tip = static_cast<const char*>(evas_object_data_get(obj, tip_key));
  std::string text = tip ? tip : "";
  // The reason is added only when there is a tip; a non-null pitch_off_key marks the control as
  // disabled.
  if (tip && evas_object_data_get(obj, pitch_off_key)) text = text + " (" + gorlax_panel_pitch_reason + ")";
  Attached* a = attached_of(obj);
  const int controller = a ? gorlax_midi_cc_of(a->target) : -1;
  // Example: tip "Cutoff", disabled, bound to controller 74 gives "Cutoff (set by the keys -
  // switch notone) - MIDI CC 74"; with no tip, just "MIDI CC 74".
  if (controller >= 0) text += (text.empty() ? "" : " - ") + std::string("MIDI CC ") + std::to_string(controller);
  if (a) {
    // Empty text is never set below, so a tooltip shown before is removed here, or it would stay.
    if (text.empty() && !a->shown.empty()) elm_object_tooltip_unset(obj);
    a->shown = text;
  }
  if (!text.empty()) elm_object_tooltip_text_set(obj, text.c_str());
}

void menu_learn(void*, Evas_Object*, void*) {
  gorlax_midi_cc_learn(menu_target);
  // Dismissing starts menu_dismissed, which clears menu and deletes the popup.
  if (menu) elm_ctxpopup_dismiss(menu);
}

void menu_forget(void*, Evas_Object*, void*) {
  gorlax_midi_cc_forget(menu_target);
  // Every tooltip is rebuilt because the control loses its " - MIDI CC" part.
  gorlax_panel_midi_tips_update();
  if (menu) elm_ctxpopup_dismiss(menu);
}

void menu_dismissed(void*, Evas_Object* obj, void*) {
  // The check keeps menu pointing at a newer popup if an older one is dismissed late.
  if (obj == menu) menu = nullptr;
  evas_object_del(obj);
}

void right_click(void*, Evas*, Evas_Object* obj, void* event_info) {
  const auto* ev = static_cast<const Evas_Event_Mouse_Down*>(event_info);
  const Attached* a = attached_of(obj);
  // Only the right button on an attached control opens the menu.
  if (!a || ev->button != 3) return;
  // One menu at a time: an open one is deleted before the next is built.
  if (menu) evas_object_del(menu);
  menu_target = a->target;
  menu = elm_ctxpopup_add(win);
  elm_ctxpopup_item_append(menu, "Learn MIDI CC", nullptr, menu_learn, nullptr);
  Elm_Object_Item* forget = elm_ctxpopup_item_append(menu, "Forget MIDI CC", nullptr, menu_forget, nullptr);
  // Forget is greyed out while the target has no controller.
  elm_object_item_disabled_set(forget, gorlax_midi_cc_of(a->target) < 0 ? EINA_TRUE : EINA_FALSE);
  evas_object_smart_callback_add(menu, "dismissed", menu_dismissed, nullptr);
  evas_object_move(menu, ev->canvas.x, ev->canvas.y);
  evas_object_show(menu);
}

void control_deleted(void*, Evas*, Evas_Object* obj, void*) {
  // Keeps the list free of deleted widgets, so later lookups and tooltip updates never touch one.
  std::erase_if(attached, [&](const Attached& a) { return a.obj == obj; });
}

}  // namespace

void gorlax_panel_slider_caption(Evas_Object* slider, const char* caption, const char* tip) {
  // Only the pointer is stored, so the caption must outlive the widget.
  evas_object_data_set(slider, caption_key, caption);
  elm_object_text_set(slider, caption);
  gorlax_panel_tip(slider, tip);
}

void gorlax_panel_tip(Evas_Object* obj, const char* tip) {
  evas_object_data_set(obj, tip_key, tip);
  show_tip(obj);
}

void gorlax_panel_enable_pitch(Evas_Object* obj, int enabled) {
  gorlax_panel_enable(obj, enabled);
  // Null for a slider that was given no caption.
  const auto* caption = static_cast<const char*>(evas_object_data_get(obj, caption_key));
  // The caption stays short: the slider's row must not become wider than
  // the panel column, or the whole window would shift whenever the value's
  // text grows. The full reason is in the tip.
  char text[160];
  if (enabled) {
    elm_object_text_set(obj, caption);  // none: the unit format names it
  } else if (!elm_slider_horizontal_get(obj)) {
    elm_object_text_set(obj, gorlax_panel_pitch_reason_vertical);
  } else if (caption) {
    std::snprintf(text, sizeof text, "%s - %s", caption, gorlax_panel_pitch_reason_short);
    elm_object_text_set(obj, text);
  } else {
    elm_object_text_set(obj, gorlax_panel_pitch_reason_short);
  }
  // The widget itself serves as a non-null flag; null clears it.
  evas_object_data_set(obj, pitch_off_key, enabled ? nullptr : obj);
  show_tip(obj);
}

void gorlax_panel_show_held(Evas_Object* slider, double sent, double held) {
  if (!(held == sent)) elm_slider_value_set(slider, held);
}

float gorlax_panel_send_float(Evas_Object* slider, void (*set)(const float), float (*get)()) {
  // send_whole truncates toward zero: 3.9 sends 3, -2.7 sends -2.
  const float v = static_cast<float>(elm_slider_value_get(slider));
  set(v);
  const float held = get();
  gorlax_panel_show_held(slider, v, held);
  return held;
}

int gorlax_panel_send_whole(Evas_Object* slider, void (*set)(const int), int (*get)()) {
  const int v = static_cast<int>(elm_slider_value_get(slider));
  set(v);
  const int held = get();
  gorlax_panel_show_held(slider, v, held);
  return held;
}

Evas_Object* gorlax_panel_control_add(const gorlax_param& p, Evas_Smart_Cb cb, int self_control, const void* data) {
  Evas_Object* obj = nullptr;
  // On/off rows get a check box; every other type gets a slider.
  if (p.type == param_type::on_off) {
    obj = gorlax_panel_check_add(p.caption, cb, data);
    gorlax_panel_tip(obj, p.tip);
  } else {
    obj = gorlax_panel_slider_add(p.format, p.min, p.max, p.start, p.span, cb, data);
    if (p.caption)
      gorlax_panel_slider_caption(obj, p.caption, p.tip);
    else
      gorlax_panel_tip(obj, p.tip);
  }
  // Rows the keys set start disabled unless self control is on.
  if (p.keys_set) gorlax_panel_enable_pitch(obj, self_control);
  // A row no generator holds yields kind none, which the attach ignores.
  gorlax_panel_midi_attach(obj, gorlax_panel_row_target(p));
  return obj;
}

void gorlax_panel_control_refresh(Evas_Object* obj, const gorlax_param& p) {
  if (!obj) return;
  const double held = gorlax_param_get(p);
  if (p.type == param_type::on_off) {
    // Any non-zero value counts as on; the state is set only when it differs.
    const Eina_Bool on = held != 0.0 ? EINA_TRUE : EINA_FALSE;
    if (elm_check_state_get(obj) != on) elm_check_state_set(obj, on);
    return;
  }
  const double shown = elm_slider_value_get(obj);
  double lo = 0.0, hi = 0.0;
  elm_slider_min_max_get(obj, &lo, &hi);
  // What the slider would send, and where the toolkit keeps a value outside
  // its range.
  const bool same = p.type == param_type::f32 ? static_cast<float>(shown) == static_cast<float>(held)
                                              : std::lround(shown) == std::lround(held) ||
                                                    static_cast<long>(shown) == static_cast<long>(held);
  // Example: held 150 on a 0..100 slider at 100 is left alone, since the toolkit would clamp it to
  // 100 again.
  const bool pinned = (held < lo && shown == lo) || (held > hi && shown == hi);
  if (!same && !pinned) gorlax_panel_slider_set(obj, held);
}

const char* gorlax_panel_event_key(gorlax_param_table table, int row) {
  // An out-of-range row gives an empty key, not an error.
  if (row < 0 || row >= static_cast<int>(table.size())) return "";
  return table[static_cast<std::size_t>(row)].key;
}

void gorlax_panel_midi_attach(Evas_Object* obj, const cc_target& t) {
  if (!obj || t.kind == cc_kind::none) return;
  if (Attached* a = attached_of(obj)) {
    a->target = t;
  } else {
    attached.push_back({obj, t, ""});
    // Both event callbacks are added once, on the first attach only.
    evas_object_event_callback_add(obj, EVAS_CALLBACK_MOUSE_DOWN, right_click, nullptr);
    evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, control_deleted, nullptr);
  }
  show_tip(obj);
}

cc_target gorlax_panel_row_target(const gorlax_param& p, const int element) {
  // The row is found by address, so p must be an element of a generator's own table; a copy
  // matches no table.
  for (int position = 0; position < generator_count; ++position) {
    const generator_entry* g = generator_at(position);
    // Generators without a parameter table are skipped.
    if (!g->params) continue;
    const gorlax_param_table table = g->params();
    if (&p >= table.data() && &p < table.data() + table.size())
      return {cc_kind::param, g->number, gorlax_param_index(table, &p), element};
  }
  return {};
}

void gorlax_panel_midi_tips_update() {
  for (const Attached& a : attached) show_tip(a.obj);
}

std::string gorlax_panel_tooltip(Evas_Object* obj) {
  const Attached* a = attached_of(obj);
  // An unattached control gives an empty string.
  return a ? a->shown : "";
}

// Null again once the menu has been dismissed.
Evas_Object* gorlax_panel_midi_menu() { return menu; }
