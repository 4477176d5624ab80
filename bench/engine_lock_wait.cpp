// Measures how long the output thread waits for the engine while the
// interface thread works: the silent output thread plays its periods in real
// time while this (interface) thread plays 5,000 notes on SineRobin, keeps
// eight of them sounding, and rebuilds SineRobin's table after each note.
// Prints the output thread's waits for the engine lock: how often it asked
// for it (each period, and each change it applied for another thread), how
// often it did not get it, the longest, the mean and the distribution by powers
// of two of nanoseconds. Not a test: the figures depend on the machine.
//
//   gorlax_engine_lock_wait [notes]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "core/gorlax_lock.h"
#include "core/gorlax_random.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "generators/gorlax_sine_robin.h"
#include "keyboard/gorlax_klavier.h"

namespace {

constexpr int kSineRobin = 1;  // list position
constexpr int kHeld = 8;

void report(std::FILE* f, const gorlax_lock_waits& w, double seconds, int notes) {
  std::fprintf(f, "notes played: %i in %.2f s; the output thread's holds of the engine: %llu (%.1f per s)\n", notes,
               seconds,
               static_cast<unsigned long long>(w.periods), static_cast<double>(w.periods) / seconds);
  std::fprintf(f, "holds that did not get the lock: %llu\n", static_cast<unsigned long long>(w.refused));
  std::fprintf(f, "longest wait: %.3f us, mean wait: %.3f us\n", static_cast<double>(w.max_ns) / 1000.0,
               w.periods ? static_cast<double>(w.total_ns) / static_cast<double>(w.periods) / 1000.0 : 0.0);
  std::fprintf(f, "waits by length:\n");
  std::uint64_t at_least_5us = 0;
  for (int b = 0; b < gorlax_lock_wait_buckets; ++b) {
    if (b >= 13) at_least_5us += w.bucket[b];  // 2^12 ns = 4.1 us and longer
    if (w.bucket[b] == 0) continue;
    const double lo = b == 0 ? 0.0 : static_cast<double>(std::uint64_t{1} << (b - 1));
    const double hi = static_cast<double>(std::uint64_t{1} << b);
    std::fprintf(f, "  %10.3f ... %10.3f us: %llu\n", lo / 1000.0, hi / 1000.0,
                 static_cast<unsigned long long>(w.bucket[b]));
  }
  std::fprintf(f, "waits of 4.1 us or longer: %llu\n", static_cast<unsigned long long>(at_least_5us));
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 5000;
  // The engine's trace lines go where the program's would, but not into the report.
  const int keep = dup(STDOUT_FILENO);
  std::FILE* out = keep >= 0 ? fdopen(keep, "w") : stderr;
  if (!std::freopen("/dev/null", "w", stdout)) return 1;

  init_freqs();
  misch_init();
  gorlax_srand(1);
  gtrace_start_drain();
  gorlax_switch_method(kSineRobin);
  if (gorlax_out_none_init() != 0) {
    std::fprintf(stderr, "the silent output did not start\n");
    return 1;
  }
  gorlax_lock_wait_measure(true);
  const auto t0 = std::chrono::steady_clock::now();
  std::deque<int> held;
  for (int i = 0; i < notes; ++i) {
    const int note = 24 + (i * 7) % 84;
    if (note_on(note) == 0) held.push_back(note);
    sine_robin_set_distrib_function(i % 4);
    sine_robin_set_distrib_height(0.2f + 0.05f * static_cast<float>(i % 12));
    sine_robin_update_distrib();
    if (static_cast<int>(held.size()) > kHeld) {
      note_off(held.front());
      held.pop_front();
    }
  }
  for (int n : held) note_off(n);
  const auto t1 = std::chrono::steady_clock::now();
  gorlax_lock_wait_measure(false);
  gorlax_out_none_stop();
  gtrace_stop_drain();
  std::fflush(stdout);

  gorlax_lock_waits w;
  gorlax_lock_wait_read(&w);
  report(out, w, std::chrono::duration<double>(t1 - t0).count(), notes);
  std::fclose(out);
  return 0;
}
