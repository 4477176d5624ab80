// The patch store and the six generators' records, through a real
// "testpatch.eet" in a folder of each test's own: what a save writes (keys,
// bytes, nothing compressed), what a load gives back to the generators and
// their panels, the particular steps of single records, hand-made files with
// wrong sizes, refused values, pattern characters, bad names and bad files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "patch/gorlax_factory_patches.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_records.h"
#include "patch/gorlax_patch_select.h"
#include "patch_fixture.h"

using gtest_support::capture_stdout;
using patch_test::bytes_of;
using patch_test::entries;
using patch_test::file_bytes;
using patch_test::write_file;

namespace {

// ---- the values of each generator's record, two variants each

struct Param {
  const char* key;
  std::function<void(int variant)> set;  // variant 0 or 1
  std::function<std::string()> bytes;    // what the generator holds, as stored
};

Param f(const char* key, float a, float b, void (*set)(float), float (*get)()) {
  return {key, [=](int v) { set(v ? b : a); }, [=] { return bytes_of(get()); }};
}
Param i(const char* key, int a, int b, void (*set)(int), int (*get)()) {
  return {key, [=](int v) { set(v ? b : a); }, [=] { return bytes_of(get()); }};
}

struct Gen {
  int position;
  const char* dir;
  std::vector<Param> params;
};

const std::vector<Gen>& generators() {
  static const std::vector<Gen> all = {
      {0,
       "chain",
       {f("chain_delta", 0.35f, 0.6f, set_chain_delta, get_chain_delta),
        f("chain_freq", 1234.5f, 777.0f, set_sined_chain_freq, get_sined_chain_freq),
        i("chain_mode", 1, 0, set_chain_mode, get_chain_mode)}},
      {1,
       "sine_robin",
       {f("distrib_center", 0.25f, 0.75f, sine_robin_set_distrib_center, sine_robin_get_distrib_center),
        f("distrib_height", 0.3f, 0.9f, sine_robin_set_distrib_height, sine_robin_get_distrib_height),
        f("distrib_height_fine_frac", 17.0f, 33.0f, sine_robin_set_distrib_height_fine_frac,
          sine_robin_get_distrib_height_fine_frac),
        i("distrib_low", 100, 300, sine_robin_set_distrib_low, sine_robin_get_distrib_low),
        i("distrib_high", 1500, 1900, sine_robin_set_distrib_high, sine_robin_get_distrib_high),
        i("distrib_function", 1, 3, sine_robin_set_distrib_function, sine_robin_get_distrib_function)}},
      {2,
       "sine_grass",
       {f("grass_freq", 321.5f, 440.0f, sine_grass_params_sine_grass_freq_set, sine_grass_params_sine_grass_freq_get),
        f("grass_hill_fraction", 0.4f, 0.7f, sine_grass_set_grass_hill_fraction, sine_grass_get_grass_hill_fraction),
        i("grass_mowed", 1, 0, sine_grass_set_grass_mowed, sine_grass_get_grass_mowed),
        f("lawn_length_variation_frac", 0.55f, 0.2f, sine_grass_set_lawn_length_variation_frac,
          sine_grass_get_lawn_length_variation_frac)}},
      {3,
       "nadelper",
       {f("nadelper_nadel_size", 0.25f, 0.05f, nadelper_set_nadel_size, nadelper_get_nadel_size),
        i("nadelper_num_freqs", 17, 60, nadelper_set_num_freqs, nadelper_get_num_freqs),
        i("nadelper_lowest_freq", 12, 30, nadelper_params_lowest_freq_set, nadelper_params_lowest_freq_get),
        i("nadelper_highest_freq", 9000, 15000, nadelper_set_highest_freq, nadelper_get_highest_freq),
        i("nadelper_freq_step_size", 7, 3, nadelper_set_freq_step_size, nadelper_get_freq_step_size),
        i("nadelper_random_step_size_active", 1, 0, nadelper_set_random_step_size_active,
          nadelper_get_random_step_size_active),
        i("nadelper_step_size_random_range", 5, 2, nadelper_set_step_size_random_range,
          nadelper_get_step_size_random_range)}},
      {4,
       "samplecast",
       {{"samplecast_vorfakts",
         [](int v) {
           for (int r = 0; r < samplecast_num_registers; ++r) samplecast_set_vorfakts(r, (v ? 0.6f : 0.1f) + 0.03f * r);
         },
         [] {
           std::string s;
           for (int r = 0; r < samplecast_num_registers; ++r) s += bytes_of(samplecast_get_vorfakts(r));
           return s;
         }},
        f("samplecast_init_value", 0.7f, 0.2f, samplecast_set_init_value, samplecast_get_init_value),
        i("samplecast_mode", 2, 0, samplecast_set_mode, samplecast_get_mode),
        i("samplecast_mode_opt", 250, 3, samplecast_set_mode_opt, samplecast_get_mode_opt)}},
      {5,
       "spratz",
       {f("spratz_x_fact", 1.5f, 0.8f, spratz_set_x_fact, spratz_get_x_fact),
        f("spratz_y_fact", 0.6f, 1.2f, spratz_set_y_fact, spratz_get_y_fact),
        i("spratz_depth", 5, 12, spratz_set_depth, spratz_get_depth),
        f("spratz_samplerate", 300.0f, 90.0f, spratz_set_samplerate, spratz_get_samplerate)}},
  };
  return all;
}

void set_all(const Gen& g, int variant) {
  for (const Param& p : g.params) p.set(variant);
}

// ---- a panel table that records what a load shows

std::vector<std::string> shown;

template <typename... A>
void note(const char* what, A... values) {
  std::string s = what;
  ((s += " " + std::to_string(values)), ...);
  shown.push_back(s);
}

// What each row's panel control is called, and whether it takes an int.
struct Control {
  const char* key;
  const char* name;
  bool whole;
};
const Control controls[] = {
    {"chain_delta", "chain_delta_slider_set", false},
    {"chain_freq", "chain_freq_slider_set", false},
    {"chain_mode", "chain_mode_check_set", true},
    {"distrib_center", "sine_robin_center_slider_set", false},
    {"distrib_height", "sine_robin_height_slider_set", false},
    {"distrib_height_fine_frac", "sine_robin_height_fine_frac_slider_set", false},
    {"distrib_low", "sine_robin_low_slider_set", false},
    {"distrib_high", "sine_robin_high_slider_set", false},
    {"distrib_function", "sine_robin_radio_0_set", true},
    {"grass_freq", "sine_grass_freq_slider_set", false},
    {"grass_hill_fraction", "sine_grass_grass_hill_fraction_slider_set", false},
    {"grass_mowed", "sine_grass_grass_mowed_check_set", true},
    {"lawn_length_variation_frac", "sine_grass_lawn_length_variation_frac_slider_set", false},
    {"nadelper_num_freqs", "nadelper_num_freqs_slider_set", true},
    {"nadelper_lowest_freq", "nadelper_lowest_freq_slider_set", true},
    {"nadelper_highest_freq", "nadelper_highest_freq_slider_set", true},
    {"nadelper_freq_step_size", "nadelper_freq_step_size_slider_set", true},
    {"nadelper_random_step_size_active", "nadelper_random_step_size_active_check_set", true},
    {"nadelper_step_size_random_range", "nadelper_step_size_random_range_slider_set", true},
    {"samplecast_vorfakts", "samplecast_register_sliders_set", false},
    {"samplecast_init_value", "samplecast_init_value_slider_set", false},
    {"samplecast_mode", "samplecast_mode_radios_set", true},
    {"spratz_x_fact", "spratz_x_fact_slider_set", false},
    {"spratz_y_fact", "spratz_y_fact_slider_set", false},
    {"spratz_depth", "spratz_depth_slider_set", false},
    {"spratz_samplerate", "spratz_samplerate_slider_set", false},
};

// A panel that notes what a load tells it, under the names of the window's
// panel functions; the mode option goes to the control of the mode loaded.
int recorded_mode = 0;
template <int Number>
void record_event(const int event, const int row, const int element, const double value) {
  const gorlax_param_table table = generator_by_number(Number)->params();
  if (event == panel_load_begins) recorded_mode = 0;
  if (event == panel_load_ends && Number == 6) note("samplecast_refresh_gui_elems");
  if (event == panel_row_done && std::string(table[row].key) == "distrib_function") note("makeDistribImage");
  if (event != panel_value_set) return;
  const std::string key = table[row].key;
  if (key == "samplecast_mode") recorded_mode = samplecast_get_mode();
  if (key == "samplecast_mode_opt") {
    if (recorded_mode == 0) note("samplecast_register_select_radios_set", static_cast<int>(value));
    if (recorded_mode == 2) note("samplecast_magnify_slider_set", static_cast<float>(value));
    return;
  }
  for (const Control& c : controls) {
    if (key != c.key) continue;
    if (key == "samplecast_vorfakts")
      note(c.name, element, static_cast<float>(value));
    else if (c.whole)
      note(c.name, static_cast<int>(value));
    else
      note(c.name, static_cast<float>(value));
  }
}

template <int Number>
void install_recorder(const bool on) {
  const generator_entry* g = generator_by_number(Number);
  gorlax_set_generator_panel(Number, {g->self_control, on ? record_event<Number> : nullptr, nullptr});
}

void install_recorders(const bool on) {
  install_recorder<1>(on);
  install_recorder<3>(on);
  install_recorder<4>(on);
  install_recorder<5>(on);
  install_recorder<6>(on);
  install_recorder<7>(on);
}

class Patches : public patch_test::PatchDir {
protected:
  void SetUp() override {
    PatchDir::SetUp();
    shown.clear();
    install_recorders(true);
  }
  void TearDown() override {
    install_recorders(false);
    PatchDir::TearDown();
  }
  static int save(const char* name, std::string* out = nullptr) {
    int r = -2;
    const std::string text = capture_stdout([&] { r = gorlax_patch_file_save(name); });
    if (out) *out = text;
    return r;
  }
  static int load(const char* name, std::string* out = nullptr) {
    int r = -2;
    const std::string text = capture_stdout([&] { r = gorlax_patch_file_load(name); });
    if (out) *out = text;
    return r;
  }
  static std::vector<std::string> list(std::string* out = nullptr) {
    std::vector<std::string> names;
    const std::string text = capture_stdout([&] { names = gorlax_patch_file_list(); });
    if (out) *out = text;
    return names;
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- save and load

TEST_F(Patches, EveryGeneratorsRecordRoundTripsThroughTheFile) {
  for (const Gen& g : generators()) {
    SCOPED_TRACE(g.dir);
    std::remove("testpatch.eet");
    gorlax_switch_method(g.position);
    set_all(g, 0);
    std::map<std::string, std::string> expected;
    const std::string base = std::string("/") + g.dir + "/Rund";
    for (const Param& p : g.params) expected[base + "/" + p.key] = p.bytes();
    expected[std::string("/PATCH_NAME/") + g.dir + "/Rund"] = std::string("Rund", 5);

    ASSERT_EQ(save("Rund"), 0);
    EXPECT_EQ(entries("testpatch.eet"), expected);

    set_all(g, 1);
    std::map<std::string, std::string> other;
    for (const Param& p : g.params) other[p.key] = p.bytes();
    ASSERT_EQ(load("Rund"), 1);
    for (const Param& p : g.params) {
      // A patch never changes the needle size.
      const bool kept = std::string(p.key) == "nadelper_nadel_size";
      EXPECT_EQ(p.bytes(), kept ? other[p.key] : expected[base + "/" + p.key]) << p.key;
    }
  }
}

TEST_F(Patches, NothingIsCompressedAndTheEetToolReadsTheFile) {
  gorlax_switch_method(4);
  set_all(generators()[4], 0);
  ASSERT_EQ(save("Werkzeug"), 0);
  eet_init();
  Eet_File* ef = eet_open("testpatch.eet", EET_FILE_MODE_READ);
  ASSERT_NE(ef, nullptr);
  // Eet hands out an entry's bytes in place only when they are stored
  // neither compressed nor ciphered.
  int count = 0;
  char** all = eet_list(ef, "*", &count);
  for (int i = 0; i < count; ++i) {
    int size = 0;
    EXPECT_NE(eet_read_direct(ef, all[i], &size), nullptr) << all[i] << " is compressed or ciphered";
  }
  std::free(all);
  eet_close(ef);
  eet_shutdown();
  EXPECT_EQ(count, 5);

  std::FILE* l = popen("eet -l testpatch.eet 2>/dev/null", "r");
  ASSERT_NE(l, nullptr);
  std::set<std::string> keys;
  char line[512];
  while (std::fgets(line, sizeof line, l)) keys.insert(std::string(line, std::strcspn(line, "\n")));
  EXPECT_EQ(pclose(l), 0);
  EXPECT_EQ(keys, (std::set<std::string>{"/PATCH_NAME/samplecast/Werkzeug", "/samplecast/Werkzeug/samplecast_vorfakts",
                                         "/samplecast/Werkzeug/samplecast_init_value",
                                         "/samplecast/Werkzeug/samplecast_mode",
                                         "/samplecast/Werkzeug/samplecast_mode_opt"}));
  ASSERT_EQ(std::system("eet -x testpatch.eet /samplecast/Werkzeug/samplecast_vorfakts x.bin 2>/dev/null"), 0);
  std::string v;
  for (int r = 0; r < samplecast_num_registers; ++r) v += bytes_of(0.1f + 0.03f * r);
  EXPECT_EQ(file_bytes("x.bin"), v);
  ASSERT_EQ(std::system("eet -x testpatch.eet /PATCH_NAME/samplecast/Werkzeug n.bin 2>/dev/null"), 0);
  EXPECT_EQ(file_bytes("n.bin"), std::string("Werkzeug", 9));
}

TEST_F(Patches, TheLoadShowsEachValueOnItsControlAfterTheSetter) {
  gorlax_switch_method(4);
  set_all(generators()[4], 0);
  ASSERT_EQ(save("Zeigen"), 0);
  set_all(generators()[4], 1);
  shown.clear();
  std::string out;
  ASSERT_EQ(load("Zeigen", &out), 1);
  std::vector<std::string> expected;
  for (int r = 0; r < samplecast_num_registers; ++r)
    expected.push_back("samplecast_register_sliders_set " + std::to_string(r) + " " + std::to_string(0.1f + 0.03f * r));
  expected.insert(expected.end(), {"samplecast_init_value_slider_set " + std::to_string(0.7f),
                                   "samplecast_mode_radios_set 2", "samplecast_magnify_slider_set " +
                                   std::to_string(250.0f), "samplecast_refresh_gui_elems"});
  EXPECT_EQ(shown, expected);
  // Samplecast's own lines.
  EXPECT_TRUE(contains(out, "III samplecast_load_patch\n"));
  EXPECT_TRUE(contains(out, "0.100000, 0.130000, "));
  EXPECT_TRUE(contains(out, "\n, /samplecast/Zeigen/samplecast_vorfakts\nafter free vorfakts\n"));
  EXPECT_TRUE(contains(out, "samplecast_init_value = 0.700000, /samplecast/Zeigen/samplecast_init_value\n"));
  EXPECT_TRUE(contains(out, "samplecast_mode = 2, /samplecast/Zeigen/samplecast_mode\n"));
  EXPECT_TRUE(contains(out, "samplecast_mode_opt = 250, /samplecast/Zeigen/samplecast_mode_opt\n"));

  // The common lines, and an int shown on a float control.
  gorlax_switch_method(5);
  set_all(generators()[5], 0);
  ASSERT_EQ(save("Zeigen", &out), 0);
  EXPECT_TRUE(contains(out, "spratz_save_patch\n/PATCH_NAME/spratz/Zeigen = Zeigen\n"));
  EXPECT_TRUE(contains(out, "/spratz/Zeigen/spratz_depth 5\n"));
  set_all(generators()[5], 1);
  shown.clear();
  ASSERT_EQ(load("Zeigen", &out), 1);
  EXPECT_TRUE(contains(out, "III spratz_load_patch\n"));
  EXPECT_TRUE(contains(out, "/spratz/Zeigen/spratz_x_fact 1.500000\n"));
  EXPECT_EQ(shown, (std::vector<std::string>{"spratz_x_fact_slider_set " + std::to_string(1.5f),
                                             "spratz_y_fact_slider_set " + std::to_string(0.6f),
                                             "spratz_depth_slider_set " + std::to_string(5.0f),
                                             "spratz_samplerate_slider_set " + std::to_string(300.0f)}));
}

TEST_F(Patches, OverwritingLeavesOneRecordAndTheSameNameUnderTwoGeneratorsIsTwoPatches) {
  gorlax_switch_method(0);
  set_all(generators()[0], 0);
  ASSERT_EQ(save("Zwei"), 0);
  set_chain_delta(0.9f);
  ASSERT_EQ(save("Zwei"), 1);  // an existing name
  EXPECT_EQ(list(), std::vector<std::string>{"Zwei"});
  EXPECT_EQ(entries("testpatch.eet").size(), 4u);
  EXPECT_EQ(entries("testpatch.eet")["/chain/Zwei/chain_delta"], bytes_of(0.9f));

  gorlax_switch_method(5);
  set_all(generators()[5], 0);
  ASSERT_EQ(save("Zwei"), 0);  // new for Spratz
  EXPECT_EQ(list(), std::vector<std::string>{"Zwei"});
  set_chain_delta(0.2f);
  set_all(generators()[5], 1);
  ASSERT_EQ(load("Zwei"), 1);  // Spratz's, not Chain's
  EXPECT_EQ(spratz_get_x_fact(), 1.5f);
  EXPECT_EQ(get_chain_delta(), 0.2f);
  gorlax_switch_method(0);
  ASSERT_EQ(load("Zwei"), 1);
  EXPECT_EQ(get_chain_delta(), 0.9f);
  gorlax_switch_method(1);
  std::string out;
  EXPECT_TRUE(list(&out).empty());
  EXPECT_EQ(out, "NUM_MATCHES = 0, /PATCH_NAME/sine_robin/*\nNOTTIN\n");
  ASSERT_EQ(load("Zwei", &out), 0);
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 0, /PATCH_NAME/sine_robin/Zwei\nPatch gibts nich.\n"));
}

TEST_F(Patches, TheListHasTheFilesOrder) {
  gorlax_switch_method(2);
  for (const char* name : {"eins", "zwei", "drei", "vier", "a/b"}) ASSERT_EQ(save(name), 0);
  // The order in which the file itself lists them.
  std::vector<std::string> in_file;
  eet_init();
  Eet_File* ef = eet_open("testpatch.eet", EET_FILE_MODE_READ);
  int count = 0;
  char** keys = eet_list(ef, "/PATCH_NAME/sine_grass/*", &count);
  for (int k = 0; k < count; ++k) in_file.push_back(std::string(keys[k]).substr(std::strlen("/PATCH_NAME/sine_grass/")));
  std::free(keys);
  eet_close(ef);
  eet_shutdown();
  ASSERT_EQ(in_file.size(), 5u);
  EXPECT_EQ(list(), in_file);
}

// Whatever a name holds, it is listed, loaded and overwritten as it was
// saved, and names that differ only around a "/" stay apart. The keys of a
// name without "/" are those every earlier file has.
TEST_F(Patches, EveryNameComesBackAsItWasSaved) {
  const std::vector<std::string> names = {
      "a/b", "/", "x/", "//", "a", "a/chain_delta", "chain_delta", "a\\b", "\\", "   ", " lead and trail ",
      "\x1b[31mred", "\x1b]0;title\x07", "tab\there", "line\nbreak", "\x7f", "Gr\xc3\xbc\xc3\x9f" "e",
      "\xc2\x9b" "2J", "\xff\xfe", "*", "a*"};
  gorlax_switch_method(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    set_chain_delta(0.01f * static_cast<float>(i + 1));
    ASSERT_EQ(save(names[i].c_str()), 0) << gorlax_patch_shown(names[i]);
  }
  std::string out;
  const std::vector<std::string> listed = list(&out);
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
            std::multiset<std::string>(names.begin(), names.end()));
  const auto items = entries("testpatch.eet");
  EXPECT_EQ(items.size(), names.size() * 4);
  EXPECT_EQ(items.count("/chain/a/chain_delta"), 1u);        // as ever
  EXPECT_EQ(items.count("/PATCH_NAME/chain/a/b"), 1u);       // the described layout, "/" and all
  EXPECT_EQ(items.at("/PATCH_NAME/chain/a/b"), std::string("a/b", 4));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(gorlax_patch_shown(names[i]));
    set_chain_delta(0.9f);
    ASSERT_EQ(load(names[i].c_str()), 1);
    EXPECT_EQ(get_chain_delta(), 0.01f * static_cast<float>(i + 1));
    ASSERT_EQ(save(names[i].c_str()), 1);  // found as existing: overwritten
  }
  EXPECT_EQ(list().size(), names.size());
  EXPECT_EQ(entries("testpatch.eet").size(), names.size() * 4);
}

// No byte of a name from the file reaches the terminal as a control
// character, whatever command prints it.
TEST_F(Patches, NamesAreShownWithTheirControlCharactersEscaped) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {"\x7f", "\\x7f"},
      {"a\\b", "a\\b"},
      {"Gr\xc3\xbc\xc3\x9f\xe2\x82\xac", "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac"},
      {"\xc2\x9b" "2J", "\\u009b2J"},  // a C1 control in UTF-8
      {"\xff\xe2\x82", "\\xff\\xe2\\x82"},  // no UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},  // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(gorlax_patch_shown(c.name), c.shown) << c.shown;

