// One mixer block of 1024 frames with a given number of sounding voices.
// The "rt_factor" counter is 21.33 ms (1024 frames at 48000 Hz) divided by
// the time of one block.
#include <benchmark/benchmark.h>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

namespace {

constexpr int kBlock = 1024;
constexpr double kBlockSeconds = 1024.0 / 48000.0;

void set_up_voices(int generator_position, int voices, int first_note) {
  static bool ready = false;
  if (!ready) {
    init_freqs();
    misch_init();
    create_buffers(kBlock);
    samplecastConstructor();
    spratz_constructor();
    ready = true;
  }
  for (int n = 0; n < 132; ++n)
    if (note_is_set(n) == 0) note_off(n);
  gorlax_switch_method(generator_position);
  for (int v = 0; v < voices; ++v) note_on(first_note + v);
}

void run_blocks(benchmark::State& state) {
  // As on the output thread: trace lines of the block go to the ring.
  gtrace_audio_thread(true);
  for (auto _ : state) {
    misch(kBlock);
    benchmark::DoNotOptimize(buff_L[kBlock - 1]);
  }
  gtrace_audio_thread(false);
  state.counters["rt_factor"] =
      benchmark::Counter(kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_misch_chain(benchmark::State& state) {
  gorlax_srand(1);
  set_chain_mode(static_cast<int>(state.range(1)));
  set_up_voices(0, static_cast<int>(state.range(0)), 48);
  run_blocks(state);
  set_chain_mode(0);
}

// Generator list positions: 1 SineRobin, 2 SineGrass, 3 Nadelper,
// 4 Samplecast, 5 Spratz. Sixteen voices take the notes first_note ... + 15.

void BM_misch_sine_robin(benchmark::State& state) {
  gorlax_srand(1);
  sine_robin_set_distrib_function(static_cast<int>(state.range(1)));
  set_up_voices(1, static_cast<int>(state.range(0)), 48);
  run_blocks(state);
  sine_robin_set_distrib_function(2);
}

void BM_misch_sine_grass(benchmark::State& state) {
  gorlax_srand(1);
  set_up_voices(2, static_cast<int>(state.range(0)), 48);
  run_blocks(state);
}

void BM_misch_nadelper(benchmark::State& state) {
  set_up_voices(3, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run_blocks(state);
}

void BM_misch_samplecast(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(1));
  samplecast_set_mode(mode);
  samplecast_set_mode_opt(mode == 2 ? 80 : 0);
  set_up_voices(4, static_cast<int>(state.range(0)), 48);
  run_blocks(state);
  samplecast_set_mode(0);
  samplecast_set_mode_opt(0);
}

void BM_misch_spratz(benchmark::State& state) {
  set_up_voices(5, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run_blocks(state);
}

}  // namespace

BENCHMARK(BM_misch_chain)->ArgNames({"voices", "sined"})->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1});
BENCHMARK(BM_misch_sine_robin)->ArgNames({"voices", "shape"})->Args({16, 0})->Args({16, 1})->Args({16, 2})->Args({16, 3});
BENCHMARK(BM_misch_sine_grass)->ArgNames({"voices"})->Args({16});
// Defaults from note 48 on, and the highest notes (116 ... 131: lowest period 1).
BENCHMARK(BM_misch_nadelper)->ArgNames({"voices", "first_note"})->Args({16, 48})->Args({16, 116});
BENCHMARK(BM_misch_samplecast)->ArgNames({"voices", "mode"})->Args({16, 0})->Args({16, 1})->Args({16, 2})->Args({16, 3});
// The lowest notes that sound (1 ... 16) and the highest (116 ... 131).
BENCHMARK(BM_misch_spratz)->ArgNames({"voices", "first_note"})->Args({16, 1})->Args({16, 116});

BENCHMARK_MAIN();
