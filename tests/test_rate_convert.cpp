// The rate converter with a source of the tests' own that behaves as the
// engine does (its samples depend on the inner frame alone; a note switches
// it from the inner frame where the note applies): pitch, level and the
// audio band at the usual rates, the delay it reports, notes at their mapped
// inner frames whatever the blocks, thousands of notes in one block, no
// allocation in its run, the rates it refuses, and the aligned timing of
// the offline render.
#include "engine/gorlax_rate_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/alloc_count.h"

namespace {

constexpr int kInner = rate_convert_inner_rate;
constexpr int kLargest = 8192;
const int kRates[] = {22050, 44100, 88200, 96000, 192000};

// A sine or a step (held value), on from the start or from a note on,
// off from a note off; it keeps the inner frame of every note it is given.
struct Source {
  enum Shape { sine, step };
  Shape shape = sine;
  double freq = 440.0;
  double amp = 0.5;
  bool on = true;
  std::int64_t frame = 0;
  std::vector<std::int64_t> seen;
  bool in_order = true;  // notes inside their piece, earlier ones first

  Source() { seen.reserve(40000); }

  float value() const {
    if (!on) return 0.0f;
    if (shape == step) return static_cast<float>(amp);
    return static_cast<float>(amp * std::sin(2.0 * M_PI * freq * static_cast<double>(frame) / kInner));
  }
  void apply(const device_note& n) {
    if (seen.size() < seen.capacity()) seen.push_back(frame);
    on = n.event.action == midi_action::note_on;
  }
  static void render(void* ctx, float* inner, int frames, const device_note* notes, int count) {
    auto* s = static_cast<Source*>(ctx);
    for (int i = 0; i < count; ++i)
      if (notes[i].frame < (i > 0 ? notes[i - 1].frame : 0) || notes[i].frame > std::max(frames - 1, 0))
        s->in_order = false;
    int i = 0;
    for (int t = 0; t < frames; ++t, ++s->frame) {
      for (; i < count && notes[i].frame <= t; ++i) s->apply(notes[i]);
      inner[t] = s->value();
    }
    for (; i < count; ++i) s->apply(notes[i]);
  }
};

struct Note {
  std::int64_t frame;  // outer, from the start
  midi_action action;
};

// `frames` outer frames in blocks whose lengths go round `blocks`, each
// block with its notes.
std::vector<float> play(rate_convert* c, Source& s, std::int64_t frames, const std::vector<int>& blocks,
                        const std::vector<Note>& notes = {}) {
  std::vector<float> out(static_cast<std::size_t>(frames), 99.0f);
  std::vector<device_note> block_notes;
  block_notes.reserve(notes.size());
  std::size_t next = 0;
  std::size_t b = 0;
  for (std::int64_t pos = 0; pos < frames; ++b) {
    const int n = static_cast<int>(std::min<std::int64_t>(blocks[b % blocks.size()], frames - pos));
    block_notes.clear();
    for (; next < notes.size() && notes[next].frame < pos + n; ++next)
      block_notes.push_back({static_cast<int>(notes[next].frame - pos), {notes[next].action, 60}});
    rate_convert_run(c, out.data() + pos, n, block_notes.data(), static_cast<int>(block_notes.size()), Source::render,
                     &s);
    pos += n;
  }
  return out;
}

struct Converter {
  explicit Converter(int rate, rate_convert_timing timing = rate_convert_timing::live, int largest = kLargest) {
    std::string why;
    c = rate_convert_create(rate, largest, timing, &why);
    EXPECT_NE(c, nullptr) << why;
  }
  ~Converter() { rate_convert_destroy(c); }
  rate_convert* c = nullptr;
};

// Frequency from the upward zero crossings in [from, to), interpolated.
double frequency(const std::vector<float>& x, std::size_t from, std::size_t to, int rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t k = from + 1; k < to; ++k)
    if (x[k - 1] < 0.0f && x[k] >= 0.0f) {
      last = static_cast<double>(k - 1) + x[k - 1] / (x[k - 1] - x[k]);
      if (first < 0) first = last;
      ++cycles;
    }
  return cycles > 0 ? static_cast<double>(cycles) * rate / (last - first) : 0.0;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t k = from; k < to; ++k) sum += static_cast<double>(x[k]) * x[k];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// How many outer frames a sine of freq lags behind sin(2 pi freq k / rate),
