// One mixer block of 1024 frames with a given number of sounding voices.
// The "rt_factor" counter is 21.33 ms (1024 frames at 48000 Hz) divided by
// the time of one block.
#include <benchmark/benchmark.h>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_random.h"
#include "generators/gorlax_chain.h"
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
    ready = true;
  }
  for (int n = 0; n < 132; ++n)
    if (note_is_set(n) == 0) note_off(n);
  gorlax_switch_method(generator_position);
  for (int v = 0; v < voices; ++v) note_on(first_note + v);
}

void run_blocks(benchmark::State& state) {
  for (auto _ : state) {
    misch(kBlock);
    benchmark::DoNotOptimize(buff_L[kBlock - 1]);
  }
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

}  // namespace

BENCHMARK(BM_misch_chain)->ArgNames({"voices", "sined"})->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1});

BENCHMARK_MAIN();
