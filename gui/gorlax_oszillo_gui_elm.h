// The oscilloscope in the window: the image that shows the scope's pixels
// (scope/gorlax_oszillo), the 0.25 s timer that draws into them, and the
// samples-per-column slider that the main window places under "Oszillo
// zoom". Main-loop thread only.
#pragma once

#include <Elementary.h>

// Builds image, timer and slider on the main window. Returns the number of
// widgets offered (2), or 0 when the scope's buffers could not be allocated:
// the window then comes up without the scope (the reason has been printed).
int oszilloInitGui();
// obj_arr[0] = the image, obj_arr[1] = the slider.
void oszilloGuiPostbox(Evas_Object** obj_arr);

// The timer: one step of the scope; keeps running.
Eina_Bool oszillo_func(void* data);
void oszillo_resolution_slider_fun(void* data, Evas_Object* obj, void* event_info);

// Null while the scope is off (tests).
Evas_Object* oszillo_gui_image();
Evas_Object* oszillo_gui_slider();
