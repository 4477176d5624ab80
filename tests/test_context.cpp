// Synthesis contexts: two synthesizers in one process, each with its own
// random source, generator settings, voice records and caches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/gorlax_context.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_param.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

namespace {

constexpr int kBlock = 1024;
constexpr int kBlocks = 16;

// A context with generator state of its own, freed at the end.
struct OwnContext {
  gorlax_context ctx;
  OwnContext() { ctx.generator_state = generator_state_create(); }
  ~OwnContext() { generator_state_destroy(ctx.generator_state); }
};

// One generator's setting, with a value for each side.
struct Case {
  int position;  // in the generator list
  const char* key;
  double main_value, other_value;
};

const Case kCases[] = {
    {0, "chain_delta", 0.05, 0.5},
    {0, "chain_mode", 1.0, 0.0},  // sined: the band tables
    {1, "distrib_height", 0.3, 0.8},
    {2, "grass_hill_fraction", 0.2, 0.6},
    {3, "nadelper_num_freqs", 10.0, 60.0},
    {4, "samplecast_init_value", 0.2, 0.7},
    {5, "spratz_x_fact", 0.3, 0.9},
};

const gorlax_param& row_of(const Case& c) {
  const gorlax_param* row = gorlax_param_find(generator_at(c.position)->params(), c.key);
  EXPECT_NE(row, nullptr) << c.key;
  return *row;
}

// In the context in use, as the mixer does it: seed, set the value, start
// two notes on the given voice slots, render kBlocks blocks of both voices
// (together where the generator can), then draw from the random source.
std::vector<float> play(const Case& c, const double value, const unsigned seed, const int first_slot) {
  const generator_entry* gen = generator_at(c.position);
  gorlax_srand(seed);
  gorlax_param_set(row_of(c), value);
  const int slots[2] = {first_slot, first_slot + 1};
  const int notes[2] = {57, 64};
  for (int v = 0; v < 2; ++v) {
    gen->select(slots[v]);
    gen->note_on(notes[v]);
  }
  std::vector<float> out;
  std::vector<float> mix(kBlock), voice(kBlock);
  for (int b = 0; b < kBlocks; ++b) {
    if (gen->make_voices) {
      gen->make_voices(slots, 2, kBlock, mix.data(), voice.data());
    } else {
      for (int v = 0; v < 2; ++v) {
        gen->select(slots[v]);
        gen->refresh();
        gen->make_block(kBlock, voice.data());
        for (int k = 0; k < kBlock; ++k) mix[k] = v == 0 ? voice[k] : mix[k] + voice[k];
      }
    }
    out.insert(out.end(), mix.begin(), mix.end());
  }
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<float>(gorlax_rand()));
  return out;
}

double energy(const std::vector<float>& v) {
  double e = 0.0;
  for (int k = 0; k < kBlocks * kBlock; ++k) e += static_cast<double>(v[k]) * v[k];
  return e;
}

class Contexts : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    init_freqs();
    // What the engine's start-up does for the default context.
    samplecastConstructor();
    spratz_constructor();
  }
};

// The main thread plays in the default context while a second thread plays
// other settings and seeds in a context of its own, at the same time. Each
// gives what the same work gives alone, and neither sees the other's value.
// The default context's references take voice slots 0 and 1, its run beside
// the other thread slots 2 and 3 (records that never sounded, as in the
// reference).
TEST_F(Contexts, TwoContextsSideBySideSoundAsEachAlone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    const double kept = gorlax_param_get(row_of(c));
    const std::vector<float> main_alone = play(c, c.main_value, 11, 0);
    std::vector<float> other_alone;
    {
      OwnContext fresh;
      GorlaxContextScope scope(&fresh.ctx);
      other_alone = play(c, c.other_value, 22, 0);
    }
    ASSERT_GT(energy(main_alone), 0.0);
    ASSERT_GT(energy(other_alone), 0.0);
    ASSERT_NE(main_alone, other_alone) << "the two sides would not tell a shared context apart";

    OwnContext other;
    std::atomic<int> ready{0};
    std::vector<float> other_beside;
    std::thread t([&] {
      GorlaxContextScope scope(&other.ctx);
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      other_beside = play(c, c.other_value, 22, 0);
    });
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    const std::vector<float> main_beside = play(c, c.main_value, 11, 2);
    t.join();
    const double main_sees = gorlax_param_get(row_of(c));
    double other_sees;
    {
      GorlaxContextScope scope(&other.ctx);
      other_sees = gorlax_param_get(row_of(c));
    }

    EXPECT_EQ(main_beside, main_alone);
    EXPECT_EQ(other_beside, other_alone);
    EXPECT_EQ(main_sees, row_of(c).type == param_type::f32 ? static_cast<double>(static_cast<float>(c.main_value))
                                                           : c.main_value);
    EXPECT_EQ(other_sees, row_of(c).type == param_type::f32 ? static_cast<double>(static_cast<float>(c.other_value))
                                                            : c.other_value);
    gorlax_param_set(row_of(c), kept);
  }
}

// A context entered on one thread is that thread's alone; scopes nest and
// give back the context in use before them.
TEST_F(Contexts, ScopesNestPerThread) {
  gorlax_context* const original = gorlax_context_in_use();
  EXPECT_EQ(original, &gorlax_default_context());
  OwnContext a, b;
  {
    GorlaxContextScope in_a(&a.ctx);
    EXPECT_EQ(gorlax_context_in_use(), &a.ctx);
    gorlax_context* seen_by_thread = nullptr;
    std::thread([&] { seen_by_thread = gorlax_context_in_use(); }).join();
    EXPECT_EQ(seen_by_thread, &gorlax_default_context());
    {
      GorlaxContextScope in_b(&b.ctx);
      EXPECT_EQ(gorlax_context_in_use(), &b.ctx);
      {
        GorlaxContextScope in_default(nullptr);
        EXPECT_EQ(gorlax_context_in_use(), &gorlax_default_context());
      }
      EXPECT_EQ(gorlax_context_in_use(), &b.ctx);
    }
    EXPECT_EQ(gorlax_context_in_use(), &a.ctx);
  }
  EXPECT_EQ(gorlax_context_in_use(), original);
}

// A fresh context starts where the program starts: the random source at
// seed 1, Samplecast's panel factors at 0.5 (its constructor run), no Spratz
// block in the making; and none of it is the default context's.
TEST_F(Contexts, FreshContextStartsAsTheProgram) {
  gorlax_srand(1);
  const int first_draw = gorlax_rand();
  gorlax_srand(12345);
  samplecast_set_vorfakts(3, 0.25f);
  const chain_params* default_record = generator_chain_record(0);
  OwnContext fresh;
  {
    GorlaxContextScope scope(&fresh.ctx);
    EXPECT_EQ(gorlax_rand(), first_draw);
    for (int i = 0; i < samplecast_num_registers; ++i) EXPECT_EQ(samplecast_get_vorfakts(i), 0.5f) << i;
    EXPECT_EQ(spratz_in_the_making(), 0);
    EXPECT_NE(generator_chain_record(0), default_record);
  }
  EXPECT_EQ(samplecast_get_vorfakts(3), 0.25f);
  samplecast_set_vorfakts(3, 0.5f);
}

}  // namespace
