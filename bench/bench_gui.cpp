// One redraw of SineRobin's distribution plot at the start values (smooth
// shape, height 0.5, low 20, high 2048, centre 0.5, step 20) in the real
// window on the buffer engine, and its parts: the table read-out under the
// engine lock (one hold per redraw, against one per entry) and the pixels.
// Run it in the folder that holds the theme files:
//   cd build && bench/gorlax_bench_gui
#include <Elementary.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/gorlax_engine.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_distrib_plot.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"

namespace {

// Standard output goes to /dev/null while it lives: the redraw's trace
// lines are part of its cost, the terminal's speed is not.
class QuietStdout {
public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

private:
  int saved_;
};

// The window, built once, without an output running.
void window_ready() {
  static bool ready = false;
  if (ready) return;
  QuietStdout quiet;
  setenv("ELM_ENGINE", "buffer", 1);
  ecore_app_no_system_modules();
  elm_init(0, nullptr);
  gorlax_start_engine(none);
  shutdown_stuff();
  if (gorlaxMainGuiInit() != 0) std::abort();
  ready = true;
}

void BM_makeDistribImage(benchmark::State& state) {
  window_ready();
  QuietStdout quiet;
  for (auto _ : state) makeDistribImage();
  benchmark::DoNotOptimize(sine_robin_gui_pixels()[50]);
}
BENCHMARK(BM_makeDistribImage);

void BM_distrib_plot_draw(benchmark::State& state) {
  window_ready();
  static sine_robin_distrib_snapshot snap;
  sine_robin_get_distrib_snapshot(&snap);
  std::vector<std::uint32_t> pixels(distrib_plot_pixels);
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(distrib_plot_draw(snap, 20, pixels.data()));
}
BENCHMARK(BM_distrib_plot_draw);

void BM_table_read_one_lock(benchmark::State& state) {
  window_ready();
  static sine_robin_distrib_snapshot snap;
  for (auto _ : state) {
    sine_robin_get_distrib_snapshot(&snap);
    benchmark::DoNotOptimize(snap.distrib[1014]);
  }
}
BENCHMARK(BM_table_read_one_lock);

void BM_table_read_lock_per_entry(benchmark::State& state) {
  window_ready();
  static float table[sine_robin_distrib_size];
  for (auto _ : state) {
    for (int i = 0; i < sine_robin_distrib_size; ++i) table[i] = sine_robin_get_distrib(i);
    benchmark::DoNotOptimize(table[1014]);
  }
}
BENCHMARK(BM_table_read_lock_per_entry);

}  // namespace

BENCHMARK_MAIN();
