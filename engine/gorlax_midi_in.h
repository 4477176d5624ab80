// MIDI input: the bytes of an input port's events become note on, note off
// and "all notes off" actions; the thread that reads the port (JACK's process
// thread) puts them into a lock-free single-producer ring and wakes the
// interface thread through a descriptor, and the interface thread applies
// them with note_on / note_off, as the keys do.
#pragma once

#include <cstddef>
#include <cstdint>

enum class midi_action : std::uint8_t { note_on, note_off, all_off, controller };

struct midi_event {
  midi_action action;
  std::uint8_t note;  // 0 ... 127 (0 for all_off; the controller's number)
  std::uint8_t value = 0;  // controller: its value 0 ... 127
};

// Parser state of one port: the running status (the last channel message's
// status byte, 0 for none). Belongs to the thread that reads the port.
struct midi_parser {
  std::uint8_t running = 0;
};

using midi_sink = void (*)(void* ctx, midi_event e);

// Parses the bytes of one event. Every complete note-on (velocity 0 counts
// as note-off), note-off, controller 123 ("all notes off") or 120 ("all
// sound off") as all_off, and every other controller change as controller,
// on any channel, goes to sink; everything else is skipped:
// other channel messages, system exclusive (up to F7 or the next status
// byte), system common and real-time bytes, data bytes without a status. A
// message cut off by the end of the event is dropped; the running status
// carries over to the next event, as in a MIDI byte stream. Allocates
// nothing, takes no lock, prints nothing.
void gorlax_midi_parse(midi_parser* parser, const std::uint8_t* data, std::size_t size, midi_sink sink, void* ctx);

// Creates the wake-up descriptor once (interface thread, at start-up).
// 0, or -1 when it cannot be made (MIDI then reaches nobody, and says so).
int gorlax_midi_in_init();
// The descriptor that becomes readable when actions wait (-1 before the
// init or when it failed). The terminal polls it, the window watches it.
int gorlax_midi_in_fd();

// Room of the ring between the port's thread and the interface thread.
constexpr std::size_t midi_ring_slots = 4096;

// Producer side (the one thread that reads the port): queues one action;
// false when the ring is full (the action is dropped and counted).
bool gorlax_midi_push(midi_event e);
// Producer side: makes the descriptor readable (one non-blocking write).
void gorlax_midi_wake();
// The parser's sink that queues into the ring (ctx unused).
void gorlax_midi_push_sink(void* ctx, midi_event e);

// Interface thread: empties the descriptor and applies every queued action
// in order: note_on / note_off, "all notes off" as note_off of every
// sounding note, controller changes into MIDI control's latest-value slots
// (gorlax_midi_cc_receive), which go through their setters once at the end
// (gorlax_midi_cc_apply). Returns the number of actions taken from the ring.
// Reports actions dropped since the last call.
int gorlax_midi_dispatch();