  gorlax_switch_method(4);
  std::string out;
  const std::string bad = "\x1b[31mred\x9b\x07";
  ASSERT_EQ(save(bad.c_str(), &out), 0);
  std::string all = out;
  ASSERT_EQ(list(&out), std::vector<std::string>{bad});
  all += out;
  ASSERT_EQ(load(bad.c_str(), &out), 1);
  all += out;
  ASSERT_EQ(save(bad.c_str(), &out), 1);
  all += out;
  EXPECT_TRUE(contains(all, "/PATCH_NAME/samplecast/\\x1b[31mred\\x9b\\x07")) << all;
  for (const char ch : all) {
    const unsigned char u = static_cast<unsigned char>(ch);
    EXPECT_TRUE(u >= 0x20 || ch == '\n') << "a raw control character " << int(u) << " in " << all;
  }
}

// ---- particular steps

TEST_F(Patches, SineRobinRebuildsAndRedrawsOnlyWithItsShapeEntry) {
  gorlax_switch_method(1);
  set_all(generators()[1], 0);
  ASSERT_EQ(save("Form"), 0);
  auto items = entries("testpatch.eet");
  items.erase("/sine_robin/Form/distrib_function");
  std::remove("testpatch.eet");
  write_file("testpatch.eet", items);

  set_all(generators()[1], 1);
  sine_robin_update_distrib();
  const float maximum_before = sine_robin_get_distrib_maximum();
  shown.clear();
  std::string out;
  ASSERT_EQ(load("Form", &out), 1);
  EXPECT_TRUE(contains(out, "/sine_robin/Form/distrib_function not there. Ohh.\n"));
  EXPECT_EQ(sine_robin_get_distrib_height(), 0.3f);     // loaded
  EXPECT_EQ(sine_robin_get_distrib_function(), 3);      // kept
  EXPECT_EQ(sine_robin_get_distrib_maximum(), maximum_before);  // not rebuilt
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "makeDistribImage"), 0);

  items["/sine_robin/Form/distrib_function"] = bytes_of(1);
  std::remove("testpatch.eet");
  write_file("testpatch.eet", items);
  shown.clear();
  ASSERT_EQ(load("Form"), 1);
  EXPECT_NE(sine_robin_get_distrib_maximum(), maximum_before);  // the spiky table of the loaded values
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "makeDistribImage");
}

