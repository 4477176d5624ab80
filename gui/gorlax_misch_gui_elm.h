// The master volume slider, placed by the main window in its "Admin"
// column. Main-loop thread only.
#pragma once

#include <Elementary.h>

// Creates the volume slider and the level meter under it; returns the number
// of widgets offered (2).
int mischInitGuiElm();
// obj_arr[0] = the volume slider, obj_arr[1] = the level meter (a bar and
// "CLIP").
void mischGuiElmPostbox(Evas_Object** obj_arr);
// The level meter's step, which its 0.05 s timer runs with the main loop's
// clock (seconds): shows the mixer's peak since the last step (the bar is
// full at 1.0) and lights "CLIP" for a second from a step whose peak reached
// full scale.
void misch_gui_meter_step(double now);
// What the meter shows: the bar's level (0 ... 1) and whether "CLIP" is lit.
double misch_gui_meter_level();
bool misch_gui_meter_clip();
void misch_vol_slider_fun(void* data, Evas_Object* obj, void* event_info);

Evas_Object* misch_gui_vol_slider();
