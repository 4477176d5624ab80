// Shared set-up of the mixer benchmarks: the engine as start-up leaves it,
// and a given number of sounding voices on one generator in one mode.
#pragma once

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

namespace bench_cases {

constexpr int kBlock = 1024;
constexpr double kBlockSeconds = 1024.0 / 48000.0;

// Generator list positions.
enum { kChain = 0, kSineRobin = 1, kSineGrass = 2, kNadelper = 3, kSamplecast = 4, kSpratz = 5 };

// The mode or shape a case plays: Chain sined (0/1), SineRobin shape (0 ... 3),
// Samplecast mode (0 ... 3, magnification 80 in mode 2); ignored elsewhere.
inline void set_variant(int position, int variant) {
  set_chain_mode(position == kChain ? variant : 0);
  sine_robin_set_distrib_function(position == kSineRobin ? variant : 2);
  const int mode = position == kSamplecast ? variant : 0;
  samplecast_set_mode(mode);
  samplecast_set_mode_opt(mode == 2 ? 80 : 0);
}

// `voices` notes from first_note upwards on the generator at `position`,
// with the random source seeded.
inline void set_up_voices(int position, int variant, int voices, int first_note) {
  static bool ready = false;
  if (!ready) {
    init_freqs();
    misch_init();
    create_buffers(kBlock);
    samplecastConstructor();
    spratz_constructor();
    ready = true;
  }
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) note_off(n);
  gorlax_srand(1);
  set_variant(position, variant);
  gorlax_switch_method(position);
  for (int v = 0; v < voices; ++v) note_on(first_note + v);
}

}  // namespace bench_cases
