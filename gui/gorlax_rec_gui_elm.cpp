#include "gui/gorlax_rec_gui_elm.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/gorlax_mailbox.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "gui/gorlax_gui_base.h"
#include "media/gorlax_sound_file.h"
#include "record/gorlax_out_txt.h"

namespace {

constexpr int rec_status_text_size = 255;

// One status of the recorder on its way to the label: the text, and the
// state it came with (1 shows "Pending").
struct rec_status {
  char text[rec_status_text_size];
  int status;
};

// ---- main-loop thread only
RecGuiWidgets w{};
int btn_rec_state = 0;
char lab_rec_str[rec_status_text_size] = " ";
Ecore_Timer* rec_status_timer = nullptr;
float bar_shown = 0.0f;
constexpr double rec_status_period = 0.1;  // seconds

// ---- written by the recorder's callbacks (output thread), read by the timer
std::atomic<float> bar_value{0.0f};
std::atomic<bool> btns_asked{false};
LatestMailbox<rec_status> statuses;  // producer: lab_rec_fun; consumer: the timer
// The path of the recording that started last. Producer: start_rec_fun (the
// thread that starts a recording; starts follow each other through the
// recorder's state); consumer: the timer.
struct rec_path {
  char text[rec_status_text_size];
};
LatestMailbox<rec_path> started_paths;

// The format choice's words, in the order of sound_format.
constexpr const char* format_words[sound_format_count] = {"TXT", "WAV", "FLAC"};

Evas_Object* add_check(const char* text, Evas_Smart_Cb cb) {
  Evas_Object* c = elm_check_add(win);
  elm_object_text_set(c, text);
  elm_check_state_set(c, EINA_FALSE);
  evas_object_smart_callback_add(c, "changed", cb, nullptr);
  return c;
}

void set_label(const char* text) { elm_object_text_set(w.lab_rec, text); }

// A new status from the recorder: the label shows it ("Pending" for state 1).
void apply_status() {
  const rec_status* s = statuses.take();
  if (!s) return;
  std::snprintf(lab_rec_str, sizeof lab_rec_str, "%s", s->text);
  set_label(s->status == 1 ? "Pending" : lab_rec_str);
}

void apply_started_path() {
  if (const rec_path* p = started_paths.take()) elm_object_text_set(w.lab_path, p->text);
}

void apply_progress() {
  const float v = bar_value.load();
  if (v == bar_shown) return;
  bar_shown = v;
  elm_progressbar_value_set(w.bar_rec, v);
}

// The time the recording has taken so far, from the samples it was handed.
void show_time_recorded() {
  const long seconds = out_txt_recorded_samples() / samp_rate_jack;
  char text[48];
  std::snprintf(text, sizeof text, "Recording %ld:%02ld", seconds / 60, seconds % 60);
  set_label(text);
}

void start_recording() {
  outTxtRec();
  btn_rec_state = 1;
  elm_object_text_set(w.btn_rec, "A/S");
  recHideChks();
}

void stop_recording() {
  outTxtStop();
  btn_rec_state = 0;
  elm_object_text_set(w.btn_rec, "REC");
  recShowChks();
}

// While "A/S" shows: the label follows the recording; a recorder that went
// idle by itself is brought back in line with the button.
void follow_recorder() {
  if (btn_rec_state != 1) return;
  const int st = get_output_txt();
  if (st == txt_idle) {
    if (out_txt_unfinished()) {
      // Silence with "@OFF": nothing more is recorded, so the recording is
      // stopped here and written at once.
      gtrace("The recording went idle at silence (@OFF); it is stopped and written.\n");
      stop_recording();
    } else {
      // Closed and reported already (the end of the program), or never begun.
      recShowBtn();
      recShowChks();
    }
  } else if (st == txt_armed) {
    set_label("Waiting for the first note");
  } else if (st == txt_recording) {
    show_time_recorded();
  }
}

}  // namespace

void recInitGuiElm() {
  if (w.btn_rec) return;  // built once
  w.btn_rec = elm_button_add(win);
  elm_object_text_set(w.btn_rec, "REC");
  evas_object_smart_callback_add(w.btn_rec, "clicked", btn_rec_fun, nullptr);
  w.chk_aton_rec = add_check("@ON", chk_aton_rec_fun);
  w.bar_rec = elm_progressbar_add(win);
  elm_progressbar_span_size_set(w.bar_rec, 200);
  elm_progressbar_value_set(w.bar_rec, 0.0);
  w.chk_atoff_rec = add_check("@OFF", chk_atoff_rec_fun);
  w.fmt_rec = elm_hoversel_add(win);
  elm_hoversel_hover_parent_set(w.fmt_rec, win);
  for (int f = 0; f < sound_format_count; ++f)
    elm_hoversel_item_add(w.fmt_rec, format_words[f], nullptr, ELM_ICON_NONE, nullptr,
                          reinterpret_cast<void*>(static_cast<std::intptr_t>(f)));
  elm_object_text_set(w.fmt_rec, format_words[static_cast<int>(out_txt_format())]);
  evas_object_smart_callback_add(w.fmt_rec, "selected", fmt_rec_fun, nullptr);
  w.lab_rec = elm_label_add(win);
  w.lab_path = elm_label_add(win);
  elm_object_text_set(w.lab_path, "");
  set_label("Cool");
  for (const char* t : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) set_label(t);

  gorlax_rec_progress_cb = bar_rec_fun;
  gorlax_rec_lab_cb = lab_rec_fun;
  gorlax_rec_btns_cb = btns_rec_fun;
  gorlax_rec_start_cb = start_rec_fun;
  rec_status_timer = ecore_timer_add(rec_status_period, rec_status_timer_fun, nullptr);
  if (!rec_status_timer) gtrace("Could not start the record panel's timer; its label and bar stay still.\n");
}

