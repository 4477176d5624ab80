#include "engine/gorlax_out_none.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/gorlax_lock.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_misch.h"
#include "record/gorlax_out_txt.h"

namespace {

pthread_t none_thread;
int thret = -1;  // interface thread only
sem_t stop_sem;
std::atomic<unsigned long> passes{0};

constexpr std::int64_t kNsPerSec = 1000000000;

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// Sleeps until t, applying the changes that other threads hand over
// meanwhile (each between two blocks, as soon as it is posted).
void sleep_until_ns(std::int64_t t) {
  while (now_ns() < t) {
    gorlax_engine_sleep_until(t);
    gorlax_engine_serve();
  }
}

bool stop_requested() {
  int v = 1;
  sem_getvalue(&stop_sem, &v);
  return v == 0;
}

}  // namespace

// Output thread: no allocation, no file access; lines go to the trace ring.
void gorlax_out_none_pass(const int n) {
  if (playsth.load() == 0) {
    outTxtCopy(n, wartemal);
    buff_leere = 0;
  } else {
    misch(n);
    outTxtCopy(n, buff_L);
    buff_leere = 2;
  }
  int status = playsth.load();
  if (buff_leere == 2 && status < 0) {
    // Lead-out: mixed once more without being passed on (no fade on this path).
    misch(n);
    buff_leere = 1;
    playsth.compare_exchange_strong(status, 0);
  }
  passes.fetch_add(1, std::memory_order_relaxed);
}

unsigned long gorlax_out_none_passes() { return passes.load(std::memory_order_relaxed); }

void* processNone(void* args) {
  gtrace_audio_thread(true);
  const int n = *static_cast<const int*>(args);
  // Block k is due at start + k * n / 48000 s, computed exactly in integers.
  std::int64_t start = now_ns();
  std::int64_t k = 0;
  for (;;) {
    gorlax_out_none_pass(n);
    if (stop_requested()) break;
    ++k;
    std::int64_t due = start + k * n * kNsPerSec / samp_rate_jack;
    const std::int64_t now = now_ns();
    if (now - due > kNsPerSec) {
      // More than a second behind (the machine stalled): start the clock anew
      // instead of rushing out the missed blocks.
      start = now;
      k = 0;
      due = now;
    }
    sleep_until_ns(due);
    if (stop_requested()) break;
  }
  sem_post(&stop_sem);
  return args;
}

int gorlax_out_none_init() {
  if (thret == 0) {
    gtrace("The none thread runs already.\n");
    return -1;
  }
  if (create_buffers(sound_buffer_length) != 0) {
    gtrace("Faliled to start thread for playing None.\n");
    return -1;
  }
  if (sem_init(&stop_sem, 0, 1) != 0) {
    gtrace("Faliled to start thread for playing None.\n");
    return -1;
  }
  gorlax_engine_set_serving(true);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  thret = pthread_create(&none_thread, &attr, processNone, &sound_buffer_length);
  pthread_attr_destroy(&attr);
  if (thret != 0) {
    gorlax_engine_set_serving(false);
    sem_destroy(&stop_sem);
    gtrace("Faliled to start thread for playing None.\n");
    return -1;
  }
  gtrace("Ready to not play None.\n");
  return 0;
}

bool gorlax_out_none_running() { return thret == 0; }

int gorlax_out_none_stop() {
  if (thret != 0) return 0;
  gtrace("Killing the none thread:\n");
  sem_wait(&stop_sem);
  gtrace("Killed the none thread Apres premiere stop.\n");
  sem_wait(&stop_sem);
  gtrace("Killed the none thread Apres seconde stop.\n");
  sem_destroy(&stop_sem);
  gorlax_engine_set_serving(false);
  gtrace("Killed the none thread.\n");
  thret = -1;
  gtrace_flush_audio();
  return 1;
}
