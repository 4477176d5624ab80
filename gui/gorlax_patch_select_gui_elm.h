// The patch selector in the window's "Patches" column: the list of the
// selected generator's patches (picking one loads it), the name entry with
// "Save Patch" (Enter in the entry saves too), "Gen Patch Name" with its
// "Gen syllables!" check, "Delete Patch" and "Rename Patch" for the patch
// picked in the list (factory patches, marked "(factory)", are read-only),
// and under the list the message of the last patch
// action that failed (the same text as on standard output). A click into
// the entry releases the 26 note keys so that a name can be typed; leaving
// the entry grabs them again. Names are listed with their control
// characters escaped; an item keeps the name as stored.
// Main-loop thread only.
#pragma once

#include <Elementary.h>

// Builds the panel at the end of `box` (the main window's box_p) and installs
// the panel functions that loading a patch calls. The list starts empty.
void gorlaxPatchSelectInitGuiElm(Evas_Object* box);
// Rebuilds the list from "testpatch.eet" for the current generator.
void gorlax_refresh_patch_selector();

// Saves the current generator's values as patch the_name: a new name is
// appended to the list and selected, which loads it back; an existing one is
// overwritten and the list stays as it is.
void do_save_the_patch(const char* the_name);

void gen_patch_name_button_fun(void* data, Evas_Object* obj, void* event_info);
void gen_syllables_check_fun(void* data, Evas_Object* obj, void* event_info);
void patch_name_entr_fun(void* data, Evas_Object* obj, void* event_info);   // "activated"
void patch_name_entr_fun2(void* data, Evas_Object* obj, void* event_info);  // "clicked"
void patch_name_entr_fun3(void* data, Evas_Object* obj, void* event_info);  // "unfocused"
void save_patch_button_fun(void* data, Evas_Object* obj, void* event_info);
// "Delete Patch": deletes the user's patch picked in the list.
void delete_patch_button_fun(void* data, Evas_Object* obj, void* event_info);
// "Rename Patch": gives the user's patch picked in the list the entry's name.
void rename_patch_button_fun(void* data, Evas_Object* obj, void* event_info);
// An item of the list became selected (data: the item's gorlax_patch_listed).
void patch_list_fun(void* data, Evas_Object* obj, void* event_info);

// The panel's widgets (tests).
struct PatchSelectGuiWidgets {
  Evas_Object* tabpatch;
  Evas_Object* gen_patch_name_button;
  Evas_Object* gen_syllables_check;
  Evas_Object* patch_name_entr;
  Evas_Object* save_patch_button;
  Evas_Object* delete_patch_button;
  Evas_Object* rename_patch_button;
  Evas_Object* patch_list;
  Evas_Object* patch_message;  // under the list: what a failed action said
};
const PatchSelectGuiWidgets& patch_select_gui_widgets();
// Whether the note keys are released for typing into the entry.
bool patch_select_keys_released();
