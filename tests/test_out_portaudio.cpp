// The PortAudio output: the block logic driven directly, then the real
// stream through ALSA's file plugin (see device_test_support.h).
#include "device/gorlax_out_portaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "core/gorlax_random.h"
#include "scope/gorlax_oszillo.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"
#include "tests/device_test_support.h"

namespace {

constexpr int kN = 1024;
constexpr float kVolume = DeviceEngineFixture::kVolume;
// The recorder writes "%f": six decimals.
constexpr float kTextTol = 1.5e-6f;


std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++count;
  return count;
}

using EngineFixture = DeviceEngineFixture;

// ---------------------------------------------------------------- block logic

class BlockPass : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(create_buffers(kN), 0);
  }
  std::vector<float> pass(int n = kN) {
    std::vector<float> out(static_cast<std::size_t>(n), 99.0f);
    gorlax_portaudio_pass(out.data(), n);
    return out;
  }
  // Stops the recording, lets the blocks run that hand it to the writer and
  // close it, and returns what the recorder received.
  std::vector<float> finish_recording() {
    outTxtStop();
    EXPECT_TRUE(wait_for([&] {
      pass();
      return get_output_txt() == 0;
    }));
    EXPECT_EQ(out_txt_lost_samples(), 0);
    return read_recording(out_txt_filename());
  }
};

TEST_F(BlockPass, LastNoteOffGivesOneFadedBlockThenSilenceThenTheIdleTrace) {
  outTxtRec();
  StdoutCapture capture;
  std::vector<std::vector<float>> dev;
  dev.push_back(pass());  // idle
  ASSERT_EQ(note_on(60), 0);
  for (int i = 0; i < 3; ++i) dev.push_back(pass());  // sounding
  ASSERT_EQ(note_off(60), 0);
  dev.push_back(pass());  // lead-out
  EXPECT_EQ(playsth.load(), 0);
  EXPECT_EQ(buff_leere.load(), 1);
  dev.push_back(pass());  // silence, "F W A R T E"
  EXPECT_EQ(buff_leere.load(), 0);
  dev.push_back(pass());  // idle again: "OSZ 0"
  dev.push_back(pass());  // idle, traced no more
  const std::string out = capture.take();
  const std::vector<float> rec = finish_recording();

  EXPECT_TRUE(all_zero(dev[0].data(), 0, kN));
  for (int b = 1; b <= 3; ++b) EXPECT_FALSE(all_zero(dev[b].data(), 0, kN)) << "block " << b;
  const std::vector<float>& before = dev[3];
  const std::vector<float>& lead = dev[4];
  const std::vector<float> fact = fade_factors(kN);
  EXPECT_EQ(lead[0], before[0] * kVolume);  // starts at the previous level x volume
  for (int i = 0; i < kN; ++i) ASSERT_EQ(lead[i], (before[i] * kVolume) * fact[i]) << "sample " << i;
  EXPECT_LT(std::fabs(lead[kN - 1]), 1e-6f);  // ends near 0
  for (int b = 5; b <= 7; ++b) EXPECT_TRUE(all_zero(dev[b].data(), 0, kN)) << "block " << b;

  // The recorder got every block as delivered, except that its lead-out is unfaded.
  ASSERT_EQ(rec.size(), dev.size() * kN);
  for (std::size_t b = 0; b < dev.size(); ++b)
    for (int i = 0; i < kN; ++i) {
      const float want = b == 4 ? before[i] * kVolume : dev[b][i];
      ASSERT_NEAR(rec[b * kN + i], want, kTextTol) << "block " << b << " sample " << i;
    }

  float final_fact = 1.0f;
  for (int i = 0; i < kN; ++i) final_fact -= 1.0f / 1023.0f;
  char envelope[96];
  std::snprintf(envelope, sizeof envelope, "E N V E L O P E 1024 %f fact=%f\n", static_cast<double>(lead[kN - 1]),
                static_cast<double>(final_fact));
  expect_in_order(out, {"OSZ 0\n", envelope, "F W A R T E = 1024\n", "OSZ 0\n"});
  EXPECT_EQ(count_of(out, "OSZ 0\n"), 2u);
  EXPECT_EQ(count_of(out, "E N V E L O P E"), 1u);
  EXPECT_EQ(count_of(out, "F W A R T E"), 1u);
}

