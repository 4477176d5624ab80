// The window with the JACK output and a real JACK server (dummy backend):
// the "Jack" radio is disabled while no server answers and usable while one
// does; switching there and back keeps held notes; MIDI notes reach the mixer
// through the main loop; the server going away moves the radios back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "device/gorlax_out_jack.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "gui/gorlax_main_gui_elm.h"
#include "tests/device_test_support.h"
#include "tests/gui_fixture.h"
#include "tests/jack_test_server.h"

namespace {

JackTestServer* server = nullptr;

// Runs the main loop (its timers and descriptor handlers) until pred()
// holds; false after a minute.
bool loop_until(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class JackWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new JackTestServer;  // its name, with no server yet
    gorlax_set_out_path(jack, gorlaxInitJack, gorlax_jack_shutdown, gorlax_jack_stopped_by_itself,
                        gorlax_jack_available);
    gui_test_build_window();
  }
  static void TearDownTestSuite() {
    gorlax_switch_backend(none);
    gorlax_jack_close();
    gorlax_set_out_path(jack, nullptr, nullptr);
    delete server;
    server = nullptr;
  }
  const MainGuiWidgets& w = gorlax_main_gui_widgets();
  bool jack_usable() const { return !elm_object_disabled_get(w.out_radios[jack]); }
  int radios() const { return elm_radio_value_get(w.out_radios[0]); }
};

TEST_F(JackWindow, JackRadioFollowsTheServerAndSwitchingKeepsHeldNotes) {
  ASSERT_EQ(out_m.load(), none);
  EXPECT_FALSE(jack_usable()) << "no server";
  EXPECT_TRUE(elm_object_disabled_get(w.out_radios[alsa]));

  ASSERT_TRUE(server->start(48000, 256));
  ASSERT_TRUE(loop_until([&] { return jack_usable(); }));

  for (int n : {60, 64}) ASSERT_EQ(note_on(n), 0);
  ASSERT_TRUE(next_capture_sounds());
  for (const int path : {jack, none, jack}) {
    SCOPED_TRACE("switch to " + std::to_string(path));
    gui_test_choose_radio(w.out_radios[path], path);
    EXPECT_EQ(out_m.load(), path);
    EXPECT_EQ(radios(), path);
    EXPECT_EQ(misch_num_nts(), 2);
    EXPECT_TRUE(next_capture_sounds());
  }
  const unsigned long blocks = gorlax_jack_blocks();
  EXPECT_TRUE(wait_for([&] { return gorlax_jack_blocks() > blocks + 2; }));

  // MIDI into gorlax:midi_in: only the main loop's descriptor handler plays it.
  const pid_t seq = jack_tool_start({"jack_midiseq", "seq", "48000", "0", "72", "47000"});
  ASSERT_TRUE(wait_for([] { return jack_tool({"jack_connect", "seq:out", "gorlax:midi_in"}) == 0; }));
  EXPECT_TRUE(loop_until([] { return note_is_set(72) == 0; }));
  jack_tool_stop(seq);

  // The server goes away while JACK plays: the window's check falls back,
  // the radios show the silent output and "Jack" is disabled again.
  server->stop();
  EXPECT_TRUE(loop_until([&] { return radios() == none && !jack_usable(); }));
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(note_is_set(60), 0);
  EXPECT_EQ(note_is_set(64), 0);
  EXPECT_TRUE(next_capture_sounds());
}

}  // namespace
