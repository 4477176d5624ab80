// The real window, built by gorlaxMainGuiInit on the buffer engine with the
// project's own theme files, driven through its widgets and canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_misch_gui_elm.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "gui/gorlax_oszillo_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"
#include "gui/gorlax_panel_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"
#include "tests/widget_walk.h"

namespace {

int table_row(Evas_Object* obj) {
  int col = 0, row = 0, cs = 0, rs = 0;
  elm_table_pack_get(obj, &col, &row, &cs, &rs);
  return row;
}

std::vector<Evas_Object*> chain_widgets() {
  return {chain_gui_mode_check(), chain_gui_delta_slider(), chain_gui_freq_slider()};
}

class MainWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    gui_test_all_notes_off();
  }
  void TearDown() override { gui_test_all_notes_off(); }
  const MainGuiWidgets& w = gorlax_main_gui_widgets();
};

TEST_F(MainWindow, StartUpLeavesChainSelectedAndEveryControlInItsPlace) {
  EXPECT_STREQ(elm_win_title_get(win), "Gorlax");
  EXPECT_STREQ(elm_object_text_get(w.frames[0]), "Admin");
  EXPECT_STREQ(elm_object_text_get(w.frames[1]), "Schieber und Knöpfe");
  EXPECT_STREQ(elm_object_text_get(w.frames[2]), "Patches");

  // Chain selected, its panel packed, generator 1.
  EXPECT_EQ(elm_radio_value_get(w.gen_radios[0]), 0);
  EXPECT_EQ(gorlax_main_gui_panel_shown(), 0);
  EXPECT_EQ(current_sound_function.load(), 1);
  EXPECT_EQ(gui_test_box_children(w.box_cd), chain_widgets());
  EXPECT_FALSE(elm_object_disabled_get(chain_gui_mode_check()));
  EXPECT_FALSE(elm_check_state_get(chain_gui_mode_check()));
  EXPECT_TRUE(elm_object_disabled_get(chain_gui_delta_slider()));
  EXPECT_TRUE(elm_object_disabled_get(chain_gui_freq_slider()));
  EXPECT_DOUBLE_EQ(elm_slider_value_get(chain_gui_delta_slider()), 0.2);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(chain_gui_freq_slider()), 20.0);

  // "Guile", "Jack" and "Alsa" cannot be chosen; the output radios show the
  // path that runs.
  EXPECT_TRUE(elm_object_disabled_get(w.gen_radios[6]));
  EXPECT_TRUE(elm_object_disabled_get(w.out_radios[jack]));
  EXPECT_TRUE(elm_object_disabled_get(w.out_radios[alsa]));
  EXPECT_FALSE(elm_object_disabled_get(w.out_radios[none]));
  EXPECT_FALSE(elm_object_disabled_get(w.out_radios[portaudio]));
  EXPECT_EQ(elm_radio_value_get(w.out_radios[0]), none);
  EXPECT_FALSE(evas_object_visible_get(w.out_notice)) << "the chosen output runs";
  EXPECT_FALSE(evas_object_visible_get(w.out_info)) << "shown once \"About\" was clicked";

  // Rows of the "Admin" column.
  EXPECT_EQ(table_row(w.btn_exit), 1);
  EXPECT_EQ(table_row(misch_gui_vol_slider()), 4);  // the level meter in row 5
  EXPECT_EQ(table_row(w.lab_osc_res), 7);
  EXPECT_EQ(table_row(oszillo_gui_slider()), 8);
  EXPECT_EQ(table_row(w.btn_about), 10);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(misch_gui_vol_slider()), get_mix_volume());

  // The keyboard row holds the on-screen keyboard, the scope row the
  // oscilloscope's image.
  EXPECT_EQ(gui_test_box_children(w.box_k), std::vector<Evas_Object*>{btn_mul2});
  ASSERT_NE(oszillo_gui_image(), nullptr);
  EXPECT_EQ(elm_object_content_get(w.scr_oszillo), oszillo_gui_image());

  const std::string& out = gui_test_build_output();
  EXPECT_NE(out.find(" OUTM = 2 ++++++\n"), std::string::npos);
  EXPECT_NE(out.find("c b b b\n"), std::string::npos);
  EXPECT_NE(out.find("h b b b\n"), std::string::npos);
  EXPECT_NE(out.find("FETCH_ARR FREED\n"), std::string::npos);
  EXPECT_NE(out.find("gui_change_radio_val_prev = 0, gui_change_radio_val = 0 \n"), std::string::npos);
  EXPECT_NE(out.find("b b b b\n"), std::string::npos);
  EXPECT_EQ(out.find("Could not"), std::string::npos) << out;
}

