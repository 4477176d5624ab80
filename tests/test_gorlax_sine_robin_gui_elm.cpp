// The SineRobin panel in the real window on the buffer engine: its controls
// after the radio selects it, what their moves do to the generator, and the
// plot's pixels, read back from the Evas image that shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_distrib_plot.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

using gtest_support::capture_stdout;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
const SineRobinGuiWidgets& w = sine_robin_gui_widgets();

std::string text(Evas_Object* o) {
  const char* t = elm_object_text_get(o);
  return t ? t : "";
}

// The plot as the image shows it: its pixel data, row by row.
std::vector<std::uint32_t> image_row(int r) {
  int iw = 0, ih = 0;
  evas_object_image_size_get(w.image, &iw, &ih);
  EXPECT_EQ(iw, distrib_plot_width);
  EXPECT_EQ(ih, distrib_plot_height);
  const auto* data = static_cast<const std::uint32_t*>(evas_object_image_data_get(w.image, EINA_FALSE));
  EXPECT_EQ(data, sine_robin_gui_pixels()) << "the image shows the panel's buffer";
  if (!data) return {};
  return std::vector<std::uint32_t>(data + r * distrib_plot_width, data + (r + 1) * distrib_plot_width);
}

// A row of background with the curve's pixels in the given columns.
std::vector<std::uint32_t> expected_row(int r, const std::vector<int>& white_columns) {
  std::vector<std::uint32_t> row(distrib_plot_width, distrib_plot_background(r));
  for (int k : white_columns) row[k] = kWhite;
  return row;
}

std::vector<int> all_columns_but(int skip) {
  std::vector<int> cols;
  for (int k = 0; k < distrib_plot_width; ++k)
    if (k != skip) cols.push_back(k);
  return cols;
}

// The panel's start values, set through its controls.
void start_values() {
  gui_test_choose_radio(w.radios[2], 2);
  gui_test_move_slider(w.height_slider, 0.5);
  gui_test_move_slider(w.height_fine_frac_slider, 0.0);
  gui_test_move_slider(w.low_slider, 20.0);
  gui_test_move_slider(w.high_slider, 2048.0);
  gui_test_move_slider(w.center_slider, 0.5);
  gui_test_move_slider(w.plot_step_size_slider, 20.0);
}

class SineRobinPanel : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    const MainGuiWidgets& m = gorlax_main_gui_widgets();
    gui_test_choose_radio(m.gen_radios[1], 1);
  }
  void TearDown() override { gui_test_self_control(false); }
};

// The plot drawn at start-up: smooth shape, height 0.5, low 20, high 2048,
// step 20 and the generator's own record (centre 0.5). The peak index is
// 2028 x 0.5 = 1014, its column 1014 x 100 / 2048 = 49.5 -> 50; every other
// scanned entry is far below it. Runs first: later tests change the plot.
TEST_F(SineRobinPanel, AStartUpPlot) {
  EXPECT_EQ(image_row(0), expected_row(0, {50}));
  EXPECT_EQ(image_row(25), expected_row(25, {50}));
  EXPECT_EQ(image_row(48), expected_row(48, {50}));
  // The peak's run ends on row 48; the columns beside it lie on the bottom.
  EXPECT_EQ(image_row(49), expected_row(49, all_columns_but(50)));
  EXPECT_EQ(distrib_plot_background(0), 0xFF258300u);
  EXPECT_EQ(distrib_plot_background(25), 0xFF258380u);
  EXPECT_EQ(distrib_plot_background(49), 0xFF2583FAu);

  EXPECT_EQ(text(w.x_min_label), "20");
  EXPECT_EQ(text(w.x_max_label), "2048");
  EXPECT_EQ(text(w.max_label), "0.500000");
  EXPECT_EQ(text(w.max_shown_label), "0.500000");
  EXPECT_EQ(text(w.min_shown_label), "0.000000");
  // Columns 1 ... 99 show 34, 54, ... 1994 (column 0 would be 14, below low).
  EXPECT_EQ(text(w.left_shown_label), "34");
  EXPECT_EQ(text(w.right_shown_label), "1994");
}

