// Sound files on small and large file systems of the test's own (a tmpfs in
// a private mount namespace, tests/private_mount.h): `gorlax render` and
// `gorlax txt2wav` onto a disk swept through its last free pages, where only
// a file that reads back whole may be announced; and a WAV file that grows
// past 4 GiB, which must become RF64 instead of wrapping its header.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/gorlax_sound_file.h"
#include "tests/private_mount.h"
#include "tests/program_run.h"
#include "tests/scratch_folder.h"
#include "tests/sound_read.h"

namespace {

const std::string kExe = GORLAX_BINARY;
constexpr std::uintmax_t kPage = 4096;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::vector<std::string>& args, const std::string& cwd) {
  ProgramRun r(kExe, args, cwd);
  EXPECT_TRUE(r.started());
  r.close_input();
  const int status = r.wait_exit(120);
  return {status, r.output(), r.errors()};
}

// A MIDI file of one note of `quarters` quarter notes (120 a minute: half a
// second each) on key 60.
std::string one_note(int quarters) {
  const unsigned ticks = 480u * static_cast<unsigned>(quarters);
  std::string track = {0x00, '\x90', 60, 100};
  // The note off's time as a variable-length quantity.
  std::string vlq(1, static_cast<char>(ticks & 0x7f));
  for (unsigned v = ticks >> 7; v; v >>= 7) vlq.insert(vlq.begin(), static_cast<char>(0x80 | (v & 0x7f)));
  track += vlq + std::string("\x80\x3c\x00\x00\xff\x2f\x00", 7);
  std::string s = "MThd";
  s += std::string("\0\0\0\x06\0\0\0\x01\x01\xe0", 10);
  s += "MTrk";
  for (int i = 3; i >= 0; --i) s += static_cast<char>(track.size() >> (8 * i));
  return s + track;
}

class SoundDisk : public ScratchFolderTest {
protected:
  void SetUp() override {
    if (!private_mount::cannot_mount.empty())
      GTEST_SKIP() << "no private mount namespace here (" << private_mount::cannot_mount << ")";
    ScratchFolderTest::SetUp();
  }
};

// Each of render and txt2wav, into WAV and FLAC, first onto an ample disk
// (the reference), then onto a disk of every size from six pages below the
// file's size to a page above it. A run that says the file was written has
// made exactly the reference's bytes; any other run ends with status 1, says
// that nothing was written and leaves nothing on the disk. The sweep passes
// the point where the file just fits.
TEST_F(SoundDisk, NothingIsAnnouncedThatDoesNotReadBackWhole) {
  const std::string midi = write("in.mid", one_note(2));
  std::string text;
  for (int i = 0; i < 48000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%f\n", 0.5 * std::sin(i * 0.0123) + 0.25 * std::sin(i * 0.731));
    text += line;
  }
  const std::string txt = write("in.txt", text);
  const struct {
    const char* what;
    std::vector<std::string> args;  // the output's name is added
    const char* written;            // on standard output when written
  } cases[] = {
      {"render", {"render", midi}, " samples), peak "},
      {"txt2wav", {"txt2wav", txt}, " written: 48000 samples"},
  };
  for (const auto& c : cases) {
    for (const char* ext : {".wav", ".flac"}) {
      SCOPED_TRACE(std::string(c.what) + " " + ext);
      std::vector<std::string> args = c.args;
      args.push_back(dir + c.what + ext);
      const Result ref = run(args, dir);
      ASSERT_EQ(ref.status, 0) << ref.err;
      const std::string want = file_bytes(args.back());
      const std::uintmax_t pages = (want.size() + kPage - 1) / kPage;
      int written = 0, refused = 0;
      for (std::uintmax_t p = pages > 6 ? pages - 6 : 1; p <= pages + 1; ++p) {
        ASSERT_TRUE(private_mount::mount_tmpfs("size=" + std::to_string(p * kPage)));
        args.back() = private_mount::dir + "out" + ext;
        const Result r = run(args, dir);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(private_mount::dir))
          left.push_back(e.path().filename());
        if (r.status == 0) {
          ++written;
          EXPECT_NE(r.out.find(c.written), std::string::npos) << p << " pages: " << r.out;
          EXPECT_TRUE(file_bytes(args.back()) == want) << p << " pages: the file announced is not the reference";
          EXPECT_EQ(left, std::vector<std::string>{std::string("out") + ext}) << p << " pages";
        } else {
          ++refused;
          EXPECT_EQ(r.status, 1) << p << " pages: " << r.err;
          EXPECT_NE(r.err.find("nothing was written."), std::string::npos) << p << " pages: " << r.err;
          EXPECT_EQ(r.out.find(c.written), std::string::npos) << p << " pages: " << r.out;
          EXPECT_TRUE(left.empty()) << p << " pages: " << left.front();
        }
        private_mount::unmount();
      }
      EXPECT_GT(written, 0);
      EXPECT_GT(refused, 0);
    }
  }
}

