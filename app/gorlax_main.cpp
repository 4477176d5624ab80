// Entry of the program: the command-line word, start-up, and the interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gorlax_render.h"
#include "core/gorlax_run_dir.h"
#include "core/gorlax_trace.h"
#include "device/gorlax_library_noise.h"
#include "device/gorlax_out_jack.h"
#include "device/gorlax_out_portaudio.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_user_folders.h"
#include "engine/gorlax_midi_cc.h"
#include "gui/gorlax_main_gui_elm.h"
#include "media/gorlax_txt2wav.h"
#include "terminal/gorlax_terminal.h"

namespace {

int elm_main(int argc, char** argv) {
  gtrace("A R G S = %i\n", argc);
  out_method out = portaudio;
  interface_type ui = elementary;
  const int parsed = gorlax_parse_args(argc, argv, &out, &ui);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;
  gorlax_jack_set_autoconnect(gorlax_jack_connect_wanted());
  // Before any thread starts and before EFL does (the window, the patch
  // store's Eet): EFL aborts when it finds no run folder.
  const bool efl_can_start = gorlax_run_dir_ready();
  // A start from the desktop entry keeps patches and recordings in the
  // user data folder; on failure they stay where a shell start keeps them.
  if (gorlax_desktop_start()) gorlax_use_user_data_folder();
  gorlax_recording_env();

  gtrace_start_drain();
  // The window's toolkit ends its main loop on these signals by itself.
  if (ui == terminal) gorlax_catch_end_signals();
  gorlax_start_engine(out);
  // The MIDI controller bindings kept from earlier runs.
  gorlax_midi_cc_load();
  // MIDI input in every output mode, if a JACK server runs.
  gorlax_jack_available();
  int rc = 0;
  if (ui == terminal) {
    gorlax_terminal_menu();
  } else if (!efl_can_start || gorlax_main_gui_run(argc, argv) != 0) {
    // No window: the output that start-up got running must not outlive it.
    shutdown_stuff();
    rc = 1;
  }
  gorlax_jack_close();
  gtrace_stop_drain();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The converter and the offline render run alone: no window, no sound, no menu.
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return gorlax_render_main(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "txt2wav") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "Usage: gorlax txt2wav IN.txt OUT.wav|OUT.flac\n");
      return 1;
    }
    const int rc = gorlax_txt2wav(argv[2], argv[3]);
    std::fflush(stdout);
    return rc;
  }
  // Line by line also into a pipe or a file, so that a reader sees every
  // line when it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gorlax_quiet_jack_messages();
  gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper,
                      gorlax_portaudio_stopped_by_itself);
  gorlax_set_out_path(jack, gorlaxInitJack, gorlax_jack_shutdown, gorlax_jack_stopped_by_itself,
                      gorlax_jack_available);
  gorlax_set_out_path_timing(portaudio, gorlax_portaudio_timing);
  gorlax_set_out_path_timing(jack, gorlax_jack_timing);
  gorlax_jack_set_server_lost_hook(gorlax_portaudio_jack_lost);
  const int rc = elm_main(argc, argv);
  std::fflush(stdout);
  return rc;
}
