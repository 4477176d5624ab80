// The Samplecast panel in the real window on the buffer engine: its controls
// after the radio selects it, what the mode radios show and which register
// sliders are usable, and the moves of every control on the generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generators/gorlax_samplecast.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/test_support.h"

namespace {

// Bound once at namespace scope; its fields are read only inside tests, after SetUpTestSuite has
// built the window.
const SamplecastGuiWidgets& w = samplecast_gui_widgets();
using gtest_support::capture_stdout;

// Register sliders that are usable, as bits.
int usable_sliders() {
  // Bit i is set when register slider i is enabled; with register 0 as output and the rest enabled
  // the mask is 0x3FE.
  int mask = 0;
  for (int i = 0; i < samplecast_num_registers; ++i)
    if (!elm_object_disabled_get(w.register_sliders[i])) mask |= 1 << i;
  return mask;
}

// The register radios must show or hide as a group, so a partial count fails the expectation; true
// only when all of them show.
bool register_radios_visible() {
  int shown = 0;
  for (Evas_Object* r : w.register_select_radios) shown += evas_object_visible_get(r) ? 1 : 0;
  EXPECT_TRUE(shown == 0 || shown == samplecast_num_registers) << shown;
  return shown == samplecast_num_registers;
}

// Position 4 puts this panel into the window; choosing another position and then 4 again packs it
// afresh, which the tests use to check that packing reapplies the mode's rules.
void select_panel(int position) { gui_test_choose_radio(gorlax_main_gui_widgets().gen_radios[position], position); }

class SamplecastPanel : public ::testing::Test {
protected:
  // The window is built once and shared by every test, so mode, registers and sliders carry over
  // from one test to the next unless a test puts them back.
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    // Reselected before each test because a test can leave another generator's panel in the
    // window.
    select_panel(4);
  }
  // Self control off again, so the next test starts with the output register's slider disabled.
  void TearDown() override { gui_test_self_control(false); }
};

// Ten low bits, 0x3FF = 1023: every register slider usable.
constexpr int kAll = 0x3FF;

TEST_F(SamplecastPanel, ControlsInPlaceAfterTheRadio) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  EXPECT_EQ(gui_test_box_children(m.box_cd),
            (std::vector<Evas_Object*>{w.init_value_slider, w.register_table, w.mode_radios_box, w.magnify_slider}));
  EXPECT_EQ(gui_test_box_children(w.mode_radios_box), std::vector<Evas_Object*>(w.mode_radios, w.mode_radios + 4));
  const char* const namees[4] = {"select one", "add all", "multiply all", "sereally all"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(elm_object_text_get(w.mode_radios[i]), namees[i]);
  gui_test_expect_slider(w.init_value_slider, "%1.2f INI", 0.0, 1.0, 0.3f);
  gui_test_expect_slider(w.magnify_slider, "%1.0f MAG", 1.0, 1000.0, 80.0);
  for (int i = 0; i < samplecast_num_registers; ++i) {
    SCOPED_TRACE(i);
    gui_test_expect_slider(w.register_sliders[i], "%1.2f", 0.0, 1.0, 0.5);
    EXPECT_FALSE(elm_slider_horizontal_get(w.register_sliders[i]));
    // Each slider sits in row 0 of its own column, with its register radio under it in row 1 of
    // the same column.
    int col = -1, row = -1, cs = 0, rs = 0;
    elm_table_pack_get(w.register_sliders[i], &col, &row, &cs, &rs);
    EXPECT_EQ(col, i);
    EXPECT_EQ(row, 0);
    elm_table_pack_get(w.register_select_radios[i], &col, &row, &cs, &rs);
    EXPECT_EQ(col, i);
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(evas_object_visible_get(w.register_sliders[i]));
  }
  // Mode 0 ("select one") with register 0 as output: the register radios
  // show, the magnification does not, and the output register's factor is
  // the key's.
  EXPECT_TRUE(register_radios_visible());
  EXPECT_FALSE(evas_object_visible_get(w.magnify_slider));
  // Register 0 is the output at the start, so only its slider is disabled: 0x3FF & ~1 = 0x3FE.
  EXPECT_EQ(usable_sliders(), kAll & ~1);
  // Self control makes all ten usable, at once and after packing again.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    // The expected mask must hold both right after the switch and after the panel is packed again
    // through position 0 and back to 4.
    gui_test_self_control(on);
    EXPECT_EQ(usable_sliders(), on ? kAll : kAll & ~1);
    select_panel(0);
    select_panel(4);
    EXPECT_EQ(usable_sliders(), on ? kAll : kAll & ~1);
  }
  int col = -1, row = -1, cs = 0, rs = 0;
  elm_table_pack_get(w.register_select_radios[9], &col, &row, &cs, &rs);
  EXPECT_EQ(col, 9);
  EXPECT_EQ(row, 1);
}

