#include "engine/gorlax_instance.h"

#include <atomic>
#include <new>

#include "core/gorlax_random.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

// An engine's state beside the program's: its mixer and its device state.
struct gorlax_engine {
  void* mixer = nullptr;
  void* device = nullptr;
};

namespace {

// The generators' settings and voice records are still one set in the
// process: only one engine of its own may use them at a time.
std::atomic<bool> generators_taken{false};

void free_parts(gorlax_engine* e) {
  misch_state_destroy(e->mixer);
  device_state_destroy(e->device);
  delete e;
}

}  // namespace

gorlax_engine* gorlax_engine_create(unsigned seed) {
  if (generators_taken.exchange(true)) return nullptr;
  auto* e = new (std::nothrow) gorlax_engine;
  if (!e) {
    generators_taken.store(false);
    return nullptr;
  }
  e->mixer = misch_state_create();
  e->device = device_state_create();
  if (!e->mixer || !e->device) {
    free_parts(e);
    generators_taken.store(false);
    return nullptr;
  }
  GorlaxEngineScope scope(e);
  gorlax_srand(seed);
  init_freqs();
  misch_init();
  samplecastConstructor();
  spratz_constructor();
  misch_select_generator(1);
  set_mix_volume(0.4f);
  return e;
}

void gorlax_engine_destroy(gorlax_engine* e) {
  if (!e) return;
  free_parts(e);
  generators_taken.store(false);
}

GorlaxEngineScope::GorlaxEngineScope(gorlax_engine* e)
    : previous_mixer_(misch_state_enter(e ? e->mixer : nullptr)),
      previous_device_(device_state_enter(e ? e->device : nullptr)) {}

GorlaxEngineScope::~GorlaxEngineScope() {
  misch_state_enter(previous_mixer_);
  device_state_enter(previous_device_);
}

void gorlax_engine_run(gorlax_engine* e, float* out, const int n, const device_note* notes, const int count) {
  GorlaxEngineScope scope(e);
  gorlax_device_run(out, n, notes, count);
}
