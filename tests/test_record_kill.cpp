// Recordings of the built program (`gorlax aont`) killed with SIGKILL 1, 3
// and 12 s into a text, WAV and FLAC recording, the nine side by side. Each
// file holds everything the program had recorded up to a second before the
// kill (what its "rec" command said just before it, less a second), from the
// first second on, and reads as it is: whole lines of numbers; a WAV file
// whose header counts its samples; a FLAC file that decodes to its end
// (never finished, its header carries no length). libsndfile and sox read
// both.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "scratch_folder.h"
#include "tests/sound_read.h"
#include "tests/test_support.h"

namespace {

const std::string kExe = GORLAX_BINARY;
constexpr double kWait = 30;  // a guard against hangs only

struct Killed {
  const char* format;  // GORLAX_RECORD_FORMAT
  double seconds;      // into the recording
  std::unique_ptr<ProgramRun> program;
  std::string path;
  std::chrono::steady_clock::time_point started;
  long said = -1;  // samples recorded by the "rec" before the kill
};

// The samples the last "Recorded so far: ... (N samples)." line of the
// output names; -1 when there is none.
long last_said(const std::string& out) {
  const std::string mark = "Recorded so far: ";
  const std::size_t at = out.rfind(mark);
  if (at == std::string::npos) return -1;
  const std::size_t open = out.find(" (", at);
  return open == std::string::npos ? -1 : std::atol(out.c_str() + open + 2);
}

// Whether sox reads the whole file without an error.
bool sox_reads(const std::string& path) {
  return std::system(("sox -V1 '" + path + "' -n 2>/dev/null").c_str()) == 0;
}

class RecordKill : public ScratchFolderTest {};

TEST_F(RecordKill, AKilledRecordingKeepsAllButItsLastSecond) {
  std::vector<Killed> runs;
  for (const double seconds : {1.0, 3.0, 12.0})
    for (const char* format : {"text", "wav", "flac"}) runs.push_back({format, seconds, nullptr, "", {}, -1});
  for (Killed& k : runs) {
    k.program = std::make_unique<ProgramRun>(
        kExe, std::vector<std::string>{"aont"}, dir,
        std::vector<std::string>{"GORLAX_RECORD_DIR=" + dir, std::string("GORLAX_RECORD_FORMAT=") + k.format});
    ASSERT_TRUE(k.program->started());
    k.program->send("60\nrec1\n");
  }
  for (Killed& k : runs) {
    ASSERT_TRUE(k.program->wait_for("Recording into ", kWait)) << k.program->output();
    k.started = std::chrono::steady_clock::now();
    const std::string out = k.program->output();
    const std::size_t at = out.find("Recording into ") + 15;
    k.path = out.substr(at, out.find('\n', at) - at);
  }
  // In the order of their kills: "rec" a moment before, then SIGKILL.
  for (Killed& k : runs) {
    std::this_thread::sleep_until(k.started + std::chrono::duration<double>(k.seconds - 0.2));
    const std::size_t from = k.program->output().size();
    k.program->send("rec\n");
    ASSERT_TRUE(k.program->wait_for("Recorded so far: ", kWait, from)) << k.program->output().substr(from);
    ASSERT_TRUE(k.program->wait_for(" samples).\n", kWait, from)) << k.program->output().substr(from);
    k.program->signal(SIGKILL);
    k.said = last_said(k.program->output());
    EXPECT_EQ(k.program->wait_exit(kWait), 128 + SIGKILL);
  }
  for (const Killed& k : runs) {
    SCOPED_TRACE(std::string(k.format) + " killed after " + std::to_string(k.seconds) + " s: " + k.path);
    ASSERT_GE(k.said, 0);
    const long least = k.said - 48000;
    std::size_t held = 0;
    if (std::string(k.format) == "text") {
      std::ifstream in(k.path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n') << "whole lines only";
      const std::vector<std::string> lines = gtest_support::read_lines(k.path);
      for (const std::string& line : lines) {
        char* end = nullptr;
        std::strtof(line.c_str(), &end);
        ASSERT_TRUE(!line.empty() && *end == '\0') << "not a number: \"" << line << "\"";
      }
      held = lines.size();
    } else {
      const sound_test::Sound got = sound_test::read_sound(k.path);
      ASSERT_TRUE(got.ok);
      held = got.samples.size();
      EXPECT_TRUE(sox_reads(k.path));
    }
    EXPECT_GE(static_cast<long>(held), least) << "recorded " << k.said;
    EXPECT_LE(static_cast<long>(held), k.said + 48000) << "no more than was recorded by the kill";
  }
}

}  // namespace
