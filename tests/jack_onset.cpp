// gorlax_jack_onset: how many frames after a MIDI note-on a JACK synthesizer
// starts to sound, measured exactly with JACK's frame clock.
//
// It starts a JACK server of its own (dummy backend, synchronous, 48000 Hz,
// the given period), starts the synthesizer under test (the command after
// "--"; without one, this program in its reference role), and plays it with
// two clients of its own:
//
//   onset_send:midi_out -> <target MIDI input>    <target audio output> -> onset_rec:in
//
// The graph runs the sender before the target and the target before the
// recorder, all three in the same cycle: a note-on that the sender writes at
// frame f of the cycle that starts at frame F reaches the target in that
// cycle, and the recorder's input of that cycle is the target's output of
// that cycle, frame for frame. So the sample at index i of the recorder's
// buffer in the cycle of jack_last_frame_time F was played at frame F + i,
// less the capture latency of the recorder's port (what the target reports
// as its own latency; 0 for a plain client). A note's onset is the frame of
// the first sample apart from 0 (or above --threshold) at or after (note-on - half the gap between
// notes), minus the note-on's frame: 0 means the note sounds from its own
// frame. The note-ons are at least --gap frames apart, each on a random frame
// of a random one of 16 periods, or of as many as make 4096 frames where
// periods are longer (a synthesizer that renders blocks of several periods is
// met at every phase of its blocks); each is held --hold frames.
//
// The reference role (--reference) is a synthesizer that sounds exactly
// from each note-on's frame to its note-off's frame (0.5 while a note is
// held, exact 0 otherwise): measured by the same method it must give 0 for
// every note, whatever the period, which checks the method itself.
//
// On a loaded machine the server may skip a client's cycle: a note whose
// note-on the sender could not write in its cycle, or whose window the
// recorder did not see whole, is reported as not measured.
//
// Exit status: 0 when at least half of the notes were measured (and, with
// --expect D, every measured onset is D frames), 1 when not, 2 for a wrong
// command line.
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/jack_test_server.h"

extern char** environ;

namespace {

constexpr unsigned kRate = 48000;

struct Options {
  unsigned period = 0;
  int notes = 15;
  unsigned seed = 1;
  unsigned gap = 12000;   // frames between note-ons, at least
  unsigned hold = 4800;   // frames from note-on to note-off
  int note = 60;
  float threshold = 0.0f;  // sound: a sample of greater magnitude
  bool has_expect = false;
  long expect = 0;
  std::string midi_in = "onset_reference:midi_in";
  std::string audio_out = "onset_reference:out";
  std::string input;      // lines written to the target's standard input
  std::string log = "/dev/null";
  std::vector<std::string> command;
  bool reference = false;
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: gorlax_jack_onset --period P [--notes N] [--seed S] [--gap FRAMES] [--hold FRAMES]\n"
      "         [--note K] [--expect D] [--threshold T] [--midi-in PORT] [--audio-out PORT]\n"
      "         [--input TEXT]\n"
      "         [--log FILE] [-- COMMAND ARGS...]\n"
      "       gorlax_jack_onset --reference\n"
      "Starts a dummy JACK server at 48000 Hz with period P, starts COMMAND (default: this\n"
      "program's reference synthesizer), plays N notes at random frames and prints for each\n"
      "the frames from its note-on to its first sound, then the least and greatest.\n"
      "--input TEXT is written to COMMAND's standard input (\\n for a new line).\n"
      "--threshold T: sound is a sample of magnitude above T (default 0: any sample apart\n"
      "from 0), for synthesizers whose silence is not exact 0.\n",
      to);
}

bool number(const char* s, long lo, long hi, long* v) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(s, &end, 10);
  if (errno || end == s || *end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

std::string unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      r += '\n';
      ++i;
    } else {
      r += s[i];
    }
  }
  return r;
}

