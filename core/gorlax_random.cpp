#include "core/gorlax_random.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <unistd.h>

#include "core/gorlax_context.h"

namespace {
// The state of the context in use: shared by the interface thread, the
// output thread and tests that use that context.
std::atomic<std::uint32_t>& state() { return gorlax_context_in_use()->rand_next; }
}  // namespace

int gorlax_rand() {
  std::atomic<std::uint32_t>& rand_next = state();
  std::uint32_t cur = rand_next.load(std::memory_order_relaxed);
  gorlax_rand_local r{cur};
  int v = r();
  while (!rand_next.compare_exchange_weak(cur, r.next, std::memory_order_relaxed)) {
    r.next = cur;
    v = r();
  }
  return v;
}

void gorlax_srand(unsigned int seed) { state().store(seed, std::memory_order_relaxed); }

// The seconds alone would give two instances started within the same second
// the same sequence, and so the same recording names (one file written by
// both); nanoseconds and the process number tell them apart.
void gorlax_srand_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const auto sec = static_cast<std::uint32_t>(ts.tv_sec);
  const auto nsec = static_cast<std::uint32_t>(ts.tv_nsec);
  const auto pid = static_cast<std::uint32_t>(getpid());
  gorlax_srand(sec * 1000003u ^ nsec ^ (pid << 16));
}

void gorlax_srand_start() {
  const char* env = std::getenv("GORLAX_SEED");
  if (!env) {
    gorlax_srand_time();
    return;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(env, &end, 10);
  // strtoull takes a sign ("-1" would wrap round); only digits count here.
  if (*env < '0' || *env > '9' || *end != '\0' || errno != 0 || v > 4294967295ull) {
    std::fprintf(stderr,
                 "gorlax: GORLAX_SEED=\"%s\" is not a whole number from 0 to 4294967295; the seed comes from the "
                 "clock.\n",
                 env);
    gorlax_srand_time();
    return;
  }
  gorlax_srand(static_cast<unsigned>(v));
}

gorlax_rand_jump gorlax_rand_jump_of(unsigned draws) {
  gorlax_rand_jump result{1u, 0u};
  gorlax_rand_jump power{1103515245u, 12345u};  // one draw
  while (draws != 0) {
    if (draws & 1u) result = {power.mul * result.mul, power.mul * result.add + power.add};
    power = {power.mul * power.mul, power.mul * power.add + power.add};
    draws >>= 1;
  }
  return result;
}

gorlax_rand_local gorlax_rand_take() { return gorlax_rand_local{state().load(std::memory_order_relaxed)}; }

void gorlax_rand_give(const gorlax_rand_local& r) { state().store(r.next, std::memory_order_relaxed); }
