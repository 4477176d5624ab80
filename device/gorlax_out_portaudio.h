// The PortAudio output path: the default output device as a mono stream of
// 32-bit floats at 48000 Hz, 1024 frames per buffer. Every block is made in
// the stream callback: the mixer runs, the block goes to the device and to
// the text recorder, and the end of a phrase gets a one-block linear fade.
#pragma once

#include <portaudio.h>

#include "engine/gorlax_out_paths.h"

// Opens and starts the default output stream (interface thread).
// 0 started, 1 failed; a failed start leaves PortAudio closed and terminated.
int gorlaxInitPortaudio();
// Stops, closes and terminates (interface thread). Does nothing when no
// stream runs. The argument is not used. From its start on the callback mixes
// no more blocks. Stop, close and termination run on a thread of their own
// and are given 3 s; a stream that does not stop in that time, and a stream
// through JACK whose server has gone (PortAudio's close would abort the
// program), is left behind with a message: PortAudio is then neither
// terminated nor started again in this run.
void gorlax_portaudio_shutdown(void* arg);
void gorlax_portaudio_shutdown_wrapper();
// Interface thread: 1 when the stream that was started has stopped by itself
// (the device failed; PortAudio's callback thread has ended), 2 when it plays
// through a JACK server that does not answer (gorlax's JACK client sees no
// process cycle, or no callback came, for 2 s), else 0. A stream through
// such a server is left behind by the stop, as one through a lost server.
int gorlax_portaudio_stopped_by_itself();
// The running stream's frames per buffer and latency (PortAudio's output
// latency of the stream and one buffer); -1 when no stream runs. Interface
// thread (the output-path table's timing query).
int gorlax_portaudio_timing(gorlax_out_timing* t);

// Interface thread, when the JACK server has gone (gorlax's own client was
// just closed; see gorlax_jack_set_server_lost_hook). PortAudio's JACK host
// API holds a client of that server for as long as PortAudio is initialized:
// closing it would fail (an assertion in PortAudio), and the next
// jack_client_open anywhere in the process frees it. So PortAudio is not
// terminated again in this run, and a stream through JACK counts as stopped
// by itself from now on (the fall-back leaves it behind).
void gorlax_portaudio_jack_lost();

// The stream callback: marks its thread as the output thread and makes one
// block into `output`. Always returns paContinue.
int process(const void* input, void* output, unsigned long n, const PaStreamCallbackTimeInfo* time_info,
            PaStreamCallbackFlags status_flags, void* user_data);

// One block of n samples into out, on the output thread (the callback's whole
// work; tests drive it directly).
void gorlax_portaudio_pass(float* out, const int n);
// Number of blocks made by the callback since the program started.
unsigned long gorlax_portaudio_blocks();
