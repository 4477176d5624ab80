#include "engine/gorlax_random.h"

#include <atomic>
#include <ctime>

namespace {
// Shared by the interface thread, the output thread and tests.
std::atomic<std::uint32_t> rand_next{1};
}  // namespace

int gorlax_rand() {
  std::uint32_t cur = rand_next.load(std::memory_order_relaxed);
  gorlax_rand_local r{cur};
  int v = r();
  while (!rand_next.compare_exchange_weak(cur, r.next, std::memory_order_relaxed)) {
    r.next = cur;
    v = r();
  }
  return v;
}

void gorlax_srand(unsigned int seed) { rand_next.store(seed, std::memory_order_relaxed); }

void gorlax_srand_time() { gorlax_srand(static_cast<unsigned int>(std::time(nullptr))); }

gorlax_rand_local gorlax_rand_take() { return gorlax_rand_local{rand_next.load(std::memory_order_relaxed)}; }

void gorlax_rand_give(const gorlax_rand_local& r) { rand_next.store(r.next, std::memory_order_relaxed); }
