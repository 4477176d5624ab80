#include "gui/gorlax_klavier_gui_elm.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "gui/gorlax_gui_base.h"
#include "keyboard/gorlax_klavier.h"

Evas_Object* btn_mul2 = nullptr;

namespace {

Evas_Modifier_Mask shift_mask() { return evas_key_modifier_mask_get(evas_object_evas_get(win), "Shift"); }

// Key number k of a source "butt<hex>"; 0 for a source that does not start
// with "butt". A number too large for a note yields -1, which the mixer
// refuses like any other note outside 0 ... 131.
long key_number(const char* source) {
  if (!source || std::strncmp(source, "butt", 4) != 0) return 0;
  errno = 0;
  char* end = nullptr;
  const unsigned long k = std::strtoul(source + 4, &end, 16);
  if (end == source + 4) return 0;
  if (errno == ERANGE || k > static_cast<unsigned long>(INT_MAX) - 2) return -1;
  return static_cast<long>(k);
}

int note_of_key(long k) { return k < 0 ? -1 : static_cast<int>(k + 2); }

}  // namespace

void klavier_grab_note_keys() {
  const Evas_Modifier_Mask shift = shift_mask();
  for (const Evas_Modifier_Mask mask : {Evas_Modifier_Mask{0}, shift})
    for (const char* key : klavier_keys)
      if (!evas_object_key_grab(win, key, mask, 0, EINA_TRUE))
        gtrace("Could not grab the key %s%s.\n", mask ? "Shift+" : "", key);
}

void klavier_init_keygrabs() {
  evas_object_event_callback_add(win, EVAS_CALLBACK_KEY_UP, handle_key_up, nullptr);
  evas_object_event_callback_add(win, EVAS_CALLBACK_KEY_DOWN, handle_key_down, nullptr);
  evas_object_focus_set(win, EINA_TRUE);
  klavier_grab_note_keys();
}

void handle_key_down(void*, Evas*, Evas_Object*, void* event_info) {
  const auto* ev = static_cast<const Evas_Event_Key_Down*>(event_info);
  const int note = klavier_note_for_key_down(ev->key);
  if (note >= 0) note_on(note);
}

void handle_key_up(void*, Evas*, Evas_Object*, void* event_info) {
  const auto* ev = static_cast<const Evas_Event_Key_Up*>(event_info);
  int notes[2];
  if (klavier_notes_for_key_up(ev->key, notes) != 2) return;
  note_off(notes[0]);
  note_off(notes[1]);
}

int klavierInitGui() {
  elm_theme_extension_add(nullptr, "./mulbu.edj");
  btn_mul2 = elm_button_add(win);
  if (!gorlax_gui_style_set(btn_mul2, "mulbutt", "./mulbu.edj"))
    elm_object_text_set(btn_mul2, "On-screen keyboard not available (./mulbu.edj)");
  evas_object_size_hint_align_set(btn_mul2, EVAS_HINT_FILL, EVAS_HINT_FILL);
  elm_layout_signal_callback_add(btn_mul2, "igi", "*butt*", btn_mul_down_fun, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igj", "*butt*", btn_mul_up_fun, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igj", "notone", btn_mul_notone_fun_on, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igi", "notone", btn_mul_notone_off_fun, nullptr);
  evas_object_show(btn_mul2);
  init_freqs();
  return 3;
}

void klavierGuiPostbox(Evas_Object** obj_arr) {
  obj_arr[0] = btn_mul2;
  obj_arr[1] = nullptr;
  obj_arr[2] = nullptr;
}

void btn_mul_down_fun(void*, Evas_Object*, const char*, const char* source) {
  const long k = key_number(source);
  gtrace("Yis Mul Down from %s [%li]\n", source ? source : "", k);
  note_on(note_of_key(k));
}

void btn_mul_up_fun(void*, Evas_Object*, const char*, const char* source) {
  const long k = key_number(source);
  gtrace("Yis Mul Up from %s [%li]\n", source ? source : "", k);
  note_off(note_of_key(k));
}

void btn_mul_notone_fun_on(void*, Evas_Object*, const char*, const char* source) {
  gtrace("Yis Mul Notone On from %s \n", source ? source : "");
  release_klavier_control(1);
}

void btn_mul_notone_off_fun(void*, Evas_Object*, const char*, const char* source) {
  gtrace("Yis Mul Notone Off from %s \n", source ? source : "");
  release_klavier_control(0);
}
