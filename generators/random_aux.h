// Random helpers of the generators, on top of the process-wide source.
#pragma once

// seed <= 0: reseed the process-wide source from the calendar time in
// seconds; otherwise with seed.
void random_seed_update(const int seed);
