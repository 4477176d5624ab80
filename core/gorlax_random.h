// The source of random integers 0 ... 32767: one per synthesis context
// (core/gorlax_context.h); these functions act on the calling thread's
// context in use.
//
// It follows the C standard's example generator step
//   next = next * 1103515245 + 12345; return (next / 65536) % 32768;
// on the context's atomic 32-bit state (only the low 31 bits matter for the result),
// so every scaling that divides by 32767 sees exactly that range.
#pragma once

#include <cstdint>

constexpr int GORLAX_RAND_MAX = 32767;

int gorlax_rand();
void gorlax_srand(unsigned int seed);
// Seeds from the clock (start-up): the calendar time, refined by its
// nanoseconds and the process number.
void gorlax_srand_time();
// The program's seed at start-up: the environment's GORLAX_SEED (a whole
// number 0 ... 4294967295) where it is set, so that a test or a bug report can
// replay the same samples; else the clock. A value that is no such number is
// said on standard error and the clock is used.
void gorlax_srand_start();

// Block loops on the output thread take the state once, draw from a local
// copy and hand the state back at the end: the same sequence as calling
// gorlax_rand() repeatedly, without an atomic operation per draw.
struct gorlax_rand_local {
  std::uint32_t next;
  int operator()() {
    next = next * 1103515245u + 12345u;
    return static_cast<int>((next / 65536u) % 32768u);
  }
  // The next two draws at once (the same values as two calls): both are
  // computed from the current state, which shortens the dependency chain.
  void pair(int& first, int& second) {
    const std::uint32_t n1 = next * 1103515245u + 12345u;
    const std::uint32_t n2 = next * (1103515245u * 1103515245u) + (12345u * 1103515245u + 12345u);
    first = static_cast<int>((n1 / 65536u) % 32768u);
    second = static_cast<int>((n2 / 65536u) % 32768u);
    next = n2;
  }
};
// The state `draws` draws ahead: next' = mul * next + add (both mod 2^32),
// the step composed with itself by repeated squaring. Lets independent
// voices each start from where the voices before them leave the source.
struct gorlax_rand_jump {
  std::uint32_t mul, add;
  std::uint32_t operator()(const std::uint32_t next) const { return mul * next + add; }
};
gorlax_rand_jump gorlax_rand_jump_of(unsigned draws);
gorlax_rand_local gorlax_rand_take();
void gorlax_rand_give(const gorlax_rand_local& r);
