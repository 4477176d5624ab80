// Engine: the silent output thread, the lead-out, start-up fall-back pieces,
// and the separation of the interface thread from the output thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "record/gorlax_out_txt.h"
#include "test_support.h"

using gtest_support::capture_stdout;
using gtest_support::fmt_sample;

namespace {

class Engine : public ::testing::Test {
protected:
  // Readies the engine and the text recorder, and sends recordings to a new temporary directory
  // that TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    gtest_support::engine_ready();
    initTxtOut();
    // mkdtemp replaces the Xs in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/gorlax-engine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    out_txt_set_dir(dir.c_str());
  }
  static void TearDownTestSuite() {
    out_txt_set_dir("/tmp/");
    const std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void SetUp() override {
    gtest_support::all_notes_off();
    misch_init();
    gorlax_switch_method(0);
    set_mix_volume(0.4f);
    // playsth and buff_leere are shared with the output thread. Tests read them with load() after
    // each pass.
    playsth = 0;
    buff_leere = 0;
  }
  void TearDown() override { gtest_support::all_notes_off(); }
  static std::string dir;
};
std::string Engine::dir;

std::vector<int> panel_values;
// Stands in for a panel: it records each self-control value it receives, so the test can see that
// the switch went to the panel instead of the generator.
void fake_panel_self_control(const int value) { panel_values.push_back(value); }

TEST_F(Engine, SelfControlReachesEveryGeneratorOrThePanelThatTookItsPlace) {
  int (*const getters[6])() = {chain_get_self_control,    sine_robin_get_self_control, sine_grass_get_self_control,
                               nadelper_get_self_control, samplecast_get_self_control, spratz_get_self_control};
  // The getters are listed in generator-list order. With no panels installed, a single release
  // sets self-control 1 on all six.
  release_klavier_control(1);
  for (int pos = 0; pos < 6; ++pos) EXPECT_EQ(getters[pos](), 1) << pos;

  // A panel installed for SineGrass (generator 4, list position 2) gets the
  // switch instead.
  panel_values.clear();
  // Once the panel is installed, SineGrass keeps its old value 1 and only the panel sees the new
  // 0.
  gorlax_set_generator_panel(4, {fake_panel_self_control, nullptr, nullptr});
  release_klavier_control(0);
  EXPECT_EQ(panel_values, std::vector<int>{0});
  for (int pos = 0; pos < 6; ++pos) EXPECT_EQ(getters[pos](), pos == 2 ? 1 : 0) << pos;

  // Installs SineGrass's own setter again, so later tests reach the generator directly.
  gorlax_set_generator_panel(4, {sine_grass_set_self_control, nullptr, nullptr});
  release_klavier_control(0);
  EXPECT_EQ(sine_grass_get_self_control(), 0);
}

TEST_F(Engine, StopRightAfterStartEndsTheThreadOnce) {
  int started = -1, first = -1, second = -1;
  const std::string out = capture_stdout([&] {
    started = gorlax_out_none_init();
    first = gorlax_out_none_stop();
  });
  ASSERT_EQ(started, 0);
  // The first stop after the start reports 1 and prints the full sequence of stop messages. A
  // second stop reports 0 and prints nothing.
  EXPECT_EQ(first, 1);
  EXPECT_NE(out.find("Ready to not play None.\n"), std::string::npos);
  EXPECT_NE(out.find("Killing the none thread:\nKilled the none thread Apres premiere stop.\n"
                     "Killed the none thread Apres seconde stop.\nKilled the none thread.\n"),
            std::string::npos)
      << out;
  const std::string again = capture_stdout([&] { second = gorlax_out_none_stop(); });
  EXPECT_EQ(second, 0);
  EXPECT_EQ(again, "");
}

TEST_F(Engine, LeadOutMixesTwiceThenDeliversSilence) {
  gorlax_srand(5);
  outTxtRec();
  ASSERT_EQ(note_on(69), 0);
  // After a mixed block buff_leere is 2, and the note-off that follows sets playsth to −1, which
  // asks for a lead-out.
  gorlax_out_none_pass(1024);  // a mixed block
  const std::vector<float> b1(buff_L, buff_L + 1024);
  EXPECT_EQ(buff_leere.load(), 2);
  ASSERT_EQ(note_off(69), 0);
  ASSERT_EQ(playsth.load(), -1);
  gorlax_out_none_pass(1024);  // lead-out: delivered once, mixed once more
  EXPECT_EQ(playsth.load(), 0);
  EXPECT_EQ(buff_leere.load(), 1);
  // The lead-out buffer holds the first block times 0.4 twice over, while the recorder receives it
  // times 0.4 once.
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(buff_L[k], b1[k] * 0.4f * 0.4f) << k;
  gorlax_out_none_pass(1024);  // silence
  EXPECT_EQ(buff_leere.load(), 0);
  outTxtStop();
  // Keeps passing blocks for up to about 20 seconds until the recorder reports that it has closed
  // the file.
  for (int i = 0; i < 20000 && get_output_txt() != 0; ++i) {
    gorlax_out_none_pass(1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(get_output_txt(), 0);

  const std::vector<std::string> lines = gtest_support::read_lines(out_txt_filename());
  // Three blocks are recorded: the mixed block, the lead-out and one silent block.
  ASSERT_EQ(lines.size(), 3u * 1024u);
  for (int k = 0; k < 1024; ++k) {
    ASSERT_EQ(lines[k], fmt_sample(b1[k]));
    ASSERT_EQ(lines[1024 + k], fmt_sample(b1[k] * 0.4f)) << "the lead-out block the recorder gets";
    ASSERT_EQ(lines[2048 + k], "0.000000");
  }
}

TEST_F(Engine, NoteOnDuringTheLeadOutRequestCancelsIt) {
  ASSERT_EQ(note_on(60), 0);
  gorlax_out_none_pass(1024);
  ASSERT_EQ(note_off(60), 0);
  // A note-on arriving before the next pass puts playsth back to 1, so the pass mixes a full block
  // instead of the lead-out.
  ASSERT_EQ(note_on(62), 0);
  EXPECT_EQ(playsth.load(), 1);
  gorlax_out_none_pass(1024);
  EXPECT_EQ(playsth.load(), 1);
  EXPECT_EQ(buff_leere.load(), 2);
}

TEST_F(Engine, SwitchingToTheRunningSilentPathKeepsHeldNotes) {
  out_m = none;
  ASSERT_EQ(gorlax_out_none_init(), 0);
  for (int n : {48, 52, 55}) ASSERT_EQ(note_on(n), 0);
  std::string out;
  int result = -1;
  // Switching to the silent path while it runs stops its thread and starts it again, with the
  // three held notes still in the mixer.
  out = capture_stdout([&] { result = gorlax_switch_backend(none); });
  EXPECT_EQ(result, none);
  EXPECT_NE(out.find("Killed the none thread.\n"), std::string::npos);
  EXPECT_NE(out.find("Switched to None\n"), std::string::npos);
  EXPECT_EQ(misch_num_nts(), 3);
  EXPECT_EQ(misch_slot_of_note(55), 2);
  // Neither jack nor alsa starts in this setting, so each switch falls back to the silent path and
  // restarts it.
  for (int target : {jack, alsa}) {
    out = capture_stdout([&] { result = gorlax_switch_backend(target); });
    EXPECT_EQ(result, none) << target;
    EXPECT_NE(out.find("Ready to not play None.\n"), std::string::npos) << "restarted after " << target;
    EXPECT_EQ(misch_num_nts(), 3);
  }
  // A growing pass count shows that the restarted thread is rendering blocks.
  const unsigned long before = gorlax_out_none_passes();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(gorlax_out_none_passes(), before) << "the restarted thread runs";
  EXPECT_EQ(gorlax_out_none_stop(), 1);
}

// Note operations, generator switches, volume changes and recorder commands
// from the interface thread while the silent thread renders blocks: every
// block must see each change wholly before or after it (ThreadSanitizer
// watches the shared state).
TEST_F(Engine, InterfaceChangesRaceTheOutputThreadSafely) {
  out_m = none;
  ASSERT_EQ(gorlax_out_none_init(), 0);
  const unsigned long passes_before = gorlax_out_none_passes();
  std::atomic<bool> done{false};
  std::thread driver([&] {
    gorlax_srand(77);
    for (int i = 0; i < 3000; ++i) {
      // The note lies in 12 … 111. A note that is set is turned off, and any other note is turned
      // on.
      const int n = 12 + gorlax_rand() % 100;
      if (note_is_set(n) == 0)
        note_off(n);
      else
        note_on(n);
      // Every 50th step switches generators, every 7th sets the volume to a value in 0 … 1.5, and
      // the recorder starts at steps 0, 500, … and stops at steps 250, 750, ….
      if (i % 50 == 0) gorlax_switch_method(gorlax_rand() % 6);
      if (i % 7 == 0) set_mix_volume(static_cast<float>(gorlax_rand() % 100) / 66.0f);
      if (i % 500 == 0) outTxtRec();
      if (i % 500 == 250) outTxtStop();
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  driver.join();
  EXPECT_GT(gorlax_out_none_passes(), passes_before + 5) << "the output thread really ran";
  gtest_support::all_notes_off();
  outTxtStop();
  // Waits for up to about 4 seconds for the recorder to close before the thread is stopped.
  for (int i = 0; i < 2000 && get_output_txt() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(gorlax_out_none_stop(), 1);
  EXPECT_EQ(get_output_txt(), 0);
}

}  // namespace
