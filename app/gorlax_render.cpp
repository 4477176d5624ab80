#include "app/gorlax_render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_instance.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_rate_convert.h"
#include "generators/gorlax_generators.h"
#include "media/gorlax_midi_file.h"
#include "media/gorlax_sound_file.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_select.h"

namespace {

constexpr int kBlockMax = 8192;
constexpr int kVoices = 16;
constexpr unsigned kDefaultSeed = 1;

constexpr const char* kUsage =
    "Usage: gorlax render IN.mid OUT.wav|OUT.flac [--generator chai|robi|gras|nade|samp|spra]\n"
    "                     [--patch NAME] [--volume V] [--block N] [--seed S] [--rate R]\n"
    "  --generator W  the generator that plays the notes (default chai)\n"
    "  --patch NAME   a patch of that generator: the user's in testpatch.eet, else the factory's\n"
    "  --volume V     the mix volume, 0 ... 1.5 as on the window's slider (default 0.4)\n"
    "  --block N      frames per period handed to the engine, 1 ... 8192 (default 1024)\n"
    "  --seed S       the engine's random seed, 0 ... 4294967295 (default 1)\n"
    "  --rate R       samples per second of the file, 22050 ... 192000 (default 48000); the engine\n"
    "                 plays at 48000 and its sound is converted\n";

struct options {
  const char* in = nullptr;
  const char* out = nullptr;
  sound_format format = sound_format::wav;
  int position = 0;  // generator list position
  const char* patch = nullptr;
  float volume = -1.0f;  // below 0: the engine's own
  int block = 1024;
  unsigned seed = kDefaultSeed;
  int rate = rate_convert_inner_rate;
};

// 0 parsed, 1 help printed, 2 refused (said why).
int usage_error(const char* fmt, const char* a, const char* b) {
  std::fputs("gorlax render: ", stderr);
  std::fprintf(stderr, fmt, a, b);
  std::fputs("\n", stderr);
  std::fputs(kUsage, stderr);
  return 2;
}

bool whole_number(const char* text, long long lo, long long hi, long long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool volume_of(const char* text, float* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text, &end);
  if (errno != 0 || *end != '\0' || !(v >= 0.0f && v <= misch_volume_max)) return false;
  *out = v;
  return true;
}

// A rate the converter takes; false after saying why not.
bool rate_of(const char* text, int* out) {
  long long v = 0;
  if (!whole_number(text, rate_convert_rate_min, rate_convert_rate_max, &v)) {
    usage_error("--rate takes a whole number from 22050 to 192000 (not \"%s\")%s", text, "");
    return false;
  }
  std::string why;
  rate_convert* c = rate_convert_create(static_cast<int>(v), 1, rate_convert_timing::aligned, &why);
  rate_convert_destroy(c);
  if (!c) {
    usage_error("--rate %s: %s", text, why.c_str());
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

int parse(int argc, char** argv, options* o) {
  std::vector<const char*> words;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 1;
    }
    if (a[0] != '-' || a[1] == '\0') {
      words.push_back(a);
      continue;
    }
    // "--name value" or "--name=value".
    std::string name = a;
    const char* value = nullptr;
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = a + eq + 1;
      name.resize(eq);
    }
    const bool known = name == "--generator" || name == "--patch" || name == "--volume" || name == "--block" ||
                       name == "--seed" || name == "--rate";
    if (!known) return usage_error("unknown option %s%s", name.c_str(), "");
    if (!value) {
      if (i + 1 >= argc) return usage_error("%s needs a value%s", name.c_str(), "");
      value = argv[++i];
    }
    long long n = 0;
    if (name == "--generator") {
      int found = -1;
      for (int p = 0; p < generator_count; ++p)
        if (std::strcmp(value, generator_at(p)->terminal_word) == 0) found = p;
      if (found < 0) return usage_error("--generator takes chai, robi, gras, nade, samp or spra (not \"%s\")%s", value, "");
      o->position = found;
    } else if (name == "--patch") {
      if (!*value) return usage_error("--patch needs a name%s%s", "", "");
      o->patch = value;
    } else if (name == "--volume") {
      if (!volume_of(value, &o->volume))
        return usage_error("--volume takes a number from 0 to 1.5 (not \"%s\")%s", value, "");
    } else if (name == "--block") {
      if (!whole_number(value, 1, kBlockMax, &n))
        return usage_error("--block takes a whole number from 1 to 8192 (not \"%s\")%s", value, "");
      o->block = static_cast<int>(n);
    } else if (name == "--rate") {
      if (!rate_of(value, &o->rate)) return 2;
    } else if (!whole_number(value, 0, UINT_MAX, &n)) {
      return usage_error("--seed takes a whole number from 0 to 4294967295 (not \"%s\")%s", value, "");
    } else {
      o->seed = static_cast<unsigned>(n);
    }
  }
  if (words.size() != 2) return usage_error("it takes an input and an output file%s%s", "", "");
  o->in = words[0];
  o->out = words[1];
  if (!sound_format_from_path(o->out, &o->format))
    return usage_error("%s: the output file's name must end with .wav or .flac%s", o->out, "");
  return 0;
}

