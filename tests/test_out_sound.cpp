// Recordings as WAV and FLAC files: the sound file module, the recorder in
// each format against its text twin, the safety rules, the format and folder
// choices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/gorlax_sound_file.h"
#include "record/gorlax_out_txt.h"
#include "tests/recorder_fixture.h"
#include "tests/sound_read.h"

using recorder_test::reports;
using recorder_test::stream_block;
using sound_test::read_sound;

namespace {

// The largest error a format adds to a sample beyond the text twin's
// rounding to six decimals: none for 32-bit float, half a step of 24 bits.
// A recording does not know its length: its WAV file is made to grow past
// 4 GiB (RF64), which below that is a RIFF file of WAVE_FORMAT_EXTENSIBLE.
struct FormatCase {
  sound_format format;
  const char* extension;
  int sf_format;           // a file of a known length
  int recorded_sf_format;  // of an unknown length
  double step;
};
const FormatCase kSoundFormats[] = {
    {sound_format::wav, ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0},
    {sound_format::flac, ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     1.0 / (1 << 23)},
};

TEST(SoundFormat, NamesExtensionsAndPaths) {
  for (const FormatCase& c : kSoundFormats) {
    EXPECT_STREQ(sound_format_extension(c.format), c.extension);
    sound_format f{};
    ASSERT_TRUE(sound_format_from_name(sound_format_name(c.format), &f));
    EXPECT_EQ(f, c.format);
  }
  const struct {
    const char* path;
    bool sound;
    sound_format format;
  } paths[] = {
      {"a.wav", true, sound_format::wav},       {"/x/B.WAV", true, sound_format::wav},
      {"c.flac", true, sound_format::flac},     {"c.FlAc", true, sound_format::flac},
      {"a.txt", false, sound_format::text},     {".wav.mp3", false, sound_format::text},
      {"wav", false, sound_format::text},       {"", false, sound_format::text},
  };
  for (const auto& p : paths) {
    sound_format f = sound_format::text;
    EXPECT_EQ(sound_format_from_path(p.path, &f), p.sound) << p.path;
    EXPECT_EQ(f, p.format) << p.path;
  }
  sound_format f = sound_format::wav;
  for (const char* bad : {"WAV", "txt", "", "flac "}) EXPECT_FALSE(sound_format_from_name(bad, &f)) << bad;
  EXPECT_EQ(f, sound_format::wav);
}

// Full scale and beyond: FLAC's integers clip, WAV's floats keep the value.
// Made for a known length and for an unknown one; each is read back whole
// by its close.
TEST(SoundFile, RoundTripInEachFormat) {
  char tmpl[] = "/tmp/gorlax-sf-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::vector<float> in = {0.0f, 0.25f, -0.5f, 0.999f, -1.0f, 1.5f, -2.0f, 1e-6f};
  for (const FormatCase& c : kSoundFormats) {
    for (const bool known : {true, false}) {
      const std::string path = std::string(tmpl) + "/t" + (known ? "k" : "u") + c.extension;
      char why[300] = "";
      sound_file* s = sound_file_create(path.c_str(), c.format,
                                        known ? static_cast<long>(in.size()) : sound_file_length_unknown, why,
                                        sizeof why);
      ASSERT_NE(s, nullptr) << why;
      EXPECT_EQ(sound_file_write(s, in.data(), static_cast<long>(in.size())), static_cast<long>(in.size()));
      EXPECT_EQ(sound_file_frames(s), static_cast<long>(in.size()));
      sound_file_check check;
      ASSERT_EQ(sound_file_close(s, &check), 0) << check.why;
      EXPECT_EQ(check.readable, static_cast<long>(in.size()));
      const sound_test::Sound got = read_sound(path);
      ASSERT_TRUE(got.ok) << path;
      EXPECT_EQ(got.rate, 48000);
      EXPECT_EQ(got.channels, 1);
      EXPECT_EQ(got.format, known ? c.sf_format : c.recorded_sf_format) << path;
      ASSERT_EQ(got.samples.size(), in.size());
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float want = c.step > 0 ? std::fmax(-1.0f, std::fmin(1.0f, in[i])) : in[i];
        EXPECT_NEAR(got.samples[i], want, c.step) << path << " sample " << i;
      }
    }
  }
  std::filesystem::remove_all(tmpl);
}

