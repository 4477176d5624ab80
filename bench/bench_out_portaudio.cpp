// One block of the PortAudio callback (mixer, copies to the device buffer and
// to the recorder) with a given number of sounding Chain voices; 0 voices is
// an idle block. "rt_factor" is 21.33 ms (1024 frames at 48000 Hz) divided by
// the time of one block.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "device/gorlax_out_portaudio.h"
#include "core/gorlax_random.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"

namespace {

constexpr int kBlock = 1024;
constexpr double kBlockSeconds = 1024.0 / 48000.0;

void BM_portaudio_block(benchmark::State& state) {
  static bool ready = false;
  if (!ready) {
    init_freqs();
    misch_init();
    initTxtOut();
    create_buffers(kBlock);
    ready = true;
  }
  gorlax_srand(1);
  for (int n = 0; n < 132; ++n)
    if (note_is_set(n) == 0) note_off(n);
  const int voices = static_cast<int>(state.range(0));
  for (int v = 0; v < voices; ++v) note_on(48 + v);
  playsth = voices > 0 ? 1 : 0;
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    gorlax_portaudio_pass(out.data(), kBlock);
    benchmark::DoNotOptimize(out[kBlock - 1]);
  }
  state.counters["rt_factor"] =
      benchmark::Counter(kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_portaudio_block)->ArgName("voices")->Arg(0)->Arg(1)->Arg(16);

BENCHMARK_MAIN();
