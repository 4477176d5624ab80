// The terminal menu, driven through the real standard input of the built
// program, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gorlax_out_paths.h"
#include "program_run.h"
#include "tests/sound_read.h"
#include "terminal/gorlax_terminal.h"
#include "test_support.h"

using gtest_support::read_lines;

namespace {

const std::string kExe = GORLAX_BINARY;
const std::string kDir = GORLAX_BINARY_DIR;

// Runs "gorlax aont" with the whole script on standard input, then end of input.
std::string run_script(const std::string& script, int* status) {
  ProgramRun run(kExe, {"aont"}, kDir);
  EXPECT_TRUE(run.started());
  run.send(script);
  run.close_input();
  *status = run.wait_exit(30);
  return run.output();
}

// Checks that the lines appear in this order (each after the previous one).
void expect_in_order(const std::string& out, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& p : parts) {
    const std::size_t found = out.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << p << "\n--- output:\n" << out;
    at = found + p.size();
  }
}

TEST(CommandLine, AolistPrintsTheUsageAndStartsNothing) {
  ProgramRun run(kExe, {"aolist"}, kDir);
  ASSERT_EQ(run.wait_exit(10), 0);
  EXPECT_EQ(run.output(),
            "A R G S = 2\n"
            "call ./gorlax aoport\n\n for Portaudio output, and Elemnetary GUI\n\n"
            "call ./gorlax aoportt\n\n for Portaudio output, and terminal interface\n\n"
            "call ./gorlax aon\n\n for no audio output, and Elemnetary GUI\n\n"
            "call ./gorlax aont\n\n for no audio output, and terminal interface\n\n"
            "call ./gorlax aoj\n\n for JACK output, and Elementary GUI\n\n"
            "call ./gorlax aojt\n\n for JACK output, and terminal interface\n\n");
}

// Options end the program before anything starts: help and version on
// standard output with status 0, an unknown option refused on standard error
// with the usage and status 2, wherever it stands among the words.
TEST(CommandLine, OptionsPrintOrRefuseAndStartNothing) {
  const std::string usage_start = "call ./gorlax aoport\n\n for Portaudio output, and Elemnetary GUI\n\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has, err_has;
  } cases[] = {
      {{"--help"}, 0, usage_start, ""},
      {{"-h", "aont"}, 0, "  --desktop ", ""},
      {{"aont", "--help"}, 0, "call ./gorlax aojt\n", ""},
      {{"--version"}, 0, "gorlax 0.1.0\n", ""},
      {{"-x"}, 2, "", "gorlax: unknown option \"-x\"\n\n" + usage_start},
      {{"aont", "--helpme"}, 2, "", "unknown option \"--helpme\""},
      {{"-"}, 2, "", "  -h, --help "},
      {{"--help"}, 0, "  --frames N     PortAudio plays N frames per buffer, 64 ... 1024", ""},
      // Frames per buffer outside 64 ... 1024, not a whole number, or missing.
      {{"--frames", "63"}, 2, "", "gorlax: --frames wants a whole number from 64 to 1024, not \"63\"\n\n" + usage_start},
      {{"aont", "--frames=1025"}, 2, "", "not \"1025\""},
      {{"--frames", "256x", "aont"}, 2, "", "not \"256x\""},
      {{"--frames", "-512"}, 2, "", "not \"-512\""},
      {{"--frames="}, 2, "", "not \"\""},
      {{"aont", "--frames"}, 2, "", "not \"\""},
  };
  for (const Case& c : cases) {
    ProgramRun run(kExe, c.args, kDir);
    run.close_input();
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(run.wait_exit(10), c.status) << what;
    const std::string out = run.output(), err = run.errors();
    EXPECT_NE((c.status == 0 ? out : err).find(c.status == 0 ? c.out_has : c.err_has), std::string::npos)
        << what << "\n--- out:\n" << out << "--- err:\n" << err;
    // Nothing started: no output line of the start-up.
    EXPECT_EQ(out.find("S T A R T E T"), std::string::npos) << what;
    if (c.status != 0) {
      EXPECT_EQ(out.find("call ./gorlax"), std::string::npos) << what;
    }
  }
}

