/*
 * Links the scope's pixel buffer to an image on the window, drives the scope with a repeating 0.25
 * s timer and offers a slider for samples per column. oszilloInitGui allocates the pixels, creates
 * the image over them, starts the timer and builds the slider; oszilloGuiPostbox then hands out
 * the image and the slider. On each tick, oszillo_tick runs with the playing status, and when it
 * returns true the whole image is marked changed. State is file-scope and win must exist first.
 */
#include "gui/gorlax_oszillo_gui_elm.h"

#include <cmath>

#include "engine/gorlax_misch.h"
#include "core/gorlax_trace.h"
#include "gui/gorlax_gui_base.h"
#include "scope/gorlax_oszillo.h"

namespace {

Evas* canv = nullptr;
Evas_Object* im = nullptr;
Evas_Object* oszillo_resolution_slider = nullptr;
Ecore_Timer* oszillo_timer = nullptr;

// The image shows the scope's pixel buffer itself; a drawing step only
// tells the canvas that it changed.
Evas_Object* add_image() {
  Evas_Object* image = evas_object_image_add(canv);
  evas_object_image_alpha_set(image, EINA_TRUE);
  evas_object_image_colorspace_set(image, EVAS_COLORSPACE_ARGB8888);
  evas_object_image_size_set(image, im_width, im_height);
  // The buffer must stay allocated, at im_width by im_height ARGB pixels, for as long as the image
  // uses it.
  evas_object_image_data_set(image, oszillo_pixels());
  evas_object_image_fill_set(image, 0, 0, im_width, im_height);
  evas_object_image_filled_set(image, EINA_TRUE);
  evas_object_resize(image, im_width, im_height);
  // Equal minimum and maximum hints keep the box from stretching or shrinking the image.
  evas_object_size_hint_min_set(image, im_width, im_height);
  evas_object_size_hint_max_set(image, im_width, im_height);
  evas_object_size_hint_weight_set(image, 0.0, 0.0);
  evas_object_size_hint_align_set(image, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_show(image);
  return image;
}

Evas_Object* add_resolution_slider() {
  Evas_Object* s = elm_slider_add(win);
  evas_object_size_hint_align_set(s, EVAS_HINT_FILL, 0.5);
  evas_object_size_hint_weight_set(s, 1.0, 1.0);
  elm_slider_unit_format_set(s, "%1.0f resol");
  elm_slider_indicator_show_set(s, EINA_FALSE);
  // The range is 1 to 16 samples per column, starting at the scope's current group size.
  elm_slider_min_max_set(s, 1.0, 16.0);
  elm_slider_value_set(s, get_pixels_group_size());
  elm_slider_span_size_set(s, 80);
  evas_object_smart_callback_add(s, "delay,changed", oszillo_resolution_slider_fun, nullptr);
  evas_object_show(s);
  return s;
}

}  // namespace

int oszilloInitGui() {
  // Only a successful build sets im, so a call after a failed allocation tries again.
  if (im) return 2;  // built once
  canv = evas_object_evas_get(win);
  if (oszillo_init_pixels() != 0) {
    gtrace("The window comes up without the oscilloscope.\n");
    // When 0 is returned, no image, timer or slider is made, and oszillo_gui_image stays null.
    return 0;
  }
  im = add_image();
  gtrace("h b b b\n");
  oszillo_timer = ecore_timer_add(0.25, oszillo_func, nullptr);
  // Without the timer the image never redraws, but the slider is still built.
  if (!oszillo_timer) gtrace("Could not start the oscilloscope's timer; the scope stays still.\n");
  oszillo_resolution_slider = add_resolution_slider();
  return 2;
}

void oszilloGuiPostbox(Evas_Object** obj_arr) {
  obj_arr[0] = im;
  obj_arr[1] = oszillo_resolution_slider;
}

Eina_Bool oszillo_func(void*) {
  if (oszillo_tick(get_playing_status()) && im) evas_object_image_data_update_add(im, 0, 0, im_width, im_height);
  return ECORE_CALLBACK_RENEW;
}

void oszillo_resolution_slider_fun(void*, Evas_Object* obj, void*) {
  gtrace("Yis oszillo_resolution_slider_fun\n");
  // The slider is continuous, so its value is rounded to the nearest whole group size: 3.5 becomes
  // 4.
  set_pixels_group_size(static_cast<int>(std::lroundf(static_cast<float>(elm_slider_value_get(obj)))));
  gtrace("new pixels_group_size %i\n", get_pixels_group_size());
}

Evas_Object* oszillo_gui_image() { return im; }
Evas_Object* oszillo_gui_slider() { return oszillo_resolution_slider; }