// from its phase over whole cycles from `from` on.
double sine_lag(const std::vector<float>& x, std::size_t from, int cycles, double freq, int rate) {
  const double w = 2.0 * M_PI * freq / rate;
  const std::size_t len = static_cast<std::size_t>(std::lround(cycles * rate / freq));
  double s = 0, c = 0;
  for (std::size_t k = from; k < from + len; ++k) {
    s += x[k] * std::sin(w * static_cast<double>(k));
    c += x[k] * std::cos(w * static_cast<double>(k));
  }
  return std::atan2(-c, s) / w;
}

// Where a step from 0 to `amp` passes half its height (outer frames,
// interpolated), searching from `from`.
double half_way(const std::vector<float>& x, std::size_t from, double amp) {
  for (std::size_t k = from + 1; k < x.size(); ++k)
    if (x[k - 1] < amp / 2 && x[k] >= amp / 2) return static_cast<double>(k - 1) + (amp / 2 - x[k - 1]) / (x[k] - x[k - 1]);
  return -1.0;
}

// The inner frame where a note at outer frame o applies: the first at or
// after its time.
std::int64_t inner_frame(std::int64_t o, int rate) { return (o * kInner + rate - 1) / rate; }

TEST(RateConvert, PassesThroughAt48000BitForBit) {
  Converter conv(kInner);
  ASSERT_TRUE(conv.c);
  EXPECT_TRUE(rate_convert_passes_through(conv.c));
  EXPECT_EQ(rate_convert_delay(conv.c), 0.0);
  EXPECT_EQ(rate_convert_latency(conv.c), 0);
  const std::vector<Note> notes = {{500, midi_action::note_off}, {1500, midi_action::note_on}};
  Source a, b;
  const std::vector<float> converted = play(conv.c, a, 4000, {1000}, notes);
  std::vector<float> direct(4000);
  for (int pos = 0; pos < 4000; pos += 1000) {
    std::vector<device_note> dn;
    for (const Note& n : notes)
      if (n.frame >= pos && n.frame < pos + 1000) dn.push_back({static_cast<int>(n.frame - pos), {n.action, 60}});
    Source::render(&b, direct.data() + pos, 1000, dn.data(), static_cast<int>(dn.size()));
  }
  EXPECT_EQ(std::memcmp(converted.data(), direct.data(), direct.size() * sizeof(float)), 0);
}

// A 440 Hz sine keeps its pitch (far within 0.1 %) and its level at every
// rate, and tones across the audio band below each rate's Nyquist frequency
// keep their level.
TEST(RateConvert, ToneKeepsItsPitchAndLevelAcrossTheBand) {
  for (const int rate : kRates) {
    for (const double freq : {440.0, 100.0, 1000.0, 5000.0, 10000.0, 18000.0}) {
      if (freq > 0.45 * rate) continue;
      SCOPED_TRACE(std::to_string(rate) + " Hz, tone " + std::to_string(freq));
      Converter conv(rate);
      ASSERT_TRUE(conv.c);
      Source s;
      s.freq = freq;
      const std::vector<float> out = play(conv.c, s, rate + rate / 10, {1024});
      const std::size_t from = rate / 10, to = out.size();
      EXPECT_NEAR(frequency(out, from, to, rate) / freq, 1.0, 1e-5);
      const double db = 20.0 * std::log10(rms(out, from, to) / (s.amp / std::sqrt(2.0)));
      EXPECT_NEAR(db, 0.0, freq <= 10000.0 ? 0.01 : 0.1);
    }
  }
}

// What lies above the outer Nyquist frequency is filtered away, not folded
// back into the band: 16 kHz made at 48000 Hz, played at 22050 Hz.
TEST(RateConvert, NothingAboveTheOuterNyquistFoldsBack) {
  Converter conv(22050);
  ASSERT_TRUE(conv.c);
  Source s;
  s.freq = 16000.0;
  const std::vector<float> out = play(conv.c, s, 22050, {512});
  EXPECT_LT(20.0 * std::log10(rms(out, 2205, out.size()) / (s.amp / std::sqrt(2.0))), -80.0);
}