TEST_F(Patches, NadelperNeverReadsTheNeedleSize) {
  gorlax_switch_method(3);
  set_all(generators()[3], 0);
  ASSERT_EQ(save("Nadel"), 0);
  nadelper_set_nadel_size(0.05f);
  std::string out;
  ASSERT_EQ(load("Nadel", &out), 1);
  EXPECT_EQ(nadelper_get_nadel_size(), 0.05f);
  EXPECT_TRUE(contains(out, "III nadelper_load_patch\n/nadelper/Nadel/nadelper_nadel_size not there. Ohh.\n"
                            "III aa /nadelper/Nadel/nadelper_num_freqs\n"));
  EXPECT_FALSE(contains(out, "III aa /nadelper/Nadel/nadelper_nadel_size"));
}

TEST_F(Patches, SamplecastWithoutAModeEntryTakesModeZeroForTheOption) {
  const std::string base = "/samplecast/Ohne";
  write_file("testpatch.eet", {{"/PATCH_NAME/samplecast/Ohne", std::string("Ohne", 5)},
                               {base + "/samplecast_init_value", bytes_of(0.45f)},
                               {base + "/samplecast_mode_opt", bytes_of(4)}});
  gorlax_switch_method(4);
  samplecast_set_mode(0);
  samplecast_set_mode_opt(1);
  std::string out;
  ASSERT_EQ(load("Ohne", &out), 1);
  EXPECT_TRUE(contains(out, base + "/samplecast_vorfakts not there. Ohh.\n"));
  EXPECT_TRUE(contains(out, base + "/samplecast_mode not there. Ohh.\n"));
  EXPECT_EQ(samplecast_get_init_value(), 0.45f);
  EXPECT_EQ(samplecast_get_mode_opt(), 4);
  EXPECT_EQ(shown, (std::vector<std::string>{"samplecast_init_value_slider_set " + std::to_string(0.45f),
                                             "samplecast_register_select_radios_set 4",
                                             "samplecast_refresh_gui_elems"}));
}

