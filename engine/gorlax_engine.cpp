#include "engine/gorlax_engine.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_midi_cc.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_notice.h"
#include "engine/gorlax_out_paths.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

#ifndef GORLAX_VERSION
#define GORLAX_VERSION "unknown"
#endif

namespace {

// Tries one output path at start-up and says how it went.
// The window's line under the output radios follows (gorlax_out_notice):
// the first failure of a fall-back names its reason, the path that starts
// instead is added.
bool start_path(const out_path& path, bool alternatively) {
  if (path.start() == 0) {
    gtrace(alternatively ? "Starting alternatively %s out\n" : "Starting %s out\n", path.start_name);
    gorlax_out_notice_running(path.switch_name, !alternatively);
    return true;
  }
  gtrace(alternatively ? "Failed to alternatively start %s out\n" : "Failed to start %s out\n", path.start_name);
  if (!alternatively) gorlax_out_notice_failed(path.switch_name);
  return false;
}

}  // namespace

namespace {

// Set by gorlax_parse_args from --desktop.
bool desktop_start = false;
// Set by gorlax_parse_args from GORLAX_JACK_CONNECT and --no-connect.
bool jack_connect = true;

// The options, after the command-line words in the usage text.
constexpr const char* kOptions =
    "options:\n"
    "  -h, --help     print this text and end\n"
    "  --version      print the version and end\n"
    "  --desktop      started from the desktop entry: patches are kept in the user data folder\n"
    "                 ($XDG_DATA_HOME/gorlax, else ~/.local/share/gorlax), recordings in its\n"
    "                 folder \"recordings\"; without it, in the working folder and /tmp\n"
    "  --frames N     PortAudio plays N frames per buffer, 64 ... 1024 (default 1024, or\n"
    "                 the environment's GORLAX_FRAMES); fewer frames answer a key sooner\n"
    "  --no-connect   the JACK output connects nothing by itself (default: gorlax:out to the\n"
    "                 first two playback ports and the MIDI capture ports to gorlax:midi_in;\n"
    "                 GORLAX_JACK_CONNECT=0 in the environment does the same)\n\n"
    "commands that run alone:\n"
    "  gorlax txt2wav IN.txt OUT.wav|OUT.flac   convert a text recording\n"
    "  gorlax render IN.mid OUT.wav|OUT.flac [--generator chai|robi|gras|nade|samp|spra]\n"
    "                [--patch NAME] [--volume V] [--block N] [--seed S] [--rate R]\n"
    "                                           play a MIDI file offline into a sound file\n\n";

// A whole number of frames per buffer, or -1.
int frames_of(const char* text) {
  if (!text || !*text) return -1;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < gorlax_frames_min || v > gorlax_frames_max) return -1;
  return static_cast<int>(v);
}

// GORLAX_FRAMES: a wrong value is said and the default kept.
void frames_from_environment() {
  const char* env = std::getenv("GORLAX_FRAMES");
  if (!env) return;
  const int frames = frames_of(env);
  if (frames < 0) {
    std::fprintf(stderr,
                 "gorlax: GORLAX_FRAMES=\"%s\" is not a whole number from %i to %i; PortAudio plays %i frames per "
                 "buffer.\n",
                 env, gorlax_frames_min, gorlax_frames_max, gorlax_portaudio_frames());
    return;
  }
  gorlax_set_portaudio_frames(frames);
}

// GORLAX_JACK_CONNECT: 1 connects (the default), 0 does not; another value
// is said and the default kept.
void jack_connect_from_environment() {
  const char* env = std::getenv("GORLAX_JACK_CONNECT");
  if (!env) return;
  if (std::strcmp(env, "0") == 0 || std::strcmp(env, "1") == 0) {
    jack_connect = env[0] == '1';
    return;
  }
  std::fprintf(stderr, "gorlax: GORLAX_JACK_CONNECT=\"%s\" is neither 0 nor 1; the JACK output connects its ports.\n",
               env);
}

}  // namespace

void gorlax_print_usage(std::FILE* to, bool with_options) {
  std::fputs("call ./gorlax aoport\n\n for Portaudio output, and Elemnetary GUI\n\n"
             "call ./gorlax aoportt\n\n for Portaudio output, and terminal interface\n\n"
             "call ./gorlax aon\n\n for no audio output, and Elemnetary GUI\n\n"
             "call ./gorlax aont\n\n for no audio output, and terminal interface\n\n"
             "call ./gorlax aoj\n\n for JACK output, and Elementary GUI\n\n"
             "call ./gorlax aojt\n\n for JACK output, and terminal interface\n\n",
             to);
  if (with_options) std::fputs(kOptions, to);
  std::fflush(to);
}