// 0 go on, 2 wrong.
int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      for (++i; i < argc; ++i) o->command.push_back(argv[i]);
      break;
    }
    if (a == "--reference") {
      o->reference = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "gorlax_jack_onset: %s wants a value\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    long x = 0;
    bool ok = true;
    if (a == "--period") {
      ok = number(v, 16, 8192, &x);
      o->period = static_cast<unsigned>(x);
    } else if (a == "--notes") {
      ok = number(v, 1, 1000, &x);
      o->notes = static_cast<int>(x);
    } else if (a == "--seed") {
      ok = number(v, 0, UINT_MAX, &x);
      o->seed = static_cast<unsigned>(x);
    } else if (a == "--gap") {
      ok = number(v, 1024, 10 * kRate, &x);
      o->gap = static_cast<unsigned>(x);
    } else if (a == "--hold") {
      ok = number(v, 1, 10 * kRate, &x);
      o->hold = static_cast<unsigned>(x);
    } else if (a == "--note") {
      ok = number(v, 0, 127, &x);
      o->note = static_cast<int>(x);
    } else if (a == "--expect") {
      ok = number(v, -static_cast<long>(kRate), kRate, &x);
      o->has_expect = true;
      o->expect = x;
    } else if (a == "--threshold") {
      char* end = nullptr;
      o->threshold = std::strtof(v, &end);
      ok = end != v && !*end && o->threshold >= 0.0f && o->threshold < 1.0f;
    } else if (a == "--midi-in") {
      o->midi_in = v;
    } else if (a == "--audio-out") {
      o->audio_out = v;
    } else if (a == "--input") {
      o->input = unescape(v);
    } else if (a == "--log") {
      o->log = v;
    } else {
      std::fprintf(stderr, "gorlax_jack_onset: unknown option %s\n", a.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "gorlax_jack_onset: bad value for %s: %s\n", a.c_str(), v);
      return 2;
    }
  }
  if (!o->reference && o->period == 0) {
    std::fputs("gorlax_jack_onset: --period is needed\n", stderr);
    return 2;
  }
  if (!o->reference && o->hold >= o->gap / 2) {
    std::fputs("gorlax_jack_onset: --hold must be less than half of --gap\n", stderr);
    return 2;
  }
  return 0;
}

// ---- the reference synthesizer --------------------------------------------

struct Reference {
  jack_port_t* in = nullptr;
  jack_port_t* out = nullptr;
  bool sounding = false;  // process thread only
};

// Process thread: 0.5 from each note-on's frame, 0 from each note-off's.
int reference_process(jack_nframes_t n, void* arg) {
  auto* r = static_cast<Reference*>(arg);
  void* midi = jack_port_get_buffer(r->in, n);
  auto* out = static_cast<float*>(jack_port_get_buffer(r->out, n));
  const std::uint32_t count = jack_midi_get_event_count(midi);
  std::uint32_t next = 0;
  jack_midi_event_t ev{};
  bool have = next < count && jack_midi_event_get(&ev, midi, next) == 0;
  for (jack_nframes_t i = 0; i < n; ++i) {
    while (have && ev.time <= i) {
      if (ev.size >= 3 && (ev.buffer[0] & 0xf0) == 0x90) r->sounding = ev.buffer[2] != 0;
      if (ev.size >= 3 && (ev.buffer[0] & 0xf0) == 0x80) r->sounding = false;
      ++next;
      have = next < count && jack_midi_event_get(&ev, midi, next) == 0;
    }
    out[i] = r->sounding ? 0.5f : 0.0f;
  }
  return 0;
}

