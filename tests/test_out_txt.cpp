// Text recorder: buffer arithmetic, arm options, stops, file content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_random.h"
#include "patch/gorlax_utils.h"
#include "record/gorlax_out_txt.h"
#include "tests/recorder_fixture.h"
#include "test_support.h"

using gtest_support::read_lines;
using recorder_test::reports;
using recorder_test::stream_block;

namespace {

class Recorder : public recorder_test::RecorderFixture {};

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

// Nothing is written and nothing is announced as written when nothing was
// recorded: neither a stop before any recording (the name is still empty
// then) nor a stop right after a start.
TEST_F(Recorder, StopWithNothingRecordedWritesNothing) {
  const std::string own = dir + "e/";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  out_txt_set_dir(own.c_str());
  struct Case {
    const char* what;
    void (*before_stop)();
  } cases[] = {
      {"no recording yet", [] {}},
      {"started, no block yet", [] { start_named(103); }},
  };
  for (const Case& c : cases) {
    reports.clear();
    c.before_stop();
    outTxtStop();
    feed_until_idle();
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0], "Nothing was recorded; no file was made.") << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(own)) << c.what;
  }
  out_txt_set_dir(dir.c_str());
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
  EXPECT_EQ(reports[0], path + " could not be written. 3072 samples lost.");
  EXPECT_EQ(read_lines(target), std::vector<std::string>{"keep"});
}

// Holds the writer thread before its next file write until released.
std::atomic<bool> writer_held{false};
std::atomic<bool> writer_waiting{false};
void hold_writer() {
  while (writer_held) {
    writer_waiting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer_waiting = false;
}

struct HeldWriter {
  HeldWriter() {
    writer_held = true;
    out_txt_set_write_hook(hold_writer);
  }
  ~HeldWriter() { release(); }
  void release() {
    writer_held = false;
    out_txt_set_write_hook(nullptr);
  }
};

TEST_F(Recorder, BlocksThatCannotBeStoredAreCountedAndReported) {
  const std::string path = start_named(108);
  HeldWriter held;
  // Blocks 0 ... 233 fill buffer 0, which is handed off at block 234; blocks
  // 234 ... 467 fill buffer 1.
  for (int b = 0; b < 468; ++b) feed(stream_block(b));
  ASSERT_TRUE(out_txt_writer_busy());
  feed(stream_block(468));  // buffer 1 full, writer busy: this block is lost
  EXPECT_EQ(out_txt_lost_samples(), 1024);

  held.release();
  wait_writer_idle();
  for (int b = 469; b < 475; ++b) feed(stream_block(b));  // hands buffer 1 over; goes on in buffer 0
  outTxtStop();
  feed_until_idle();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " could not be written. 1024 samples lost.");
  expect_stream(path, 0, 475, 468);
  EXPECT_EQ(out_txt_lost_samples(), 1024) << "the last recording's count";
}

// A FIFO at the recording's path is refused at once, with a message naming
// it; the recorder goes on, and the next recording is written.
TEST_F(Recorder, ANonRegularFileIsRefusedWithoutBlocking) {
  gorlax_srand(109);
  char name[16];
  gorlax_gen_random_string(name, 1);
  const std::string fifo = dir + name + ".txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(start_named(109), fifo);
  for (int b = 0; b < 3; ++b) feed(stream_block(b));
  const std::string out = gtest_support::capture_stdout([] {
    outTxtStop();
    feed_until_idle();
  });
  EXPECT_NE(out.find(fifo + " is not a regular file"), std::string::npos) << out;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], fifo + " could not be written. 3072 samples lost.");

  const std::string next = start_named(110);
  for (int b = 0; b < 3; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], next + " written.");
  expect_stream(next, 0, 3);
}

// The end of the program: whatever state the recording is in, out_txt_finish
// (on this thread, no output thread running) writes all of it and reports it.
TEST_F(Recorder, FinishWritesAndReportsWhateverIsPending) {
  struct Case {
    const char* what;
    bool off_arm_silence;  // the recording went idle at silence first
    bool stop_first;       // a stop is pending at the end
    bool writer_busy;      // the writer is still writing a full buffer
    int blocks;
  } cases[] = {
      {"recording", false, false, false, 10},
      {"stop pending", false, true, false, 10},
      {"writer busy with the first buffer", false, false, true, 240},
      {"stop pending, writer busy", false, true, true, 240},
      {"idle at silence with samples kept", true, false, false, 5},
  };
  unsigned seed = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    outTxtRecOffArm(c.off_arm_silence ? 1 : 0);
    const std::string path = start_named(seed++);
    outTxtNotes();
    HeldWriter held;
    if (!c.writer_busy) held.release();
    for (int b = 0; b < c.blocks; ++b) feed(stream_block(b));
    if (c.off_arm_silence) outTxtSilence();
    if (c.stop_first) outTxtStop();
    std::thread release_later;
    if (c.writer_busy) {
      ASSERT_TRUE(out_txt_writer_busy());
      release_later = std::thread([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.release();
      });
    }
    EXPECT_EQ(out_txt_finish(out_txt_stuck_seconds), 0);
    if (release_later.joinable()) release_later.join();
    EXPECT_EQ(get_output_txt(), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], path + " written.");
    expect_stream(path, 0, c.blocks);
    outTxtSilence();
  }
  // Nothing pending: nothing is reported.
  outTxtRecOnArm(1);
  outTxtRec();
  EXPECT_EQ(get_output_txt(), 1);
  reports.clear();
  EXPECT_EQ(out_txt_finish(out_txt_stuck_seconds), 0);
  EXPECT_EQ(get_output_txt(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(Recorder, FinishDoesNotBeginAStartAskedForDuringTheStop) {
  const std::string path = start_named(320);
  for (int b = 0; b < 4; ++b) feed(stream_block(b));
  outTxtStop();
  outTxtRec();
  EXPECT_EQ(out_txt_finish(out_txt_stuck_seconds), 0);
  EXPECT_EQ(get_output_txt(), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " written.");
}

// A writer that makes no progress is not waited for forever: the finish
// gives up, and every sample not known to be in the file is reported lost.
TEST_F(Recorder, FinishGivesUpOnAStuckWriter) {
  const std::string path = start_named(321);
  HeldWriter held;
  for (int b = 0; b < 240; ++b) feed(stream_block(b));  // buffer 0 handed over at block 234
  ASSERT_TRUE(out_txt_writer_busy());
  EXPECT_EQ(out_txt_finish(0.2), -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " could not be written. 245760 samples lost.");
  EXPECT_EQ(get_output_txt(), 0);
  held.release();
  wait_writer_idle();
  // The late write does not count for the next recording.
  reports.clear();
  outTxtStop();
  feed_until_idle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Nothing was recorded; no file was made.");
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
