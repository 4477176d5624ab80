// The recorder on a file system that fills up or refuses writes: a small
// tmpfs in a mount namespace of this process's own. Making the namespace
// needs root (or CAP_SYS_ADMIN); elsewhere the tests are skipped.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/recorder_fixture.h"
#include "tests/sound_read.h"

using recorder_test::reports;
using recorder_test::stream_block;

namespace {

std::string mount_dir;    // with a trailing slash
std::string cannot_mount;  // why the tests are skipped; empty when they run

// Before any thread exists, so that every thread of the process (the
// recorder's writer among them) lives in the new namespace.
void enter_private_mount_namespace() {
  char tmpl[] = "/tmp/gdiskXXXXXX";
  if (!mkdtemp(tmpl)) {
    cannot_mount = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  mount_dir = std::string(tmpl) + "/";
  if (unshare(CLONE_NEWNS) != 0) {
    cannot_mount = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    cannot_mount = std::string("making / private: ") + std::strerror(errno);
  }
}

bool mount_tmpfs(const char* options) {
  if (mount("tmpfs", mount_dir.c_str(), "tmpfs", 0, options) == 0) return true;
  ADD_FAILURE() << "mount tmpfs " << options << ": " << std::strerror(errno);
  return false;
}

bool remount(bool read_only) {
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  if (mount(nullptr, mount_dir.c_str(), nullptr, flags, nullptr) == 0) return true;
  ADD_FAILURE() << "remount " << (read_only ? "ro" : "rw") << ": " << std::strerror(errno);
  return false;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecorderDisk : public recorder_test::RecorderFixture {
protected:
  static void SetUpTestSuite() {
    use_dir(mount_dir);
    RecorderFixture::SetUpTestSuite();
  }
  void SetUp() override {
    if (!cannot_mount.empty()) GTEST_SKIP() << "no private mount namespace here (" << cannot_mount << ")";
    RecorderFixture::SetUp();
  }
  void TearDown() override {
    if (cannot_mount.empty()) umount2(mount_dir.c_str(), MNT_DETACH);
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
// samples that are not in the file, and the file stays readable with the
// recording's first samples (a WAV header is kept up to date; a FLAC file
// that could not be finished counts wholly as lost).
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
    if (c.format == sound_format::wav) {
      ASSERT_TRUE(got.ok);
      EXPECT_EQ(static_cast<long>(got.samples.size()), 300 * 1024 - lost);
    } else {
      EXPECT_LE(static_cast<long>(got.samples.size()), 300 * 1024 - lost);
    }
    for (std::size_t i = 0; i < got.samples.size(); ++i)
      ASSERT_NEAR(got.samples[i], stream_block(static_cast<int>(i / 1024))[i % 1024], c.step) << "sample " << i;
    umount2(mount_dir.c_str(), MNT_DETACH);
  }
}

}  // namespace

int main(int argc, char** argv) {
  enter_private_mount_namespace();
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!mount_dir.empty()) rmdir(mount_dir.c_str());
  return rc;
}
