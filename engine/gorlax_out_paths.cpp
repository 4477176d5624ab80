#include "engine/gorlax_out_paths.h"

#include <cstdio>

#include "core/gorlax_trace.h"
#include "engine/gorlax_out_none.h"

namespace {

int portaudio_missing() {
  gtrace("PortAudio output is not part of this build.\n");
  return 1;
}
void missing_stop() {}

int jack_missing() {
  gtrace("JACK output is not part of this build.\n");
  return 1;
}
int jack_missing_available() { return 0; }

int none_start() { return gorlax_out_none_init(); }
void none_stop() { gorlax_out_none_stop(); }
// The silent thread's block, paced like a device that pulls one block at a time.
int none_timing(gorlax_out_timing* t) {
  if (!gorlax_out_none_running()) return -1;
  t->frames = sound_buffer_length;
  t->latency = static_cast<double>(sound_buffer_length) / samp_rate_jack;
  return 0;
}
int device_not_running(gorlax_out_timing*) { return -1; }

// Interface thread.
int portaudio_frames = gorlax_frames_max;

// The paths' own starts and stops, and the table that may have others
// installed. Interface thread only. JACK comes last, so that the fall-back
// of the two described paths is as before.
const out_path own_paths[out_path_count] = {
    {portaudio, "Portaudio", "Portaudio", portaudio_missing, missing_stop, nullptr,
     "The PortAudio stream has stopped by itself (the sound device failed); falling back to the silent output.\n",
     "The PortAudio stream through JACK gets no callbacks any more; falling back to the silent output.\n", nullptr,
     device_not_running},
    {none, "none", "None", none_start, none_stop, nullptr, "", "", nullptr, none_timing},
    {jack, "Jack", "Jack", jack_missing, missing_stop, nullptr,
     "The JACK server has gone away (or shut gorlax out); falling back to another output.\n",
     "The JACK output gets no process cycles any more; falling back to another output.\n", jack_missing_available,
     device_not_running},
};
out_path paths[out_path_count] = {own_paths[0], own_paths[1], own_paths[2]};

}  // namespace

const out_path& out_path_at(const int place) { return paths[place]; }

const out_path* out_path_of(const int method) {
  for (const out_path& p : paths)
    if (p.method == method) return &p;
  return nullptr;
}

int gorlax_out_path_available(const int method) {
  const out_path* p = out_path_of(method);
  if (!p) return 0;
  return !p->available || p->available() ? 1 : 0;
}

void gorlax_set_out_path(const out_method method, int (*start)(), void (*stop)(), int (*stopped_by_itself)(),
                         int (*available)()) {
  for (int i = 0; i < out_path_count; ++i) {
    if (paths[i].method != method) continue;
    paths[i].start = start ? start : own_paths[i].start;
    paths[i].stop = stop ? stop : own_paths[i].stop;
    paths[i].stopped_by_itself = stopped_by_itself ? stopped_by_itself : own_paths[i].stopped_by_itself;
    paths[i].available = available ? available : own_paths[i].available;
  }
}

void gorlax_set_out_path_timing(const out_method method, int (*timing)(gorlax_out_timing*)) {
  for (int i = 0; i < out_path_count; ++i)
    if (paths[i].method == method) paths[i].timing = timing ? timing : own_paths[i].timing;
}

int gorlax_out_timing_now(gorlax_out_timing* t) {
  const out_path* p = out_path_of(out_m.load());
  if (!p || !p->timing) return -1;
  return p->timing(t);
}

void gorlax_out_timing_text(char* text, const int size) {
  gorlax_out_timing t;
  const out_path* p = out_path_of(out_m.load());
  if (!p || gorlax_out_timing_now(&t) != 0)
    std::snprintf(text, size, "Output: none runs");
  else
    std::snprintf(text, size, "Output: %s, %i frames per period, latency %.1f ms", p->switch_name, t.frames,
                  t.latency * 1000.0);
}

int gorlax_portaudio_frames() { return portaudio_frames; }

int gorlax_set_portaudio_frames(const int frames) {
  if (frames < gorlax_frames_min || frames > gorlax_frames_max) return -1;
  portaudio_frames = frames;
  return 0;
}
