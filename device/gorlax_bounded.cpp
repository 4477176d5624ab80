#include "device/gorlax_bounded.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared by the waiting thread and the worker; the last of them frees it.
struct Turn {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool given_up = false;
};

}  // namespace

bool gorlax_run_bounded(const std::function<void(const std::function<bool()>& given_up)>& work, int seconds) {
  auto turn = std::make_shared<Turn>();
  std::thread([work, turn] {
    work([&turn] {
      std::lock_guard<std::mutex> g(turn->m);
      return turn->given_up;
    });
    std::lock_guard<std::mutex> g(turn->m);
    turn->done = true;
    turn->cv.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lk(turn->m);
  if (turn->cv.wait_for(lk, std::chrono::seconds(seconds), [&] { return turn->done; })) return true;
  turn->given_up = true;
  return false;
}

bool gorlax_progress_watch::stalled(unsigned long count, std::chrono::steady_clock::time_point now) {
  if (!seen_ || count != count_) {
    seen_ = true;
    count_ = count;
    moved_ = now;
    return false;
  }
  return now - moved_ >= bound_;
}
