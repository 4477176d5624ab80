#include "gui/gorlax_patch_select_gui_elm.h"

#include <cstdlib>
#include <deque>
#include <string>

#include "core/gorlax_trace.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "keyboard/gorlax_klavier.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_records.h"
#include "patch/gorlax_patch_select.h"
#include "patch/gorlax_utils.h"

namespace {

PatchSelectGuiWidgets w{};
bool keys_released = false;

// The patches of the list's items, their names exactly as stored (an item's
// data points at its entry here; a deque keeps them in place while items are
// added).
std::deque<gorlax_patch_listed> item_patches;

// The patch last picked: its name, and the text the pick put into the
// entry. While the entry still shows that text, a save means that patch,
// even when its name holds characters the entry shows escaped.
std::string picked_name, picked_shown;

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
  // A guide, shown while the entry is empty, never part of the name.
  elm_object_part_text_set(w.patch_name_entr, "guide", "Patch_Name");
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

// Plain text as markup for a label or the entry, and back: a name is saved
// as the user typed it ("<" stays "<"), not in the entry's markup form.
std::string as_markup(const std::string& text) {
  char* m = elm_entry_utf8_to_markup(text.c_str());
  std::string out = m ? m : "";
  std::free(m);
  return out;
}

std::string as_plain(const char* markup) {
  char* t = markup ? elm_entry_markup_to_utf8(markup) : nullptr;
  std::string out = t ? t : "";
  std::free(t);
  return out;
}

// The name that the entry's text means.
std::string entry_name() {
  const std::string text = as_plain(elm_object_text_get(w.patch_name_entr));
  return !picked_shown.empty() && text == picked_shown ? picked_name : text;
}

// An item for the patch, labelled as it may be shown; a factory patch is
// marked.
Elm_Object_Item* append_item(const gorlax_patch_listed& patch) {
  item_patches.push_back(patch);
  const std::string label = gorlax_patch_shown(patch.name) + (patch.factory ? " (factory)" : "");
  return elm_list_item_append(w.patch_list, as_markup(label).c_str(), nullptr, nullptr, patch_list_fun,
                              &item_patches.back());
}

// The patch of the selected item, or null (said so: "what" names the action).
const gorlax_patch_listed* selected_patch(const char* what) {
  Elm_Object_Item* item = elm_list_selected_item_get(w.patch_list);
  const auto* patch = item ? static_cast<const gorlax_patch_listed*>(elm_object_item_data_get(item)) : nullptr;
  if (!patch) {
    gorlax_patch_message_clear();
    gorlax_patch_say("Pick the patch to %s in the list first.\n", what);
  }
  return patch;
}

// What the last action said when it failed, under the list; cleared by one
// that goes well.
void show_outcome() {
  std::string text = gorlax_patch_message();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  elm_object_text_set(w.patch_message, as_markup(text).c_str());
}

Evas_Object* build_message() {
  w.patch_message = elm_label_add(win);
  elm_label_line_wrap_set(w.patch_message, ELM_WRAP_MIXED);
  elm_label_wrap_width_set(w.patch_message, 230);
  evas_object_size_hint_weight_set(w.patch_message, 1.0, 0.0);
  evas_object_size_hint_align_set(w.patch_message, EVAS_HINT_FILL, 0.0);
  evas_object_show(w.patch_message);
  return w.patch_message;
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
  w.delete_patch_button = add_button("Delete Patch", delete_patch_button_fun);
  elm_table_pack(w.tabpatch, w.delete_patch_button, 0, 2, 1, 1);
  w.rename_patch_button = add_button("Rename Patch", rename_patch_button_fun);
  elm_table_pack(w.tabpatch, w.rename_patch_button, 1, 2, 1, 1);
  elm_table_pack(w.tabpatch, build_list(), 0, 3, 2, 2);
  elm_table_pack(w.tabpatch, build_message(), 0, 5, 2, 1);

  elm_box_pack_end(box, w.tabpatch);
  evas_object_show(w.tabpatch);
}

void gorlax_refresh_patch_selector() {
  elm_list_clear(w.patch_list);
  item_patches.clear();
  for (const gorlax_patch_listed& patch : gorlax_patch_list_all()) append_item(patch);
  show_outcome();
  elm_list_go(w.patch_list);
  evas_object_show(w.patch_list);
}

void do_save_the_patch(const char* the_name) {
  const std::string name = the_name ? the_name : "";
  const int saved = gorlax_patch_file_save(name.c_str());
  show_outcome();
  if (saved != 0) return;
  // A new patch: it joins the list, and selecting it loads it back. One that
  // takes a factory patch's name hides that patch.
  Elm_Object_Item* item = append_item({name, false});
  for (Elm_Object_Item* it = elm_list_first_item_get(w.patch_list); it; it = elm_list_item_next(it)) {
    const auto* listed = static_cast<const gorlax_patch_listed*>(elm_object_item_data_get(it));
    if (listed && listed->factory && listed->name == name) {
      elm_object_item_del(it);
      break;
    }
  }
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
  const std::string name = entry_name();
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
  const std::string name = entry_name();
  gtrace("ABC THE ENTRY TXT2 = %s\n", name.c_str());
  do_save_the_patch(name.c_str());
}

void patch_list_fun(void* data, Evas_Object*, void*) {
  gtrace("patch_list_fun\n");
  const auto* stored = static_cast<const gorlax_patch_listed*>(data);
  const std::string name = stored ? stored->name : "";
  picked_name = name;
  picked_shown = gorlax_patch_shown(name);
  elm_object_text_set(w.patch_name_entr, as_markup(picked_shown).c_str());
  gtrace("THE ITEM TXT = %s\n", picked_shown.c_str());
  gorlax_patch_file_load(name.c_str());
  show_outcome();
  gtrace("1 after load_patch\n");
}

const PatchSelectGuiWidgets& patch_select_gui_widgets() { return w; }

bool patch_select_keys_released() { return keys_released; }

void delete_patch_button_fun(void*, Evas_Object*, void*) {
  gtrace("Yis delete_patch_button_fun\n");
  const gorlax_patch_listed* patch = selected_patch("delete");
  if (patch && gorlax_patch_file_delete(patch->name.c_str()) == 0) {
    gorlax_refresh_patch_selector();
    return;
  }
  show_outcome();
}

void rename_patch_button_fun(void*, Evas_Object*, void*) {
  gtrace("Yis rename_patch_button_fun\n");
  const gorlax_patch_listed* patch = selected_patch("rename");
  if (patch && gorlax_patch_file_rename(patch->name.c_str(), entry_name().c_str()) == 0) {
    gorlax_refresh_patch_selector();
    return;
  }
  show_outcome();
}
