#include "scope/gorlax_oszillo.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/gorlax_trace.h"

namespace {

// While copy_sem is 0 only the output thread touches osz_b and bp; at 1 only
// the interface thread reads osz_b until its sem_wait returns it to 0.
float* osz_b = nullptr;
int bs = 0;
int bp = 0;
sem_t copy_sem;
// Set once by the interface thread; blocks offered before it are not captured.
std::atomic<bool> sem_ready{false};

}  // namespace

void oszilloInitBuffer(const int size) {
  if (osz_b) return;  // allocated once for the whole run
  if (size > 0) osz_b = new (std::nothrow) float[static_cast<std::size_t>(size)]();
  if (!osz_b) {
    gtrace("Oscilloscope off: could not allocate its capture buffer.\n");
    bs = 0;
    return;
  }
  bs = size;
}

void oszilloInitSem() {
  if (sem_ready) return;
  if (sem_init(&copy_sem, 0, 0) == 0) sem_ready.store(true, std::memory_order_release);
}

void oszilloCopyBuffer(const int mbs, const float* mb) {
  if (!sem_ready.load(std::memory_order_acquire) || !osz_b || mbs <= 0) return;
  int val = 0;
  sem_getvalue(&copy_sem, &val);
  if (val != 0) return;
  const int n = std::min(mbs, bs - bp);
  std::copy_n(mb, n, osz_b + bp);
  bp += n;
  if (bp >= bs) {
    bp = 0;
    sem_post(&copy_sem);
  }
}

const float* oszillo_capture_ready(int* size) {
  if (!sem_ready || !osz_b) return nullptr;
  int val = 0;
  sem_getvalue(&copy_sem, &val);
  if (val != 1) return nullptr;
  if (size) *size = bs;
  return osz_b;
}

void oszillo_capture_release() {
  if (!sem_ready) return;
  int val = 0;
  sem_getvalue(&copy_sem, &val);
  if (val == 1) sem_wait(&copy_sem);
}
