/*
 * Checks that each generator's note-on initialiser fills a voice's record as expected, both for
 * notes already held when the generator is switched in and for a freshly struck note. It also
 * checks that the mixer's output for one voice equals that generator run by hand, times the mix
 * volume. Overflowing generator samples must reach the mix as finite silence with a single
 * message. Setter calls from this thread while another thread renders blocks must leave the output
 * finite. The fixture builds frequency tables, mixer, buffers and generator state before each
 * test, and turns notes off and selects method 0 after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"
#include "test_support.h"

namespace {

constexpr int kBlock = 1024;
const int kNotes[] = {30, 60, 100};

class MischGenerators : public ::testing::Test {
protected:
  void SetUp() override {
    init_freqs();
    misch_init();
    ASSERT_EQ(create_buffers(kBlock), 0);
    samplecastConstructor();
    spratz_constructor();
    // Method 0 is selected so each test starts outside the generator list; the tests switch to
    // positions 1 ... 5 themselves.
    gorlax_switch_method(0);
  }
  void TearDown() override {
    // Turns off every note for which note_is_set returns 0, so voices left by a failing test do
    // not carry into the next one.
    for (int n = 0; n < klavier_max_freq_array_size; ++n)
      if (note_is_set(n) == 0) note_off(n);
    gorlax_switch_method(0);
  }
};

// Frequency of a key index, read from the table filled by init_freqs.
float freq(int note) { return freqs_by_index[note]; }

// What each generator's note-on initialiser makes of a note, read back from
// the voice's record.
struct Generator {
  const char* name;
  int position;      // in the generator list
  const char* dump;  // a line of the note-on trace of note 69 that only this generator prints
  // Checks the record in the given slot against what that note should produce; called both for
  // held notes after a switch and for a fresh note.
  std::function<void(int slot, int note)> expect_record;
};

const Generator kGenerators[] = {
    {"SineRobin", 1, "sine_robin_distrib_center = ",
     [](int slot, int note) {
       const sine_robin_params* r = generator_sine_robin_record(slot);
       // Key position scaled to 0 ... 1 over keys 12 ... 131, then mapped to 0.001 ... 1: note 60
       // gives q = 48/119 ≈ 0.403 and a center of about 0.404.
       const float q = (static_cast<float>(note) - 12.0f) / 119.0f;
       EXPECT_FLOAT_EQ(r->sine_robin_distrib_center, static_cast<float>(q * 0.999 + 0.001));
       EXPECT_EQ(r->sine_robin_freq, 0.0f);
       EXPECT_EQ(r->sine_robin_pos, 0.0f);
     }},
    {"SineGrass", 2, "lawn_length_variation_max ",
     [](int slot, int note) {
       const sine_grass_params* r = generator_sine_grass_record(slot);
       EXPECT_EQ(r->sine_grass_freq, freq(note));
       // Half a period in samples at 48000 Hz, truncated: a frequency of 440 would give 48000 /
       // 880 = 54.5, stored as 54.
       EXPECT_EQ(r->lawn_length, static_cast<int>(48000.0f / (freq(note) + freq(note))));
       EXPECT_EQ(r->grass_sign, 1);
     }},
    {"Nadelper", 3, "nadelper_lowest_freq ",
     [](int slot, int note) {
       const nadelper_params* r = generator_nadelper_record(slot);
       // The lowest period falls linearly from 1000 at key 12 to 1 at key 131 and is rounded: note
       // 60 gives 1000 − 402.96 → 597. With the default step of 10, train 39 sits 390 above it.
       const int lowest = static_cast<int>(lroundf(1000.0f - (static_cast<float>(note) - 12.0f) / 119.0f * 999.0f));
       EXPECT_EQ(r->nadelper_lowest_freq, lowest);
       EXPECT_EQ(r->nadelper_freqs[0], lowest);
       EXPECT_EQ(r->nadelper_freqs[39], lowest + 390);
     }},
    {"Samplecast", 4, "samplecast_schieber ",
     [](int slot, int note) {
       const samplecast_params* r = generator_samplecast_record(slot);
       // The note's frequency placed between those of keys 0 and 131, so the first factor runs
       // from 0 to 1 across the keyboard.
       EXPECT_FLOAT_EQ(r->samplecast_vorfakts[0], (freq(note) - freq(0)) / (freq(131) - freq(0)));
       EXPECT_EQ(r->samplecast_vorfakts[1], 0.5f);
       EXPECT_EQ(r->samplecast_schieber[0], 0.3f);
     }},
    {"Spratz", 5, "SPRATZ_FREQ = 440.000000",
     [](int slot, int note) {
       const spratz_params* r = generator_spratz_record(slot);
       // Key 131 gives exactly 7; lower notes give more, in inverse ratio to their frequency,
       // computed in double and narrowed to float.
       EXPECT_FLOAT_EQ(r->sample_rate, static_cast<float>(static_cast<double>(freq(131)) * 7.0 / freq(note)));
       EXPECT_EQ(r->pointi, 1);
     }},
};

TEST_F(MischGenerators, HeldNotesMigrateWithTheirOwnNotes) {
  // The three notes are struck while method 0 is selected, so every switch below has to initialise
  // voices that are already held under the new generator's rules.
  for (int n : kNotes) ASSERT_EQ(note_on(n), 0);
  for (const Generator& g : kGenerators) {
    SCOPED_TRACE(g.name);
    gorlax_switch_method(g.position);
    // Both the current sound function and playsth sit two above the list position.
    EXPECT_EQ(get_current_sound_func(), g.position + 2);
    EXPECT_EQ(playsth.load(), g.position + 2);
    // The slot is looked up for each note rather than assumed.
    for (int n : kNotes) g.expect_record(misch_slot_of_note(n), n);

    // A new note is initialised the same way and traces its record.
    testing::internal::CaptureStdout();
    // Stdout is captured around this note-on only, so the trace searched is the one this note
    // printed.
    ASSERT_EQ(note_on(69), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(g.dump), std::string::npos);
    g.expect_record(misch_slot_of_note(69), 69);
    // Turning 69 off again leaves the same three held notes for the next generator.
    ASSERT_EQ(note_off(69), 0);
  }
}

// Record copies used to run a generator outside the mixer.
sine_robin_params sr_copy;
sine_grass_params sg_copy;
nadelper_params np_copy;
samplecast_params sc_copy;
spratz_params sp_copy;

// Runs one block of generator position `pos` by hand on a copy of slot 0's
// record, as the mixer would.
std::vector<float> by_hand(int pos, int len) {
  std::vector<float> out(static_cast<std::size_t>(len));
  // Only positions 1 ... 5 render; any other position returns len zeros.
  switch (pos) {
    // The record is copied from slot 0 into a global that outlives the call, so the mixer's own
    // record stays as it was and misch can render the same state afterwards.
    case 1: sr_copy = *generator_sine_robin_record(0); sine_robin_set_params(&sr_copy); sine_robin_refresh_parameters();
      makeSineRobin(len, out.data(), 48000); break;
    case 2: sg_copy = *generator_sine_grass_record(0); sine_grass_set_params(&sg_copy); sine_grass_refresh_parameters();
      makeSineGrass(len, out.data()); break;
    // Nadelper runs without a refresh step, unlike the other four.
    case 3: np_copy = *generator_nadelper_record(0); nadelper_set_params(&np_copy); makeNadelper(len, out.data()); break;
    case 4: sc_copy = *generator_samplecast_record(0); samplecast_set_params(&sc_copy);
      samplecast_refresh_parameters(); makeSamplecast(len, out.data()); break;
    case 5: sp_copy = *generator_spratz_record(0); spratz_set_params(&sp_copy); spratz_refresh_parameters();
      makeSpratz(len, out.data()); break;
  }
  return out;
}

TEST_F(MischGenerators, OneVoiceMixesItsGeneratorBlockTimesTheVolume) {
  for (const Generator& g : kGenerators) {
    SCOPED_TRACE(g.name);
    gorlax_switch_method(g.position);
    ASSERT_EQ(note_on(130), 0);
    // After SetUp, key 130 is the only sounding note and takes slot 0, the slot by_hand copies.
    ASSERT_EQ(misch_slot_of_note(130), 0);
    misch(kBlock);  // past the first block
    // Reseeding to 42 before both renderings gives the hand-run block and the mixed block the same
    // random draws.
    gorlax_srand(42);
    const std::vector<float> want = by_hand(g.position, kBlock);
    gorlax_srand(42);
    misch(kBlock);
    float energy = 0.0f;
    for (int k = 0; k < kBlock; ++k) {
      // Exact equality: the mixed sample must be this voice's sample scaled by 0.4, the start mix
      // volume.
      ASSERT_EQ(buff_L[k], want[k] * 0.4f) << k;
      energy += want[k] * want[k];
    }
    // Without this check, a silent generator would pass the comparison as 0 == 0.
    EXPECT_GT(energy, 0.0f);
    ASSERT_EQ(note_off(130), 0);
  }
}

// Finite settings whose arithmetic overflows (factors that make Samplecast's
// ring grow, teeth too high for Spratz's interpolation, needles that add up
// past the float range): the generator's own samples become infinite or NaN,
// but the mix plays them as silence and says so once per run of such blocks.
TEST_F(MischGenerators, OverflowingSamplesReachTheMixAsSilence) {
  const struct {
    const char* name;
    int position;
    std::function<void()> set, reset;
  } cases[] = {
      {"Samplecast factors 1.2", 4,
       [] { for (int i = 0; i < 10; ++i) samplecast_set_vorfakts(i, 1.2f); },
       [] { for (int i = 0; i < 10; ++i) samplecast_set_vorfakts(i, 0.5f); }},
      {"Spratz y_fact 1e38, depth 2", 5,
       [] {
         spratz_set_y_fact(1.0e38f);
         spratz_set_depth(2);
       },
       [] {
         spratz_set_y_fact(0.793f);
         spratz_set_depth(9);
       }},
      {"Nadelper needles of 1e38 on one period", 3,
       [] {
         nadelper_set_nadel_size(1.0e38f);
         nadelper_set_freq_step_size(0);
       },
       [] {
         nadelper_set_nadel_size(0.1f);
         nadelper_set_freq_step_size(10);
       }},
  };
  constexpr int kBlocks = 20;
  const std::string said_once = "samples of the mix were not finite numbers";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    gorlax_switch_method(c.position);
    ASSERT_EQ(note_on(69), 0);
    ASSERT_EQ(misch_slot_of_note(69), 0);
    int generator_nonfinite = 0;
    // Renders the same 20 blocks by hand from slot 0's record first, proving that the settings
    // really produce non-finite samples before the mix is tested.
    for (float v : by_hand(c.position, kBlocks * kBlock)) generator_nonfinite += std::isfinite(v) ? 0 : 1;
    EXPECT_GT(generator_nonfinite, 0) << "the case does not overflow";
    // A failing ASSERT inside the lambda leaves only the lambda; the failure is still recorded.
    const std::string said = gtest_support::capture_stdout([] {
      for (int b = 0; b < kBlocks; ++b) {
        misch(kBlock);
        for (int k = 0; k < kBlock; ++k) ASSERT_TRUE(std::isfinite(buff_L[k])) << b << " " << k;
      }
    });
    // The message must appear, and must not appear again after its first position anywhere in the
    // 20 blocks.
    const std::size_t first = said.find(said_once);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(said_once, first + 1), std::string::npos) << said;
    ASSERT_EQ(note_off(69), 0);
    c.reset();
    // Blocks that are finite again end the run: the next overflow is told anew.
    misch(kBlock);
  }
}

TEST_F(MischGenerators, InterfaceCallsDuringBlocksStaySerialised) {
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  // This thread renders blocks without pause, marked as the audio thread for tracing, while the
  // test thread switches generators, strikes notes and calls setters of every generator.
  std::thread output([&] {
    gtrace_audio_thread(true);
    while (!stop.load()) {
      misch(kBlock);
      blocks.fetch_add(1);
    }
    gtrace_audio_thread(false);
  });
  testing::internal::CaptureStdout();
  for (int round = 0; round < 3; ++round) {
    for (const Generator& g : kGenerators) {
      gorlax_switch_method(g.position);
      for (int n : kNotes) note_on(n + round);
      const int seen = blocks.load();
      while (blocks.load() < seen + 2) std::this_thread::yield();
      // Every setter is called whichever generator is current, so the settings of inactive
      // generators change as well.
      sine_robin_set_distrib_function(round);
      sine_robin_set_distrib_center(0.3f * static_cast<float>(round));
      sine_robin_update_distrib();
      EXPECT_GE(sine_robin_get_distrib_maximum(), 0.0f);
      EXPECT_GE(sine_robin_get_distrib(819), 0.0f);
      sine_grass_params_sine_grass_freq_set(200.0f + static_cast<float>(round));
      sine_grass_set_lawn_length_variation_frac(0.2f);
      sine_grass_params_lawn_length_variation_max_set(
          sine_grass_variation_max_of(sine_grass_params_lawn_length_get(), 0.2f));
      nadelper_params_lowest_freq_set(50 + round);
      nadelper_set_num_freqs(60);
      nadelper_init_values();
      samplecast_set_mode(round);
      samplecast_set_mode_opt(round);
      samplecast_set_vorfakts(round, 0.3f);
      spratz_set_x_fact(0.4f + 0.05f * static_cast<float>(round));
      spratz_set_depth(5 + round);
      spratz_set_samplerate(100.0f);
      for (int n : kNotes) note_off(n + round);
    }
  }
  stop = true;
  output.join();
  // Traces from the audio thread are flushed after it has joined and before the capture ends, so
  // they land in the captured text.
  gtrace_flush_audio();
  testing::internal::GetCapturedStdout();
  // The 15 waits of two blocks each already account for 30 blocks.
  EXPECT_GT(blocks.load(), 30);
  // buff_L holds the last block rendered before stop.
  for (int k = 0; k < kBlock; ++k) ASSERT_TRUE(std::isfinite(buff_L[k]));
  // Back to the start values for the other tests.
  sine_robin_set_distrib_function(2);
  sine_grass_set_lawn_length_variation_frac(0.14f);
  nadelper_set_num_freqs(40);
  samplecast_set_mode(0);
  samplecast_set_mode_opt(0);
  for (int i = 0; i < 10; ++i) samplecast_set_vorfakts(i, 0.5f);
  spratz_set_x_fact(0.475f);
  spratz_set_depth(9);
  spratz_set_samplerate(64.0f);
}

}  // namespace