TEST_F(SineRobinPanel, ControlsInPlaceAfterTheRadio) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  const std::vector<Evas_Object*> panel = {w.center_slider, w.height_slider,     w.height_fine_frac_slider,
                                           w.low_slider,    w.high_slider,       w.box_radio,
                                           w.image_table,   w.plot_step_size_slider};
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  for (Evas_Object* o : panel) EXPECT_TRUE(evas_object_visible_get(o));
  EXPECT_TRUE(evas_object_visible_get(w.image));

  gui_test_expect_slider(w.center_slider, "%1.2f center", 0.0, 1.0, 0.5);
  gui_test_expect_slider(w.height_slider, "%1.6f height", 0.0, 1.0, 0.5);
  gui_test_expect_slider(w.height_fine_frac_slider, "%1.0f heifinfra", 0.0, 200.0, 0.0);
  gui_test_expect_slider(w.low_slider, "%1.2f low", 20.0, 2048.0, 20.0);
  gui_test_expect_slider(w.high_slider, "%1.2f high", 20.0, 2048.0, 2048.0);
  gui_test_expect_slider(w.plot_step_size_slider, "%1.0f plt stp sz", 1.0, 40.0, 20.0);

  const char* const shapes[4] = {"Equal", "Spiky", "Smooth", "Umver"};
  EXPECT_EQ(gui_test_box_children(w.box_radio), std::vector<Evas_Object*>(w.radios, w.radios + 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(text(w.radios[i]), shapes[i]);
  EXPECT_EQ(elm_radio_value_get(w.radios[0]), 2);

  // The plot table: the image spans 3 x 3 cells, the eight labels around it.
  struct Cell {
    Evas_Object* obj;
    int col, row, span;
  };
  const Cell cells[] = {{w.max_label, 0, 1, 1},        {w.min_label, 0, 3, 1},        {w.exper_box, 1, 1, 3},
                        {w.max_shown_label, 4, 1, 1},  {w.min_shown_label, 4, 3, 1},  {w.x_min_label, 1, 4, 1},
                        {w.x_max_label, 3, 4, 1},      {w.left_shown_label, 1, 5, 1}, {w.right_shown_label, 3, 5, 1}};
  for (const Cell& c : cells) {
    int col = -1, row = -1, cs = 0, rs = 0;
    elm_table_pack_get(c.obj, &col, &row, &cs, &rs);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(cs, c.span);
    EXPECT_EQ(rs, c.span);
    EXPECT_TRUE(evas_object_visible_get(c.obj));
  }
  Evas_Coord iw = 0, ih = 0;
  evas_object_geometry_get(w.image, nullptr, nullptr, &iw, &ih);
  EXPECT_EQ(iw, distrib_plot_width);
  EXPECT_EQ(ih, distrib_plot_height);

  // The height slider wears the project's own style.
  EXPECT_STREQ(elm_object_style_get(w.height_slider), "knob_fine");
  const char* group = nullptr;
  edje_object_file_get(elm_layout_edje_get(w.height_slider), nullptr, &group);
  EXPECT_STREQ(group, "elm/slider/horizontal/knob_fine");

  // Only the centre slider depends on self control, at once and after
  // packing again.
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    gui_test_self_control(on);
    EXPECT_EQ(elm_object_disabled_get(w.center_slider), on ? EINA_FALSE : EINA_TRUE);
    gui_test_choose_radio(m.gen_radios[0], 0);
    gui_test_choose_radio(m.gen_radios[1], 1);
    EXPECT_EQ(elm_object_disabled_get(w.center_slider), on ? EINA_FALSE : EINA_TRUE);
    for (Evas_Object* o : {w.height_slider, w.height_fine_frac_slider, w.low_slider, w.high_slider,
                           w.plot_step_size_slider, w.radios[0]})
      EXPECT_FALSE(elm_object_disabled_get(o));
  }
  // Packed again, the panel holds the same widgets once each.
  EXPECT_EQ(gui_test_box_children(m.box_cd), panel);
  EXPECT_EQ(gui_test_box_children(w.box_radio).size(), 4u);
}

