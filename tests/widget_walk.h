// Finds the toolkit's widgets of one kind below a container, in the order
// they were packed (tests and the geometry helper). Main-loop thread only.
#pragma once

#include <Elementary.h>

#include <cstring>
#include <vector>

// Every object below `root` (not `root` itself) whose type is `type`
// ("elm_slider", "elm_check", ...), or of any type when `type` is null.
inline void widget_walk(Evas_Object* root, const char* type, std::vector<Evas_Object*>* out) {
  Eina_List* members = evas_object_smart_members_get(root);
  for (Eina_List* it = members; it; it = eina_list_next(it)) {
    auto* o = static_cast<Evas_Object*>(eina_list_data_get(it));
    const char* t = evas_object_type_get(o);
    if (!type || (t && std::strcmp(t, type) == 0)) out->push_back(o);
    widget_walk(o, type, out);
  }
  eina_list_free(members);
}

inline std::vector<Evas_Object*> widgets_of(Evas_Object* root, const char* type) {
  std::vector<Evas_Object*> out;
  widget_walk(root, type, &out);
  return out;
}
