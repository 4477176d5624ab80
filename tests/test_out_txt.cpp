// Text recorder: buffer arithmetic, arm options, stops, file content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_random.h"
#include "patch/gorlax_utils.h"
#include "record/gorlax_out_txt.h"
#include "test_support.h"

using gtest_support::fmt_sample;
using gtest_support::read_lines;

namespace {

std::vector<std::string> reports;
void on_report(const int, const char* text) { reports.push_back(text); }

// Block number b of a recognisable stream: sample k holds (b * len + k) * 1e-6.
std::vector<float> stream_block(int b, int len = 1024) {
  std::vector<float> v(static_cast<std::size_t>(len));
  for (int k = 0; k < len; ++k) v[static_cast<std::size_t>(k)] = static_cast<float>((b * len + k) * 1e-6);
  return v;
}

class Recorder : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    initTxtOut();
    char tmpl[] = "/tmp/gorlax-rec-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    out_txt_set_dir(dir.c_str());
    gorlax_rec_lab_cb = on_report;
  }
  static void TearDownTestSuite() {
    out_txt_set_dir("/tmp/");
    gorlax_rec_lab_cb = nullptr;
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void SetUp() override {
    outTxtRecOnArm(0);
    outTxtRecOffArm(0);
    outTxtSilence();
    reports.clear();
    ASSERT_EQ(get_output_txt(), 0);
  }

  static void feed(const std::vector<float>& block) { outTxtCopy(static_cast<int>(block.size()), block.data()); }

  // Hands in silence blocks until the recorder is idle (they are not recorded
  // in the stop states).
  static void feed_until_idle() {
    const std::vector<float> zeros(1024, 0.0f);
    for (int i = 0; i < 20000 && get_output_txt() != 0; ++i) {
      feed(zeros);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(get_output_txt(), 0);
  }

  static void wait_writer_idle() {
    for (int i = 0; i < 20000 && out_txt_writer_busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(out_txt_writer_busy());
  }

  // Starts a recording whose name is known beforehand.
  static std::string start_named(unsigned seed) {
    gorlax_srand(seed);
    char name[16];
    gorlax_gen_random_string(name, 1);
    gorlax_srand(seed);
    outTxtRec();
    return dir + name + ".txt";
  }

  static void expect_stream(const std::string& path, int first_block, int blocks, int skip_block = -1,
                            int len = 1024) {
    const std::vector<std::string> lines = read_lines(path);
    const int expected_blocks = blocks - (skip_block >= 0 ? 1 : 0);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(expected_blocks) * len) << path;
    std::size_t at = 0;
    for (int b = first_block; b < first_block + blocks; ++b) {
      if (b == skip_block) continue;
      const std::vector<float> v = stream_block(b, len);
      for (int k = 0; k < len; ++k, ++at) ASSERT_EQ(lines[at], fmt_sample(v[k])) << "block " << b << " sample " << k;
    }
  }

  static std::string dir;
};
std::string Recorder::dir;

TEST_F(Recorder, FileHoldsEveryBlockAcrossTheBufferHandOff) {
  const std::string path = start_named(101);
  ASSERT_EQ(get_output_txt(), 2);
  for (int b = 0; b < 234; ++b) feed(stream_block(b));
  EXPECT_EQ(getTxtBuffIndex(), 239616);
  feed(stream_block(234));  // does not fit: hand-off, then it opens the other buffer
  EXPECT_EQ(getTxtBuffIndex(), 1024);
  for (int b = 235; b < 300; ++b) feed(stream_block(b));
  outTxtStop();
  EXPECT_EQ(get_output_txt(), 3);
  feed_until_idle();

  expect_stream(path, 0, 300);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " written.");
  EXPECT_EQ(out_txt_lost_samples(), 0);
}

TEST_F(Recorder, ABlockThatFillsTheBufferExactlyIsKept) {
  const std::string path = start_named(102);
  for (int b = 0; b < 240; ++b) feed(stream_block(b, 1000));
  EXPECT_EQ(getTxtBuffIndex(), 240000);
  feed(stream_block(240, 1000));
  EXPECT_EQ(getTxtBuffIndex(), 1000);
  outTxtStop();
  feed_until_idle();
  expect_stream(path, 0, 241, -1, 1000);
}

TEST_F(Recorder, StopWithNothingRecordedWritesAnEmptyFile) {
  const std::string path = start_named(103);
  outTxtStop();
  feed_until_idle();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " written.");
}