// Periods of one frame: the lead-out still lasts 1024 frames, fades in the
// same steps and is traced once, at its end.
TEST_F(BlockPass, LeadOutInPeriodsOfOneFrameLasts1024Frames) {
  ASSERT_EQ(note_on(60), 0);
  pass();
  const std::vector<float> last = pass();
  ASSERT_EQ(note_off(60), 0);
  StdoutCapture capture;
  std::vector<float> lead;
  for (int i = 0; i < kN; ++i) {
    lead.push_back(pass(1)[0]);
    if (i < kN - 1) {
      ASSERT_LT(playsth.load(), 0) << "frame " << i;
    }
  }
  const std::string out = capture.take();
  const std::vector<float> fact = fade_factors(kN);
  for (int i = 0; i < kN; ++i) ASSERT_EQ(lead[i], (last[i] * kVolume) * fact[i]) << "sample " << i;
  EXPECT_EQ(count_of(out, "E N V E L O P E 1024 "), 1u) << out;
  EXPECT_EQ(playsth.load(), 0);
  EXPECT_TRUE(all_zero(pass(1).data(), 0, 1));
}

TEST_F(BlockPass, NoteOnBeforeTheLeadOutBlockCancelsTheFade) {
  ASSERT_EQ(note_on(60), 0);
  pass();
  ASSERT_EQ(note_off(60), 0);
  ASSERT_EQ(note_on(62), 0);
  StdoutCapture capture;
  pass();
  const std::string out = capture.take();
  EXPECT_EQ(out.find("E N V E L O P E"), std::string::npos) << out;
  EXPECT_EQ(playsth.load(), 1);
  EXPECT_EQ(buff_leere.load(), 2);
}

// A note-on that lands while the lead-out block is being made (here from the
// recorder's progress report, which runs inside the block) keeps its play
// status: the reset to 0 applies only to the negative value read.
int late_notes = 0;
void note_on_from_inside_the_block(const float) {
  ++late_notes;
  note_on(64);
}

TEST_F(BlockPass, NoteOnDuringTheLeadOutBlockKeepsItsPlayStatus) {
  outTxtRec();
  ASSERT_EQ(note_on(60), 0);
  // The 24th recorded block makes the fill pass 0.1 and calls the report.
  for (int i = 0; i < 23; ++i) pass();
  ASSERT_EQ(late_notes, 0);
  gorlax_rec_progress_cb = note_on_from_inside_the_block;
  ASSERT_EQ(note_off(60), 0);
  StdoutCapture capture;
  pass();
  const std::string out = capture.take();
  gorlax_rec_progress_cb = nullptr;
  ASSERT_EQ(late_notes, 1);
  EXPECT_NE(out.find("E N V E L O P E 1024"), std::string::npos) << out;
  EXPECT_EQ(playsth.load(), 1);
  const std::vector<float> next = pass();  // note 64 sounds
  EXPECT_FALSE(all_zero(next.data(), 0, kN));
  EXPECT_EQ(buff_leere.load(), 2);
  finish_recording();
}

// A period longer than the buffers is rendered whole.
TEST_F(BlockPass, APeriodLongerThanTheBuffersSoundsThroughout) {
  ASSERT_EQ(note_on(60), 0);
  const std::vector<float> out = pass(4 * kN);
  for (int b = 0; b < 4; ++b) EXPECT_FALSE(all_zero(out.data(), b * kN, (b + 1) * kN)) << "block " << b;
}

// ---------------------------------------------------------------- real stream

