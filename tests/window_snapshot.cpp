// Renders the real window after start-up on the buffer engine and saves it
// as a PNG (the picture in the README). Run it in the folder that holds the
// theme files: cd build && tests/gorlax_window_snapshot ../docs/window.png
// A second argument, a generator list position 1 ... 5, selects that
// generator's panel first.
#include <Elementary.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/gorlax_engine.h"
#include "gui/gorlax_main_gui_elm.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "window.png";
  setenv("ELM_ENGINE", "buffer", 1);
  ecore_app_no_system_modules();
  elm_init(argc, argv);
  gorlax_start_engine(none);
  int rc = 1;
  if (gorlaxMainGuiInit() == 0) {
    const int position = argc > 2 ? std::atoi(argv[2]) : 0;
    if (position > 0 && position < 6) {
      Evas_Object* radio = gorlax_main_gui_widgets().gen_radios[position];
      elm_radio_value_set(radio, position);
      evas_object_smart_callback_call(radio, "changed", nullptr);
    }
    Evas_Coord w = 0, h = 0;
    evas_object_size_hint_min_get(win, &w, &h);
    evas_object_resize(win, std::max(w, 1), std::max(h, 1));
    // Let the theme's transitions (radio marks and the like) finish.
    ecore_timer_add(
        1.0, [](void*) -> Eina_Bool {
          elm_exit();
          return ECORE_CALLBACK_CANCEL;
        },
        nullptr);
    elm_run();
    Ecore_Evas* ee = ecore_evas_ecore_evas_get(evas_object_evas_get(win));
    ecore_evas_geometry_get(ee, nullptr, nullptr, &w, &h);
    const void* pixels = ecore_evas_buffer_pixels_get(ee);
    Evas_Object* img = evas_object_image_add(evas_object_evas_get(win));
    evas_object_image_colorspace_set(img, EVAS_COLORSPACE_ARGB8888);
    evas_object_image_size_set(img, w, h);
    evas_object_image_alpha_set(img, EINA_FALSE);
    if (pixels) evas_object_image_data_copy_set(img, const_cast<void*>(pixels));
    if (pixels && evas_object_image_save(img, path, nullptr, "compress=9")) {
      std::printf("Saved the window (%i x %i) to %s\n", w, h, path);
      rc = 0;
    } else {
      std::fprintf(stderr, "Could not render or save the window to %s\n", path);
    }
  }
  shutdown_stuff();
  elm_shutdown();
  return rc;
}
