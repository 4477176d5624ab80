// Mixer: voice slots, refusals, play status, the mix, migration, volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "test_support.h"

using gtest_support::capture_stdout;

namespace {

// Each test starts with no notes, fresh slot order, generator position 0, chain mode and self
// control off, volume 0.4 and seed 7, so mixes and slot numbers are reproducible.
class Mixer : public ::testing::Test {
protected:
  void SetUp() override {
    gtest_support::engine_ready();
    gtest_support::all_notes_off();
    misch_init();  // fresh slot order: no holes
    gorlax_switch_method(0);
    set_chain_mode(0);
    chain_set_self_control(0);
    set_mix_volume(0.4f);
    gorlax_srand(7);
  }
  void TearDown() override {
    gtest_support::all_notes_off();
    // The last note_off leaves the play status at -1 (lead-out due), so it is reset for tests that
    // expect to start from 0.
    playsth = 0;
  }
};

// Trace: 40..45 take slots 0..5; freeing 3 lets 60 take it; 61 then gets fresh slot 6; after
// freeing 1 then 4, note 70 takes 4 and note 71 takes 1; 7 notes sound.
TEST_F(Mixer, SlotsAreHandedOutInOrderAndHolesReusedLastFreedFirst) {
  for (int n = 40; n < 46; ++n) ASSERT_EQ(note_on(n), 0);
  for (int s = 0; s < 6; ++s) EXPECT_EQ(misch_slot_of_note(40 + s), s);

  ASSERT_EQ(note_off(43), 0);  // frees slot 3
  ASSERT_EQ(note_on(60), 0);
  EXPECT_EQ(misch_slot_of_note(60), 3);
  ASSERT_EQ(note_on(61), 0);
  EXPECT_EQ(misch_slot_of_note(61), 6);

  ASSERT_EQ(note_off(41), 0);  // slot 1
  ASSERT_EQ(note_off(44), 0);  // slot 4
  ASSERT_EQ(note_on(70), 0);
  ASSERT_EQ(note_on(71), 0);
  EXPECT_EQ(misch_slot_of_note(70), 4);
  EXPECT_EQ(misch_slot_of_note(71), 1);
  EXPECT_EQ(misch_note_in_slot(4), 70);
  EXPECT_EQ(misch_num_nts(), 7);
}

// Sixteen slots: notes 30..45 fill them all, so note 100 gets -1 and a message, then takes slot 5
// once note 35 frees it.
TEST_F(Mixer, SeventeenthNoteIsRefusedAndTheFreedSlotIsTakenNext) {
  for (int n = 0; n < 16; ++n) ASSERT_EQ(note_on(30 + n), 0);
  int result = 0;
  const std::string out = capture_stdout([&] { result = note_on(100); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(out.find("Pardon, no space left.\n"), std::string::npos);
  EXPECT_EQ(note_is_set(100), -1);
  EXPECT_EQ(misch_num_nts(), 16);

  ASSERT_EQ(note_off(35), 0);  // slot 5
  ASSERT_EQ(note_on(100), 0);
  EXPECT_EQ(misch_slot_of_note(100), 5);
}

// Out-of-range notes (-1, 132, 200) and a repeated note on are refused without output; only the
// note off of a silent note prints a message.
TEST_F(Mixer, RefusalsChangeNothing) {
  ASSERT_EQ(note_on(50), 0);
  struct Case {
    const char* what;
    int (*op)(int);
    int note;
    const char* message;  // nullptr: refused silently
  } cases[] = {
      {"second note-on of a sounding note", note_on, 50, nullptr},
      {"note-on below the table", note_on, -1, nullptr},
      {"note-on above the table", note_on, 132, nullptr},
      {"note-off above the table", note_off, 200, nullptr},
      {"note-off of a silent note", note_off, 51, "Pardon, cannot off this note id.\n"},
  };
  // After every refusal, note 50 must still be the only note and still sit in slot 0.
  for (const Case& c : cases) {
    int result = 0;
    const std::string out = capture_stdout([&] { result = c.op(c.note); });
    EXPECT_EQ(result, -1) << c.what;
    if (c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what;
    else
      EXPECT_EQ(out, "") << c.what;
    EXPECT_EQ(misch_num_nts(), 1) << c.what;
    EXPECT_EQ(misch_slot_of_note(50), 0) << c.what;
  }
  EXPECT_EQ(note_is_set(50), 0);
  EXPECT_EQ(note_is_set(51), -1);
  EXPECT_EQ(note_is_set(-5), -1);
  EXPECT_EQ(note_is_set(132), -1);
}

// The status is 0 when idle, 1 from the first note on while any note sounds, and -1 once the last
// note ends.
TEST_F(Mixer, PlayStatusFollowsFirstAndLastNote) {
  ASSERT_EQ(playsth.load(), 0);
  ASSERT_EQ(note_on(60), 0);
  EXPECT_EQ(playsth.load(), 1);
  ASSERT_EQ(note_on(64), 0);
  ASSERT_EQ(note_off(60), 0);
  EXPECT_EQ(playsth.load(), 1);
  ASSERT_EQ(note_off(64), 0);
  EXPECT_EQ(playsth.load(), -1);
}

// Mixes the recorded voices the way the block must: copy of the first voice,
// sums of the others in slot order, times the volume.
std::vector<float> expected_mix(std::vector<chain_params> records, unsigned seed, float volume) {
  // Reseeding before rendering makes the generator draw the same random numbers as misch does
  // after the same seed.
  std::vector<float> mix(1024, 0.0f), block(1024);
  gorlax_srand(seed);
  bool first = true;
  for (chain_params& r : records) {
    chain_set_params(&r);
    makeChains(1024, block.data(), 48000);
    // The first voice is copied, not added to zero, and the others are added in slot order,
    // because float sums must match exactly for ASSERT_EQ.
    for (int k = 0; k < 1024; ++k) mix[k] = first ? block[k] : mix[k] + block[k];
    first = false;
  }
  for (float& v : mix) v *= volume;
  return mix;
}

TEST_F(Mixer, BlockIsTheVolumeTimesTheSumOfTheVoicesInSlotOrder) {
  for (int n : {48, 60, 75}) ASSERT_EQ(note_on(n), 0);
  for (float volume : {0.4f, 1.5f}) {
    set_mix_volume(volume);
    std::vector<chain_params> records;
    // Copies of the voice states are taken before misch runs, so expected_mix renders from the
    // same starting state.
    for (int s = 0; s < 3; ++s) records.push_back(*generator_chain_record(s));
    const std::vector<float> want = expected_mix(records, 99, volume);
    gorlax_srand(99);
    misch(1024);
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(buff_L[k], want[k]) << "volume " << volume << " sample " << k;
  }
}

TEST_F(Mixer, NoteZeroTakesASlotButNeverSounds) {
  // Note 0 takes slot 0, yet the expected mix holds only slot 1's voice (note 69).
  ASSERT_EQ(note_on(0), 0);
  EXPECT_EQ(misch_num_nts(), 1);
  ASSERT_EQ(note_on(69), 0);
  std::vector<chain_params> records{*generator_chain_record(1)};
  const std::vector<float> want = expected_mix(records, 5, 0.4f);
  gorlax_srand(5);
  misch(1024);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(buff_L[k], want[k]) << k;
}

// With no voices, each block is the previous one times 0.4, so after round r it is the last
// sounding block times 0.4 to the power r + 1.
TEST_F(Mixer, WithoutVoicesEachBlockRepeatsThePreviousTimesTheVolume) {
  ASSERT_EQ(note_on(69), 0);
  misch(1024);
  std::vector<float> prev(buff_L, buff_L + 1024);
  ASSERT_EQ(note_off(69), 0);
  for (int round = 0; round < 3; ++round) {
    misch(1024);
    for (int k = 0; k < 1024; ++k) {
      ASSERT_EQ(buff_L[k], prev[k] * 0.4f) << "round " << round << " sample " << k;
      prev[k] = buff_L[k];
    }
  }
}

TEST_F(Mixer, SwitchingTheGeneratorReinitialisesHeldVoicesWithTheirOwnNotes) {
  for (int n : {12, 69, 131}) ASSERT_EQ(note_on(n), 0);
  // Under self control a new initialisation takes the panel's value; the
  // switch must reach every held voice.
  chain_set_self_control(1);
  set_chain_delta(0.33f);
  gorlax_switch_method(0);
  // Notes 12, 69 and 131 sit in slots 0..2; under self control every held voice takes the panel's
  // 0.33.
  for (int s = 0; s < 3; ++s) EXPECT_FLOAT_EQ(generator_chain_record(s)->chain_delta, 0.33f) << s;
  EXPECT_EQ(playsth.load(), 1);

  // Back to key control: each voice is re-initialised from its own note.
  chain_set_self_control(0);
  gorlax_switch_method(0);
  // From their own notes: 12 gives 0.001, 69 about 0.479513, and 131 gives 1.0.
  EXPECT_NEAR(generator_chain_record(0)->chain_delta, 0.001f, 1e-7);
  EXPECT_NEAR(generator_chain_record(1)->chain_delta, 0.479513f, 1e-6);
  EXPECT_NEAR(generator_chain_record(2)->chain_delta, 1.0f, 1e-7);
}

TEST_F(Mixer, SwitchingWithoutNotesDropsAPendingLeadOut) {
  ASSERT_EQ(note_on(69), 0);
  ASSERT_EQ(note_off(69), 0);
  ASSERT_EQ(playsth.load(), -1);
  // Position 3 is generator number 5; with no note held, the pending -1 becomes 0.
  gorlax_switch_method(3);
  EXPECT_EQ(current_sound_function.load(), 5);
  EXPECT_EQ(playsth.load(), 0);
}

TEST_F(Mixer, GeneratorListPositionsMapToNumbers) {
  // List positions 0..5 give generator numbers 1, 3, 4, 5, 6 and 7.
  const int want[6] = {1, 3, 4, 5, 6, 7};
  for (int pos = 0; pos < 6; ++pos) {
    EXPECT_EQ(gorlax_switch_method(pos), 0);
    EXPECT_EQ(get_current_sound_func(), want[pos]) << pos;
  }
}

TEST_F(Mixer, ListPositionsBeyondTheListSoundSilent) {
  ASSERT_EQ(note_on(69), 0);
  for (const int pos : {6, -1}) {
    gorlax_switch_method(pos);
    const int number = get_current_sound_func();
    // Position 6 gives number 8 and -1 gives 0; neither has a generator, and the play status takes
    // that number.
    EXPECT_EQ(number, pos == 6 ? 8 : 0);
    EXPECT_EQ(generator_by_number(number), nullptr);
    EXPECT_EQ(playsth.load(), number);
    misch(1024);
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(buff_L[k], 0.0f) << "position " << pos << " sample " << k;
  }
}

// A generator of the test's own: voice slot s renders the block
// (s + 1) * 1000 + k, so a mix shows which voices were rendered.
std::vector<int> fake_calls;
// Set by fake_select and read by fake_block, so each block shows which slot was selected last.
int fake_slot = -1;
void fake_select(const int slot) {
  fake_slot = slot;
  fake_calls.push_back(slot);
}
// Each refresh is logged as -1 between the slot numbers.
void fake_refresh() { fake_calls.push_back(-1); }
void fake_block(const int length, float* out) {
  for (int k = 0; k < length; ++k) out[k] = static_cast<float>((fake_slot + 1) * 1000 + k);
}
// Logs 100 + slot for each voice and fills the block with -1, so a test can tell a together render
// from one-by-one renders.
void fake_voices(const int* slots, const int count, const int length, float* mix, float*) {
  for (int v = 0; v < count; ++v) fake_calls.push_back(100 + slots[v]);
  std::fill_n(mix, length, -1.0f);
}

TEST_F(Mixer, VoicesAreRenderedOneByOneUnlessTheGeneratorRendersThemTogether) {
  generator_entry per_voice{};
  per_voice.select = fake_select;
  per_voice.refresh = fake_refresh;
  per_voice.make_block = fake_block;
  const int slots[3] = {0, 4, 9};
  std::vector<float> mix(1024, 7.0f);

  fake_calls.clear();
  misch_render_voices(&per_voice, slots, 3, 1024, mix.data());
  EXPECT_EQ(fake_calls, (std::vector<int>{0, -1, 4, -1, 9, -1}));
  // Slots 0, 4 and 9 give 1000 + k, 5000 + k and 10000 + k, which sum to 16000 + 3k; the starting
  // 7.0 is overwritten, not added to.
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(mix[k], static_cast<float>(1000 + 5000 + 10000 + 3 * k)) << k;

  generator_entry together = per_voice;
  // With make_voices set, it is called instead of select, refresh and make_block for each voice.
  together.make_voices = fake_voices;
  fake_calls.clear();
  misch_render_voices(&together, slots, 3, 1024, mix.data());
  EXPECT_EQ(fake_calls, (std::vector<int>{100, 104, 109}));
  EXPECT_EQ(mix[0], -1.0f);

  // No voices: the block is left as it is. No generator: silence.
  misch_render_voices(&together, slots, 0, 1024, mix.data());
  // A count of 0 leaves the earlier -1 values in place.
  EXPECT_EQ(mix[1023], -1.0f);
  misch_render_voices(nullptr, slots, 3, 1024, mix.data());
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(mix[k], 0.0f) << k;
}

TEST_F(Mixer, VolumeRange) {
  struct Case {
    float value;
    bool accepted;
  } cases[] = {{10.0f, true},   {0.0f, true},    {1.5f, true},
               {10.5f, false},  {-0.1f, false},  {std::numeric_limits<float>::quiet_NaN(), false},
               {std::numeric_limits<float>::infinity(), false}};
  // Only 0 to 10 inclusive is accepted; negative, larger, NaN and infinite values keep the old 0.4
  // and print a message.
  for (const Case& c : cases) {
    set_mix_volume(0.4f);
    const std::string out = capture_stdout([&] { set_mix_volume(c.value); });
    if (c.accepted) {
      EXPECT_EQ(get_mix_volume(), c.value);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(get_mix_volume(), 0.4f) << c.value;
      // rfind from position 0 checks that the output starts with the message prefix.
      EXPECT_EQ(out.rfind("bad try to set mix_volume (", 0), 0u) << out;
    }
  }
}

TEST_F(Mixer, SaveAndRestoreKeepTheVoices) {
  for (int n : {50, 52}) ASSERT_EQ(note_on(n), 0);
  // Saving sets the note count and play status to 0, while restoring brings both back with the
  // notes still in their slots.
  misch_save_num_nts();
  EXPECT_EQ(misch_num_nts(), 0);
  EXPECT_EQ(get_playing_status(), 0);
  misch_restore_num_nts();
  EXPECT_EQ(misch_num_nts(), 2);
  EXPECT_EQ(get_playing_status(), 1);
  EXPECT_EQ(misch_slot_of_note(52), 1);
}

TEST_F(Mixer, NoteTracesDumpSlotsAndNotes) {
  const std::string on = capture_stdout([] { note_on(69); });
  // The traces go to stdout: the slot-to-note table (NTS) and note-to-slot table (IXS), both empty
  // again after the note off.
  EXPECT_NE(on.find("initialise_params IIIIIII\n"), std::string::npos);
  EXPECT_NE(on.find("NT-params\n............\n0[69]\n"), std::string::npos) << on;
  EXPECT_NE(on.find("NTS\n0 = 69\n\n"), std::string::npos) << on;
  EXPECT_NE(on.find("IXS\n69 = 0\n\n"), std::string::npos) << on;
  const std::string off = capture_stdout([] { note_off(69); });
  EXPECT_NE(off.find("NTS\n\nIXS\n\n"), std::string::npos) << off;
}

}  // namespace
