// The recorder on a file system that fills up or refuses writes: a small
// tmpfs in a mount namespace of this process's own (tests/private_mount.h).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/private_mount.h"
#include "tests/recorder_fixture.h"
#include "tests/sound_read.h"

using recorder_test::reports;
using recorder_test::stream_block;

namespace {

using private_mount::mount_tmpfs;
using private_mount::remount;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecorderDisk : public recorder_test::RecorderFixture {
protected:
  static void SetUpTestSuite() {
    use_dir(private_mount::dir);
    RecorderFixture::SetUpTestSuite();
  }
  void SetUp() override {
    if (!private_mount::cannot_mount.empty())
      GTEST_SKIP() << "no private mount namespace here (" << private_mount::cannot_mount << ")";
    RecorderFixture::SetUp();
  }
  void TearDown() override {
    if (private_mount::cannot_mount.empty()) private_mount::unmount();
  }
};

// 300 blocks, about 2.7 MB of lines, into 64 KB: the status says that the
// file is incomplete and how many samples are missing; the file holds the
// first lines of the recording, whole lines only.
TEST_F(RecorderDisk, AFullDiskIsReportedWithTheMissingSamples) {
  ASSERT_TRUE(mount_tmpfs("size=64k"));
  const std::string path = start_named(401);
  for (int b = 0; b < 300; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();

  const std::string text = file_bytes(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "a cut-off last line";
  const std::vector<std::string> lines = gtest_support::read_lines(path);
  ASSERT_LT(lines.size(), 300u * 1024u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<float> block = stream_block(static_cast<int>(i / 1024));
    ASSERT_EQ(lines[i], gtest_support::fmt_sample(block[i % 1024])) << "line " << i;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " could not be written. " + std::to_string(300 * 1024 - lines.size()) +
                            " samples lost.");
}

// The first hand-off finds the directory read-only, the rest is written
// later: the failure stays in the result and its samples are counted.
TEST_F(RecorderDisk, AFailedFirstHandOffStaysInTheResult) {
  ASSERT_TRUE(mount_tmpfs("size=16m"));
  const std::string path = start_named(402);
  for (int b = 0; b < 234; ++b) feed(stream_block(b));
  ASSERT_TRUE(remount(true));
  feed(stream_block(234));  // does not fit: buffer 0 is handed over, and cannot be written
  wait_writer_idle();
  ASSERT_TRUE(remount(false));
  for (int b = 235; b < 300; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " could not be written. 239616 samples lost.");
  expect_stream(path, 234, 66);
  EXPECT_EQ(out_txt_lost_samples(), 239616);
}

// The same full disk for a WAV and a FLAC recording: the report counts the
// samples that are not in the file, and the file stays readable to its end
// with the recording's first samples (a WAV header is kept up to date; a
// FLAC frame that did not fit is taken back out, and its header, which
// could not be finished, carries no length).
TEST_F(RecorderDisk, AFullDiskInASoundFormatIsReportedWithTheMissingSamples) {
  const struct {
    sound_format format;
    double step;
  } cases[] = {{sound_format::wav, 0.0}, {sound_format::flac, 1.0 / (1 << 23)}};
  unsigned seed = 403;
  for (const auto& c : cases) {
    ASSERT_TRUE(mount_tmpfs("size=64k"));
    out_txt_set_format(c.format);
    reports.clear();
    const std::string txt = start_named(seed++);
    const std::string path = txt.substr(0, txt.size() - 4) + sound_format_extension(c.format);
    for (int b = 0; b < 300; ++b) feed(stream_block(b));
    outTxtStop();
    feed_until_idle();
    out_txt_set_format(sound_format::text);

    const long lost = out_txt_lost_samples();
    ASSERT_GT(lost, 0);
    ASSERT_EQ(reports, std::vector<std::string>{path + " could not be written. " + std::to_string(lost) +
                                                 " samples lost."});
    const sound_test::Sound got = sound_test::read_sound(path);
    ASSERT_TRUE(got.ok) << path;
    EXPECT_EQ(static_cast<long>(got.samples.size()), 300 * 1024 - lost);
    for (std::size_t i = 0; i < got.samples.size(); ++i)
      ASSERT_NEAR(got.samples[i], stream_block(static_cast<int>(i / 1024))[i % 1024], c.step) << "sample " << i;
    private_mount::unmount();
  }
}

}  // namespace

int main(int argc, char** argv) { return private_mount::main(argc, argv); }