// ---- hand-made files: sizes, refused values, names

TEST_F(Patches, AValueOfTheWrongSizeCountsAsMissing) {
  const std::string base = "/chain/Kurz";
  write_file("testpatch.eet", {{"/PATCH_NAME/chain/Kurz", std::string("Kurz", 5)},
                               {base + "/chain_delta", std::string("\x01\x02", 2)},
                               {base + "/chain_freq", bytes_of(1.0) /* 8 bytes */},
                               {base + "/chain_mode", bytes_of(1)},
                               {"/PATCH_NAME/samplecast/Kurz", std::string("Kurz", 5)},
                               {"/samplecast/Kurz/samplecast_vorfakts", std::string(36, '\x10')}});
  gorlax_switch_method(0);
  set_chain_delta(0.2f);
  set_sined_chain_freq(500.0f);
  set_chain_mode(0);
  std::string out;
  ASSERT_EQ(load("Kurz", &out), 1);
  EXPECT_TRUE(contains(out, base + "/chain_delta holds 2 bytes where 4 belong; it counts as missing.\n"));
  EXPECT_TRUE(contains(out, base + "/chain_delta not there. Ohh.\n"));
  EXPECT_TRUE(contains(out, base + "/chain_freq not there. Ohh.\n"));
  EXPECT_EQ(get_chain_delta(), 0.2f);
  EXPECT_EQ(get_sined_chain_freq(), 500.0f);
  EXPECT_EQ(get_chain_mode(), 1);
  EXPECT_EQ(shown, std::vector<std::string>{"chain_mode_check_set 1"});

  gorlax_switch_method(4);
  const float before = samplecast_get_vorfakts(3);
  ASSERT_EQ(load("Kurz", &out), 1);
  EXPECT_TRUE(contains(out, "/samplecast/Kurz/samplecast_vorfakts not there. Ohh.\n"));
  EXPECT_EQ(samplecast_get_vorfakts(3), before);
}

