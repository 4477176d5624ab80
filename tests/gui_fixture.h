// Shared set-up of the in-process window tests: the buffer engine, one
// toolkit start per process, the silent output running, and the real window
// built by its real build function.
#pragma once

#include <Elementary.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Starts the toolkit and the engine and builds the window once per process.
// The working directory decides which theme files are found.
void gui_test_build_window();
// Output captured from the window build (its trace lines).
const std::string& gui_test_build_output();
// Lets queued theme signals and deferred callbacks run.
void gui_test_pump();
Evas* gui_test_evas();

// Feeds a key press or release to the window's canvas the way the X server
// reports it: keyname is the unshifted key, key the logical (shifted) one.
void gui_test_key_down(const char* keyname, const char* key, bool shift);
void gui_test_key_up(const char* keyname, const char* key, bool shift);

// Every note off, so that each test starts from silence.
void gui_test_all_notes_off();

// Children of a box, in order.
std::vector<Evas_Object*> gui_test_box_children(Evas_Object* box);
// Drives a control the way a user's change arrives: set the value, then
// the signal the widget emits ("changed" for radios and checks,
// "delay,changed" for sliders once they settle).
void gui_test_choose_radio(Evas_Object* radio, int value);
void gui_test_move_slider(Evas_Object* slider, double value);
void gui_test_click_check(Evas_Object* check);
// Self control through the on-screen keyboard's "notone" key: "igj" turns it
// on, "igi" off.
void gui_test_self_control(bool on);
// Slider set-up as built: unit format, range and value.
void gui_test_expect_slider(Evas_Object* slider, const char* format, double lo, double hi, double value);