TEST_F(Recorder, OnArmWaitsForTheFirstNote) {
  outTxtRecOnArm(1);
  const std::string path = start_named(104);
  EXPECT_EQ(get_output_txt(), 1);
  for (int b = 0; b < 5; ++b) feed(stream_block(b));
  EXPECT_EQ(getTxtBuffIndex(), 0) << "nothing is recorded before the first note";
  outTxtNotes();
  EXPECT_EQ(get_output_txt(), 2);
  for (int b = 5; b < 9; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();
  expect_stream(path, 5, 4);
}

TEST_F(Recorder, OffArmGoesIdleAtSilenceAndTheNextStopWritesTheRest) {
  outTxtRecOffArm(1);
  const std::string path = start_named(105);
  outTxtNotes();
  for (int b = 0; b < 3; ++b) feed(stream_block(b));
  outTxtSilence();
  EXPECT_EQ(get_output_txt(), 0);
  for (int b = 3; b < 6; ++b) feed(stream_block(b));  // idle: not recorded
  EXPECT_TRUE(reports.empty()) << "going idle at silence reports nothing";
  outTxtStop();
  feed_until_idle();
  expect_stream(path, 0, 3);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Recorder, StartDuringAPendingStopFinishesTheOldRecordingFirst) {
  const std::string first = start_named(106);
  for (int b = 0; b < 10; ++b) feed(stream_block(b));
  outTxtStop();
  outTxtRec();  // while the stop is still pending
  EXPECT_EQ(get_output_txt(), 3);
  const std::vector<float> zeros(1024, 0.0f);
  for (int i = 0; i < 20000 && get_output_txt() != 2; ++i) {
    feed(zeros);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(get_output_txt(), 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], first + " written.");
  for (int b = 10; b < 15; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();

  expect_stream(first, 0, 10);
  ASSERT_EQ(reports.size(), 2u);
  const std::string second = reports[1].substr(0, reports[1].size() - std::strlen(" written."));
  EXPECT_NE(second, first);
  expect_stream(second, 10, 5);
}

TEST_F(Recorder, SilenceOrStopDuringAPendingStopStillCompletesIt) {
  struct Case {
    const char* what;
    void (*during)();
  } cases[] = {
      {"silence with the off-arm", [] { outTxtRecOffArm(1); outTxtSilence(); }},
      {"a start called off by a second stop", [] { outTxtRec(); outTxtStop(); }},
  };
  unsigned seed = 200;
  for (const Case& c : cases) {
    reports.clear();
    outTxtRecOffArm(0);
    const std::string path = start_named(seed++);
    outTxtNotes();
    for (int b = 0; b < 4; ++b) feed(stream_block(b));
    outTxtStop();
    c.during();
    feed_until_idle();
    expect_stream(path, 0, 4);
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0], path + " written.") << c.what;
  }
}

TEST_F(Recorder, NeverWritesThroughASymlink) {
  const std::string target = dir + "target";
  { std::FILE* f = std::fopen(target.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("keep\n", f); std::fclose(f); }
  gorlax_srand(107);
  char name[16];
  gorlax_gen_random_string(name, 1);
  const std::string path = dir + name + ".txt";
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

  EXPECT_EQ(start_named(107), path);
  for (int b = 0; b < 3; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " could not be written.");
  EXPECT_EQ(read_lines(target), std::vector<std::string>{"keep"});
}

TEST_F(Recorder, BlocksThatCannotBeStoredAreCountedAndReported) {
  // The writer opens a FIFO, which blocks until a reader comes: the writer
  // stays busy and the next full buffer cannot be handed over.
  gorlax_srand(108);
  char name[16];
  gorlax_gen_random_string(name, 1);
  const std::string fifo = dir + name + ".txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(start_named(108), fifo);

  // Blocks 0 ... 233 fill buffer 0, which is handed off at block 234; blocks
  // 234 ... 467 fill buffer 1.
  for (int b = 0; b < 468; ++b) feed(stream_block(b));
  ASSERT_TRUE(out_txt_writer_busy());
  feed(stream_block(468));  // buffer 1 full, writer busy: this block is lost
  EXPECT_EQ(out_txt_lost_samples(), 1024);

  std::atomic<bool> stop_reading{false};
  std::string received;
  std::thread reader([&] {
    while (!stop_reading) {
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buf[65536];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
      close(fd);
    }
  });
  wait_writer_idle();
  for (int b = 469; b < 475; ++b) feed(stream_block(b));  // hands buffer 1 over; goes on in buffer 0
  outTxtStop();
  feed_until_idle();
  stop_reading = true;
  const int wake = open(fifo.c_str(), O_WRONLY);
  if (wake >= 0) close(wake);
  reader.join();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], fifo + " written. 1024 samples lost.");
  std::string want;
  for (int b = 0; b < 475; ++b) {
    if (b == 468) continue;
    for (float v : stream_block(b)) want += fmt_sample(v) + "\n";
  }
  EXPECT_TRUE(received == want) << "received " << received.size() << " bytes, want " << want.size();
}

TEST_F(Recorder, InvalidStatesAreRefused) {
  for (int bad : {5, -1, 1000}) {
    EXPECT_EQ(set_output_txt(bad), -1);
    EXPECT_EQ(get_output_txt(), 0);
  }
  EXPECT_EQ(getTxtBuffLength(), 240000);
}

TEST_F(Recorder, StatusBlockShowsStateAndFlags) {
  outTxtRecOnArm(1);
  const std::string out = gtest_support::capture_stdout([] { outTxtRecOffArm(1); });
  EXPECT_EQ(out,
            "outTxtRecOffArm 1.\nOUT TXT STATUS _____.\noutput_txt = 0.\noutput_txt_offarm 1.\n"
            "output_txt_onarm 1.\noutput_txt_notes 0.\nSUTATS TXT TUO _____.\n");
}

}  // namespace
