/*
 * Builds the real main window once per process on EFL's buffer engine with the silent output
 * running, and gives tests helpers that feed keys and drive widgets the way user input arrives.
 * gui_test_build_window must come before any helper that uses the window or its widgets. The
 * `built` flag stops repeat builds and tells the global environment's TearDown whether there is
 * anything to shut down. The build's standard output is captured so that tests can check its trace
 * lines.
 */
#include "tests/gui_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_trace.h"
#include "gui/gorlax_main_gui_elm.h"
#include "keyboard/gorlax_klavier.h"
#include "gui/gorlax_klavier_gui_elm.h"

namespace {

std::string build_output;
// Set only after the build function returned 0; a failed assertion leaves it false, so TearDown
// skips the shutdown and the next call tries the build again.
bool built = false;

// Stops the silent output and the toolkit when the test process ends.
class GuiEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    if (!built) return;
    shutdown_stuff();
    gtrace_stop_drain();
    elm_shutdown();
  }
};

// Registered during static initialisation, so TearDown runs once after every test; gtest takes
// ownership of the environment.
const ::testing::Environment* const gui_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

void feed_key(bool down, const char* keyname, const char* key, bool shift) {
  Evas* e = gui_test_evas();
  // Shift is held only around this one event, so it never carries over into later keys.
  if (shift) evas_key_modifier_on(e, "Shift");
  if (down)
    evas_event_feed_key_down(e, keyname, key, key, key, 0, nullptr);
  else
    evas_event_feed_key_up(e, keyname, key, key, key, 0, nullptr);
  if (shift) evas_key_modifier_off(e, "Shift");
}

// elm_init starts EFL's cache daemon (efreetd) when none runs. The daemon
// would inherit this process's standard output and error and keep them open
// for about two seconds after the test ends, and CTest waits for them to
// close: the daemon gets /dev/null instead.
void elm_init_without_our_output() {
  // The copies let the real output and error come back after elm_init; if any dup or open fails,
  // nothing is redirected.
  const int out = dup(1), err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  const bool away = out >= 0 && err >= 0 && null >= 0;
  if (away) {
    dup2(null, 1);
    dup2(null, 2);
  }
  elm_init(0, nullptr);
  if (away) {
    dup2(out, 1);
    dup2(err, 2);
  }
  for (const int fd : {out, err, null})
    if (fd >= 0) close(fd);
}

}  // namespace

void gui_test_build_window() {
  if (built) return;
  // Must be set before elm_init, which reads it to choose the engine.
  setenv("ELM_ENGINE", "buffer", 1);
  ecore_app_no_system_modules();
  elm_init_without_our_output();
  gtrace_start_drain();
  gorlax_start_engine(none);
  ASSERT_EQ(out_m.load(), none) << "the silent output must run for the window tests";
  testing::internal::CaptureStdout();
  const int rc = gorlaxMainGuiInit();
  // Flushed before the capture ends, so that trace lines still buffered in stdio are included.
  std::fflush(stdout);
  build_output = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  built = true;
  gui_test_pump();
}

const std::string& gui_test_build_output() { return build_output; }

void gui_test_pump() {
  for (int i = 0; i < 8; ++i) ecore_main_loop_iterate();
}

Evas* gui_test_evas() { return evas_object_evas_get(win); }

void gui_test_key_down(const char* keyname, const char* key, bool shift) { feed_key(true, keyname, key, shift); }
void gui_test_key_up(const char* keyname, const char* key, bool shift) { feed_key(false, keyname, key, shift); }

void gui_test_all_notes_off() {
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) note_off(n);
}

std::vector<Evas_Object*> gui_test_box_children(Evas_Object* box) {
  std::vector<Evas_Object*> out;
  Eina_List* l = elm_box_children_get(box);
  for (Eina_List* it = l; it; it = eina_list_next(it)) out.push_back(static_cast<Evas_Object*>(eina_list_data_get(it)));
  // The list is freed, but not the children it points to.
  eina_list_free(l);
  return out;
}

void gui_test_choose_radio(Evas_Object* radio, int value) {
  elm_radio_value_set(radio, value);
  evas_object_smart_callback_call(radio, "changed", nullptr);
}

void gui_test_move_slider(Evas_Object* slider, double value) {
  elm_slider_value_set(slider, value);
  evas_object_smart_callback_call(slider, "delay,changed", nullptr);
}

void gui_test_click_check(Evas_Object* check) {
  // Flips the state as a click would; two calls restore the starting state.
  elm_check_state_set(check, elm_check_state_get(check) ? EINA_FALSE : EINA_TRUE);
  evas_object_smart_callback_call(check, "changed", nullptr);
}

void gui_test_self_control(bool on) {
  elm_layout_signal_emit(btn_mul2, on ? "igj" : "igi", "notone");
  gui_test_pump();
}

void gui_test_expect_slider(Evas_Object* slider, const char* format, double lo, double hi, double value) {
  SCOPED_TRACE(format);
  EXPECT_STREQ(elm_slider_unit_format_get(slider), format);
  double min = 0.0, max = 0.0;
  elm_slider_min_max_get(slider, &min, &max);
  EXPECT_DOUBLE_EQ(min, lo);
  EXPECT_DOUBLE_EQ(max, hi);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(slider), value);
  EXPECT_FALSE(elm_slider_indicator_show_get(slider));
}
