// The record panel in the real window (buffer engine): its start, a
// recording through its buttons, the arm checks, the label's texts, a
// recording that goes idle at silence, and the panel with the output thread
// running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_state.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_rec_gui_elm.h"
#include "record/gorlax_out_txt.h"
#include "tests/sound_read.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

const RecGuiWidgets& rw() { return rec_gui_widgets(); }
std::string label() { return elm_object_text_get(rw().lab_rec); }
std::string button() { return elm_object_text_get(rw().btn_rec); }
double bar() { return elm_progressbar_value_get(rw().bar_rec); }
void click_rec() { evas_object_smart_callback_call(rw().btn_rec, "clicked", nullptr); }
void tick() { rec_status_timer_fun(nullptr); }

constexpr const char* kWritten = " written.";

bool ends_with(const std::string& s, const char* end) {
  const std::size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

void expect_checks(bool enabled) {
  EXPECT_EQ(elm_object_disabled_get(rw().chk_aton_rec), enabled ? EINA_FALSE : EINA_TRUE);
  EXPECT_EQ(elm_object_disabled_get(rw().chk_atoff_rec), enabled ? EINA_FALSE : EINA_TRUE);
}

// The file holds exactly these samples, one "%f" line each.
void expect_file_holds(const std::string& path, const std::vector<float>& samples) {
  const std::vector<std::string> lines = gtest_support::read_lines(path);
  ASSERT_EQ(lines.size(), samples.size()) << path;
  for (std::size_t k = 0; k < samples.size(); ++k)
    ASSERT_EQ(lines[k], gtest_support::fmt_sample(samples[k])) << "sample " << k;
}

class RecPanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gui_test_build_window();
    char tmpl[] = "/tmp/gorlax-recgui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    out_txt_set_dir(dir.c_str());
  }
  static void TearDownTestSuite() {
    out_txt_set_dir("/tmp/");
    std::filesystem::remove_all(dir);
  }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    gui_test_all_notes_off();
    ASSERT_EQ(get_output_txt(), txt_idle);
    ASSERT_EQ(rec_gui_btn_state(), 0);
  }
  void TearDown() override {
    gui_test_all_notes_off();
    if (own_blocks) gorlax_out_none_init();
  }

  // The test plays the blocks itself, in place of the silent output thread,
  // so that it knows every block that was played.
  void take_over_the_output() {
    ASSERT_EQ(gorlax_out_none_stop(), 1);
    own_blocks = true;
  }

  // Plays n blocks with a note held; returns the samples they delivered.
  static std::vector<float> play(int n) {
    std::vector<float> played;
    for (int b = 0; b < n; ++b) {
      gorlax_out_none_pass(sound_buffer_length);
      played.insert(played.end(), buff_L, buff_L + sound_buffer_length);
    }
    return played;
  }

  // Plays blocks until the recorder has closed the recording (the writer
  // runs on its own thread meanwhile), then lets the panel tick.
  static void play_until_closed() {
    for (int i = 0; i < 20000 && get_output_txt() != txt_idle; ++i) {
      gorlax_out_none_pass(sound_buffer_length);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(get_output_txt(), txt_idle);
    tick();
  }

  static std::string path_on_label() {
    const std::string l = label();
    EXPECT_TRUE(ends_with(l, kWritten)) << l;
    EXPECT_EQ(l.rfind(dir, 0), 0u) << l;
    return l.substr(0, l.size() - std::strlen(kWritten));
  }

  inline static std::string dir;
  bool own_blocks = false;
};

TEST_F(RecPanel, StartsIdleInItsPlaces) {
  EXPECT_EQ(label(), "9");
  EXPECT_EQ(button(), "REC");
  EXPECT_FALSE(elm_check_state_get(rw().chk_aton_rec));
  EXPECT_FALSE(elm_check_state_get(rw().chk_atoff_rec));
  expect_checks(true);
  EXPECT_FALSE(elm_object_disabled_get(rw().btn_rec));
  EXPECT_EQ(bar(), 0.0);
  EXPECT_STREQ(elm_object_text_get(rw().chk_aton_rec), "@ON");
  EXPECT_STREQ(elm_object_text_get(rw().chk_atoff_rec), "@OFF");

  const MainGuiWidgets& mw = gorlax_main_gui_widgets();
  EXPECT_EQ(gui_test_box_children(mw.box1_rec),
            (std::vector<Evas_Object*>{rw().btn_rec, rw().fmt_rec, rw().chk_aton_rec, rw().bar_rec, rw().chk_atoff_rec}));
  EXPECT_EQ(gui_test_box_children(mw.box2_rec), (std::vector<Evas_Object*>{rw().lab_rec, rw().lab_path}));
  EXPECT_EQ(gorlax_rec_progress_cb, bar_rec_fun);
  EXPECT_EQ(gorlax_rec_lab_cb, lab_rec_fun);
  EXPECT_EQ(gorlax_rec_btns_cb, btns_rec_fun);
}

