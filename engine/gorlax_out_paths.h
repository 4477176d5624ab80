// The output paths, each with its start and stop, in the order in which
// start-up falls back through them. Start-up, the output switch and the stop
// (gorlax_engine) go through this table, so a further path is one more entry
// here plus the layer that installs its start and stop.
#pragma once

#include "core/gorlax_state.h"

// A running output's timing: frames per period (buffer, block) and the time
// from a sample's making to the device's output, in seconds.
struct gorlax_out_timing {
  int frames = 0;
  double latency = 0.0;
};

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
  // The running path's timing: 0 with *t filled in, -1 when it does not run.
  // Interface thread.
  int (*timing)(gorlax_out_timing* t);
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

// Installs a path's timing query (null: the path's own; PortAudio's and
// JACK's own say they do not run). Interface thread.
void gorlax_set_out_path_timing(const out_method method, int (*timing)(gorlax_out_timing*));

// The timing of the path in out_m: 0 with *t filled in, -1 when no path
// runs. Interface thread.
int gorlax_out_timing_now(gorlax_out_timing* t);

// The running output in one line for the window's "About" and the terminal's
// status: "Output: None, 1024 frames per period, latency 21.3 ms" (without a
// new line), or "Output: none runs". Interface thread.
void gorlax_out_timing_text(char* text, const int size);

// PortAudio's frames per buffer, 64 ... 1024 (1024 unless the command line
// or GORLAX_FRAMES asked for another). Set before the output starts; the
// setter refuses other values (returns -1, the old value stays).
constexpr int gorlax_frames_min = 64;
constexpr int gorlax_frames_max = 1024;
int gorlax_portaudio_frames();
int gorlax_set_portaudio_frames(const int frames);