// The sound comes rate_convert_delay() outer frames after where the inner
// frames' times fall: a sine's phase, and the onset of a step that a note
// starts at its outer frame (half-way at the inner frame before it and the
// one it applies at).
TEST(RateConvert, DelayIsWhatItReports) {
  for (const int rate : kRates) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    Converter conv(rate);
    ASSERT_TRUE(conv.c);
    const double delay = rate_convert_delay(conv.c);
    EXPECT_GT(delay, 0.0);
    EXPECT_LT(delay / rate, 0.0016);  // under 1.6 ms
    EXPECT_EQ(rate_convert_latency(conv.c), std::lround(delay));
    Source sine;
    sine.freq = 100.0;  // the lag stays within half a period
    const std::vector<float> out = play(conv.c, sine, rate / 2, {256});
    EXPECT_NEAR(sine_lag(out, rate / 10, 30, sine.freq, rate), delay, 0.01);

    for (const std::int64_t at : {std::int64_t{1000}, std::int64_t{1001}, std::int64_t{1003}}) {
      Converter again(rate);
      Source steps;
      steps.shape = Source::step;
      steps.on = false;
      const std::vector<float> onset = play(again.c, steps, 3000, {64}, {{at, midi_action::note_on}});
      const double want = (static_cast<double>(inner_frame(at, rate)) - 0.5) * rate / kInner + delay;
      EXPECT_NEAR(half_way(onset, 0, steps.amp), want, 0.1) << "note at " << at;
    }
  }
}

// Notes reach the source at exactly the inner frame their outer frame maps
// to, in order and inside their piece, with blocks of any length from 1 to
// beyond the largest (in pieces then), and the samples do not depend on the
// blocks.
TEST(RateConvert, NotesApplyAtTheirInnerFramesWhateverTheBlocks) {
  std::vector<Note> notes;
  for (std::int64_t f = 0; f < 40000; f += 997) notes.push_back({f, midi_action::note_on});
  for (std::int64_t f = 20000; f < 20040; ++f) notes.push_back({f, midi_action::note_off});  // one on every frame
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.frame < b.frame; });
  const std::vector<std::vector<int>> patterns = {{8192}, {1}, {2, 3, 1}, {64}, {441, 7}, {1024}, {10000}, {3000, 1}};
  for (const int rate : kRates) {
    std::vector<float> first;
    for (const auto& blocks : patterns) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, first block " + std::to_string(blocks[0]));
      Converter conv(rate);
      ASSERT_TRUE(conv.c);
      Source s;
      const std::vector<float> out = play(conv.c, s, 40000, blocks, notes);
      EXPECT_TRUE(s.in_order);
      ASSERT_EQ(s.seen.size(), notes.size());
      for (std::size_t i = 0; i < notes.size(); ++i)
        ASSERT_EQ(s.seen[i], inner_frame(notes[i].frame, rate)) << "note at outer frame " << notes[i].frame;
      if (first.empty())
        first = out;
      else
        ASSERT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0);
    }
  }
}

// What the converter says a block will take (its inner frames, the inner
// frame of a note at each of its outer frames) is what the block then does.
TEST(RateConvert, ItsMappingIsWhatItsRunDoes) {
  for (const int rate : {22050, 44100, 48000, 96000, 192000}) {
    Converter conv(rate);
    ASSERT_TRUE(conv.c);
    Source s;
    std::vector<float> out(300);
    std::size_t seen = 0;
    for (const int n : {1, 7, 1, 256, 3, 2, 1}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, block of " + std::to_string(n) + " after inner frame " +
                   std::to_string(s.frame));
      const int m = rate_convert_inner_frames(conv.c, n);
      const std::int64_t before = s.frame;
      std::vector<device_note> notes;
      std::vector<int> want;
      for (int f = 0; f < n; ++f) {
        notes.push_back({f, {midi_action::note_on, 60}});
        want.push_back(rate_convert_inner_frame(conv.c, n, f));
      }
      rate_convert_run(conv.c, out.data(), n, notes.data(), n, Source::render, &s);
      EXPECT_EQ(s.frame - before, m);
      ASSERT_EQ(s.seen.size(), seen + n);
      for (int f = 0; f < n; ++f) EXPECT_EQ(s.seen[seen + f] - before, want[f]) << "frame " << f;
      seen += n;
    }
  }
}

// More notes in one block than a piece holds all arrive, in order: 10,000
// in one block of 4096 (many on its last frame), and 600 in a block of one
// frame at 192000 Hz, which renders no inner frame of its own.
TEST(RateConvert, ThousandsOfNotesInOneBlockAllArrive) {
  struct Case {
    int rate, block;
    std::int64_t at;  // the block's first outer frame
    int notes;
  };
  for (const Case k : {Case{44100, 4096, 4096, 10000}, Case{192000, 1, 5, 600}, Case{96000, 3, 9, 600}}) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz");
    Converter conv(k.rate);
    ASSERT_TRUE(conv.c);
    std::vector<Note> notes;
    for (int i = 0; i < k.notes; ++i)
      notes.push_back({k.at + std::min<std::int64_t>(i / 2, k.block - 1),
                       i % 2 ? midi_action::note_off : midi_action::note_on});
    Source s;
    play(conv.c, s, k.at + 4 * k.block + 100, {k.block}, notes);
    EXPECT_TRUE(s.in_order);
    ASSERT_EQ(s.seen.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(s.seen[i], inner_frame(notes[i].frame, k.rate)) << i;
    EXPECT_FALSE(s.on);  // the last one was a note off
  }
}