// The format choice beside "REC" starts at TXT; a choice applies to the
// next recording, whose path the panel shows from its start on; the sound
// file holds every block played, as libsndfile reads it.
TEST_F(RecPanel, TheFormatChoiceAndThePathShownAtTheStart) {
  take_over_the_output();
  ASSERT_EQ(note_on(50), 0);
  EXPECT_STREQ(elm_object_text_get(rw().fmt_rec), "TXT");
  EXPECT_EQ(out_txt_format(), sound_format::text);
  const Eina_List* items = elm_hoversel_items_get(rw().fmt_rec);
  ASSERT_EQ(eina_list_count(items), 3u);
  const struct {
    unsigned item;
    const char* shown;
    sound_format format;
  } cases[] = {{2, "FLAC", sound_format::flac}, {1, "WAV", sound_format::wav}, {0, "TXT", sound_format::text}};
  for (const auto& c : cases) {
    evas_object_smart_callback_call(rw().fmt_rec, "selected", eina_list_nth(items, c.item));
    EXPECT_STREQ(elm_object_text_get(rw().fmt_rec), c.shown);
    EXPECT_EQ(out_txt_format(), c.format);
    if (c.format == sound_format::text) continue;

    click_rec();
    tick();
    const std::string shown = elm_object_text_get(rw().lab_path);
    EXPECT_EQ(shown.rfind(dir, 0), 0u) << shown;
    EXPECT_TRUE(ends_with(shown, sound_format_extension(c.format))) << shown;
    const std::vector<float> recorded = play(40);
    click_rec();
    play_until_closed();
    EXPECT_EQ(path_on_label(), shown);
    EXPECT_EQ(elm_object_text_get(rw().lab_path), shown) << "the path stays shown";
    const sound_test::Sound got = sound_test::read_sound(shown);
    ASSERT_TRUE(got.ok) << shown;
    ASSERT_EQ(got.samples.size(), recorded.size());
    for (std::size_t k = 0; k < recorded.size(); ++k)
      ASSERT_NEAR(got.samples[k], recorded[k], 1.0 / (1 << 23)) << shown << " sample " << k;
  }
}

// REC, a held note over more than one buffer (the writer takes the first
// while the second fills), A/S: the file holds every block played in
// between, the label names it, the bar ends at 0.
TEST_F(RecPanel, ARecordingThroughTheButtonsHoldsEveryBlockPlayed) {
  take_over_the_output();
  ASSERT_EQ(note_on(46), 0);
  play(3);  // before the recording

  click_rec();
  EXPECT_EQ(button(), "A/S");
  EXPECT_EQ(rec_gui_btn_state(), 1);
  EXPECT_EQ(get_output_txt(), txt_recording);
  expect_checks(false);

  std::vector<float> recorded;
  double last_bar = 0.0;
  int bar_moves = 0;
  for (int part = 0; part < 6; ++part) {  // 6 x 50 blocks: 6.4 s
    const std::vector<float> p = play(50);
    recorded.insert(recorded.end(), p.begin(), p.end());
    tick();
    if (bar() != last_bar) ++bar_moves;
    if (part < 4) {
      EXPECT_GT(bar(), last_bar) << "the first buffer fills: the bar grows";
    }
    last_bar = bar();
    const long seconds = static_cast<long>(recorded.size()) / 48000;
    EXPECT_EQ(label(), "Recording 0:0" + std::to_string(seconds));
    expect_checks(false);
  }
  EXPECT_GE(bar_moves, 5);

  click_rec();
  EXPECT_EQ(button(), "REC");
  EXPECT_EQ(rec_gui_btn_state(), 0);
  expect_checks(true);
  EXPECT_EQ(get_output_txt(), txt_stop_requested);
  play_until_closed();

  const std::string path = path_on_label();
  EXPECT_EQ(bar(), 0.0);
  EXPECT_STREQ(rec_gui_lab_rec_str(), label().c_str());
  expect_file_holds(path, recorded);
}

