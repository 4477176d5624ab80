// MIDI control: scaling of controller values onto a row, controller 7 on the
// volume before anything is learnt, learning and forgetting, coalescing of
// many messages into one setter call, refusals said once a second, and the
// bindings file (restart, damaged file, atomic write).
#include "engine/gorlax_midi_cc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_samplecast.h"
#include "tests/test_support.h"

namespace {

using gtest_support::capture_stdout;

std::string config_home;

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Controller messages as the port's thread queues them, then the interface
// thread's dispatch; returns what it printed.
std::string send(std::initializer_list<std::pair<int, int>> messages) {
  static midi_parser parser;
  for (const auto& [controller, value] : messages) {
    const std::uint8_t bytes[3] = {0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
    gorlax_midi_parse(&parser, bytes, 3, gorlax_midi_push_sink, nullptr);
  }
  gorlax_midi_wake();
  return capture_stdout([] { gorlax_midi_dispatch(); });
}

class MidiCc : public testing::Test {
protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/gorlax_midi_cc_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    config_home = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    gtest_support::engine_ready();
    ASSERT_EQ(gorlax_midi_in_init(), 0);
    // As the engine's start-up does.
    gorlax_midi_cc_set_default_switch([](const int position) { gorlax_switch_method(position); });
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(config_home, ignored);
  }
  void SetUp() override {
    std::remove(gorlax_midi_cc_path().c_str());
    capture_stdout([] {
      gorlax_midi_cc_reset();
      gorlax_switch_method(0);  // Chain
      set_mix_volume(1.0f);
      set_chain_delta(0.2f);
    });
  }
  static cc_target chain(const char* key) { return gorlax_midi_cc_target_of(1, key); }
};

TEST(MidiCcScale, ControllerValuesCoverEachRowsRangeByItsType) {
  const gorlax_param f{.key = "f", .caption = nullptr, .format = nullptr, .tip = nullptr, .min = 20.0, .max = 10000.0,
                       .start = 20.0, .span = 0, .type = param_type::f32, .below = param_outside::kept,
                       .above = param_outside::kept};
  gorlax_param i = f, on = f, choice = f;
  i.type = param_type::i32;
  i.min = 1.0;
  i.max = 100.0;
  on.type = param_type::on_off;
  choice.type = param_type::choice;
  choice.min = 0.0;
  choice.max = 3.0;
  struct Case {
    const gorlax_param* row;
    int value;
    double expected;
  };
  const Case cases[] = {
      {&f, 0, 20.0},      {&f, 127, 10000.0},  {&f, 64, 20.0 + 9980.0 * 64 / 127}, {&f, 200, 10000.0},
      {&i, 0, 1.0},       {&i, 127, 100.0},    {&i, 1, 2.0} /* 1.78 rounds */,     {&i, 64, 51.0},
      {&on, 63, 0.0},     {&on, 64, 1.0},      {&choice, 0, 0.0},                  {&choice, 31, 0.0},
      {&choice, 32, 1.0}, {&choice, 95, 2.0},  {&choice, 96, 3.0},                 {&choice, 127, 3.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(gorlax_midi_cc_scale(*c.row, c.value), c.expected) << c.value;
  // Six generators in equal steps of the controller's range.
  for (const auto& [value, position] : {std::pair{0, 0}, {21, 0}, {22, 1}, {64, 3}, {106, 4}, {107, 5}, {127, 5}})
    EXPECT_EQ(gorlax_midi_cc_generator_position(value), position) << value;
}

TEST_F(MidiCc, ControllerSevenMovesTheVolumeUntilItIsForgotten) {
  send({{7, 127}});
  EXPECT_FLOAT_EQ(get_mix_volume(), 1.5f);
  send({{7, 0}});
  EXPECT_FLOAT_EQ(get_mix_volume(), 0.0f);
  send({{7, 100}});
  EXPECT_FLOAT_EQ(get_mix_volume(), static_cast<float>(1.5 * 100 / 127));
  capture_stdout([] { EXPECT_TRUE(gorlax_midi_cc_forget({cc_kind::volume})); });
  send({{7, 10}});
  EXPECT_FLOAT_EQ(get_mix_volume(), static_cast<float>(1.5 * 100 / 127));
}

TEST_F(MidiCc, LearnBindsTheNextControllerButNeverAChannelModeOne) {
  ASSERT_EQ(note_on(60), 0);
  capture_stdout([] { gorlax_midi_cc_learn(chain("chain_delta")); });
  // 123 still ends every note and does not complete the learn.
  send({{123, 0}});
  EXPECT_EQ(misch_num_nts(), 0);
  EXPECT_TRUE(gorlax_midi_cc_learning());
  const std::string out = send({{20, 5}});
  EXPECT_NE(out.find("MIDI CC 20 moves chai chain_delta.\n"), std::string::npos) << out;
  EXPECT_FALSE(gorlax_midi_cc_learning());
  EXPECT_FLOAT_EQ(get_chain_delta(), 0.2f) << "the learning message itself moves nothing";
  send({{20, 127}});
  EXPECT_FLOAT_EQ(get_chain_delta(), 1.0f);

  // A row moves only while its generator is current, so controller 20 may
  // move a row of each generator; the volume is everywhere and takes it.
  capture_stdout([] { ASSERT_TRUE(gorlax_midi_cc_bind(20, gorlax_midi_cc_target_of(4, "grass_hill_fraction"))); });
  EXPECT_EQ(gorlax_midi_cc_of(chain("chain_delta")), 20);
  capture_stdout([] { gorlax_switch_method(2); });  // SineGrass
  send({{20, 0}});
  EXPECT_FLOAT_EQ(get_chain_delta(), 1.0f);
  capture_stdout([] { ASSERT_TRUE(gorlax_midi_cc_bind(20, {cc_kind::volume})); });
  EXPECT_EQ(gorlax_midi_cc_of(chain("chain_delta")), -1);
  EXPECT_EQ(gorlax_midi_cc_of({cc_kind::volume}), 20) << "a target has one controller: 7 is gone";
  EXPECT_EQ(gorlax_midi_cc_bindings().size(), 1u);

  capture_stdout([] { EXPECT_FALSE(gorlax_midi_cc_bind(123, {cc_kind::generator})); });
  capture_stdout([] { EXPECT_TRUE(gorlax_midi_cc_forget({cc_kind::volume})); });
  EXPECT_TRUE(gorlax_midi_cc_bindings().empty());
}

TEST_F(MidiCc, TheGeneratorChoiceSwitchesInEqualSteps) {
  capture_stdout([] { gorlax_midi_cc_bind(30, {cc_kind::generator}); });
  send({{30, 127}});
  EXPECT_EQ(get_current_sound_func(), 7);
  send({{30, 22}});
  EXPECT_EQ(get_current_sound_func(), 3);
}

TEST_F(MidiCc, ManyMessagesBeforeOneDispatchMakeOneSetterCallWithTheLast) {
  capture_stdout([] { gorlax_midi_cc_bind(21, chain("chain_freq")); });
  const unsigned long received = gorlax_midi_cc_received(), applied = gorlax_midi_cc_applied();
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(gorlax_midi_push({midi_action::controller, 21, static_cast<std::uint8_t>(i % 128)}));
  ASSERT_TRUE(gorlax_midi_push({midi_action::controller, 21, 127}));
  gorlax_midi_wake();
  capture_stdout([] { gorlax_midi_dispatch(); });
  EXPECT_EQ(gorlax_midi_cc_received() - received, 3001u);
  EXPECT_EQ(gorlax_midi_cc_applied() - applied, 1u);
  EXPECT_FLOAT_EQ(get_sined_chain_freq(), 10000.0f);
}

TEST_F(MidiCc, ARefusedValueKeepsTheOldOneAndIsSaidOnceASecond) {
  // Samplecast in mode 0: the option is an output register 0 ... 9, though
  // its row reaches 1000 (the magnification of mode 2).
  capture_stdout([] {
    gorlax_switch_method(4);
    samplecast_set_mode(0);
    samplecast_set_mode_opt(3);
    gorlax_midi_cc_bind(22, gorlax_midi_cc_target_of(6, "samplecast_mode_opt"));
  });
  std::string out;
  for (const int v : {100, 110, 120}) out += send({{22, v}});
  EXPECT_EQ(samplecast_get_mode_opt(), 3);
  EXPECT_EQ(count_of(out, "MIDI CC 22: samplecast_mode_opt refused"), 1) << out;
  EXPECT_EQ(count_of(out, "bad try to set"), 1) << "the setter's own word, once too:\n" << out;
  send({{22, 1}});  // 8: a register, accepted
  EXPECT_EQ(samplecast_get_mode_opt(), 8);
}

TEST_F(MidiCc, BindingsSurviveARestartAndTheFileIsWrittenWhole) {
  capture_stdout([] {
    gorlax_midi_cc_bind(20, chain("chain_delta"));
    gorlax_midi_cc_bind(31, gorlax_midi_cc_target_of(6, "samplecast_vorfakts[9]"));
    gorlax_midi_cc_bind(32, {cc_kind::generator});
  });
  const std::string path = gorlax_midi_cc_path();
  EXPECT_EQ(path, config_home + "/gorlax/midi_cc");
  EXPECT_EQ(file_text(path),
            "# gorlax MIDI controller bindings: <controller> <target>\n7 volume\n20 chai chain_delta\n"
            "31 samp samplecast_vorfakts[9]\n32 generator\n");
  const auto before = gorlax_midi_cc_bindings();
  capture_stdout([] { gorlax_midi_cc_reset(); });  // as a new run starts
  std::string out = capture_stdout([] { EXPECT_EQ(gorlax_midi_cc_load(), 0); });
  EXPECT_NE(out.find("MIDI bindings read from " + path + ": 4.\n"), std::string::npos) << out;
  const auto after = gorlax_midi_cc_bindings();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].controller, before[i].controller);
    EXPECT_TRUE(after[i].target == before[i].target) << i;
  }
  // Nothing but the file itself and its lock is left in the folder (no
  // temporary file).
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(config_home + "/gorlax"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"midi_cc", "midi_cc.lock"}));
}

