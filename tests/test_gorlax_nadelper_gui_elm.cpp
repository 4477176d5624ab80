// The Nadelper panel in the real window on the buffer engine: its controls
// after the radio selects it, their moves on the generator (each ladder
// setting rebuilds the selected record's ladder), and the random range kept
// within the step size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generators/gorlax_nadelper.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

const NadelperGuiWidgets& w = nadelper_gui_widgets();
using gtest_support::capture_stdout;

class NadelperPanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    gui_test_choose_radio(gorlax_main_gui_widgets().gen_radios[3], 3);
  }
  void TearDown() override { gui_test_self_control(false); }
};

TEST_F(NadelperPanel, ControlsInPlaceAfterTheRadio) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  const std::vector<Evas_Object*> panel = {w.nadel_size_slider,     w.num_freqs_slider,
                                           w.lowest_freq_slider,    w.highest_freq_slider,
                                           w.freq_step_size_slider, w.random_step_size_active_check,
                                           w.step_size_random_range_slider};
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  for (Evas_Object* o : panel) EXPECT_TRUE(evas_object_visible_get(o));

  gui_test_expect_slider(w.nadel_size_slider, "%1.3f VERSTAERK.", 0.001, 0.5, 0.1f);
  gui_test_expect_slider(w.num_freqs_slider, "%1.0f NUM_FREQS", 0.0, 100.0, 40.0);
  // The generator's own record holds period 0, below the range.
  gui_test_expect_slider(w.lowest_freq_slider, "%1.0f LOWEST_FREQ", 1.0, 1000.0, 1.0);
  gui_test_expect_slider(w.highest_freq_slider, "%1.0f HIGHEST_FREQ", 1.0, 20000.0, 20000.0);
  gui_test_expect_slider(w.freq_step_size_slider, "%1.0f FREQ_STEP_SIZE", 1.0, 100.0, 10.0);
  gui_test_expect_slider(w.step_size_random_range_slider, "%1.0f RANDOM_RANGE", 1.0, 10.0, 1.0);
  EXPECT_STREQ(elm_object_text_get(w.random_step_size_active_check), "RANDOM_STEP_SIZE!");
  EXPECT_FALSE(elm_check_state_get(w.random_step_size_active_check));

  // Only the lowest-period slider depends on self control, at once and
  // after packing again.
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    gui_test_self_control(on);
    EXPECT_EQ(elm_object_disabled_get(w.lowest_freq_slider), on ? EINA_FALSE : EINA_TRUE);
    gui_test_choose_radio(m.gen_radios[0], 0);
    gui_test_choose_radio(m.gen_radios[3], 3);
    EXPECT_EQ(elm_object_disabled_get(w.lowest_freq_slider), on ? EINA_FALSE : EINA_TRUE);
    for (Evas_Object* o : panel) {
      if (o != w.lowest_freq_slider) {
        EXPECT_FALSE(elm_object_disabled_get(o));
      }
    }
  }
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
}