TEST_F(MainWindow, OwnThemeStylesLoad) {
  EXPECT_TRUE(elm_object_style_set(btn_mul2, "mulbutt"));
  EXPECT_TRUE(elm_object_style_set(misch_gui_vol_slider(), "knob_volume"));
  // The check can fail: a style that no theme has.
  EXPECT_FALSE(elm_object_style_set(btn_mul2, "no_such_style_anywhere"));
  EXPECT_TRUE(elm_object_style_set(btn_mul2, "mulbutt"));
}

TEST_F(MainWindow, GeneratorRadiosSwapPanelAndGenerator) {
  struct Case {
    int position;
    int generator;
  };
  const Case cases[] = {{1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {0, 1}};
  Evas_Object* const first_panel_widget[6] = {
      chain_gui_mode_check(),          sine_robin_gui_widgets().center_slider, sine_grass_gui_widgets().freq_slider,
      nadelper_gui_widgets().nadel_size_slider, samplecast_gui_widgets().init_value_slider,
      spratz_gui_widgets().y_fact_slider};
  note_on(46);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    gui_test_choose_radio(w.gen_radios[c.position], c.position);
    EXPECT_EQ(current_sound_function.load(), c.generator);
    EXPECT_EQ(gorlax_main_gui_panel_shown(), c.position);
    // A held note follows the generator.
    EXPECT_EQ(playsth.load(), c.generator);
    // Only the chosen generator's panel is in the generator area.
    const std::vector<Evas_Object*> shown = gui_test_box_children(w.box_cd);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), first_panel_widget[c.position]);
    for (int p = 0; p < 6; ++p)
      EXPECT_EQ(evas_object_visible_get(first_panel_widget[p]), p == c.position ? EINA_TRUE : EINA_FALSE) << p;
  }
  EXPECT_EQ(gui_test_box_children(w.box_cd), chain_widgets());
}

