// Engine-wide state shared by the mixer and the output paths, the shared
// sample buffers, start-up with output fall-back, and the switches that both
// interfaces use (output path, generator, stop).
#pragma once

#include <atomic>

typedef float sample_t;

enum out_method { jack = 0, alsa = 1, none = 2, portaudio = 3 };
enum interface_type { elementary = 0, terminal = 1 };

// Output path in use. Interface thread only.
extern std::atomic<int> out_m;
// Generator number of all voices (1, 3 ... 7). Written by the interface
// thread under the engine lock (see gorlax_misch.h), read by misch under it.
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

// Allocates wartemal (length zeros) and buff_L (length * buff_parts) and the
// mixer's block. Returns 0, or -1 when memory is short: then the previous
// buffers stay and the caller's output path does not start.
int create_buffers(const int length);

void change_play_status(const int method);

// Reads argv[1]. Returns 1 when the usage text was printed ("aolist").
int gorlax_parse_args(int argc, char** argv, out_method* out, interface_type* ui);
void gorlax_print_usage();

// Start-up steps after the command line: seed the random source, prepare the
// mixer, oscilloscope capture and recorder, start the requested output path
// with fall-back, print the start line, select Chain, build the note table
// and prepare the Samplecast and Spratz generators.
void gorlax_start_engine(out_method requested);

int gorlax_switch_backend(const int val);
// Stops the running output path, then finishes the recorder on the calling
// (interface) thread: a recording or a pending stop is written and reported
// before it returns (see out_txt_finish).
void shutdown_stuff();
int gorlax_switch_method(const int val);
void release_klavier_control(const int value);

// The PortAudio output lives in the device layer, which installs its start
// and stop here, and the test whether its stream has stopped by itself (1)
// since it was started; null for that test means it never does. Without the
// device layer a PortAudio start fails with a message.
void gorlax_set_portaudio_hooks(int (*init)(), void (*shutdown)(), int (*stopped_by_itself)() = nullptr);
int gorlax_portaudio_start();
void gorlax_portaudio_stop();
// The silent path's start and stop, replaceable so that tests can make a
// start fail; null restores the real ones.
void gorlax_set_none_hooks(int (*init)(), void (*stop)());

// Called by the interface thread every few tenths of a second (the terminal
// between polls of its input, the window from a main-loop timer). If the
// PortAudio stream has stopped by itself it says so and falls back to the
// silent output as start-up does, the held notes going on. Returns 1 when
// the output path was changed, else 0.
int gorlax_interface_check();

// SIGINT and SIGTERM end the terminal interface like the end of its input:
// the handlers (installed without SA_RESTART, so that a blocking read
// returns) only note the signal, which gorlax_end_signal() then gives (0
// while none came).
void gorlax_catch_end_signals();
int gorlax_end_signal();

// The generator panels install their self-control setters (list positions
// 0 ... 5). Without them release_klavier_control sets the generators' flags.
void gorlax_set_self_control_hook(int position, void (*fn)(const int));
