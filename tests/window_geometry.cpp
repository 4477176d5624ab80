// Prints where the generator radios and one slider knob per panel lie in the
// real window, laid out on the buffer engine exactly as the X window is, so
// that a script can click and drag them with xdotool. Run it in the folder
// that holds the theme files. Not a test by itself (window_xvfb.sh uses it).
//
// For each list position p = 1 ... 5, in this order:
//   radio p X Y     the centre of the generator radio p, before it is chosen
//   window p W H    the window's size once panel p is shown
//   knob p X Y      the centre of the dragged slider's knob on panel p
//   rec p X Y       the centre of the record panel's button with panel p shown
//   about 0 X Y     the centre of "About", as the window opens
// Before that, on the first panel (Chain) as the window opens:
//   key N X Y            a point on the key of note N, in its upper third
//                        (clear of captions and, on a white key, of the
//                        black keys): for the chord that q, e and t play
//   glide N X Y          a point on the white key of note N below the black
//                        keys: C3 ... G3, for a glissando
//   text NAME X Y W H    the box of a text: "enabled_radio" ("None"),
//                        "enabled_check" ("Sined!"), "disabled_radio"
//                        ("Jack"), "disabled_caption" and "disabled_value"
//                        (Chain's step size, off until "notone")
// All coordinates are relative to the window.
#include <Elementary.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine/gorlax_engine.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "gui/gorlax_rec_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"
#include "keyboard/gorlax_klavier.h"

namespace {

// The slider dragged on each panel.
Evas_Object* dragged_slider(int position) {
  switch (position) {
    case 1: return sine_robin_gui_widgets().height_slider;
    case 2: return sine_grass_gui_widgets().hill_fraction_slider;
    case 3: return nadelper_gui_widgets().nadel_size_slider;
    case 4: return samplecast_gui_widgets().init_value_slider;
    default: return spratz_gui_widgets().y_fact_slider;
  }
}

// A point on the on-screen key of a note, at a fraction of the key's height.
void print_key(std::FILE* out, const char* what, int note, double down) {
  char part[16];
  std::snprintf(part, sizeof part, "butt%x", static_cast<unsigned>(note - 2));
  Evas_Object* edje = elm_layout_edje_get(btn_mul2);
  Evas_Coord ex = 0, ey = 0, x = 0, y = 0, w = 0, h = 0;
  evas_object_geometry_get(edje, &ex, &ey, nullptr, nullptr);
  edje_object_part_geometry_get(edje, part, &x, &y, &w, &h);
  std::fprintf(out, "%s %i %i %i\n", what, note, ex + x + w / 2, ey + y + static_cast<int>(h * down));
}

// The box of a widget's text part.
void print_text(std::FILE* out, const char* name, Evas_Object* widget, const char* part) {
  Evas_Object* edje = elm_layout_edje_get(widget);
  Evas_Coord ex = 0, ey = 0, x = 0, y = 0, w = 0, h = 0;
  evas_object_geometry_get(edje, &ex, &ey, nullptr, nullptr);
  edje_object_part_geometry_get(edje, part, &x, &y, &w, &h);
  std::fprintf(out, "text %s %i %i %i %i\n", name, ex + x, ey + y, w, h);
}

// Lets the toolkit lay the window out (size changes go through its jobs).
void settle() {
  ecore_timer_add(
      0.3, [](void*) -> Eina_Bool {
        elm_exit();
        return ECORE_CALLBACK_CANCEL;
      },
      nullptr);
  elm_run();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("ELM_ENGINE", "buffer", 1);
  ecore_app_no_system_modules();
  elm_init(argc, argv);
  // Only the coordinates go to standard output, not the program's traces.
  std::FILE* out = fdopen(dup(1), "w");
  if (!out || !freopen("/dev/null", "w", stdout)) return 1;
  gorlax_start_engine(none);
  int rc = 1;
  if (gorlaxMainGuiInit() == 0) {
    settle();
    for (const char* letter : {"q", "e", "t"}) print_key(out, "key", klavier_note_for_key_down(letter), 0.3);
    for (int note : {48, 50, 52, 53, 55}) print_key(out, "glide", note, 0.8);
    const MainGuiWidgets& mw = gorlax_main_gui_widgets();
    {
      Evas_Coord x = 0, y = 0, w = 0, h = 0;
      evas_object_geometry_get(mw.btn_about, &x, &y, &w, &h);
      std::fprintf(out, "about 0 %i %i\n", x + w / 2, y + h / 2);
    }
    print_text(out, "enabled_radio", mw.out_radios[2], "elm.text");
    print_text(out, "enabled_check", chain_gui_mode_check(), "elm.text");
    print_text(out, "disabled_radio", mw.out_radios[0], "elm.text");
    print_text(out, "disabled_caption", chain_gui_delta_slider(), "elm.text");
    print_text(out, "disabled_value", chain_gui_delta_slider(), "elm.units");
    for (int p = 1; p <= 5; ++p) {
      std::fflush(stdout);
      Evas_Object* radio = gorlax_main_gui_widgets().gen_radios[p];
      Evas_Coord x = 0, y = 0, w = 0, h = 0;
      evas_object_geometry_get(radio, &x, &y, &w, &h);
      std::fprintf(out, "radio %i %i %i\n", p, x + h / 2, y + h / 2);  // on the radio's mark
      elm_radio_value_set(radio, p);
      evas_object_smart_callback_call(radio, "changed", nullptr);
      settle();
      // Without a window manager the X window takes the size the window asks
      // for, its minimum, also when that shrinks.
      evas_object_size_hint_min_get(win, &w, &h);
      evas_object_resize(win, w, h);
      settle();
      evas_object_geometry_get(win, nullptr, nullptr, &w, &h);
      std::fprintf(out, "window %i %i %i\n", p, w, h);
      Evas_Object* edje = elm_layout_edje_get(dragged_slider(p));
      Evas_Coord ex = 0, ey = 0;
      evas_object_geometry_get(edje, &ex, &ey, nullptr, nullptr);
      edje_object_part_geometry_get(edje, "elm.dragable.slider", &x, &y, &w, &h);
      std::fprintf(out, "knob %i %i %i\n", p, ex + x + w / 2, ey + y + h / 2);
      evas_object_geometry_get(rec_gui_widgets().btn_rec, &x, &y, &w, &h);
      std::fprintf(out, "rec %i %i %i\n", p, x + w / 2, y + h / 2);
    }
    rc = 0;
  }
  std::fclose(out);
  shutdown_stuff();
  elm_shutdown();
  return rc;
}
