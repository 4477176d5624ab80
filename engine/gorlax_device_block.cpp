#include "engine/gorlax_device_block.h"

#include <algorithm>
#include <new>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_pages.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "record/gorlax_out_txt.h"

namespace {

constexpr int kBlock = device_lead_out_frames;
// Blocks of one period kept for the recorder: periods up to 8192 frames
// (and any lead-out block they complete); a longer period hands the rest
// over at once.
constexpr int kPendingBlocks = 9;

// Output thread (atomic state aside): the lead-out under way, and the
// recorder's block being filled and those filled in this period. A lead-out lasts kBlock frames whatever the
// periods; its fade goes linearly from 1 to (nearly) 0 by equal steps.
struct device_state {
  // The block state of the path (`buff_leere`, `oszill_drawn` for the
  // program's engine).
  std::atomic<int> own_block_state{0};
  std::atomic<int> own_drawn{0};
  std::atomic<int>* block_state = &own_block_state;
  std::atomic<int>* drawn = &own_drawn;
  bool had_nonfinite = false;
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
struct default_device_state : device_state {
  default_device_state() {
    block_state = &buff_leere;
    drawn = &oszill_drawn;
  }
};
default_device_state default_device;
thread_local device_state* device_in_use __attribute__((tls_model("initial-exec"))) = nullptr;

device_state& D() { return device_in_use ? *device_in_use : default_device; }

// The recorder gets whole blocks, whatever the periods.
void record(const float* s, int n) {
  device_state& d = D();
  while (n > 0) {
    const int c = std::min(n, kBlock - d.rec_fill);
    std::copy_n(s, c, d.rec + d.rec_fill);
    d.rec_fill += c;
    s += c;
    n -= c;
    if (d.rec_fill == kBlock) {
      if (!misch_feeds_taps()) {
        // Only the program's engine is recorded.
      } else if (d.done_count < kPendingBlocks)
        std::copy_n(d.rec, kBlock, d.done[d.done_count++]);
      else
        outTxtCopy(kBlock, d.rec);
      d.rec_fill = 0;
    }
  }
}

// Frames of silence (nothing sounds, no lead-out under way).
void silence(float* out, const int n) {
  device_state& d = D();
  if (*d.block_state == 0 && *d.drawn == 0) {
    gtrace("OSZ %i\n", 0);
    *d.drawn = 1;
  }
  if (*d.block_state == 1) {
    gtrace("F W A R T E = %i\n", n);
    *d.block_state = 0;
    *d.drawn = 0;
  }
  std::fill_n(out, n, 0.0f);
  record(out, n);
}

// Frames of the lead-out: the mix goes on without voices (it repeats itself
// scaled by the volume), the device's copy faded. At its end the play status
// goes to 0, unless a note has started meanwhile.
int lead_out(float* out, const int n, const int status) {
  device_state& d = D();
  if (d.lead_left == 0) {
    d.lead_left = kBlock;
    d.fact = 1.0f;
  }
  const int c = std::min(n, d.lead_left);
  d.nonfinite += misch_render_held(out, c);
  record(out, c);
  const float step = 1.0f / static_cast<float>(kBlock - 1);
  for (int i = 0; i < c; ++i) {
    out[i] *= d.fact;
    d.fact -= step;
  }
  d.last = out[c - 1];
  d.lead_left -= c;
  if (d.lead_left == 0) {
    gtrace("E N V E L O P E %i %f fact=%f\n", kBlock, static_cast<double>(d.last), static_cast<double>(d.fact));
    *d.block_state = 1;
    int expected = status;
    misch_play_status().compare_exchange_strong(expected, 0);
  }
  return c;
}

// Frames between two note actions: each stretch goes by the play status.
void span(float* out, int n) {
  device_state& d = D();
  while (n > 0) {
    const int status = misch_play_status().load();
    int c = n;
    if (status > 0) {
      d.lead_left = 0;
      d.nonfinite += misch_render_held(out, n);
      record(out, n);
      *d.block_state = 2;
    } else if (status < 0) {
      c = lead_out(out, n, status);
    } else {
      d.lead_left = 0;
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
  device_state& d = D();
  if (n < 0 || (n == 0 && count == 0)) return;
  d.nonfinite = 0;
  {
    EnginePeriodLock lock;
    if (!lock.held()) {
      // Only while an output path starts or stops can another thread hold
      // the engine: this period is silence.
      std::fill_n(out, n, 0.0f);
      return;
    }
    // A change handed over by another thread applies first, at frame 0.
    gorlax_engine_serve_held();
    int pos = 0;
    for (int i = 0; i < count; ++i) {
      const int at = n > 0 ? std::clamp(notes[i].frame, pos, n - 1) : 0;
      span(out + pos, at - pos);
      pos = at;
      apply(notes[i].event);
    }
    span(out + pos, n - pos);
  }
  for (int b = 0; b < d.done_count; ++b) outTxtCopy(kBlock, d.done[b]);
  d.done_count = 0;
  if (d.nonfinite > 0 && !d.had_nonfinite)
    gtrace("%i samples of the mix were not finite numbers (a generator's values overflow); they are played as "
           "silence.\n",
           d.nonfinite);
  d.had_nonfinite = d.nonfinite > 0;
}

void gorlax_device_pass(float* out, const int n) { gorlax_device_run(out, n, nullptr, 0); }

void gorlax_device_reset() {
  device_state& d = D();
  d.lead_left = 0;
  d.rec_fill = 0;
}

void* device_state_create() { return gorlax_pages_new<device_state>(); }
void device_state_destroy(void* state) { gorlax_pages_delete(static_cast<device_state*>(state)); }
void* device_state_enter(void* state) {
  device_state* previous = device_in_use;
  device_in_use = static_cast<device_state*>(state);
  return previous;
}
