// The window built where its theme files are broken or missing: it says
// which file and style it could not load, and the controls that do not
// depend on them work.
#include <gtest/gtest.h>

#include <string>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_sine_robin.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_misch_gui_elm.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "tests/gui_fixture.h"

namespace {

class NoThemes : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override { ASSERT_NE(win, nullptr); }
};

TEST_F(NoThemes, BuildNamesEachFileAndStyleItCouldNotLoad) {
  // Data files are looked up in GORLAX_DATA_DIR (this folder) only, and
  // named by their full path.
  const std::string& out = gui_test_build_output();
  const std::string dir = GORLAX_NO_THEMES_DIR "/";
  EXPECT_NE(out.find("Could not load the style \"mulbutt\" from " + dir +
                     "mulbu.edj (the file is broken or lacks the style)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Could not load the style \"knob_volume\" from " + dir + "slider2.edj (the file is missing)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Could not load the style \"knob_fine\" from " + dir +
                     "slider4.edj (the file is broken or lacks the style)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Could not load the background image " + dir + "gorsf1.png"), std::string::npos) << out;
  EXPECT_NE(out.find("b b b b\n"), std::string::npos);
  Evas_Object* fresh = elm_button_add(win);
  EXPECT_FALSE(elm_object_style_set(fresh, "mulbutt"));
  evas_object_del(fresh);
}

TEST_F(NoThemes, ControlsThatDoNotNeedThemFunction) {
  gui_test_key_down("q", "q", false);
  EXPECT_EQ(note_is_set(46), 0);
  gui_test_key_up("q", "q", false);
  EXPECT_EQ(misch_num_nts(), 0);

  Evas_Object* vol = misch_gui_vol_slider();
  elm_slider_value_set(vol, 1.5);
  evas_object_smart_callback_call(vol, "delay,changed", nullptr);
  EXPECT_FLOAT_EQ(get_mix_volume(), 1.5f);

  const MainGuiWidgets& w = gorlax_main_gui_widgets();
  elm_radio_value_set(w.gen_radios[5], 5);
  evas_object_smart_callback_call(w.gen_radios[5], "changed", nullptr);
  EXPECT_EQ(current_sound_function.load(), 7);

  // Self control still reaches the Chain panel (the keyboard's handlers
  // are connected even without its look).
  elm_layout_signal_emit(btn_mul2, "igj", "notone");
  gui_test_pump();
  EXPECT_EQ(chain_get_self_control(), 1);
  EXPECT_FALSE(elm_object_disabled_get(chain_gui_delta_slider()));
}

// The fine height slider falls back to the toolkit's plain slider and works.
TEST_F(NoThemes, HeightSliderKeepsThePlainLook) {
  Evas_Object* height = sine_robin_gui_widgets().height_slider;
  const char* group = nullptr;
  edje_object_file_get(elm_layout_edje_get(height), nullptr, &group);
  EXPECT_STREQ(group, "elm/slider/horizontal/default");
  EXPECT_STREQ(elm_slider_unit_format_get(height), "%1.6f height");
  elm_slider_value_set(height, 0.25);
  evas_object_smart_callback_call(height, "delay,changed", nullptr);
  EXPECT_EQ(sine_robin_get_distrib_height(), 0.25f);
}

}  // namespace
