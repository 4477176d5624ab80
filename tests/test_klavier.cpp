// Note table and letter-key mapping.
#include <gtest/gtest.h>

#include <string>

#include "keyboard/gorlax_klavier.h"

namespace {

TEST(NoteTable, EqualTemperedAround440) {
  init_freqs();
  EXPECT_FLOAT_EQ(freqs_by_index[69], 440.0f);
  EXPECT_NEAR(freqs_by_index[60], 261.6256f, 5e-5);
  EXPECT_EQ(freqs_by_index[12], 2.0f * freqs_by_index[0]);
  EXPECT_FLOAT_EQ(freqs_by_index[0], 8.175799f);
  EXPECT_FLOAT_EQ(freqs_by_index[131], 15804.266f);
  EXPECT_EQ(klavierGetMinFreq(), freqs_by_index[0]);
  EXPECT_EQ(klavierGetMaxFreq(), freqs_by_index[131]);
  for (int i = 1; i < klavier_max_freq_array_size; ++i) ASSERT_GT(freqs_by_index[i], freqs_by_index[i - 1]);
  const float again = freqs_by_index[100];
  init_freqs();
  EXPECT_EQ(freqs_by_index[100], again);
}

TEST(KeyMap, LettersPlayTheTable) {
  struct Case {
    const char* key;
    int down;       // note started by key-down, -1 none
    int up[2];      // notes ended by key-up
  } cases[] = {
      {"y", 30, {18, 30}}, {"Y", 18, {18, 30}}, {"g", 41, {29, 41}}, {"G", 29, {29, 41}},
      {"h", 42, {42, 56}}, {"H", 56, {42, 56}}, {"q", 46, {46, 60}}, {"Q", 60, {46, 60}},
      {"p", 55, {55, 69}}, {"P", 69, {55, 69}}, {"m", 36, {24, 36}}, {"a", 37, {25, 37}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(klavier_note_for_key_down(c.key), c.down) << c.key;
    int notes[2] = {-1, -1};
    ASSERT_EQ(klavier_notes_for_key_up(c.key, notes), 2) << c.key;
    EXPECT_EQ(notes[0], c.up[0]) << c.key;
    EXPECT_EQ(notes[1], c.up[1]) << c.key;
  }
}

TEST(KeyMap, PlainLettersFormOneChromaticRun) {
  const std::string order = "yxcvbnmasdfghjklqwertzuiop";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char key[2] = {order[i], '\0'};
    EXPECT_EQ(klavier_note_for_key_down(key), 30 + static_cast<int>(i)) << key;
  }
}

TEST(KeyMap, OtherKeysDoNothing) {
  for (const char* key : {"1", "Shift_L", "adiaeresis", "ä", "", " ", "qq"}) {
    EXPECT_EQ(klavier_note_for_key_down(key), -1) << key;
    int notes[2];
    EXPECT_EQ(klavier_notes_for_key_up(key, notes), 0) << key;
  }
  EXPECT_EQ(klavier_note_for_key_down(nullptr), -1);
}

}  // namespace