class RealDevice : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    oszilloInitBuffer(kN);
    oszilloInitSem();
  }
  void TearDown() override {
    if (dev_) dev_->allow_all();  // a stopping stream drains into the device
    shutdown_stuff();
    gorlax_portaudio_shutdown_wrapper();
    gorlax_set_out_path(portaudio, nullptr, nullptr);
    dev_.reset();
    EngineFixture::TearDown();
  }
  // The ALSA device of this test, in use by this process.
  AlsaTestDevice& device(AlsaTestDevice::Kind kind) {
    dev_ = std::make_unique<AlsaTestDevice>(kind);
    dev_->use_here();
    return *dev_;
  }
  std::unique_ptr<AlsaTestDevice> dev_;
  static bool portaudio_terminated() { return Pa_GetDeviceCount() == paNotInitialized; }
};

TEST_F(RealDevice, OpensTheDefaultDeviceMonoFloat32At48000Hz) {
  AlsaTestDevice& dev = device(AlsaTestDevice::Kind::wav);
  StdoutCapture start_capture;
  const int started = gorlaxInitPortaudio();
  const std::string start_out = start_capture.take();
  ASSERT_EQ(started, 0);
  EXPECT_EQ(gorlaxInitPortaudio(), 1);  // refused while the stream runs
  ASSERT_TRUE(dev.allow_blocks(4));
  dev.allow_all();
  StdoutCapture stop_capture;  // the callback's lines are printed at the stop
  gorlax_portaudio_shutdown_wrapper();
  const std::string stop_out = stop_capture.take();
  EXPECT_TRUE(portaudio_terminated());
  EXPECT_GT(gorlax_portaudio_blocks(), 0u);

  const std::vector<unsigned char> wav = dev.bytes();
  ASSERT_GE(wav.size(), 44u);
  auto u16 = [&](std::size_t at) { return wav[at] | wav[at + 1] << 8; };
  auto u32 = [&](std::size_t at) { return static_cast<unsigned>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVE", 4), 0);
  EXPECT_EQ(u16(22), 1);         // channels
  EXPECT_EQ(u32(24), 48000u);    // sample rate
  EXPECT_EQ(u16(34), 32);        // bits per sample
  expect_in_order(start_out, {"Portaudio started.\n", "Default Dev-Name: default\n", "Default Api-Name: ALSA\n",
                              "0 Dev-Name: default\n", "0 Api-Name: ALSA\n"});
  EXPECT_NE(stop_out.find("OSZ 0\n"), std::string::npos) << stop_out;
}

// The stream runs with the frames per buffer asked for: every callback
// hands the device that many frames, and the timing query says so.
TEST_F(RealDevice, CallbacksHaveTheFramesPerBufferAskedFor) {
  constexpr std::size_t kRead = 100;  // blocks of 1024 samples let through
  for (const int frames : {64, 256, 1024}) {
    AlsaTestDevice& dev = device(AlsaTestDevice::Kind::raw);
    ASSERT_EQ(gorlax_set_portaudio_frames(frames), 0);
    ASSERT_EQ(gorlaxInitPortaudio(), 0);
    gorlax_out_timing t;
    ASSERT_EQ(gorlax_portaudio_timing(&t), 0);
    EXPECT_EQ(t.frames, frames);
    EXPECT_GE(t.latency, frames / 48000.0);
    ASSERT_EQ(note_on(60), 0);
    ASSERT_TRUE(dev.allow_blocks(4));
    const unsigned long before = gorlax_portaudio_blocks();
    ASSERT_TRUE(dev.allow_blocks(kRead));
    // The callbacks made the frames the device read, give or take what its
    // buffer holds (a few blocks). With 1024 frames per callback, those for
    // 64 would be 16 times fewer.
    const long made = static_cast<long>(gorlax_portaudio_blocks() - before) * frames;
    EXPECT_NEAR(made, static_cast<long>(kRead * 1024), 32768) << frames;
    dev.allow_all();
    gorlax_portaudio_shutdown_wrapper();
    EXPECT_EQ(gorlax_portaudio_timing(&t), -1);
    ASSERT_EQ(note_off(60), 0);
  }
  gorlax_set_portaudio_frames(gorlax_frames_max);
}

// Over a recorded phrase the device got, sample for sample, what the
// recorder got, except the lead-out block, which only the device has faded.
TEST_F(RealDevice, DeliversWhatTheRecorderReceived) {
  AlsaTestDevice& dev = device(AlsaTestDevice::Kind::raw);
  ASSERT_EQ(gorlaxInitPortaudio(), 0);
  ASSERT_TRUE(dev.allow_blocks(2));
  outTxtRec();
  // The device holds a few blocks: count the callback's blocks, not the device's.
  auto run_callbacks = [&](unsigned long k) {
    const unsigned long until = gorlax_portaudio_blocks() + k;
    return dev.allow_until([&] { return gorlax_portaudio_blocks() >= until; }, 200);
  };
  ASSERT_EQ(note_on(60), 0);
  ASSERT_TRUE(run_callbacks(30));
  ASSERT_EQ(note_off(60), 0);
  ASSERT_TRUE(dev.allow_until([] { return playsth.load() == 0 && buff_leere.load() == 0; }, 200));
  ASSERT_TRUE(run_callbacks(3));
  outTxtStop();
  // The close waits for the writer thread.
  ASSERT_TRUE(dev.allow_slowly_until([] { return get_output_txt() == 0; }));
  dev.allow_all();
  StdoutCapture capture;  // the callback's lines are printed at the stop
  gorlax_portaudio_shutdown_wrapper();
  const std::string out = capture.take();

  EXPECT_EQ(out_txt_lost_samples(), 0);
  const std::vector<float> rec = read_recording(out_txt_filename());
  const std::vector<float> device = dev.samples();
  ASSERT_EQ(rec.size() % kN, 0u);
  const std::size_t blocks = rec.size() / kN;

  // The lead-out is the last block with sound; silence follows it.
  std::size_t lead = blocks;
  for (std::size_t b = 0; b < blocks; ++b)
    if (!all_zero(&rec[b * kN], 0, kN)) lead = b;
  ASSERT_LT(lead, blocks);
  ASSERT_GE(blocks - lead, 3u);
  std::size_t first_sound = 0;
  while (all_zero(&rec[first_sound * kN], 0, kN)) ++first_sound;
  ASSERT_GE(lead - first_sound, 25u);

  // Where the recording sits in the device's stream.
  const std::size_t r0 = first_sound * kN;
  std::size_t offset = device.size();
  for (std::size_t d = r0; d + 256 <= device.size() && offset == device.size(); ++d) {
    bool match = true;
    for (std::size_t k = 0; k < 256 && match; ++k) match = std::fabs(device[d + k] - rec[r0 + k]) <= kTextTol;
    if (match) offset = d - r0;
  }
  ASSERT_LT(offset, device.size()) << "recording not found in the device's samples";
  ASSERT_LE(offset + rec.size(), device.size());

  const std::vector<float> fact = fade_factors(kN);
  for (std::size_t b = 0; b < blocks; ++b)
    for (int i = 0; i < kN; ++i) {
      const float r = rec[b * kN + i];
      const float want = b == lead ? r * fact[i] : r;
      ASSERT_NEAR(device[offset + b * kN + i], want, kTextTol) << "block " << b << " sample " << i;
    }
  EXPECT_LT(std::fabs(device[offset + lead * kN + kN - 1]), 1e-5f);

  expect_in_order(out, {"OSZ 0\n", "E N V E L O P E 1024 ", "F W A R T E = 1024\n", "OSZ 0\n"});
}

TEST_F(RealDevice, WithoutADeviceStartUpFallsBackAndPortAudioIsLeftTerminated) {
  device(AlsaTestDevice::Kind::no_device);
  gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper);
  StdoutCapture capture;
  gorlax_start_engine(portaudio);
  const std::string out = capture.take();
  EXPECT_EQ(out_m.load(), none);
  EXPECT_TRUE(portaudio_terminated());
  const std::string opened = "Could not open PortAudio stream with Pa_OpenDefaultStream: error: ";
  expect_in_order(out, {opened, "Failed to start Portaudio out\n", "Starting alternatively none out\n",
                        "A U D I O  2  S T A R T E T\n"});
  ASSERT_NE(out.find(opened), std::string::npos);
  EXPECT_NE(out[out.find(opened) + opened.size()], '\n') << "the error text is missing";
  // The failed start made no buffers: the first ones come from the silent path.
  EXPECT_GT(out.find("WARTEMAL:"), out.find("Failed to start Portaudio out\n"));

  // A failing switch restarts the silent path each time and leaves nothing open.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gorlax_switch_backend(portaudio), none);
    EXPECT_TRUE(portaudio_terminated());
    const unsigned long passes = gorlax_out_none_passes();
    EXPECT_TRUE(wait_for([&] { return gorlax_out_none_passes() > passes; }));
  }
  shutdown_stuff();
  // Stopping PortAudio when it does not run does nothing.
  testing::internal::CaptureStderr();
  gorlax_portaudio_shutdown_wrapper();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("PORTAUDIO SHUTDOWN."), std::string::npos);
  EXPECT_TRUE(portaudio_terminated());
}

