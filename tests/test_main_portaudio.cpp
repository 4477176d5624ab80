// The whole program with PortAudio output ("gorlax aoportt"): a real ALSA
// device (the file plugin, see device_test_support.h), standard input written
// line by line, standard output and the device's samples read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/device_test_support.h"
#include "tests/program_run.h"

namespace {

constexpr int kN = 1024;

// "gorlax <word>" started in the test device's folder, with the device's
// ALSA configuration.
class Gorlax {
public:
  Gorlax(const std::string& word, const AlsaTestDevice& dev, const std::vector<std::string>& options = {})
      : run_(GORLAX_BIN, with(word, options), dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()}) {
    if (!run_.started()) throw std::runtime_error("could not start gorlax");
  }
  void type(const std::string& line) { run_.send(line + "\n"); }
  // The exit status, or -1 if it did not end within a minute.
  int wait_exit() { return run_.wait_exit(60); }
  std::string out() { return run_.output(); }
  std::string err() { return run_.errors(); }

private:
  static std::vector<std::string> with(const std::string& word, std::vector<std::string> options) {
    options.insert(options.begin(), word);
    return options;
  }
  ProgramRun run_;
};

bool silent(const std::vector<float>& s, std::size_t from, std::size_t to) { return all_zero(s.data(), from, to); }

bool loud(const std::vector<float>& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (std::fabs(s[i]) > 1e-3f) return true;
  return false;
}

// Start of the faded lead-out block: a block that follows a sounding block
// and equals it times the volume times the linear fade; npos if none does.
std::size_t find_lead_out(const std::vector<float>& s, const std::vector<float>& fact) {
  for (std::size_t at = kN; at + kN <= s.size(); ++at) {
    if (!loud(s, at - kN, at)) continue;
    bool match = true;
    for (int i = 0; i < kN && match; ++i)
      match = std::fabs(s[at + i] - s[at - kN + i] * 0.4f * fact[i]) <= 1e-6f;
    if (match) return at;
  }
  return std::string::npos;
}

TEST(GorlaxPortaudio, PlaysANoteWithItsFadeThroughTheDefaultDevice) {
  AlsaTestDevice dev(AlsaTestDevice::Kind::raw);
  Gorlax g("aoportt", dev);
  ASSERT_TRUE(wait_for([&] { return g.out().find("Welcome to GORLAX") != std::string::npos; }));
  ASSERT_TRUE(dev.allow_blocks(4));
  g.type("60");
  auto sounds = [&] {
    const std::vector<float> s = dev.samples();
    return !silent(s, 0, s.size());
  };
  ASSERT_TRUE(dev.allow_until(sounds, 500));
  ASSERT_TRUE(dev.allow_blocks(20));
  const std::size_t note_off_at = dev.samples().size();
  g.type("60");
  // Wait until three blocks of silence follow the phrase.
  auto quiet_again = [&] {
    const std::vector<float> s = dev.samples();
    return s.size() > note_off_at + 3 * kN && silent(s, s.size() - 3 * kN, s.size());
  };
  ASSERT_TRUE(dev.allow_until(quiet_again, 500));
  g.type("end");
  dev.allow_all();
  ASSERT_EQ(g.wait_exit(), 0);

  const std::string out = g.out();
  expect_in_order(out, {"Portaudio started.\n", "Default Api-Name: ALSA\n", "Starting Portaudio out\n",
                        "A U D I O  3  S T A R T E T\n", "Welcome to GORLAX", "E N V E L O P E 1024 ",
                        "F W A R T E = 1024\n", "OSZ 0\n"});
  EXPECT_NE(g.err().find("PORTAUDIO SHUTDOWN.\n"), std::string::npos);

  const std::vector<float> s = dev.samples();
  const std::size_t lead = find_lead_out(s, fade_factors(kN));
  ASSERT_NE(lead, std::string::npos) << "no faded lead-out block";
  EXPECT_LT(std::fabs(s[lead + kN - 1]), 1e-5f);
  EXPECT_TRUE(silent(s, lead + kN, s.size()));
  EXPECT_EQ(find_lead_out(std::vector<float>(s.begin() + static_cast<long>(lead + 1), s.end()), fade_factors(kN)),
            std::string::npos)
      << "more than one faded block";
}

