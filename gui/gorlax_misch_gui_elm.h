// The master volume slider, placed by the main window in its "Admin"
// column. Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the volume slider; returns the number of widgets offered (1).
int mischInitGuiElm();
// obj_arr[0] = the volume slider.
void mischGuiElmPostbox(Evas_Object** obj_arr);
void misch_vol_slider_fun(void* data, Evas_Object* obj, void* event_info);

Evas_Object* misch_gui_vol_slider();
