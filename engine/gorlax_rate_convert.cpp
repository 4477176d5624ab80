#include "engine/gorlax_rate_convert.h"

#include <zita-resampler/resampler.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

namespace {

// Half the filter's length in samples of the lower rate (zita-resampler's
// hlen: 32 is its high-quality setting; it lengthens the filter by the ratio
// when it lowers the rate, so that the cut-off follows the outer Nyquist
// frequency).
constexpr unsigned kHalfLength = 32;
// Notes handed to the source at once; more in one block are handed over in
// further pieces.
constexpr int kPieceNotes = 256;

}  // namespace

// Owned by the thread that runs it (the audio thread once it plays).
//
// The clocks: outer frames made so far (`outer_done`) and inner frames
// rendered so far (`inner_done`). The filter takes its input lazily: to make
// outer frame k (from 0) it must hold the virtual inputs up to
// floor(k * inner / outer) + 2 * half (virtual: `prefill` zeros come first).
// So after `o` outer frames it has taken exactly
//   taken(o) = floor((o - 1) * inner / outer) + 2 * half - prefill   (o >= 1)
// inner frames, and each run renders exactly taken(end) - taken(start) of
// them: nothing waits between runs, nothing is rendered twice. Output k is
// the filter centred on virtual input k * inner / outer + half - 1, that is
// inner frame k * inner / outer - (prefill - half + 1):
// - live: prefill = 2 * half - 1, a delay of half inner frames. After outer
//   frame o the filter has taken the inner frames before
//   floor((o - 1) * inner / outer) + 1, which is never past ceil(o * inner /
//   outer): a note at outer frame o applies at exactly that inner frame, the
//   first at or after its own time, whatever the blocks. It falls into its
//   block's inner frames, or just after the last of them (then it goes to
//   the source with 0 frames, before the next block).
// - aligned: prefill = half - 1, no delay; each run renders half + 1 inner
//   frames ahead.
struct rate_convert {
  int outer_rate = 0;
  int largest = 0;
  rate_convert_timing timing = rate_convert_timing::live;
  bool through = false;
  // inner / outer = p / q, reduced.
  std::int64_t p = 1, q = 1;
  unsigned half = 0;
  unsigned prefill = 0;
  Resampler filter;
  unsigned zeros_left = 0;  // of the prefill, fed before the first inner frame
  std::int64_t outer_done = 0;
  std::int64_t inner_done = 0;
  std::vector<float> inner;  // one block's inner frames
  device_note piece[kPieceNotes];
};

namespace {

// Inner frames the filter has taken after `o` outer frames.
std::int64_t taken(const rate_convert* c, std::int64_t o) {
  if (o <= 0) return 0;
  return (o - 1) * c->p / c->q + 2 * static_cast<std::int64_t>(c->half) - c->prefill;
}

// The inner frame (from the stream's start) where a note at outer frame o
// applies: the first at or after o's time, and not one rendered already.
std::int64_t inner_of(const rate_convert* c, std::int64_t o) {
  return std::max((o * c->p + c->q - 1) / c->q, c->inner_done);
}

// The note at outer frame f of a block of n, as an inner frame 0 ... m of
// the block's m (m: after its last one), never before `floor`.
int mapped(const rate_convert* c, int f, int n, int m, int floor) {
  const std::int64_t at = inner_of(c, c->outer_done + std::clamp(f, 0, n - 1)) - c->inner_done;
  return std::max(floor, static_cast<int>(std::min<std::int64_t>(at, m)));
}

// Renders the m inner frames of a block of n outer frames into c->inner,
// with its notes at their inner frames: in pieces of at most kPieceNotes
// notes, each piece ending where the next one's first note applies; notes
// that apply where a piece ends go to the source in a piece of 0 frames.
void render_inner(rate_convert* c, int n, int m, const device_note* notes, int count, int shift,
                  rate_convert_source render, void* ctx) {
  int pos = 0;   // inner frames rendered
  int last = 0;  // the inner frame of the last note taken
  int i = 0;
  for (;;) {
    int k = 0;
    for (; i < count && k < kPieceNotes; ++i, ++k) {
      last = mapped(c, notes[i].frame - shift, n, m, last);
      c->piece[k] = {last, notes[i].event};
    }
    const int end = i < count ? mapped(c, notes[i].frame - shift, n, m, last) : m;
    int inside = k;
    while (inside > 0 && c->piece[inside - 1].frame >= end) --inside;
    for (int j = 0; j < k; ++j) c->piece[j].frame = j < inside ? c->piece[j].frame - pos : 0;
    if (end > pos) render(ctx, c->inner.data() + pos, end - pos, c->piece, inside);
    if (inside < k) render(ctx, c->inner.data() + end, 0, c->piece + inside, k - inside);
    pos = end;
    if (i >= count) break;
  }
}

// One block of n <= largest outer frames; a note's frame in it is its
// frame - shift.
void run_block(rate_convert* c, float* out, int n, const device_note* notes, int count, int shift,
               rate_convert_source render, void* ctx) {
  const int m = static_cast<int>(taken(c, c->outer_done + n) - taken(c, c->outer_done));
  render_inner(c, n, m, notes, count, shift, render, ctx);
  Resampler& f = c->filter;
  f.out_count = static_cast<unsigned>(n);
  f.out_data = out;
  if (c->zeros_left > 0) {
    f.inp_count = c->zeros_left;
    f.inp_data = nullptr;  // zeros
    f.process();
    c->zeros_left = f.inp_count;
  }
  f.inp_count = static_cast<unsigned>(m);
  f.inp_data = c->inner.data();
  f.process();
  // The arithmetic above gives the filter exactly what it takes; should it
  // ever fall short, the block is completed with silence, never left as it was.
  if (f.out_count > 0) std::fill_n(out + (n - static_cast<int>(f.out_count)), f.out_count, 0.0f);
  c->outer_done += n;
  c->inner_done += m;
}

}  // namespace

