// libFuzzer target: the fuzzer's bytes as the events of a MIDI input port.
// Each event is a length byte (0 ... 15) and that many bytes; the events go
// through the parser into the ring and are dispatched into the mixer, as the
// JACK callback and the interface thread do. Only note on, note off and "all
// off" with notes 0 ... 127, and controller changes (controller and value
// 0 ... 127, never 120 or 123) may come out of the parser; the mixer's voice
// tables must stay consistent, and a block mixed afterwards must hold only
// finite samples. Standard output goes to /dev/null unless
// GORLAX_FUZZ_VERBOSE is set.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/gorlax_random.h"
#include "core/gorlax_state.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "keyboard/gorlax_klavier.h"

namespace {

constexpr int kBlock = 1024;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gorlax_fuzz_midi: %s\n", what);
  std::abort();
}

int start_no_output() { return create_buffers(kBlock); }
void stop_no_output() {}

int queued = 0;
void check_and_queue(void*, const midi_event e) {
  const bool known = e.action == midi_action::note_on || e.action == midi_action::note_off ||
                     e.action == midi_action::all_off || e.action == midi_action::controller;
  const bool bad_controller =
      e.action == midi_action::controller && (e.value > 127 || e.note == 120 || e.note == 123);
  if (!known || e.note > 127 || (e.action == midi_action::all_off && e.note != 0) || bad_controller)
    fail("the parser made a bad action");
  if (!gorlax_midi_push(e)) fail("the ring was full although it is emptied every 64 actions");
  if (++queued % 64 == 0) gorlax_midi_dispatch();
}

void check_voices() {
  int sounding = 0;
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) {
      ++sounding;
      if (n > 127) fail("a note above 127 sounds");
    }
  if (sounding != misch_num_nts() || sounding > 16) fail("the voice tables disagree");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("GORLAX_FUZZ_VERBOSE")) {
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    if (!null) fail("cannot send standard output to /dev/null");
  }
  gorlax_set_out_path(none, start_no_output, stop_no_output);
  gorlax_start_engine(none);
  if (gorlax_midi_in_fd() < 0) fail("no wake-up descriptor");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gorlax_srand(1);
  midi_parser parser;
  queued = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t len = data[i++] & 15u;
    const std::size_t n = len < size - i ? len : size - i;
    gorlax_midi_parse(&parser, data + i, n, check_and_queue, nullptr);
    i += n;
  }
  gorlax_midi_wake();
  gorlax_midi_dispatch();
  check_voices();
  for (int b = 0; b < 2; ++b) {
    gorlax_out_none_pass(kBlock);
    for (int k = 0; k < kBlock; ++k)
      if (!std::isfinite(buff_L[k])) fail("a sample that is not a finite number reached the output");
  }
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) note_off(n);
  gorlax_out_none_pass(kBlock);  // the lead-out
  return 0;
}
