// A mailbox for the newest value of something one thread produces and
// another shows: the producer never waits and the consumer never waits;
// the consumer gets the newest value whole, never a torn one, and skips the
// ones that were overwritten before it looked. Three slots: the producer's,
// the consumer's and the one in between, swapped by one atomic exchange on
// either side. Nothing is allocated after construction.
//
// One producer at a time and one consumer at a time; a new producer thread
// must have taken over through some other synchronisation (the recorder's
// block turn, a thread's stop hand-shake).
#pragma once

#include <atomic>

template <typename T>
class LatestMailbox {
public:
  // Producer: the slot to fill before publish().
  T& slot() { return slots_[back_]; }
  // Producer: hands the filled slot over.
  void publish() {
    const unsigned old = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
    back_ = old & kIndex;
  }
  // Consumer: the newest value published since the last take, or null.
  const T* take() {
    if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return nullptr;
    const unsigned old = middle_.exchange(front_, std::memory_order_acq_rel);
    front_ = old & kIndex;
    return &slots_[front_];
  }

private:
  static constexpr unsigned kIndex = 3;
  static constexpr unsigned kFresh = 4;
  T slots_[3]{};
  unsigned back_ = 0;               // producer's slot
  std::atomic<unsigned> middle_{1};  // the slot in between, and whether it is new
  unsigned front_ = 2;              // consumer's slot
};
