#include "device/gorlax_library_noise.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What a JACK client says when it finds no server: not an error of a client
// that only looks whether one runs.
constexpr const char* no_server_lines[] = {
    "Cannot connect to server socket",
    "Cannot connect to server request channel",
    "jack server is not running or cannot be started",
    "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done for -1",
};

// Whether a JACK error line only says that no server runs.
bool says_no_server(const char* line) {
  for (const char* quiet : no_server_lines)
    if (std::strncmp(line, quiet, std::strlen(quiet)) == 0) return true;
  return false;
}

void jack_error_line(const char* msg) {
  if (!msg || says_no_server(msg)) return;
  std::fprintf(stderr, "JACK: %s\n", msg);
}

void jack_info_line(const char*) {}

std::atomic<long> alsa_held{0};

void alsa_count(const char*, int, const char*, int, const char*, ...) { alsa_held.fetch_add(1); }

}  // namespace

void gorlax_quiet_jack_messages() {
  jack_set_error_function(jack_error_line);
  jack_set_info_function(jack_info_line);
}

AlsaProbeQuiet::AlsaProbeQuiet() {
  const char* verbose = std::getenv("GORLAX_ALSA_VERBOSE");
  if (verbose && std::strcmp(verbose, "1") == 0) return;
  alsa_held = 0;
  active_ = snd_lib_error_set_handler(alsa_count) == 0;
}

AlsaProbeQuiet::~AlsaProbeQuiet() {
  if (!active_) return;
  snd_lib_error_set_handler(nullptr);
  if (const long n = alsa_held.load())
    std::fprintf(stderr, "(%ld messages of ALSA's device probe held back; GORLAX_ALSA_VERBOSE=1 shows them.)\n", n);
}
