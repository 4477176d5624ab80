// Allocations counted in a test: operator new is replaced for the whole
// process (tests/alloc_count.cpp), so code loaded into it (a plugin)
// allocates through it too.
#pragma once

#include <atomic>

// Set while allocations are counted; the count.
extern std::atomic<bool> counting_allocations;
extern std::atomic<long> allocations;
