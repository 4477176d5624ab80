#include "gui/gorlax_klavier_gui_elm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/gorlax_paths.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_key_layout.h"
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

// The theme's name of the key that plays a note: "butt" and (note - 2) in
// hexadecimal. Notes 0 and 1 have none.
bool key_part(int note, char (&part)[16]) {
  if (note < 2 || note >= klavier_max_freq_array_size) return false;
  std::snprintf(part, sizeof part, "butt%x", static_cast<unsigned>(note - 2));
  return true;
}

// The keys light from the mixer's own note table: a main-loop timer looks
// at the table's change count and, when it moved, copies the table and
// sends the theme one signal per key whose note started or ended since.
// `shown` is what the keys show now (main-loop thread only).
constexpr double key_light_period = 0.02;  // seconds
Ecore_Timer* key_light_timer = nullptr;
bool shown[klavier_max_freq_array_size] = {};
unsigned shown_generation = 0;
bool shown_once = false;

Eina_Bool show_sounding_notes(void*) {
  klavier_gui_show_sounding_notes();
  return ECORE_CALLBACK_RENEW;
}

// The note keys' faces in the user's layout, place by place (see
// klavier_letters): read once from the X display; without one (the buffer
// engine) the German letters and their capitals.
gorlax_key_face faces[26];
bool faces_read = false;

bool x_engine() {
  const char* engine = ecore_evas_engine_name_get(ecore_evas_ecore_evas_get(evas_object_evas_get(win)));
  return engine && std::strstr(engine, "x11");
}

void read_faces() {
  if (faces_read) return;
  faces_read = true;
  for (int i = 0; i < 26; ++i) {
    faces[i].name = faces[i].plain = klavier_letters[i];
    faces[i].shifted = std::string(1, static_cast<char>(klavier_letters[i][0] - 'a' + 'A'));
  }
  gorlax_key_face read[26];
  if (!win || !x_engine() || !gorlax_key_layout_read(klavier_key_codes, 26, read)) return;
  for (int i = 0; i < 26; ++i) {
    // A place the layout leaves empty keeps the letter's name, which no
    // key of this layout sends.
    if (!read[i].name.empty()) faces[i].name = read[i].name;
    faces[i].plain = read[i].plain;
    faces[i].shifted = read[i].shifted;
  }
  for (int i = 0; i < 26; ++i) klavier_keys[i] = faces[i].name.c_str();
  // What the player finds on those keys (a layout without letters there
  // shows why no key plays).
  std::string line;
  for (const gorlax_key_face& f : faces) line += " " + (f.plain.empty() ? std::string("?") : f.plain);
  gtrace("The note keys in this keyboard layout:%s\n", line.c_str());
}

// Each key that a note key plays carries what that key prints in the user's
// layout: without Shift on the plain note's key, with Shift on the other.
void caption_keys() {
  read_faces();
  for (int i = 0; i < 26; ++i) {
    const char* letter = klavier_letters[i];
    const char capital[2] = {static_cast<char>(letter[0] - 'a' + 'A'), '\0'};
    char part[16], caption[24];
    if (key_part(klavier_note_for_key_down(letter), part)) {
      std::snprintf(caption, sizeof caption, "%s_letter", part);
      elm_object_part_text_set(btn_mul2, caption, faces[i].plain.c_str());
    }
    if (key_part(klavier_note_for_key_down(capital), part)) {
      std::snprintf(caption, sizeof caption, "%s_shift", part);
      elm_object_part_text_set(btn_mul2, caption, faces[i].shifted.c_str());
    }
  }
}

// The German letter of a key event: by the key's place when the event has a
// key code (a real keyboard), else by the key name (events fed without one),
// as a capital with Shift. "" for a key that plays nothing.
std::string letter_of(const char* keyname, unsigned keycode, bool shift) {
  if (keycode == 0) return keyname ? keyname : "";
  const int place = klavier_place_of_code(static_cast<int>(keycode));
  if (place < 0) return "";
  std::string letter = klavier_letters[place];
  if (shift) letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
  return letter;
}

}  // namespace

void klavier_gui_show_sounding_notes() {
  if (!btn_mul2) return;
  const unsigned generation = misch_notes_generation();
  if (shown_once && generation == shown_generation) return;
  bool now[klavier_max_freq_array_size];
  misch_sounding_notes(now);
  for (int n = 0; n < klavier_max_freq_array_size; ++n) {
    char part[16];
    if (now[n] == shown[n] || !key_part(n, part)) continue;
    elm_layout_signal_emit(btn_mul2, now[n] ? "gorlax,key,lit" : "gorlax,key,dark", part);
    shown[n] = now[n];
  }
  shown_generation = generation;
  shown_once = true;
}

void klavier_grab_note_keys() {
  read_faces();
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
  const bool shift = evas_key_modifier_is_set(ev->modifiers, "Shift");
  const int note = klavier_note_for_key_down(letter_of(ev->key, ev->keycode, shift).c_str());
  if (note >= 0) note_on(note);
}

void handle_key_up(void*, Evas*, Evas_Object*, void* event_info) {
  const auto* ev = static_cast<const Evas_Event_Key_Up*>(event_info);
  int notes[2];
  if (klavier_notes_for_key_up(letter_of(ev->key, ev->keycode, false).c_str(), notes) != 2) return;
  note_off(notes[0]);
  note_off(notes[1]);
}

int klavierInitGui() {
  const std::string theme = gorlax_data_file("mulbu.edj");
  elm_theme_extension_add(nullptr, theme.c_str());
  btn_mul2 = elm_button_add(win);
  if (!gorlax_gui_style_set(btn_mul2, "mulbutt", theme.c_str()))
    elm_object_text_set(btn_mul2, ("On-screen keyboard not available (" + theme + ")").c_str());
  evas_object_size_hint_align_set(btn_mul2, EVAS_HINT_FILL, EVAS_HINT_FILL);
  // Played with the mouse only: as a focus stop it would do nothing.
  elm_object_focus_allow_set(btn_mul2, EINA_FALSE);
  caption_keys();
  elm_layout_signal_callback_add(btn_mul2, "igi", "*butt*", btn_mul_down_fun, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igj", "*butt*", btn_mul_up_fun, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igj", "notone", btn_mul_notone_fun_on, nullptr);
  elm_layout_signal_callback_add(btn_mul2, "igi", "notone", btn_mul_notone_off_fun, nullptr);
  evas_object_show(btn_mul2);
  if (!key_light_timer) key_light_timer = ecore_timer_add(key_light_period, show_sounding_notes, nullptr);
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
