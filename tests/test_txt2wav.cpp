// `gorlax txt2wav IN.txt OUT.wav|OUT.flac` through the built program: the
// converted samples, and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_folder.h"
#include "tests/sound_read.h"

namespace {

const std::string kExe = GORLAX_BINARY;
const std::string kDir = GORLAX_BINARY_DIR;

struct Result {
  int status;
  std::string out, err;
};

Result txt2wav(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"txt2wav"};
  all.insert(all.end(), args.begin(), args.end());
  ProgramRun run(kExe, all, kDir);
  EXPECT_TRUE(run.started());
  run.close_input();
  const int status = run.wait_exit(30);
  return {status, run.output(), run.errors()};
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

using Txt2Wav = ScratchFolderTest;

// Lines as the recorder writes them (and a last one without its newline)
// become the same samples in either format.
TEST_F(Txt2Wav, ConvertsEveryLineIntoEitherFormat) {
  std::string text;
  std::vector<float> want;
  for (int i = 0; i < 10000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%f\n", (i % 200 - 100) * 0.00731);
    text += line;
    want.push_back(std::stof(line));
  }
  text += "-0.250000";
  want.push_back(-0.25f);
  const std::string in = write("in.txt", text);
  for (const char* name : {"out.wav", "out.flac"}) {
    const Result r = txt2wav({in, dir + name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(dir + name + " written: 10001 samples"), std::string::npos) << r.out;
    const sound_test::Sound got = sound_test::read_sound(dir + name);
    ASSERT_TRUE(got.ok) << name;
    EXPECT_EQ(got.rate, 48000);
    EXPECT_EQ(got.channels, 1);
    ASSERT_EQ(got.samples.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got.samples[i], want[i], 1.0 / (1 << 23)) << i;
    EXPECT_NE(sound_test::sndfile_info(dir + name).find("Frames      : 10001"), std::string::npos);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "out.flac", "out.wav"}));
}

// Each refusal: status 1, a message that says why, and no output file, not
// even a half-written one under another name.
TEST_F(Txt2Wav, RefusalsLeaveNothingBehind) {
  const struct {
    const char* what;
    std::string text;  // the input's content
    const char* out;   // the output's name
    std::string said;
  } cases[] = {
      {"a word", "0.100000\n0.200000\nabc\n0.3\n", "o.wav", "line 3 is no number (\"abc\")"},
      {"two numbers", "0.1\n0.2 0.3\n", "o.flac", "line 2 is no number (\"0.2 0.3\")"},
      {"an empty line", "0.1\n\n0.3\n", "o.wav", "line 2 is no number"},
      {"a bad line after blocks were written", repeat("0.5\n", 9000) + "x\n", "o.flac", "line 9001 is no number"},
      {"a long line", "0.1\n" + std::string(100000, '7') + "z\n", "o.wav", "line 2 is no number (\"7777"},
      {"a NUL byte", std::string("0.1\n0.2\0\n", 9), "o.wav", "line 2 is no number"},
      {"an unknown extension", "0.1\n", "o.mp3", "must end with .wav or .flac"},
      {"no extension", "0.1\n", "o", "must end with .wav or .flac"},
  };
  for (const auto& c : cases) {
    const std::string in = write("in.txt", c.text);
    const Result r = txt2wav({in, dir + c.out});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.txt"}) << c.what;
  }
  // An input that is not there, a missing argument, an output that exists
  // (left as it was).
  EXPECT_EQ(txt2wav({dir + "none.txt", dir + "o.wav"}).status, 1);
  EXPECT_EQ(txt2wav({dir + "in.txt"}).status, 1);
  const std::string kept = write("kept.wav", "not a sound\n");
  const Result r = txt2wav({dir + "in.txt", kept});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  std::ifstream k(kept);
  std::string line;
  std::getline(k, line);
  EXPECT_EQ(line, "not a sound");
  EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "kept.wav"}));
}

}  // namespace
