// Start-up with output fall-back, the output switch and the stop, with the
// two output paths replaced by fakes that succeed or fail on demand.
#include "engine/gorlax_engine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/gorlax_misch.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Calls = std::vector<std::string>;

struct Fakes {
  bool pa_ok = true;
  bool none_ok = true;
  bool jack_ok = true;
  Calls calls;
  std::vector<int> voices_at_start;  // what a block would mix while the path starts
} fx;

int fake_pa_start() {
  fx.calls.push_back("pa start");
  fx.voices_at_start.push_back(misch_num_nts());
  return fx.pa_ok ? 0 : 1;
}
void fake_pa_stop() { fx.calls.push_back("pa stop"); }
int fake_none_start() {
  fx.calls.push_back("none start");
  fx.voices_at_start.push_back(misch_num_nts());
  return fx.none_ok ? 0 : -1;
}
void fake_none_stop() { fx.calls.push_back("none stop"); }
int fake_jack_start() {
  fx.calls.push_back("jack start");
  fx.voices_at_start.push_back(misch_num_nts());
  return fx.jack_ok ? 0 : 1;
}
void fake_jack_stop() { fx.calls.push_back("jack stop"); }

// The lines of `out` that report an output start or switch.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Starting", 0) == 0 || line.rfind("Failed to", 0) == 0 || line.rfind("A U D I O", 0) == 0 ||
        line.rfind("Switched to", 0) == 0)
      lines.push_back(line);
  return lines;
}

class OutputPaths : public testing::Test {
protected:
  void SetUp() override {
    fx = Fakes{};
    gorlax_set_out_path(portaudio, fake_pa_start, fake_pa_stop);
    gorlax_set_out_path(none, fake_none_start, fake_none_stop);
    gorlax_set_out_path(jack, fake_jack_start, fake_jack_stop);
  }
  void TearDown() override {
    for (int n = 0; n < 132; ++n)
      if (note_is_set(n) == 0) note_off(n);
    gorlax_set_out_path(portaudio, nullptr, nullptr);
    gorlax_set_out_path(none, nullptr, nullptr);
    gorlax_set_out_path(jack, nullptr, nullptr);
  }
  // Starts on `path` with both fakes succeeding, then forgets the calls.
  void start_on(out_method path) {
    CaptureStdout();
    gorlax_start_engine(path);
    GetCapturedStdout();
    ASSERT_EQ(out_m.load(), path);
    fx.calls.clear();
    fx.voices_at_start.clear();
  }
};

struct StartCase {
  out_method requested;
  bool pa_ok, none_ok, jack_ok;
  Calls calls;
  std::vector<std::string> lines;
  int out;
};

// The requested path, then the others in the table's order: PortAudio,
// silent, JACK.
TEST_F(OutputPaths, StartUpTriesEachPathAtMostOnce) {
  const StartCase cases[] = {
      {portaudio, true, true, true, {"pa start"}, {"Starting Portaudio out", "A U D I O  3  S T A R T E T"}, portaudio},
      {portaudio,
       false,
       true,
       true,
       {"pa start", "none start"},
       {"Failed to start Portaudio out", "Starting alternatively none out", "A U D I O  2  S T A R T E T"},
       none},
      {portaudio,
       false,
       false,
       false,
       {"pa start", "none start", "jack start"},
       {"Failed to start Portaudio out", "Failed to alternatively start none out",
        "Failed to alternatively start Jack out", "A U D I O  3  S T A R T E T"},
       portaudio},
      {portaudio,
       false,
       false,
       true,
       {"pa start", "none start", "jack start"},
       {"Failed to start Portaudio out", "Failed to alternatively start none out", "Starting alternatively Jack out",
        "A U D I O  0  S T A R T E T"},
       jack},
      {none, true, true, true, {"none start"}, {"Starting none out", "A U D I O  2  S T A R T E T"}, none},
      {none,
       true,
       false,
       true,
       {"none start", "pa start"},
       {"Failed to start none out", "Starting alternatively Portaudio out", "A U D I O  3  S T A R T E T"},
       portaudio},
      {none,
       false,
       false,
       false,
       {"none start", "pa start", "jack start"},
       {"Failed to start none out", "Failed to alternatively start Portaudio out",
        "Failed to alternatively start Jack out", "A U D I O  2  S T A R T E T"},
       none},
      {jack, true, true, true, {"jack start"}, {"Starting Jack out", "A U D I O  0  S T A R T E T"}, jack},
      {jack,
       true,
       true,
       false,
       {"jack start", "pa start"},
       {"Failed to start Jack out", "Starting alternatively Portaudio out", "A U D I O  3  S T A R T E T"},
       portaudio},
      {jack,
       false,
       true,
       false,
       {"jack start", "pa start", "none start"},
       {"Failed to start Jack out", "Failed to alternatively start Portaudio out", "Starting alternatively none out",
        "A U D I O  2  S T A R T E T"},
       none},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE("requested " + std::to_string(c.requested) + " pa_ok " + std::to_string(c.pa_ok) + " none_ok " +
                 std::to_string(c.none_ok) + " jack_ok " + std::to_string(c.jack_ok));
    fx = Fakes{};
    fx.pa_ok = c.pa_ok;
    fx.none_ok = c.none_ok;
    fx.jack_ok = c.jack_ok;
    CaptureStdout();
    gorlax_start_engine(c.requested);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(fx.calls, c.calls);
    EXPECT_EQ(output_lines(out), c.lines);
    EXPECT_EQ(out_m.load(), c.out);
    // Nothing ran, and the engine is still usable after both paths failed.
    EXPECT_EQ(note_on(60), 0);
    EXPECT_EQ(note_off(60), 0);
  }
}

