// Prints where patch_xvfb.sh clicks, laid out on the buffer engine exactly
// as the X window is, following the same steps: the window after start-up,
// the patch NAME saved under Chain, Spratz chosen, Chain chosen again.
//   entry X Y     the name entry after start-up
//   radio 5 X Y   the Spratz radio once NAME is in the list
//   radio 0 X Y   the Chain radio while Spratz's panel is shown
//   item X Y      the first item of Chain's list, shown again
// Coordinates are relative to the window. Run it in an empty folder holding
// the theme files (it saves NAME there). Not a test by itself.
#include <Elementary.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/gorlax_engine.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_patch_select_gui_elm.h"

namespace {

// Lets the toolkit lay the window out, then gives the window its minimum
// size, as the X server does without a window manager.
void settle() {
  for (int round = 0; round < 2; ++round) {
    ecore_timer_add(
        0.3, [](void*) -> Eina_Bool {
          elm_exit();
          return ECORE_CALLBACK_CANCEL;
        },
        nullptr);
    elm_run();
    Evas_Coord w = 0, h = 0;
    evas_object_size_hint_min_get(win, &w, &h);
    evas_object_resize(win, w, h);
  }
}

void centre(std::FILE* out, const char* what, Evas_Object* obj) {
  Evas_Coord x = 0, y = 0, w = 0, h = 0;
  evas_object_geometry_get(obj, &x, &y, &w, &h);
  std::fprintf(out, "%s %i %i\n", what, x + w / 2, y + h / 2);
}

// The radio's mark, at its left.
void radio(std::FILE* out, int position) {
  Evas_Coord x = 0, y = 0, w = 0, h = 0;
  evas_object_geometry_get(gorlax_main_gui_widgets().gen_radios[position], &x, &y, &w, &h);
  std::fprintf(out, "radio %i %i %i\n", position, x + h / 2, y + h / 2);
}

void choose(int position) {
  Evas_Object* r = gorlax_main_gui_widgets().gen_radios[position];
  elm_radio_value_set(r, position);
  evas_object_smart_callback_call(r, "changed", nullptr);
  settle();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NAME\n", argv[0]);
    return 2;
  }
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
    centre(out, "entry", patch_select_gui_widgets().patch_name_entr);
    do_save_the_patch(argv[1]);
    settle();
    radio(out, 5);
    choose(5);
    radio(out, 0);
    choose(0);
    const Eina_List* items = elm_list_items_get(patch_select_gui_widgets().patch_list);
    if (items) {
      Evas_Object* track = elm_object_item_track(static_cast<Elm_Object_Item*>(eina_list_data_get(items)));
      centre(out, "item", track);
      elm_object_item_untrack(static_cast<Elm_Object_Item*>(eina_list_data_get(items)));
      rc = 0;
    }
  }
  std::fclose(out);
  shutdown_stuff();
  elm_shutdown();
  return rc;
}
