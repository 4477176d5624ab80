// Counts the heap allocations that the calling thread makes while an
// AllocationCount lives (malloc, calloc, realloc, aligned allocations, and
// so operator new). Include it in one source file of a test program: in a
// plain build it defines the program's malloc family (passing each call on
// to glibc's own), under AddressSanitizer or ThreadSanitizer it installs the
// sanitizer's allocation hook.
#pragma once

#include <cstddef>

namespace alloc_count {
inline thread_local bool armed = false;
inline thread_local long count = 0;
inline void note() {
  if (armed) ++count;
}
}  // namespace alloc_count

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes have it; GCC installs no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                        void (*free_hook)(const volatile void*));

namespace alloc_count {
inline void on_malloc(const volatile void*, std::size_t) { note(); }
inline void on_free(const volatile void*) {}
inline const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace alloc_count
#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) noexcept {
  alloc_count::note();
  return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) noexcept {
  alloc_count::note();
  return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) noexcept {
  alloc_count::note();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) noexcept {
  alloc_count::note();
  return __libc_memalign(a, n);
}
int posix_memalign(void** p, std::size_t a, std::size_t n) noexcept {
  alloc_count::note();
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;  // ENOMEM
}
}
#endif

// The allocations of this thread from construction to count().
class AllocationCount {
public:
  AllocationCount() {
    alloc_count::count = 0;
    alloc_count::armed = true;
  }
  ~AllocationCount() { alloc_count::armed = false; }
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const { return alloc_count::count; }
};
