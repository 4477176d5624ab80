#include "core/gorlax_lock.h"

#include <time.h>

#include <atomic>

#include "core/gorlax_context.h"

// Each synthesizer has its own: engines side by side never wait for each
// other.
std::mutex& misch_engine_mutex() { return gorlax_context_in_use()->engine_mutex; }

namespace {

// The wait measurement: switched by the measuring tool, counted by the
// output thread (relaxed atomics, read after the tool has stopped it).
std::atomic<bool> measuring{false};
std::atomic<std::uint64_t> m_periods{0}, m_refused{0}, m_max{0}, m_total{0};
std::atomic<std::uint64_t> m_bucket[gorlax_lock_wait_buckets];

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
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

}  // namespace

EnginePeriodLock::EnginePeriodLock() : mutex_(misch_engine_mutex()) {
  if (!measuring.load(std::memory_order_relaxed)) {
    mutex_.lock();
    held_ = true;
    return;
  }
  const std::uint64_t t0 = now_ns();
  mutex_.lock();
  held_ = true;
  count_wait(now_ns() - t0, held_);
}

EnginePeriodLock::~EnginePeriodLock() {
  if (held_) mutex_.unlock();
}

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