// A note action at a frame of the whole render.
struct timed_action {
  std::int64_t frame;
  midi_event event;
};

// What the engine will do with the file's notes, worked out before the
// render from its voice rules (a key sounds once; at most 16 keys at once;
// a note off of a key that does not sound is ignored; the lead-out begins
// when the last sounding key goes off): the actions, the length of the
// render and the notes refused for want of a voice.
struct plan {
  std::vector<timed_action> actions;
  std::int64_t frames = 0;  // 0: no note ever sounds
  long refused = 0;
};

plan make_plan(const midi_file_notes& m) {
  plan p;
  p.actions.reserve(m.events.size() + 1);
  bool sounding[128] = {};
  int count = 0;
  std::int64_t quiet = -1;  // where the last sounding key went off
  for (const midi_file_event& e : m.events) {
    const bool on = e.on && e.velocity > 0;
    p.actions.push_back({e.frame, {on ? midi_action::note_on : midi_action::note_off, e.key}});
    if (on && !sounding[e.key]) {
      if (count < kVoices) {
        sounding[e.key] = true;
        ++count;
      } else {
        ++p.refused;
      }
    } else if (!on && sounding[e.key]) {
      sounding[e.key] = false;
      if (--count == 0) quiet = e.frame;
    }
  }
  // Notes the file leaves on end with it.
  if (count > 0) {
    p.actions.push_back({m.end_frame, {midi_action::all_off, 0}});
    quiet = m.end_frame;
  }
  if (quiet >= 0) p.frames = quiet + device_lead_out_frames;
  return p;
}

volatile std::sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The bar on standard error: only on a terminal, only after the first second.
struct progress {
  bool terminal = isatty(STDERR_FILENO) == 1;
  bool shown = false;
  double next = 1.0;
  int rate = midi_file_rate;  // of the frames counted

  void update(double elapsed, std::int64_t done, std::int64_t total) {
    if (!terminal || (elapsed < next && !(shown && done == total))) return;
    next = elapsed + 0.1;
    shown = true;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / std::max<std::int64_t>(total, 1));
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %.1f of %.1f s", filled, "########################################",
                 kWidth - filled, "", static_cast<int>(100 * done / std::max<std::int64_t>(total, 1)),
                 static_cast<double>(done) / rate, static_cast<double>(total) / rate);
  }
  void end() {
    if (shown) std::fputs("\n", stderr);
  }
};

// The engine set up as the options say; false after saying why.
bool set_up(const options& o) {
  gorlax_switch_method(o.position);
  // The patch store finds the generator by the program-wide number; the
  // render is alone in its process, so it follows the engine's.
  current_sound_function.store(generator_at(o.position)->number);
  if (o.patch && gorlax_patch_file_load(o.patch) != 1) {
    const std::string& said = gorlax_patch_message();
    std::fprintf(stderr, "gorlax render: no patch \"%s\" of %s was loaded%s%s", o.patch, generator_at(o.position)->label,
                 said.empty() ? ".\n" : ": ", said.c_str());
    return false;
  }
  if (o.volume >= 0.0f) set_mix_volume(o.volume);
  return true;
}

struct totals {
  std::int64_t frames = 0;
  float peak = 0.0f;
  long clipped = 0;
};

// The engine's frames at 48000 Hz with the plan's notes at their frames, in
// order: every period of the render, handed to the file directly at 48000
// Hz or through the converter.
struct inner_feed {
  gorlax_engine* e = nullptr;
  const plan* p = nullptr;
  std::size_t next = 0;
  std::int64_t pos = 0;
  std::vector<device_note> notes;
};

void feed_inner(void* ctx, float* out, const int n, const device_note*, int) {
  auto* f = static_cast<inner_feed*>(ctx);
  f->notes.clear();
  for (; f->next < f->p->actions.size() && f->p->actions[f->next].frame < f->pos + n; ++f->next)
    f->notes.push_back({static_cast<int>(f->p->actions[f->next].frame - f->pos), f->p->actions[f->next].event});
  gorlax_engine_run(f->e, out, n, f->notes.data(), static_cast<int>(f->notes.size()));
  f->pos += n;
}

// The file's periods at its rate: at 48000 Hz the engine's periods
// themselves; at another rate converted with aligned timing (the file's frame
// k is the engine's time k * 48000 / rate, from frame 0 on without delay).
struct outer_feed {
  inner_feed inner;
  rate_convert* converter = nullptr;
  int rate = rate_convert_inner_rate;

  ~outer_feed() { rate_convert_destroy(converter); }
  // The file's frames that cover the engine's first `frames`.
  std::int64_t outer_of(std::int64_t frames) const {
    return (frames * rate + rate_convert_inner_rate - 1) / rate_convert_inner_rate;
  }
  void run(float* out, const int n) {
    if (converter)
      rate_convert_run(converter, out, n, nullptr, 0, feed_inner, &inner);
    else
      feed_inner(&inner, out, n, nullptr, 0);
  }
};

