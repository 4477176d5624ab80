#include "core/gorlax_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/gorlax_context.h"

// Each synthesizer has its own: engines side by side never wait for each
// other.
std::mutex& misch_engine_mutex() { return gorlax_context_in_use()->engine_mutex; }

namespace {

// The states of the hand-off slot (gorlax_context::call_state).
enum : int { kEmpty = 0, kPosted = 1, kTaken = 2, kDone = 3 };
constexpr std::int64_t kNsPerSec = 1000000000;
// A caller stops waiting when the output thread has begun no period for this
// long (longer than any period, 8192 frames being 171 ms).
constexpr std::int64_t kStallNs = kNsPerSec / 4;
constexpr long kRecheckNs = 5000000;  // a waiting caller looks at the serving flag this often

// How deep the calling thread is inside the engine (a period, a step): a
// change made there runs at once.
thread_local int t_in_engine = 0;
// Whether the calling thread has made periods while the engine served (the
// output thread): its own changes between periods run under the lock.
thread_local bool t_output = false;

// The wait measurement: switched by the measuring tool, counted by the
// output thread (relaxed atomics, read after the tool has stopped it).
std::atomic<bool> measuring{false};
std::atomic<std::uint64_t> m_periods{0}, m_refused{0}, m_max{0}, m_total{0};
std::atomic<std::uint64_t> m_bucket[gorlax_lock_wait_buckets];

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

void count_wait(std::uint64_t ns, bool got) {
  m_periods.fetch_add(1, std::memory_order_relaxed);
  if (!got) m_refused.fetch_add(1, std::memory_order_relaxed);
  m_total.fetch_add(ns, std::memory_order_relaxed);
  std::uint64_t seen = m_max.load(std::memory_order_relaxed);
  while (ns > seen && !m_max.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
  int b = 0;
  while (b < gorlax_lock_wait_buckets - 1 && (std::uint64_t{1} << b) <= ns) ++b;
  m_bucket[b].fetch_add(1, std::memory_order_relaxed);
}

// The futex word is the atomic's own int (std::atomic<int> is lock-free and
// has the int's layout). Sleeping and waking only: every hand-over of data
// goes through the atomics' acquire and release.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
int* word(std::atomic<int>& a) { return reinterpret_cast<int*>(&a); }

void futex_wake(std::atomic<int>& a) {
  syscall(SYS_futex, word(a), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while `a` holds `seen`, at most `ns` nanoseconds.
void futex_wait_for(std::atomic<int>& a, int seen, long ns) {
  timespec ts{0, ns};
  syscall(SYS_futex, word(a), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
}

void run_direct(gorlax_context& c, void (*fn)(void*), void* arg) {
  std::lock_guard<std::mutex> lock(c.engine_mutex);
  ++t_in_engine;
  fn(arg);
  --t_in_engine;
}

// Posts the step and waits until the output thread has applied it (true),
// or takes it back when no output thread will (false): serving has ended, or
// the output thread has stopped making periods (an output that stopped by
// itself before the interface check has stopped its path). Callers' turn held.
bool hand_over(gorlax_context& c, void (*fn)(void*), void* arg) {
  unsigned seen = c.serve_periods.load(std::memory_order_acquire);
  if (c.gave_up && seen == c.gave_up_at) return false;  // still no period since
  c.gave_up = false;
  c.call_fn = fn;
  c.call_arg = arg;
  c.call_trace = gtrace_defer_target();
  c.call_state.store(kPosted, std::memory_order_release);
  c.call_posts.fetch_add(1, std::memory_order_release);
  futex_wake(c.call_posts);
  std::int64_t moved = now_ns();
  for (;;) {
    const int s = c.call_state.load(std::memory_order_acquire);
    if (s == kDone) {
      c.call_state.store(kEmpty, std::memory_order_relaxed);
      return true;
    }
    if (s == kPosted) {
      const unsigned periods = c.serve_periods.load(std::memory_order_acquire);
      const std::int64_t now = now_ns();
      if (periods != seen) {
        seen = periods;
        moved = now;
      }
      const bool serving = c.serving.load(std::memory_order_acquire);
      if (!serving || now - moved >= kStallNs) {
        int expected = kPosted;
        if (c.call_state.compare_exchange_strong(expected, kEmpty, std::memory_order_acq_rel)) {
          c.gave_up = serving;
          c.gave_up_at = seen;
          return false;
        }
        continue;
      }
    }
    futex_wait_for(c.call_state, s, kRecheckNs);
  }
}

}  // namespace

void gorlax_engine_call(void (*fn)(void*), void* arg) {
  if (t_in_engine > 0) {
    fn(arg);
    return;
  }
  gorlax_context& c = *gorlax_context_in_use();
  if (t_output && c.serving.load(std::memory_order_acquire)) {
    // The output thread between its periods (its lines go to its ring):
    // nobody else holds the lock.
    run_direct(c, fn, arg);
    return;
  }
  TraceDefer defer;  // declared first: the step's lines are printed after the turn is given back
  std::lock_guard<std::mutex> turn(c.call_turn);
  if (c.serving.load(std::memory_order_acquire) && hand_over(c, fn, arg)) return;
  run_direct(c, fn, arg);
}

EnginePeriodLock::EnginePeriodLock() : mutex_(misch_engine_mutex()) {
  const bool serving = gorlax_context_in_use()->serving.load(std::memory_order_acquire);
  if (serving) t_output = true;
  const bool measure = measuring.load(std::memory_order_relaxed);
  const std::int64_t t0 = measure ? now_ns() : 0;
  if (serving) {
    held_ = mutex_.try_lock();
  } else {
    mutex_.lock();
    held_ = true;
  }
  if (measure) count_wait(static_cast<std::uint64_t>(now_ns() - t0), held_);
  if (!held_) return;
  ++t_in_engine;
  if (serving) gorlax_context_in_use()->serve_periods.fetch_add(1, std::memory_order_release);
}

EnginePeriodLock::~EnginePeriodLock() {
  if (!held_) return;
  --t_in_engine;
  mutex_.unlock();
}

void gorlax_engine_serve_held() {
  gorlax_context& c = *gorlax_context_in_use();
  int expected = kPosted;
  if (c.call_state.load(std::memory_order_relaxed) != kPosted ||
      !c.call_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire))
    return;
  {
    TraceInto into(c.call_trace);
    c.call_fn(c.call_arg);
  }
  c.call_state.store(kDone, std::memory_order_release);
  futex_wake(c.call_state);
}

void gorlax_engine_serve() {
  if (gorlax_context_in_use()->call_state.load(std::memory_order_relaxed) != kPosted) return;
  EnginePeriodLock lock;
  if (lock.held()) gorlax_engine_serve_held();
}

void gorlax_engine_sleep_until(const std::int64_t deadline_ns) {
  gorlax_context& c = *gorlax_context_in_use();
  const int seen = c.call_posts.load(std::memory_order_acquire);
  if (c.call_state.load(std::memory_order_acquire) == kPosted) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSec);
  ts.tv_nsec = static_cast<long>(deadline_ns % kNsPerSec);
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time.
  syscall(SYS_futex, word(c.call_posts), FUTEX_WAIT_BITSET_PRIVATE, seen, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void gorlax_engine_set_serving(const bool on) {
  gorlax_context& c = *gorlax_context_in_use();
  if (on) {
    // After every change run under the lock has ended.
    std::lock_guard<std::mutex> turn(c.call_turn);
    c.gave_up = false;  // a new output thread: wait for it again
    c.serving.store(true, std::memory_order_release);
    return;
  }
  c.serving.store(false, std::memory_order_release);
  futex_wake(c.call_state);
}

bool gorlax_engine_serving() { return gorlax_context_in_use()->serving.load(std::memory_order_acquire); }

void gorlax_lock_wait_measure(const bool on) {
  if (on) {
    m_periods = 0;
    m_refused = 0;
    m_max = 0;
    m_total = 0;
    for (auto& b : m_bucket) b = 0;
  }
  measuring.store(on);
}

void gorlax_lock_wait_read(gorlax_lock_waits* out) {
  out->periods = m_periods.load();
  out->refused = m_refused.load();
  out->max_ns = m_max.load();
  out->total_ns = m_total.load();
  for (int b = 0; b < gorlax_lock_wait_buckets; ++b) out->bucket[b] = m_bucket[b].load();
}
