// `gorlax render IN.mid OUT.wav|OUT.flac` through the built program, with
// MIDI files written byte by byte: notes at their exact frames across a tempo
// change, the voice limit, stray note offs, the same samples as the engine
// driven directly at any block length, and refusals that leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_instance.h"
#include "program_run.h"
#include "scratch_folder.h"
#include "tests/sound_read.h"
#include "tests/test_support.h"
#include "tests/tone_measure.h"

namespace {

const std::string kExe = GORLAX_BINARY;

// At 480 ticks a quarter and the default tempo (500000 us a quarter) a tick
// is exactly 50 frames; at 250000 us, 25.
constexpr int kFramesPerTick = 50;

// One track event: delta ticks and its bytes.
struct Ev {
  std::uint32_t delta;
  std::vector<std::uint8_t> bytes;
};
Ev on(std::uint32_t d, int key) { return {d, {0x90, static_cast<std::uint8_t>(key), 100}}; }
Ev off(std::uint32_t d, int key) { return {d, {0x80, static_cast<std::uint8_t>(key), 0}}; }
Ev tempo(std::uint32_t d, std::uint32_t us) {
  return {d, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
              static_cast<std::uint8_t>(us)}};
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

// A format-0 file of one track holding events (and its end).
std::string smf(const std::vector<Ev>& events) {
  std::string track;
  auto vlq = [&](std::uint32_t v) {
    char b[5];
    int n = 0;
    b[n++] = static_cast<char>(v & 0x7F);
    while (v >>= 7) b[n++] = static_cast<char>(0x80 | (v & 0x7F));
    while (n > 0) track += b[--n];
  };
  for (const Ev& e : events) {
    vlq(e.delta);
    track.append(e.bytes.begin(), e.bytes.end());
  }
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string s = "MThd";
  put32(s, 6);
  s += std::string("\x00\x00\x00\x01\x01\xE0", 6);  // format 0, one track, 480 ticks a quarter
  s += "MTrk";
  put32(s, static_cast<std::uint32_t>(track.size()));
  return s + track;
}

struct Result {
  int status;
  std::string out, err;
};

class Render : public ScratchFolderTest {
protected:
  Result run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun r(kExe, all, dir);
    EXPECT_TRUE(r.started());
    r.close_input();
    const int status = r.wait_exit(120);
    return {status, r.output(), r.errors()};
  }
  // The samples of a render of `midi` into a fresh WAV file.
  std::vector<float> render(const std::string& midi, std::vector<std::string> options = {}, Result* result = nullptr) {
    const std::string in = write("in-" + std::to_string(count) + ".mid", midi);
    const std::string out = dir + "out-" + std::to_string(count++) + ".wav";
    options.insert(options.begin(), {in, out});
    const Result r = run(options);
    EXPECT_EQ(r.status, 0) << r.err;
    if (result) *result = r;
    const sound_test::Sound s = sound_test::read_sound(out);
    EXPECT_TRUE(s.ok) << out;
    last_rate = s.rate;
    return s.samples;
  }
  int count = 0;
  int last_rate = 0;  // of the last render's file
};

bool same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A note alone sounds from its frame: after the same note at frame 0, moved
// by its frame, and silence before it; at a frame off the block grid and
// after a tempo change to twice the speed (frame 5000 + 100 ticks of 25).
TEST_F(Render, NotesSoundFromTheirFramesAcrossATempoChange) {
  const std::string at_zero = smf({on(0, 60), off(20, 60)});
  const struct {
    std::string midi;
    long frame;
  } cases[] = {
      {smf({on(3, 60), off(20, 60)}), 3 * kFramesPerTick},
      {smf({tempo(100, 250000), on(100, 60), off(40, 60)}), 7500},
  };
  for (const char* generator : {"chai", "robi", "gras", "nade", "samp", "spra"}) {
    const std::vector<float> want = render(at_zero, {"--generator", generator, "--block", "256"});
    ASSERT_EQ(want.size(), 1000u + 1024u) << generator;
    for (const auto& c : cases) {
      std::vector<float> got = render(c.midi, {"--generator", generator, "--block", "256"});
      ASSERT_EQ(got.size(), c.frame + want.size()) << generator << " " << c.frame;
      EXPECT_EQ(std::count(got.begin(), got.begin() + c.frame, 0.0f), c.frame) << generator << " " << c.frame;
      got.erase(got.begin(), got.begin() + c.frame);
      EXPECT_TRUE(same(got, want)) << generator << " " << c.frame;
    }
  }
}

