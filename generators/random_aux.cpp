#include "generators/random_aux.h"

#include "engine/gorlax_random.h"

void random_seed_update(const int seed) {
  if (seed <= 0)
    gorlax_srand_time();
  else
    gorlax_srand(static_cast<unsigned int>(seed));
}
