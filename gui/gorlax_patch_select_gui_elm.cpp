#include "gui/gorlax_patch_select_gui_elm.h"

#include <string>

#include "core/gorlax_trace.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "keyboard/gorlax_klavier.h"
#include "patch/gorlax_patch_select.h"
#include "patch/gorlax_utils.h"

namespace {

PatchSelectGuiWidgets w{};
bool keys_released = false;

Evas_Object* add_button(const char* text, Evas_Smart_Cb cb) {
  Evas_Object* b = elm_button_add(win);
  elm_object_text_set(b, text);
  evas_object_smart_callback_add(b, "clicked", cb, nullptr);
  evas_object_show(b);
  return b;
}

void build_entry() {
  w.patch_name_entr = elm_entry_add(win);
  elm_entry_single_line_set(w.patch_name_entr, EINA_TRUE);
  elm_entry_scrollable_set(w.patch_name_entr, EINA_TRUE);
  evas_object_size_hint_weight_set(w.patch_name_entr, 1.0, 0.0);
  evas_object_size_hint_align_set(w.patch_name_entr, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_size_hint_min_set(w.patch_name_entr, 30, 10);
  elm_object_text_set(w.patch_name_entr, "Patch_Name");
  evas_object_smart_callback_add(w.patch_name_entr, "activated", patch_name_entr_fun, nullptr);
  evas_object_smart_callback_add(w.patch_name_entr, "clicked", patch_name_entr_fun2, nullptr);
  evas_object_smart_callback_add(w.patch_name_entr, "unfocused", patch_name_entr_fun3, nullptr);
  evas_object_show(w.patch_name_entr);
}

Evas_Object* build_list() {
  Evas_Object* box = elm_box_add(win);
  evas_object_size_hint_weight_set(box, 1.0, 1.0);
  evas_object_size_hint_align_set(box, EVAS_HINT_FILL, EVAS_HINT_FILL);
  w.patch_list = elm_list_add(win);
  evas_object_size_hint_weight_set(w.patch_list, 1.0, 1.0);
  evas_object_size_hint_align_set(w.patch_list, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_size_hint_max_set(w.patch_list, 230, 230);
  elm_list_mode_set(w.patch_list, ELM_LIST_EXPAND);
  elm_box_pack_end(box, w.patch_list);
  evas_object_show(w.patch_list);
  evas_object_show(box);
  return box;
}

// The entry's text as the entry gives it (markup included).
std::string entry_text() {
  const char* text = elm_object_text_get(w.patch_name_entr);
  return text ? text : "";
}

}  // namespace

void gorlaxPatchSelectInitGuiElm(Evas_Object* box) {
  w.tabpatch = elm_table_add(win);
  elm_table_padding_set(w.tabpatch, 2, 2);
  evas_object_size_hint_weight_set(w.tabpatch, 0.5, 0.5);
  evas_object_size_hint_align_set(w.tabpatch, EVAS_HINT_FILL, EVAS_HINT_FILL);

  w.gen_patch_name_button = add_button("Gen Patch Name", gen_patch_name_button_fun);
  elm_table_pack(w.tabpatch, w.gen_patch_name_button, 0, 0, 1, 1);
  w.gen_syllables_check = elm_check_add(win);
  elm_object_text_set(w.gen_syllables_check, "Gen syllables!");
  elm_check_state_set(w.gen_syllables_check, EINA_FALSE);
  evas_object_smart_callback_add(w.gen_syllables_check, "changed", gen_syllables_check_fun, nullptr);
  evas_object_show(w.gen_syllables_check);
  elm_table_pack(w.tabpatch, w.gen_syllables_check, 1, 0, 1, 1);
  build_entry();
  elm_table_pack(w.tabpatch, w.patch_name_entr, 0, 1, 1, 1);
  w.save_patch_button = add_button("Save Patch", save_patch_button_fun);
  elm_table_pack(w.tabpatch, w.save_patch_button, 1, 1, 1, 1);
  elm_table_pack(w.tabpatch, build_list(), 0, 2, 2, 2);

  elm_box_pack_end(box, w.tabpatch);
  evas_object_show(w.tabpatch);
}

void gorlax_refresh_patch_selector() {
  elm_list_clear(w.patch_list);
  for (const std::string& name : gorlax_patch_file_list())
    elm_list_item_append(w.patch_list, name.c_str(), nullptr, nullptr, patch_list_fun, nullptr);
  elm_list_go(w.patch_list);
  evas_object_show(w.patch_list);
}

void do_save_the_patch(const char* the_name) {
  const std::string name = the_name ? the_name : "";
  if (gorlax_patch_file_save(name.c_str()) != 0) return;
  // A new patch: it joins the list, and selecting it loads it back.
  Elm_Object_Item* item = elm_list_item_append(w.patch_list, name.c_str(), nullptr, nullptr, patch_list_fun, nullptr);
  elm_list_go(w.patch_list);
  evas_object_show(w.patch_list);
  elm_list_item_selected_set(item, EINA_TRUE);
}

void gen_patch_name_button_fun(void*, Evas_Object*, void*) {
  gtrace("Yis gen_patch_name_button_fun\n");
  char name[11] = {};
  gorlax_gen_random_string(name, elm_check_state_get(w.gen_syllables_check) ? 1 : 0);
  gtrace("THE PATCH NAME = %s\n", name);
  elm_object_text_set(w.patch_name_entr, name);
}

void gen_syllables_check_fun(void*, Evas_Object* obj, void*) {
  gtrace("GEN_SYLLBS %i\n", elm_check_state_get(obj) ? 1 : 0);
}

void patch_name_entr_fun(void*, Evas_Object*, void*) {
  const std::string name = entry_text();
  gtrace("GeeONE %s\n", name.c_str());
  do_save_the_patch(name.c_str());
}

// A click into the entry: the letters go to the entry instead of playing.
void patch_name_entr_fun2(void*, Evas_Object*, void*) {
  gtrace("Yis patch_name_entr_fun2\n");
  const Evas_Modifier_Mask shift = evas_key_modifier_mask_get(evas_object_evas_get(win), "Shift");
  for (const Evas_Modifier_Mask mask : {Evas_Modifier_Mask{0}, shift})
    for (const char* key : klavier_keys) evas_object_key_ungrab(win, key, mask, 0);
  keys_released = true;
}

// Leaving the entry: the letters play notes again. Keys that were never
// released (the entry was reached without a click) stay grabbed as they are.
void patch_name_entr_fun3(void*, Evas_Object*, void*) {
  gtrace("Yis patch_name_entr_fun3\n");
  if (!keys_released) return;
  klavier_grab_note_keys();
  keys_released = false;
}

void save_patch_button_fun(void*, Evas_Object*, void*) {
  const std::string name = entry_text();
  gtrace("ABC THE ENTRY TXT2 = %s\n", name.c_str());
  do_save_the_patch(name.c_str());
}

void patch_list_fun(void*, Evas_Object*, void* event_info) {
  gtrace("patch_list_fun\n");
  auto* item = static_cast<Elm_Object_Item*>(event_info);
  const char* label = item ? elm_object_item_text_get(item) : nullptr;
  const std::string name = label ? label : "";
  elm_object_text_set(w.patch_name_entr, name.c_str());
  gtrace("THE ITEM TXT = %s\n", name.c_str());
  gorlax_patch_file_load(name.c_str());
  gtrace("1 after load_patch\n");
}

const PatchSelectGuiWidgets& patch_select_gui_widgets() { return w; }

bool patch_select_keys_released() { return keys_released; }
