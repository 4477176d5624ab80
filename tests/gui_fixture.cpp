#include "tests/gui_fixture.h"

#include <cstdlib>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_trace.h"
#include "gui/gorlax_main_gui_elm.h"
#include "keyboard/gorlax_klavier.h"

namespace {

std::string build_output;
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

const ::testing::Environment* const gui_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

void feed_key(bool down, const char* keyname, const char* key, bool shift) {
  Evas* e = gui_test_evas();
  if (shift) evas_key_modifier_on(e, "Shift");
  if (down)
    evas_event_feed_key_down(e, keyname, key, key, key, 0, nullptr);
  else
    evas_event_feed_key_up(e, keyname, key, key, key, 0, nullptr);
  if (shift) evas_key_modifier_off(e, "Shift");
}

}  // namespace

void gui_test_build_window() {
  if (built) return;
  setenv("ELM_ENGINE", "buffer", 1);
  ecore_app_no_system_modules();
  elm_init(0, nullptr);
  gtrace_start_drain();
  gorlax_start_engine(none);
  ASSERT_EQ(out_m.load(), none) << "the silent output must run for the window tests";
  testing::internal::CaptureStdout();
  const int rc = gorlaxMainGuiInit();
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