TEST_F(MidiCc, ADamagedFileIsReportedIgnoredAndMovedAsideBeforeTheNextSave) {
  const std::string path = gorlax_midi_cc_path();
  mkdir((config_home + "/gorlax").c_str(), 0700);
  struct Case {
    const char* what;
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"no target", "20\n", "line 1: no such target"},
      {"unknown key", "7 volume\n20 chai no_such_key\n", "line 2: no such target"},
      {"channel mode controller", "123 volume\n", "line 1: no controller 0 ... 119"},
      {"bound twice", "20 volume\n21 volume\n", "line 2: bound twice"},
      {"element beyond the array", "20 samp samplecast_vorfakts[10]\n", "line 1: no such target"},
      {"trailing words", "20 generator now\n", "line 1: no such target"},
      {"not text", "\x7f" "ELF\x02\x01", "line 1: no controller 0 ... 119"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.text);
    const std::string out = capture_stdout([] { EXPECT_EQ(gorlax_midi_cc_load(), -1); });
    EXPECT_NE(out.find("The MIDI bindings file " + path + " is damaged"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("(") + c.fault + "): it is ignored and left as it is"), std::string::npos) << out;
    EXPECT_EQ(file_text(path), c.text);
    ASSERT_EQ(gorlax_midi_cc_bindings().size(), 1u) << "the default binding alone";
    EXPECT_EQ(gorlax_midi_cc_of({cc_kind::volume}), 7);
  }
  // The next save keeps the damaged file under a free name and says so.
  write_file(path, "20 generator now\n");
  capture_stdout([] { gorlax_midi_cc_load(); });
  write_file(path + ".damaged", "an older one\n");
  const std::string out = capture_stdout([] { gorlax_midi_cc_bind(20, {cc_kind::generator}); });
  EXPECT_NE(out.find("The damaged MIDI bindings file was kept as " + path + ".damaged.1"), std::string::npos) << out;
  EXPECT_EQ(file_text(path + ".damaged"), "an older one\n");
  EXPECT_EQ(file_text(path + ".damaged.1"), "20 generator now\n");
  EXPECT_EQ(file_text(path), "# gorlax MIDI controller bindings: <controller> <target>\n7 volume\n20 generator\n");
  std::remove((path + ".damaged").c_str());
  std::remove((path + ".damaged.1").c_str());
}