// The frames per buffer asked for on the command line or in the environment
// are the stream's, and the status word tells them with the latency.
TEST(GorlaxPortaudio, StatusShowsTheFramesPerBufferAskedFor) {
  struct Case {
    std::vector<std::string> options;
    std::string env;
    int frames;
  } cases[] = {
      {{}, "", 1024},
      {{"--frames", "256"}, "", 256},
      {{}, "GORLAX_FRAMES=64", 64},
      {{"--frames=128"}, "GORLAX_FRAMES=512", 128},
  };
  for (const Case& c : cases) {
    if (!c.env.empty()) putenv(const_cast<char*>(c.env.c_str()));
    AlsaTestDevice dev(AlsaTestDevice::Kind::raw);
    Gorlax g("aoportt", dev, c.options);
    unsetenv("GORLAX_FRAMES");
    ASSERT_TRUE(wait_for([&] { return g.out().find("Welcome to GORLAX") != std::string::npos; }));
    ASSERT_TRUE(dev.allow_blocks(2));
    g.type("rec");
    ASSERT_TRUE(dev.allow_until([&] { return g.out().find("Output: ") != std::string::npos; }, 500)) << g.out();
    g.type("end");
    dev.allow_all();
    ASSERT_EQ(g.wait_exit(), 0);
    const std::string out = g.out();
    const std::string shown = "Output: Portaudio, " + std::to_string(c.frames) + " frames per period, latency ";
    const std::size_t at = out.find(shown);
    ASSERT_NE(at, std::string::npos) << out;
    // PortAudio's own latency comes on top of the buffer.
    EXPECT_GE(std::atof(out.c_str() + at + shown.size()), c.frames * 1000.0 / 48000.0 - 0.05) << out.substr(at, 80);
  }
}

TEST(GorlaxPortaudio, WithoutADeviceSaysSoAndPlaysSilently) {
  AlsaTestDevice dev(AlsaTestDevice::Kind::no_device);
  Gorlax g("aoportt", dev);
  g.type("60");
  g.type("60");
  g.type("end");
  ASSERT_EQ(g.wait_exit(), 0);
  expect_in_order(g.out(), {"Could not open PortAudio stream with Pa_OpenDefaultStream: error: ",
                            "Failed to start Portaudio out\n", "Starting alternatively none out\n",
                            "A U D I O  2  S T A R T E T\n", "Welcome to GORLAX", "Killed the none thread.\n"});
}

// The device fails after a good start: the program says so, falls back to
// the silent output and goes on playing and recording.
TEST(GorlaxPortaudio, ADeviceThatFailsAfterTheStartFallsBackToTheSilentOutput) {
  AlsaTestDevice dev(AlsaTestDevice::Kind::unwritable);
  Gorlax g("aoportt", dev);
  ASSERT_TRUE(wait_for([&] { return g.out().find("Starting alternatively none out\n") != std::string::npos; }))
      << g.out();
  g.type("60");
  g.type("rec1");
  ASSERT_TRUE(wait_for([&] { return g.out().find("outTxtRec.\n") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g.type("rec0");
  ASSERT_TRUE(wait_for([&] { return g.out().find(".txt written.\n") != std::string::npos; })) << g.out();
  g.type("end");
  ASSERT_EQ(g.wait_exit(), 0);

  const std::string out = g.out();
  expect_in_order(out, {"Portaudio started.\n", "Starting Portaudio out\n", "Welcome to GORLAX",
                        "The PortAudio stream has stopped by itself (the sound device failed); "
                        "falling back to the silent output.\n",
                        "Starting alternatively none out\n", "outTxtRec.\n", "outTxtStop.\n"});
  const std::size_t end = out.find(".txt written.\n");
  const std::string path = out.substr(out.rfind("/tmp/", end), end + 4 - out.rfind("/tmp/", end));
  const std::vector<float> rec = read_recording(path);
  std::remove(path.c_str());
  ASSERT_GE(rec.size(), 1024u);
  EXPECT_EQ(rec.size() % kN, 0u);
  EXPECT_TRUE(loud(rec, 0, rec.size())) << "the note sounds on the silent output";
}

}  // namespace

// ALSA's messages while PortAudio probes the devices stay off standard
// error, counted in one line, and GORLAX_ALSA_VERBOSE=1 prints exactly as
// many; JACK's "no server" lines stay off it too. The system's own ALSA
// configuration (CI has no card: each missing device says so).
TEST(GorlaxPortaudio, ProbeNoiseIsHeldBackUnlessAskedFor) {
  std::string errs[2];
  for (const bool verbose : {false, true}) {
    std::vector<std::string> env{"JACK_DEFAULT_SERVER=gorlax-no-such-server"};
    if (verbose) env.push_back("GORLAX_ALSA_VERBOSE=1");
    ProgramRun run(GORLAX_BIN, {"aoportt"}, "/tmp", env);
    run.send("end\n");
    ASSERT_EQ(run.wait_exit(30), 0);
    const std::string& err = errs[verbose] = run.errors();
    EXPECT_EQ(err.find("Cannot connect to server"), std::string::npos) << err;
    EXPECT_EQ(err.find("jack server is not running"), std::string::npos) << err;
  }
  EXPECT_EQ(errs[0].find("ALSA lib"), std::string::npos) << errs[0];
  std::size_t shown = 0;
  for (std::size_t at = 0; (at = errs[1].find("ALSA lib", at)) != std::string::npos; ++at) ++shown;
  long held = 0;
  const std::size_t line = errs[0].find("messages of ALSA's device probe held back");
  if (line != std::string::npos) held = std::stol(errs[0].substr(errs[0].rfind('(', line) + 1));
  EXPECT_EQ(static_cast<long>(shown), held) << "quiet:\n" << errs[0] << "verbose:\n" << errs[1];
}
