// The whole program losing its JACK server (SIGTERM, SIGKILL) with the real
// PortAudio: JACK as the output ("aojt"), PortAudio playing through JACK
// (no ALSA device, so PortAudio's default device is JACK's), and PortAudio
// playing through ALSA while JACK carries only the MIDI input. In each case
// a held note and a recording run when the server goes: the program says so
// once, goes on with an output that works, still reads its input, writes the
// recording whole, finds the server again when it returns (going back to the
// JACK output by itself where that was the output chosen, and saying so
// once), plays MIDI notes from it again and ends normally.
// A server that stops answering (SIGSTOP) is noticed while it is stopped:
// the program says so once, falls back within a few seconds, keeps the
// recording going and its input answered, picks the server up when it
// continues, and ends at once while it is still stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/device_test_support.h"
#include "tests/jack_test_server.h"
#include "tests/program_run.h"

namespace {

constexpr int kN = 1024;
constexpr double kSeconds = 30;  // a guard against hangs only

std::size_t count(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  const char* word;
  AlsaTestDevice::Kind alsa;
  int sig;
  std::vector<std::string> started;  // lines before the server goes, in order
  std::vector<std::string> lost;     // lines after it went, in order
  std::vector<std::string> back;     // lines when it returns, in order
  const char* output_back;           // the output then ("Output: Jack, ...")
};

const char* const kMidiGone = "The JACK server has gone away: no MIDI input and no JACK output until one runs again.\n";
const char* const kFound = "JACK server found (48000 Hz, 256 frames per period)";

const std::vector<std::string> kJackLost = {
    "The JACK server has gone away (or shut gorlax out); falling back to another output.\n",
    "JACK output stopped.\n", kMidiGone, "Failed to alternatively start Portaudio out\n",
    "Starting alternatively none out\n"};
// The output chosen was JACK: when its server returns, gorlax goes back to it.
const std::vector<std::string> kJackBack = {"Jack can play again: back to the output chosen.\n",
                                            "Jack started: gorlax:out at 48000 Hz, 256 frames per period.\n",
                                            "Switched to Jack\n"};
const std::vector<std::string> kPortaudioJackLost = {
    "The PortAudio stream has stopped by itself (the sound device failed); falling back to the silent output.\n",
    "The PortAudio stream played through a JACK server that has gone; it is left open",
    "Starting alternatively none out\n"};

// Lets a raw test device play at about real time (a block each 21 ms), so
// that a recording stays as long as the test takes.
class Pacer {
public:
  explicit Pacer(AlsaTestDevice& dev) : dev_(dev) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        dev_.allow_blocks(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(21));
      }
    });
  }
  // Before the program ends: the device reads everything from now on.
  ~Pacer() { finish(); }
  void finish() {
    stop_.store(true);
    dev_.allow_all();
    if (thread_.joinable()) thread_.join();
  }

private:
  AlsaTestDevice& dev_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JackLoss : public testing::TestWithParam<Case> {};