// Integer settings take the value truncated; each ladder setting rebuilds
// the ladder of the record the generator selected (its own, no note sounds).
TEST_F(NadelperPanel, ControlMovesReachTheGeneratorAndRebuildTheLadder) {
  struct Move {
    Evas_Object* control;
    double value;  // the check box: clicked
    const char* trace;
    std::function<bool()> holds;
  };
  const Move moves[] = {
      {w.nadel_size_slider, 0.25, "Yis nadelper_nadel_size_slider_fun\nNADEL_SIZE 0.250000\n",
       [] { return nadelper_get_nadel_size() == 0.25f; }},
      {w.lowest_freq_slider, 500.9, "Yis nadelper_lowest_freq_slider_fun\nF0 = 500, F1 = 510, F2 = 520, ",
       [] { return nadelper_params_lowest_freq_get() == 500; }},
      // The label may show 40 while 39 is stored.
      {w.num_freqs_slider, 39.7, "Yis nadelper_num_freqs_slider_fun\n", [] { return nadelper_get_num_freqs() == 39; }},
      {w.highest_freq_slider, 520.0, "F2 = 520, \nHIGHEST_FREQ 520\n",
       [] { return nadelper_get_highest_freq() == 520; }},
      {w.freq_step_size_slider, 5.0, "F0 = 500, F1 = 505, F2 = 510, F3 = 515, F4 = 520, \nSTEP_SIZE 5, RANDOM_RANGE 1\n",
       [] { return nadelper_get_freq_step_size() == 5; }},
      {w.random_step_size_active_check, 1, "RANDOM_STEP_SIZE_ACTIVE 1\n",
       [] { return nadelper_get_random_step_size_active() == 1; }},
      {w.step_size_random_range_slider, 3.0, "Yis nadelper_step_size_random_range_slider_fun\n",
       [] { return nadelper_get_step_size_random_range() == 3; }},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.trace);
    const std::string out = capture_stdout([&] {
      if (mv.control == w.random_step_size_active_check)
        gui_test_click_check(mv.control);
      else
        gui_test_move_slider(mv.control, mv.value);
    });
    EXPECT_TRUE(mv.holds());
    EXPECT_NE(out.find(mv.trace), std::string::npos) << out;
  }
  // An accepted value leaves the slider where it was moved.
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.num_freqs_slider), 39.7);

  // The setters move the controls without touching the generator.
  nadelper_num_freqs_slider_set(7);
  nadelper_lowest_freq_slider_set(900);
  nadelper_highest_freq_slider_set(3000);
  nadelper_freq_step_size_slider_set(50);
  nadelper_step_size_random_range_slider_set(2);
  nadelper_random_step_size_active_check_set(0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.num_freqs_slider), 7.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.lowest_freq_slider), 900.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.highest_freq_slider), 3000.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.freq_step_size_slider), 50.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.step_size_random_range_slider), 2.0);
  EXPECT_FALSE(elm_check_state_get(w.random_step_size_active_check));
  nadelper_random_step_size_active_check_set(5);
  EXPECT_TRUE(elm_check_state_get(w.random_step_size_active_check));
  EXPECT_EQ(nadelper_get_num_freqs(), 39);
  EXPECT_EQ(nadelper_params_lowest_freq_get(), 500);
  EXPECT_EQ(nadelper_get_highest_freq(), 520);
  EXPECT_EQ(nadelper_get_freq_step_size(), 5);
  EXPECT_EQ(nadelper_get_step_size_random_range(), 3);
  EXPECT_EQ(nadelper_get_random_step_size_active(), 1);
}

// The step size moves from 10 to 4 while the random range is 7: the range
// slider's maximum becomes 4, which pulls its value and the stored range
// down to 4.
TEST_F(NadelperPanel, StepSizeKeepsTheRandomRangeWithinIt) {
  gui_test_move_slider(w.freq_step_size_slider, 10.0);
  gui_test_move_slider(w.step_size_random_range_slider, 7.0);
  ASSERT_EQ(nadelper_get_step_size_random_range(), 7);
  const std::string out = capture_stdout([] { gui_test_move_slider(w.freq_step_size_slider, 4.0); });
  double lo = 0.0, hi = 0.0;
  elm_slider_min_max_get(w.step_size_random_range_slider, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 1.0);
  EXPECT_DOUBLE_EQ(hi, 4.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.step_size_random_range_slider), 4.0);
  EXPECT_EQ(nadelper_get_step_size_random_range(), 4);
  EXPECT_EQ(nadelper_get_freq_step_size(), 4);
  EXPECT_NE(out.find("STEP_SIZE 4, RANDOM_RANGE 4\n"), std::string::npos) << out;
  // A larger step widens the range again; the value stays.
  gui_test_move_slider(w.freq_step_size_slider, 30.0);
  elm_slider_min_max_get(w.step_size_random_range_slider, &lo, &hi);
  EXPECT_DOUBLE_EQ(hi, 30.0);
  EXPECT_EQ(nadelper_get_step_size_random_range(), 4);
}

}  // namespace