int gorlax_parse_args(int argc, char** argv, out_method* out, interface_type* ui) {
  *out = portaudio;
  *ui = elementary;
  desktop_start = false;
  jack_connect = true;
  gorlax_set_portaudio_frames(gorlax_frames_max);
  frames_from_environment();
  jack_connect_from_environment();
  const char* w = nullptr;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    const bool frames_joined = std::strncmp(a, "--frames=", 9) == 0;
    if (a[0] != '-') {
      if (!w) w = a;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      gorlax_print_usage(stdout, true);
      return 1;
    } else if (std::strcmp(a, "--version") == 0) {
      std::printf("gorlax %s\n", GORLAX_VERSION);
      std::fflush(stdout);
      return 1;
    } else if (std::strcmp(a, "--desktop") == 0) {
      desktop_start = true;
    } else if (std::strcmp(a, "--no-connect") == 0) {
      jack_connect = false;
    } else if (std::strcmp(a, "--frames") == 0 || frames_joined) {
      const char* v = frames_joined ? a + 9 : (i + 1 < argc ? argv[++i] : nullptr);
      const int frames = frames_of(v);
      if (frames < 0) {
        std::fprintf(stderr, "gorlax: --frames wants a whole number from %i to %i, not \"%s\"\n\n", gorlax_frames_min,
                     gorlax_frames_max, v ? v : "");
        gorlax_print_usage(stderr, true);
        return 2;
      }
      gorlax_set_portaudio_frames(frames);
    } else {
      std::fprintf(stderr, "gorlax: unknown option \"%s\"\n\n", a);
      gorlax_print_usage(stderr, true);
      return 2;
    }
  }
  if (!w) return 0;
  if (std::strcmp(w, "aoportt") == 0) {
    *ui = terminal;
  } else if (std::strcmp(w, "aon") == 0) {
    *out = none;
  } else if (std::strcmp(w, "aont") == 0) {
    *out = none;
    *ui = terminal;
  } else if (std::strcmp(w, "aoj") == 0) {
    *out = jack;
  } else if (std::strcmp(w, "aojt") == 0) {
    *out = jack;
    *ui = terminal;
  } else if (std::strcmp(w, "aolist") == 0) {
    gorlax_print_usage(stdout, false);
    return 1;
  }
  return 0;
}

bool gorlax_desktop_start() { return desktop_start; }
bool gorlax_jack_connect_wanted() { return jack_connect; }

void gorlax_start_engine(out_method requested) {
  gorlax_srand_start();
  misch_init();
  oszilloInitBuffer(1024);
  initTxtOut();
  gorlax_midi_in_init();
  gorlax_midi_cc_set_default_switch([](const int position) { gorlax_switch_method(position); });

  // The requested path, then each other one in the table's order, each at
  // most once. When all fail out_m keeps the request.
  out_m = requested;
  const out_path* wanted = out_path_of(requested);
  bool started = wanted && start_path(*wanted, false);
  for (int place = 0; place < out_path_count && !started; ++place) {
    const out_path& path = out_path_at(place);
    if (&path == wanted) continue;
    started = start_path(path, true);
    if (started) out_m = path.method;
  }
  if (!started) gorlax_out_notice_none_runs();
  gtrace("A U D I O  %i  S T A R T E T\n", out_m.load());

  misch_select_generator(1);
  init_freqs();
  samplecastConstructor();
  spratz_constructor();
  oszilloInitSem();
  playsth = 0;
}

int gorlax_switch_backend(const int val) {
  misch_save_num_nts();
  const out_path* running = out_path_of(out_m);
  if (running) running->stop();

  int result = -1;
  if (const out_path* wanted = out_path_of(val)) {
    result = wanted->start();
    if (result == 0) {
      out_m = wanted->method;
      gtrace("Switched to %s\n", wanted->switch_name);
      gorlax_out_notice_running(wanted->switch_name, true);
    } else {
      gorlax_out_notice_failed(wanted->switch_name);
    }
  }
  // A failed start, or no such path: the path that ran before runs again.
  if (result != 0 && running) running->start();
  misch_restore_num_nts();
  return out_m;
}

void shutdown_stuff() {
  if (const out_path* running = out_path_of(out_m)) running->stop();
  // The output thread has made its last block; the rest of a recording is
  // written from here.
  out_txt_finish(out_txt_stuck_seconds);
}

namespace {

// Falls back when the running path has stopped by itself; 1 when it did.
int fall_back_if_stopped() {
  const out_path* running = out_path_of(out_m);
  const int how = running && running->stopped_by_itself ? running->stopped_by_itself() : 0;
  if (how == 0) return 0;
  gtrace("%s", how == 2 ? running->stalled_message : running->stopped_message);
  gorlax_out_notice_stopped(running->switch_name, how == 2                 ? "the JACK server does not answer"
                                                  : running->method == jack ? "the JACK server has gone away"
                                                                            : "the sound device failed");
  misch_save_num_nts();
  running->stop();
  // The other paths in start-up's order, as start-up falls back.
  for (int place = 0; place < out_path_count; ++place) {
    const out_path& path = out_path_at(place);
    if (&path == running) continue;
    if (start_path(path, true)) {
      out_m = path.method;
      break;
    }
  }
  misch_restore_num_nts();
  return 1;
}

}  // namespace

int gorlax_interface_check() {
  const int changed = fall_back_if_stopped();
  // Paths that depend on a server look for it (JACK: its MIDI input opens
  // when a server appears and closes when it has gone).
  for (int place = 0; place < out_path_count; ++place)
    if (auto* available = out_path_at(place).available) available();
  return changed;
}

namespace {

std::atomic<int> end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void note_end_signal(int sig) { end_signal.store(sig); }

}  // namespace

void gorlax_catch_end_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read or poll returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int gorlax_end_signal() { return end_signal.load(); }

int gorlax_switch_method(const int val) {
  misch_select_generator(generator_number_at(val));
  return 0;
}

void release_klavier_control(const int value) {
  for (int position = 0; position < generator_count; ++position)
    if (auto* fn = generator_at(position)->self_control) fn(value);
}
