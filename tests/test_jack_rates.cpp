// `gorlax aojt` on JACK servers of the test's own (dummy backend): at 44100
// and 96000 Hz it plays note 69 as at 48000 Hz (the same pitch, the same
// level; the engine plays at 48000 Hz and its sound is converted) and its
// ports report the converter's delay in their latency ranges; when it
// starts, gorlax:out is connected to the server's playback ports and a
// physical MIDI capture port to gorlax:midi_in, unless --no-connect or
// GORLAX_JACK_CONNECT=0 says not to.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "tests/jack_test_server.h"
#include "tests/program_run.h"
#include "tests/sound_read.h"
#include "tests/tone_measure.h"

namespace {

const std::string kExe = GORLAX_BINARY;

// What a command prints on standard output.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  return text;
}

bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 600; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// gorlax aojt on the running server, ended by "end" when it goes.
struct Gorlax {
  Gorlax(const std::string& dir, const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {})
      : run(kExe, with_word(args), dir, env) {
    EXPECT_TRUE(run.wait_for("Welcome to GORLAX", 60)) << run.output() << run.errors();
  }
  ~Gorlax() {
    run.send("end\n");
    run.close_input();
    EXPECT_EQ(run.wait_exit(60), 0) << run.output();
  }
  static std::vector<std::string> with_word(std::vector<std::string> args) {
    args.insert(args.begin(), "aojt");
    return args;
  }
  ProgramRun run;
};

class JackRates : public ScratchFolderTest {
protected:
  // Note 69 on SineGrass's "Clean Mown Tone" (GORLAX_SEED=1: the same
  // samples at 48 kHz in every run), recorded from its start for 2 s at the
  // server's rate; also the latency lines of gorlax's ports.
  std::vector<float> record_note(unsigned rate, std::string* latency) {
    JackTestServer server;
    EXPECT_TRUE(server.start(rate, 256, true));
    Gorlax g(dir, {}, {"GORLAX_SEED=1"});
    EXPECT_NE(g.run.output().find("Jack started: gorlax:out at " + std::to_string(rate) + " Hz"), std::string::npos)
        << g.run.output();
    g.run.send("gras\npalo\nClean Mown Tone\n");
    const std::string wav = dir + "rec" + std::to_string(rate) + ".wav";
    const pid_t rec = jack_tool_start({"jack_rec", "-f", wav, "-d", "2", "-b", "32", "gorlax:out"});
    EXPECT_TRUE(eventually([] { return output_of("jack_lsp -c gorlax:out").find("jackrec") != std::string::npos; }));
    g.run.send("69\n");
    int status = -1;
    EXPECT_TRUE(eventually([&] { return waitpid(rec, &status, WNOHANG) == rec; }));
    EXPECT_EQ(status, 0);
    *latency = output_of("jack_lsp -l gorlax");
    const sound_test::Sound s = sound_test::read_sound(wav);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.rate, static_cast<int>(rate));
    return s.samples;
  }
};

// The greatest of a port's latency range in `jack_lsp -l`'s text ("playback"
// or "capture"); -1 when it is not there.
long latency_of(const std::string& text, const std::string& port, const std::string& kind) {
  const std::size_t at = text.find(port + "\n");
  const std::size_t line = at == std::string::npos ? at : text.find("port " + kind + " latency = [ ", at);
  long lo = -1, hi = -1;
  if (line == std::string::npos ||
      std::sscanf(text.c_str() + line + kind.size() + 18, "%ld %ld", &lo, &hi) != 2 || lo != hi)
    return -1;
  return hi;
}

// The stretch from 0.1 s to 1.1 s after the note's first sound.
double from_onset(const std::vector<float>& s, int rate, double seconds) {
  std::size_t k = 0;
  while (k < s.size() && s[k] == 0.0f) ++k;
  return static_cast<double>(k) / rate + seconds;
}

TEST_F(JackRates, NoteSixtyNineSoundsAsAt48000AndTheLatencyIsReported) {
  namespace tm = tone_measure;
  std::string latency;
  const std::vector<float> base = record_note(48000, &latency);
  EXPECT_EQ(latency_of(latency, "gorlax:out", "capture"), 0) << latency;
  const double t0 = from_onset(base, 48000, 0.1), t1 = t0 + 1.0;
  const double f = tm::strongest(base, 48000, 400, 500, t0, t1);
  EXPECT_NEAR(f, 48000.0 / 108, 0.5);  // SineGrass: half-waves of 54 samples at 48 kHz
  struct Case {
    unsigned rate;
    long delay;  // the converter's, in frames: 36 inner frames at 44100 Hz, 32 at 96000
  };
  for (const Case c : {Case{44100, 33}, Case{96000, 64}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    const int rate = static_cast<int>(c.rate);
    const std::vector<float> got = record_note(c.rate, &latency);
    // From the MIDI input to the output: the delay is added both ways.
    EXPECT_EQ(latency_of(latency, "gorlax:out", "capture"), c.delay) << latency;
    EXPECT_EQ(latency_of(latency, "gorlax:midi_in", "playback"), latency_of(latency, "gorlax:out", "playback") + c.delay)
        << latency;
    const double u0 = from_onset(got, rate, 0.1), u1 = u0 + 1.0;
    ASSERT_LT(u1 * rate, got.size());
    EXPECT_NEAR(tm::strongest(got, rate, 400, 500, u0, u1) / f, 1.0, 1e-3);
    EXPECT_NEAR(tm::decibels(tm::rms(got, rate, u0, u1), tm::rms(base, 48000, t0, t1)), 0.0, 0.1);
  }
}

// A keyboard as a MIDI driver shows it: a client of the test's own with a
// physical MIDI capture port "keyboard:capture".
class PhysicalKeyboard {
public:
  PhysicalKeyboard() {
    client_ = jack_client_open("keyboard", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "capture", JACK_DEFAULT_MIDI_TYPE,
                               JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0);
    jack_activate(client_);
  }
  ~PhysicalKeyboard() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return port_ != nullptr; }

private:
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
};

// When the JACK output starts gorlax:out goes to both playback ports (the
// dummy server's system:playback_1 and _2) and the keyboard to
// gorlax:midi_in; the opt-outs leave them alone.
TEST_F(JackRates, TheOutputIsConnectedToThePlaybackPortsUnlessThePlayerSaysNot) {
  JackTestServer server;
  ASSERT_TRUE(server.start(48000, 1024));
  PhysicalKeyboard keyboard;
  ASSERT_TRUE(keyboard.ok());
  struct Case {
    std::vector<std::string> args, env;
    bool connects;
  };
  for (const Case& c : {Case{{}, {}, true}, Case{{"--no-connect"}, {}, false}, Case{{}, {"GORLAX_JACK_CONNECT=0"}, false},
                        Case{{}, {"GORLAX_JACK_CONNECT=1"}, true}}) {
    SCOPED_TRACE(c.args.empty() ? (c.env.empty() ? "default" : c.env[0]) : c.args[0]);
    Gorlax g(dir, c.args, c.env);
    const std::string links = output_of("jack_lsp -c gorlax");
    EXPECT_EQ(links.find("   system:playback_1") != std::string::npos, c.connects) << links;
    EXPECT_EQ(links.find("   system:playback_2") != std::string::npos, c.connects) << links;
    EXPECT_EQ(links.find("   keyboard:capture") != std::string::npos, c.connects) << links;
    EXPECT_EQ(g.run.output().find("Connected gorlax:out to system:playback_1.\n") != std::string::npos, c.connects);
  }
}

}  // namespace
