// MIDI control in the window, with controller messages sent through a real
// JACK server (dummy backend) into gorlax:midi_in by a JACK client in
// another process (tests/jack_cc_send.py): learning from the right-click menu, the slider following
// the controller, a flood of 10,000 messages in one second, forgetting.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "device/gorlax_out_jack.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_cc.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_panel_elm.h"
#include "tests/device_test_support.h"
#include "tests/gui_fixture.h"
#include "tests/jack_test_server.h"
#include "tests/program_run.h"

namespace {

using clock_type = std::chrono::steady_clock;

JackTestServer* server = nullptr;

// The sender: tests/jack_cc_send.py, a JACK client in a process of its
// own, connected to gorlax:midi_in; each command is answered by "sent" once
// JACK has taken its messages.
class CcSender {
public:
  CcSender() : run_("/usr/bin/python3", {JACK_CC_SEND}, ".") {}
  bool open() { return run_.started() && run_.wait_for("ready\n", 60); }
  void send(const int controller, const int value) {
    command("cc " + std::to_string(controller) + " " + std::to_string(value));
  }
  // `count` messages over one second, the last one `final`.
  void flood(const int controller, const int count, const int final) {
    command("flood " + std::to_string(controller) + " " + std::to_string(count) + " " + std::to_string(final));
  }
  // Every command so far is answered.
  bool done() {
    const std::string out = run_.output();
    int n = 0;
    for (std::size_t at = out.find("sent\n"); at != std::string::npos; at = out.find("sent\n", at + 1)) ++n;
    return n >= commands_;
  }
  bool sent() {
    return wait_for([&] { return done(); }, std::chrono::seconds(30));
  }

private:
  void command(const std::string& line) {
    run_.send(line + "\n");
    ++commands_;
  }
  ProgramRun run_;
  int commands_ = 0;
};

// Runs the main loop until pred() holds; false after `limit`.
bool loop_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = clock_type::now() + limit;
  while (!pred()) {
    if (clock_type::now() > until) return false;
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string config_home;

class MidiCcWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/gorlax_midi_cc_gui_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    config_home = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    server = new JackTestServer;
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
    std::error_code ignored;
    std::filesystem::remove_all(config_home, ignored);
  }
};

// The right-click menu of a control, and its item with this text.
Elm_Object_Item* menu_item(Evas_Object* control, const char* text) {
  // A menu still going away (its dismissal animates) covers the window and
  // would take the click: it is gone first, so the menu read is the click's.
  if (Evas_Object* old = gorlax_panel_midi_menu()) elm_ctxpopup_dismiss(old);
  if (!loop_until([] { return gorlax_panel_midi_menu() == nullptr; }, std::chrono::seconds(5))) return nullptr;
  Evas_Coord x, y, w, h;
  evas_object_geometry_get(control, &x, &y, &w, &h);
  Evas* evas = gui_test_evas();
  evas_event_feed_mouse_move(evas, x + w / 2, y + h / 2, 0, nullptr);
  evas_event_feed_mouse_down(evas, 3, EVAS_BUTTON_NONE, 0, nullptr);
  evas_event_feed_mouse_up(evas, 3, EVAS_BUTTON_NONE, 0, nullptr);
  gui_test_pump();
  Evas_Object* menu = gorlax_panel_midi_menu();
  if (!menu) return nullptr;
  for (Elm_Object_Item* it = elm_ctxpopup_first_item_get(menu); it; it = elm_ctxpopup_item_next_get(it))
    if (std::string(elm_object_item_text_get(it)) == text) return it;
  return nullptr;
}

