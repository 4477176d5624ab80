#include "engine/gorlax_device_block.h"

#include <algorithm>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "record/gorlax_out_txt.h"

namespace {

constexpr int kBlock = 1024;
// Blocks of one period kept for the recorder: periods up to 8192 frames
// (and any lead-out block they complete); a longer period hands the rest
// over at once.
constexpr int kPendingBlocks = 9;

// Output thread (atomic state aside): the lead-out under way, and the
// recorder's block being filled and those filled in this period. A lead-out lasts kBlock frames whatever the
// periods; its fade goes linearly from 1 to (nearly) 0 by equal steps.
struct device_state {
  int lead_left = 0;
  float fact = 1.0f;
  float last = 0.0f;  // the last faded sample, for the trace line
  float rec[kBlock];
  int rec_fill = 0;
  // Whole blocks for the recorder, handed over once the engine lock is
  // released (the recorder's report callbacks may start notes).
  float done[kPendingBlocks][kBlock];
  int done_count = 0;
  int nonfinite = 0;  // in the current period
};
device_state dev;

// The recorder gets whole blocks, whatever the periods.
void record(const float* s, int n) {
  while (n > 0) {
    const int c = std::min(n, kBlock - dev.rec_fill);
    std::copy_n(s, c, dev.rec + dev.rec_fill);
    dev.rec_fill += c;
    s += c;
    n -= c;
    if (dev.rec_fill == kBlock) {
      if (dev.done_count < kPendingBlocks)
        std::copy_n(dev.rec, kBlock, dev.done[dev.done_count++]);
      else
        outTxtCopy(kBlock, dev.rec);
      dev.rec_fill = 0;
    }
  }
}

// Frames of silence (nothing sounds, no lead-out under way).
void silence(float* out, const int n) {
  if (buff_leere == 0 && oszill_drawn == 0) {
    gtrace("OSZ %i\n", 0);
    oszill_drawn = 1;
  }
  if (buff_leere == 1) {
    gtrace("F W A R T E = %i\n", n);
    buff_leere = 0;
    oszill_drawn = 0;
  }
  std::fill_n(out, n, 0.0f);
  record(out, n);
}

// Frames of the lead-out: the mix goes on without voices (it repeats itself
// scaled by the volume), the device's copy faded. At its end the play status
// goes to 0, unless a note has started meanwhile.
int lead_out(float* out, const int n, const int status) {
  if (dev.lead_left == 0) {
    dev.lead_left = kBlock;
    dev.fact = 1.0f;
  }
  const int c = std::min(n, dev.lead_left);
  dev.nonfinite += misch_render_held(out, c);
  record(out, c);
  const float step = 1.0f / static_cast<float>(kBlock - 1);
  for (int i = 0; i < c; ++i) {
    out[i] *= dev.fact;
    dev.fact -= step;
  }
  dev.last = out[c - 1];
  dev.lead_left -= c;
  if (dev.lead_left == 0) {
    gtrace("E N V E L O P E %i %f fact=%f\n", kBlock, static_cast<double>(dev.last), static_cast<double>(dev.fact));
    buff_leere = 1;
    int expected = status;
    playsth.compare_exchange_strong(expected, 0);
  }
  return c;
}

// Frames between two note actions: each stretch goes by the play status.
void span(float* out, int n) {
  while (n > 0) {
    const int status = playsth.load();
    int c = n;
    if (status > 0) {
      dev.lead_left = 0;
      dev.nonfinite += misch_render_held(out, n);
      record(out, n);
      buff_leere = 2;
    } else if (status < 0) {
      c = lead_out(out, n, status);
    } else {
      dev.lead_left = 0;
      silence(out, n);
    }
    out += c;
    n -= c;
  }
}

void apply(const midi_event& e) {
  switch (e.action) {
    case midi_action::note_on:
      gtrace("MIDI note on %i\n", e.note);
      note_on_held(e.note);
      break;
    case midi_action::note_off:
      gtrace("MIDI note off %i\n", e.note);
      note_off_held(e.note);
      break;
    case midi_action::all_off:
      gtrace("MIDI all notes off\n");
      misch_all_off_held();
      break;
    case midi_action::controller: break;
  }
}

}  // namespace

void gorlax_device_run(float* out, const int n, const device_note* notes, const int count) {
  if (n <= 0) return;
  dev.nonfinite = 0;
  {
    std::lock_guard<std::mutex> lock(misch_engine_mutex());
    int pos = 0;
    for (int i = 0; i < count; ++i) {
      const int at = std::clamp(notes[i].frame, pos, n - 1);
      span(out + pos, at - pos);
      pos = at;
      apply(notes[i].event);
    }
    span(out + pos, n - pos);
  }
  for (int b = 0; b < dev.done_count; ++b) outTxtCopy(kBlock, dev.done[b]);
  dev.done_count = 0;
  static bool had_nonfinite = false;  // output thread
  if (dev.nonfinite > 0 && !had_nonfinite)
    gtrace("%i samples of the mix were not finite numbers (a generator's values overflow); they are played as "
           "silence.\n",
           dev.nonfinite);
  had_nonfinite = dev.nonfinite > 0;
}

void gorlax_device_pass(float* out, const int n) { gorlax_device_run(out, n, nullptr, 0); }

void gorlax_device_reset() {
  dev.lead_left = 0;
  dev.rec_fill = 0;
}
