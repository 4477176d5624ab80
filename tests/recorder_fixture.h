// The recorder driven directly, as the output thread would: a recognisable
// stream of blocks, recordings with names known beforehand, and the reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_random.h"
#include "patch/gorlax_utils.h"
#include "record/gorlax_out_txt.h"
#include "tests/test_support.h"

namespace recorder_test {

// The status texts reported so far.
inline std::vector<std::string> reports;
inline void on_report(const int, const char* text) { reports.push_back(text); }

// Block number b of a recognisable stream: sample k holds (b * len + k) * 1e-6.
inline std::vector<float> stream_block(int b, int len = 1024) {
  std::vector<float> v(static_cast<std::size_t>(len));
  for (int k = 0; k < len; ++k) v[static_cast<std::size_t>(k)] = static_cast<float>((b * len + k) * 1e-6);
  return v;
}

// Records into a fresh directory under /tmp, or into the one given to
// use_dir before the suite starts.
class RecorderFixture : public ::testing::Test {
protected:
  static void use_dir(const std::string& d) { given_dir = d; }
  static void SetUpTestSuite() {
    // The writer writes at the hand-offs only, so that what a test feeds
    // reaches the file where the test says (the flush has tests of its own).
    out_txt_set_flush_interval(0.0);
    initTxtOut();
    if (given_dir.empty()) {
      char tmpl[] = "/tmp/gorlax-rec-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = std::string(tmpl) + "/";
    } else {
      dir = given_dir;
    }
    out_txt_set_dir(dir.c_str());
    gorlax_rec_lab_cb = on_report;
  }
  static void TearDownTestSuite() {
    out_txt_set_dir("/tmp/");
    gorlax_rec_lab_cb = nullptr;
    if (!given_dir.empty()) return;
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

  // The file holds blocks first_block ... first_block + blocks - 1 of the
  // stream, without skip_block.
  static void expect_stream(const std::string& path, int first_block, int blocks, int skip_block = -1,
                            int len = 1024) {
    const std::vector<std::string> lines = gtest_support::read_lines(path);
    const int expected_blocks = blocks - (skip_block >= 0 ? 1 : 0);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(expected_blocks) * len) << path;
    std::size_t at = 0;
    for (int b = first_block; b < first_block + blocks; ++b) {
      if (b == skip_block) continue;
      const std::vector<float> v = stream_block(b, len);
      for (int k = 0; k < len; ++k, ++at)
        ASSERT_EQ(lines[at], gtest_support::fmt_sample(v[k])) << "block " << b << " sample " << k;
    }
  }

  inline static std::string dir;
  inline static std::string given_dir;
};

}  // namespace recorder_test