TEST_F(SineRobinPanel, ControlMovesReachTheGeneratorAndRedraw) {
  struct Move {
    Evas_Object* control;
    double value;  // radios: the state value
    const char* trace;
    std::function<bool()> holds;
  };
  const Move moves[] = {
      {w.center_slider, 0.25, "Yis sine_robin_center_slider_fun\nDISTRIB_CENTER 0.250000\n",
       [] { return sine_robin_get_distrib_center() == 0.25f; }},
      {w.height_slider, 0.75, "Yis sine_robin_height_slider_fun\n",
       [] { return sine_robin_get_distrib_height() == 0.75f; }},
      {w.height_fine_frac_slider, 40.0, "DISTRIB_FINE_HEIGHT 40.000000\n",
       [] { return sine_robin_get_distrib_height_fine_frac() == 40.0f; }},
      // Halves round away from zero.
      {w.low_slider, 100.5, "Before Switch distriblow = 101, distrib_high = 2048\n",
       [] { return sine_robin_get_distrib_low() == 101; }},
      {w.high_slider, 500.4, "H Before Switch distriblow = 101, distrib_high = 500\n",
       [] { return sine_robin_get_distrib_high() == 500; }},
      // Low dragged above high: the two are exchanged before the rebuild.
      {w.low_slider, 900.0, "Before Switch distriblow = 500, distrib_high = 900\n",
       [] { return sine_robin_get_distrib_low() == 500 && sine_robin_get_distrib_high() == 900; }},
      {w.high_slider, 300.0, "H After Switch distriblow = 300, distrib_high = 500\n",
       [] { return sine_robin_get_distrib_low() == 300 && sine_robin_get_distrib_high() == 500; }},
      {w.radios[0], 3, "Yis distrib_radio_fun\n", [] { return sine_robin_get_distrib_function() == 3; }},
      {w.plot_step_size_slider, 7.5, "Yis sine_robin_plot_step_size_slider_fun\nPLOT_STEP_WIDTH 8\n",
       [] { return true; }},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.trace);
    const std::string out = capture_stdout([&] {
      if (mv.control == w.radios[0])
        gui_test_choose_radio(mv.control, static_cast<int>(mv.value));
      else
        gui_test_move_slider(mv.control, mv.value);
    });
    EXPECT_TRUE(mv.holds());
    EXPECT_NE(out.find(mv.trace), std::string::npos) << out;
    // Redrawn after the change: the labels show the rebuilt table.
    EXPECT_NE(out.find("HIER AUCH? \n"), std::string::npos) << out;
    char max[20];
    std::snprintf(max, sizeof max, "%f", static_cast<double>(sine_robin_get_distrib_maximum()));
    EXPECT_EQ(text(w.max_label), max);
    EXPECT_EQ(text(w.x_min_label), std::to_string(sine_robin_get_distrib_low()));
    EXPECT_EQ(text(w.x_max_label), std::to_string(sine_robin_get_distrib_high()));
  }
  // The exchange leaves the sliders where they were dragged.
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.low_slider), 900.0);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.high_slider), 300.0);
  // Height and fine steps reached the rebuild: the Umver peak with part
  // 0.75 - 0.75 / 200 x 40 = 0.6 over a width of 200 is 0.995 x 0.6 + 0.005.
  EXPECT_NEAR(sine_robin_get_distrib_maximum(), 0.602f, 1e-5f);

  // The setters move the controls without touching the generator.
  sine_robin_center_slider_set(0.9f);
  sine_robin_low_slider_set(40.0f);
  sine_robin_radio_0_set(0);
  EXPECT_NEAR(elm_slider_value_get(w.center_slider), 0.9, 1e-6);
  // Not a number is no setting: the slider keeps what it shows.
  const std::string out = capture_stdout([] { sine_robin_center_slider_set(std::nanf("")); });
  EXPECT_NEAR(elm_slider_value_get(w.center_slider), 0.9, 1e-6);
  EXPECT_NE(out.find("bad try to set the slider \"%1.2f center\" to nan"), std::string::npos) << out;
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.low_slider), 40.0);
  EXPECT_EQ(elm_radio_value_get(w.radios[0]), 0);
  EXPECT_EQ(sine_robin_get_distrib_center(), 0.25f);
  EXPECT_EQ(sine_robin_get_distrib_low(), 300);
  EXPECT_EQ(sine_robin_get_distrib_function(), 3);
}

// Step 1 at centre 0: the peak in column 0 and consecutive table entries
// 0.5, 0.25, 0.125, ... to its right, scaled so that 0.5 is row 0:
// rows 0, 24 (24.5 rounds up), 37, 43, 46, 47, 48, then 49.
TEST_F(SineRobinPanel, PlotStepOneAtCentreZero) {
  start_values();
  gui_test_move_slider(w.center_slider, 0.0);
  gui_test_move_slider(w.plot_step_size_slider, 1.0);
  // Each column's vertical run starts one row below the previous run.
  struct Run {
    int column, from, to;
  };
  const Run runs[] = {{0, 0, 0},   {1, 1, 24},  {2, 25, 37}, {3, 38, 43},
                      {4, 44, 46}, {5, 47, 47}, {6, 48, 48}};
  for (int r = 0; r < distrib_plot_height; ++r) {
    std::vector<int> white;
    for (const Run& run : runs)
      if (r >= run.from && r <= run.to) white.push_back(run.column);
    if (r == 49)
      for (int k = 7; k < distrib_plot_width; ++k) white.push_back(k);
    EXPECT_EQ(image_row(r), expected_row(r, white)) << "row " << r;
  }
  EXPECT_EQ(text(w.left_shown_label), "0");
  EXPECT_EQ(text(w.right_shown_label), "99");
  EXPECT_EQ(text(w.max_shown_label), "0.500000");
}

// Spiky with height 0: every entry is 0; the scale falls back to 1.0 and
// every column stays on the bottom row.
TEST_F(SineRobinPanel, PlotOfAnAllZeroTable) {
  start_values();
  gui_test_choose_radio(w.radios[1], 1);
  gui_test_move_slider(w.height_slider, 0.0);
  ASSERT_EQ(sine_robin_get_distrib_maximum(), 0.0f);
  for (int r = 0; r < 49; ++r) EXPECT_EQ(image_row(r), expected_row(r, {})) << "row " << r;
  EXPECT_EQ(image_row(49), expected_row(49, all_columns_but(-1)));
  EXPECT_EQ(text(w.max_label), "0.000000");
  EXPECT_EQ(text(w.max_shown_label), "0.000000");
}

}  // namespace
