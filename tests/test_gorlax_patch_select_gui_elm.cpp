// The patch selector in the real window on the buffer engine: the list per
// generator, picking a patch (the generator and its panel's controls move),
// saving a new and an existing name, "Gen Patch Name", and the note keys
// around the name entry. The process works in a folder of its own (the
// store is "testpatch.eet" in the working directory), with the theme files
// of the build folder linked into it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "gui/gorlax_patch_select_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"
#include "tests/gui_fixture.h"
#include "tests/patch_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using gtest_support::capture_stdout;
using patch_test::bytes_of;
using patch_test::write_file;

const PatchSelectGuiWidgets& p = patch_select_gui_widgets();

bool is_factory_label(const std::string& label) {
  const std::string mark = " (factory)";
  return label.size() > mark.size() && label.compare(label.size() - mark.size(), mark.size(), mark) == 0;
}

// The labels of the user's patches (factory == false) or of the factory's.
std::vector<std::string> list_labels(bool factory = false) {
  std::vector<std::string> out;
  for (const Eina_List* l = elm_list_items_get(p.patch_list); l; l = eina_list_next(l)) {
    const std::string label = elm_object_item_text_get(static_cast<Elm_Object_Item*>(eina_list_data_get(l)));
    if (is_factory_label(label) == factory) out.push_back(label);
  }
  return out;
}

Elm_Object_Item* list_item(const std::string& label) {
  for (const Eina_List* l = elm_list_items_get(p.patch_list); l; l = eina_list_next(l)) {
    auto* it = static_cast<Elm_Object_Item*>(eina_list_data_get(l));
    if (label == elm_object_item_text_get(it)) return it;
  }
  return nullptr;
}

// The message under the list as plain text, ending in "\n" unless empty.
std::string message() {
  char* plain = elm_entry_markup_to_utf8(elm_object_text_get(p.patch_message));
  std::string s = plain ? plain : "";
  std::free(plain);
  while (!s.empty() && s.back() == '\n') s.pop_back();  // an empty label reads "<br>"
  return s + (s.empty() ? "" : "\n");
}

std::string entry_text() { return elm_object_text_get(p.patch_name_entr); }

void choose_generator(int position) {
  gui_test_choose_radio(gorlax_main_gui_widgets().gen_radios[position], position);
}

// The picked item becomes selected, as a click selects it.
std::string pick(const std::string& label) {
  Elm_Object_Item* it = list_item(label);
  EXPECT_NE(it, nullptr) << label;
  if (!it) return "";
  elm_list_item_selected_set(it, EINA_FALSE);
  return capture_stdout([&] { elm_list_item_selected_set(it, EINA_TRUE); });
}

class PatchSelector : public ::testing::Test {
protected:
  // A folder of this process's own, with the build folder's theme files.
  static void SetUpTestSuite() {
    static std::string dir;
    if (dir.empty()) {
      const fs::path build = fs::current_path();
      char tmpl[] = "/tmp/gorlax-patch-gui-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = tmpl;
      for (const char* f : {"mulbu.edj", "slider2.edj", "slider4.edj", "gorsf1.png"})
        fs::create_symlink(build / f, fs::path(dir) / f);
      fs::current_path(dir);
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
      });
    }
    gui_test_build_window();
  }
  void SetUp() override {
    ASSERT_NE(win, nullptr);
    std::remove("testpatch.eet");
    choose_generator(0);
  }
};

TEST_F(PatchSelector, PanelInPlace) {
  const MainGuiWidgets& m = gorlax_main_gui_widgets();
  EXPECT_EQ(gui_test_box_children(m.box_p), std::vector<Evas_Object*>{p.tabpatch});
  EXPECT_STREQ(elm_object_text_get(p.gen_patch_name_button), "Gen Patch Name");
  EXPECT_STREQ(elm_object_text_get(p.gen_syllables_check), "Gen syllables!");
  EXPECT_FALSE(elm_check_state_get(p.gen_syllables_check));
  EXPECT_STREQ(elm_object_text_get(p.save_patch_button), "Save Patch");
  EXPECT_TRUE(elm_entry_single_line_get(p.patch_name_entr));
  for (Evas_Object* o : {p.gen_patch_name_button, p.gen_syllables_check, p.patch_name_entr, p.save_patch_button,
                         p.patch_list})
    EXPECT_TRUE(evas_object_visible_get(o));
  // The window's build ends by filling the list for Chain.
  EXPECT_NE(gui_test_build_output().find("NUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\n"), std::string::npos);
}

