// The SineGrass panel in the real window on the buffer engine: its controls
// after the radio selects it, their moves on the generator, and the rules by
// which the eight bit boxes set the length variation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_misch.h"
#include "generators/gorlax_sine_grass.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

using gtest_support::capture_stdout;
const SineGrassGuiWidgets& w = sine_grass_gui_widgets();

int boxes_on() {
  int mask = 0;
  for (int b = 0; b < 8; ++b)
    if (elm_check_state_get(w.checks[b])) mask |= 1 << b;
  return mask;
}

class SineGrassPanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    gui_test_choose_radio(gorlax_main_gui_widgets().gen_radios[2], 2);
  }
  void TearDown() override {
    gui_test_all_notes_off();
    gui_test_self_control(false);
  }
};

TEST_F(SineGrassPanel, ControlsInPlaceAfterTheRadio) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  const std::vector<Evas_Object*> panel = {w.freq_slider, w.mowed_check, w.hill_fraction_slider,
                                           w.box_check,   w.box_radio,   w.variation_slider};
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  for (Evas_Object* o : panel) EXPECT_TRUE(evas_object_visible_get(o));
  EXPECT_EQ(gui_test_box_children(w.box_check), std::vector<Evas_Object*>(w.checks, w.checks + 8));
  EXPECT_EQ(gui_test_box_children(w.box_radio), std::vector<Evas_Object*>(w.radios, w.radios + 4));

  gui_test_expect_slider(w.freq_slider, "%1.2f SG_FREQ", 20.0, 10000.0, 100.8f);
  gui_test_expect_slider(w.hill_fraction_slider, "%1.2f hill frac", 0.0, 1.0, 0.1f);
  gui_test_expect_slider(w.variation_slider, "%1.2f var frac", 0.0, 1.0, 0.14f);
  EXPECT_STREQ(elm_object_text_get(w.mowed_check), "Mowe the grass!");
  EXPECT_FALSE(elm_check_state_get(w.mowed_check));
  const char* const weights[8] = {"1", "2", "4", "8", "16", "32", "64", "128"};
  for (int b = 0; b < 8; ++b) {
    EXPECT_STREQ(elm_object_text_get(w.checks[b]), weights[b]);
    EXPECT_FALSE(elm_check_state_get(w.checks[b]));
  }
  const char* const rules[4] = {"Free", "Solo", "Above", "Below"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(elm_object_text_get(w.radios[i]), rules[i]);

  // Only the frequency slider depends on self control, at once and after
  // packing again.
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    gui_test_self_control(on);
    EXPECT_EQ(elm_object_disabled_get(w.freq_slider), on ? EINA_FALSE : EINA_TRUE);
    gui_test_choose_radio(m.gen_radios[0], 0);
    gui_test_choose_radio(m.gen_radios[2], 2);
    EXPECT_EQ(elm_object_disabled_get(w.freq_slider), on ? EINA_FALSE : EINA_TRUE);
    for (Evas_Object* o : {w.mowed_check, w.hill_fraction_slider, w.variation_slider, w.checks[0], w.radios[0]})
      EXPECT_FALSE(elm_object_disabled_get(o));
  }
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  EXPECT_EQ(gui_test_box_children(w.box_check).size(), 8u);
  EXPECT_EQ(gui_test_box_children(w.box_radio).size(), 4u);
}

