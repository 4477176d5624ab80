// Start-up with output fall-back, and the switches that both interfaces use
// (output path, generator, stop). The state they work on is in
// core/gorlax_state.h.
#pragma once

#include "core/gorlax_state.h"
// The generator list that gorlax_switch_method and release_klavier_control
// go through; the panels install their self-control setters there.
#include "generators/gorlax_generators.h"
// The output paths that start-up and the switches go through, and the
// buffer allocation with which each path starts.
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_out_paths.h"


// Reads argv[1]. Returns 1 when the usage text was printed ("aolist").
int gorlax_parse_args(int argc, char** argv, out_method* out, interface_type* ui);
void gorlax_print_usage();

// Start-up steps after the command line: seed the random source, prepare the
// mixer, oscilloscope capture and recorder, start the requested output path
// with fall-back, print the start line, select Chain, build the note table
// and prepare the Samplecast and Spratz generators.
void gorlax_start_engine(out_method requested);

int gorlax_switch_backend(const int val);
void shutdown_stuff();
int gorlax_switch_method(const int val);
void release_klavier_control(const int value);