// The engine driven directly, period by period, gives the render's samples;
// and any block length gives the same samples as 1024.
TEST_F(Render, SameSamplesAsTheEngineDrivenDirectlyAtAnyBlockLength) {
  // Every action on a multiple of 512 ticks: 25600 frames, 25 periods of 1024.
  struct Note {
    int key, on_tick, off_tick;
  };
  const Note notes[] = {{48, 0, 512}, {55, 512, 1536}, {67, 1024, 2048}};
  std::vector<Ev> events;
  struct At {
    int tick;
    Ev e;
  };
  std::vector<At> all;
  for (const Note& n : notes) {
    all.push_back({n.on_tick, on(0, n.key)});
    all.push_back({n.off_tick, off(0, n.key)});
  }
  std::stable_sort(all.begin(), all.end(), [](const At& a, const At& b) { return a.tick < b.tick; });
  int tick = 0;
  for (At& a : all) {
    a.e.delta = static_cast<std::uint32_t>(a.tick - tick);
    tick = a.tick;
    events.push_back(a.e);
  }
  const std::string midi = smf(events);
  const long frames = 2048L * kFramesPerTick + 1024;

  for (int position : {0, 4}) {
    const char* word = position == 0 ? "chai" : "samp";
    std::vector<float> want(static_cast<std::size_t>(frames));
    gtest_support::capture_stdout([&] {
      gtrace_audio_thread(false);
      gorlax_engine* e = gorlax_engine_create(1);
      ASSERT_NE(e, nullptr);
      {
        GorlaxEngineScope in(e);
        gorlax_switch_method(position);
      }
      for (long at = 0; at < frames; at += 1024) {
        std::vector<device_note> period;
        for (const At& a : all)
          if (static_cast<long>(a.tick) * kFramesPerTick == at)
            period.push_back({0, {a.e.bytes[0] == 0x90 ? midi_action::note_on : midi_action::note_off, a.e.bytes[1]}});
        gorlax_engine_run(e, want.data() + at, 1024, period.data(), static_cast<int>(period.size()));
      }
      gorlax_engine_destroy(e);
    });
    EXPECT_TRUE(same(render(midi, {"--generator", word}), want)) << word;
    for (const char* block : {"1", "64", "1000", "8192"})
      EXPECT_TRUE(same(render(midi, {"--generator", word, "--block", block}), want)) << word << " block " << block;
  }
}

// Files whose difference the engine ignores give the same samples: a 17th
// note at once is refused (and counted), a note off before its note on and
// a note off of a key that never sounded change nothing.
TEST_F(Render, RefusedAndStrayNotesChangeNothing) {
  std::vector<Ev> sixteen, seventeen;
  for (int k = 0; k < 16; ++k) sixteen.push_back(on(0, 40 + k));
  seventeen = sixteen;
  seventeen.push_back(on(0, 90));
  for (std::vector<Ev>* v : {&sixteen, &seventeen}) {
    v->push_back(off(100, 40));
    for (int k = 1; k < 16; ++k) v->push_back(off(0, 40 + k));
  }
  seventeen.push_back(off(0, 90));
  const std::vector<Ev> plain = {on(10, 64), off(40, 64)};
  const std::vector<Ev> stray = {off(5, 64), off(0, 30), on(5, 64), off(40, 64)};
  Result r16, r17;
  EXPECT_TRUE(same(render(smf(sixteen), {}, &r16), render(smf(seventeen), {}, &r17)));
  EXPECT_EQ(r16.out.find("refused"), std::string::npos) << r16.out;
  EXPECT_NE(r17.out.find("1 notes refused: more than 16 at once."), std::string::npos) << r17.out;
  EXPECT_TRUE(same(render(smf(plain)), render(smf(stray))));
}

// A note the file leaves on ends at the file's end; a patch changes the
// sound; the summary's peak and clipping count are those of the file.
TEST_F(Render, HeldNoteEndsWithTheFileAndTheSummaryTellsTheFile) {
  // The track ends 100 ticks after the note on.
  std::vector<Ev> held = {on(0, 50), {100, {0xFF, 0x01, 0x01, 'x'}}};
  Result r;
  const std::vector<float> loud = render(smf(held), {"--volume", "1.5"}, &r);
  ASSERT_EQ(loud.size(), 100u * kFramesPerTick + 1024u);
  float peak = 0.0f;
  long clipped = 0;
  for (float x : loud) {
    peak = std::max(peak, std::fabs(x));
    clipped += std::fabs(x) > 1.0f;
  }
  ASSERT_GT(clipped, 0);
  char want[128];
  std::snprintf(want, sizeof want, "s (%zu samples), peak %.4f (", loud.size(), static_cast<double>(peak));
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" " + std::to_string(clipped) + " samples clipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("times real time"), std::string::npos) << r.out;
  EXPECT_FALSE(same(render(smf(held), {"--generator", "robi"}),
                    render(smf(held), {"--generator", "robi", "--patch", "Reedy Whine"})));
}

