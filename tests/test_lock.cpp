// The hand-off of changes to the output thread (core/gorlax_lock.h): while an
// output thread serves the engine, other threads' changes are applied by it
// at a period's start, with the answers and trace lines the callers would
// have got by running them under the lock themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_lock.h"
#include "core/gorlax_random.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using gtest_support::all_notes_off;
using gtest_support::engine_ready;

// An output thread of the test's own: serves the engine and, when asked,
// renders periods through the device path with MIDI notes at their frames.
class OutputThread {
public:
  explicit OutputThread(bool render, int period = 256) : render_(render), period_(period) {
    gorlax_engine_set_serving(true);
    thread_ = std::thread([this] { run(); });
  }
  ~OutputThread() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    done_ = true;
    thread_.join();
    gorlax_engine_set_serving(false);
  }
  std::thread::id id() const { return thread_.get_id(); }
  unsigned long periods() const { return periods_.load(); }
  bool all_finite() const { return finite_.load(); }

private:
  void run() {
    gtrace_audio_thread(true);
    std::vector<float> out(static_cast<std::size_t>(period_));
    unsigned step = 0;
    while (!done_) {
      if (!render_) {
        gorlax_engine_serve();
        std::this_thread::sleep_for(50us);
        continue;
      }
      // MIDI: a note on and, a period later, its note off, at frames that wander.
      const int note = 90 + static_cast<int>(step % 10);
      device_note notes[2];
      int count = 0;
      const int frame = static_cast<int>((step * 37u) % static_cast<unsigned>(period_));
      notes[count++] = {frame, {step % 2 == 0 ? midi_action::note_on : midi_action::note_off,
                                static_cast<std::uint8_t>(note - static_cast<int>(step % 2))}};
      if (step % 50 == 49) notes[count++] = {period_ - 1, {midi_action::all_off, 0}};
      gorlax_device_run(out.data(), period_, notes, count);
      for (float x : out)
        if (!std::isfinite(x)) finite_ = false;
      ++step;
      periods_.fetch_add(1);
      std::this_thread::sleep_for(100us);
    }
    gtrace_audio_thread(false);
  }

  const bool render_;
  const int period_;
  std::atomic<bool> done_{false};
  std::atomic<unsigned long> periods_{0};
  std::atomic<bool> finite_{true};
  std::thread thread_;
};

class HandOff : public ::testing::Test {
protected:
  void SetUp() override {
    engine_ready();
    gorlax_switch_method(0);
    all_notes_off();
    gorlax_srand(1);
  }
  void TearDown() override {
    all_notes_off();
    gorlax_switch_method(0);
  }
};

struct Outcome {
  std::vector<int> answers;
  std::string lines;
};

// The interface's questions and refusals, with its own lines between.
Outcome play_script() {
  misch_init();  // empty voice tables, no holes: the same slots each time
  gorlax_switch_method(0);
  gorlax_srand(1);
  Outcome o;
  testing::internal::CaptureStdout();
  for (int n = 40; n < 57; ++n) o.answers.push_back(note_on(n));  // the 17th finds no slot
  o.answers.push_back(note_on(40));                               // sounds already
  o.answers.push_back(note_is_set(41));
  o.answers.push_back(note_is_set(60));
  o.answers.push_back(note_off(60));  // does not sound
  gtrace("-- between --\n");
  o.answers.push_back(note_off(41));
  o.answers.push_back(note_is_set(41));
  o.answers.push_back(note_on(60));  // takes the slot 41 left
  o.answers.push_back(misch_slot_of_note(60));
  o.answers.push_back(misch_num_nts());
  o.answers.push_back(get_playing_status());
  misch_select_generator(generator_number_at(3));
  o.answers.push_back(get_current_sound_func());
  for (int n = 40; n < 61; ++n)
    if (note_is_set(n) == 0) o.answers.push_back(note_off(n));
  o.answers.push_back(get_playing_status());
  std::fflush(stdout);
  o.lines = testing::internal::GetCapturedStdout();
  return o;
}