TEST(CommandLine, WordsChooseOutputAndInterface) {
  struct Case {
    std::vector<std::string> args;
    out_method out;
    interface_type ui;
  } cases[] = {
      {{}, portaudio, elementary},         {{"aoport"}, portaudio, elementary},
      {{"aoportt"}, portaudio, terminal},  {{"aon"}, none, elementary},
      {{"aont"}, none, terminal},          {{"aontt"}, portaudio, elementary},
      {{"aoj"}, jack, elementary},         {{"aojt"}, jack, terminal},
      {{"aojtt"}, portaudio, elementary},
      {{"AONT"}, portaudio, elementary},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("gorlax")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    out_method out = jack;
    interface_type ui = terminal;
    EXPECT_EQ(gorlax_parse_args(static_cast<int>(argv.size()) - 1, argv.data(), &out, &ui), 0);
    EXPECT_EQ(out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(ui, c.ui) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// PortAudio's frames per buffer: the option over GORLAX_FRAMES over 1024; a
// wrong GORLAX_FRAMES keeps the default (the option's refusals are above).
TEST(CommandLine, FramesPerBufferFromTheOptionAndTheEnvironment) {
  struct Case {
    const char* env;  // null: not set
    std::vector<std::string> args;
    int frames;
  } cases[] = {
      {nullptr, {"aont"}, 1024},
      {nullptr, {"--frames", "64", "aont"}, 64},
      {nullptr, {"aont", "--frames=1024"}, 1024},
      {"256", {"aont"}, 256},
      {"256", {"--frames", "128"}, 128},
      {"63", {}, 1024},
      {"abc", {}, 1024},
      {"", {}, 1024},
      {"2048", {"--frames=100"}, 100},
  };
  for (const Case& c : cases) {
    if (c.env)
      setenv("GORLAX_FRAMES", c.env, 1);
    else
      unsetenv("GORLAX_FRAMES");
    gorlax_set_portaudio_frames(333);  // what a run before left
    std::vector<char*> argv{const_cast<char*>("gorlax")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    out_method out = jack;
    interface_type ui = terminal;
    EXPECT_EQ(gorlax_parse_args(static_cast<int>(argv.size()) - 1, argv.data(), &out, &ui), 0);
    EXPECT_EQ(gorlax_portaudio_frames(), c.frames) << (c.env ? c.env : "(unset)");
  }
  unsetenv("GORLAX_FRAMES");
  // A wrong value in the environment is said on standard error; the program goes on.
  ProgramRun run(kExe, {"--version"}, kDir, {"GORLAX_FRAMES=12ab"});
  run.close_input();
  ASSERT_EQ(run.wait_exit(10), 0);
  EXPECT_NE(run.errors().find("gorlax: GORLAX_FRAMES=\"12ab\" is not a whole number from 64 to 1024; PortAudio plays "
                              "1024 frames per buffer.\n"),
            std::string::npos)
      << run.errors();
  EXPECT_NE(run.output().find("gorlax 0.1.0\n"), std::string::npos);
}

// The status word tells the running output's period and latency: the
// silent output's block of 1024 frames is 21.3 ms.
TEST(Terminal, StatusShowsTheOutputsPeriodAndLatency) {
  int status = -1;
  const std::string out = run_script("rec\nend\n", &status);
  EXPECT_EQ(status, 0);
  expect_in_order(out, {"OUT TXT STATUS _____.\n", "SUTATS TXT TUO _____.\n",
                        "Output: None, 1024 frames per period, latency 21.3 ms\n"});
}

TEST(Terminal, NumbersToggleNotes) {
  int status = -1;
  const std::string out = run_script("69\n69\n0x45\n0x45\n010\n010\n200\nend\n", &status);
  EXPECT_EQ(status, 0);
  expect_in_order(out, {
                           "Ne Zahl 6\n69 [1]\n", "IXS\n69 = 0\n\n",    // on
                           "Ne Zahl 6\n69 [1]\n", "NTS\n\nIXS\n\n",      // off
                           "Ne Zahl 0\n69 [1]\n", "IXS\n69 = 0\n\n",    // 0x45 on
                           "Ne Zahl 0\n69 [1]\n", "NTS\n\nIXS\n\n",      // 0x45 off
                           "Ne Zahl 0\n8 [1]\n", "IXS\n8 = 0\n\n",      // 010 is octal 8
                           "Ne Zahl 0\n8 [1]\n", "NTS\n\nIXS\n\n",
                       });
  // 200 is refused by the mixer without a word.
  const std::size_t at = out.find("Ne Zahl 2\n200 [1]\n////\nSoundmethods:");
  EXPECT_NE(at, std::string::npos) << out;
}

TEST(Terminal, OnlyTheFirstFourCharactersCountAndTheRestIsDiscarded) {
  int status = -1;
  const std::string long_line(1000, 'x');
  const std::string out = run_script("robin\nchain\n" + long_line + "\nchai\nend\n", &status);
  EXPECT_EQ(status, 0);
  // The rest of a long line is discarded before the first four characters
  // are evaluated.
  expect_in_order(out, {"Dirty\nA: ", "Cleaned\n", "N Klein r\nrobi - Switch to SineRobin\n", "CURRR 3\n",
                        "Dirty\nA: ", "Cleaned\n", "N Klein c\nchai - Switch to Chain\n", "CURRR 1\n", "Dirty\n",
                        "Cleaned\n", "N Klein x\n", "chai - Switch to Chain\n", "The END\n"});
  // The 996 characters after the first four of the long line arrive in
  // chunks of up to 25; none of them is read as a command.
  std::size_t chunks = 0;
  for (std::size_t p = out.find("A: "); p != std::string::npos; p = out.find("A: ", p + 1)) ++chunks;
  EXPECT_GE(chunks, 2u + 996u / 25u);
  EXPECT_EQ(out.find("N Klein x\n", out.find("N Klein x\n") + 1), std::string::npos);
}

TEST(Terminal, CapitalsAndOtherWordsDoNothing) {
  int status = -1;
  const std::string out = run_script("End\n\n#x\nrecx\nending\nend\n", &status);
  EXPECT_EQ(status, 0);
  expect_in_order(out, {"N Gross E\n////\nSoundmethods:", "N Klein r\n////\nSoundmethods:",
                        "N Klein e\n////\nSoundmethods:", "N Klein e\nThe END\n"});
  EXPECT_EQ(out.find("Nix da. Bail.\n"), std::string::npos);
}

TEST(Terminal, EndOfInputBailsOutAndStopsTheOutput) {
  int status = -1;
  const std::string out = run_script("69\n", &status);
  EXPECT_EQ(status, 0);
  expect_in_order(out, {"A U D I O  2  S T A R T E T\n", "////\n - Welcome to GORLAX -\n////\n", "Nix da. Bail.\n",
                        "Killing the none thread:\n", "Killed the none thread Apres premiere stop.\n",
                        "Killed the none thread Apres seconde stop.\n", "Killed the none thread.\n"});
}

TEST(Terminal, GarbageInputNeverCrashes) {
  int status = -1;
  std::string garbage;
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  garbage += std::string("\0\0\n\xff\xfe\n", 6);
  const std::string out = run_script(garbage, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Nix da. Bail.\n"), std::string::npos);
}

TEST(Terminal, SubmenuShowsChainValues) {
  int status = -1;
  const std::string out = run_script("end\n", &status);
  expect_in_order(out, {"CURRR 1\n////\n - Chain\n[chde=][chsi=][chmo=]\n////\n"
                        "////\n - Chain\n[chde=0.200000][chsi=500.000000][chmo=0]\n////\n"});
}

// The value prompts with values that are not finite numbers: "nan", "inf",
// "-inf" and "1e39" (which scans as infinity). The float prompts answer with
// the setter's refusal and keep the value; the prompt keeps asking. The
// integer prompt reads no number from them and takes 0, as for any text.
TEST(Terminal, ValuePromptsRefuseValuesThatAreNotFiniteNumbers) {
  const struct {
    const char* word;
    const char* name;   // in the refusal
    const char* shown;  // the submenu's label
  } prompts[] = {{"grhf", "grass_hill_fraction", "[grhf="}, {"grll", "lawn_length_variation_frac", "[grll="}};
  for (const auto& p : prompts) {
    SCOPED_TRACE(p.word);
    int status = -1;
    const std::string out =
        run_script(std::string("gras\n") + p.word + "\n0.5\nnan\ninf\n-inf\n1e39\n0.25\n\nend\n", &status);
    EXPECT_EQ(status, 0);
    const std::string kept = std::string(p.shown) + "0.500000]";
    std::vector<std::string> want = {"0.500000\n", kept};
    for (const char* v : {"nan", "inf", "-inf", "inf"}) {
      want.push_back(std::string(v) + "\nbad try to set " + p.name + " (" + v + "): not a finite number\n");
      want.push_back(kept);
    }
    want.push_back("0.250000\n");
    want.push_back(std::string(p.shown) + "0.250000]");
    want.push_back("The END\n");
    expect_in_order(out, want);
  }
  int status = -1;
  const std::string out = run_script("gras\ngrmo\n1\nnan\n\ngrmo\n1\n-inf\n\nend\n", &status);
  EXPECT_EQ(status, 0);
  expect_in_order(out, {"[grmo=1]", "[0|1]>0\n", "[grmo=0]", "[grmo=1]", "[0|1]>0\n", "[grmo=0]", "The END\n"});
}

// Finds the recording named in the status line "<path> written.".
std::string recording_path(const std::string& out) {
  const std::size_t end = out.find(".txt written.");
  if (end == std::string::npos) return "";
  const std::size_t start = out.rfind("/tmp/", end);
  if (start == std::string::npos) return "";
  const std::string path = out.substr(start, end + 4 - start);
  EXPECT_EQ(path.size(), std::string("/tmp/Abcdefg.txt").size()) << path;
  return path;
}

// MIDI control words: a binding given by number, listed, kept by the next
// run, forgotten; unknown targets name the ones there are; a damaged
// bindings file is reported by the program and left alone.
TEST(Terminal, MidiControlWordsAndTheBindingsFileAcrossRuns) {
  char dir[] = "/tmp/gorlax_term_cc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::vector<std::string> env = {std::string("XDG_CONFIG_HOME=") + dir};
  auto run = [&](const std::string& script) {
    ProgramRun p(kExe, {"aont"}, kDir, env);
    EXPECT_TRUE(p.started());
    p.send(script);
    p.close_input();
    EXPECT_EQ(p.wait_exit(30), 0);
    return p.output();
  };
  std::string out = run("ccle\nchain_delta 20\nccle\nnope\nccle\nchain_mode 123\nend\n");
  expect_in_order(out, {"////\nMIDI CC:[ccli][ccle][ccfo]\n////\n", "MIDI CC 20 moves chai chain_delta.\n",
                        "No MIDI target \"nope\" here: volume, generator, chain_delta, chain_freq, chain_mode\n",
                        "MIDI CC 123 cannot be bound"});
  out = run("ccli\nccfo\nchain_delta\nccli\nend\n");
  expect_in_order(out, {"MIDI bindings read from", "ccli - ", "MIDI CC 7 moves volume\nMIDI CC 20 moves chai chain_delta\n",
                        "MIDI CC 20 no longer moves chai chain_delta.\n", "ccli - ", "MIDI CC 7 moves volume\n////"});
  const std::string path = std::string(dir) + "/gorlax/midi_cc";
  std::ofstream(path) << "20 chai\n";
  out = run("ccli\nend\n");
  EXPECT_NE(out.find("The MIDI bindings file " + path + " is damaged (line 1: no such target)"), std::string::npos)
      << out;
  EXPECT_EQ(read_lines(path), std::vector<std::string>{"20 chai"});
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Two programs binding at once, each in a loop over five controllers of its
// own: every change is made to the newest file under its lock, so the file
// ends with all ten (and the default on the volume); none is lost.
TEST(Terminal, TwoProgramsBindingAtOnceLoseNoBinding) {
  char dir[] = "/tmp/gorlax_term_cc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::vector<std::string> env = {std::string("XDG_CONFIG_HOME=") + dir};
  ProgramRun a(kExe, {"aont"}, kDir, env), b(kExe, {"aont"}, kDir, env);
  std::string script_a = "samp\n", script_b = "samp\n";
  std::vector<std::string> want = {"# gorlax MIDI controller bindings: <controller> <target>", "7 volume"};
  for (int k = 0; k < 5; ++k) {
    want.push_back(std::to_string(20 + k) + " samp samplecast_vorfakts[" + std::to_string(k) + "]");
    want.push_back(std::to_string(25 + k) + " samp samplecast_vorfakts[" + std::to_string(5 + k) + "]");
  }
  for (int round = 0; round < 20; ++round)
    for (int k = 0; k < 5; ++k) {
      script_a += "ccle\nsamplecast_vorfakts[" + std::to_string(k) + "] " + std::to_string(20 + k) + "\n";
      script_b += "ccle\nsamplecast_vorfakts[" + std::to_string(5 + k) + "] " + std::to_string(25 + k) + "\n";
    }
  a.send(script_a + "end\n");
  b.send(script_b + "end\n");
  EXPECT_EQ(a.wait_exit(60), 0);
  EXPECT_EQ(b.wait_exit(60), 0);
  std::vector<std::string> got = read_lines(std::string(dir) + "/gorlax/midi_cc");
  ASSERT_FALSE(got.empty());
  std::sort(got.begin() + 1, got.end());
  std::sort(want.begin() + 1, want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(a.output().find("not saved"), std::string::npos) << a.output();
  EXPECT_EQ(b.output().find("not saved"), std::string::npos) << b.output();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(EndToEnd, RecordedChainWalk) {
  ProgramRun run(kExe, {"aont"}, kDir);
  ASSERT_TRUE(run.wait_for("Welcome to GORLAX", 10));
  run.send("69\n");
  run.send("rec1\n");
  ASSERT_TRUE(run.wait_for("outTxtRec.\n", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  run.send("rec0\n");
  ASSERT_TRUE(run.wait_for(" written.", 20)) << run.output();
  run.send("end\n");
  ASSERT_EQ(run.wait_exit(20), 0);
  const std::string out = run.output();
  expect_in_order(out, {"A U D I O  2  S T A R T E T\n", "CHAINDELTA = 0.479513\n", "rec1 - Switch to Rec\n",
                        "outTxtRec.\n", "rec0 - Switch to Rec\n", "outTxtStop.\n", "The END\n",
                        "Killed the none thread.\n"});
  const std::string path = recording_path(out);
  ASSERT_FALSE(path.empty()) << out;
  EXPECT_NE(out.find(path + " written.\n"), std::string::npos);

  const std::vector<std::string> lines = read_lines(path);
  std::remove(path.c_str());
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.size() % 1024, 0u) << "whole blocks only";
  // About 0.8 s of blocks at 48000 Hz, delivered at the pace of a device.
  EXPECT_GE(lines.size(), 10u * 1024u);
  EXPECT_LE(lines.size(), 160u * 1024u);

  std::vector<double> x;
  for (const std::string& l : lines) x.push_back(std::stod(l));
  const double volume = 0.4, delta = 0.479513, print_step = 1e-6;
  int moves = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_LE(std::fabs(x[i]), volume + print_step) << i;
    if (i == 0) continue;
    ASSERT_LE(std::fabs(x[i] - x[i - 1]), volume * delta + 2 * print_step) << i;
    if (i % 1024 == 0)
      ASSERT_EQ(lines[i], lines[i - 1]) << "a block starts with the last sample of the one before";
    else if (x[i] != x[i - 1])
      ++moves;
  }
  EXPECT_GT(moves, static_cast<int>(x.size()) / 2) << "the walk moves";
}

// Runs "gorlax aont": the lines before, then "rec1", a recording of about ms
// milliseconds, "rec0" and "end". Returns the whole output ("" on a failure,
// which is reported).
std::string record_session(const std::string& before, int ms) {
  ProgramRun run(kExe, {"aont"}, kDir);
  if (!run.wait_for("Welcome to GORLAX", 10)) return "";
  run.send(before + "rec1\n");
  EXPECT_TRUE(run.wait_for("outTxtRec.\n", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  run.send("rec0\n");
  EXPECT_TRUE(run.wait_for(" written.", 20)) << run.output();
  run.send("end\n");
  EXPECT_EQ(run.wait_exit(20), 0);
  return run.output();
}

// "grhf nan" once put NaN into most SineGrass samples, and they were
// recorded and played.
TEST(EndToEnd, SineGrassRecordingAfterNanValuesHoldsOnlyFiniteSamples) {
  const std::string out = record_session("gras\n69\ngrhf\nnan\ninf\n\ngrll\n-inf\n\n", 500);
  EXPECT_NE(out.find("bad try to set grass_hill_fraction (nan)"), std::string::npos);
  EXPECT_NE(out.find("bad try to set lawn_length_variation_frac (-inf)"), std::string::npos);
  const std::string path = recording_path(out);
  ASSERT_FALSE(path.empty()) << out;
  const std::vector<std::string> lines = read_lines(path);
  std::remove(path.c_str());
  ASSERT_GE(lines.size(), 1024u);
  int sounding = 0;
  for (const std::string& l : lines) {
    const double v = std::strtod(l.c_str(), nullptr);
    ASSERT_TRUE(std::isfinite(v)) << l;
    ASSERT_LE(std::fabs(v), 0.4 + 1e-6) << l;  // hill heights 0 ... 1 times the volume
    sounding += v != 0.0 ? 1 : 0;
  }
  EXPECT_GT(sounding, static_cast<int>(lines.size()) / 2);
}

TEST(EndToEnd, RecordingWithoutNotesIsSilence) {
  const std::string path = recording_path(record_session("", 200));
  ASSERT_FALSE(path.empty());
  const std::vector<std::string> lines = read_lines(path);
  std::remove(path.c_str());
  ASSERT_GE(lines.size(), 1024u);
  ASSERT_EQ(lines.size() % 1024, 0u);
  for (const std::string& l : lines) ASSERT_EQ(l, "0.000000");
}

// Starts and stops one recording in a running program; returns the path
// it announced at the start ("" on a failure, which is reported).
std::string record_once(ProgramRun& run, int ms) {
  const std::size_t from = run.output().size();
  run.send("rec1\n");
  if (!run.wait_for("Recording into ", 10, from)) {
    ADD_FAILURE() << "no start announced\n" << run.output().substr(from);
    return "";
  }
  const std::string out = run.output();
  const std::size_t at = out.find("Recording into ", from) + 15;
  const std::string path = out.substr(at, out.find('\n', at) - at);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  run.send("rec0\n");
  EXPECT_TRUE(run.wait_for(path + " written.\n", 20, at)) << run.output().substr(from);
  return path;
}

// The format words and the folder from the environment: each recording is
// announced with its path at its start, lands in the folder in its format
// at 48000 Hz, mono, in whole blocks, and holds the walk of the held note.
TEST(EndToEnd, RecordingsInEachFormatIntoTheFolderOfTheEnvironment) {
  char dir[] = "/tmp/gorlax_term_rec_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ProgramRun run(kExe, {"aont"}, kDir, {std::string("GORLAX_RECORD_DIR=") + dir, "GORLAX_RECORD_FORMAT=wav"});
  ASSERT_TRUE(run.wait_for("Welcome to GORLAX", 10));
  EXPECT_TRUE(run.wait_for("Rec Options:[rec][rec0][rec1][reca][recz][rect][recw][recf][recd]  Patch", 10));
  EXPECT_NE(run.output().find(std::string("Recordings go to ") + dir + "/ from now on.\n"), std::string::npos);
  run.send("69\n");
  const struct {
    const char* word;  // said before the recording ("" for none)
    const char* extension;
  } cases[] = {{"", ".wav"}, {"recf\n", ".flac"}, {"rect\n", ".txt"}, {"recw\n", ".wav"}};
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    run.send(c.word);
    const std::string path = record_once(run, 300);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.substr(0, std::strlen(dir) + 1), std::string(dir) + "/");
    EXPECT_EQ(path.substr(path.size() - std::strlen(c.extension)), c.extension);
    paths.push_back(path);
  }
  run.send("end\n");
  ASSERT_EQ(run.wait_exit(20), 0);
  for (const std::string& path : paths) {
    std::vector<float> samples;
    if (path.ends_with(".txt")) {
      for (const std::string& l : read_lines(path)) samples.push_back(std::stof(l));
    } else {
      const sound_test::Sound s = sound_test::read_sound(path);
      ASSERT_TRUE(s.ok) << path;
      EXPECT_EQ(s.rate, 48000);
      samples = s.samples;
      EXPECT_NE(sound_test::sndfile_info(path).find("Sample Rate : 48000"), std::string::npos);
    }
    ASSERT_GE(samples.size(), 1024u) << path;
    EXPECT_EQ(samples.size() % 1024, 0u) << path << ": whole blocks only";
    int sounding = 0;
    for (float v : samples) {
      ASSERT_LE(std::fabs(v), 0.4f + 1e-6f) << path;
      sounding += v != 0.0f;
    }
    EXPECT_GT(sounding, static_cast<int>(samples.size()) / 2) << path;
  }
  std::filesystem::remove_all(dir);
}

// Refused choices say why and keep what was: a format and a folder from the
// environment, and folders given to "recd"; a good folder is then taken.
TEST(Terminal, RefusedRecordingChoicesKeepTheOldOnes) {
  char dir[] = "/tmp/gorlax_term_recd_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plain = std::string(dir) + "/plain";
  std::ofstream(plain) << "x\n";
  ProgramRun run(kExe, {"aont"}, kDir, {"GORLAX_RECORD_DIR=/nonexistent/gorlax", "GORLAX_RECORD_FORMAT=mp3"});
  ASSERT_TRUE(run.wait_for("Welcome to GORLAX", 10));
  run.send("recd\n/nonexistent/other\nrecd\n" + plain + "\nrecd\n" + dir + "\n");
  const std::string path = record_once(run, 100);
  run.send("end\n");
  ASSERT_EQ(run.wait_exit(20), 0);
  expect_in_order(run.output(),
                  {"The folder \"/nonexistent/gorlax\" does not exist; recordings still go to /tmp/\n",
                   "GORLAX_RECORD_FORMAT=mp3 is not a recording format (text, wav or flac); recordings stay text.\n",
                   "recd - Choose the folder of recordings\n[folder]>",
                   "The folder \"/nonexistent/other\" does not exist; recordings still go to /tmp/\n",
                   "The folder \"" + plain + "\" is not a folder; recordings still go to /tmp/\n",
                   std::string("Recordings go to ") + dir + "/ from now on.\n", "Recording into " + path});
  EXPECT_EQ(path.substr(0, std::strlen(dir) + 1), std::string(dir) + "/");
  EXPECT_TRUE(path.ends_with(".txt")) << path;
  EXPECT_FALSE(read_lines(path).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace

// In-process: the line helpers.
TEST(TerminalLines, StripnlCutsAtTheNewlineAndAlwaysAtTheLastPlace) {
  struct Case {
    const char* in;
    int size;
    int index;
    const char* out;
  } cases[] = {
      {"chai\n", 5, 4, "chai"}, {"end\n\0", 5, 3, "end"}, {"robin", 5, -1, "robi"}, {"\n", 5, 0, ""},
      {"ab\ncd", 5, 2, "ab"},
  };
  for (const Case& c : cases) {
    char buf[8] = {};
    std::memcpy(buf, c.in, std::strlen(c.in));
    EXPECT_EQ(stripnl(buf, c.size), c.index) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}
