// The engine lock. A mixer block holds it throughout; interface-thread
// changes of the voice tables, the per-voice records, a generator's selected
// record or the generator number take it briefly through EngineGuard, which
// holds back this thread's trace lines until the lock is released.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/gorlax_trace.h"

// The lock of the synthesizer in use on the calling thread (core/gorlax_context.h).
std::mutex& misch_engine_mutex();

class EngineGuard {
public:
  EngineGuard() : lock_(misch_engine_mutex()) {}

private:
  TraceDefer defer_;  // declared first: flushed after the lock is released
  std::lock_guard<std::mutex> lock_;
};

// The output thread's hold of the engine for one period (the mixer block,
// the device path's period). While the wait measurement is on, the time from
// asking for the lock to holding it is counted.
class EnginePeriodLock {
public:
  EnginePeriodLock();
  ~EnginePeriodLock();
  EnginePeriodLock(const EnginePeriodLock&) = delete;
  EnginePeriodLock& operator=(const EnginePeriodLock&) = delete;
  bool held() const { return held_; }

private:
  std::mutex& mutex_;
  bool held_ = false;
};

// The measurement of the output thread's waits for the engine lock (a
// measuring tool; off in the program). Buckets by powers of two of
// nanoseconds: bucket b counts waits w with 2^(b-1) <= w < 2^b (bucket 0: w < 1).
constexpr int gorlax_lock_wait_buckets = 40;
struct gorlax_lock_waits {
  std::uint64_t periods;   // periods that asked for the lock
  std::uint64_t refused;   // periods that did not get it
  std::uint64_t max_ns;    // the longest wait
  std::uint64_t total_ns;  // all waits together
  std::uint64_t bucket[gorlax_lock_wait_buckets];
};
// Starts counting anew (true) or stops counting (false).
void gorlax_lock_wait_measure(bool on);
void gorlax_lock_wait_read(gorlax_lock_waits* out);