TEST_F(RealDevice, SwitchingWhileNotesSoundKeepsThemSounding) {
  device(AlsaTestDevice::Kind::discard);
  gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper);
  gorlax_start_engine(portaudio);
  ASSERT_EQ(out_m.load(), portaudio);
  for (int n : {60, 64, 67}) ASSERT_EQ(note_on(n), 0);
  ASSERT_TRUE(next_capture_sounds());

  struct Step {
    int val;
    int result;
  };
  const Step steps[] = {{none, none},           {portaudio, portaudio}, {portaudio, portaudio}, {jack, portaudio},
                        {alsa, portaudio},      {none, none},           {none, none},           {jack, none},
                        {portaudio, portaudio}};
  for (const Step& s : steps) {
    SCOPED_TRACE("switch to " + std::to_string(s.val));
    const unsigned long pa_before = gorlax_portaudio_blocks();
    const unsigned long none_before = gorlax_out_none_passes();
    ASSERT_EQ(gorlax_switch_backend(s.val), s.result);
    EXPECT_EQ(misch_num_nts(), 3);
    EXPECT_TRUE(next_capture_sounds());
    if (s.result == portaudio) {
      EXPECT_TRUE(wait_for([&] { return gorlax_portaudio_blocks() > pa_before; }));
    } else {
      EXPECT_TRUE(wait_for([&] { return gorlax_out_none_passes() > none_before; }));
      EXPECT_TRUE(portaudio_terminated());
    }
  }
  shutdown_stuff();
  EXPECT_TRUE(portaudio_terminated());
}

