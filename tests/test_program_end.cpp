// How the built program ends: every way of ending the terminal interface
// while recording writes the whole recording and announces it before the
// process exits; the window ends cleanly on SIGTERM; standard output reaches
// a pipe line by line while the program runs.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "test_support.h"

namespace {

const std::string kExe = GORLAX_BINARY;
const std::string kDir = GORLAX_BINARY_DIR;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The paths of the recordings announced as written ("/tmp/Abcdefg.txt written.").
std::vector<std::string> written_recordings(const std::string& out) {
  const std::string tail = ".txt written.\n";
  std::vector<std::string> paths;
  for (std::size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1)) {
    const std::size_t start = out.rfind("/tmp/", at);
    if (start != std::string::npos && at - start == 12) paths.push_back(out.substr(start, 16));
  }
  return paths;
}

// A whole "%f" line: digits, a point and six digits, perhaps a minus first.
bool is_sample_line(const std::string& l) {
  const std::size_t point = l.find('.');
  const std::size_t first = !l.empty() && l[0] == '-' ? 1 : 0;
  if (point == std::string::npos || point == first || l.size() != point + 7) return false;
  for (std::size_t i = first; i < l.size(); ++i)
    if (i != point && !std::isdigit(static_cast<unsigned char>(l[i]))) return false;
  return true;
}

// A held Chain note recorded block after block: whole "%f" lines, whole
// blocks, and no block missing (each block starts with the last sample of
// the one before, which a gap would break).
void expect_whole_chain_recording(const std::string& path) {
  const std::string text = file_text(path);
  ASSERT_FALSE(text.empty()) << path;
  ASSERT_EQ(text.back(), '\n') << "cut-off last line in " << path;
  const std::vector<std::string> lines = gtest_support::read_lines(path);
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_TRUE(is_sample_line(lines[i])) << i << ": " << lines[i];
  ASSERT_EQ(lines.size() % 1024, 0u) << "whole blocks only";
  EXPECT_GE(lines.size(), 5u * 1024u) << "the blocks played while recording";
  for (std::size_t i = 1024; i < lines.size(); i += 1024) ASSERT_EQ(lines[i], lines[i - 1]) << "a gap before line " << i;
}

TEST(ProgramEnd, EndingWhileRecordingWritesAndAnnouncesTheRecording) {
  struct Case {
    const char* what;
    std::function<void(ProgramRun&)> end;
  } cases[] = {
      {"\"end\" right after \"rec0\"", [](ProgramRun& r) { r.send("rec0\nend\n"); }},
      {"\"end\" while recording", [](ProgramRun& r) { r.send("end\n"); }},
      {"end of input while recording", [](ProgramRun& r) { r.close_input(); }},
      {"SIGTERM while recording", [](ProgramRun& r) { r.signal(SIGTERM); }},
      {"SIGINT while recording", [](ProgramRun& r) { r.signal(SIGINT); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run(kExe, {"aont"}, kDir);
    ASSERT_TRUE(run.wait_for("Welcome to GORLAX", 20));
    run.send("69\nrec1\n");
    ASSERT_TRUE(run.wait_for("outTxtRec.\n", 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c.end(run);
    ASSERT_EQ(run.wait_exit(30), 0);
    const std::string out = run.output();
    const std::vector<std::string> paths = written_recordings(out);
    ASSERT_EQ(paths.size(), 1u) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    // Announced after the output stopped: nothing was played after the file was closed.
    EXPECT_GT(out.find(paths[0] + " written.\n"), out.find("Killed the none thread.\n"));
    expect_whole_chain_recording(paths[0]);
    std::remove(paths[0].c_str());
  }
}

// The window on the toolkit's buffer engine, standard output a pipe: a line
// printed at start-up arrives while the program runs (not only when it
// ends), and SIGTERM ends the toolkit's main loop, stops the output and ends
// the program with status 0.
TEST(ProgramEnd, TheWindowPrintsLineByLineAndEndsCleanlyOnSigterm) {
  char home[] = "/tmp/gorlax-home-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  ProgramRun run(kExe, {"aon"}, kDir, {"ELM_ENGINE=buffer", std::string("HOME=") + home});
  EXPECT_TRUE(run.wait_for("A U D I O  2  S T A R T E T\n", 30)) << "nothing arrived while the program ran";
  ASSERT_TRUE(run.wait_for("b b b b\n", 30)) << "the window was not built";
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait_exit(30), 0);
  EXPECT_NE(run.output().find("Killed the none thread.\n"), std::string::npos) << run.output();
  const std::string rm = std::string("rm -rf '") + home + "'";
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
