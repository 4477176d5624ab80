// The periods of a device output path (PortAudio, JACK): silence or the mix,
// the same samples to the device and to the text recorder, and a 1024-frame
// linear fade of the device's copy once the last note has ended. A period
// may have any length; notes that arrive with it (MIDI) sound from their own
// frame.
#pragma once

#include "engine/gorlax_midi_in.h"

// Frames of the lead-out after the last note has ended.
constexpr int device_lead_out_frames = 1024;

// A note action at a frame of the period.
struct device_note {
  int frame;  // 0 ... n - 1; earlier ones first
  midi_event event;
};

// One period of n samples into out, on the output thread: the notes are
// applied at their frames (note on, note off, all notes off; anything else
// is ignored), the frames between them rendered; a change handed over by
// another thread (core/gorlax_lock.h) applies at the period's start. The
// recorder gets the mix (without the fade) in whole 1024-frame blocks.
// Allocates nothing, touches no file; while the engine serves it only tries
// the engine lock (a period without it is silence), else it waits for it.
// A period of 0 frames only applies its notes (they take effect before the
// next period's first frame).
void gorlax_device_run(float* out, const int n, const device_note* notes, const int count);
// gorlax_device_run without notes.
void gorlax_device_pass(float* out, const int n);
// A new start for the next path (create_buffers, while no output thread
// runs): no lead-out under way, the recorder's block empty.
void gorlax_device_reset();

// The device state of an engine of its own (engine/gorlax_instance.h): its
// lead-out, block state and recorder block. Made and freed off the audio
// thread; `device_state_enter` makes one (null: the program's own) the
// calling thread's and returns the one before.
void* device_state_create();
void device_state_destroy(void* state);
void* device_state_enter(void* state);
