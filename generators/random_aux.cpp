#include "generators/random_aux.h"

#include <algorithm>
#include <climits>

#include "core/gorlax_random.h"

void random_seed_update(const int seed) {
  if (seed <= 0)
    gorlax_srand_time();
  else
    gorlax_srand(static_cast<unsigned int>(seed));
}

int int_random(const int low, const int high) {
  const float r = static_cast<float>(gorlax_rand());
  // The difference is formed in 64 bits so that no pair of ints overflows.
  const float diff = static_cast<float>(static_cast<long long>(high) - low);
  const double step = static_cast<double>(r * diff / 32767.0f);
  const long long v = low + static_cast<long long>(step);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