// Each step: a control, then what the panel shows and the generator holds.
TEST_F(SamplecastPanel, ModesDecideWhatIsShownAndUsable) {
  // Everything after `self_control` is the expected result of the step. `mode_opt` follows the
  // register chosen in mode 0 and the magnification in mode 2, and keeps its last value in modes 1
  // and 3.
  struct Step {
    const char* what;
    Evas_Object* control;
    double value;
    bool self_control;
    int mode, mode_opt;
    bool radios, magnify;
    int usable;
    const char* trace;
  };
  // The steps run in order, each from the state the previous one left. A radio of a group is
  // chosen through its first member with the wanted value. Worked number: moving the magnification
  // to 250.5 gives 251 both in the trace and in `mode_opt`. "multiply all" first takes 80, the
  // magnification slider's start value.
  const Step steps[] = {
      {"register 3", w.register_select_radios[0], 3, false, 0, 3, true, false, kAll & ~(1 << 3),
       "Yis samplecast_register_select_radios_fun\nSamplecast register select = 3/3\n"},
      {"add all", w.mode_radios[0], 1, false, 1, 3, false, false, 0, "Yis samplecast_mode_radios_fun\nSamplecast mode = 1\n"},
      {"self control in add all", nullptr, 0, true, 1, 3, false, false, kAll, ""},
      {"multiply all", w.mode_radios[0], 2, true, 2, 80, false, true, kAll, "Samplecast mode = 2\n"},
      {"magnify 250.5", w.magnify_slider, 250.5, true, 2, 251, false, true, kAll,
       "Yis samplecast_magnify_slider_fun\nSamplecast magnify = 251\n"},
      {"no self control in multiply all", nullptr, 0, false, 2, 251, false, true, 0, ""},
      {"sereally all", w.mode_radios[0], 3, false, 3, 251, false, false, 0, "Samplecast mode = 3\n"},
      // Back to "select one": the register chosen last is the output again.
      {"select one", w.mode_radios[0], 0, false, 0, 3, true, false, kAll & ~(1 << 3), "Samplecast mode = 0\n"},
      {"register 9", w.register_select_radios[0], 9, false, 0, 9, true, false, kAll & ~(1 << 9),
       "Samplecast register select = 9/9\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string out = capture_stdout([&] {
      // A null control toggles self control, the magnification slider is moved to the value, and
      // any other control is a radio chosen by the value.
      if (!s.control)
        gui_test_self_control(s.self_control);
      else if (s.control == w.magnify_slider)
        gui_test_move_slider(s.control, s.value);
      else
        gui_test_choose_radio(s.control, static_cast<int>(s.value));
    });
    EXPECT_EQ(samplecast_get_mode(), s.mode);
    EXPECT_EQ(samplecast_get_mode_opt(), s.mode_opt);
    EXPECT_EQ(register_radios_visible(), s.radios);
    EXPECT_EQ(evas_object_visible_get(w.magnify_slider), s.magnify ? EINA_TRUE : EINA_FALSE);
    EXPECT_EQ(usable_sliders(), s.usable);
    // An empty trace is found in any output, so steps without a trace check only the state.
    EXPECT_NE(out.find(s.trace), std::string::npos) << out;
  }
}

// Packing again applies the mode and self control: in "add all" without
// self control no register slider is usable.
TEST_F(SamplecastPanel, PackingAgainKeepsTheModesRule) {
  // Leaves "add all" (mode 1) and repacks through panel 5, so the rule must come from packing, not
  // from the radio's callback.
  gui_test_choose_radio(w.mode_radios[0], 1);
  select_panel(5);
  select_panel(4);
  EXPECT_EQ(usable_sliders(), 0);
  EXPECT_FALSE(register_radios_visible());
  EXPECT_FALSE(evas_object_visible_get(w.magnify_slider));
  // Mode 0 again, since the window's state carries over to the following tests.
  gui_test_choose_radio(w.mode_radios[0], 0);
}

