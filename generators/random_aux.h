// Random helpers of the generators, on top of the random source of the
// context in use.
#pragma once

// seed <= 0: reseed the context's source from the clock (as at
// start-up); otherwise with seed.
void random_seed_update(const int seed);

// low + trunc(r * (high - low) / 32767) for the next random integer r
// (0 ... 32767), in single precision: low ... high, high itself only for
// r = 32767 in the small ranges the generators use.
int int_random(const int low, const int high);
