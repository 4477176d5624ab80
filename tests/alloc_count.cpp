// The replaced operator new and delete of tests/alloc_count.h, in a file of
// their own so that no caller sees their bodies (new and delete pair up
// through malloc and free, also under the sanitizers, which see those).
#include "tests/alloc_count.h"

#include <cstdlib>
#include <new>

std::atomic<bool> counting_allocations{false};
std::atomic<long> allocations{0};

void* operator new(std::size_t n) {
  if (counting_allocations.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting_allocations.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
