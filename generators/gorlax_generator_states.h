// One synthesizer's generator state: every generator module's own state
// (settings, selected record, default record, caches) and the voice records.
// A synthesis context (core/gorlax_context.h) points at one; the module
// functions act on the one of the calling thread's context in use. Used
// only inside generators/ (others go through gorlax_generators.h).
#pragma once

#include "core/gorlax_context.h"

struct chain_state;
struct sine_robin_state;
struct sine_grass_state;
struct nadelper_state;
struct samplecast_state;
struct spratz_state;
struct generator_voice_records;

struct generator_states {
  chain_state* chain;
  sine_robin_state* sine_robin;
  sine_grass_state* sine_grass;
  nadelper_state* nadelper;
  samplecast_state* samplecast;
  spratz_state* spratz;
  generator_voice_records* records;
};

// Each module's state, three ways: the default context's, in static storage
// and as at program start (the engine's start-up then runs the modules'
// constructors on it); a fresh one on the heap, as at program start with the
// module's constructor already run (samplecastConstructor,
// spratz_constructor); and the release of a fresh one. Not for the output
// thread.
#define GORLAX_GENERATOR_STATE(name)   \
  name##_state& name##_state_default(); \
  name##_state* name##_state_create();  \
  void name##_state_destroy(name##_state* state);
GORLAX_GENERATOR_STATE(chain)
GORLAX_GENERATOR_STATE(sine_robin)
GORLAX_GENERATOR_STATE(sine_grass)
GORLAX_GENERATOR_STATE(nadelper)
GORLAX_GENERATOR_STATE(samplecast)
GORLAX_GENERATOR_STATE(spratz)
#undef GORLAX_GENERATOR_STATE

// The context in use has no generator state: the default context's is put
// in place and returned (only while static initialisation has not yet done
// so); any other context is a fault of its maker, reported, and the process
// ends.
generator_states& generator_states_missing();

// The generator state of the calling thread's context in use. One
// thread-local read: functions that run per sample take it once.
inline generator_states& generator_states_in_use() {
  void* const s = gorlax_context_in_use()->generator_state;
  if (s == nullptr) [[unlikely]]
    return generator_states_missing();
  return *static_cast<generator_states*>(s);
}