TEST_F(PatchSelector, TheListFollowsTheGeneratorInTheFilesOrder) {
  std::map<std::string, std::string> items;
  for (const char* name : {"c1", "c2", "c3", "zz"})
    items[std::string("/PATCH_NAME/chain/") + name] = std::string(name) + '\0';
  items["/PATCH_NAME/spratz/s1"] = std::string("s1", 3);
  write_file("testpatch.eet", items);
  // The file's own order of Chain's names.
  std::vector<std::string> in_file;
  eet_init();
  Eet_File* ef = eet_open("testpatch.eet", EET_FILE_MODE_READ);
  int count = 0;
  char** keys = eet_list(ef, "/PATCH_NAME/chain/*", &count);
  for (int k = 0; k < count; ++k) in_file.push_back(std::string(keys[k]).substr(18));
  std::free(keys);
  eet_close(ef);
  eet_shutdown();

  const struct {
    int position;
    std::vector<std::string> names;
  } cases[] = {{5, {"s1"}}, {0, in_file}, {2, {}}, {1, {}}, {5, {"s1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const std::string out = capture_stdout([&] { choose_generator(c.position); });
    EXPECT_EQ(list_labels(), c.names);
    EXPECT_EQ(out.find("NOTTIN\n") != std::string::npos, c.names.empty()) << out;
  }
}

// Per generator: values saved, then changed, then the patch picked again:
// the generator holds the saved values and every control of its panel shows
// them.
TEST_F(PatchSelector, PickingAPatchMovesTheGeneratorAndItsControls) {
  const SineRobinGuiWidgets& sr = sine_robin_gui_widgets();
  const SineGrassGuiWidgets& sg = sine_grass_gui_widgets();
  const NadelperGuiWidgets& nd = nadelper_gui_widgets();
  const SamplecastGuiWidgets& sc = samplecast_gui_widgets();
  const SpratzGuiWidgets& sp = spratz_gui_widgets();
  struct Control {
    Evas_Object* obj;
    double value;  // slider value, check state or radio group value
  };
  struct Case {
    int position;
    std::function<void(int)> set;  // variant 0 saved, 1 afterwards
    std::vector<Control> controls;
  } cases[] = {
      {0,
       [](int v) {
         set_chain_delta(v ? 0.6f : 0.35f);
         set_sined_chain_freq(v ? 777.0f : 1234.5f);
         set_chain_mode(v ? 0 : 1);
       },
       {{chain_gui_delta_slider(), 0.35f}, {chain_gui_freq_slider(), 1234.5f}, {chain_gui_mode_check(), 1}}},
      {1,
       [](int v) {
         sine_robin_set_distrib_center(v ? 0.75f : 0.25f);
         sine_robin_set_distrib_height(v ? 0.9f : 0.3f);
         sine_robin_set_distrib_height_fine_frac(v ? 33.0f : 17.0f);
         sine_robin_set_distrib_low(v ? 300 : 100);
         sine_robin_set_distrib_high(v ? 1900 : 1500);
         sine_robin_set_distrib_function(v ? 3 : 1);
       },
       {{sr.center_slider, 0.25f},
        {sr.height_slider, 0.3f},
        {sr.height_fine_frac_slider, 17.0f},
        {sr.low_slider, 100},
        {sr.high_slider, 1500},
        {sr.radios[0], 1}}},
      {2,
       [](int v) {
         sine_grass_params_sine_grass_freq_set(v ? 440.0f : 321.5f);
         sine_grass_set_grass_hill_fraction(v ? 0.7f : 0.4f);
         sine_grass_set_grass_mowed(v ? 0 : 1);
         sine_grass_set_lawn_length_variation_frac(v ? 0.2f : 0.55f);
       },
       {{sg.freq_slider, 321.5f}, {sg.hill_fraction_slider, 0.4f}, {sg.mowed_check, 1}, {sg.variation_slider, 0.55f}}},
      {3,
       [](int v) {
         nadelper_set_num_freqs(v ? 60 : 17);
         nadelper_params_lowest_freq_set(v ? 30 : 12);
         nadelper_set_highest_freq(v ? 15000 : 9000);
         nadelper_set_freq_step_size(v ? 3 : 7);
         nadelper_set_random_step_size_active(v ? 0 : 1);
         nadelper_set_step_size_random_range(v ? 2 : 5);
       },
       {{nd.num_freqs_slider, 17},
        {nd.lowest_freq_slider, 12},
        {nd.highest_freq_slider, 9000},
        {nd.freq_step_size_slider, 7},
        {nd.random_step_size_active_check, 1},
        {nd.step_size_random_range_slider, 5}}},
      {4,
       [](int v) {
         samplecast_set_vorfakts(0, v ? 0.6f : 0.1f);
         samplecast_set_vorfakts(9, v ? 0.7f : 0.9f);
         samplecast_set_init_value(v ? 0.2f : 0.7f);
         samplecast_set_mode(v ? 0 : 2);
         samplecast_set_mode_opt(v ? 3 : 250);
       },
       {{sc.register_sliders[0], 0.1f},
        {sc.register_sliders[9], 0.9f},
        {sc.init_value_slider, 0.7f},
        {sc.mode_radios[0], 2},
        {sc.magnify_slider, 250}}},
      {5,
       [](int v) {
         spratz_set_x_fact(v ? 0.8f : 1.5f);
         spratz_set_y_fact(v ? 1.2f : 0.6f);
         spratz_set_depth(v ? 12 : 5);
         spratz_set_samplerate(v ? 90.0f : 300.0f);
       },
       {{sp.x_fact_slider, 1.5f}, {sp.y_fact_slider, 0.6f}, {sp.depth_slider, 5}, {sp.samplerate_slider, 300}}},
  };
  auto value_of = [](Evas_Object* o) -> double {
    const char* type = elm_object_widget_type_get(o);
    if (std::string(type) == "Elm_Check") return elm_check_state_get(o) ? 1 : 0;
    if (std::string(type) == "Elm_Radio") return elm_radio_value_get(o);
    return elm_slider_value_get(o);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    choose_generator(c.position);
    c.set(0);
    capture_stdout([] { do_save_the_patch("Probe"); });
    c.set(1);
    const std::string out = pick("Probe");
    EXPECT_NE(out.find("THE ITEM TXT = Probe\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 after load_patch\n"), std::string::npos);
    EXPECT_EQ(entry_text(), "Probe");
    for (const Control& k : c.controls) EXPECT_NEAR(value_of(k.obj), k.value, 1e-6) << elm_object_widget_type_get(k.obj);
  }
  // The other generators' patches of the same name left Chain's alone.
  EXPECT_EQ(get_chain_delta(), 0.35f);
  set_chain_delta(0.6f);
  choose_generator(0);
  pick("Probe");
  EXPECT_EQ(get_chain_delta(), 0.35f);
}

TEST_F(PatchSelector, SavingANewNameAddsSelectsAndLoadsItAnExistingOneOverwrites) {
  set_chain_delta(0.25f);
  std::string out = capture_stdout([] { do_save_the_patch("Erst"); });
  EXPECT_EQ(list_labels(), std::vector<std::string>{"Erst"});
  ASSERT_NE(elm_list_selected_item_get(p.patch_list), nullptr);
  EXPECT_STREQ(elm_object_item_text_get(elm_list_selected_item_get(p.patch_list)), "Erst");
  // Saved, then loaded back at once through the pick.
  EXPECT_LT(out.find("chain_save_patch\n"), out.find("THE ITEM TXT = Erst\n"));
  EXPECT_LT(out.find("THE ITEM TXT = Erst\n"), out.find("III chain_load_patch\n"));

  // "Save Patch" with the entry's text, and Enter in the entry.
  elm_object_text_set(p.patch_name_entr, "Zweit");
  out = capture_stdout([] { evas_object_smart_callback_call(p.save_patch_button, "clicked", nullptr); });
  EXPECT_NE(out.find("ABC THE ENTRY TXT2 = Zweit\n"), std::string::npos);
  EXPECT_EQ(list_labels(), (std::vector<std::string>{"Erst", "Zweit"}));
  Elm_Object_Item* selected = elm_list_selected_item_get(p.patch_list);
  EXPECT_STREQ(elm_object_item_text_get(selected), "Zweit");

  set_chain_delta(0.75f);
  elm_object_text_set(p.patch_name_entr, "Erst");
  out = capture_stdout([] { evas_object_smart_callback_call(p.patch_name_entr, "activated", nullptr); });
  EXPECT_NE(out.find("GeeONE Erst\nNUM_MATCHES = 1, /PATCH_NAME/chain/Erst\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("THE ITEM TXT"), std::string::npos);  // no pick
  EXPECT_EQ(list_labels(), (std::vector<std::string>{"Erst", "Zweit"}));
  EXPECT_EQ(elm_list_selected_item_get(p.patch_list), selected);
  EXPECT_EQ(patch_test::entries("testpatch.eet")["/chain/Erst/chain_delta"], bytes_of(0.75f));

  // The untouched entry's text is a name like any other; a refused name
  // changes nothing.
  out = capture_stdout([] { do_save_the_patch(""); });
  EXPECT_NE(out.find("the name is empty; nothing was saved."), std::string::npos);
  EXPECT_EQ(list_labels().size(), 2u);
}

// Names with "/", markup characters and control characters: listed as they
// may be shown, picked, loaded and overwritten under the name in the file.
TEST_F(PatchSelector, EveryNameIsListedPickedAndOverwrittenAsStored) {
  const std::string esc = "\x1b[31mrot";
  std::map<std::string, std::string> items;
  const float delta[] = {0.11f, 0.22f, 0.33f};
  const std::string names[] = {"a/b", "<b>&", esc};
  for (int i = 0; i < 3; ++i) {
    items["/PATCH_NAME/chain/" + names[i]] = names[i] + '\0';
    items["/chain/" + names[i] + "/chain_delta"] = bytes_of(delta[i]);
  }
  write_file("testpatch.eet", items);
  capture_stdout([] { gorlax_refresh_patch_selector(); });
  const std::vector<std::string> labels = list_labels();
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()),
            (std::set<std::string>{"a/b", "&lt;b&gt;&amp;", "\\x1b[31mrot"}));
  const std::string shown[] = {"a/b", "&lt;b&gt;&amp;", "\\x1b[31mrot"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(shown[i]);
    set_chain_delta(0.9f);
    const std::string out = pick(shown[i]);
    EXPECT_EQ(out.find("Patch gibts nich."), std::string::npos) << out;
    EXPECT_EQ(get_chain_delta(), delta[i]);
    EXPECT_EQ(entry_text(), shown[i]);
    // "Save Patch" with the picked name in the entry overwrites that patch.
    set_chain_delta(0.5f + 0.1f * static_cast<float>(i));
    capture_stdout([] { evas_object_smart_callback_call(p.save_patch_button, "clicked", nullptr); });
    EXPECT_EQ(patch_test::entries("testpatch.eet")["/chain/" + names[i] + "/chain_delta"],
              bytes_of(0.5f + 0.1f * static_cast<float>(i)));
  }
  EXPECT_EQ(list_labels().size(), 3u);
  EXPECT_EQ(patch_test::entries("testpatch.eet").size(), 3u * 4u);

  // Typed into the entry, "<" is saved as "<", not in the entry's markup.
  elm_object_text_set(p.patch_name_entr, "x&lt;y");
  capture_stdout([] { evas_object_smart_callback_call(p.save_patch_button, "clicked", nullptr); });
  EXPECT_EQ(patch_test::entries("testpatch.eet").count("/PATCH_NAME/chain/x<y"), 1u);
}

// A patch action that fails says so under the list, in the words printed on
// standard output; the next one that goes well clears it.
TEST_F(PatchSelector, AFailedActionIsShownUnderTheList) {
  EXPECT_TRUE(evas_object_visible_get(p.patch_message));
  EXPECT_EQ(message(), "");
  { std::ofstream("testpatch.eet") << "no patch file"; }
  std::string out = capture_stdout([] { gorlax_refresh_patch_selector(); });
  const std::string unreadable = "testpatch.eet is not a patch file (no Eet file, or a damaged one); the patch list is empty.\n";
  EXPECT_EQ(message(), unreadable);
  EXPECT_NE(out.find(unreadable), std::string::npos);
  out = capture_stdout([] { do_save_the_patch("Kaputt"); });
  const std::string refused = "testpatch.eet is not a patch file (no Eet file, or a damaged one); no patch was saved, and it "
                              "is left as it was.\n";
  EXPECT_EQ(message(), refused);
  EXPECT_NE(out.find(refused), std::string::npos);

  std::remove("testpatch.eet");
  capture_stdout([] { do_save_the_patch("Gut"); });
  EXPECT_EQ(message(), "");
  ASSERT_EQ(chmod("testpatch.eet", 0444), 0);
  capture_stdout([] { do_save_the_patch("Nur"); });
  EXPECT_EQ(message(), "The patch \"Nur\" was not saved: testpatch.eet is marked read-only (mode 0444); testpatch.eet "
                       "is left as it was.\n");
  capture_stdout([] { do_save_the_patch(""); });
  EXPECT_EQ(message(), "A patch needs a name: the name is empty; nothing was saved.\n");
  // A pick that finds nothing (the patch went away since the list was made).
  std::remove("testpatch.eet");
  pick("Gut");
  EXPECT_EQ(message(), "Patch gibts nich.\n");
  capture_stdout([] { gorlax_refresh_patch_selector(); });
  EXPECT_EQ(message(), "");
}

// "Patch_Name" is the entry's guide: shown while it is empty, never part of
// the name typed.
TEST_F(PatchSelector, PatchNameIsTheEntrysGuideNotItsText) {
  Evas_Object* entry = p.patch_name_entr;
  elm_object_text_set(entry, "");
  EXPECT_STREQ(elm_object_part_text_get(entry, "guide"), "Patch_Name");
  EXPECT_EQ(entry_text(), "");
  elm_entry_cursor_begin_set(entry);
  elm_entry_entry_insert(entry, "Bright walk");
  EXPECT_EQ(entry_text(), "Bright walk");
  capture_stdout([] { evas_object_smart_callback_call(p.save_patch_button, "clicked", nullptr); });
  EXPECT_EQ(list_labels(), std::vector<std::string>{"Bright walk"});
  EXPECT_EQ(patch_test::entries("testpatch.eet").count("/PATCH_NAME/chain/Bright walk"), 1u);
}

// Factory patches in the list, marked; "Rename Patch" and "Delete Patch" on
// the picked patch; the factory's are refused, as is an action with nothing
// picked.
TEST_F(PatchSelector, FactoryPatchesAreMarkedAndUserPatchesRenamedAndDeleted) {
  EXPECT_STREQ(elm_object_text_get(p.delete_patch_button), "Delete Patch");
  EXPECT_STREQ(elm_object_text_get(p.rename_patch_button), "Rename Patch");
  const std::vector<std::string> factory = list_labels(true);
  ASSERT_GE(factory.size(), 8u);
  EXPECT_EQ(factory.front(), "Deep Drone (factory)");
  set_sined_chain_freq(1234.0f);
  pick("Low Growl (factory)");
  EXPECT_EQ(get_sined_chain_freq(), 135.4f);
  EXPECT_EQ(get_chain_mode(), 1);
  capture_stdout([] { evas_object_smart_callback_call(p.delete_patch_button, "clicked", nullptr); });
  EXPECT_NE(message().find("it is a factory patch"), std::string::npos) << message();
  EXPECT_EQ(list_labels(true), factory);

  capture_stdout([] { do_save_the_patch("Eins"); });  // selected after the save
  elm_object_text_set(p.patch_name_entr, "Zwei");
  capture_stdout([] { evas_object_smart_callback_call(p.rename_patch_button, "clicked", nullptr); });
  EXPECT_EQ(message(), "");
  EXPECT_EQ(list_labels(), std::vector<std::string>{"Zwei"});
  EXPECT_EQ(elm_list_selected_item_get(p.patch_list), nullptr);
  capture_stdout([] { evas_object_smart_callback_call(p.delete_patch_button, "clicked", nullptr); });
  EXPECT_NE(message().find("Pick the patch to delete in the list first."), std::string::npos) << message();
  pick("Zwei");
  capture_stdout([] { evas_object_smart_callback_call(p.delete_patch_button, "clicked", nullptr); });
  EXPECT_TRUE(list_labels().empty());
  EXPECT_EQ(list_labels(true), factory);
  EXPECT_TRUE(patch_test::entries("testpatch.eet").empty());

  // The user's patch under a factory name hides the factory's.
  capture_stdout([] { do_save_the_patch("Low Growl"); });
  EXPECT_EQ(list_labels(), std::vector<std::string>{"Low Growl"});
  EXPECT_EQ(list_labels(true).size(), factory.size() - 1);
}

TEST_F(PatchSelector, GenPatchNameFillsTheEntryWithAPlainOrASyllableName) {
  for (const bool syllables : {false, true}) {
    SCOPED_TRACE(syllables);
    elm_check_state_set(p.gen_syllables_check, syllables ? EINA_TRUE : EINA_FALSE);
    const std::string out =
        capture_stdout([] { evas_object_smart_callback_call(p.gen_syllables_check, "changed", nullptr); });
    EXPECT_EQ(out, syllables ? "GEN_SYLLBS 1\n" : "GEN_SYLLBS 0\n");
    capture_stdout([] { evas_object_smart_callback_call(p.gen_patch_name_button, "clicked", nullptr); });
    const std::string name = entry_text();
    ASSERT_EQ(name.size(), syllables ? 7u : 10u) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(name[i]);
      if (syllables)
        EXPECT_TRUE(i == 0 ? std::isupper(ch) : std::islower(ch)) << name;
      else
        EXPECT_TRUE(std::isalnum(ch)) << name;
    }
  }
  elm_check_state_set(p.gen_syllables_check, EINA_FALSE);
  EXPECT_FALSE(fs::exists("testpatch.eet"));  // nothing saved
}

TEST_F(PatchSelector, AClickIntoTheEntryReleasesTheNoteKeysLeavingItGrabsThem) {
  gui_test_all_notes_off();
  auto q_sounds = [] {
    gui_test_key_down("q", "q", false);
    gui_test_pump();
    const bool on = note_is_set(46) == 0;
    gui_test_key_up("q", "q", false);
    gui_test_pump();
    return on;
  };
  EXPECT_TRUE(q_sounds());
  elm_object_text_set(p.patch_name_entr, "");
  elm_object_focus_set(p.patch_name_entr, EINA_TRUE);
  gui_test_pump();
  // Focused without a click: the letters still play.
  EXPECT_TRUE(q_sounds());
  EXPECT_FALSE(patch_select_keys_released());
  evas_object_smart_callback_call(p.patch_name_entr, "clicked", nullptr);
  EXPECT_TRUE(patch_select_keys_released());
  EXPECT_FALSE(q_sounds());
  for (const bool shift : {false, true}) {
    gui_test_key_down("h", shift ? "H" : "h", shift);
    gui_test_pump();
    EXPECT_NE(note_is_set(shift ? 56 : 42), 0) << shift;
    gui_test_key_up("h", shift ? "H" : "h", shift);
  }
  elm_object_focus_set(p.patch_name_entr, EINA_FALSE);
  gui_test_pump();
  EXPECT_FALSE(patch_select_keys_released());
  EXPECT_TRUE(q_sounds());
  gui_test_all_notes_off();
}

}  // namespace
