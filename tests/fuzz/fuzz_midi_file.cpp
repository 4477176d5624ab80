// libFuzzer target: the fuzzer's bytes as a standard MIDI file. The reader
// either refuses them with a message or gives events that hold: sorted by
// frame, none after the end, channels, keys and velocities in range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/gorlax_midi_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gorlax_fuzz_midi_file: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  midi_file_notes notes;
  std::string error;
  if (!midi_file_parse(data, size, &notes, &error)) {
    if (error.empty()) fail("a refusal without a message");
    if (!notes.events.empty()) fail("a refusal that keeps events");
    return 0;
  }
  if (notes.format < 0 || notes.format > 1 || notes.tracks < 1) fail("a format or track count out of range");
  if (notes.end_frame < 0 || notes.end_frame > midi_file_max_frame) fail("the end out of range");
  std::int64_t last = 0;
  for (const midi_file_event& e : notes.events) {
    if (e.frame < last) fail("events out of order");
    if (e.frame > notes.end_frame) fail("an event after the end");
    if (e.channel > 15 || e.key > 127 || e.velocity > 127) fail("a value out of range");
    last = e.frame;
  }
  return 0;
}
