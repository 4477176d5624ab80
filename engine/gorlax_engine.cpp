#include "engine/gorlax_engine.h"

#include <cstring>
#include <new>

#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "engine/gorlax_random.h"
#include "engine/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

std::atomic<int> out_m{portaudio};
std::atomic<int> current_sound_function{1};
std::atomic<int> playsth{0};
std::atomic<int> buff_leere{0};
std::atomic<int> oszill_drawn{0};
int sound_buffer_length = 1024;
float* wartemal = nullptr;
float* buff_L = nullptr;

namespace {

int portaudio_missing() {
  gtrace("PortAudio output is not part of this build.\n");
  return 1;
}
void portaudio_missing_stop() {}

int (*pa_init_hook)() = portaudio_missing;
void (*pa_shutdown_hook)() = portaudio_missing_stop;
int none_start_default() { return gorlax_out_none_init(); }
void none_stop_default() { gorlax_out_none_stop(); }
int (*none_init_hook)() = none_start_default;
void (*none_stop_hook)() = none_stop_default;

// The generators' own setters stand in until the panels install theirs.
void (*self_control_hooks[6])(const int) = {chain_set_self_control,     sine_robin_set_self_control,
                                            sine_grass_set_self_control, nadelper_set_self_control,
                                            samplecast_set_self_control, spratz_set_self_control};

}  // namespace

void gorlax_set_portaudio_hooks(int (*init)(), void (*shutdown)()) {
  pa_init_hook = init ? init : portaudio_missing;
  pa_shutdown_hook = shutdown ? shutdown : portaudio_missing_stop;
}

int gorlax_portaudio_start() { return pa_init_hook(); }
void gorlax_portaudio_stop() { pa_shutdown_hook(); }

void gorlax_set_none_hooks(int (*init)(), void (*stop)()) {
  none_init_hook = init ? init : none_start_default;
  none_stop_hook = stop ? stop : none_stop_default;
}

void gorlax_set_self_control_hook(int position, void (*fn)(const int)) {
  if (position >= 0 && position < 6) self_control_hooks[position] = fn;
}

int create_buffers(const int length) {
  if (length <= 0) return -1;
  const std::size_t n = static_cast<std::size_t>(length);
  float* new_buff_L = new (std::nothrow) float[n * buff_parts]();
  float* new_wartemal = new_buff_L ? new (std::nothrow) float[n]() : nullptr;
  if (!new_wartemal || !new_buff_L || misch_init_buffer(length) != 0) {
    delete[] new_wartemal;
    delete[] new_buff_L;
    gtrace("Could not allocate the sample buffers (%i samples): this output cannot start.\n", length);
    return -1;
  }
  if (wartemal) {
    delete[] wartemal;
    gtrace("wartemal freed.\n");
  }
  wartemal = new_wartemal;
  gtrace("WARTEMAL: %lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(wartemal)));
  if (buff_L) {
    delete[] buff_L;
    gtrace("buff_L freed.\n");
  }
  buff_L = new_buff_L;
  gtrace("buff_L Start-Adr: %p, End-Adr: %p %i\n", static_cast<void*>(buff_L),
         static_cast<void*>(buff_L + n * buff_parts), static_cast<int>(sizeof(sample_t)));
  sound_buffer_length = length;
  return 0;
}

void change_play_status(const int method) { playsth.store(method); }

void gorlax_print_usage() {
  gtrace("call ./gorlax aoport\n\n for Portaudio output, and Elemnetary GUI\n\n");
  gtrace("call ./gorlax aoportt\n\n for Portaudio output, and terminal interface\n\n");
  gtrace("call ./gorlax aon\n\n for no audio output, and Elemnetary GUI\n\n");
  gtrace("call ./gorlax aont\n\n for no audio output, and terminal interface\n\n");
}

int gorlax_parse_args(int argc, char** argv, out_method* out, interface_type* ui) {
  *out = portaudio;
  *ui = elementary;
  if (argc < 2 || !argv[1]) return 0;
  const char* w = argv[1];
  if (std::strcmp(w, "aoportt") == 0) {
    *ui = terminal;
  } else if (std::strcmp(w, "aon") == 0) {
    *out = none;
  } else if (std::strcmp(w, "aont") == 0) {
    *out = none;
    *ui = terminal;
  } else if (std::strcmp(w, "aolist") == 0) {
    gorlax_print_usage();
    return 1;
  }
  return 0;
}

void gorlax_start_engine(out_method requested) {
  gorlax_srand_time();
  misch_init();
  oszilloInitBuffer(1024);
  initTxtOut();

  out_m = requested;
  bool started = false;
  if (out_m == portaudio) {
    if (gorlax_portaudio_start() == 0) {
      gtrace("Starting Portaudio out\n");
      started = true;
    } else {
      gtrace("Failed to start Portaudio out\n");
    }
  }
  if (out_m == none) {
    if (none_init_hook() == 0) {
      gtrace("Starting none out\n");
      started = true;
    } else {
      gtrace("Failed to start none out\n");
    }
  }
  if (!started && out_m != portaudio) {
    if (gorlax_portaudio_start() == 0) {
      gtrace("Starting alternatively Portaudio out\n");
      out_m = portaudio;
      started = true;
    } else {
      gtrace("Failed to alternatively start Portaudio out\n");
    }
  }
  if (!started && out_m != none) {
    if (none_init_hook() == 0) {
      gtrace("Starting alternatively none out\n");
      out_m = none;
      started = true;
    } else {
      gtrace("Failed to alternatively start none out\n");
    }
  }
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
  if (out_m == portaudio) gorlax_portaudio_stop();
  if (out_m == none) none_stop_hook();

  int result = -1;
  if (val == portaudio) {
    result = gorlax_portaudio_start();
    if (result == 0) {
      out_m = portaudio;
      gtrace("Switched to Portaudio\n");
    }
  } else if (val == none) {
    result = none_init_hook();
    if (result == 0) {
      out_m = none;
      gtrace("Switched to None\n");
    }
  }
  if (result != 0) {
    if (out_m == portaudio)
      gorlax_portaudio_start();
    else if (out_m == none)
      none_init_hook();
  }
  misch_restore_num_nts();
  return out_m;
}

void shutdown_stuff() {
  if (out_m == portaudio) gorlax_portaudio_stop();
  if (out_m == none) none_stop_hook();
}

int gorlax_switch_method(const int val) {
  misch_select_generator(val <= 0 ? val + 1 : val + 2);
  return 0;
}

void release_klavier_control(const int value) {
  for (auto* fn : self_control_hooks)
    if (fn) fn(value);
}
