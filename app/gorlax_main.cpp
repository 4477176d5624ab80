// Entry of the program: the command-line word, start-up, and the interface.
#include <cstdio>

#include "core/gorlax_trace.h"
#include "device/gorlax_out_portaudio.h"
#include "engine/gorlax_engine.h"
#include "gui/gorlax_main_gui_elm.h"
#include "terminal/gorlax_terminal.h"

namespace {

int elm_main(int argc, char** argv) {
  gtrace("A R G S = %i\n", argc);
  out_method out = portaudio;
  interface_type ui = elementary;
  if (gorlax_parse_args(argc, argv, &out, &ui) == 1) return 0;

  gtrace_start_drain();
  // The window's toolkit ends its main loop on these signals by itself.
  if (ui == terminal) gorlax_catch_end_signals();
  gorlax_start_engine(out);
  int rc = 0;
  if (ui == terminal) {
    gorlax_terminal_menu();
  } else if (gorlax_main_gui_run(argc, argv) != 0) {
    // No window: the output that start-up got running must not outlive it.
    shutdown_stuff();
    rc = 1;
  }
  gtrace_stop_drain();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line also into a pipe or a file, so that a reader sees every
  // line when it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gorlax_set_out_path(portaudio, gorlaxInitPortaudio, gorlax_portaudio_shutdown_wrapper,
                      gorlax_portaudio_stopped_by_itself);
  const int rc = elm_main(argc, argv);
  std::fflush(stdout);
  return rc;
}