rate_convert* rate_convert_create(int outer_rate, int largest_block, rate_convert_timing timing, std::string* why) {
  if (outer_rate < rate_convert_rate_min || outer_rate > rate_convert_rate_max) {
    *why = "gorlax plays at " + std::to_string(rate_convert_rate_min) + " ... " +
           std::to_string(rate_convert_rate_max) + " Hz, not at " + std::to_string(outer_rate) + " Hz";
    return nullptr;
  }
  if (largest_block < 1) {
    *why = "a block of " + std::to_string(largest_block) + " frames is no block";
    return nullptr;
  }
  auto* c = new (std::nothrow) rate_convert;
  if (!c) {
    *why = "not enough memory for the rate converter";
    return nullptr;
  }
  c->outer_rate = outer_rate;
  c->largest = largest_block;
  c->timing = timing;
  c->through = outer_rate == rate_convert_inner_rate;
  if (c->through) return c;
  const std::int64_t g = std::gcd(rate_convert_inner_rate, outer_rate);
  c->p = rate_convert_inner_rate / g;
  c->q = outer_rate / g;
  try {
    if (c->filter.setup(rate_convert_inner_rate, static_cast<unsigned>(outer_rate), 1, kHalfLength) != 0) {
      *why = "the rate converter cannot turn 48000 Hz into " + std::to_string(outer_rate) +
             " Hz (a ratio of two whole numbers of which the second, reduced, is at most 1000 is needed)";
      delete c;
      return nullptr;
    }
    c->half = static_cast<unsigned>(c->filter.inpsize() / 2);
    c->prefill = timing == rate_convert_timing::live ? 2 * c->half - 1 : c->half - 1;
    // The most inner frames one block takes: the first block's start-up plus
    // its own share.
    const std::int64_t most = (static_cast<std::int64_t>(largest_block) * c->p + c->q - 1) / c->q + 2 * c->half;
    c->inner.assign(static_cast<std::size_t>(most), 0.0f);
  } catch (const std::bad_alloc&) {
    *why = "not enough memory for the rate converter";
    delete c;
    return nullptr;
  }
  rate_convert_reset(c);
  return c;
}

void rate_convert_destroy(rate_convert* c) { delete c; }

void rate_convert_reset(rate_convert* c) {
  c->outer_done = 0;
  c->inner_done = 0;
  if (c->through) return;
  c->filter.reset();
  c->zeros_left = c->prefill;
}

int rate_convert_outer_rate(const rate_convert* c) { return c->outer_rate; }
bool rate_convert_passes_through(const rate_convert* c) { return c->through; }

double rate_convert_delay(const rate_convert* c) {
  if (c->through || c->timing == rate_convert_timing::aligned) return 0.0;
  return static_cast<double>(c->half) * static_cast<double>(c->q) / static_cast<double>(c->p);
}

int rate_convert_latency(const rate_convert* c) { return static_cast<int>(rate_convert_delay(c) + 0.5); }

int rate_convert_inner_frames(const rate_convert* c, int n) {
  if (c->through) return n;
  return static_cast<int>(taken(c, c->outer_done + n) - taken(c, c->outer_done));
}

int rate_convert_inner_frame(const rate_convert* c, int n, int f) {
  if (c->through) return std::clamp(f, 0, n - 1);
  return mapped(c, f, n, rate_convert_inner_frames(c, n), 0);
}

void rate_convert_run(rate_convert* c, float* out, int n, const device_note* notes, int count,
                      rate_convert_source render, void* ctx) {
  if (n <= 0) return;
  if (c->through) {
    render(ctx, out, n, notes, count);
    return;
  }
  // A block longer than the longest goes in pieces of the longest, each
  // with the notes before its end (the last piece with the rest).
  int i = 0;
  for (int start = 0; start < n; start += c->largest) {
    const int len = std::min(c->largest, n - start);
    int j = i;
    if (start + len == n)
      j = count;
    else
      while (j < count && notes[j].frame < start + len) ++j;
    run_block(c, out + start, len, notes + i, j - i, start, render, ctx);
    i = j;
  }
}