// A valid file loads whatever its length: comments, empty lines and blanks
// may be many and long. A line that is no comment may not hold more than a
// binding can.
TEST_F(MidiCc, AValidFileOfAnyLengthLoads) {
  const std::string path = gorlax_midi_cc_path();
  mkdir((config_home + "/gorlax").c_str(), 0700);
  std::string text = "# " + std::string(200000, 'x') + "\n";
  for (int i = 0; i < 20000; ++i) text += i % 2 ? "\n" : "# a comment line\n";
  text += "20" + std::string(70000, ' ') + "generator\t\t\n21 volume" + std::string(70000, ' ') + "\n";
  text += "# and at the end, without a new line: " + std::string(70000, '-');
  write_file(path, text);
  const std::string out = capture_stdout([] { EXPECT_EQ(gorlax_midi_cc_load(), 0); });
  EXPECT_NE(out.find("MIDI bindings read from " + path + ": 2.\n"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(gorlax_midi_cc_of({cc_kind::generator}), 20);
  EXPECT_EQ(gorlax_midi_cc_of({cc_kind::volume}), 21);

  write_file(path, "7 volume\n20 generator " + std::string(5000, 'x') + "\n");
  const std::string damaged = capture_stdout([] { EXPECT_EQ(gorlax_midi_cc_load(), -1); });
  EXPECT_NE(damaged.find("(line 2: a line too long for a binding)"), std::string::npos) << damaged;
}

TEST_F(MidiCc, AnUnwritableFolderKeepsTheBindingsForThisRunAndSaysSo) {
  const std::string saved = config_home;
  setenv("XDG_CONFIG_HOME", "/proc/gorlax_no_such_folder", 1);
  const std::string out = capture_stdout([] { EXPECT_TRUE(gorlax_midi_cc_bind(20, {cc_kind::generator})); });
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  EXPECT_NE(out.find("The MIDI bindings are not saved"), std::string::npos) << out;
  EXPECT_EQ(gorlax_midi_cc_of({cc_kind::generator}), 20);
}

}  // namespace
