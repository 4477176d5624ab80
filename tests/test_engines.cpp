// Engines of their own side by side: each sounds as it does alone, whether
// the other runs on another thread or its periods alternate with its own on
// one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_instance.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_sine_robin.h"
#include "tests/test_support.h"

namespace {

// Both period lengths 256 and 64 divide these 8192 frames evenly; 1000 does not, so its last
// period starts at 8000 and writes up to frame 9000.
constexpr int kFrames = 8 * 1024;

// One engine's setup and score: which generator, how many frames each run renders, the seed for
// creation, and the notes it plays.
struct Part {
  int position;  // generator list position
  int period;
  unsigned seed;
  std::vector<int> notes;  // on at frame 0
  int late_note;           // on at frame 3000
  void (*settings)();
};

// The periods differ so that the parts' runs never line up.
const Part kParts[] = {
    {0, 256, 7u, {40, 60, 72}, 90, [] { set_chain_delta(0.5f); }},
    {1, 64, 99u, {50, 55}, 80, [] { sine_robin_set_distrib_function(1); }},
    {4, 1000, 3u, {30, 61, 62, 100}, 45, [] {}},
};

// The part set up in `e` (inside its scope).
void set_up(gorlax_engine* e, const Part& p) {
  // While `in` lives, the setters below act on `e` and not on the program's engine, which the
  // checks at the end rely on.
  GorlaxEngineScope in(e);
  gorlax_switch_method(p.position);
  p.settings();
  set_mix_volume(0.6f);
}

// One period of the part starting at frame `at`.
void run_period(gorlax_engine* e, const Part& p, int at, float* out) {
  // At most five notes are needed here: four at frame 0 plus the late one.
  device_note notes[8];
  int count = 0;
  if (at == 0)
    for (int n : p.notes) notes[count++] = {0, {midi_action::note_on, static_cast<std::uint8_t>(n)}};
  // Only the period containing frame 3000 gets the late note, at its offset. For period 256 that
  // is the period at 2816, offset 184; for 64 it is at 2944, offset 56; for 1000 it is at 3000,
  // offset 0.
  if (at <= 3000 && 3000 < at + p.period) notes[count++] = {3000 - at, {midi_action::note_on, static_cast<std::uint8_t>(p.late_note)}};
  gorlax_engine_run(e, out, p.period, notes, count);
}

std::vector<float> alone(const Part& p) {
  gorlax_engine* e = gorlax_engine_create(p.seed);
  EXPECT_NE(e, nullptr);
  // The 1024 spare frames take the overrun of the last period (up to 9000 for period 1000); the
  // resize below drops them.
  std::vector<float> out(kFrames + 1024);
  set_up(e, p);
  for (int at = 0; at < kFrames; at += p.period) run_period(e, p, at, out.data() + at);
  gorlax_engine_destroy(e);
  out.resize(kFrames);
  return out;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares bit patterns with `memcmp`, so the samples must be exactly equal, not just close.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class Engines : public ::testing::Test {
protected:
  void SetUp() override { gtrace_audio_thread(false); }
};

TEST_F(Engines, EachSoundsAsAloneBesideTheOthersOnTheirOwnThreads) {
  std::vector<std::vector<float>> want;
  gtest_support::capture_stdout([&] {
    for (const Part& p : kParts) want.push_back(alone(p));
  });
  for (const auto& w : want) {
    bool sounds = false;
    // A silent render would match any other silent one, so each reference must contain a non-zero
    // sample.
    for (float v : w) sounds = sounds || v != 0.0f;
    ASSERT_TRUE(sounds);
  }
  std::vector<std::vector<float>> got(std::size(kParts));
  gtest_support::capture_stdout([&] {
    std::vector<gorlax_engine*> engines;
    for (const Part& p : kParts) engines.push_back(gorlax_engine_create(p.seed));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(kParts); ++i)
      threads.emplace_back([&, i] {
        const Part& p = kParts[i];
        // Each thread fills only its own `got[i]`, and the outer vector was sized before the
        // threads started, so no thread resizes what another writes.
        got[i].assign(kFrames + 1024, 0.0f);
        set_up(engines[i], p);
        for (int at = 0; at < kFrames; at += p.period) run_period(engines[i], p, at, got[i].data() + at);
        got[i].resize(kFrames);
      });
    for (std::thread& t : threads) t.join();
    // Engines are destroyed only after every thread has joined.
    for (gorlax_engine* e : engines) gorlax_engine_destroy(e);
  });
  for (std::size_t i = 0; i < std::size(kParts); ++i) EXPECT_TRUE(same(got[i], want[i])) << "part " << i;
}

TEST_F(Engines, PeriodsAlternatingOnOneThreadKeepEachEngineItsOwn) {
  const Part& a = kParts[0];
  const Part& b = kParts[2];
  std::vector<float> want_a, want_b, got_a(kFrames + 1024), got_b(kFrames + 1024);
  gtest_support::capture_stdout([&] {
    want_a = alone(a);
    want_b = alone(b);
    gorlax_engine* ea = gorlax_engine_create(a.seed);
    gorlax_engine* eb = gorlax_engine_create(b.seed);
    set_up(ea, a);
    set_up(eb, b);
    // One period of each in turn until both reach the end. Part b finishes after 9 periods; part a
    // runs the rest of its 32 alone.
    for (int at_a = 0, at_b = 0; at_a < kFrames || at_b < kFrames;) {
      if (at_a < kFrames) run_period(ea, a, at_a, got_a.data() + at_a), at_a += a.period;
      if (at_b < kFrames) run_period(eb, b, at_b, got_b.data() + at_b), at_b += b.period;
    }
    {
      GorlaxEngineScope in(ea);
      EXPECT_EQ(get_chain_delta(), 0.5f);
      // Three opening notes plus the late one; part b has four plus one.
      EXPECT_EQ(misch_num_nts(), 4);
    }
    {
      GorlaxEngineScope in(eb);
      EXPECT_EQ(get_current_sound_func(), 6);
      EXPECT_EQ(misch_num_nts(), 5);
    }
    gorlax_engine_destroy(ea);
    gorlax_engine_destroy(eb);
  });
  got_a.resize(kFrames);
  got_b.resize(kFrames);
  EXPECT_TRUE(same(got_a, want_a));
  EXPECT_TRUE(same(got_b, want_b));
  // No scope is open here, so the program's engine must still hold its own generator.
  EXPECT_EQ(get_current_sound_func(), 1) << "the program's engine is untouched";
}

}  // namespace
