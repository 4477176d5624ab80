// The Spratz panel in the real window on the buffer engine: its sliders after
// the radio selects it and their moves on the generator, including a depth
// the generator refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generators/gorlax_spratz.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

const SpratzGuiWidgets& w = spratz_gui_widgets();
using gtest_support::capture_stdout;

class SpratzPanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    gui_test_choose_radio(gorlax_main_gui_widgets().gen_radios[5], 5);
  }
  void TearDown() override { gui_test_self_control(false); }
};

TEST_F(SpratzPanel, SlidersInPlaceAfterTheRadio) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  const std::vector<Evas_Object*> panel = {w.y_fact_slider, w.x_fact_slider, w.depth_slider, w.samplerate_slider};
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  for (Evas_Object* o : panel) EXPECT_TRUE(evas_object_visible_get(o));
  gui_test_expect_slider(w.y_fact_slider, "%1.2f y_fact", 0.01, 5.0, 0.793f);
  gui_test_expect_slider(w.x_fact_slider, "%1.2f x_fact", 0.01, 5.0, 0.475f);
  gui_test_expect_slider(w.depth_slider, "%1.0f depth", 0.01, 16.0, 9.0);
  gui_test_expect_slider(w.samplerate_slider, "%1.2f samplerate", 7.0, 16000.0, 64.0);

  // Only the samples per cycle depend on self control, at once and after
  // packing again.
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    gui_test_self_control(on);
    EXPECT_EQ(elm_object_disabled_get(w.samplerate_slider), on ? EINA_FALSE : EINA_TRUE);
    gui_test_choose_radio(m.gen_radios[0], 0);
    gui_test_choose_radio(m.gen_radios[5], 5);
    EXPECT_EQ(elm_object_disabled_get(w.samplerate_slider), on ? EINA_FALSE : EINA_TRUE);
    for (Evas_Object* o : {w.y_fact_slider, w.x_fact_slider, w.depth_slider}) EXPECT_FALSE(elm_object_disabled_get(o));
  }
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
}

TEST_F(SpratzPanel, SliderMovesReachTheGenerator) {
  struct Move {
    Evas_Object* slider;
    double value;
    const char* trace;
    float held;     // what the generator holds afterwards
    bool accepted;  // a new settings generation
  };
  const Move moves[] = {
      // Exactly 1 is allowed (the path's limit form).
      {w.y_fact_slider, 1.0, "Yis spratz_y_fact_slider_fun\nSamplecast y_fact 1.000000\n", 1.0f, true},
      {w.x_fact_slider, 0.6, "Yis spratz_x_fact_slider_fun\nSamplecast x_fact 0.600000\n", 0.6f, true},
      // Halves round away from zero.
      {w.depth_slider, 12.5, "Yis spratz_depth_slider_fun\nSamplecast depth 13\n", 13.0f, true},
      // 0.3 rounds to 0, which the generator ignores: the slider shows the
      // depth in force.
      {w.depth_slider, 0.3, "Yis spratz_depth_slider_fun\nSamplecast depth 13\n", 13.0f, false},
      {w.samplerate_slider, 100.0, "Yis spratz_samplerate_slider_fun\nSamplecast samplerate 100.000000\n", 100.0f,
       true},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.trace);
    const int generation = spratz_get_degrade_id();
    const std::string out = capture_stdout([&] { gui_test_move_slider(mv.slider, mv.value); });
    EXPECT_NE(out.find(mv.trace), std::string::npos) << out;
    EXPECT_EQ(spratz_get_degrade_id() != generation, mv.accepted);
    EXPECT_DOUBLE_EQ(elm_slider_value_get(mv.slider), mv.accepted ? mv.value : mv.held);
  }
  EXPECT_EQ(spratz_get_y_fact(), 1.0f);
  EXPECT_EQ(spratz_get_x_fact(), 0.6f);
  EXPECT_EQ(spratz_get_depth(), 13);
  EXPECT_EQ(spratz_get_samplerate(), 100.0f);

  // The setters move the sliders without touching the generator.
  const int generation = spratz_get_degrade_id();
  spratz_y_fact_slider_set(2.0f);
  spratz_x_fact_slider_set(3.0f);
  spratz_depth_slider_set(4.0f);
  spratz_samplerate_slider_set(500.0f);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.y_fact_slider), 2.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.x_fact_slider), 3.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.depth_slider), 4.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.samplerate_slider), 500.0);
  EXPECT_EQ(spratz_get_degrade_id(), generation);
  EXPECT_EQ(spratz_get_depth(), 13);
}

}  // namespace
