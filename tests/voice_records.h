// Tests: every voice record of every generator as at start-up (all zero), so
// that slots handed out from 0 start from the same records each time.
#pragma once

#include <cstring>

#include "engine/gorlax_misch.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"

namespace gtest_support {

inline void zero_records() {
  for (int slot = 0; slot < misch_num_voices; ++slot) {
    std::memset(generator_chain_record(slot), 0, sizeof(chain_params));
    std::memset(generator_sine_robin_record(slot), 0, sizeof(sine_robin_params));
    std::memset(generator_sine_grass_record(slot), 0, sizeof(sine_grass_params));
    std::memset(generator_nadelper_record(slot), 0, sizeof(nadelper_params));
    std::memset(generator_samplecast_record(slot), 0, sizeof(samplecast_params));
    std::memset(generator_spratz_record(slot), 0, sizeof(spratz_params));
  }
}

}  // namespace gtest_support
