// Random names: lengths, alphabets, runs of vowels and consonants.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "core/gorlax_random.h"
#include "patch/gorlax_utils.h"
#include "test_support.h"

namespace {

bool is_vowel(char c) { return std::strchr("aeiou", std::tolower(static_cast<unsigned char>(c))) != nullptr; }

TEST(Names, PlainNamesAreTenAlphanumericCharacters) {
  gorlax_srand(3);
  std::set<int> kinds;  // 0 digit, 1 lower, 2 upper
  for (int k = 0; k < 500; ++k) {
    char name[16];
    std::memset(name, 'X', sizeof name);
    gorlax_gen_random_string(name, 0);
    ASSERT_EQ(std::strlen(name), 10u);
    for (int i = 0; i < 10; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      ASSERT_TRUE(std::isalnum(c)) << name;
      kinds.insert(std::isdigit(c) ? 0 : std::islower(c) ? 1 : 2);
    }
    ASSERT_EQ(name[11], 'X') << "nothing is written past the terminator";
  }
  EXPECT_EQ(kinds.size(), 3u);
}

TEST(Names, SyllableNamesAlternateShortRunsOfVowelsAndConsonants) {
  gorlax_srand(11);
  std::set<std::string> seen;
  for (int k = 0; k < 2000; ++k) {
    char name[16];
    gorlax_gen_random_string(name, 1);
    ASSERT_EQ(std::strlen(name), 7u) << name;
    ASSERT_TRUE(std::isupper(static_cast<unsigned char>(name[0]))) << name;
    int vowels = 0, consonants = 0;
    for (int i = 0; i < 7; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      ASSERT_TRUE(std::isalpha(c)) << name;
      if (i > 0) {
        ASSERT_TRUE(std::islower(c)) << name;
      }
      if (is_vowel(name[i])) {
        ++vowels;
        consonants = 0;
      } else {
        ++consonants;
        vowels = 0;
      }
      ASSERT_LE(vowels, 3) << name;
      ASSERT_LE(consonants, 2) << name;
    }
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 1900u) << "names repeat far too often";
}

TEST(Names, ClockSeedsDifferWithinOneSecond) {
  // Two programs started in the same second must not name their recordings alike.
  char first[16], second[16];
  gorlax_srand_time();
  gorlax_gen_random_string(first, 1);
  gorlax_srand_time();
  gorlax_gen_random_string(second, 1);
  EXPECT_STRNE(first, second);
}

TEST(Names, OtherOptionsLeaveTheBufferButStillTrace) {
  char name[16] = "unchanged";
  const std::string out = gtest_support::capture_stdout([&] { gorlax_gen_random_string(name, 2); });
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(out, "THE PATCH_-SYLB- NAME = unchanged\n");
}

}  // namespace