TEST(RateConvert, RunAllocatesNothing) {
  std::vector<Note> notes;
  for (std::int64_t f = 0; f < 30000; f += 37) notes.push_back({f, f % 2 ? midi_action::note_off : midi_action::note_on});
  for (const int rate : {22050, 44100, 48000, 96000, 192000}) {
    for (const int block : {1, 7, 256, 8192, 10000}) {
      Converter conv(rate);
      ASSERT_TRUE(conv.c);
      Source s;
      std::vector<float> out(30000);
      std::vector<device_note> dn;
      dn.reserve(notes.size());
      long allocations = 0;
      std::size_t next = 0;
      for (int pos = 0; pos < 30000; pos += block) {
        const int n = std::min(block, 30000 - pos);
        dn.clear();
        for (; next < notes.size() && notes[next].frame < pos + n; ++next)
          dn.push_back({static_cast<int>(notes[next].frame - pos), {notes[next].action, 60}});
        AllocationCount count;
        rate_convert_run(conv.c, out.data() + pos, n, dn.data(), static_cast<int>(dn.size()), Source::render, &s);
        allocations += count.count();
      }
      EXPECT_EQ(allocations, 0) << rate << " Hz, blocks of " << block;
    }
  }
  // The counter counts: a vector's first push allocates.
  AllocationCount count;
  std::vector<int> v;
  v.push_back(1);
  EXPECT_GT(count.count(), 0);
}

TEST(RateConvert, RefusesWhatItCannotPlayAndSaysWhy) {
  struct Case {
    int rate, largest;
    const char* said;
  };
  for (const Case k : {Case{8000, 1024, "not at 8000 Hz"}, Case{22049, 1024, "22050 ... 192000 Hz"},
                       Case{192001, 1024, "not at 192001 Hz"}, Case{0, 1024, "not at 0 Hz"},
                       Case{44056, 1024, "into 44056 Hz"}, Case{44100, 0, "no block"}}) {
    std::string why;
    rate_convert* c = rate_convert_create(k.rate, k.largest, rate_convert_timing::live, &why);
    EXPECT_EQ(c, nullptr) << k.rate;
    rate_convert_destroy(c);
    EXPECT_NE(why.find(k.said), std::string::npos) << why;
  }
}

// Aligned (the offline render): outer frame k is inner time k * 48000 / R,
// without delay - a sine's phase and a step's onset at inner frame J
// half-way at J - 0.5; after a reset the same samples again.
TEST(RateConvert, AlignedTimingHasNoDelayAndResetsToTheStart) {
  for (const int rate : {22050, 44100, 96000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    Converter conv(rate, rate_convert_timing::aligned);
    ASSERT_TRUE(conv.c);
    EXPECT_EQ(rate_convert_delay(conv.c), 0.0);
    Source sine;
    const std::vector<float> out = play(conv.c, sine, rate / 2, {333});
    EXPECT_NEAR(sine_lag(out, rate / 10, 100, sine.freq, rate), 0.0, 0.01);
    rate_convert_reset(conv.c);
    Source again;
    const std::vector<float> replay = play(conv.c, again, rate / 2, {1000});
    EXPECT_EQ(std::memcmp(out.data(), replay.data(), out.size() * sizeof(float)), 0);

    // A step from inner frame 1000 on (a source that knows its own timeline).
    struct Late : Source {
      static void render(void* ctx, float* inner, int frames, const device_note*, int) {
        auto* s = static_cast<Late*>(ctx);
        for (int t = 0; t < frames; ++t, ++s->frame) {
          s->on = s->frame >= 1000;
          inner[t] = s->value();
        }
      }
    } late;
    late.shape = Source::step;
    Converter step(rate, rate_convert_timing::aligned);
    std::vector<float> onset(static_cast<std::size_t>(2000 * rate / kInner));
    for (std::size_t pos = 0; pos < onset.size(); pos += 100)
      rate_convert_run(step.c, onset.data() + pos, static_cast<int>(std::min<std::size_t>(100, onset.size() - pos)),
                       nullptr, 0, Late::render, &late);
    EXPECT_NEAR(half_way(onset, 0, late.amp), 999.5 * rate / kInner, 0.1);
  }
}

}  // namespace
