// The engine and the threads that change it.
//
// The output thread holds the engine for each period (EnginePeriodLock) and
// never waits for another thread there: while an output path runs (the
// engine "serves"), the other threads do not take the engine lock at all.
// They hand each change over (gorlax_engine_call): the change is posted in
// one slot, the output thread applies it at the start of its next period (the
// silent thread also while it sleeps between blocks) and the caller waits
// until it has been applied. The change therefore happens exactly where a
// change under the lock happened before - wholly between two periods, at the
// frame "now" - and the caller's answers and trace lines come out as if it
// had run the change itself: the change's lines are collected into the
// caller's deferral buffer and printed, in order, when the call returns.
// While no output path runs (tests driving the mixer directly, a plugin's
// engine, an offline render), the caller takes the engine lock and runs the
// change itself, as before; the output functions then wait for the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/gorlax_trace.h"

// The lock of the synthesizer in use on the calling thread (core/gorlax_context.h).
std::mutex& misch_engine_mutex();

// Runs fn(arg) on the engine in use as one step that no period splits: on
// the output thread at its next period start while the engine serves (the
// caller waits), else under the engine lock on the calling thread. Inside a
// step or a period it runs at once. The step must not allocate, print
// (gtrace is collected), touch files or wait. Callers take their turn one at
// a time. Should the output thread begin no period for 250 ms while a step
// waits (it stopped by itself), the caller takes the step back and runs it
// under the lock, and so do the callers after it until a period begins.
void gorlax_engine_call(void (*fn)(void*), void* arg);
template <class F>
void engine_do(F&& f) {
  using Fn = std::remove_reference_t<F>;
  gorlax_engine_call([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

// The output thread's hold of the engine for one period (the mixer block,
// the device path's period). While the engine serves it only tries the lock
// (no other thread takes it then; a period that does not get it is not
// mixed); else it waits for it. While the wait measurement is on, the time
// from asking for the lock to holding it is counted.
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

// Output thread, inside an EnginePeriodLock that is held: applies the change
// posted, if one is. Never waits.
void gorlax_engine_serve_held();
// Output thread, between periods: the same under a hold of its own.
void gorlax_engine_serve();
// Output thread: sleeps until `deadline_ns` (CLOCK_MONOTONIC) or until a
// change is posted, whichever comes first (it may also return early).
void gorlax_engine_sleep_until(std::int64_t deadline_ns);
// Interface thread, by the output paths: on before an output thread can make
// its first period, off once the last period has ended (a change posted and
// not taken is then run by its caller).
void gorlax_engine_set_serving(bool on);
bool gorlax_engine_serving();

// The measurement of the output thread's waits for the engine lock (a
// measuring tool; off in the program). Buckets by powers of two of
// nanoseconds: bucket b counts waits w with 2^(b-1) <= w < 2^b (bucket 0: w < 1).
constexpr int gorlax_lock_wait_buckets = 40;
struct gorlax_lock_waits {
  std::uint64_t periods;   // holds asked for
  std::uint64_t refused;   // holds not got (try-lock)
  std::uint64_t max_ns;    // the longest wait
  std::uint64_t total_ns;  // all waits together
  std::uint64_t bucket[gorlax_lock_wait_buckets];
};
// Starts counting anew (true) or stops counting (false).
void gorlax_lock_wait_measure(bool on);
void gorlax_lock_wait_read(gorlax_lock_waits* out);