TEST_F(Patches, ARefusedValueKeepsTheOldOneAndThePanelShowsIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int position;
    std::map<std::string, std::string> items;  // without the name entry
    std::function<void()> before;
    std::function<void()> check;
    std::vector<std::string> shown;
  } cases[] = {
      {0,
       {{"chain_delta", bytes_of(nan)}},
       [] { set_chain_delta(0.3f); },
       [] { EXPECT_EQ(get_chain_delta(), 0.3f); },
       {"chain_delta_slider_set " + std::to_string(0.3f)}},
      {3,
       {{"nadelper_num_freqs", bytes_of(500)}},
       [] { nadelper_set_num_freqs(40); },
       [] { EXPECT_EQ(nadelper_get_num_freqs(), 40); },
       {"nadelper_num_freqs_slider_set 40"}},
      {4,
       {{"samplecast_mode", bytes_of(9)}, {"samplecast_mode_opt", bytes_of(12)}},
       [] {
         samplecast_set_mode(0);
         samplecast_set_mode_opt(2);
       },
       [] {
         EXPECT_EQ(samplecast_get_mode(), 0);
         EXPECT_EQ(samplecast_get_mode_opt(), 2);
       },
       {"samplecast_mode_radios_set 0", "samplecast_register_select_radios_set 2", "samplecast_refresh_gui_elems"}},
      {5,
       {{"spratz_depth", bytes_of(5000)}, {"spratz_y_fact", bytes_of(-std::numeric_limits<float>::infinity())}},
       [] {
         spratz_set_depth(9);
         spratz_set_y_fact(0.793f);
       },
       [] {
         EXPECT_EQ(spratz_get_depth(), 9);
         EXPECT_EQ(spratz_get_y_fact(), 0.793f);
       },
       {"spratz_y_fact_slider_set " + std::to_string(0.793f), "spratz_depth_slider_set " + std::to_string(9.0f)}},
  };
  for (Case& c : cases) {
    const generator_entry* g = generator_at(c.position);
    SCOPED_TRACE(g->label);
    std::map<std::string, std::string> items{{std::string("/PATCH_NAME/") + g->patch_word + "/Nein", std::string("Nein", 5)}};
    for (const auto& [key, bytes] : c.items) items[std::string("/") + g->patch_word + "/Nein/" + key] = bytes;
    std::remove("testpatch.eet");
    write_file("testpatch.eet", items);
    gorlax_switch_method(c.position);
    c.before();
    shown.clear();
    std::string out;
    ASSERT_EQ(load("Nein", &out), 1);
    EXPECT_TRUE(contains(out, "bad try to set")) << out;
    c.check();
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(Patches, PatternCharactersInANameMatchNothingElse) {
  gorlax_switch_method(0);
  for (const char* name : {"a1", "ab", "xyz"}) ASSERT_EQ(save(name), 0);
  for (const char* name : {"a*", "a?", "[a]b", "*", "x[y]z"}) {
    std::string out;
    EXPECT_EQ(load(name, &out), 0) << name;
    EXPECT_TRUE(contains(out, std::string("NUM_MATCHES = 0, /PATCH_NAME/chain/") + name + "\nPatch gibts nich.\n"))
        << out;
  }
  // Such a name is a patch of its own.
  set_chain_delta(0.55f);
  ASSERT_EQ(save("a*"), 0);
  set_chain_delta(0.2f);
  ASSERT_EQ(load("a*"), 1);
  EXPECT_EQ(get_chain_delta(), 0.55f);
  set_chain_delta(0.1f);
  ASSERT_EQ(save("a1"), 1);  // still found as existing, not confused with "a*"
  EXPECT_EQ(entries("testpatch.eet")["/chain/a*/chain_delta"], bytes_of(0.55f));
}

TEST_F(Patches, EmptyAndOverlongNamesAreRefusedBeforeAnythingIsWritten) {
  // The longest key of each record decides how long its names may be.
  struct Case {
    int position;
    std::size_t longest;  // 254 minus the longer of the name key's and the longest parameter key's frame
  } cases[] = {
      {0, 254 - std::string("/chain//chain_delta").size()},
      {3, 254 - std::string("/nadelper//nadelper_random_step_size_active").size()},
      {4, 254 - std::string("/samplecast//samplecast_init_value").size()},
  };
  for (const Case& c : cases) {
    gorlax_switch_method(c.position);
    SCOPED_TRACE(c.position);
    std::string out;
    EXPECT_EQ(save(std::string(c.longest + 1, 'n').c_str(), &out), -1);
    EXPECT_TRUE(contains(out, "The patch name is too long")) << out;
    EXPECT_EQ(save("", &out), -1);
    EXPECT_TRUE(contains(out, "the name is empty; nothing was saved.\n")) << out;
    EXPECT_FALSE(std::filesystem::exists("testpatch.eet"));
    EXPECT_TRUE(others().empty());
    EXPECT_EQ(load(std::string(c.longest + 1, 'n').c_str(), &out), 0);
    EXPECT_TRUE(contains(out, "nothing was loaded.\n")) << out;

    const std::string longest(c.longest, 'n');
    ASSERT_EQ(save(longest.c_str()), 0);
    for (const auto& [key, bytes] : entries("testpatch.eet")) EXPECT_LE(key.size(), 254u);
    EXPECT_EQ(load(longest.c_str()), 1);
    std::remove("testpatch.eet");
  }
}

// ---- files that cannot serve as a store

TEST_F(Patches, AFileThatIsNoStoreIsReportedAndNeverReplaced) {
  gorlax_switch_method(0);
  set_all(generators()[0], 0);
  ASSERT_EQ(save("Gut"), 0);
  const std::string good = file_bytes("testpatch.eet");
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* message;
  } cases[] = {
      {"garbage", [] { std::ofstream("testpatch.eet") << "this is no Eet file at all\n"; }, "is not a patch file"},
      {"truncated", [&] { std::ofstream("testpatch.eet", std::ios::binary) << good.substr(0, good.size() - 9); },
       "is not a patch file"},
      // The first entry "at 0xffff, 0xffff0004 bytes long": its end wraps round
      // 32 bits, which Eet's own check lets through (opening the copy for
      // the save then asked for 4 GB).
      {"an entry past the end", [&] {
         std::string wrapped = good;
         wrapped.replace(12, 8, std::string("\x00\x00\xff\xff\xff\xff\x00\x04", 8));
         std::ofstream("testpatch.eet", std::ios::binary) << wrapped;
       },
       "is not a patch file"},
      {"a directory", [] { std::filesystem::create_directory("testpatch.eet"); }, "is not a regular file"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("testpatch.eet", 0600), 0); }, "is not a regular file"},
      {"a symbolic link", [&] {
         std::ofstream("real.eet", std::ios::binary) << good;
         std::filesystem::create_symlink("real.eet", "testpatch.eet");
       },
       "is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("testpatch.eet");
    c.make();
    const std::string before = std::filesystem::is_regular_file("testpatch.eet") ? file_bytes("testpatch.eet") : "";
    std::string out;
    EXPECT_TRUE(list(&out).empty());
    EXPECT_TRUE(contains(out, c.message)) << out;
    EXPECT_TRUE(contains(out, "the patch list is empty.\nNUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\n")) << out;
    set_chain_delta(0.6f);
    EXPECT_EQ(load("Gut", &out), 0);
    EXPECT_TRUE(contains(out, "no patch was loaded.\n")) << out;
    EXPECT_EQ(get_chain_delta(), 0.6f);
    EXPECT_EQ(save("Neu", &out), -1);
    EXPECT_TRUE(contains(out, "no patch was saved, and it is left as it was.\n")) << out;
    if (std::filesystem::is_symlink("testpatch.eet")) {
      EXPECT_EQ(file_bytes("real.eet"), good);
    } else if (std::filesystem::is_regular_file("testpatch.eet")) {
      EXPECT_EQ(file_bytes("testpatch.eet"), before);
    }
    const std::vector<std::string> beside = others();
    EXPECT_EQ(std::count_if(beside.begin(), beside.end(), [](const std::string& n) { return n != "real.eet"; }), 0);
    std::filesystem::remove("real.eet");
  }
}

