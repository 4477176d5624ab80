// The JACK client "gorlax": an audio output port "out" and a MIDI input port
// "midi_in". The client is opened whenever a JACK server answers, whatever
// output path runs, so that MIDI notes reach the mixer in every mode; the
// audio port carries the mix only while JACK is the output path.
//
// Under JACK the server decides the period: each process call renders that
// period, MIDI notes at their own frames (each voice keeps its 1024-frame
// rhythm, so a note's samples are those of the other paths). The engine
// plays at 48000 Hz; a server at another rate (22050 ... 192000 Hz) gets
// its sound through the rate converter, whose delay the ports' latency
// ranges report.
#pragma once

#include "engine/gorlax_device_block.h"
#include "engine/gorlax_out_paths.h"

#include <jack/jack.h>

// Interface thread: opens the client if a JACK server answers (none is
// started), registers both ports and activates it. 0 open, -1 no server.
// libjack's open runs on a thread of its own and is waited for 2 s at most
// (a server that does not answer holds it); one that returns later is taken
// by a later gorlax_jack_available.
int gorlax_jack_open();
// Interface thread: 1 while the client is open and its server answers.
// Closes a client whose server has gone away; without a client it tries to
// open one, at most once in two seconds (a failed try costs libjack several
// milliseconds), waiting 1 s for it at most (then the open under way is
// looked at again at each call). Watches the process cycles: says once
// when they have not come for 2 s (the server does not answer) and once when
// they come again.
int gorlax_jack_available();
// Interface thread: 1 while the open client's server does not answer (see
// gorlax_jack_available). Anything that would open a JACK client then (the
// start of PortAudio, whose JACK host API does) would wait for that server.
int gorlax_jack_not_answering();
// Interface thread: closes the client if its server has gone away and the
// path does not run; 1 when it did. It must happen before anything in this
// process opens a JACK client again: libjack's jack_client_open frees every
// client of a server that has gone (and a later close of ours would free it
// a second time). So the path's stop and PortAudio's start call it first.
int gorlax_jack_release_dead();
// Called (interface thread) right after gorlax_jack_release_dead closed the
// client of a lost server, before this module opens a client again: the
// other JACK clients of the process (PortAudio's) must let go of that server
// now. Null: none.
void gorlax_jack_set_server_lost_hook(void (*hook)());
// Interface thread: stops the output path if it runs and closes the client
// (bounded: 3 s). A client whose server does not answer is left open. The
// next gorlax_jack_available looks for a server at once.
void gorlax_jack_close();

// The output path (interface thread). 0 started, 1 failed (no server, or a
// server at a rate gorlax cannot convert to, or no memory for the buffers).
int gorlaxInitJack();
// Does nothing when the path does not run. When it returns, the process
// callback makes no block any more.
void gorlax_jack_shutdown();
// 1 when the running path's server has gone away (or shut gorlax out), 2
// when it does not answer (no process cycle for 2 s), else 0.
int gorlax_jack_stopped_by_itself();
// The running JACK output's period and latency (the period and the
// playback latency range's greatest value of gorlax:out); -1 when the JACK
// output does not run. Interface thread (the output-path table's timing
// query).
int gorlax_jack_timing(gorlax_out_timing* t);

// With on (the default), the path's first start on a client connects "out"
// to the first two physical playback ports and every physical MIDI capture
// port to "midi_in" (the program: off with --no-connect or
// GORLAX_JACK_CONNECT=0). Interface thread, before the path starts.
void gorlax_jack_set_autoconnect(bool on);

// The audio part of the process callback, for a period of n frames with the
// MIDI input's note actions at their frames: silence while the path does not
// run (the notes then go to the interface thread), else the engine's period
// (gorlax_device_run).
void gorlax_jack_audio_pass(float* out, const int n, const device_note* notes, const int count);
// Periods rendered so far (output thread writes).
unsigned long gorlax_jack_periods();
// The process callback's runs since the program started.
unsigned long gorlax_jack_cycles();