TEST_F(SamplecastPanel, SlidersReachTheGenerator) {
  struct Move {
    Evas_Object* slider;
    double value;
    const char* trace;
    float (*get)();
  };
  const Move moves[] = {
      {w.init_value_slider, 0.6, "Yis samplecast_init_value_slider_fun\nSamplecast init value 0.600000\n",
       samplecast_get_init_value},
      {w.register_sliders[5], 0.75, "Yis samplecast_register_sliders_fun\nSamplecast register 5 value =  0.750000\n",
       [] { return samplecast_get_vorfakts(5); }},
      {w.register_sliders[0], 0.125, "Samplecast register 0 value =  0.125000\n",
       [] { return samplecast_get_vorfakts(0); }},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.trace);
    const std::string out = capture_stdout([&] { gui_test_move_slider(mv.slider, mv.value); });
    // Compared with the value cast to float. 0.75 and 0.125 are exact in float, and 0.6 rounds the
    // same way on both sides.
    EXPECT_EQ(mv.get(), static_cast<float>(mv.value));
    EXPECT_NE(out.find(mv.trace), std::string::npos) << out;
  }
  // Register 0 was moved to 0.125 above and register 5 to 0.75, so the loop skips both; every
  // other factor keeps its start value of 0.5.
  for (int i = 1; i < samplecast_num_registers; ++i) {
    if (i != 5) {
      EXPECT_EQ(samplecast_get_vorfakts(i), 0.5f) << i;
    }
  }
}

// The setters for patch loading move the controls only; the mode radios'
// setter shows the mode's controls only while the panel is in the window.
TEST_F(SamplecastPanel, SettersMoveTheControlsOnly) {
  // Snapshot of the generator, to show that the setters below leave it unchanged.
  const float factor = samplecast_get_vorfakts(3), init_value = samplecast_get_init_value();
  const int mode = samplecast_get_mode(), mode_opt = samplecast_get_mode_opt();
  std::string out = capture_stdout([] {
    samplecast_register_sliders_set(3, 0.2f);
    // Indices 10 and -1 lie outside registers 0 to 9; they are refused with a message, and the
    // test expects no crash.
    samplecast_register_sliders_set(10, 0.2f);
    samplecast_register_sliders_set(-1, 0.2f);
  });
  EXPECT_NEAR(elm_slider_value_get(w.register_sliders[3]), 0.2, 1e-6);
  EXPECT_EQ(samplecast_get_vorfakts(3), factor);
  EXPECT_NE(out.find("Samplecast reg 3 = 0.200000 0.200000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("bad try to set the Samplecast register slider 10"), std::string::npos) << out;
  EXPECT_NE(out.find("bad try to set the Samplecast register slider -1"), std::string::npos) << out;

  samplecast_init_value_slider_set(0.9f);
  samplecast_magnify_slider_set(500.0f);
  samplecast_register_select_radios_set(6);
  EXPECT_NEAR(elm_slider_value_get(w.init_value_slider), 0.9, 1e-6);
  EXPECT_DOUBLE_EQ(elm_slider_value_get(w.magnify_slider), 500.0);
  // The whole radio group reports the chosen value through any member, here the first.
  EXPECT_EQ(elm_radio_value_get(w.register_select_radios[0]), 6);
  EXPECT_EQ(samplecast_get_init_value(), init_value);
  EXPECT_EQ(samplecast_get_mode_opt(), mode_opt);

  // The mode setter shows mode 2's controls (magnification on, register radios off) but leaves the
  // generator's mode as it was.
  out = capture_stdout([] { samplecast_mode_radios_set(2); });
  EXPECT_EQ(elm_radio_value_get(w.mode_radios[0]), 2);
  EXPECT_FALSE(register_radios_visible());
  EXPECT_TRUE(evas_object_visible_get(w.magnify_slider));
  EXPECT_EQ(samplecast_get_mode(), mode);
  EXPECT_NE(out.find("OOO 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OOOb 2\n"), std::string::npos) << out;
  samplecast_mode_radios_set(0);
  EXPECT_TRUE(register_radios_visible());
  EXPECT_FALSE(evas_object_visible_get(w.magnify_slider));

  // Another generator's panel is shown: nothing of this one appears.
  select_panel(1);
  // With panel 1 in the window, the setters still change the radio value, yet neither the register
  // radios nor the magnification slider appears.
  samplecast_mode_radios_set(0);
  EXPECT_FALSE(register_radios_visible());
  samplecast_mode_radios_set(2);
  EXPECT_FALSE(evas_object_visible_get(w.magnify_slider));
  EXPECT_EQ(elm_radio_value_get(w.mode_radios[0]), 2);
}

}  // namespace
