// Start-up with output fall-back, and the switches that both interfaces use
// (output path, generator, stop). The state they work on is in
// core/gorlax_state.h.
#pragma once

#include <cstdio>

#include "core/gorlax_state.h"
// The generator list that gorlax_switch_method and release_klavier_control
// go through; the panels install their self-control setters there.
#include "generators/gorlax_generators.h"
// The output paths that start-up and the switches go through, and the
// buffer allocation with which each path starts.
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_out_paths.h"


// Reads the command line: options (words starting with "-") anywhere, and
// the first other word, which chooses output and interface ("aon", ...; any
// word it does not know, like none, gives PortAudio and the window).
// Returns 0 to go on; 1 when the usage text ("aolist", -h, --help) or the
// version (--version) was printed on standard output (the program ends with
// status 0); 2 for an unknown option or a --frames value that is not a whole
// number from 64 to 1024, after a message and the usage text on standard
// error (the program ends with status 2). PortAudio's frames per buffer come
// from --frames N (or --frames=N), else GORLAX_FRAMES (a wrong value is said
// on standard error and 1024 kept), else 1024.
int gorlax_parse_args(int argc, char** argv, out_method* out, interface_type* ui);
// The command words ("aolist" prints them alone) and, with_options, the
// options.
void gorlax_print_usage(std::FILE* to, bool with_options);
// Whether the last gorlax_parse_args saw --desktop (a start from the desktop
// entry, whose patches and recordings go to the user data folder).
bool gorlax_desktop_start();
// Whether the JACK output is to connect its ports to the system's when it
// starts: yes, unless the last gorlax_parse_args saw --no-connect or
// GORLAX_JACK_CONNECT=0 (a value other than 0 or 1 is said on standard error
// and the default kept).
bool gorlax_jack_connect_wanted();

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

// Called by the interface thread every few tenths of a second (the terminal
// between polls of its input, the window from a main-loop timer). If the
// running output path has stopped by itself (a failed sound device) it says
// so and falls back to the other paths as start-up does, the held notes
// going on. Then it lets every path that depends on a server look for it
// (see out_path::available). Returns 1 when the output path was changed,
// else 0.
int gorlax_interface_check();

// SIGINT and SIGTERM end the terminal interface like the end of its input:
// the handlers (installed without SA_RESTART, so that a blocking read
// returns) only note the signal, which gorlax_end_signal() then gives (0
// while none came).
void gorlax_catch_end_signals();
int gorlax_end_signal();
