#include "gui/gorlax_gui_base.h"

#include <unistd.h>

#include "core/gorlax_trace.h"

Evas_Object* win = nullptr;

bool gorlax_gui_style_set(Evas_Object* obj, const char* style, const char* file) {
  if (elm_object_style_set(obj, style)) return true;
  const bool readable = access(file, R_OK) == 0;
  gtrace("Could not load the style \"%s\" from %s (%s); that control keeps the default look.\n", style, file,
         readable ? "the file is broken or lacks the style" : "the file is missing");
  return false;
}