// The device fails after a good start: the interface thread's check finds
// the stream stopped, says so, and the silent output takes over with the
// held note still sounding.
TEST_F(RealDevice, AStreamThatStopsByItselfFallsBackToTheSilentOutput) {
  device(AlsaTestDevice::Kind::unwritable);
  gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper,
                      gorlax_portaudio_stopped_by_itself);
  StdoutCapture capture;
  gorlax_start_engine(portaudio);
  ASSERT_EQ(out_m.load(), portaudio);
  ASSERT_EQ(note_on(60), 0);
  ASSERT_TRUE(wait_for([] { return gorlax_portaudio_stopped_by_itself() == 1; }));
  EXPECT_EQ(gorlax_interface_check(), 1);
  EXPECT_EQ(out_m.load(), none);
  EXPECT_EQ(gorlax_interface_check(), 0) << "a second check changes nothing";
  EXPECT_TRUE(portaudio_terminated());
  EXPECT_EQ(misch_num_nts(), 1);
  EXPECT_TRUE(next_capture_sounds()) << "the held note sounds on the silent output";
  const std::string out = capture.take();
  expect_in_order(out, {"Portaudio started.\n", "A U D I O  3  S T A R T E T\n",
                        "The PortAudio stream has stopped by itself (the sound device failed); "
                        "falling back to the silent output.\n",
                        "Ready to not play None.\n", "Starting alternatively none out\n"});
}

}  // namespace
