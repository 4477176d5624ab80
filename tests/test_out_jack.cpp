// The JACK output and MIDI input: the period feed driven directly (same
// samples as the silent path for any period, the lead-out fade and the
// recorder), then a real JACK server with the dummy backend (see
// jack_test_server.h): no server, other rates, switching with held notes
// and MIDI in every mode, the server going away.
#include "device/gorlax_out_jack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_sine_grass.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"
#include "tests/device_test_support.h"
#include "tests/jack_test_server.h"

namespace {

constexpr int kN = 1024;
constexpr float kVolume = DeviceEngineFixture::kVolume;
constexpr float kTextTol = 1.5e-6f;  // the recorder writes "%f"

using JackFixture = DeviceEngineFixture;

// ---------------------------------------------------------------- the feed

class Feed : public JackFixture {
protected:
  void SetUp() override {
    JackFixture::SetUp();
    ASSERT_EQ(create_buffers(kN), 0);
  }
  // A note on `position`'s generator from a fresh start: records as at
  // start-up, the random source seeded.
  void fresh_note(int position, int note, bool play = true) {
    release_all_notes();
    for (int slot = 0; slot < misch_num_voices; ++slot) {
      std::memset(generator_chain_record(slot), 0, sizeof(chain_params));
      std::memset(generator_sine_grass_record(slot), 0, sizeof(sine_grass_params));
    }
    gorlax_switch_method(position);
    gorlax_srand(11);
    playsth = 0;
    buff_leere = 0;
    if (play) {
      ASSERT_EQ(note_on(note), 0);
    }
  }
  std::vector<float> feed(int period, int periods) {
    std::vector<float> out(static_cast<std::size_t>(period) * periods, 99.0f);
    for (int p = 0; p < periods; ++p) gorlax_device_pass(out.data() + static_cast<std::size_t>(p) * period, period);
    return out;
  }
};

// Whatever the server's period, a held note's samples are those the silent
// path makes for the same seed: each voice keeps its 1024-frame rhythm.
TEST_F(Feed, HeldNoteSamplesAreTheSilentPathsForEveryPeriod) {
  constexpr int kBlocks = 8;
  for (const int position : {0, 2}) {  // Chain, SineGrass
    fresh_note(position, 60);
    std::vector<float> silent;
    for (int b = 0; b < kBlocks; ++b) {
      gorlax_out_none_pass(kN);
      silent.insert(silent.end(), buff_L, buff_L + kN);
    }
    for (const int period : {1, 64, 256, 1000, 1024, 2048, 4096}) {
      SCOPED_TRACE("generator " + std::to_string(position) + ", period " + std::to_string(period));
      fresh_note(position, 60);
      const std::vector<float> out = feed(period, (kBlocks * kN + period - 1) / period);
      ASSERT_GE(out.size(), silent.size());
      EXPECT_FALSE(all_zero(silent.data(), 0, silent.size()));
      for (std::size_t i = 0; i < silent.size(); ++i) ASSERT_EQ(out[i], silent[i]) << "sample " << i;
    }
  }
}

// A MIDI note at any frame of a period sounds from that frame on, with the
// samples it has when it starts a block of the silent path.
TEST_F(Feed, ANoteSoundsFromItsOwnFrameInAnyPeriod) {
  constexpr int kLen = 3 * kN;
  fresh_note(0, 60);
  std::vector<float> silent;
  for (int b = 0; b < 3; ++b) {
    gorlax_out_none_pass(kN);
    silent.insert(silent.end(), buff_L, buff_L + kN);
  }
  struct Case {
    int period, frame;
  };
  for (const Case c : {Case{64, 0}, Case{64, 1}, Case{64, 63}, Case{256, 100}, Case{256, 255}, Case{1024, 0},
                       Case{1024, 517}, Case{1024, 1023}, Case{1, 0}}) {
    SCOPED_TRACE("period " + std::to_string(c.period) + ", frame " + std::to_string(c.frame));
    fresh_note(0, 60, false);
    constexpr int kAtPeriod = 2;  // the note comes with the third period
    const int periods = (kAtPeriod * c.period + c.frame + kLen + c.period - 1) / c.period;
    std::vector<float> out(static_cast<std::size_t>(periods) * c.period, 99.0f);
    const device_note on{c.frame, {midi_action::note_on, 60}};
    for (int p = 0; p < periods; ++p)
      gorlax_device_run(out.data() + static_cast<std::size_t>(p) * c.period, c.period, p == kAtPeriod ? &on : nullptr,
                        p == kAtPeriod ? 1 : 0);
    const int start = kAtPeriod * c.period + c.frame;
    EXPECT_TRUE(all_zero(out.data(), 0, static_cast<std::size_t>(start)));
    for (int i = 0; i < kLen; ++i) ASSERT_EQ(out[static_cast<std::size_t>(start + i)], silent[i]) << "sample " << i;
    EXPECT_EQ(misch_slot_of_note(60), 0);
  }
}

// Periods of 256: a note-off takes effect at the next period, from which a
// 1024-frame lead-out (the last 1024 frames again, scaled by the volume) is
// faded; the recorder gets whole blocks, unfaded.
TEST_F(Feed, LeadOutFadesTheNext1024FramesAndTheRecorderGetsThemUnfaded) {
  outTxtRec();
  fresh_note(0, 60);
  std::vector<float> out = feed(256, 13);  // 3 blocks and a quarter
  ASSERT_EQ(note_off(60), 0);
  const std::vector<float> rest = feed(256, 4 + 8);  // lead-out, silence
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(playsth.load(), 0);
  outTxtStop();
  ASSERT_TRUE(wait_for([&] {
    feed(256, 1);
    return get_output_txt() == 0;
  }));
  EXPECT_EQ(out_txt_lost_samples(), 0);
  const std::vector<float> rec = read_recording(out_txt_filename());

  constexpr int kOff = 13 * 256;
  const std::vector<float> fact = fade_factors(kN);
  const float* held = &out[kOff - kN];
  const float* lead = &out[kOff];
  EXPECT_FALSE(all_zero(held, 0, kN));
  for (int i = 0; i < kN; ++i) ASSERT_EQ(lead[i], (held[i] * kVolume) * fact[i]) << "lead-out sample " << i;
  EXPECT_TRUE(all_zero(out.data(), kOff + kN, out.size()));
  ASSERT_EQ(rec.size() % kN, 0u) << "whole blocks";
  ASSERT_GE(rec.size(), 5u * kN);
  for (int i = 0; i < kOff + kN; ++i) {
    const float want = i >= kOff ? held[i - kOff] * kVolume : out[static_cast<std::size_t>(i)];
    ASSERT_NEAR(rec[static_cast<std::size_t>(i)], want, kTextTol) << "recorded sample " << i;
  }
}

// Without a running path the callback's audio is silence and mixes nothing.
TEST_F(Feed, AudioPassIsSilentWhileThePathDoesNotRun) {
  ASSERT_EQ(note_on(60), 0);
  const unsigned long before = gorlax_jack_periods();
  std::vector<float> out(256, 99.0f);
  gorlax_jack_audio_pass(out.data(), 256, nullptr, 0);
  EXPECT_TRUE(all_zero(out.data(), 0, out.size()));
  EXPECT_EQ(gorlax_jack_periods(), before);
}

// ---------------------------------------------------------------- a real server

int fake_pa_fails() { return 1; }
void fake_pa_stop() {}

class RealServer : public JackFixture {
protected:
  void SetUp() override {
    JackFixture::SetUp();
    oszilloInitBuffer(kN);
    oszilloInitSem();
    gorlax_set_out_path(jack, gorlaxInitJack, gorlax_jack_shutdown, gorlax_jack_stopped_by_itself,
                        gorlax_jack_available);
    gorlax_set_out_path_timing(jack, gorlax_jack_timing);
    // No sound card here: PortAudio's start fails at once.
    gorlax_set_out_path(portaudio, fake_pa_fails, fake_pa_stop);
    // The wiring is test_jack_rates'; here gorlax:out stays unconnected, so
    // that the latency told is the period's (and the converter's) alone.
    gorlax_jack_set_autoconnect(false);
  }
  void TearDown() override {
    shutdown_stuff();
    gorlax_jack_close();
    gorlax_set_out_path(jack, nullptr, nullptr);
    gorlax_set_out_path_timing(jack, nullptr);
    gorlax_set_out_path(portaudio, nullptr, nullptr);
    gorlax_jack_set_autoconnect(true);
    server_.stop();
    JackFixture::TearDown();
  }
  // Start-up on `path` with its lines captured.
  std::string start_engine(out_method path) {
    StdoutCapture capture;
    gorlax_start_engine(path);
    return capture.take();
  }
  // Acts as the interface thread until pred() holds: plays the MIDI that came.
  static bool play_midi_until(const std::function<bool()>& pred) {
    return wait_for([&] {
      gorlax_midi_dispatch();
      return pred();
    });
  }
  JackTestServer server_;
};

TEST_F(RealServer, WithoutAServerJackFallsBackWithAMessage) {
  const std::string out = start_engine(jack);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(gorlax_jack_available(), 0);
  expect_in_order(out, {"Could not start the JACK output: no JACK server answers", "Failed to start Jack out\n",
                        "Failed to alternatively start Portaudio out\n", "Starting alternatively none out\n",
                        "A U D I O  2  S T A R T E T\n"});
  // A switch to JACK fails the same way and the silent path runs again.
  EXPECT_EQ(gorlax_switch_backend(jack), none);
}

// A server at 44100 Hz: the JACK output plays the engine's sound through
// the converter, and its latency counts the converter's delay (33 frames).
TEST_F(RealServer, AServerAt44100PlaysThroughTheConverter) {
  ASSERT_TRUE(server_.start(44100, 1024));
  const std::string out = start_engine(jack);
  ASSERT_EQ(out_m.load(), jack) << out;
  EXPECT_NE(out.find("Jack started: gorlax:out at 44100 Hz, 1024 frames per period (the engine plays at 48000 Hz, "
                     "converted: 33.1 frames of latency).\n"),
            std::string::npos)
      << out;
  char timing[160];
  gorlax_out_timing_text(timing, sizeof timing);
  EXPECT_STREQ(timing, "Output: Jack, 1024 frames per period, latency 24.0 ms");  // (1024 + 33) / 44100
  ASSERT_EQ(note_on(60), 0);
  const unsigned long periods = gorlax_jack_periods();
  EXPECT_TRUE(wait_for([&] { return gorlax_jack_periods() > periods + 2; }));
  EXPECT_TRUE(next_capture_sounds());
}

// A server at a rate gorlax cannot play is refused with the reason; its
// MIDI input still reaches the engine.
TEST_F(RealServer, AServerAtARateOutOfRangeIsRefusedButItsMidiIsUsed) {
  ASSERT_TRUE(server_.start(16000, 1024));
  const std::string out = start_engine(jack);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_NE(out.find("Could not start the JACK output: the JACK server runs at 16000 Hz, and gorlax plays at 22050 "
                     "... 192000 Hz, not at 16000 Hz.\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(gorlax_jack_available(), 1);
  const pid_t seq = jack_tool_start({"jack_midiseq", "seq", "16000", "0", "67", "14000"});
  ASSERT_TRUE(wait_for([] { return jack_tool({"jack_connect", "seq:out", "gorlax:midi_in"}) == 0; }));
  EXPECT_TRUE(play_midi_until([] { return note_is_set(67) == 0; }));
  jack_tool_stop(seq);
}

// Held notes go on through every switch; MIDI notes arrive whichever path
// runs; the JACK path's blocks are made only while it runs; the running
// path's period and latency are told (JACK: the server's period, gorlax:out
// connected to no playback port).
TEST_F(RealServer, SwitchingKeepsHeldNotesAndMidiPlaysInEveryMode) {
  ASSERT_TRUE(server_.start(48000, 256));
  start_engine(none);
  ASSERT_EQ(gorlax_jack_available(), 1);
  for (int n : {60, 64}) ASSERT_EQ(note_on(n), 0);
  ASSERT_TRUE(next_capture_sounds());

  // A sequence that holds note 72 for most of each second, looping.
  const pid_t seq = jack_tool_start({"jack_midiseq", "seq", "48000", "0", "72", "47000"});
  ASSERT_TRUE(wait_for([] { return jack_tool({"jack_connect", "seq:out", "gorlax:midi_in"}) == 0; }));

  for (const int path : {jack, none, jack, jack, none}) {
    SCOPED_TRACE("switch to " + std::to_string(path));
    ASSERT_EQ(gorlax_switch_backend(path), path);
    EXPECT_EQ(note_is_set(60), 0);
    EXPECT_EQ(note_is_set(64), 0);
    char timing[160];
    gorlax_out_timing_text(timing, sizeof timing);
    EXPECT_STREQ(timing, path == jack ? "Output: Jack, 256 frames per period, latency 5.3 ms"
                                      : "Output: None, 1024 frames per period, latency 21.3 ms");
    EXPECT_TRUE(next_capture_sounds());
    const unsigned long jack_periods = gorlax_jack_periods();
    const unsigned long none_passes = gorlax_out_none_passes();
    if (path == jack) {
      EXPECT_TRUE(wait_for([&] { return gorlax_jack_periods() > jack_periods + 2; }));
    } else {
      EXPECT_TRUE(wait_for([&] { return gorlax_out_none_passes() > none_passes + 2; }));
      EXPECT_EQ(gorlax_jack_periods(), jack_periods) << "the JACK callback mixes only while its path runs";
    }
    // The sequence's note comes and goes.
    EXPECT_TRUE(play_midi_until([] { return note_is_set(72) == 0; }));
    EXPECT_TRUE(play_midi_until([] { return note_is_set(72) != 0; }));
  }
  jack_tool_stop(seq);
}

// The server goes away while JACK plays: the interface check says so and
// falls back; the held note sounds on; the MIDI input closes and opens
// again when a server runs again.
TEST_F(RealServer, ServerGoingAwayFallsBackAndTheHeldNoteSoundsOn) {
  ASSERT_TRUE(server_.start(48000, 1024));
  const std::string started = start_engine(jack);
  ASSERT_EQ(out_m.load(), jack) << started;
  EXPECT_NE(started.find("Jack started: gorlax:out at 48000 Hz, 1024 frames per period.\n"), std::string::npos)
      << started;
  ASSERT_EQ(note_on(60), 0);
  ASSERT_TRUE(next_capture_sounds());

  server_.stop();
  StdoutCapture capture;
  ASSERT_TRUE(wait_for([] { return gorlax_jack_stopped_by_itself() == 1; }));
  EXPECT_EQ(gorlax_interface_check(), 1);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(gorlax_interface_check(), 0) << "a second check changes nothing";
  EXPECT_EQ(gorlax_jack_available(), 0);
  EXPECT_EQ(misch_num_nts(), 1);
  EXPECT_TRUE(next_capture_sounds()) << "the held note sounds on the silent output";
  const std::string out = capture.take();
  expect_in_order(out, {"The JACK server has gone away (or shut gorlax out); falling back to another output.\n",
                        "JACK output stopped.\n", "Failed to alternatively start Portaudio out\n",
                        "Starting alternatively none out\n"});
  EXPECT_NE(out.find("The JACK server has gone away: no MIDI input and no JACK output until one runs again.\n"),
            std::string::npos)
      << out;

  ASSERT_TRUE(server_.start(48000, 1024));
  EXPECT_TRUE(wait_for([] { return gorlax_jack_available() == 1; }));
  EXPECT_EQ(gorlax_switch_backend(jack), jack);
  EXPECT_TRUE(next_capture_sounds());
}

}  // namespace