TEST_F(MidiCcWindow, LearnMoveFloodAndForgetThroughARealJackPort) {
  ASSERT_TRUE(server->start(48000, 256, true));
  ASSERT_TRUE(loop_until([] { return gorlax_jack_available() == 1; }));
  gui_test_choose_radio(gorlax_main_gui_widgets().out_radios[jack], jack);
  ASSERT_EQ(out_m.load(), jack);
  CcSender sender;
  ASSERT_TRUE(sender.open());
  gui_test_self_control(true);  // the step size slider is usable
  Evas_Object* slider = chain_gui_delta_slider();
  const cc_target target = gorlax_midi_cc_target_of(1, "chain_delta");
  const std::string tip = gorlax_panel_tooltip(slider);
  ASSERT_FALSE(tip.empty());

  // Learn from the menu: the next controller is bound, the tooltip says so.
  Elm_Object_Item* forget = menu_item(slider, "Forget MIDI CC");
  ASSERT_NE(forget, nullptr);
  EXPECT_TRUE(elm_object_item_disabled_get(forget)) << "nothing to forget yet";
  Elm_Object_Item* learn = menu_item(slider, "Learn MIDI CC");
  ASSERT_NE(learn, nullptr);
  elm_ctxpopup_item_selected_set(learn, EINA_TRUE);
  gui_test_pump();
  ASSERT_TRUE(gorlax_midi_cc_learning());
  sender.send(20, 3);
  ASSERT_TRUE(loop_until([&] { return gorlax_panel_tooltip(slider) == tip + " - MIDI CC 20"; }))
      << gorlax_panel_tooltip(slider);
  EXPECT_EQ(gorlax_midi_cc_of(target), 20);

  // The controller moves the parameter and the slider follows.
  sender.send(20, 127);
  EXPECT_TRUE(loop_until([&] { return elm_slider_value_get(slider) == 1.0; }));
  EXPECT_FLOAT_EQ(get_chain_delta(), 1.0f);

  // 10,000 messages within a second while a note sounds: each is received,
  // far fewer setter calls are made, the main loop keeps turning, and soon
  // after the last one the slider shows its value.
  ASSERT_EQ(note_on(60), 0);
  const unsigned long received = gorlax_midi_cc_received(), applied = gorlax_midi_cc_applied();
  const unsigned long jack_periods = gorlax_jack_periods();
  sender.flood(20, 10000, 64);
  int turns = 0;
  auto longest = clock_type::duration::zero();
  auto last = clock_type::now();
  const auto flood_until = last + std::chrono::seconds(30);
  while (!sender.done() && clock_type::now() < flood_until) {
    ecore_main_loop_iterate();
    ++turns;
    const auto now = clock_type::now();
    longest = std::max(longest, now - last);
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sender.done());
  const auto sent_at = clock_type::now();
  const double final_value = 0.001 + 0.999 * 64 / 127.0;
  EXPECT_TRUE(loop_until([&] { return static_cast<float>(elm_slider_value_get(slider)) == static_cast<float>(final_value); },
                         std::chrono::seconds(1)))
      << "the slider shows " << elm_slider_value_get(slider) << " a second after the last message";
  EXPECT_LT(clock_type::now() - sent_at, std::chrono::seconds(1));
  EXPECT_FLOAT_EQ(get_chain_delta(), static_cast<float>(final_value));
  std::fprintf(stderr, "flood: %lu received, %lu setter calls, %d main-loop turns, longest turn %lld ms\n",
               gorlax_midi_cc_received() - received, gorlax_midi_cc_applied() - applied, turns,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
  EXPECT_EQ(gorlax_midi_cc_received() - received, 10000u) << "none dropped";
  EXPECT_LT(gorlax_midi_cc_applied() - applied, 2000u) << "coalesced into far fewer setter calls";
  EXPECT_GT(turns, 50) << "the main loop kept turning during the flood";
  EXPECT_LT(longest, std::chrono::seconds(1)) << "no turn of the main loop was held up for long";
  EXPECT_TRUE(wait_for([&] { return gorlax_jack_periods() > jack_periods + 100; })) << "the sound goes on";
  EXPECT_EQ(note_is_set(60), 0);
  EXPECT_TRUE(next_capture_sounds());
  note_off(60);

  // Kept in the file; forgotten from the menu, the tooltip is as before.
  std::ifstream file(config_home + "/gorlax/midi_cc");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\n20 chai chain_delta\n"), std::string::npos) << text.str();
  forget = menu_item(slider, "Forget MIDI CC");
  ASSERT_NE(forget, nullptr);
  EXPECT_FALSE(elm_object_item_disabled_get(forget));
  elm_ctxpopup_item_selected_set(forget, EINA_TRUE);
  gui_test_pump();
  EXPECT_EQ(gorlax_midi_cc_of(target), -1);
  EXPECT_TRUE(loop_until([&] { return gorlax_panel_tooltip(slider) == tip; }, std::chrono::seconds(5)));
  sender.send(20, 0);
  ASSERT_TRUE(sender.sent());
  loop_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FLOAT_EQ(get_chain_delta(), static_cast<float>(final_value)) << "controller 20 moves nothing now";
  gui_test_self_control(false);
}

}  // namespace
