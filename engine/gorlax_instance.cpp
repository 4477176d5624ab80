#include "engine/gorlax_instance.h"

#include <atomic>

#include "core/gorlax_random.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

// For now every engine is the program's one set of state: only one can be
// made at a time.
struct gorlax_engine {
  int unused;
};

namespace {

gorlax_engine the_engine{0};
std::atomic<bool> taken{false};
thread_local gorlax_engine* in_use = nullptr;

}  // namespace

gorlax_engine* gorlax_engine_create(unsigned seed) {
  if (taken.exchange(true)) return nullptr;
  gorlax_srand(seed);
  misch_init();
  init_freqs();
  samplecastConstructor();
  spratz_constructor();
  if (create_buffers(1024) != 0) {
    taken.store(false);
    return nullptr;
  }
  misch_select_generator(1);
  set_mix_volume(0.4f);
  return &the_engine;
}

void gorlax_engine_destroy(gorlax_engine* e) {
  if (e == &the_engine) taken.store(false);
}

GorlaxEngineScope::GorlaxEngineScope(gorlax_engine* e) : previous_(in_use) { in_use = e; }
GorlaxEngineScope::~GorlaxEngineScope() { in_use = previous_; }

void gorlax_engine_run(gorlax_engine* e, float* out, const int n, const device_note* notes, const int count) {
  GorlaxEngineScope scope(e);
  gorlax_device_run(out, n, notes, count);
}
