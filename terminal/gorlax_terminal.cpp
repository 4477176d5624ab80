#include "terminal/gorlax_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_cc.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_sine_grass.h"
#include "media/gorlax_sound_file.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_select.h"
#include "record/gorlax_out_txt.h"

namespace {

// 1 after a parameter command took a value: the menu asks for it again.
int inpie_again = 0;

// ---- standard input, read from its descriptor (never through stdin's
// buffer, which poll cannot see): while the menu waits for a line it looks
// every tenth of a second at the engine (a failed sound device) and at the
// end signals, and plays MIDI notes whenever they arrive.
constexpr int kPollMs = 100;
char in_buf[4096];
std::size_t in_len = 0;
std::size_t in_pos = 0;
bool in_ended = false;  // end of input, a read error or an end signal; stays

bool end_signalled() {
  const int sig = gorlax_end_signal();
  if (sig != 0) gtrace("Signal %i: gorlax ends as at the end of input.\n", sig);
  return sig != 0;
}

// Refills in_buf; false when the input has ended.
bool fill_input() {
  for (;;) {
    if (end_signalled()) return false;
    gorlax_interface_check();
    // MIDI notes are played as soon as they arrive (-1: no MIDI input).
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {gorlax_midi_in_fd(), POLLIN, 0}};
    const int ready = poll(p, 2, kPollMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (p[1].revents & POLLIN)) gorlax_midi_dispatch();
    if (ready <= 0 || p[0].revents == 0) continue;
    const ssize_t n = read(STDIN_FILENO, in_buf, sizeof in_buf);
    if (n > 0) {
      in_len = static_cast<std::size_t>(n);
      in_pos = 0;
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return false;
  }
}

// fgets on standard input: at most size - 1 characters, up to and including
// a newline; null at the end of input when nothing was read.
char* read_line(char* buf, int size) {
  if (size <= 0) return nullptr;
  if (!in_ended && end_signalled()) {
    in_ended = true;
    in_pos = in_len;  // lines already read are not acted on any more
  }
  int n = 0;
  while (n < size - 1) {
    if (in_pos == in_len) {
      if (!in_ended && !fill_input()) in_ended = true;
      if (in_ended) break;
    }
    const char c = in_buf[in_pos++];
    buf[n++] = c;
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buf[n] = '\0';
  return buf;
}

void print_address_line(const char* buf) {
  gtrace("A: %lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(buf)));
}

// Reads a line with room for size characters; 0 read, -1 end of input,
// -2 empty line.
int readin_line(char* val, const int size) {
  std::fflush(stdout);
  if (!read_line(val, size + 1)) return -1;
  const int nl = stripnl(val, size);
  if (nl == 0) return -2;
  if (nl < 0) cleanput();
  return 0;
}

struct Command {
  const char* word;
  const char* message;  // "%s" is the word typed
  int result;
  void (*action)();
};

// The generator switch commands: one per generator, its word from the
// generator table. Returns the list position of `word`, or -1.
int switch_position(const char* word) {
  for (int position = 0; position < generator_count; ++position)
    if (std::strcmp(word, generator_at(position)->terminal_word) == 0) return position;
  return -1;
}

void switch_to(const char* word, int position) {
  const generator_entry* g = generator_at(position);
  gtrace("%s - Switch to %s\n", word, g->label);
  gorlax_switch_method(position);
  // Spratz (7) alone shows its settings right after the switch.
  if (g->number == 7) g->print_settings();
}

// Parameter commands: the prompt, then one value read at once. A value read
// turns repeat mode on (the menu asks again); an empty line or the end of
// input turns it off.
template <typename T, typename Read>
void ask_value(const char* prompt, Read read, void (*apply)(T)) {
  gtrace("%s", prompt);
  char mo[6] = {};
  T value = 0;
  if (read(mo, 5, &value) != 0) {
    inpie_again = 0;
    return;
  }
  apply(value);
  inpie_again = 1;
}

void set_grass_mowed(int v) {
  gtrace("%i\n", v);
  sine_grass_set_grass_mowed(v);
}

void set_grass_hill_fraction(float v) {
  gtrace("%f\n", static_cast<double>(v));
  sine_grass_set_grass_hill_fraction(v);
}

void set_lawn_length_variation_frac(float v) {
  gtrace("%f\n", static_cast<double>(v));
  sine_grass_set_lawn_length_variation_frac(v);
  if (!std::isfinite(v)) return;  // refused by the setter, which said so
  sine_grass_params_lawn_length_variation_max_set(
      sine_grass_variation_max_of(sine_grass_params_lawn_length_get(), sine_grass_get_lawn_length_variation_frac()));
}

// Patch commands: the name is read at once after the prompt, the whole line
// up to the newline. A line too long to be a patch name is refused.
constexpr int kPatchNameRoom = 300;

template <typename Action>
void with_line(const char* prompt, const char* what, Action action) {
  gtrace("%s", prompt);
  std::fflush(stdout);
  char name[kPatchNameRoom + 2] = {};
  if (!read_line(name, sizeof name)) return;
  if (char* nl = std::strchr(name, '\n')) {
    *nl = '\0';
  } else if (std::strlen(name) > kPatchNameRoom) {
    cleanput();
    gtrace("The %s is too long: it has more than %i characters; nothing was done.\n", what, kPatchNameRoom);
    return;
  }
  action(name);
}

template <typename Action>
void with_patch_name(Action action, const char* prompt = "[patch name]>") {
  with_line(prompt, "patch name", action);
}

// MIDI control words: a target of the current generator by its name
// ("volume", "generator", a parameter key, "<key>[<element>]" for an array).
cc_target midi_target(const char* name) {
  const int number = get_current_sound_func();
  const cc_target t = gorlax_midi_cc_target_of(number, name);
  if (t.kind != cc_kind::none) return t;
  gtrace("No MIDI target \"%s\" here: volume, generator", name);
  if (const generator_entry* g = generator_by_number(number))
    for (const gorlax_param& p : g->params())
      gtrace(p.type == param_type::f32_array ? ", %s[0 ... %i]" : ", %s", p.key, p.count - 1);
  gtrace("\n");
  return t;
}

// "<target>" learns from the next controller message, "<target> <controller>"
// binds at once.
void midi_learn(const char* line) {
  char name[kPatchNameRoom + 2] = {};
  int controller = -1;
  char extra = 0;
  const int n = std::sscanf(line, "%301s %i %c", name, &controller, &extra);
  if (n < 1 || n > 2) {
    gtrace("Say a target and, if you like, a controller 0 ... 119; nothing was done.\n");
    return;
  }
  const cc_target t = midi_target(name);
  if (t.kind == cc_kind::none) return;
  if (n == 2)
    gorlax_midi_cc_bind(controller, t);
  else
    gorlax_midi_cc_learn(t);
}

void midi_forget(const char* line) {
  char name[kPatchNameRoom + 2] = {};
  if (std::sscanf(line, "%301s", name) != 1) return;
  const cc_target t = midi_target(name);
  if (t.kind != cc_kind::none) gorlax_midi_cc_forget(t);
}

// How long the recording under way (or not yet reported) has taken so far.
void print_recorded_time() {
  if (!out_txt_unfinished()) return;
  const long n = out_txt_recorded_samples();
  gtrace("Recorded so far: %.3f s (%ld samples).\n", static_cast<double>(n) / sound_file_rate, n);
}

// The running output's period and latency, after the recorder's status.
void print_output_status() {
  char line[160];
  gorlax_out_timing_text(line, sizeof line);
  gtrace("%s\n", line);
}

// The output words do what the window's output radios do: the output
// chosen changes, and the one that runs is said.
void switch_output(const out_method method) {
  gorlax_switch_backend(method);
  print_output_status();
}

void list_patches() {
  // Names from the file are shown with their control characters escaped;
  // factory patches are marked.
  for (const gorlax_patch_listed& p : gorlax_patch_list_all())
    gtrace("%s%s\n", gorlax_patch_shown(p.name).c_str(), p.factory ? " (factory)" : "");
}

const Command commands[] = {
    {"grmo", "%s - Move the Grass Parameter SineGrass\n", 1,
     [] { ask_value<int>("[0|1]>", terminal_readin_int, set_grass_mowed); }},
    {"grhf", "%s - Sine Grass Hill Fraction Parameter\n", 1,
     [] { ask_value<float>("[0.0 - 1.0]>", terminal_readin_float, set_grass_hill_fraction); }},
    {"grll", "%s - Sine Grass Lawn Length Variation Frac Parameter\n", 1,
     [] { ask_value<float>("[0.0 - 1.0]>", terminal_readin_float, set_lawn_length_variation_frac); }},
    {"rec", "%s - Switch to Rec\n", 1, [] {
       printstatus();
       print_recorded_time();
       print_output_status();
     }},
    {"rec0", "%s - Switch to Rec\n", 0, outTxtStop},
    {"rec1", "%s - Switch to Rec\n", 0, outTxtRec},
    {"reca", "%s - Switch to Rec\n", 0, [] { outTxtRecOnArm(1); }},
    {"recz", "%s - Switch to Rec\n", 0, [] { outTxtRecOffArm(1); }},
    {"rect", "%s - Record as text from now on\n", 0, [] { out_txt_set_format(sound_format::text); }},
    {"recw", "%s - Record as WAV (32-bit float) from now on\n", 0, [] { out_txt_set_format(sound_format::wav); }},
    {"recf", "%s - Record as FLAC (24-bit) from now on\n", 0, [] { out_txt_set_format(sound_format::flac); }},
    {"recd", "%s - Choose the folder of recordings\n", 0,
     [] { with_line("[folder]>", "folder name", [](const char* dir) { out_txt_choose_dir(dir); }); }},
    {"pali", "%s - List the patches of the current generator\n", 0, list_patches},
    {"palo", "%s - Load a patch of the current generator\n", 0,
     [] { with_patch_name([](const char* name) { gorlax_patch_file_load(name); }); }},
    {"pasa", "%s - Save the current generator's values as a patch\n", 0,
     [] { with_patch_name([](const char* name) { gorlax_patch_file_save(name); }); }},
    {"pade", "%s - Delete a patch of the current generator\n", 0,
     [] { with_patch_name([](const char* name) { gorlax_patch_file_delete(name); }); }},
    {"pare", "%s - Rename a patch of the current generator\n", 0,
     [] {
       with_patch_name([](const char* from) {
         const std::string old_name = from;
         with_patch_name([&](const char* to) { gorlax_patch_file_rename(old_name.c_str(), to); }, "[new name]>");
       });
     }},
    {"outj", "%s - Switch the output to Jack\n", 0, [] { switch_output(jack); }},
    {"outn", "%s - Switch the output to None (silent)\n", 0, [] { switch_output(none); }},
    {"outp", "%s - Switch the output to Portaudio\n", 0, [] { switch_output(portaudio); }},
    {"ccli", "%s - List the MIDI controllers and what they move\n", 0, gorlax_midi_cc_print},
    {"ccle", "%s - Learn: the next MIDI controller moves a value (or give its number)\n", 0,
     [] { with_line("[volume|generator|key [controller]]>", "line", midi_learn); }},
    {"ccfo", "%s - Forget the MIDI controller of a value\n", 0,
     [] { with_line("[volume|generator|key]>", "line", midi_forget); }},
};

}  // namespace

int stripnl(char* val, int size) {
  int idx = -1;
  for (int i = 0; i < size; ++i) {
    if (val[i] == '\n') {
      val[i] = '\0';
      idx = i;
      break;
    }
  }
  val[size - 1] = '\0';
  return idx;
}

void cleanput() {
  gtrace("Dirty\n");
  char rest[26] = {};
  for (;;) {
    if (!read_line(rest, sizeof rest)) break;
    print_address_line(rest);
    if (stripnl(rest, 25) >= 0) break;
  }
  gtrace("Cleaned\n");
}

int terminal_readin_int(char* val, const int size, int* iv) {
  const int r = readin_line(val, size);
  if (r != 0) return r;
  std::sscanf(val, "%i", iv);
  return 0;
}

int terminal_readin_float(char* val, const int size, float* fv) {
  const int r = readin_line(val, size);
  if (r != 0) return r;
  std::sscanf(val, "%f", fv);
  return 0;
}

int evaluate_str(const char* val, int /*size*/) {
  const char c = val[0];
  if (c >= '0' && c <= '9') {
    gtrace("Ne Zahl %c\n", c);
    int n = 0;
    const int count = std::sscanf(val, "%i", &n);
    gtrace("%i [%i]\n", n, count);
    if (note_is_set(n) != 0)
      note_on(n);
    else
      note_off(n);
    return 0;
  }
  if (c >= 'A' && c <= 'Z') gtrace("N Gross %c\n", c);
  if (!(c >= 'a' && c <= 'z')) return 0;
  gtrace("N Klein %c\n", c);
  if (std::strcmp(val, "end") == 0) {
    gtrace("The END\n");
    return 2;
  }
  const int position = switch_position(val);
  if (position >= 0) {
    switch_to(val, position);
    return 1;
  }
  for (const Command& cmd : commands) {
    if (std::strcmp(val, cmd.word) == 0) {
      gtrace(cmd.message, val);
      cmd.action();
      return cmd.result;
    }
  }
  return 0;
}

void gorlax_terminal_print_menu() {
  gtrace("////\nSoundmethods:");
  for (int position = 0; position < generator_count; ++position) gtrace("[%s]", generator_at(position)->terminal_word);
  gtrace("  Exit:[end][Ctrl-D]\n////\n");
  gtrace("////\nRec Options:[rec][rec0][rec1][reca][recz][rect][recw][recf][recd]  Patch Options:[pali][palo][pasa][pade][pare]\n////\n");
  gtrace("////\nMIDI CC:[ccli][ccle][ccfo]\n////\n");
  gtrace("////\nOutput:[outj][outn][outp]\n////\n");
}

void gorlax_terminal_print_submenu() {
  const int g = get_current_sound_func();
  gtrace("CURRR %i\n", g);
  if (const generator_entry* entry = generator_by_number(g)) entry->print_settings();
}

// The recorder reports a finished recording on the output thread; the line
// reaches the terminal through the trace ring.
static void print_recording_status(const int, const char* text) { gtrace("%s\n", text); }

void gorlax_terminal_menu() {
  char inpie[6] = "star";
  inpie_again = 0;
  // A new menu reads its own input: nothing left over from an earlier one.
  in_len = in_pos = 0;
  in_ended = false;
  if (!gorlax_rec_lab_cb) gorlax_rec_lab_cb = print_recording_status;
  gtrace("////\n - Welcome to GORLAX -\n////\n");
  gorlax_terminal_print_menu();
  for (;;) {
    if (inpie_again == 1) {
      evaluate_str(inpie, 5);
      gorlax_terminal_print_menu();
      gorlax_terminal_print_submenu();
      continue;
    }
    std::fflush(stdout);
    if (!read_line(inpie, sizeof inpie)) {
      gtrace("Nix da. Bail.\n");
      shutdown_stuff();
      return;
    }
    if (stripnl(inpie, 5) < 0) cleanput();
    const int result = evaluate_str(inpie, 5);
    gorlax_terminal_print_menu();
    gorlax_terminal_print_submenu();
    if (result == 2) {
      shutdown_stuff();
      return;
    }
  }
}
