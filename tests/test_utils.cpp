// Random names: lengths, alphabets, runs of vowels and consonants; the
// program's start-up seed from GORLAX_SEED.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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

// The next draws of the source in use.
std::vector<int> draws() { return {gorlax_rand(), gorlax_rand(), gorlax_rand()}; }

TEST(StartSeed, GorlaxSeedGivesTheSameDrawsAndBadValuesAreSaid) {
  struct Case {
    const char* value;
    long long seed;  // -1: refused, the clock seeds
  };
  const Case cases[] = {{"1", 1},          {"0", 0},    {"4294967295", 4294967295LL}, {"4294967296", -1},
                        {"-1", -1},        {"+5", -1},  {"12abc", -1},                {"", -1},
                        {" 7", -1},        {"99999999999999999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("GORLAX_SEED", c.value, 1);
    testing::internal::CaptureStderr();
    gorlax_srand_start();
    const std::vector<int> got = draws();
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.seed >= 0) {
      EXPECT_EQ(said, "");
      gorlax_srand(static_cast<unsigned>(c.seed));
      EXPECT_EQ(got, draws());
    } else {
      EXPECT_EQ(said, std::string("gorlax: GORLAX_SEED=\"") + c.value +
                          "\" is not a whole number from 0 to 4294967295; the seed comes from the clock.\n");
    }
  }
  // Unset: the clock, which differs from call to call, and nothing is said.
  unsetenv("GORLAX_SEED");
  testing::internal::CaptureStderr();
  gorlax_srand_start();
  const std::vector<int> first = draws();
  gorlax_srand_start();
  EXPECT_NE(first, draws());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Names, OtherOptionsLeaveTheBufferButStillTrace) {
  char name[16] = "unchanged";
  const std::string out = gtest_support::capture_stdout([&] { gorlax_gen_random_string(name, 2); });
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(out, "THE PATCH_-SYLB- NAME = unchanged\n");
}

}  // namespace