// A long recording (or conversion) does not know its length: its WAV file
// grows past 4 GiB as RF64 (sndfile-info finds its length in the ds64
// chunk, not in a wrapped 32-bit size). Made fast as silence written straight
// into a tmpfs (4.3 GB of memory for about 6 s; skipped where the machine has
// less than 8 GB to spare), with a recognisable first and last piece. sox
// reads it too, but counts its samples by reading them all (two minutes).
TEST_F(SoundDisk, AWavFileGrowsPast4GiBAsRf64) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kb = 0;
  while (meminfo >> key >> kb && key != "MemAvailable:") meminfo.ignore(1 << 10, '\n');
  if (key != "MemAvailable:" || kb < 8LL << 20) GTEST_SKIP() << "less than 8 GB of memory available";

  constexpr long kPiece = 1 << 16;
  constexpr long kFrames = (1L << 30) + 48000;  // 4 GiB of samples and a second more
  ASSERT_TRUE(private_mount::mount_tmpfs("size=4400m"));
  const std::string path = private_mount::dir + "long.wav";
  char why[300] = "";
  sound_file* s = sound_file_create(path.c_str(), sound_format::wav, sound_file_length_unknown, why, sizeof why);
  ASSERT_NE(s, nullptr) << why;
  std::vector<float> piece(kPiece, 0.0f);
  std::vector<float> marked(kPiece);
  for (long i = 0; i < kPiece; ++i) marked[static_cast<std::size_t>(i)] = static_cast<float>(i % 977) / 1000.0f;
  long done = 0;
  while (done < kFrames) {
    const long n = std::min(kPiece, kFrames - done);
    const bool mark = done == 0 || done + n == kFrames;
    ASSERT_EQ(sound_file_write(s, (mark ? marked : piece).data(), n), n) << sound_file_error(s);
    done += n;
  }
  sound_file_check check;
  EXPECT_EQ(sound_file_close(s, &check), 0) << check.why;
  EXPECT_EQ(check.readable, kFrames);

  const std::string info = sound_test::sndfile_info(path);
  EXPECT_NE(info.find("RF64"), std::string::npos) << info;
  EXPECT_NE(info.find("Frames      : " + std::to_string(kFrames)), std::string::npos) << info;
  EXPECT_EQ(info.find("filelength > 0xffffffff"), std::string::npos) << info;
  // The last samples read back as written (the last piece is the rest).
  SF_INFO sfinfo{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sfinfo);
  ASSERT_NE(f, nullptr);
  constexpr long kRest = kFrames % kPiece;
  constexpr long kTail = 1000;
  ASSERT_EQ(sf_seek(f, kFrames - kTail, SEEK_SET), kFrames - kTail);
  std::vector<float> got(kTail);
  ASSERT_EQ(sf_read_float(f, got.data(), kTail), kTail);
  sf_close(f);
  for (long i = 0; i < kTail; ++i)
    ASSERT_EQ(got[static_cast<std::size_t>(i)], marked[static_cast<std::size_t>(kRest - kTail + i)]) << i;
  private_mount::unmount();
}

}  // namespace

int main(int argc, char** argv) { return private_mount::main(argc, argv); }
