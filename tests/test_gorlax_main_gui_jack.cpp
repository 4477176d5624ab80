// The window with the JACK output and a real JACK server (dummy backend):
// the "Jack" radio is disabled while no server answers and usable while one
// does; switching there and back keeps held notes; MIDI notes reach the mixer
// through the main loop; the server going away moves the radios back, and
// its return to "Jack" where that was chosen. The
// real PortAudio is installed, with an ALSA configuration without a device:
// its start in the fall-back then runs PortAudio's own JACK probe. A
// recording under way when the server goes on to be written and announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include <functional>
#include <thread>

#include "core/gorlax_trace.h"
#include "device/gorlax_out_jack.h"
#include "device/gorlax_out_portaudio.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_rec_gui_elm.h"
#include "record/gorlax_out_txt.h"
#include "tests/device_test_support.h"
#include "tests/gui_fixture.h"
#include "tests/jack_test_server.h"

namespace {

JackTestServer* server = nullptr;
AlsaTestDevice* no_device = nullptr;
std::string rec_dir;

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
    no_device = new AlsaTestDevice(AlsaTestDevice::Kind::no_device);
    no_device->use_here();
    gorlax_set_out_path(jack, gorlaxInitJack, gorlax_jack_shutdown, gorlax_jack_stopped_by_itself,
                        gorlax_jack_available);
    gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper,
                        gorlax_portaudio_stopped_by_itself);
    gorlax_jack_set_server_lost_hook(gorlax_portaudio_jack_lost);
    gui_test_build_window();
    rec_dir = make_temp_dir() + "/";
    out_txt_set_dir(rec_dir.c_str());
  }
  static void TearDownTestSuite() {
    gorlax_switch_backend(none);
    gorlax_jack_close();
    gorlax_set_out_path(jack, nullptr, nullptr);
    gorlax_set_out_path(portaudio, nullptr, nullptr);
    gorlax_jack_set_server_lost_hook(nullptr);
    out_txt_set_dir("/tmp/");
    remove_tree(rec_dir);
    delete server;
    server = nullptr;
    delete no_device;
    no_device = nullptr;
  }
  void TearDown() override { gui_test_all_notes_off(); }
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
  const unsigned long periods = gorlax_jack_periods();
  EXPECT_TRUE(wait_for([&] { return gorlax_jack_periods() > periods + 2; }));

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

// The server goes (SIGTERM) while JACK plays and the record panel records:
// the window falls back to the silent output, the recording goes on, and
// its stop writes the file whole and shows it on the label; "Jack" becomes
// usable again when a server returns.
TEST_F(JackWindow, ARecordingGoesOnWhenTheServerGoesAndIsWrittenAndAnnounced) {
  const RecGuiWidgets& r = rec_gui_widgets();
  auto label = [&] { return std::string(elm_object_text_get(r.lab_rec)); };
  ASSERT_TRUE(server->start(48000, 256));
  ASSERT_TRUE(loop_until([&] { return jack_usable(); }));
  gui_test_choose_radio(w.out_radios[jack], jack);
  ASSERT_EQ(out_m.load(), jack);
  ASSERT_EQ(note_on(60), 0);
  evas_object_smart_callback_call(r.btn_rec, "clicked", nullptr);
  ASSERT_TRUE(loop_until([&] { return label().rfind("Recording", 0) == 0; })) << label();
  const unsigned long periods = gorlax_jack_periods();
  ASSERT_TRUE(loop_until([&] { return gorlax_jack_periods() > periods + 8 * 1024 / 256; }));

  StdoutCapture capture;
  server->stop();
  ASSERT_TRUE(loop_until([&] { return radios() == none && !jack_usable(); }));
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(get_output_txt(), txt_recording);
  const unsigned long passes = gorlax_out_none_passes();
  ASSERT_TRUE(loop_until([&] { return gorlax_out_none_passes() > passes + 8; }));

  evas_object_smart_callback_call(r.btn_rec, "clicked", nullptr);
  ASSERT_TRUE(loop_until([&] { return label().size() > 9 && label().find(" written.") == label().size() - 9; }))
      << label();
  // The label may show the status before the output thread's trace ring
  // has been drained to standard output.
  gtrace_flush_audio();
  const std::string out = capture.take();
  expect_in_order(out, {"The JACK server has gone away (or shut gorlax out); falling back to another output.\n",
                        "Failed to alternatively start Portaudio out\n", "Starting alternatively none out\n"});
  EXPECT_NE(out.find(label() + "\n"), std::string::npos) << "the status line on standard output too";
  EXPECT_EQ(out_txt_lost_samples(), 0);
  const std::string path = label().substr(0, label().size() - 9);
  const std::vector<float> rec = read_recording(path);
  EXPECT_GE(rec.size(), 16u * 1024u);
  EXPECT_EQ(rec.size() % 1024u, 0u);
  EXPECT_TRUE(std::any_of(rec.begin(), rec.end(), [](float v) { return std::fabs(v) > 1e-3f; }));

  ASSERT_TRUE(server->start(48000, 256));
  EXPECT_TRUE(loop_until([&] { return jack_usable(); }));
}

// The player chose "Jack": when its server goes and comes back, the window
// goes back to it by itself (the radios follow) and says so once; the held
// note sounds throughout, and MIDI notes play again.
TEST_F(JackWindow, TheChosenJackOutputComesBackWithItsServer) {
  ASSERT_TRUE(server->start(48000, 256));
  ASSERT_TRUE(loop_until([&] { return jack_usable(); }));
  gui_test_choose_radio(w.out_radios[jack], jack);
  ASSERT_EQ(out_m.load(), jack);
  ASSERT_EQ(note_on(60), 0);

  StdoutCapture capture;
  server->stop();
  ASSERT_TRUE(loop_until([&] { return radios() == none && !jack_usable(); }));
  ASSERT_TRUE(server->start(48000, 256));
  ASSERT_TRUE(loop_until([&] { return radios() == jack; }));
  EXPECT_EQ(out_m.load(), jack);
  EXPECT_TRUE(jack_usable());
  EXPECT_EQ(note_is_set(60), 0) << "still held";
  const unsigned long periods = gorlax_jack_periods();
  EXPECT_TRUE(loop_until([&] { return gorlax_jack_periods() > periods + 8; }));
  EXPECT_TRUE(next_capture_sounds());

  const pid_t seq = jack_tool_start({"jack_midiseq", "seq", "48000", "0", "72", "47000"});
  ASSERT_TRUE(wait_for([] { return jack_tool({"jack_connect", "seq:out", "gorlax:midi_in"}) == 0; }));
  EXPECT_TRUE(loop_until([] { return note_is_set(72) == 0; }));
  jack_tool_stop(seq);
  // A few more of the window's checks: nothing more is said.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  loop_until([&] { return std::chrono::steady_clock::now() > until; });
  const std::string out = capture.take();
  std::size_t said = 0;
  for (std::size_t at = out.find("can play again"); at != std::string::npos; at = out.find("can play again", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << out;
  expect_in_order(out, {"Jack can play again: back to the output chosen.\n", "Switched to Jack\n"});
}

}  // namespace