TEST_F(MainWindow, OutputRadiosShowTheRunningPathAfterAFailedSwitch) {
  const unsigned long before = gorlax_out_none_passes();
  // This build has no PortAudio output: the switch fails and the silent
  // output is restarted; the radios move back to "None".
  testing::internal::CaptureStdout();
  gui_test_choose_radio(w.out_radios[portaudio], portaudio);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Yis backend_switch_radio_fun 3\n"), std::string::npos);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(elm_radio_value_get(w.out_radios[0]), none);
  // The line under the radios says which output failed.
  EXPECT_TRUE(evas_object_visible_get(w.out_notice));
  EXPECT_STREQ(elm_object_text_get(w.out_notice), "Portaudio: it could not start.");

  // Choosing "None" again restarts it; the radios stay on "None", and the
  // line is gone.
  gui_test_choose_radio(w.out_radios[none], none);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(elm_radio_value_get(w.out_radios[0]), none);
  EXPECT_FALSE(evas_object_visible_get(w.out_notice));

  // The restarted silent output produces blocks.
  for (int i = 0; i < 200 && gorlax_out_none_passes() <= before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(gorlax_out_none_passes(), before + 2);
}

// A PortAudio output of this test's own whose stream can be made to stop by
// itself: the window's timer notices it, the silent output takes over with
// the held note, and the radios move to "None".
std::atomic<bool> fake_stream_running{false};
std::atomic<bool> fake_stream_died{false};
int fake_pa_start() {
  fake_stream_running = true;
  fake_stream_died = false;
  return 0;
}
void fake_pa_stop() { fake_stream_running = false; }
int fake_pa_stopped_by_itself() { return fake_stream_running && fake_stream_died ? 1 : 0; }

TEST_F(MainWindow, OutputRadiosFollowTheFallBackWhenTheStreamStopsByItself) {
  gorlax_set_out_path(portaudio, fake_pa_start, fake_pa_stop, fake_pa_stopped_by_itself);
  gui_test_choose_radio(w.out_radios[portaudio], portaudio);
  ASSERT_EQ(out_m.load(), portaudio);
  ASSERT_EQ(elm_radio_value_get(w.out_radios[0]), portaudio);
  ASSERT_EQ(note_on(60), 0);

  fake_stream_died = true;
  for (int i = 0; i < 500 && elm_radio_value_get(w.out_radios[0]) != none; ++i) {
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gorlax_set_out_path(portaudio, nullptr, nullptr);
  EXPECT_EQ(elm_radio_value_get(w.out_radios[0]), none);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_FALSE(fake_stream_running);
  EXPECT_TRUE(evas_object_visible_get(w.out_notice));
  EXPECT_STREQ(elm_object_text_get(w.out_notice), "Portaudio stopped: the sound device failed. None plays instead.");
  EXPECT_EQ(note_is_set(60), 0) << "the held note goes on";
  EXPECT_GT(playsth.load(), 0);
  const unsigned long before = gorlax_out_none_passes();
  for (int i = 0; i < 200 && gorlax_out_none_passes() <= before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(gorlax_out_none_passes(), before + 2) << "the silent output runs";
}

TEST_F(MainWindow, VolumeSliderSetsMasterVolumeWhenItSettles) {
  Evas_Object* s = misch_gui_vol_slider();
  EXPECT_DOUBLE_EQ(elm_slider_value_get(s), 0.4f);
  for (const double v : {1.5, 0.0, 0.75}) {
    testing::internal::CaptureStdout();
    gui_test_move_slider(s, v);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(get_mix_volume(), static_cast<float>(v));
    EXPECT_NE(out.find("Yis misch_vol_slider_fun\n"), std::string::npos);
  }
  // The range ends at 1.5.
  elm_slider_value_set(s, 4.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(s), 1.5);
  gui_test_move_slider(s, 0.4);
  EXPECT_FLOAT_EQ(get_mix_volume(), 0.4f);
}

// Letters reach the window through its grabs even while another widget
// holds the focus.
TEST_F(MainWindow, LetterKeysStartAndStopTheirNotes) {
  elm_object_focus_set(misch_gui_vol_slider(), EINA_TRUE);
  ASSERT_NE(evas_focus_get(gui_test_evas()), win);

  struct Case {
    const char* keyname;
    const char* key;
    bool shift;
    int note;
    int pair;  // the other note of the letter, not sounding
  };
  const Case cases[] = {
      {"y", "y", false, 30, 18}, {"y", "Y", true, 18, 30}, {"g", "g", false, 41, 29}, {"g", "G", true, 29, 41},
      {"h", "h", false, 42, 56}, {"h", "H", true, 56, 42}, {"q", "q", false, 46, 60}, {"p", "P", true, 69, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    gui_test_key_down(c.keyname, c.key, c.shift);
    EXPECT_EQ(note_is_set(c.note), 0);
    EXPECT_EQ(misch_num_nts(), 1);
    testing::internal::CaptureStdout();
    gui_test_key_up(c.keyname, c.key, c.shift);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(note_is_set(c.note), -1);
    EXPECT_EQ(misch_num_nts(), 0);
    // The silent partner of the pair is refused with the mixer's message.
    EXPECT_NE(out.find("Pardon, cannot off this note id.\n"), std::string::npos);
  }
}

void press(const char* key) {
  gui_test_key_down(key, key, false);
  gui_test_key_up(key, key, false);
  gui_test_pump();
}

// Tab walks the keyboard focus through the window; Return and space on every
// stop neither end the program nor switch the output (those controls take no
// focus), the focus is framed wherever it is, and the letters keep playing.
TEST_F(MainWindow, FocusNeverReachesExitOrOutputAndLettersStillPlay) {
  EXPECT_TRUE(elm_win_focus_highlight_enabled_get(win));
  const unsigned long passes = gorlax_out_none_passes();
  std::set<Evas_Object*> stops;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 40; ++i) {
    press("Tab");
    if (Evas_Object* f = elm_object_focused_object_get(win)) stops.insert(f);
    press("Return");
    press("space");
    press("KP_Enter");
    gui_test_key_down("q", "q", false);
    EXPECT_EQ(note_is_set(46), 0) << "Tab " << i;
    gui_test_key_up("q", "q", false);
    EXPECT_EQ(misch_num_nts(), 0);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(stops.size(), 5u) << "the focus hardly moved: the walk proves nothing";
  EXPECT_EQ(stops.count(w.btn_exit), 0u);
  for (Evas_Object* r : w.out_radios) EXPECT_EQ(stops.count(r), 0u);
  EXPECT_EQ(out.find("Yis OK"), std::string::npos);
  EXPECT_EQ(out.find("Yis backend_switch_radio_fun"), std::string::npos);
  EXPECT_EQ(out_m.load(), none);
  for (int i = 0; i < 200 && gorlax_out_none_passes() <= passes + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(gorlax_out_none_passes(), passes + 2) << "the output stopped";
  // What the walk may have changed: the generator and Chain's mode.
  gui_test_choose_radio(w.gen_radios[0], 0);
  set_chain_mode(0);
  elm_check_state_set(chain_gui_mode_check(), EINA_FALSE);
}

TEST_F(MainWindow, ReleasingALetterEndsBothOfItsNotes) {
  gui_test_key_down("y", "y", false);
  gui_test_key_down("y", "Y", true);
  EXPECT_EQ(note_is_set(30), 0);
  EXPECT_EQ(note_is_set(18), 0);
  testing::internal::CaptureStdout();
  gui_test_key_up("y", "y", false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(misch_num_nts(), 0);
  EXPECT_EQ(out.find("Pardon"), std::string::npos);
}

TEST_F(MainWindow, AutoRepeatAndForeignKeysStartNothing) {
  testing::internal::CaptureStdout();
  gui_test_key_down("e", "e", false);
  gui_test_key_down("e", "e", false);  // auto-repeat
  gui_test_key_down("1", "1", false);
  gui_test_key_down("adiaeresis", "adiaeresis", false);
  gui_test_key_down("Return", "Return", false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(misch_num_nts(), 1);
  EXPECT_EQ(note_is_set(48), 0);
  EXPECT_EQ(out.find("Pardon"), std::string::npos);
  gui_test_key_up("e", "e", false);
  EXPECT_EQ(misch_num_nts(), 0);
}

TEST_F(MainWindow, OnScreenKeysPlayNoteNumberPlusTwo) {
  // Pressed through the theme: the key part emits "igi"/"igj" itself.
  elm_layout_signal_emit(btn_mul2, "mouse,down,1", "butt1c");
  gui_test_pump();
  EXPECT_EQ(note_is_set(30), 0);
  EXPECT_EQ(misch_num_nts(), 1);
  elm_layout_signal_emit(btn_mul2, "mouse,up,1", "butt1c");
  gui_test_pump();
  EXPECT_EQ(note_is_set(30), -1);
  EXPECT_EQ(misch_num_nts(), 0);

  // The handlers for any source.
  struct Case {
    const char* source;
    int note;  // -1: refused, nothing sounds
  };
  const Case cases[] = {{"butt0", 2}, {"butt51", 83}, {"butt81", 131}, {"butt82", -1}, {"buttffffffffffff", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    elm_layout_signal_emit(btn_mul2, "igi", c.source);
    gui_test_pump();
    EXPECT_EQ(misch_num_nts(), c.note < 0 ? 0 : 1);
    if (c.note >= 0) {
      EXPECT_EQ(note_is_set(c.note), 0);
    }
    elm_layout_signal_emit(btn_mul2, "igj", c.source);
    gui_test_pump();
    EXPECT_EQ(misch_num_nts(), 0);
  }
}

// The theme's toggle: the first click turns self control on ("igj" from
// "notone"), the second turns it off ("igi").
TEST_F(MainWindow, NotoneKeyTogglesSelfControlAndThePitchSliders) {
  ASSERT_EQ(chain_get_self_control(), 0);
  for (const int expected : {1, 0, 1, 0}) {
    SCOPED_TRACE(expected);
    elm_layout_signal_emit(btn_mul2, "mouse,down,1", "notone");
    elm_layout_signal_emit(btn_mul2, "mouse,up,1", "notone");
    gui_test_pump();
    EXPECT_EQ(chain_get_self_control(), expected);
    EXPECT_EQ(elm_object_disabled_get(chain_gui_delta_slider()), expected ? EINA_FALSE : EINA_TRUE);
    EXPECT_EQ(elm_object_disabled_get(chain_gui_freq_slider()), expected ? EINA_FALSE : EINA_TRUE);
    EXPECT_FALSE(elm_object_disabled_get(chain_gui_mode_check()));
    // Every panel's pitch control follows at once, packed or not.
    const Eina_Bool pitch_disabled = expected ? EINA_FALSE : EINA_TRUE;
    EXPECT_EQ(elm_object_disabled_get(sine_robin_gui_widgets().center_slider), pitch_disabled);
    EXPECT_EQ(elm_object_disabled_get(sine_grass_gui_widgets().freq_slider), pitch_disabled);
    EXPECT_EQ(elm_object_disabled_get(nadelper_gui_widgets().lowest_freq_slider), pitch_disabled);
    EXPECT_EQ(elm_object_disabled_get(spratz_gui_widgets().samplerate_slider), pitch_disabled);
    // Samplecast in "select one": the output register's factor slider.
    EXPECT_EQ(elm_object_disabled_get(samplecast_gui_widgets().register_sliders[samplecast_get_mode_opt()]),
              pitch_disabled);
    // A disabled pitch control says why on its caption (in short; the tip
    // has it in full); an enabled one not.
    for (Evas_Object* pitch : {chain_gui_delta_slider(), chain_gui_freq_slider(), sine_robin_gui_widgets().center_slider,
                               sine_grass_gui_widgets().freq_slider, nadelper_gui_widgets().lowest_freq_slider,
                               spratz_gui_widgets().samplerate_slider}) {
      const char* caption = elm_object_text_get(pitch);
      const bool says_why = caption && std::strstr(caption, gorlax_panel_pitch_reason_short);
      EXPECT_EQ(says_why, expected == 0) << (caption ? caption : "(no caption)");
    }
    for (int r = 0; r < samplecast_num_registers; ++r) {
      const char* caption = elm_object_text_get(samplecast_gui_widgets().register_sliders[r]);
      const bool disabled = elm_object_disabled_get(samplecast_gui_widgets().register_sliders[r]);
      EXPECT_STREQ(caption, disabled ? gorlax_panel_pitch_reason_vertical : ("reg " + std::to_string(r)).c_str());
    }
    EXPECT_EQ(sine_robin_get_self_control(), expected);
    EXPECT_EQ(sine_grass_get_self_control(), expected);
    EXPECT_EQ(nadelper_get_self_control(), expected);
    EXPECT_EQ(samplecast_get_self_control(), expected);
    EXPECT_EQ(spratz_get_self_control(), expected);
  }
}

bool has_letter(const char* text) {
  for (const char* c = text; c && *c; ++c) {
    if (*c == '%') {  // skip the number's conversion ("%1.2f")
      while (c[1] && !std::isalpha(static_cast<unsigned char>(c[1]))) ++c;
      if (c[1]) ++c;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(*c))) return true;
  }
  return false;
}

// Every slider and check of every panel says what it sets: a slider by a
// word in its unit format or its caption, and each has a tooltip (check
// boxes keep their own texts; "1" ... "128" say it only there).
TEST_F(MainWindow, EveryControlOfEveryPanelSaysWhatItSets) {
  int sliders = 0, checks = 0;
  for (int p = 0; p < generator_count; ++p) {
    SCOPED_TRACE(p);
    gui_test_choose_radio(w.gen_radios[p], p);
    for (Evas_Object* s : widgets_of(w.box_cd, "elm_slider")) {
      if (!evas_object_visible_get(s)) continue;
      ++sliders;
      const char* format = elm_slider_unit_format_get(s);
      const char* caption = elm_object_text_get(s);
      EXPECT_TRUE(has_letter(format) || has_letter(caption)) << format << " has no caption";
      EXPECT_NE(elm_object_tooltip_style_get(s), nullptr) << format << " has no tooltip";
    }
    for (Evas_Object* c : widgets_of(w.box_cd, "elm_check")) {
      if (!evas_object_visible_get(c)) continue;
      ++checks;
      EXPECT_NE(elm_object_tooltip_style_get(c), nullptr) << elm_object_text_get(c) << " has no tooltip";
    }
  }
  gui_test_choose_radio(w.gen_radios[0], 0);
  // Chain 2, SineRobin 6, SineGrass 3, Nadelper 6, Samplecast 11 (the
  // magnification only in "multiply all"), Spratz 4; checks 1 + 9 + 1.
  EXPECT_EQ(sliders, 32);
  EXPECT_EQ(checks, 11);
  // Captions in the panels' own words where the unit format has none.
  EXPECT_STREQ(elm_object_text_get(chain_gui_delta_slider()), "step size - set by keys");
  EXPECT_STREQ(elm_object_text_get(chain_gui_freq_slider()), "band freq - set by keys");
}

// A slider's value text grows and shrinks as it moves; the panels' rows must
// not widen the window then, or everything in it shifts sideways while the
// player plays (long captions on a disabled pitch slider did).
TEST_F(MainWindow, MovingAPanelsSlidersDoesNotResizeTheWindow) {
  for (int p = 0; p < generator_count; ++p) {
    SCOPED_TRACE(p);
    gui_test_choose_radio(w.gen_radios[p], p);
    gui_test_pump();
    Evas_Coord before = 0, now = 0;
    evas_object_size_hint_min_get(w.winbox, &before, nullptr);
    for (Evas_Object* s : widgets_of(w.box_cd, "elm_slider")) {
      if (!evas_object_visible_get(s)) continue;
      const double value = elm_slider_value_get(s);
      double lo = 0.0, hi = 0.0;
      elm_slider_min_max_get(s, &lo, &hi);
      for (double v : {hi, lo, value}) {
        elm_slider_value_set(s, v);  // the display only: no callback runs
        gui_test_pump();
        evas_object_size_hint_min_get(w.winbox, &now, nullptr);
        EXPECT_EQ(now, before) << elm_slider_unit_format_get(s) << " at " << v;
      }
    }
  }
  gui_test_choose_radio(w.gen_radios[0], 0);
}

TEST_F(MainWindow, ChainPanelControlsSetTheGenerator) {
  testing::internal::CaptureStdout();
  gui_test_move_slider(chain_gui_delta_slider(), 0.5);
  gui_test_move_slider(chain_gui_freq_slider(), 440.0);
  elm_check_state_set(chain_gui_mode_check(), EINA_TRUE);
  evas_object_smart_callback_call(chain_gui_mode_check(), "changed", nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(get_chain_delta(), 0.5f);
  EXPECT_FLOAT_EQ(get_sined_chain_freq(), 440.0f);
  EXPECT_EQ(get_chain_mode(), 1);
  EXPECT_NE(out.find("Yis chain_delta_slider_fun\nCHAINDELTA 0.500000\n"), std::string::npos);
  EXPECT_NE(out.find("Yis sined_chain_freq_slider_fun\nSINEDCHAINFREQ 440.000000\n"), std::string::npos);
  EXPECT_NE(out.find("Yis chain_mode_check_fun\nCHAINMODE 1\n"), std::string::npos);

  // The setters move the controls without running their callbacks.
  chain_delta_slider_set(0.7f);
  chain_freq_slider_set(1000.0f);
  EXPECT_NEAR(elm_slider_value_get(chain_gui_delta_slider()), 0.7, 1e-6);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(chain_gui_freq_slider()), 1000.0);
  EXPECT_FLOAT_EQ(get_chain_delta(), 0.5f);
  EXPECT_FLOAT_EQ(get_sined_chain_freq(), 440.0f);

  // Only the low byte of the check value counts.
  const struct {
    int value;
    bool on;
  } checks[] = {{256, false}, {257, true}, {0, false}, {1, true}, {0x1200, false}};
  for (const auto& c : checks) {
    chain_mode_check_set(c.value);
    EXPECT_EQ(elm_check_state_get(chain_gui_mode_check()) == EINA_TRUE, c.on) << c.value;
  }
  EXPECT_EQ(get_chain_mode(), 1);  // the check's setter leaves the generator alone
  set_chain_mode(0);
  set_chain_delta(0.2f);
  set_sined_chain_freq(500.0f);
}

TEST_F(MainWindow, ScopeImageShowsTheScopesOwnPixelBuffer) {
  Evas_Object* im = oszillo_gui_image();
  int iw = 0, ih = 0;
  evas_object_image_size_get(im, &iw, &ih);
  EXPECT_EQ(iw, im_width);
  EXPECT_EQ(ih, im_height);
  EXPECT_EQ(evas_object_image_data_get(im, EINA_FALSE), oszillo_pixels());
  EXPECT_EQ(evas_object_image_colorspace_get(im), EVAS_COLORSPACE_ARGB8888);
  Evas_Coord min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  evas_object_size_hint_min_get(im, &min_w, &min_h);
  evas_object_size_hint_max_get(im, &max_w, &max_h);
  EXPECT_EQ(min_w, 1000);
  EXPECT_EQ(min_h, 200);
  EXPECT_EQ(max_w, 1000);
  EXPECT_EQ(max_h, 200);
}

TEST_F(MainWindow, ZoomSliderSetsTheSamplesPerColumn) {
  Evas_Object* s = oszillo_gui_slider();
  EXPECT_STREQ(elm_slider_unit_format_get(s), "%1.0f resol");
  double lo = 0, hi = 0;
  elm_slider_min_max_get(s, &lo, &hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 16.0);
  EXPECT_EQ(elm_slider_value_get(s), 1.0);
  const struct {
    double value;
    int size;
  } cases[] = {{3.6, 4}, {2.5, 3}, {16.0, 16}, {1.2, 1}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    gui_test_move_slider(s, c.value);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_pixels_group_size(), c.size) << c.value;
    EXPECT_EQ(out, "Yis oszillo_resolution_slider_fun\nnew pixels_group_size " + std::to_string(c.size) + "\n");
  }
}

// The window as the buffer engine renders it: the main loop renders the
// canvas when it falls idle.
const std::uint32_t* render_window(int* stride) {
  gui_test_pump();
  Ecore_Evas* ee = ecore_evas_ecore_evas_get(gui_test_evas());
  ecore_evas_geometry_get(ee, nullptr, nullptr, stride, nullptr);
  return static_cast<const std::uint32_t*>(ecore_evas_buffer_pixels_get(ee));
}

bool every_column_has_white(const std::uint32_t* px) {
  for (int x = 0; x < im_width; ++x) {
    bool white = false;
    for (int y = 0; y < im_height && !white; ++y) white = px[y * im_width + x] == 0xFFFFFFFF;
    if (!white) return false;
  }
  return true;
}

TEST_F(MainWindow, TimerDrawsACaptureWhileANoteSoundsAndTheWindowShowsIt) {
  set_pixels_group_size(1);
  oszillo_set_schweif(10);  // no animation step in between
  // A colour that no frame paints, shown once.
  constexpr std::uint32_t kPoison = 0xFF102030;
  std::uint32_t* px = oszillo_pixels();
  int stride = 0;
  Evas_Coord ix = 0, iy = 0, sx = 0, sy = 0, sw = 0, sh = 0;
  evas_object_geometry_get(oszillo_gui_image(), &ix, &iy, nullptr, nullptr);
  evas_object_geometry_get(w.scr_oszillo, &sx, &sy, &sw, &sh);
  ASSERT_GT(sw, 100);
  ASSERT_EQ(sh, im_height);
  // A capture of an earlier test's lead-out may still be drawn by the timer
  // while the window renders, over the poison: then poison and render again.
  const std::uint32_t* shown = nullptr;
  for (int i = 0; i < 20; ++i) {
    std::fill_n(px, im_width * im_height, kPoison);
    evas_object_image_data_update_add(oszillo_gui_image(), 0, 0, im_width, im_height);
    shown = render_window(&stride);
    ASSERT_NE(shown, nullptr);
    if ((shown[(iy + 150) * stride + ix + 500] & 0xFFFFFF) == (kPoison & 0xFFFFFF)) break;
  }
  ASSERT_EQ(shown[(iy + 150) * stride + ix + 500] & 0xFFFFFF, kPoison & 0xFFFFFF);

  ASSERT_EQ(note_on(46), 0);
  for (int i = 0; i < 400 && !every_column_has_white(px); ++i) {
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(every_column_has_white(px)) << "no frame was drawn";
  ASSERT_EQ(note_off(46), 0);
  // With one sample per column the frame erases and paints every column, so
  // white lies in every column and the poison only where nothing was drawn.
  // The window shows the new pixels wherever the scroller lets the image
  // be seen (the marker square is translucent, and the scroller's theme
  // shades its inner right and bottom edges: both are left out).
  shown = render_window(&stride);
  // The window may still have settled its layout after the first render
  // (a few pixels lower): compare where the scope lies now.
  evas_object_geometry_get(oszillo_gui_image(), &ix, &iy, nullptr, nullptr);
  evas_object_geometry_get(w.scr_oszillo, &sx, &sy, &sw, &sh);
  ASSERT_EQ(sh, im_height);
  int compared = 0;
  for (int y = 0; y < im_height - 16; ++y)
    for (int x = 0; x < sw - 16; ++x) {
      if (x < 20 && y < 20) continue;
      const std::uint32_t want = px[y * im_width + (sx - ix) + x];
      ASSERT_EQ(shown[(sy + y) * stride + sx + x] & 0xFFFFFF, want & 0xFFFFFF) << "(" << x << ", " << y << ")";
      ++compared;
    }
  EXPECT_GT(compared, 100 * im_height);
}

TEST_F(MainWindow, AboutPrintsTheStatusAndReplaysTheNameAnimation) {
  // The lead-out of the last note has been played.
  for (int i = 0; i < 100 && playsth.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  oszillo_set_schweif(10);  // the animation is over
  testing::internal::CaptureStdout();
  evas_object_smart_callback_call(w.btn_about, "clicked", nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Yis btn_about_fun\nplaysth=0, current_sound_function=1, \n"), std::string::npos) << out;
  // The running output's period and latency: the silent output's block.
  const std::string timing = "Output: None, 1024 frames per period, latency 21.3 ms";
  EXPECT_NE(out.find(timing + "\n"), std::string::npos) << out;
  EXPECT_TRUE(evas_object_visible_get(w.out_info));
  EXPECT_EQ(elm_object_text_get(w.out_info), timing);
  EXPECT_EQ(oszillo_get_schweif(), 0);
  // The timer takes it from its first step.
  for (int i = 0; i < 200 && oszillo_get_schweif() == 0; ++i) {
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(oszillo_get_schweif(), 1);
}

// Closing the window or "OK" stops the output and makes the main loop
// return. ctest runs each in a process of its own; run together, the second
// finds the output already stopped by the first.
bool output_stopped_here = false;

struct DoneRequest {
  Evas_Object* obj;
  const char* signal;
  std::string out;
  bool fired = false;
};

// Sends the request from inside the running main loop, as the toolkit does.
// While the output still runs, a recording is under way: it is written and
// its status line printed before the request returns.
void expect_done_stops_output_and_loop(Evas_Object* obj, const char* signal) {
  char rec_dir[] = "/tmp/gorlax-win-XXXXXX";
  ASSERT_NE(mkdtemp(rec_dir), nullptr);
  const std::string dir = std::string(rec_dir) + "/";
  out_txt_set_dir(dir.c_str());
  const bool recording = !output_stopped_here;
  if (recording) {
    ASSERT_EQ(note_on(60), 0);
    outTxtRec();
    for (int i = 0; i < 500 && getTxtBuffIndex() < 5 * 1024; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(getTxtBuffIndex(), 5 * 1024);
  }
  DoneRequest req{obj, signal, {}};
  ecore_timer_add(
      0.01,
      [](void* data) -> Eina_Bool {
        auto* r = static_cast<DoneRequest*>(data);
        testing::internal::CaptureStdout();
        evas_object_smart_callback_call(r->obj, r->signal, nullptr);
        r->out = testing::internal::GetCapturedStdout();
        r->fired = true;
        return ECORE_CALLBACK_CANCEL;
      },
      &req);
  Ecore_Timer* guard = ecore_timer_add(
      5.0,
      [](void*) -> Eina_Bool {
        ADD_FAILURE() << "the main loop did not return";
        elm_exit();
        return ECORE_CALLBACK_CANCEL;
      },
      nullptr);
  elm_run();
  ecore_timer_del(guard);
  ASSERT_TRUE(req.fired);
  EXPECT_NE(req.out.find("Yis OK\n"), std::string::npos);
  if (recording) {
    EXPECT_NE(req.out.find("Killed the none thread.\n"), std::string::npos) << req.out;
    const std::size_t at = req.out.find(dir);
    ASSERT_NE(at, std::string::npos) << req.out;
    const std::size_t end = req.out.find(".txt written.\n", at);
    ASSERT_EQ(end, at + dir.size() + 7) << req.out;
    const std::vector<std::string> lines = gtest_support::read_lines(req.out.substr(at, end + 4 - at));
    EXPECT_GE(lines.size(), 5u * 1024u);
    EXPECT_EQ(lines.size() % 1024, 0u);
  }
  output_stopped_here = true;
  const unsigned long passes = gorlax_out_none_passes();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(gorlax_out_none_passes(), passes);
  out_txt_set_dir("/tmp/");
  std::filesystem::remove_all(dir);
}

TEST_F(MainWindow, ZClosingTheWindowStopsTheOutputAndTheLoop) {
  expect_done_stops_output_and_loop(win, "delete,request");
}

TEST_F(MainWindow, ZOkButtonStopsTheOutputAndTheLoop) {
  const MainGuiWidgets& ww = gorlax_main_gui_widgets();
  expect_done_stops_output_and_loop(ww.btn_exit, "clicked");
}

}  // namespace

namespace {

// Lets the silent output mix a few blocks (about 21 ms each).
void let_blocks_pass() {
  const unsigned long before = gorlax_out_none_passes();
  for (int i = 0; i < 300 && gorlax_out_none_passes() < before + 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

// The level meter beside the volume: the peak of what was played since its
// last step, "CLIP" lit from a step that saw full scale and held for a
// second of the main loop's clock, whatever plays meanwhile.
TEST_F(MainWindow, LevelMeterShowsThePeakAndHoldsAClipForASecond) {
  ASSERT_EQ(out_m.load(), none);
  const float volume = get_mix_volume();
  let_blocks_pass();
  misch_gui_meter_step(100.0);
  EXPECT_EQ(misch_gui_meter_level(), 0.0) << "silence";
  EXPECT_FALSE(misch_gui_meter_clip());

  // One quiet voice: a level, no clip.
  set_mix_volume(0.05f);
  ASSERT_EQ(note_on(60), 0);
  let_blocks_pass();
  misch_gui_meter_step(100.05);
  EXPECT_GT(misch_gui_meter_level(), 0.0);
  EXPECT_LT(misch_gui_meter_level(), 1.0);
  EXPECT_FALSE(misch_gui_meter_clip());
  gui_test_all_notes_off();

  // Sixteen voices at the loudest volume pass full scale.
  set_mix_volume(1.5f);
  for (int n = 40; n < 56; ++n) ASSERT_EQ(note_on(n), 0);
  let_blocks_pass();
  misch_gui_meter_step(101.0);
  EXPECT_EQ(misch_gui_meter_level(), 1.0);
  EXPECT_TRUE(misch_gui_meter_clip());
  set_mix_volume(0.05f);  // the lead-out after the last note stays quiet
  gui_test_all_notes_off();
  let_blocks_pass();
  let_blocks_pass();
  misch_gui_meter_step(101.5);  // the lead-out, then silence: drained
  misch_gui_meter_step(101.95);
  EXPECT_EQ(misch_gui_meter_level(), 0.0);
  EXPECT_TRUE(misch_gui_meter_clip()) << "held for a second";
  misch_gui_meter_step(102.05);
  EXPECT_FALSE(misch_gui_meter_clip()) << "released after a second";
  set_mix_volume(volume);
}
