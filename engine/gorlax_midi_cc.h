// MIDI control: controller messages (CC) move the master volume, the
// generator choice and any parameter-table row of the current generator.
//
// Threads: everything here runs on the interface thread (toolkit main loop
// or terminal loop). The port's thread never reaches it: it queues the
// controller messages into the MIDI input's ring, and the ring's dispatch
// (gorlax_midi_dispatch) hands each one to gorlax_midi_cc_receive, which only
// writes the binding's latest-value slot. The end of the dispatch runs
// gorlax_midi_cc_apply: each slot that holds a value goes once through the
// checked setter, however many messages arrived for it. Panels read the
// model back when gorlax_midi_cc_moved() has advanced.
//
// A binding ties one controller number (any channel) to one target. A
// target has at most one controller; a controller moves at most one
// target at a time (a parameter row moves only while its generator is the
// current one, so one controller may move a row of each generator).
// Controllers 120 ... 127 are channel mode messages (120 and 123 end every
// note) and are never bound. Before anything is learnt (no bindings file),
// controller 7 moves the master volume.
//
// Bindings are kept in "midi_cc" in the user's config folder
// ($XDG_CONFIG_HOME/gorlax, else ~/.config/gorlax), one line per binding:
//   <controller> volume | <controller> generator | <controller> <word> <key>[<element>]
// with <word> the generator's terminal word. Written atomically (a temporary
// file, fsync, rename); a damaged file is reported and ignored, and the next
// save moves it aside (midi_cc.damaged, .damaged.1 ...) with a message
// rather than replacing it.
#pragma once

#include <string>
#include <vector>

#include "engine/gorlax_misch.h"
#include "generators/gorlax_param.h"

enum class cc_kind : unsigned char { none, volume, generator, param };

struct cc_target {
  cc_kind kind = cc_kind::none;
  int generator = 0;  // param: generator number
  int row = 0;        // param: row of that generator's table
  int element = 0;    // param: element of an array row
  bool operator==(const cc_target&) const = default;
};

struct cc_binding {
  int controller;
  cc_target target;
};

// The master volume's range as a controller moves it.
constexpr double midi_cc_volume_max = misch_volume_max;

// The value a controller value 0 ... 127 means for a row: a float or int
// scaled onto min ... max (ints rounded), on/off at 64, a choice by equal
// steps over its options.
double gorlax_midi_cc_scale(const gorlax_param& p, int value);
// The list position a controller value chooses among the generators.
int gorlax_midi_cc_generator_position(int value);

// The target's name as the terminal and the file know it: "volume",
// "generator", "<word> <key>" or "<word> <key>[<element>]".
std::string gorlax_midi_cc_target_name(const cc_target& t);
// The target named `name` for the generator `number`: "volume",
// "generator", a key of that generator's table, or "<key>[<element>]" for
// an array row. kind none when there is no such target.
cc_target gorlax_midi_cc_target_of(int number, const std::string& name);

// Interface thread: a controller message arrived (0 ... 127 each).
void gorlax_midi_cc_receive(int controller, int value);
// Interface thread: every waiting slot through its setter; the number of
// setter calls.
int gorlax_midi_cc_apply();

// Learning: the next controller message binds its controller to `t`
// (replacing t's binding and any binding that would move another target at
// the same time), saves the bindings and says so. A new learn replaces a
// waiting one.
void gorlax_midi_cc_learn(const cc_target& t);
bool gorlax_midi_cc_learning();
// Binds directly, as a learnt message would; false (with a message) for a
// controller outside 0 ... 119.
bool gorlax_midi_cc_bind(int controller, const cc_target& t);
// Removes t's binding and saves; false when it had none.
bool gorlax_midi_cc_forget(const cc_target& t);
// The controller bound to t, or -1.
int gorlax_midi_cc_of(const cc_target& t);
std::vector<cc_binding> gorlax_midi_cc_bindings();
// Prints one line per binding (the terminal's list).
void gorlax_midi_cc_print();

// Advances whenever a controller moved a value (panels follow it) and
// whenever the bindings change (tooltips follow them).
unsigned long gorlax_midi_cc_moved();
unsigned long gorlax_midi_cc_bindings_version();
// Controller messages received and setter calls made, since start.
unsigned long gorlax_midi_cc_received();
unsigned long gorlax_midi_cc_applied();

// How the generator choice switches: the window installs its own (its radio
// and panel follow); else the default that the engine installs at start-up
// (gorlax_switch_method). Without either a generator controller does nothing.
void gorlax_midi_cc_set_switch(void (*fn)(int position));
void gorlax_midi_cc_set_default_switch(void (*fn)(int position));

// The bindings file's path ("" when neither XDG_CONFIG_HOME nor HOME gives a
// folder).
std::string gorlax_midi_cc_path();
// Reads the bindings file (start-up): the defaults when there is none; a
// damaged one is reported and ignored. 0 read or absent, -1 damaged or
// unreadable.
int gorlax_midi_cc_load();
// Writes the bindings file atomically; 0 on success (also called by learn
// and forget).
int gorlax_midi_cc_save();
// Back to the defaults (controller 7 on the volume), nothing learning,
// without touching the file (tests and start-up).
void gorlax_midi_cc_reset();