TEST_F(Patches, ASaveKeepsTheFilesPermissionsAndLeavesNothingBeside) {
  gorlax_switch_method(0);
  ASSERT_EQ(save("Eins"), 0);
  struct stat st {};
  ASSERT_EQ(stat("testpatch.eet", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // as Eet makes its files
  ASSERT_EQ(chmod("testpatch.eet", 0640), 0);
  ASSERT_EQ(save("Zwei"), 0);
  ASSERT_EQ(stat("testpatch.eet", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(others().empty());
  EXPECT_EQ(list().size(), 2u);
}

// An empty file is an empty store; a file marked read-only, or one that this
// user may not write, is read but never replaced.
TEST_F(Patches, AnEmptyFileIsAnEmptyStoreAndAReadOnlyOneStays) {
  gorlax_switch_method(0);
  { std::ofstream("testpatch.eet"); }
  ASSERT_EQ(chmod("testpatch.eet", 0640), 0);
  std::string out;
  EXPECT_TRUE(list(&out).empty());
  EXPECT_EQ(out, "NUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\n");
  EXPECT_EQ(load("Leer", &out), 0);
  EXPECT_TRUE(contains(out, "Patch gibts nich.\n")) << out;
  set_chain_delta(0.3f);
  ASSERT_EQ(save("Leer", &out), 0) << out;
  EXPECT_EQ(list(), std::vector<std::string>{"Leer"});
  struct stat st {};
  ASSERT_EQ(stat("testpatch.eet", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Marked read-only: root, too, leaves it alone.
  ASSERT_EQ(chmod("testpatch.eet", 0444), 0);
  const std::string before = file_bytes("testpatch.eet");
  set_chain_delta(0.7f);
  EXPECT_EQ(save("Neu", &out), -1);
  EXPECT_EQ(out, "The patch \"Neu\" was not saved: testpatch.eet is marked read-only (mode 0444); testpatch.eet is left "
                 "as it was.\n");
  EXPECT_EQ(gorlax_patch_message(), out);
  EXPECT_EQ(save("Leer", &out), -1);
  EXPECT_EQ(file_bytes("testpatch.eet"), before);
  EXPECT_TRUE(others().empty());
  ASSERT_EQ(load("Leer"), 1);  // still read
  EXPECT_EQ(get_chain_delta(), 0.3f);
  EXPECT_EQ(gorlax_patch_message(), "");
}

// A save waits for the lock that another program holds, and gives up after
// a few seconds without touching the store.
TEST_F(Patches, ASaveWaitsForTheLockAndGivesUpWithoutSaving) {
  gorlax_switch_method(0);
  ASSERT_EQ(save("Vorher"), 0);
  const std::string before = file_bytes("testpatch.eet");
  const int fd = open("testpatch.eet.lock", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(save("Warte", &out), -1);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, gorlax_patch_lock_seconds);
  EXPECT_LT(waited, gorlax_patch_lock_seconds + 5.0);
  EXPECT_EQ(out, "The patch \"Warte\" was not saved: another program has held its lock (testpatch.eet.lock) for 3 "
                 "seconds; testpatch.eet is left as it was.\n");
  EXPECT_EQ(file_bytes("testpatch.eet"), before);
  EXPECT_EQ(list(), std::vector<std::string>{"Vorher"});  // reading needs no lock

  // Released half-way through the wait: the save goes on.
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    close(fd);
  });
  EXPECT_EQ(save("Warte", &out), 0) << out;
  release.join();
  EXPECT_EQ(list().size(), 2u);
}

// Delete and rename move exactly the patch's own entries, under the same
// locked replacement as a save, and refuse what they cannot do.
TEST_F(Patches, DeleteAndRenameMoveOnlyThePatchesOwnEntries) {
  gorlax_switch_method(0);
  const char* names[] = {"a", "a/b", "b"};
  for (int k = 0; k < 3; ++k) {
    set_chain_delta(0.1f * static_cast<float>(k + 1));
    ASSERT_EQ(save(names[k]), 0);
  }
  gorlax_switch_method(5);
  ASSERT_EQ(save("a"), 0);  // Spratz's own "a"
  gorlax_switch_method(0);
  const auto before = entries("testpatch.eet");
  std::string out;
  auto call = [&](const std::function<int()>& action) {
    int r = -2;
    out = capture_stdout([&] { r = action(); });
    return r;
  };
  ASSERT_EQ(call([] { return gorlax_patch_file_rename("a", "c/d"); }), 0) << out;
  EXPECT_TRUE(contains(out, "The patch \"a\" was renamed \"c/d\".\n")) << out;
  auto now = entries("testpatch.eet");
  EXPECT_EQ(now.size(), before.size());
  EXPECT_EQ(now.count("/chain/a/chain_delta"), 0u);
  EXPECT_EQ(now.at("/chain/c/d/chain_delta"), before.at("/chain/a/chain_delta"));
  EXPECT_EQ(now.at("/PATCH_NAME/chain/c/d"), std::string("c/d", 4));
  EXPECT_EQ(now.at("/chain/a/b/chain_delta"), before.at("/chain/a/b/chain_delta"));  // "a/b" untouched
  EXPECT_EQ(now.count("/spratz/a/spratz_depth"), 1u);                                // Spratz's "a" too
  ASSERT_EQ(load("c/d"), 1);
  EXPECT_EQ(get_chain_delta(), 0.1f);

  struct Refusal {
    std::function<int()> action;
    const char* message;
  } refusals[] = {
      {[] { return gorlax_patch_file_rename("c/d", "b"); },
       "The patch \"c/d\" was not renamed: a patch \"b\" exists already; testpatch.eet is left as it was.\n"},
      {[] { return gorlax_patch_file_rename("nix", "neu"); },
       "The patch \"nix\" was not renamed: the current generator has no patch of that name; testpatch.eet is left as "
       "it was.\n"},
      {[] { return gorlax_patch_file_rename("b", ""); }, "A patch needs a name: the name is empty; nothing was renamed.\n"},
      {[] { return gorlax_patch_file_delete("a"); },
       "The patch \"a\" was not deleted: the current generator has no patch of that name; testpatch.eet is left as it "
       "was.\n"},
      {[] { return gorlax_patch_file_delete("Low Growl"); },
       "The patch \"Low Growl\" was not deleted: it is a factory patch, and factory patches cannot be deleted or "
       "renamed; testpatch.eet is left as it was.\n"},
      {[] { return gorlax_patch_file_rename("Low Growl", "Mine"); },
       "The patch \"Low Growl\" was not renamed: it is a factory patch, and factory patches cannot be deleted or "
       "renamed; testpatch.eet is left as it was.\n"},
  };
  const std::string bytes = file_bytes("testpatch.eet");
  for (const Refusal& r : refusals) {
    EXPECT_EQ(call(r.action), -1);
    EXPECT_TRUE(contains(out, r.message)) << out;
    EXPECT_EQ(gorlax_patch_message(), r.message);
    EXPECT_EQ(file_bytes("testpatch.eet"), bytes);
  }
  EXPECT_TRUE(others().empty());

  ASSERT_EQ(call([] { return gorlax_patch_file_delete("a/b"); }), 0) << out;
  now = entries("testpatch.eet");
  EXPECT_EQ(now.size(), before.size() - 4);
  EXPECT_EQ(now.count("/PATCH_NAME/chain/a/b"), 0u);
  EXPECT_EQ(now.count("/chain/c/d/chain_delta"), 1u);
  EXPECT_EQ(list().size(), 2u);

  // Read-only: neither is done.
  ASSERT_EQ(chmod("testpatch.eet", 0444), 0);
  EXPECT_EQ(call([] { return gorlax_patch_file_delete("b"); }), -1);
  EXPECT_TRUE(contains(out, "is marked read-only (mode 0444)")) << out;
  EXPECT_EQ(call([] { return gorlax_patch_file_rename("b", "e"); }), -1);
  EXPECT_EQ(list().size(), 2u);
}

// Factory patches: eight or more per generator, listed after the user's and
// marked, loaded when the user has no patch of that name, hidden while the
// user has one.
TEST_F(Patches, FactoryPatchesAreListedLoadedAndGiveWayToTheUsers) {
  std::map<std::string, int> per_generator;
  for (const factory_patch& p : gorlax_factory_patches()) ++per_generator[p.directory];
  for (int g = 0; g < generator_count; ++g) EXPECT_GE(per_generator[generator_at(g)->patch_word], 8);

  for (int g = 0; g < generator_count; ++g) {
    gorlax_switch_method(g);
    const char* dir = generator_at(g)->patch_word;
    SCOPED_TRACE(dir);
    std::vector<std::string> factory;
    for (const factory_patch& p : gorlax_factory_patches())
      if (std::string(p.directory) == dir) factory.push_back(p.name);
    std::vector<gorlax_patch_listed> all;
    capture_stdout([&] { all = gorlax_patch_list_all(); });
    ASSERT_EQ(all.size(), factory.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
      EXPECT_EQ(all[k].name, factory[k]);
      EXPECT_TRUE(all[k].factory);
    }
    // Every value of every factory patch is taken by the generator: the
    // record finds each key, and nothing is refused.
    for (const std::string& name : factory) {
      std::string out;
      ASSERT_EQ(load(name.c_str(), &out), 1) << name;
      // Nadelper's needle size is never read (a load says so, as for any patch).
      const std::string never_read = "/nadelper/" + name + "/nadelper_nadel_size not there. Ohh.\n";
      if (const std::size_t at = out.find(never_read); at != std::string::npos) out.erase(at, never_read.size());
      EXPECT_FALSE(contains(out, "not there")) << out;
      EXPECT_FALSE(contains(out, "bad try")) << out;
      EXPECT_FALSE(contains(out, "holds")) << out;
      const factory_patch* p = gorlax_factory_patch(dir, name);
      ASSERT_NE(p, nullptr);
      for (const auto& [key, bytes] : gorlax_factory_entries(*p)) {
        if (key.find("/PATCH_NAME/") != 0 && key.find("nadel_size") == std::string::npos) {
          EXPECT_TRUE(contains(out, "III aa " + key + "\nIII bb " + std::to_string(bytes.size()) + "\n")) << key;
        }
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists("testpatch.eet"));  // listing and loading write nothing

  gorlax_switch_method(0);
  ASSERT_EQ(load("Low Growl"), 1);
  EXPECT_EQ(get_sined_chain_freq(), 135.4f);
  set_sined_chain_freq(777.0f);
  ASSERT_EQ(save("Low Growl"), 0);  // the user's own, beside no other
  std::vector<gorlax_patch_listed> all;
  capture_stdout([&] { all = gorlax_patch_list_all(); });
  EXPECT_EQ(all.front().name, "Low Growl");
  EXPECT_FALSE(all.front().factory);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& p) { return p.name == "Low Growl"; }), 1);
  set_sined_chain_freq(100.0f);
  ASSERT_EQ(load("Low Growl"), 1);
  EXPECT_EQ(get_sined_chain_freq(), 777.0f);  // the user's takes precedence
  // Deleting the user's brings the factory patch back.
  EXPECT_EQ(capture_stdout([] { EXPECT_EQ(gorlax_patch_file_delete("Low Growl"), 0); }),
            "The patch \"Low Growl\" was deleted.\n");
  ASSERT_EQ(load("Low Growl"), 1);
  EXPECT_EQ(get_sined_chain_freq(), 135.4f);
  capture_stdout([&] { all = gorlax_patch_list_all(); });
  EXPECT_TRUE(all.front().factory);
}

TEST_F(Patches, EveryGeneratorHasARecord) {
  for (int p = 0; p < generator_count; ++p) {
    const patch_record_functions* r = gorlax_patch_record(generator_at(p)->number);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->directory, generator_at(p)->patch_word);
  }
  EXPECT_EQ(gorlax_patch_record(2), gorlax_patch_record(1));  // Chain answers to both
  EXPECT_EQ(gorlax_patch_record(0), nullptr);
  EXPECT_EQ(gorlax_patch_record(8), nullptr);
}

TEST(StripName, KeepsTheTextAfterTheLastSlash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/PATCH_NAME/chain/Abc", "Abc"}, {"plain", "plain"}, {"a/", ""}, {"", ""}};
  for (const Case& c : cases) {
    char buf[255];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    const std::string out = capture_stdout([&] { strip_name(buf); });
    EXPECT_STREQ(buf, c.out);
    EXPECT_EQ(out, "brk says, is null\n");
  }
  EXPECT_EQ(capture_stdout([] { strip_name(nullptr); }), "strip_name says, is null\n");
}

}  // namespace