TEST_P(JackLoss, SaysSoOnceFallsBackKeepsTheRecordingAndFindsTheServerAgain) {
  const Case& c = GetParam();
  AlsaTestDevice dev(c.alsa);
  JackTestServer server;  // its name goes to the program through the environment
  ASSERT_TRUE(server.start(48000, 256));
  ProgramRun g(GORLAX_BIN, {c.word}, dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()});
  ASSERT_TRUE(g.started());
  std::optional<Pacer> pacer;
  if (c.alsa == AlsaTestDevice::Kind::raw) pacer.emplace(dev);
  ASSERT_TRUE(g.wait_for("Welcome to GORLAX", kSeconds)) << g.output();
  ASSERT_TRUE(g.wait_for(kFound, kSeconds)) << g.output();
  expect_in_order(g.output(), c.started);

  g.send("60\nrec1\n");
  ASSERT_TRUE(g.wait_for("outTxtRec.\n", kSeconds)) << g.output();
  // Some blocks of the note into the recording before and after the loss
  // (about 0.3 s each; the output path there is the program's).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t before = g.output().size();
  server.end_with(c.sig);
  ASSERT_TRUE(g.wait_for(kMidiGone, kSeconds, before)) << g.output() << g.errors();
  if (!c.lost.empty()) {
    ASSERT_TRUE(g.wait_for(c.lost.back(), kSeconds, before)) << g.output() << g.errors();
  }

  // Input is still read: the recording ends and is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g.send("rec0\n");
  ASSERT_TRUE(g.wait_for(".txt written.\n", kSeconds, before)) << g.output() << g.errors();

  // The server returns: MIDI input comes back, and so does the JACK output
  // where it was chosen, by itself.
  const std::size_t lost_at = g.output().size();
  ASSERT_TRUE(server.start(48000, 256));
  EXPECT_TRUE(g.wait_for(kFound, kSeconds, lost_at)) << g.output().substr(lost_at);
  if (!c.back.empty()) {
    EXPECT_TRUE(g.wait_for(c.back.back(), kSeconds, lost_at)) << g.output().substr(lost_at);
  }
  g.send("rec\n");
  EXPECT_TRUE(g.wait_for(c.output_back, kSeconds, lost_at)) << g.output().substr(lost_at);
  // A MIDI note is played (and recorded) once the held one is let go.
  g.send("60\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const pid_t seq = jack_tool_start({"jack_midiseq", "seq", "48000", "0", "72", "47000"});
  EXPECT_TRUE(wait_for([] { return jack_tool({"jack_connect", "seq:out", "gorlax:midi_in"}) == 0; }));
  // The sequence turns the note on once a second (for 47000 of 48000 frames).
  g.send("rec1\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  g.send("rec0\n");
  EXPECT_TRUE(g.wait_for(".txt written.\n", kSeconds, lost_at)) << g.output().substr(lost_at);
  jack_tool_stop(seq);
  if (pacer) pacer->finish();
  g.send("end\n");
  ASSERT_EQ(g.wait_exit(kSeconds), 0) << g.output().substr(before) << g.errors();

  const std::string out = g.output();
  const std::string after = out.substr(before);
  expect_in_order(after, c.lost);
  expect_in_order(out.substr(lost_at), c.back);
  EXPECT_EQ(count(out, kMidiGone), 1u);
  EXPECT_EQ(count(out, "falling back"), c.lost.empty() ? 0u : 1u);
  EXPECT_EQ(count(out, "can play again"), c.back.empty() ? 0u : 1u) << "said once";
  EXPECT_EQ(count(out, "could not be written"), 0u);
  {
    const std::size_t end = out.find(".txt written.\n", lost_at);
    const std::size_t from = out.rfind("/tmp/", end);
    ASSERT_NE(from, std::string::npos) << out;
    const std::string path = out.substr(from, end + 4 - from);
    const std::vector<float> rec = read_recording(path);
    std::remove(path.c_str());
    EXPECT_TRUE(std::any_of(rec.begin(), rec.end(), [](float v) { return std::fabs(v) > 1e-3f; }))
        << "the MIDI note is in the recording (" << rec.size() << " samples)\n" << out.substr(lost_at);
  }

  const std::size_t end = out.find(".txt written.\n", before);
  const std::size_t from = out.rfind("/tmp/", end);
  ASSERT_NE(from, std::string::npos) << out;
  const std::string path = out.substr(from, end + 4 - from);
  const std::vector<float> rec = read_recording(path);
  std::remove(path.c_str());
  ASSERT_GE(rec.size(), static_cast<std::size_t>(kN));
  EXPECT_EQ(rec.size() % kN, 0u) << "whole blocks only";
  EXPECT_TRUE(std::any_of(rec.begin(), rec.end(), [](float v) { return std::fabs(v) > 1e-3f; }))
      << "the held note is in the recording (" << rec.size() << " samples)\n" << out;
}

// The terminal's output words switch as the window's radios do: "outj" to
// JACK, "outn" to the silent output, "outp" to PortAudio (whose default
// device, without an ALSA one, is JACK's); each says what runs.
TEST(OutputWords, SwitchTheOutputAsTheRadiosDo) {
  AlsaTestDevice dev(AlsaTestDevice::Kind::no_device);
  JackTestServer server;
  ASSERT_TRUE(server.start(48000, 256));
  ProgramRun g(GORLAX_BIN, {"aont"}, dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()});
  ASSERT_TRUE(g.wait_for(kFound, kSeconds)) << g.output();
  g.send("60\noutj\noutn\noutp\nend\n");
  ASSERT_EQ(g.wait_exit(kSeconds), 0) << g.output() << g.errors();
  expect_in_order(g.output(), {"outj - Switch the output to Jack\n", "Switched to Jack\n",
                               "Output: Jack, 256 frames per period", "outn - Switch the output to None (silent)\n",
                               "Switched to None\n", "Output: None, 1024 frames per period",
                               "outp - Switch the output to Portaudio\n", "Switched to Portaudio\n",
                               "Output: Portaudio, 1024 frames per period", "////\nOutput:[outj][outn][outp]\n////\n"});
}

