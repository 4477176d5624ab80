// The record panel: "REC" starts a recording and becomes "A/S", which stops
// it; beside it the format choice ("TXT", "WAV", "FLAC") for the recordings
// that start after it; the "@ON" and "@OFF" checks set the recorder's arm
// options; a progress bar, a status label and a label with the path of the
// recording that started last. Built once on the main window.
//
// Threads: the recorder calls bar_rec_fun, lab_rec_fun, btns_rec_fun and
// start_rec_fun on
// the output thread (and at the end of the program on the interface
// thread). They only store what they were given (atomics and a mailbox);
// the panel's 0.1 s timer (rec_status_timer_fun) applies it to the widgets
// on the main loop. Everything else runs on the main loop.
#pragma once

#include <Elementary.h>

// Creates the widgets and the timer, and installs the recorder's three
// report callbacks.
void recInitGuiElm();
// "REC", the format choice, "@ON", the bar and "@OFF" into box, the status
// and path labels into box2.
void recPackGui(Evas_Object* box, Evas_Object* box2);
void recUnpackGui(Evas_Object* box, Evas_Object* box2);

// The recorder's callbacks (any thread; they never wait, allocate or touch
// a widget).
void bar_rec_fun(const float val);
void lab_rec_fun(const int state, const char* str);
// Asks for the idle look of button and checks (recShowBtn, recShowChks) at
// the next tick.
void btns_rec_fun();
// The recorder's start callback: the path goes to the path label at the next
// tick.
void start_rec_fun(const char* path);
// The format choice's "selected" (event_info: the item chosen).
void fmt_rec_fun(void* data, Evas_Object* obj, void* event_info);

void recHideBtn();
void recShowBtn();
void recHideChks();
void recShowChks();

void btn_rec_fun(void* data, Evas_Object* obj, void* event_info);
void chk_aton_rec_fun(void* data, Evas_Object* obj, void* event_info);
void chk_atoff_rec_fun(void* data, Evas_Object* obj, void* event_info);

// The timer's tick: brings the progress, the status and the idle-look
// request over from the recorder, follows the recorder's state (the time
// recorded; a recording that went idle at silence is stopped), keeps running.
Eina_Bool rec_status_timer_fun(void* data);

// The panel's widgets and state (tests).
struct RecGuiWidgets {
  Evas_Object* btn_rec;
  Evas_Object* fmt_rec;
  Evas_Object* chk_aton_rec;
  Evas_Object* bar_rec;
  Evas_Object* chk_atoff_rec;
  Evas_Object* lab_rec;
  Evas_Object* lab_path;
};
const RecGuiWidgets& rec_gui_widgets();
// 0: the next click starts a recording ("REC"); 1: it stops it ("A/S").
int rec_gui_btn_state();
// The last status text the label was given.
const char* rec_gui_lab_rec_str();
