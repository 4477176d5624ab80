// Calls into a sound library that may never return (a stream stop or a
// client close while the JACK server stops answering), made on a thread of
// their own so that the interface thread waits a bounded time.
#pragma once

#include <chrono>
#include <functional>

// Runs work(given_up) on a thread of its own and waits at most `seconds`.
// True when it returned within that time. Otherwise the thread is left to
// finish by itself: work must hold by value whatever it uses, the caller must
// never touch again what it works on, and work asks given_up() between its
// steps so that it stops at the next one.
bool gorlax_run_bounded(const std::function<void(const std::function<bool()>& given_up)>& work, int seconds);

// Watches a count that a library's thread advances (process cycles,
// callbacks) from the interface thread's regular checks: stalled once the
// count has not moved for `bound`. A check that comes late (a busy interface
// thread) sees a moved count and starts the time anew, so only the library's
// thread standing still makes a stall.
class gorlax_progress_watch {
public:
  explicit gorlax_progress_watch(std::chrono::milliseconds bound) : bound_(bound) {}
  // Forgets what was seen (a new client or stream is watched).
  void reset() { seen_ = false; }
  // True while the count has stood still for the bound or longer.
  bool stalled(unsigned long count, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
  std::chrono::milliseconds bound_;
  bool seen_ = false;
  unsigned long count_ = 0;
  std::chrono::steady_clock::time_point moved_{};
};