TEST_F(RecPanel, ChecksSetTheArmOptionsWhileNoRecordingWasAskedFor) {
  testing::internal::CaptureStdout();
  gui_test_click_check(rw().chk_aton_rec);
  gui_test_click_check(rw().chk_atoff_rec);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("outTxtRecOnArm 1.\n"), std::string::npos);
  EXPECT_NE(out.find("Yis chk_aton_rec_fun STATE 1\n"), std::string::npos);
  EXPECT_NE(out.find("outTxtRecOffArm 1.\n"), std::string::npos);
  EXPECT_NE(out.find("Yis chk_atoff_rec_fun STATE 1\n"), std::string::npos);

  // Armed: no note, so the recorder waits, and the label says so.
  click_rec();
  EXPECT_EQ(get_output_txt(), txt_armed);
  expect_checks(false);
  tick();
  EXPECT_EQ(label(), "Waiting for the first note");
  click_rec();
  expect_checks(true);
  EXPECT_TRUE(elm_check_state_get(rw().chk_aton_rec)) << "the checks keep their state";
  EXPECT_TRUE(elm_check_state_get(rw().chk_atoff_rec));
  for (int i = 0; i < 2000 && get_output_txt() != txt_idle; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(get_output_txt(), txt_idle);
  tick();
  EXPECT_EQ(label(), "Nothing was recorded; no file was made.");

  testing::internal::CaptureStdout();
  gui_test_click_check(rw().chk_aton_rec);
  gui_test_click_check(rw().chk_atoff_rec);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Yis chk_aton_rec_fun STATE 0\n"), std::string::npos);
  EXPECT_NE(out.find("Yis chk_atoff_rec_fun STATE 0\n"), std::string::npos);
}

// The label shows "Pending" for a status with state 1 but keeps its text;
// any other state shows the text. Whatever the recorder reports reaches the
// label at the next tick, also the same text twice in a row.
TEST_F(RecPanel, LabelShowsPendingForState1AndTheTextOtherwise) {
  const struct {
    int state;
    const char* text;
    const char* shown;
  } cases[] = {
      {1, "/tmp/Abcdefg.txt written.", "Pending"},
      {0, "/tmp/Abcdefg.txt written.", "/tmp/Abcdefg.txt written."},
      {0, "/tmp/Abcdefg.txt could not be written. 1024 samples lost.",
       "/tmp/Abcdefg.txt could not be written. 1024 samples lost."},
      {1, "x", "Pending"},
      {0, "Nothing was recorded; no file was made.", "Nothing was recorded; no file was made."},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    lab_rec_fun(c.state, c.text);
    tick();
    gtrace_flush_audio();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(label(), c.shown);
    EXPECT_STREQ(rec_gui_lab_rec_str(), c.text);
    EXPECT_NE(out.find("Yis lab_rec_fun " + std::to_string(c.state) + "\n" + c.text + "\n"), std::string::npos)
        << out;
  }
}

// Silence with "@OFF" makes the recorder idle by itself: the panel stops
// the recording, so the button shows "REC" again and the label the file,
// which holds every block played until the silence.
TEST_F(RecPanel, ARecordingThatGoesIdleAtSilenceIsStoppedAndWritten) {
  take_over_the_output();
  gui_test_click_check(rw().chk_atoff_rec);
  click_rec();
  ASSERT_EQ(note_on(50), 0);
  const std::vector<float> recorded = play(20);
  ASSERT_EQ(note_off(50), 0);
  EXPECT_EQ(get_output_txt(), txt_idle) << "idle at once, by itself";
  play(3);  // the lead-out and silence: not recorded
  EXPECT_EQ(button(), "A/S");

  testing::internal::CaptureStdout();
  tick();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("The recording went idle at silence (@OFF); it is stopped and written.\n"), std::string::npos);
  EXPECT_EQ(button(), "REC");
  expect_checks(true);
  play_until_closed();
  expect_file_holds(path_on_label(), recorded);

  gui_test_click_check(rw().chk_atoff_rec);
}

// The output thread runs, a note sounds, the scope draws: the bar and the
// time move while recording, and the stop ends with the file on the label.
TEST_F(RecPanel, RecordsWhileTheOutputThreadPlays) {
  const unsigned long passes = gorlax_out_none_passes();
  ASSERT_EQ(note_on(58), 0);
  click_rec();
  auto pump_until = [](auto done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
      ecore_main_loop_iterate();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  EXPECT_TRUE(pump_until([] { return bar() > 0.0 && label() == "Recording 0:01"; }))
      << "bar " << bar() << ", label " << label();
  EXPECT_GT(gorlax_out_none_passes(), passes + 40) << "the output thread played";
  click_rec();
  EXPECT_TRUE(pump_until([] { return ends_with(label(), kWritten); })) << label();
  EXPECT_EQ(bar(), 0.0);
  const std::vector<std::string> lines = gtest_support::read_lines(path_on_label());
  EXPECT_GE(lines.size(), 48000u);
  EXPECT_EQ(lines.size() % static_cast<std::size_t>(sound_buffer_length), 0u) << "whole blocks";
}

}  // namespace
