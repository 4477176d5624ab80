// An engine of its own: voices, generator settings, random source, play
// status and lead-out, for a host that runs synthesizers side by side (a
// plugin's instances, tests). The program itself plays its default engine,
// which the described functions act on.
#pragma once

#include "core/gorlax_context.h"
#include "engine/gorlax_device_block.h"

struct gorlax_engine;

// A new engine as at the program's start (Chain selected, volume 0.4, no
// notes), seeded with `seed`: its own random source, generator settings and
// voice records, engine lock, voice tables, play status, volume and
// lead-out. Allocates (about 2.2 MB); not for the audio thread. Null when
// memory is short.
gorlax_engine* gorlax_engine_create(unsigned seed);
void gorlax_engine_destroy(gorlax_engine* e);

// While alive, the calling thread's calls of the engine's functions (note
// on/off, the generator switch, the volume, the generators' setters and
// getters, the parameter tables' rows, the random source, the rendering) act
// on `e` (null: the program's own engine).
class GorlaxEngineScope {
public:
  explicit GorlaxEngineScope(gorlax_engine* e);
  ~GorlaxEngineScope();
  GorlaxEngineScope(const GorlaxEngineScope&) = delete;
  GorlaxEngineScope& operator=(const GorlaxEngineScope&) = delete;

private:
  GorlaxContextScope context_;
  void* previous_mixer_;
  void* previous_device_;
};

// n frames of `e` into out with note actions at their frames, as a device
// path's period (gorlax_device_run): the engine's own audio thread; no
// allocation, no file, no print reaches the caller. The recorder and the
// oscilloscope follow only the default engine.
void gorlax_engine_run(gorlax_engine* e, float* out, const int n, const device_note* notes, const int count);
