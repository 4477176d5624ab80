#include "engine/gorlax_instance.h"

#include <mutex>
#include <new>

#include "core/gorlax_random.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_generators.h"
#include "keyboard/gorlax_klavier.h"

// An engine's state beside the program's: its synthesis context (random
// source, generators, engine lock), its mixer and its device state.
struct gorlax_engine {
  gorlax_context context;
  void* mixer = nullptr;
  void* device = nullptr;
};

namespace {

void free_parts(gorlax_engine* e) {
  generator_state_destroy(e->context.generator_state);
  misch_state_destroy(e->mixer);
  device_state_destroy(e->device);
  delete e;
}

}  // namespace

gorlax_engine* gorlax_engine_create(unsigned seed) {
  auto* e = new (std::nothrow) gorlax_engine;
  if (!e) return nullptr;
  e->context.generator_state = generator_state_create();
  e->mixer = misch_state_create();
  e->device = device_state_create();
  if (!e->context.generator_state || !e->mixer || !e->device) {
    free_parts(e);
    return nullptr;
  }
  // The note table is the process's: filled once, read by every engine.
  static std::once_flag freqs_made;
  std::call_once(freqs_made, init_freqs);
  GorlaxEngineScope scope(e);
  gorlax_srand(seed);
  misch_init();
  misch_select_generator(1);
  set_mix_volume(0.4f);
  return e;
}

void gorlax_engine_destroy(gorlax_engine* e) {
  if (!e) return;
  free_parts(e);
}

GorlaxEngineScope::GorlaxEngineScope(gorlax_engine* e)
    : context_(e ? &e->context : nullptr),
      previous_mixer_(misch_state_enter(e ? e->mixer : nullptr)),
      previous_device_(device_state_enter(e ? e->device : nullptr)) {}

GorlaxEngineScope::~GorlaxEngineScope() {
  misch_state_enter(previous_mixer_);
  device_state_enter(previous_device_);
}

void gorlax_engine_run(gorlax_engine* e, float* out, const int n, const device_note* notes, const int count) {
  GorlaxEngineScope scope(e);
  gorlax_device_run(out, n, notes, count);
}