// A name that is taken is never written through or truncated, whatever it
// is; the refusal says why.
TEST(SoundFile, ATakenNameIsRefusedAndLeftAlone) {
  char tmpl[] = "/tmp/gorlax-sf-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string target = dir + "/target";
  std::ofstream(target) << "keep me\n";
  const struct {
    const char* what;
    void (*make)(const std::string& path, const std::string& target);
  } cases[] = {
      {"a regular file", [](const std::string& p, const std::string&) { std::ofstream(p) << "keep me\n"; }},
      {"a symlink to a file", [](const std::string& p, const std::string& t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
      {"a dangling symlink",
       [](const std::string& p, const std::string& t) { ASSERT_EQ(symlink((t + "-new").c_str(), p.c_str()), 0); }},
      {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/taken" + std::to_string(n++) + ".wav";
    c.make(path, target);
    char why[300] = "";
    EXPECT_EQ(sound_file_create(path.c_str(), sound_format::wav, 100, why, sizeof why), nullptr) << c.what;
    EXPECT_NE(std::string(why).find(path), std::string::npos) << c.what << ": " << why;
  }
  EXPECT_EQ(gtest_support::read_lines(target), std::vector<std::string>{"keep me"});
  EXPECT_EQ(gtest_support::read_lines(dir + "/taken0.wav"), std::vector<std::string>{"keep me"});
  EXPECT_FALSE(std::filesystem::exists(target + "-new"));
  std::filesystem::remove_all(dir);
}

class SoundRecorder : public recorder_test::RecorderFixture {
protected:
  void TearDown() override { out_txt_set_format(sound_format::text); }

  // Records blocks 0 ... blocks - 1 of the stream (across a hand-off for 300)
  // in the format, stops, and returns the path announced at the start.
  static std::string record_stream(sound_format f, unsigned seed, int blocks) {
    out_txt_set_format(f);
    started.clear();
    gorlax_rec_start_cb = [](const char* path) { started = path; };
    const std::string txt_path = start_named(seed);
    gorlax_rec_start_cb = nullptr;
    for (int b = 0; b < blocks; ++b) feed(stream_block(b));
    outTxtStop();
    feed_until_idle();
    const std::string stem = txt_path.substr(0, txt_path.size() - 4);
    EXPECT_EQ(started, stem + sound_format_extension(f));
    return started;
  }
  inline static std::string started;
};

// The same stream recorded as text, WAV and FLAC: each sound file holds the
// text twin's samples (within the text's six decimals and FLAC's 24 bits),
// whole blocks, at 48000 Hz, mono, as libsndfile and sndfile-info read it.
TEST_F(SoundRecorder, EachFormatHoldsTheSamplesOfItsTextTwin) {
  const std::string txt = record_stream(sound_format::text, 501, 300);
  const std::vector<std::string> twin = gtest_support::read_lines(txt);
  ASSERT_EQ(twin.size(), 300u * 1024u);
  unsigned seed = 502;
  for (const FormatCase& c : kSoundFormats) {
    reports.clear();
    const std::string path = record_stream(c.format, seed++, 300);
    ASSERT_EQ(reports, std::vector<std::string>{path + " written."});
    const sound_test::Sound got = read_sound(path);
    ASSERT_TRUE(got.ok) << path;
    EXPECT_EQ(got.rate, 48000);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.format, c.recorded_sf_format);
    ASSERT_EQ(got.samples.size(), twin.size()) << path;
    EXPECT_LE(sound_test::max_difference(got.samples, twin), 5e-7 + c.step) << path;
    const std::string info = sound_test::sndfile_info(path);
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 307200"), std::string::npos) << info;
  }
}

// Between hand-offs the writer puts what has been stored into the file
// (here every 2 ms): 200 blocks into a recording, before any buffer is full,
// the file holds them (all but what FLAC's encoder keeps for its next
// frame); and across many such writes and a hand-off every sample of the
// recording is in the file once, in order.
TEST_F(SoundRecorder, FlushesKeepTheFileUpToDateWithEverySampleOnce) {
  out_txt_set_flush_interval(0.002);
  unsigned seed = 550;
  const FormatCase text_case = {sound_format::text, ".txt", 0, 0, 0.0};
  for (const FormatCase& c : {text_case, kSoundFormats[0], kSoundFormats[1]}) {
    out_txt_set_format(c.format);
    reports.clear();
    const std::string txt = start_named(seed++);
    const std::string path = txt.substr(0, txt.size() - 4) + c.extension;
    auto samples_in_file = [&] {
      return c.format == sound_format::text ? gtest_support::read_lines(path).size()
                                            : read_sound(path).samples.size();
    };
    for (int b = 0; b < 200; ++b) {
      feed(stream_block(b));
      if (b % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    for (int i = 0; i < 2000 && samples_in_file() < 200u * 1024u - 4096u; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(samples_in_file(), 200u * 1024u - 4096u) << path << ": before the stop";
    for (int b = 200; b < 300; ++b) {
      feed(stream_block(b));
      if (b % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    outTxtStop();
    feed_until_idle();
    ASSERT_EQ(reports, std::vector<std::string>{path + " written."});
    if (c.format == sound_format::text) {
      expect_stream(path, 0, 300);
      continue;
    }
    const sound_test::Sound got = read_sound(path);
    ASSERT_TRUE(got.ok) << path;
    ASSERT_EQ(got.samples.size(), 300u * 1024u) << path;
    for (int b = 0; b < 300; ++b) {
      const std::vector<float> want = stream_block(b);
      for (std::size_t k = 0; k < 1024; ++k)
        ASSERT_NEAR(got.samples[b * 1024u + k], want[k], c.step) << path << " block " << b << " sample " << k;
    }
  }
  out_txt_set_flush_interval(0.0);
}

// The format is taken when a recording starts: a change during it applies
// to the next one.
TEST_F(SoundRecorder, AFormatChosenDuringARecordingAppliesToTheNext) {
  out_txt_set_format(sound_format::flac);
  const std::string path = start_named(511);
  out_txt_set_format(sound_format::wav);
  for (int b = 0; b < 5; ++b) feed(stream_block(b));
  outTxtStop();
  feed_until_idle();
  const std::string flac = path.substr(0, path.size() - 4) + ".flac";
  ASSERT_EQ(reports, std::vector<std::string>{flac + " written."});
  EXPECT_EQ(read_sound(flac).samples.size(), 5u * 1024u);
  EXPECT_EQ(out_txt_format(), sound_format::wav);
}

// Nothing recorded: no file; a name that is taken (a file or a symlink
// planted there): left alone, and every sample reported lost.
TEST_F(SoundRecorder, NothingRecordedOrATakenNameMakesNoFile) {
  for (const FormatCase& c : kSoundFormats) {
    out_txt_set_format(c.format);
    reports.clear();
    const std::string txt = start_named(520);
    const std::string path = txt.substr(0, txt.size() - 4) + c.extension;
    outTxtStop();
    feed_until_idle();
    EXPECT_EQ(reports, std::vector<std::string>{"Nothing was recorded; no file was made."});
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::string victim = dir + "victim";
    std::ofstream(victim) << "keep me\n";
    for (bool as_link : {false, true}) {
      std::filesystem::remove(path);
      if (as_link)
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
      else
        std::ofstream(path) << "keep me\n";
      reports.clear();
      start_named(520);
      for (int b = 0; b < 3; ++b) feed(stream_block(b));
      outTxtStop();
      feed_until_idle();
      EXPECT_EQ(reports, std::vector<std::string>{path + " could not be written. 3072 samples lost."});
      EXPECT_EQ(gtest_support::read_lines(path), std::vector<std::string>{"keep me"});
      EXPECT_EQ(gtest_support::read_lines(victim), std::vector<std::string>{"keep me"});
    }
    std::filesystem::remove(path);
  }
}

// The end of the program finishes a WAV or FLAC recording under way: the
// file is complete and playable, and reported.
TEST_F(SoundRecorder, TheEndOfTheProgramFinishesTheFile) {
  unsigned seed = 530;
  for (const FormatCase& c : kSoundFormats) {
    out_txt_set_format(c.format);
    reports.clear();
    const std::string txt = start_named(seed++);
    for (int b = 0; b < 250; ++b) feed(stream_block(b));  // one hand-off, and a rest
    ASSERT_EQ(out_txt_finish(out_txt_stuck_seconds), 0);
    const std::string path = txt.substr(0, txt.size() - 4) + c.extension;
    EXPECT_EQ(reports, std::vector<std::string>{path + " written."});
    const sound_test::Sound got = read_sound(path);
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.samples.size(), 250u * 1024u);
    for (int b : {0, 234, 249}) {
      const std::vector<float> want = stream_block(b);
      for (int k = 0; k < 1024; k += 97)
        ASSERT_NEAR(got.samples[static_cast<std::size_t>(b * 1024 + k)], want[static_cast<std::size_t>(k)], c.step)
            << "block " << b;
    }
  }
}

// The folder choice: refused values keep the old folder and say why;
// accepted ones get their "/".
TEST_F(SoundRecorder, FolderChoiceChecksTheFolder) {
  const std::string own = dir + "own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  std::ofstream(dir + "plain") << "x\n";
  const struct {
    std::string value;
    const char* said;
  } refused[] = {
      {"", "is no folder name"},
      {dir + "missing", "does not exist"},
      {dir + "plain", "is not a folder"},
      {std::string(170, 'a'), "is too long"},
  };
  for (const auto& r : refused) {
    const std::string out = gtest_support::capture_stdout([&] { EXPECT_EQ(out_txt_choose_dir(r.value.c_str()), -1); });
    EXPECT_NE(out.find(r.said), std::string::npos) << out;
    EXPECT_NE(out.find("recordings still go to " + dir), std::string::npos) << out;
    EXPECT_EQ(out_txt_dir(), dir);
  }
  for (const std::string& accepted : {own, own + "/"}) {
    out_txt_set_dir(dir.c_str());
    EXPECT_EQ(out_txt_choose_dir(accepted.c_str()), 0);
    EXPECT_EQ(out_txt_dir(), own + "/");
  }
  // Not while a recording is under way.
  out_txt_set_dir(dir.c_str());
  start_named(540);
  feed(stream_block(0));
  EXPECT_EQ(out_txt_choose_dir(own.c_str()), -1);
  EXPECT_EQ(out_txt_dir(), dir);
  outTxtStop();
  feed_until_idle();
}

}  // namespace
