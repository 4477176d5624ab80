#include "generators/gorlax_lanes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool cpu_has_avx2() {
#if defined(GORLAX_LANES)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool avx2_wanted() {
  const char* simd = std::getenv("GORLAX_SIMD");
  return !(simd && std::strcmp(simd, "sse2") == 0) && cpu_has_avx2();
}

// Decided before main (no output thread runs yet); tests may change it while
// no output thread runs. Atomic so that any thread may read it.
std::atomic<bool> use_avx2{avx2_wanted()};

}  // namespace

bool gorlax_lanes_avx2() { return use_avx2.load(std::memory_order_relaxed); }

bool gorlax_lanes_use_avx2(const bool on) {
  use_avx2.store(on && cpu_has_avx2(), std::memory_order_relaxed);
  return gorlax_lanes_avx2();
}

// Output thread (the mixer's block): no allocation, no locking.
void lanes_mix_add(float* mix, const float* block, const int length) {
  int k = 0;
#if defined(GORLAX_LANES)
  for (; k + 4 <= length; k += 4) _mm_storeu_ps(mix + k, _mm_add_ps(_mm_loadu_ps(mix + k), _mm_loadu_ps(block + k)));
#endif
  for (; k < length; ++k) mix[k] += block[k];
}

// Output thread (the mixer's block): no allocation, no locking.
void lanes_mix_voice(float* mix, const float* block, const int length, const bool first) {
  if (first)
    std::copy_n(block, length, mix);
  else
    lanes_mix_add(mix, block, length);
}
