// The window side of the keyboard: the grabs of the 26 letter keys on the
// main window with their key handlers, and the on-screen keyboard (one
// button whose style "mulbutt" from ./mulbu.edj draws the keys and emits
// their signals). Main-loop thread only.
#pragma once

#include <Elementary.h>

// The on-screen keyboard.
extern Evas_Object* btn_mul2;

// Registers the key handlers on the window, gives it the keyboard focus and
// grabs the note keys.
void klavier_init_keygrabs();
// Grabs the 26 letters exclusively on the window, first without modifier,
// then with Shift, so that they reach the handlers whichever widget has the
// focus.
void klavier_grab_note_keys();

void handle_key_down(void* data, Evas* e, Evas_Object* obj, void* event_info);
void handle_key_up(void* data, Evas* e, Evas_Object* obj, void* event_info);

// Builds the on-screen keyboard; returns the number of post-box entries (3).
// Each key that a letter plays is captioned with it (capitals: with Shift),
// and a main-loop timer keeps the keys lit while their notes sound.
int klavierInitGui();
// Lights the keys whose notes sound in the mixer and darkens the others
// (the timer's step; does nothing while no note started or ended since).
void klavier_gui_show_sounding_notes();
// obj_arr[0] = btn_mul2, obj_arr[1] and obj_arr[2] = null.
void klavierGuiPostbox(Evas_Object** obj_arr);

// Theme signal handlers: "igi"/"igj" from "butt<hex k>" play note k + 2;
// "igj"/"igi" from "notone" switch self control on/off for all generators.
void btn_mul_down_fun(void* data, Evas_Object* obj, const char* emission, const char* source);
void btn_mul_up_fun(void* data, Evas_Object* obj, const char* emission, const char* source);
void btn_mul_notone_fun_on(void* data, Evas_Object* obj, const char* emission, const char* source);
void btn_mul_notone_off_fun(void* data, Evas_Object* obj, const char* emission, const char* source);
