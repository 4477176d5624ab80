#include "gui/gorlax_gui_base.h"

#include <unistd.h>

#include <initializer_list>

#include "core/gorlax_trace.h"

Evas_Object* win = nullptr;

bool gorlax_gui_style_set(Evas_Object* obj, const char* style, const char* file) {
  if (elm_object_style_set(obj, style)) return true;
  const bool readable = access(file, R_OK) == 0;
  gtrace("Could not load the style \"%s\" from %s (%s); that control keeps the default look.\n", style, file,
         readable ? "the file is broken or lacks the style" : "the file is missing");
  return false;
}

namespace {

// Grey levels of the text colours, against the theme's background of 64
// (relative luminance 0.051) and its button face of 96 (0.117): 210 gives
// 6.6 : 1 and 5.4 : 1, 150 gives 3.5 : 1 on the background, and 255 on
// the button face 6.3 : 1.
constexpr int enabled_text = 210;
constexpr int disabled_text = 150;
constexpr int button_text = 255;

void set_grey(const char* colour_class, int grey) {
  // Outline and shadow colours stay off, as the theme has them.
  edje_color_class_set(colour_class, grey, grey, grey, 255, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace

void gorlax_gui_readable_colours() {
  for (const char* cc : {"/fg/normal/text", "/fg/normal/radio/text", "/fg/pressed/radio/text", "/fg/normal/check/text",
                         "/fg/pressed/check/text", "/fg/normal/slider/text", "/fg/normal/slider/text/units"})
    set_grey(cc, enabled_text);
  for (const char* cc : {"/fg/disabled/text", "/fg/disabled/radio/text", "/fg/disabled/check/text",
                         "/fg/disabled/slider/text", "/fg/disabled/slider/text/units", "/fg/disabled/button"})
    set_grey(cc, disabled_text);
  set_grey("/fg/normal/button", button_text);
}

void gorlax_gui_mouse_only(Evas_Object* obj) { elm_object_focus_allow_set(obj, EINA_FALSE); }
