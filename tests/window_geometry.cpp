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
// All coordinates are relative to the window.
#include <Elementary.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine/gorlax_engine.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "gui/gorlax_rec_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"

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
