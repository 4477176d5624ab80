#include "core/gorlax_pages.h"

#include <sys/mman.h>

void* gorlax_pages_alloc(const std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void gorlax_pages_free(void* p, const std::size_t size) {
  if (p) munmap(p, size);
}
