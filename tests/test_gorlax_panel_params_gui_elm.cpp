// The controls that panels build from parameter-table rows: every row of
// every generator gets a control with the row's range, start value and unit
// format (or a check box with its caption), and a refresh shows what the
// generator holds without fighting what the control already shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "generators/gorlax_generators.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_panel_elm.h"
#include "tests/gui_fixture.h"

namespace {

void nothing(void*, Evas_Object*, void*) {}

class PanelParams : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
};

TEST_F(PanelParams, EachRowsControlHasTheRowsRangeStartAndRefresh) {
  int built = 0;
  for (int position = 0; const generator_entry* g = generator_at(position); ++position) {
    for (const gorlax_param& p : g->params()) {
      if (p.own_control || p.type == param_type::choice || p.type == param_type::f32_array) continue;
      SCOPED_TRACE(std::string(g->label) + " " + p.key);
      ++built;
      Evas_Object* c = gorlax_panel_control_add(p, nothing, 1);
      ASSERT_NE(c, nullptr);
      if (p.type == param_type::on_off) {
        EXPECT_STREQ(elm_object_text_get(c), p.caption);
        EXPECT_EQ(elm_check_state_get(c), p.start != 0.0 ? EINA_TRUE : EINA_FALSE);
      } else {
        gui_test_expect_slider(c, p.format, p.min, p.max, std::clamp(p.start, p.min, p.max));
      }
      // The generator moves (a MIDI controller, a patch): the control follows.
      const double inside = p.type == param_type::on_off ? 1.0 : p.min + (p.max - p.min) / 4.0;
      const double before = gorlax_param_get(p);
      const double held = gorlax_param_set(p, inside);
      gorlax_panel_control_refresh(c, p);
      if (p.type == param_type::on_off)
        EXPECT_EQ(elm_check_state_get(c), EINA_TRUE);
      else
        EXPECT_EQ(elm_slider_value_get(c), held);
      gorlax_param_set(p, before);
      evas_object_del(c);
    }
  }
  EXPECT_GT(built, 15);
}

}  // namespace