TEST_F(HandOff, AnswersAndLinesAsUnderTheLock) {
  const Outcome alone = play_script();
  Outcome served;
  std::thread::id applier;
  {
    OutputThread output(false);
    served = play_script();
    engine_do([&] { applier = std::this_thread::get_id(); });
    EXPECT_EQ(applier, output.id());
  }
  EXPECT_EQ(served.answers, alone.answers);
  EXPECT_EQ(served.lines, alone.lines);
  ASSERT_GE(alone.answers.size(), 17u);
  EXPECT_EQ(alone.answers[15], 0);
  EXPECT_EQ(alone.answers[16], -1);
  const std::size_t refusal = served.lines.find("Pardon, no space left.\n");
  const std::size_t between = served.lines.find("-- between --\n");
  const std::size_t cannot = served.lines.find("Pardon, cannot off this note id.\n");
  ASSERT_NE(refusal, std::string::npos);
  ASSERT_NE(cannot, std::string::npos);
  EXPECT_LT(refusal, cannot);
  EXPECT_LT(cannot, between);
  // Without an output thread the caller runs its changes itself.
  engine_do([&] { applier = std::this_thread::get_id(); });
  EXPECT_EQ(applier, std::this_thread::get_id());
}

TEST_F(HandOff, PostedChangeWaitsForTheOutputAndIsTakenBackWhenServingEndsOrStalls) {
  gorlax_engine_set_serving(true);
  std::atomic<int> answer{1};
  std::thread caller([&] { answer = note_on(70); });
  std::this_thread::sleep_for(100ms);
  // Posted, not applied: nobody serves the engine.
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(note_is_set(70), -1);
  gorlax_engine_set_serving(false);
  caller.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(note_is_set(70), 0);

  // An output that serves but makes no periods (it stopped by itself): the
  // caller stops waiting and runs the change itself, and the next one at once.
  gorlax_engine_set_serving(true);
  EXPECT_EQ(note_off(70), 0);
  EXPECT_EQ(note_is_set(70), -1);
  std::thread::id applier;
  engine_do([&] { applier = std::this_thread::get_id(); });
  EXPECT_EQ(applier, std::this_thread::get_id());
  EXPECT_TRUE(gorlax_engine_serving());
  gorlax_engine_set_serving(false);
}

// Run under ThreadSanitizer too: the interface's notes, generator switches and
// setters, and MIDI notes at their frames, while the output thread renders.
TEST_F(HandOff, InterfaceAndMidiWhileRendering) {
  gorlax_lock_wait_measure(true);
  OutputThread output(true);
  while (output.periods() < 5) std::this_thread::sleep_for(1ms);
  std::thread::id applier;
  for (int i = 0; i < 200; ++i) {
    const int note = 30 + (i * 7) % 50;
    // MIDI's "all notes off" may end the note between the question and the answer.
    if (note_is_set(note) == 0)
      note_off(note);
    else
      note_on(note);
    switch (i % 8) {
      case 0: gorlax_switch_method((i / 8) % 6); break;
      case 1:
        sine_robin_set_distrib_function(i % 4);
        sine_robin_set_distrib_height(0.3f + 0.01f * static_cast<float>(i % 20));
        sine_robin_update_distrib();
        break;
      case 2: sine_robin_set_distrib_center(0.25f + 0.002f * static_cast<float>(i)); break;
      case 3: sine_grass_params_sine_grass_freq_set(100.0f + static_cast<float>(i)); break;
      case 4: nadelper_init_values(); break;
      case 5: spratz_set_depth(3 + i % 5); break;
      case 6: {
        bool sounding[klavier_max_freq_array_size];
        misch_sounding_notes(sounding);
        break;
      }
      default: engine_do([&] { applier = std::this_thread::get_id(); }); EXPECT_EQ(applier, output.id());
    }
  }
  const unsigned long periods = output.periods();
  output.stop();
  gorlax_lock_wait_measure(false);
  gorlax_lock_waits waits;
  gorlax_lock_wait_read(&waits);
  EXPECT_GT(periods, 5u);
  EXPECT_TRUE(output.all_finite());
  EXPECT_GE(waits.periods, periods);
  EXPECT_EQ(waits.refused, 0u);  // the output thread always got the engine at once
  all_notes_off();
  EXPECT_EQ(misch_num_nts(), 0);
}

}  // namespace
