// Objects that an engine's output thread writes, on pages of their own that
// are mapped and faulted in by one call when the object is made (mmap with
// MAP_POPULATE). Made the ordinary way, the kernel faults such an object in
// page by page as its constructor first writes it: an engine's objects span
// about 300 pages, and on a virtual machine a fault costs tens of
// microseconds, which made an engine (a plugin's instance) take over 10 ms.
// Populated at once they cost well under one, and the output thread never
// meets a fresh page later. The pages come zeroed. Not for the audio thread.
#pragma once

#include <cstddef>
#include <new>

// `size` bytes on fresh, populated pages, or null when they cannot be had.
void* gorlax_pages_alloc(std::size_t size);
// Gives back what gorlax_pages_alloc(size) gave (null: nothing).
void gorlax_pages_free(void* p, std::size_t size);

// A T made on its own pages, or null when they cannot be had. Its
// constructor runs on zeroed memory, so members without an initializer are
// 0 without being written.
template <typename T>
T* gorlax_pages_new() {
  void* p = gorlax_pages_alloc(sizeof(T));
  return p ? new (p) T : nullptr;
}

template <typename T>
void gorlax_pages_delete(T* t) {
  if (!t) return;
  t->~T();
  gorlax_pages_free(t, sizeof(T));
}