// The server stops answering (SIGSTOP) while PortAudio plays through it:
// no callback comes any more, and PortAudio's stop and libjack's close would
// wait for the server. The end of the program is not held up by them: the
// stop is given up after its bound with a message, and the recording is
// written and announced.
TEST(StoppedServer, TheEndIsNotHeldUpAndTheRecordingIsWritten) {
  AlsaTestDevice dev(AlsaTestDevice::Kind::no_device);
  JackTestServer server;
  ASSERT_TRUE(server.start(48000, 256));
  ProgramRun g(GORLAX_BIN, {"aoportt"}, dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()});
  ASSERT_TRUE(g.wait_for("Welcome to GORLAX", kSeconds)) << g.output();
  ASSERT_NE(g.output().find("Default Api-Name: JACK Audio Connection Kit\n"), std::string::npos) << g.output();
  g.send("60\nrec1\n");
  ASSERT_TRUE(g.wait_for("outTxtRec.\n", kSeconds)) << g.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server.send(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  g.send("end\n");
  const int status = g.wait_exit(kSeconds);
  server.send(SIGCONT);
  ASSERT_EQ(status, 0) << g.output() << g.errors();
  const std::string out = g.output();
  expect_in_order(out, {"Could not stop the PortAudio stream: PortAudio did not return within 3 s; the stream is "
                        "left behind, and PortAudio is not used again until gorlax starts anew.\n",
                        ".txt written.\n"});
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct StopCase {
  const char* name;
  const char* word;
  AlsaTestDevice::Kind alsa;
  std::vector<std::string> started;  // lines before the server stops, in order
  std::vector<std::string> lost;     // lines after it stopped, in order (none: no fall-back)
  bool continues;                    // SIGCONT before the end (else the end comes while it is stopped)
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotAnswering = "The JACK server has stopped answering (no process cycle for 2 s)";

// The fixture's server is never left stopped, whatever the test's outcome.
class StoppedServerFallsBack : public testing::TestWithParam<StopCase> {
protected:
  void TearDown() override { server.send(SIGCONT); }
  JackTestServer server;
};

TEST_P(StoppedServerFallsBack, SaysSoOnceKeepsRecordingAndInputAndEndsPromptly) {
  const StopCase& c = GetParam();
  AlsaTestDevice dev(c.alsa);
  ASSERT_TRUE(server.start(48000, 256));
  ProgramRun g(GORLAX_BIN, {c.word}, dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()});
  std::optional<Pacer> pacer;
  if (c.alsa == AlsaTestDevice::Kind::raw) pacer.emplace(dev);
  ASSERT_TRUE(g.wait_for("Welcome to GORLAX", kSeconds)) << g.output();
  ASSERT_TRUE(g.wait_for(kFound, kSeconds)) << g.output();
  expect_in_order(g.output(), c.started);

  const auto rec_sent = std::chrono::steady_clock::now();
  g.send("60\nrec1\n");
  ASSERT_TRUE(g.wait_for("outTxtRec.\n", kSeconds)) << g.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t before = g.output().size();
  const auto stopped = std::chrono::steady_clock::now();
  server.send(SIGSTOP);
  // The recording can hold at most this much from before the stop.
  const double before_stop = std::chrono::duration<double>(stopped - rec_sent).count();

  ASSERT_TRUE(g.wait_for(c.lost.empty() ? kNotAnswering : c.lost.back(), kSeconds, before))
      << g.output().substr(before) << g.errors();
  EXPECT_LT(since(stopped), 5.0) << "noticed (and fallen back) within a few seconds";
  // Input is answered at once.
  const auto asked = std::chrono::steady_clock::now();
  g.send("64\n");
  ASSERT_TRUE(g.wait_for("64 [1]\n", kSeconds, before)) << g.output().substr(before);
  EXPECT_LT(since(asked), 1.0);
  // The recording goes on in the fall-back output.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  g.send("rec0\n");
  ASSERT_TRUE(g.wait_for(".txt written.\n", kSeconds, before)) << g.output().substr(before) << g.errors();

  if (c.continues) {
    const std::size_t at = g.output().size();
    server.send(SIGCONT);
    // The same client answers again, or the server dropped it and it is found anew.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kSeconds));
    std::string tail;
    while (std::chrono::steady_clock::now() < until) {
      tail = g.output().substr(at);
      if (tail.find("The JACK server answers again") != std::string::npos || tail.find(kFound) != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(tail.find("The JACK server answers again") != std::string::npos ||
                tail.find(kFound) != std::string::npos)
        << tail;
  }
  if (pacer) pacer->finish();
  const auto end_sent = std::chrono::steady_clock::now();
  g.send("end\n");
  const int status = g.wait_exit(kSeconds);
  const double end_took = since(end_sent);
  server.send(SIGCONT);
  ASSERT_EQ(status, 0) << g.output().substr(before) << g.errors();
  EXPECT_LT(end_took, 2.5) << g.output().substr(before);

  const std::string out = g.output();
  expect_in_order(out.substr(before), c.lost);
  EXPECT_EQ(count(out, kNotAnswering), 1u) << out.substr(before);
  EXPECT_EQ(count(out, "falling back"), c.lost.empty() ? 0u : 1u) << out.substr(before);
  EXPECT_EQ(count(out, "could not be written"), 0u);

  const std::size_t end = out.find(".txt written.\n", before);
  const std::size_t from = out.rfind("/tmp/", end);
  ASSERT_NE(from, std::string::npos) << out;
  const std::string path = out.substr(from, end + 4 - from);
  const std::vector<float> rec = read_recording(path);
  std::remove(path.c_str());
  EXPECT_EQ(rec.size() % kN, 0u) << "whole blocks only";
  // Blocks made after the stop: more than the time before it could give.
  const std::size_t most_before = static_cast<std::size_t>(before_stop * 48000) + 4 * kN;
  ASSERT_GT(rec.size(), most_before + 48000 / 2) << out.substr(before);
  EXPECT_TRUE(std::any_of(rec.end() - kN, rec.end(), [](float v) { return std::fabs(v) > 1e-3f; }))
      << "the held notes sound in the last block";
}

// A server that is already stopped when the program starts: libjack's open
// of gorlax's search does not return. The program starts, answers its input
// and, under aoportt, does not start PortAudio (whose start would wait for the
// server too); when the server continues, its open returns and is taken.
struct EarlyCase {
  const char* word;
  std::vector<std::string> lines;  // in order after the start
};

void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.word; }

class ServerStoppedAtStart : public testing::TestWithParam<EarlyCase> {
protected:
  void TearDown() override { server.send(SIGCONT); }
  JackTestServer server;
};

TEST_P(ServerStoppedAtStart, TheProgramGoesOnAndTakesTheServerWhenItContinues) {
  const EarlyCase& c = GetParam();
  AlsaTestDevice dev(AlsaTestDevice::Kind::no_device);
  ASSERT_TRUE(server.start(48000, 256));
  server.send(SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  ProgramRun g(GORLAX_BIN, {c.word}, dev.dir(), {"ALSA_CONFIG_PATH=" + dev.config()});
  ASSERT_TRUE(g.wait_for("Welcome to GORLAX", kSeconds)) << g.output() << g.errors();
  EXPECT_LT(since(started), 5.0) << g.output();
  const auto asked = std::chrono::steady_clock::now();
  g.send("64\n");
  ASSERT_TRUE(g.wait_for("64 [1]\n", kSeconds)) << g.output();
  EXPECT_LT(since(asked), 1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some checks while it is stopped

  const std::size_t at = g.output().size();
  server.send(SIGCONT);
  EXPECT_TRUE(g.wait_for(kFound, kSeconds, at)) << g.output().substr(at);
  const auto end_sent = std::chrono::steady_clock::now();
  g.send("end\n");
  ASSERT_EQ(g.wait_exit(kSeconds), 0) << g.output() << g.errors();
  EXPECT_LT(since(end_sent), 2.5);
  const std::string out = g.output();
  expect_in_order(out, c.lines);
  EXPECT_EQ(count(out, "A JACK server does not answer"), 1u) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ServerStoppedAtStart,
    testing::Values(
        EarlyCase{"aont", {"Starting none out\n", "A JACK server does not answer", "Welcome to GORLAX", kFound}},
        EarlyCase{"aoportt",
                  {"A JACK server does not answer",
                   "Could not start PortAudio: the JACK server does not answer, and PortAudio's start would wait for "
                   "it.\n",
                   "Failed to start Portaudio out\n", "Starting alternatively none out\n", "Welcome to GORLAX",
                   kFound}}),
    [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.word); });

const std::vector<std::string> kJackStarted = {"Jack started: gorlax:out at 48000 Hz, 256 frames per period.\n",
                                               "Starting Jack out\n"};
const std::vector<std::string> kJackStalled = {
    "The JACK output gets no process cycles any more; falling back to another output.\n", "JACK output stopped.\n",
    "Could not start PortAudio: the JACK server does not answer, and PortAudio's start would wait for it.\n",
    "Failed to alternatively start Portaudio out\n", "Starting alternatively none out\n"};
const std::vector<std::string> kPortaudioStarted = {"Portaudio started.\n",
                                                    "Default Api-Name: JACK Audio Connection Kit\n",
                                                    "Starting Portaudio out\n"};
const std::vector<std::string> kPortaudioStalled = {
    "The PortAudio stream through JACK gets no callbacks any more; falling back to the silent output.\n",
    "The PortAudio stream played through a JACK server that does not answer; it is left open",
    "Starting alternatively none out\n"};

INSTANTIATE_TEST_SUITE_P(
    Modes, StoppedServerFallsBack,
    testing::Values(
        StopCase{"JackOutputContinued", "aojt", AlsaTestDevice::Kind::no_device, kJackStarted, kJackStalled, true},
        StopCase{"JackOutputStillStopped", "aojt", AlsaTestDevice::Kind::no_device, kJackStarted, kJackStalled,
                 false},
        StopCase{"PortaudioThroughJackContinued", "aoportt", AlsaTestDevice::Kind::no_device, kPortaudioStarted,
                 kPortaudioStalled, true},
        StopCase{"PortaudioThroughJackStillStopped", "aoportt", AlsaTestDevice::Kind::no_device, kPortaudioStarted,
                 kPortaudioStalled, false},
        StopCase{"PortaudioThroughAlsaMidiFromJackContinued", "aoportt", AlsaTestDevice::Kind::raw,
                 {"Portaudio started.\n", "Default Api-Name: ALSA\n", "Starting Portaudio out\n"}, {}, true},
        StopCase{"PortaudioThroughAlsaMidiFromJackStillStopped", "aoportt", AlsaTestDevice::Kind::raw,
                 {"Portaudio started.\n", "Default Api-Name: ALSA\n", "Starting Portaudio out\n"}, {}, false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Modes, JackLoss,
    testing::Values(
        Case{"JackOutputTerm", "aojt", AlsaTestDevice::Kind::no_device, SIGTERM,
             {"Jack started: gorlax:out at 48000 Hz, 256 frames per period.\n", "Starting Jack out\n"}, kJackLost,
             kJackBack, "Output: Jack, 256 frames per period"},
        Case{"JackOutputKill", "aojt", AlsaTestDevice::Kind::no_device, SIGKILL,
             {"Jack started: gorlax:out at 48000 Hz, 256 frames per period.\n", "Starting Jack out\n"}, kJackLost,
             kJackBack, "Output: Jack, 256 frames per period"},
        Case{"PortaudioThroughJackTerm", "aoportt", AlsaTestDevice::Kind::no_device, SIGTERM,
             {"Portaudio started.\n", "Default Api-Name: JACK Audio Connection Kit\n", "Starting Portaudio out\n"},
             kPortaudioJackLost, {}, "Output: None"},
        Case{"PortaudioThroughJackKill", "aoportt", AlsaTestDevice::Kind::no_device, SIGKILL,
             {"Portaudio started.\n", "Default Api-Name: JACK Audio Connection Kit\n", "Starting Portaudio out\n"},
             kPortaudioJackLost, {}, "Output: None"},
        Case{"PortaudioThroughAlsaMidiFromJack", "aoportt", AlsaTestDevice::Kind::raw, SIGTERM,
             {"Portaudio started.\n", "Default Api-Name: ALSA\n", "Starting Portaudio out\n"}, {}, {},
             "Output: Portaudio"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