// Renders p into the staged file; 0, or 1 after saying why.
int render(gorlax_engine* e, const options& o, const plan& p, sound_file* file, const std::string& tmp,
           totals* t) {
  outer_feed feed;
  feed.inner.e = e;
  feed.inner.p = &p;
  feed.inner.notes.reserve(p.actions.size());
  feed.rate = o.rate;
  if (o.rate != rate_convert_inner_rate) {
    std::string why;
    feed.converter = rate_convert_create(o.rate, o.block, rate_convert_timing::aligned, &why);
    if (!feed.converter) {
      std::fprintf(stderr, "gorlax render: %s; nothing was written.\n", why.c_str());
      return 1;
    }
  }
  // Periods go into a chunk that is written as a whole.
  const int chunk = o.block * std::max(1, 8192 / o.block);
  std::vector<float> buf(static_cast<std::size_t>(chunk));
  int fill = 0;
  progress bar;
  bar.rate = o.rate;
  const auto start = std::chrono::steady_clock::now();
  // A model that missed a note would cut its sound: the lead-out is let end.
  std::int64_t end_inner = p.frames;
  std::int64_t end = feed.outer_of(end_inner);
  for (std::int64_t pos = 0; pos < end; ) {
    if (interrupted) {
      bar.end();
      std::fprintf(stderr, "gorlax render: interrupted; nothing was written.\n");
      return 1;
    }
    const int n = static_cast<int>(std::min<std::int64_t>(o.block, end - pos));
    float* out = buf.data() + fill;
    feed.run(out, n);
    for (int i = 0; i < n; ++i) {
      const float a = std::fabs(out[i]);
      t->peak = std::max(t->peak, a);
      t->clipped += a > 1.0f ? 1 : 0;
    }
    fill += n;
    pos += n;
    if (pos == end && misch_play_status().load() != 0 && end_inner < p.frames + 2 * device_lead_out_frames) {
      end_inner = std::min(end_inner + o.block, p.frames + 2 * device_lead_out_frames);
      end = feed.outer_of(end_inner);
    }
    if (fill + o.block > chunk || pos == end) {
      if (sound_file_write(file, buf.data(), fill) != fill) {
        bar.end();
        std::fprintf(stderr, "gorlax render: writing %s: %s; nothing was written.\n", tmp.c_str(),
                     sound_file_error(file));
        return 1;
      }
      fill = 0;
      bar.update(seconds_since(start), pos, end);
    }
  }
  bar.end();
  t->frames = end;
  return 0;
}

}  // namespace

int gorlax_render_main(int argc, char** argv) {
  options o;
  const int parsed = parse(argc, argv, &o);
  if (parsed == 1) return 0;
  if (parsed != 0) return parsed;
  // Standard output carries the summary alone.
  gtrace_silence(true);
  midi_file_notes m;
  std::string error;
  if (!midi_file_load(o.in, &m, &error)) {
    if (!error.empty() && error.back() == '.') error.pop_back();
    std::fprintf(stderr, "gorlax render: %s; nothing was written.\n", error.c_str());
    return 1;
  }
  const plan p = make_plan(m);
  if (p.frames == 0) {
    std::fprintf(stderr, "gorlax render: %s holds no notes; nothing was written.\n", o.in);
    return 1;
  }
  gorlax_engine* e = gorlax_engine_create(o.seed);
  if (!e) {
    std::fprintf(stderr, "gorlax render: not enough memory for the engine.\n");
    return 1;
  }
  int rc = 1;
  {
    GorlaxEngineScope scope(e);
    sound_file_staged staged;
    totals t;
    if (set_up(o) && sound_file_stage(o.out, o.format, &staged, &error, o.rate)) {
      std::signal(SIGINT, on_signal);
      std::signal(SIGTERM, on_signal);
      const auto start = std::chrono::steady_clock::now();
      rc = render(e, o, p, staged.file, staged.tmp, &t);
      if (!sound_file_finish(&staged, o.out, rc == 0, &error) && rc == 0) {
        std::fprintf(stderr, "gorlax render: %s\n", error.c_str());
        rc = 1;
      }
      const double took = seconds_since(start);
      const double seconds = static_cast<double>(t.frames) / o.rate;
      if (rc == 0) {
        std::printf("%s: %.3f s (%lld samples), peak %.4f (%.1f dBFS), %ld samples clipped, rendered in %.3f s, "
                    "%.1f times real time\n",
                    o.out, seconds, static_cast<long long>(t.frames), static_cast<double>(t.peak),
                    t.peak > 0.0f ? 20.0 * std::log10(static_cast<double>(t.peak)) : -INFINITY, t.clipped, took,
                    seconds / std::max(took, 1e-9));
        if (p.refused > 0) std::printf("%ld notes refused: more than %d at once.\n", p.refused, kVoices);
      }
    } else if (!error.empty()) {
      std::fprintf(stderr, "gorlax render: %s\n", error.c_str());
    }
  }
  gorlax_engine_destroy(e);
  std::fflush(stdout);
  return rc;
}