struct SwitchCase {
  out_method from;
  int val;
  bool pa_ok, none_ok;  // for the switch
  Calls calls;
  std::vector<std::string> lines;
  int result;
};

TEST_F(OutputPaths, SwitchStopsThenStartsOrRestartsTheOldPath) {
  const SwitchCase cases[] = {
      {portaudio, none, true, true, {"pa stop", "none start"}, {"Switched to None"}, none},
      // The restart's own failure is not examined: the result names the old path.
      {portaudio, none, false, false, {"pa stop", "none start", "pa start"}, {}, portaudio},
      {none, portaudio, true, true, {"none stop", "pa start"}, {"Switched to Portaudio"}, portaudio},
      {none, portaudio, false, true, {"none stop", "pa start", "none start"}, {}, none},
      {portaudio, portaudio, true, true, {"pa stop", "pa start"}, {"Switched to Portaudio"}, portaudio},
      {none, none, true, true, {"none stop", "none start"}, {"Switched to None"}, none},
      {portaudio, jack, true, true, {"pa stop", "jack start"}, {"Switched to Jack"}, jack},
      {jack, none, true, true, {"jack stop", "none start"}, {"Switched to None"}, none},
      {jack, portaudio, false, true, {"jack stop", "pa start", "jack start"}, {}, jack},
      {portaudio, alsa, true, true, {"pa stop", "pa start"}, {}, portaudio},
      {none, 42, true, true, {"none stop", "none start"}, {}, none},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.val));
    fx = Fakes{};
    start_on(c.from);
    ASSERT_EQ(note_on(60), 0);
    ASSERT_EQ(note_on(67), 0);
    fx.pa_ok = c.pa_ok;
    fx.none_ok = c.none_ok;
    CaptureStdout();
    const int result = gorlax_switch_backend(c.val);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out_m.load(), c.result);
    EXPECT_EQ(fx.calls, c.calls);
    EXPECT_EQ(output_lines(out), c.lines);
    // No voice is mixed while the paths change; afterwards the held notes sound on.
    for (int v : fx.voices_at_start) EXPECT_EQ(v, 0);
    EXPECT_EQ(misch_num_nts(), 2);
    EXPECT_EQ(note_off(60), 0);
    EXPECT_EQ(note_off(67), 0);
  }
}

TEST_F(OutputPaths, ShutdownStopsThePathInUse) {
  start_on(portaudio);
  shutdown_stuff();
  EXPECT_EQ(fx.calls, Calls{"pa stop"});
  start_on(jack);
  shutdown_stuff();
  EXPECT_EQ(fx.calls, Calls{"jack stop"});
  start_on(none);
  shutdown_stuff();
  EXPECT_EQ(fx.calls, Calls{"none stop"});
}

}  // namespace
