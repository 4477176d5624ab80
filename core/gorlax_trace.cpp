#include "core/gorlax_trace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// ---- audio-thread ring: one producer (the output thread), consumers serialised by drain_mutex
constexpr std::size_t kSlots = 1024;  // power of two
constexpr std::size_t kSlotLen = 192;
struct Slot {
  char text[kSlotLen];
};
Slot ring[kSlots];
std::atomic<std::size_t> ring_head{0};  // written by the producer only
std::atomic<std::size_t> ring_tail{0};  // written by the consumer only
std::atomic<unsigned long> ring_dropped{0};
std::mutex drain_mutex;
unsigned long dropped_reported = 0;  // guarded by drain_mutex

// Written by whoever embeds the engine (a plugin's instantiate, an offline
// render), read by every thread that traces.
std::atomic<bool> silenced{false};

thread_local bool t_is_audio = false;
// Depth of TraceQuiet on this thread: its lines are dropped.
thread_local int t_quiet = 0;

// ---- deferral buffer of the interface thread
constexpr std::size_t kDeferCap = 1u << 20;
struct DeferBuf {
  std::unique_ptr<char[]> buf;
  std::size_t len = 0;
  int depth = 0;
  bool truncated = false;
};
thread_local DeferBuf t_defer;
// Another thread's deferral buffer that this thread's lines go into while a
// TraceInto lives (null: dropped).
thread_local bool t_into_on = false;
thread_local DeferBuf* t_into = nullptr;

// ---- drain thread
std::mutex drain_thread_mutex;
std::condition_variable drain_cv;
bool drain_stop = false;
std::thread drain_thread;

void audio_push(const char* fmt, va_list ap) {
  const std::size_t head = ring_head.load(std::memory_order_relaxed);
  const std::size_t tail = ring_tail.load(std::memory_order_acquire);
  if (head - tail >= kSlots) {
    ring_dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Slot& s = ring[head & (kSlots - 1)];
  std::vsnprintf(s.text, kSlotLen, fmt, ap);
  ring_head.store(head + 1, std::memory_order_release);
}

void defer_push(DeferBuf& d, const char* fmt, va_list ap) {
  if (!d.buf || d.len + 1 >= kDeferCap) {
    d.truncated = true;
    return;
  }
  const std::size_t room = kDeferCap - d.len;
  const int n = std::vsnprintf(d.buf.get() + d.len, room, fmt, ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= room) {
    d.len = kDeferCap - 1;
    d.truncated = true;
  } else {
    d.len += static_cast<std::size_t>(n);
  }
}

}  // namespace

void gtrace_silence(const bool silent) { silenced.store(silent, std::memory_order_relaxed); }
bool gtrace_silenced() { return silenced.load(std::memory_order_relaxed); }

void gtrace(const char* fmt, ...) {
  if (gtrace_silenced()) return;
  va_list ap;
  va_start(ap, fmt);
  if (t_into_on) {
    if (t_into) defer_push(*t_into, fmt, ap);
  } else if (t_is_audio) {
    audio_push(fmt, ap);
  } else if (t_quiet > 0) {
    // dropped: the caller has already said what these lines would say
  } else if (t_defer.depth > 0) {
    defer_push(t_defer, fmt, ap);
  } else {
    std::vprintf(fmt, ap);
  }
  va_end(ap);
}

void gtrace_err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void gtrace_audio_thread(bool is_audio) { t_is_audio = is_audio; }


void gtrace_flush_audio() {
  std::lock_guard<std::mutex> g(drain_mutex);
  std::size_t tail = ring_tail.load(std::memory_order_relaxed);
  const std::size_t head = ring_head.load(std::memory_order_acquire);
  bool any = false;
  while (tail != head) {
    std::fputs(ring[tail & (kSlots - 1)].text, stdout);
    ++tail;
    ring_tail.store(tail, std::memory_order_release);
    any = true;
  }
  const unsigned long dropped = ring_dropped.load(std::memory_order_relaxed);
  if (dropped != dropped_reported) {
    std::printf("[%lu trace lines of the output thread dropped]\n", dropped - dropped_reported);
    dropped_reported = dropped;
    any = true;
  }
  if (any) std::fflush(stdout);
}

void gtrace_start_drain() {
  std::lock_guard<std::mutex> g(drain_thread_mutex);
  if (drain_thread.joinable()) return;
  drain_stop = false;
  drain_thread = std::thread([] {
    std::unique_lock<std::mutex> lk(drain_thread_mutex);
    while (!drain_stop) {
      drain_cv.wait_for(lk, std::chrono::milliseconds(20));
      lk.unlock();
      gtrace_flush_audio();
      lk.lock();
    }
  });
}

void gtrace_stop_drain() {
  {
    std::lock_guard<std::mutex> g(drain_thread_mutex);
    if (!drain_thread.joinable()) return;
    drain_stop = true;
  }
  drain_cv.notify_all();
  drain_thread.join();
  gtrace_flush_audio();
}

TraceDefer::TraceDefer() {
  DeferBuf& d = t_defer;
  if (!d.buf && !gtrace_silenced()) d.buf.reset(new (std::nothrow) char[kDeferCap]);
  ++d.depth;
}

TraceDefer::~TraceDefer() {
  DeferBuf& d = t_defer;
  if (--d.depth > 0) return;
  if (gtrace_silenced()) {
    d.len = 0;
    d.truncated = false;
    return;
  }
  if (d.len > 0) std::fwrite(d.buf.get(), 1, d.len, stdout);
  if (d.truncated) std::fputs("[trace lines cut: too many at once]\n", stdout);
  d.len = 0;
  d.truncated = false;
}

void* gtrace_defer_target() { return t_quiet > 0 || t_defer.depth == 0 ? nullptr : &t_defer; }

TraceInto::TraceInto(void* target) : previous_(t_into), was_on_(t_into_on) {
  t_into = static_cast<DeferBuf*>(target);
  t_into_on = true;
}

TraceInto::~TraceInto() {
  t_into = static_cast<DeferBuf*>(previous_);
  t_into_on = was_on_;
}

TraceQuiet::TraceQuiet(const bool quiet) : quiet_(quiet) {
  if (quiet_) ++t_quiet;
}

TraceQuiet::~TraceQuiet() {
  if (quiet_) --t_quiet;
}
