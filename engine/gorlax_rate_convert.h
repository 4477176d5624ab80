// The engine's sound at any sample rate. The engine makes its samples at
// 48000 Hz (the inner rate) and nowhere else; an outlet that runs at another
// rate R (a JACK server, a plugin host, a render at --rate) asks a converter
// for blocks of outer frames, and the converter has the engine render the
// inner frames those blocks need and brings them to R with a band-limited
// polyphase filter (zita-resampler, 2 x 32 taps at the lower of the two
// rates). At 48000 Hz it passes everything straight through: the source
// renders into the outlet's buffer, the same samples bit for bit.
//
// Usage (a plugin's run(), a JACK process callback, the offline render):
//
//   // Off the audio thread (it allocates): for the outlet's rate and the
//   // longest block it will ask for (longer ones are taken in pieces).
//   std::string why;
//   rate_convert* c = rate_convert_create(44100, 8192, rate_convert_timing::live, &why);
//   if (!c) report(why);
//   // A plugin reports rate_convert_latency(c) on its latency port, a JACK
//   // client adds it to its ports' latency ranges.
//
//   // On the audio thread, each block of n >= 1 outer frames, with the
//   // block's note actions at outer frames 0 ... n - 1 (earlier ones first):
//   rate_convert_run(c, out, n, notes, count, render, ctx);
//
//   // where render has the engine make inner frames, for example
//   void render(void* ctx, float* inner, int frames, const device_note* notes, int count) {
//     gorlax_engine_run(static_cast<gorlax_engine*>(ctx), inner, frames, notes, count);
//   }
//
// The converter calls render with the inner frames the block needs (in one
// or more pieces, in order), each note moved to the inner frame where it
// applies. A piece may have 0 frames and notes: they apply before the next
// inner frame (when a block is shorter than one inner frame, at 96000 Hz and
// above). rate_convert_run allocates nothing, takes no lock and prints
// nothing. A converter belongs to one thread at a time.
#pragma once

#include <string>

#include "engine/gorlax_device_block.h"

constexpr int rate_convert_inner_rate = 48000;
constexpr int rate_convert_rate_min = 22050;
constexpr int rate_convert_rate_max = 192000;

enum class rate_convert_timing {
  // The notes of a block come with it (JACK, a plugin): a note at outer frame
  // f sounds from outer frame f + rate_convert_delay() on, as the engine at
  // 48000 Hz would sound it from the inner frame that f maps to.
  live,
  // The source knows what comes (the render of a file): outer frame k is the
  // inner time k * 48000 / R exactly, without delay; the source is asked for
  // inner frames ahead of the outer ones (half the filter's length), so notes
  // passed to rate_convert_run would come that much late: such a source
  // applies its own notes at their inner frames.
  aligned,
};

using rate_convert_source = void (*)(void* ctx, float* inner, int frames, const device_note* notes, int count);

struct rate_convert;

// A converter from 48000 Hz to outer_rate (rate_convert_rate_min ... _max)
// for blocks of up to largest_block frames (>= 1). Null, with the reason in
// *why (a sentence without its full stop), for a rate out of range or one
// the filter cannot take, or when memory is short.
rate_convert* rate_convert_create(int outer_rate, int largest_block, rate_convert_timing timing, std::string* why);
void rate_convert_destroy(rate_convert* c);

// Back to a fresh start (a new stream: a plugin's activate()), without
// allocating.
void rate_convert_reset(rate_convert* c);

int rate_convert_outer_rate(const rate_convert* c);
// True at 48000 Hz: no filter, no delay, the source renders into out.
bool rate_convert_passes_through(const rate_convert* c);

// How much later than at 48000 Hz a note sounds, in outer frames: half the
// filter's length, 32 inner frames (more below 48000 Hz: 36 at 44100, 72 at
// 22050; 0.67 ms to 1.5 ms), 0 when aligned or passing through. rate_convert_latency rounds it to whole
// frames.
double rate_convert_delay(const rate_convert* c);
int rate_convert_latency(const rate_convert* c);

// Inner frames that the next rate_convert_run of n (<= largest_block) outer
// frames renders, and the inner frame of that block (0 ... that count; the
// count: after its last inner frame, before the next block's first) where a
// note at its outer frame f applies.
int rate_convert_inner_frames(const rate_convert* c, int n);
int rate_convert_inner_frame(const rate_convert* c, int n, int f);

// n outer frames into out (see the usage above). Notes outside 0 ... n - 1
// are taken at the nearest end, notes out of order at the frame of the one
// before them.
void rate_convert_run(rate_convert* c, float* out, int n, const device_note* notes, int count,
                      rate_convert_source render, void* ctx);