// Both formats as sndfile-info and libsndfile read them.
TEST_F(Render, WritesWavAndFlacAtTheRateMono) {
  const std::string in = write("in.mid", smf({on(0, 60), off(20, 60)}));
  const std::vector<float> wav = render(smf({on(0, 60), off(20, 60)}));
  const Result r = run({in, dir + "out.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"out-0.wav", "out.flac"}) {
    const std::string info = sound_test::sndfile_info(dir + name);
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 2024"), std::string::npos) << info;
  }
  const sound_test::Sound flac = sound_test::read_sound(dir + "out.flac");
  ASSERT_TRUE(flac.ok);
  ASSERT_EQ(flac.samples.size(), wav.size());
  float most = 0.0f;
  for (std::size_t i = 0; i < wav.size(); ++i) most = std::max(most, std::fabs(flac.samples[i] - wav[i]));
  EXPECT_LE(most, 1.0f / (1 << 23));
}

// Bad input: status 1, the reason on standard error, no file at all.
TEST_F(Render, RefusesBadFilesAndLeavesNothing) {
  const std::string good = smf({on(0, 60), off(20, 60)});
  std::string huge = good;
  huge[18] = huge[19] = huge[20] = huge[21] = '\xFF';  // the track's length: 4 GB
  const struct {
    const char* what;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 6), ""},
      {"no MIDI file", "RIFF....WAVEfmt ", ""},
      {"4 GB track", huge, ""},
      {"no notes", smf({tempo(0, 400000)}), "holds no notes; nothing was written."},
  };
  for (const auto& c : cases) {
    const std::string in = write("in.mid", c.bytes);
    const Result r = run({in, dir + "out.wav"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find("gorlax render: " + in), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.mid"}) << c.what;
  }
  const std::string in = write("in.mid", good);
  const Result r = run({in, dir + "out.wav", "--patch", "No Such Patch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No Such Patch"), std::string::npos) << r.err;
  EXPECT_EQ(files(), std::vector<std::string>{"in.mid"});
  write("out.wav", "keep");
  EXPECT_EQ(run({in, dir + "out.wav"}).status, 1);
  EXPECT_EQ(std::filesystem::file_size(dir + "out.wav"), 4u);
}

// At another rate the file holds the 48000 Hz sound: the rate, the length
// of the same time, the same pitch (the strongest partial: a note's
// SineGrass half-waves are whole 48 kHz samples, 444.4 Hz at note 69), the
// same level, and no delay (the partial's phase); any block length gives
// the same samples there too.
TEST_F(Render, AtAnotherRateTheFileHoldsThe48000HzSoundWithoutDelay) {
  namespace tm = tone_measure;
  const std::string midi = smf({on(10, 69), off(1152, 69)});  // 1.2 s from frame 500
  const std::vector<std::string> tone = {"--generator", "gras", "--patch", "Clean Mown Tone"};
  const std::vector<float> base = render(midi, tone);
  const double f = tm::strongest(base, 48000, 400, 500, 0.1, 1.1);
  EXPECT_NEAR(f, 48000.0 / 108, 0.5);
  for (const int rate : {22050, 44100, 96000, 192000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    std::vector<std::string> options = tone;
    options.insert(options.end(), {"--rate", std::to_string(rate)});
    Result r;
    const std::vector<float> got = render(midi, options, &r);
    EXPECT_EQ(last_rate, rate);
    EXPECT_EQ(got.size(), (base.size() * rate + 47999) / 48000);
    EXPECT_NE(r.out.find(" (" + std::to_string(got.size()) + " samples)"), std::string::npos) << r.out;
    EXPECT_NEAR(tm::strongest(got, rate, 400, 500, 0.1, 1.1) / f, 1.0, 1e-3);
    EXPECT_NEAR(tm::decibels(tm::rms(got, rate, 0.1, 1.1), tm::rms(base, 48000, 0.1, 1.1)), 0.0, 0.1);
    EXPECT_NEAR(tm::lag(base, 48000, got, rate, f, 0.1, 1.1) * rate, 0.0, 0.1);
    options.insert(options.end(), {"--block", "1"});
    if (rate == 44100 || rate == 192000) {
      EXPECT_TRUE(same(render(midi, options), got));
    }
  }
}

// Wrong options: status 2, the reason and the usage, no file.
TEST_F(Render, RefusesWrongOptionsWithTheUsage) {
  const std::string in = write("in.mid", smf({on(0, 60), off(20, 60)}));
  const std::string out = dir + "out.wav";
  const std::vector<std::vector<std::string>> cases = {
      {in, out, "--loud"},           {in, out, "--block", "0"},      {in, out, "--block", "8193"},
      {in, out, "--block=12x"},      {in, out, "--generator", "x"},  {in, out, "--volume", "1.6"},
      {in, out, "--volume"},         {in, out, "--seed", "-1"},      {in},
      {in, dir + "out.mp3"},         {in, out, "--rate", "22049"},   {in, out, "--rate", "192001"},
      {in, out, "--rate", "44056"},  {in, out, "--rate=44.1k"},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("Usage: gorlax render IN.mid"), std::string::npos) << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.mid"}) << args.back();
  }
}

}  // namespace
