// MIDI control in the window, with controller messages sent through a real
// JACK server (dummy backend) into gorlax:midi_in by a second client of
// this process: learning from the right-click menu, the slider following
// the controller, a flood of 10,000 messages in one second, forgetting.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

using clock_type = std::chrono::steady_clock;

JackTestServer* server = nullptr;

// A JACK client that writes queued controller messages to its MIDI output,
// all those queued before a period within that period. The test thread
// queues, JACK's process thread writes (a single-producer ring).
class CcSender {
public:
  bool open() {
    client_ = jack_client_open("ccsend", JackNoStartServer, nullptr);
    if (!client_) return false;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    return port_ && jack_activate(client_) == 0 && jack_connect(client_, "ccsend:out", "gorlax:midi_in") == 0;
  }
  ~CcSender() {
    if (client_) jack_client_close(client_);
  }
  void send(const int controller, const int value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    while (head - tail_.load(std::memory_order_acquire) >= ring_.size()) std::this_thread::yield();
    ring_[head % ring_.size()] = {static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
    head_.store(head + 1, std::memory_order_release);
  }
  // Waits until the process thread has written everything queued.
  bool sent() const {
    return wait_for([&] { return tail_.load() == head_.load(); }, std::chrono::seconds(10));
  }

private:
  static int process(const jack_nframes_t frames, void* arg) {
    auto* self = static_cast<CcSender*>(arg);
    void* buf = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buf);
    std::size_t tail = self->tail_.load(std::memory_order_relaxed);
    const std::size_t head = self->head_.load(std::memory_order_acquire);
    const std::size_t count = head - tail;
    for (std::size_t i = 0; tail != head; ++tail, ++i) {
      const auto [controller, value] = self->ring_[tail % self->ring_.size()];
      const jack_midi_data_t msg[3] = {0xB0, controller, value};
      const auto at = static_cast<jack_nframes_t>(i * frames / count);
      if (jack_midi_event_write(buf, at, msg, 3) != 0) break;  // full: the rest next period
    }
    self->tail_.store(tail, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::array<std::pair<std::uint8_t, std::uint8_t>, 16384> ring_{};
  std::atomic<std::size_t> head_{0}, tail_{0};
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
  }
};

// The right-click menu of a control, and its item with this text.
Elm_Object_Item* menu_item(Evas_Object* control, const char* text) {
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
  ASSERT_TRUE(server->start(48000, 256));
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
  const unsigned long jack_blocks = gorlax_jack_blocks();
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const auto start = clock_type::now();
    for (int i = 0; i < 10000; ++i) {
      sender.send(20, i == 9999 ? 64 : i % 128);
      if (i % 10 == 9) std::this_thread::sleep_until(start + std::chrono::microseconds(100 * (i + 1)));
    }
    flooding = false;
  });
  int turns = 0;
  auto longest = clock_type::duration::zero();
  auto last = clock_type::now();
  while (flooding.load()) {
    ecore_main_loop_iterate();
    ++turns;
    const auto now = clock_type::now();
    longest = std::max(longest, now - last);
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  flood.join();
  ASSERT_TRUE(sender.sent());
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
  EXPECT_TRUE(wait_for([&] { return gorlax_jack_blocks() > jack_blocks + 100; })) << "the sound goes on";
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