// Runs until its standard input ends.
int run_reference() {
  jack_status_t status{};
  jack_client_t* c = jack_client_open("onset_reference", JackNoStartServer, &status);
  if (!c) {
    std::fputs("gorlax_jack_onset --reference: no JACK server\n", stderr);
    return 1;
  }
  Reference r;
  r.in = jack_port_register(c, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  r.out = jack_port_register(c, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!r.in || !r.out || jack_set_process_callback(c, reference_process, &r) != 0 || jack_activate(c) != 0) {
    std::fputs("gorlax_jack_onset --reference: could not set up the client\n", stderr);
    jack_client_close(c);
    return 1;
  }
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  jack_deactivate(c);
  jack_client_close(c);
  return 0;
}

// ---- the measuring clients --------------------------------------------------

struct Event {
  std::uint64_t frame;  // absolute, filled in by the sender when it starts
  unsigned char bytes[3];
};

// Shared by the main thread and the two process threads. The vectors are
// sized before activation; each process thread writes only its own part and
// publishes it with a release store, which the main thread acquires.
struct Session {
  jack_client_t* sender = nullptr;
  jack_client_t* recorder = nullptr;
  jack_port_t* midi_out = nullptr;
  jack_port_t* in = nullptr;
  std::atomic<bool> go{false};

  // Sender: events relative to its first cycle after `go`, made absolute
  // there. A note-on whose cycle the server skipped for the sender is not
  // sent (`missed`); a note-off is then sent at the start of the next cycle.
  std::vector<Event> events;
  std::vector<char> missed;
  std::uint64_t lead = 0;              // frames from that cycle to the first period of notes
  std::atomic<std::uint64_t> base{0};  // the absolute frame of that first period (0: not yet)
  size_t next_event = 0;               // sender thread only
  std::atomic<size_t> sent{0};

  // Recorder: the sample of frame rec0 + i at samples[i]; frames of cycles
  // the server skipped stay NaN (the targets play finite samples only).
  std::vector<float> samples;
  std::atomic<std::uint64_t> rec_start{0};  // rec0 + 1 (0: not started)
  std::atomic<std::uint64_t> recorded{0};   // frames from rec0 up to the end of the last cycle
  std::atomic<unsigned> skipped{0};         // cycles the recorder did not see
  std::atomic<bool> torn{false};            // the frame clock went back
};

int sender_process(jack_nframes_t n, void* arg) {
  auto* s = static_cast<Session*>(arg);
  void* buf = jack_port_get_buffer(s->midi_out, n);
  jack_midi_clear_buffer(buf);
  if (!s->go.load(std::memory_order_acquire)) return 0;
  const std::uint64_t now = jack_last_frame_time(s->sender);
  if (s->base.load(std::memory_order_relaxed) == 0) {
    for (Event& e : s->events) e.frame += now + s->lead;
    s->base.store(now + s->lead, std::memory_order_release);
  }
  while (s->next_event < s->events.size()) {
    const Event& e = s->events[s->next_event];
    if (e.frame >= now + n) break;
    const bool note_on = (e.bytes[0] & 0xf0) == 0x90;
    if (e.frame >= now)
      jack_midi_event_write(buf, static_cast<jack_nframes_t>(e.frame - now), e.bytes, 3);
    else if (note_on)
      s->missed[s->next_event] = 1;
    else
      jack_midi_event_write(buf, 0, e.bytes, 3);
    ++s->next_event;
    s->sent.store(s->next_event, std::memory_order_release);
  }
  return 0;
}

int recorder_process(jack_nframes_t n, void* arg) {
  auto* s = static_cast<Session*>(arg);
  if (!s->go.load(std::memory_order_acquire) || s->torn.load(std::memory_order_relaxed)) return 0;
  const auto* in = static_cast<const float*>(jack_port_get_buffer(s->in, n));
  const std::uint64_t now = jack_last_frame_time(s->recorder);
  std::uint64_t start = s->rec_start.load(std::memory_order_relaxed);
  if (start == 0) {
    start = now + 1;
    s->rec_start.store(start, std::memory_order_release);
  }
  const std::uint64_t have = s->recorded.load(std::memory_order_relaxed);
  const std::uint64_t at = now - (start - 1);
  if (now < start - 1 || at < have) {
    s->torn.store(true, std::memory_order_release);
    return 0;
  }
  if (at + n > s->samples.size()) return 0;  // the schedule is over
  if (at > have) s->skipped.fetch_add(1, std::memory_order_relaxed);
  std::copy_n(in, n, s->samples.data() + at);
  s->recorded.store(at + n, std::memory_order_release);
  return 0;
}

// The target's process, its standard input a pipe that this program holds
// open (gorlax's terminal ends at the end of its input).
struct Target {
  pid_t pid = -1;
  int stdin_fd = -1;
};

bool start_target(const Options& o, const char* self, Target* t) {
  std::vector<std::string> cmd = o.command;
  if (cmd.empty()) cmd = {self, "--reference"};
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 1, o.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> argv;
  for (std::string& a : cmd) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err = posix_spawnp(&t->pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  if (err != 0) {
    close(fds[1]);
    std::fprintf(stderr, "gorlax_jack_onset: could not start %s: %s\n", argv[0], std::strerror(err));
    t->pid = -1;
    return false;
  }
  t->stdin_fd = fds[1];
  if (!o.input.empty() && write(t->stdin_fd, o.input.data(), o.input.size()) < 0) return false;
  return true;
}

bool exited(pid_t pid) {
  int st = 0;
  return waitpid(pid, &st, WNOHANG) == pid;
}

void stop_target(Target* t) {
  if (t->stdin_fd >= 0) close(t->stdin_fd);
  t->stdin_fd = -1;
  if (t->pid <= 0) return;
  for (int i = 0; i < 100; ++i) {  // the end of its input, else SIGTERM, else SIGKILL
    if (exited(t->pid)) return;
    if (i == 20) kill(t->pid, SIGTERM);
    if (i == 80) kill(t->pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int st = 0;
  waitpid(t->pid, &st, 0);
}

bool wait_for(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

jack_client_t* open_client(const char* name) {
  jack_status_t status{};
  return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
}

// The periods over which a note-on is spread: 16, or as many as make 4096
// frames where periods are long (at least one).
unsigned jitter_periods(const unsigned period) { return std::clamp(4096u / period, 1u, 16u); }

// The notes, relative to the first period of notes: on at a random frame of
// a random one of the first jitter_periods periods of its slot (so that notes
// meet a target's own blocks of up to 16 periods or 4096 frames at every
// phase), off `hold` frames later. Two note-ons are at least `gap` frames
// apart. A slot is the gap and the jitter periods, in whole periods.
std::vector<Event> schedule(const Options& o, unsigned* slot_periods) {
  std::mt19937 rnd(o.seed);
  const unsigned jitter = jitter_periods(o.period);
  std::uniform_int_distribution<unsigned> frame_of(0, o.period - 1), period_of(0, jitter - 1);
  *slot_periods = (o.gap + o.period - 1) / o.period + jitter;
  std::vector<Event> ev;
  for (int i = 0; i < o.notes; ++i) {
    const std::uint64_t period = static_cast<std::uint64_t>(i) * *slot_periods + period_of(rnd);
    const std::uint64_t on = period * o.period + frame_of(rnd);
    ev.push_back({on, {0x90, static_cast<unsigned char>(o.note), 100}});
    ev.push_back({on + o.hold, {0x80, static_cast<unsigned char>(o.note), 0}});
  }
  return ev;
}

struct Measure {
  long onset = 0;
  bool ok = false;
  const char* why = "";
};

// The onset of each note from the recording (see the head of the file).
std::vector<Measure> measure(const Session& s, const Options& o, std::uint64_t latency) {
  const std::uint64_t rec0 = s.rec_start.load() - 1;
  const std::uint64_t have = s.recorded.load(std::memory_order_acquire);
  const std::uint64_t back = o.gap / 2;
  std::vector<Measure> m(o.notes);
  for (int i = 0; i < o.notes; ++i) {
    const std::uint64_t on = s.events[2 * i].frame;
    const std::uint64_t from = on - back + latency;
    const std::uint64_t to = from + 2 * back;
    if (s.missed[2 * i]) {
      m[i].why = "the server skipped the sender in the note-on's cycle";
      continue;
    }
    if (from < rec0 || to > rec0 + have) {
      m[i].why = "outside the recording";
      continue;
    }
    const float* x = s.samples.data() + (from - rec0);
    const float quiet = o.threshold;
    if (!(std::fabs(x[0]) <= quiet)) {
      m[i].why = std::isnan(x[0]) ? "the server skipped the recorder" : "the sound before it had not ended";
      continue;
    }
    const float* hit = std::find_if(x, x + 2 * back, [quiet](float v) { return !(std::fabs(v) <= quiet); });
    if (hit == x + 2 * back) {
      m[i].why = "no sound";
    } else if (std::isnan(*hit)) {
      m[i].why = "the server skipped the recorder before the sound began";
    } else {
      m[i].ok = true;
      m[i].onset = static_cast<long>(hit - x) - static_cast<long>(back);
    }
  }
  return m;
}

int run_measure(const Options& o, const char* self) {
  JackTestServer server;
  if (!server.start(kRate, o.period, true)) {
    std::fprintf(stderr, "gorlax_jack_onset: the JACK server (period %u) did not start\n", o.period);
    return 1;
  }
  Session s;
  unsigned slot_periods = 0;
  s.events = schedule(o, &slot_periods);
  // Time for the recorder to start too, and half a gap of silence before
  // the first note.
  s.lead = (o.gap / 2 / o.period + 8ull) * o.period;
  const std::uint64_t span = s.lead + (static_cast<std::uint64_t>(o.notes) * slot_periods + 2) * o.period;
  s.samples.assign(span + 4ull * o.period, std::nanf(""));
  s.missed.assign(s.events.size(), 0);

  s.sender = open_client("onset_send");
  s.recorder = open_client("onset_rec");
  int status = 1;
  Target target;
  if (!s.sender || !s.recorder) {
    std::fputs("gorlax_jack_onset: could not open the measuring clients\n", stderr);
  } else {
    s.midi_out = jack_port_register(s.sender, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    s.in = jack_port_register(s.recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(s.sender, sender_process, &s);
    jack_set_process_callback(s.recorder, recorder_process, &s);
    const bool active = s.midi_out && s.in && jack_activate(s.sender) == 0 && jack_activate(s.recorder) == 0;
    const bool started = active && start_target(o, self, &target);
    // The target's ports can be connected once its client is active.
    auto connect = [&](jack_client_t* c, const char* from, const char* to) {
      const int err = jack_connect(c, from, to);
      return err == 0 || err == EEXIST;
    };
    bool midi_connected = false, audio_connected = false;
    const bool connected = started && wait_for([&] {
      if (exited(target.pid)) return true;
      if (!jack_port_by_name(s.sender, o.midi_in.c_str()) || !jack_port_by_name(s.sender, o.audio_out.c_str()))
        return false;
      midi_connected = midi_connected || connect(s.sender, jack_port_name(s.midi_out), o.midi_in.c_str());
      audio_connected = audio_connected || connect(s.recorder, o.audio_out.c_str(), jack_port_name(s.in));
      return midi_connected && audio_connected;
    }, 60) && midi_connected && audio_connected;
    if (!connected) {
      std::fprintf(stderr, "gorlax_jack_onset: could not connect to %s and %s (the target's output is in %s)\n",
                   o.midi_in.c_str(), o.audio_out.c_str(), o.log.c_str());
      if (const char** names = s.sender ? jack_get_ports(s.sender, nullptr, nullptr, 0) : nullptr) {
        std::fputs("the server's ports:", stderr);
        for (const char** n = names; *n; ++n) std::fprintf(stderr, " %s", *n);
        std::fputs("\n", stderr);
        jack_free(names);
      }
    } else {
      // Let the target take its input lines and start its output.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      jack_latency_range_t lat{};
      jack_port_get_latency_range(s.in, JackCaptureLatency, &lat);
      s.go.store(true, std::memory_order_release);
      const double seconds = static_cast<double>(span) / kRate * 4 + 60;
      const bool whole = wait_for([&] { return s.recorded.load(std::memory_order_acquire) >= span; }, seconds);
      jack_deactivate(s.sender);
      jack_deactivate(s.recorder);
      if (!whole || s.sent.load(std::memory_order_acquire) != s.events.size()) {
        std::fputs("gorlax_jack_onset: the server did not run the whole schedule in time\n", stderr);
      } else if (s.torn.load(std::memory_order_acquire)) {
        std::fputs("gorlax_jack_onset: JACK's frame clock went back\n", stderr);
      } else {
        if (const unsigned k = s.skipped.load(std::memory_order_relaxed))
          std::printf("the server skipped the recorder in %u cycles (a loaded machine)\n", k);
        if (lat.min != lat.max)
          std::printf("capture latency of the target's output: %u ... %u frames; taking %u\n", lat.min, lat.max,
                      lat.min);
        const std::vector<Measure> m = measure(s, o, lat.min);
        const std::uint64_t base = s.base.load(std::memory_order_acquire);
        long lo = LONG_MAX, hi = LONG_MIN;
        int good = 0, expected = 0;
        for (int i = 0; i < o.notes; ++i) {
          const std::uint64_t on = s.events[2 * i].frame;
          std::printf("note %3d: on at frame %" PRIu64 " (frame %" PRIu64 " of its period): ", i, on - base,
                      (on - base) % o.period);
          if (!m[i].ok) {
            std::printf("not measured: %s\n", m[i].why);
            continue;
          }
          std::printf("onset %+ld frames (%+ld from its period's start)\n", m[i].onset,
                      m[i].onset + static_cast<long>((on - base) % o.period));
          ++good;
          lo = std::min(lo, m[i].onset);
          hi = std::max(hi, m[i].onset);
          if (!o.has_expect || m[i].onset == o.expect) ++expected;
        }
        if (good > 0) std::printf("period %u, %d notes: onset min %+ld max %+ld frames\n", o.period, good, lo, hi);
        // Notes lost to skipped cycles are no fault of the target, but most
        // must be measured.
        status = 2 * good >= o.notes && expected == good ? 0 : 1;
        if (o.has_expect && expected != good)
          std::printf("%d of %d measured notes had the onset %+ld\n", expected, good, o.expect);
      }
    }
  }
  stop_target(&target);
  if (s.sender) jack_client_close(s.sender);
  if (s.recorder) jack_client_close(s.recorder);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int p = parse(argc, argv, &o);
  if (p != 0) {
    usage(stderr);
    return p;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  if (o.reference) return run_reference();
  return run_measure(o, argv[0]);
}