// The frequency and the variation act on the record the generator selected
// last: here the voice of a held note (440 Hz, half-wave 54 samples).
TEST_F(SineGrassPanel, ControlMovesReachTheGenerator) {
  ASSERT_EQ(note_on(69), 0);
  struct Move {
    Evas_Object* control;
    double value;  // check boxes: clicked
    const char* trace;
    std::function<bool()> holds;
  };
  const Move moves[] = {
      {w.mowed_check, 1, "Yis grass_mowed_check_fun\nGRASS_MOWED 1\n", [] { return sine_grass_get_grass_mowed() == 1; }},
      {w.hill_fraction_slider, 0.5, "Yis grass_hill_fraction_slider_fun\nGRASS_HILL_FRACTION 0.500000\n",
       [] { return sine_grass_get_grass_hill_fraction() == 0.5f; }},
      {w.variation_slider, 0.5,
       "Yis lawn_length_variation_frac_slider_fun\nLLVFa = 0.500000\nLLVFb = 0.500000\nLLVF = 0.500000\n"
       "LLVFc = 0.500000\nGRASS_HILL_FRACTION 27/54\n",
       [] {
         return sine_grass_get_lawn_length_variation_frac() == 0.5f &&
                sine_grass_params_lawn_length_variation_max_get() == 27;
       }},
      {w.freq_slider, 1000.0, "Yis sine_grass_freq_slider_fun\nSG_FREQ 1000.000000\n",
       [] { return sine_grass_params_sine_grass_freq_get() == 1000.0f; }},
      {w.mowed_check, 0, "GRASS_MOWED 0\n", [] { return sine_grass_get_grass_mowed() == 0; }},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.trace);
    const std::string out = capture_stdout([&] {
      if (mv.control == w.mowed_check)
        gui_test_click_check(mv.control);
      else
        gui_test_move_slider(mv.control, mv.value);
    });
    EXPECT_TRUE(mv.holds());
    EXPECT_NE(out.find(mv.trace), std::string::npos) << out;
  }
  // The voice's next block uses the new frequency: 48000 / 2000 = 24.
  for (int i = 0; i < 200 && sine_grass_params_lawn_length_get() != 24; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(sine_grass_params_lawn_length_get(), 24);

  // The setters move the controls without touching the generator.
  sine_grass_freq_slider_set(300.0f);
  sine_grass_grass_mowed_check_set(7);
  sine_grass_grass_hill_fraction_slider_set(0.9f);
  sine_grass_lawn_length_variation_frac_slider_set(0.2f);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.freq_slider), 300.0);
  EXPECT_TRUE(elm_check_state_get(w.mowed_check));
  EXPECT_NEAR(elm_slider_value_get(w.hill_fraction_slider), 0.9, 1e-6);
  EXPECT_NEAR(elm_slider_value_get(w.variation_slider), 0.2, 1e-6);
  EXPECT_EQ(sine_grass_get_grass_mowed(), 0);
  EXPECT_EQ(sine_grass_get_grass_hill_fraction(), 0.5f);
  EXPECT_EQ(sine_grass_get_lawn_length_variation_frac(), 0.5f);
  sine_grass_grass_mowed_check_set(0);
  EXPECT_FALSE(elm_check_state_get(w.mowed_check));
}

// One click after another, each under the rule chosen before it; the boxes'
// value becomes the variation (value / 255), the slider follows.
TEST_F(SineGrassPanel, BoxRulesSetTheVariation) {
  ASSERT_EQ(note_on(69), 0);  // a record with a half-wave of 54 samples
  struct Click {
    int rule;  // 0 "Free", 1 "Solo", 2 "Above", 3 "Below"
    int box;   // 0 "1" ... 7 "128"
    int combined;
    int on;  // boxes on afterwards, as bits
  };
  const Click clicks[] = {
      {0, 2, 4, 0x04},    {0, 4, 20, 0x14},  // "Free": "4" then "16"
      {0, 2, 16, 0x10},                      // "4" again
      {1, 3, 8, 0x08},                       // "Solo": only "8"
      {1, 3, 8, 0x08},                       // a click that turns it off leaves it on
      {2, 4, 240, 0xF0},                     // "Above": "16" ... "128"
      {3, 4, 31, 0x1F},                      // "Below": "1" ... "16"
      {0, 5, 63, 0x3F},   {0, 6, 127, 0x7F}, {0, 7, 255, 0xFF},  // "Free": all eight
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(testing::Message() << "rule " << c.rule << " box " << c.box);
    gui_test_choose_radio(w.radios[c.rule], c.rule);
    const std::string out = capture_stdout([&] { gui_test_click_check(w.checks[c.box]); });
    EXPECT_EQ(sine_grass_gui_combined_state(), c.combined);
    EXPECT_EQ(boxes_on(), c.on);
    const float frac = static_cast<float>(c.combined / 255.0);
    EXPECT_EQ(sine_grass_get_lawn_length_variation_frac(), frac);
    EXPECT_DOUBLE_EQ(elm_slider_value_get(w.variation_slider), frac);
    EXPECT_EQ(sine_grass_params_lawn_length_variation_max_get(), static_cast<int>(54.0f * frac));
    char line[64];
    std::snprintf(line, sizeof line, "Ind %i Combined %i\n", c.box, c.combined);
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  // All eight on: the variation is the whole half-wave, the slider at 1.00.
  EXPECT_EQ(sine_grass_get_lawn_length_variation_frac(), 1.0f);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.variation_slider), 1.0);
}

}  // namespace
