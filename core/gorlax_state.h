// Engine-wide state shared by the mixer, the output paths and both
// interfaces: output method, generator number, play status, block state,
// the block length and rate, and the shared sample buffers.
#pragma once

#include <atomic>

typedef float sample_t;

enum out_method { jack = 0, alsa = 1, none = 2, portaudio = 3 };
enum interface_type { elementary = 0, terminal = 1 };

// Output path in use. Interface thread only.
extern std::atomic<int> out_m;
// Generator number of all voices (1, 3 ... 7). Written by the interface
// thread under the engine lock (core/gorlax_lock.h), read by misch under it.
extern std::atomic<int> current_sound_function;
// Play status: 0 silent, +g sounding, -g lead-out due. Written by note on/off
// and migration (interface thread, engine lock) and by the output thread
// (compare-and-set from the negative value to 0 after the lead-out).
extern std::atomic<int> playsth;
// Block state of the output path (0 idle, 1 lead-out delivered, 2 mixed).
// Output thread only; atomic because the output thread changes at a switch.
extern std::atomic<int> buff_leere;
// PortAudio path: the idle state has been traced. Output thread only.
extern std::atomic<int> oszill_drawn;

// Block length of the buffers now allocated. Written by create_buffers,
// which runs only while no output thread runs.
extern int sound_buffer_length;
constexpr int buff_parts = 8;
constexpr unsigned int samp_rate_jack = 48000;

// Silence block and generator buffer. Replaced only by create_buffers while
// no output thread runs; read and written by the output thread.
extern float* wartemal;
extern float* buff_L;

void change_play_status(const int method);
