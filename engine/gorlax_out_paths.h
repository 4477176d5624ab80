// The output paths, each with its start and stop, in the order in which
// start-up falls back through them. Start-up, the output switch and the stop
// (gorlax_engine) go through this table, so a further path is one more entry
// here plus the layer that installs its start and stop.
#pragma once

#include "core/gorlax_state.h"

struct out_path {
  out_method method;
  const char* start_name;   // start-up lines: "Starting <start_name> out"
  const char* switch_name;  // "Switched to <switch_name>"
  int (*start)();           // 0 when the path runs
  void (*stop)();           // does nothing when the path does not run
  // 1 when the running path has stopped by itself since its start (its
  // device failed), 2 when its device has stopped answering (a JACK server
  // that makes no process cycles any more); 0 while it plays; null: it never
  // stops. Interface thread.
  int (*stopped_by_itself)();
  const char* stopped_message;  // said before the fall-back (1)
  const char* stalled_message;  // said before the fall-back (2)
  // 1 when the path could start now (JACK: a server answers); null: always.
  // Interface thread; may look for the device, so call it every few tenths
  // of a second at most.
  int (*available)();
};

constexpr int out_path_count = 3;

// The path at place 0 ... out_path_count - 1 of the fall-back order.
const out_path& out_path_at(const int place);
// The path of an out_method value, or null where there is none (alsa, any
// other number).
const out_path* out_path_of(const int method);

// Whether the path of an out_method value could start now (its `available`);
// 0 where there is no path.
int gorlax_out_path_available(const int method);

// Installs a path's start, stop, the test whether it has stopped by itself
// and the test whether it could start (interface thread, while the path does
// not run); null restores the path's own. PortAudio and JACK live in the
// device layer: until their starts are installed, starting them fails with a
// message (and JACK counts as not available). The silent path starts and
// stops the silent output thread; tests replace it.
void gorlax_set_out_path(const out_method method, int (*start)(), void (*stop)(),
                         int (*stopped_by_itself)() = nullptr, int (*available)() = nullptr);