void recPackGui(Evas_Object* box, Evas_Object* box2) {
  for (Evas_Object* o : {w.btn_rec, w.fmt_rec, w.chk_aton_rec, w.bar_rec, w.chk_atoff_rec}) {
    elm_box_pack_end(box, o);
    evas_object_show(o);
  }
  for (Evas_Object* o : {w.lab_rec, w.lab_path}) {
    elm_box_pack_end(box2, o);
    evas_object_show(o);
  }
}

void recUnpackGui(Evas_Object* box, Evas_Object* box2) {
  for (Evas_Object* o : {w.btn_rec, w.fmt_rec, w.chk_aton_rec, w.bar_rec, w.chk_atoff_rec}) {
    elm_box_unpack(box, o);
    evas_object_hide(o);
  }
  for (Evas_Object* o : {w.lab_rec, w.lab_path}) {
    elm_box_unpack(box2, o);
    evas_object_hide(o);
  }
}

// Output thread: stores only.
void bar_rec_fun(const float val) { bar_value.store(val); }

// Output thread: one trace line pair into the trace ring and one copy into
// the mailbox; the label changes at the next tick.
void lab_rec_fun(const int state, const char* str) {
  gtrace("Yis lab_rec_fun %i\n", state);
  // The status line on standard output as well, so that the path is known
  // also when the window is gone (the end of the program).
  gtrace("%s\n", str ? str : "");
  rec_status& s = statuses.slot();
  std::snprintf(s.text, sizeof s.text, "%s", str ? str : "");
  s.status = state;
  statuses.publish();
}

void btns_rec_fun() { btns_asked.store(true); }

// Interface or output thread: one copy into the mailbox.
void start_rec_fun(const char* path) {
  rec_path& p = started_paths.slot();
  std::snprintf(p.text, sizeof p.text, "%s", path ? path : "");
  started_paths.publish();
}

void fmt_rec_fun(void*, Evas_Object* obj, void* event_info) {
  const auto item = static_cast<Elm_Object_Item*>(event_info);
  const auto f = static_cast<int>(reinterpret_cast<std::intptr_t>(elm_object_item_data_get(item)));
  if (f < 0 || f >= sound_format_count) return;
  elm_object_text_set(obj, format_words[f]);
  out_txt_set_format(static_cast<sound_format>(f));
}

void recHideBtn() {
  if (!elm_object_disabled_get(w.btn_rec)) elm_object_disabled_set(w.btn_rec, EINA_TRUE);
}

void recShowBtn() {
  if (elm_object_disabled_get(w.btn_rec)) elm_object_disabled_set(w.btn_rec, EINA_FALSE);
  btn_rec_state = 0;
  elm_object_text_set(w.btn_rec, "REC");
}

void recHideChks() {
  elm_object_disabled_set(w.chk_aton_rec, EINA_TRUE);
  elm_object_disabled_set(w.chk_atoff_rec, EINA_TRUE);
}

void recShowChks() {
  for (Evas_Object* c : {w.chk_aton_rec, w.chk_atoff_rec}) {
    elm_object_disabled_set(c, EINA_FALSE);
    // Flipped and back, so that the check draws its state anew.
    const Eina_Bool on = elm_check_state_get(c);
    elm_check_state_set(c, on ? EINA_FALSE : EINA_TRUE);
    elm_check_state_set(c, on);
  }
}

void btn_rec_fun(void*, Evas_Object*, void*) {
  if (btn_rec_state == 0)
    start_recording();
  else
    stop_recording();
  gtrace("Yis btn_rec_fun STATE %i\n", btn_rec_state);
}

void chk_aton_rec_fun(void*, Evas_Object* obj, void*) {
  const int state = elm_check_state_get(obj) ? 1 : 0;
  outTxtRecOnArm(state);
  gtrace("Yis chk_aton_rec_fun STATE %i\n", state);
}

void chk_atoff_rec_fun(void*, Evas_Object* obj, void*) {
  const int state = elm_check_state_get(obj) ? 1 : 0;
  outTxtRecOffArm(state);
  gtrace("Yis chk_atoff_rec_fun STATE %i\n", state);
}

Eina_Bool rec_status_timer_fun(void*) {
  apply_progress();
  if (btns_asked.exchange(false)) {
    recShowBtn();
    recShowChks();
  }
  apply_status();
  apply_started_path();
  follow_recorder();
  return ECORE_CALLBACK_RENEW;
}

const RecGuiWidgets& rec_gui_widgets() { return w; }
int rec_gui_btn_state() { return btn_rec_state; }
const char* rec_gui_lab_rec_str() { return lab_rec_str; }
