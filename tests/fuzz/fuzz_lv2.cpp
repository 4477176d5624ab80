// libFuzzer target: the fuzzer's bytes as what a host hands the LV2 plugin's
// run(). Byte 0 picks the block length (1 ... 256 frames) and byte 1 how the
// rest is read: as the body of the MIDI input's atom sequence as it is
// (events of any size and type, sizes that run past the sequence's end;
// type 1 is midi:MidiEvent), or
// as well-formed MIDI events of 1 ... 15 bytes at any frames; when bit 1 is
// set, the first 24 bytes of the rest also become six control port values
// (any float: NaN, infinities, values far outside the ranges). The sequence
// is handed over in a buffer of exactly its size. Every sample of every block
// must be finite.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/gorlax_lv2_ports.h"
#include "tests/lv2_urid_map.h"

namespace {

LV2_URID_Map map{nullptr, lv2_test_map};
const LV2_Feature map_feature{LV2_URID__map, &map};
const LV2_Feature* const features[] = {&map_feature, nullptr};

const LV2_Descriptor* plugin = nullptr;
LV2_Handle handle = nullptr;
std::vector<float> controls;
alignas(8) std::uint8_t seq[1 << 16];
float out[256];

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gorlax_fuzz_lv2: %s\n", what);
  std::abort();
}

// Appends one event; false when the buffer is full.
bool append(std::uint32_t& size, const std::int64_t frame, const LV2_URID type, const std::uint8_t* data,
            const std::uint32_t n) {
  const std::uint32_t step = (sizeof(LV2_Atom_Event) + n + 7u) & ~7u;
  if (sizeof(LV2_Atom) + size + step > sizeof seq) return false;
  auto* ev = reinterpret_cast<LV2_Atom_Event*>(seq + sizeof(LV2_Atom) + size);
  ev->time.frames = frame;
  ev->body = {n, type};
  std::memcpy(ev + 1, data, n);
  size += step;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // URID 1 is midi:MidiEvent, so that raw inputs can name it.
  if (lv2_test_map(nullptr, LV2_MIDI__MidiEvent) != 1) fail("the MIDI event's URID is not 1");
  plugin = lv2_descriptor(0);
  if (!plugin) fail("no descriptor");
  handle = plugin->instantiate(plugin, 48000, "", features);
  if (!handle) fail("instantiate failed");
  const auto& ports = gorlax_lv2_ports();
  controls.resize(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    controls[i] = static_cast<float>(ports[i].start);
    plugin->connect_port(handle, static_cast<uint32_t>(i),
                         i == lv2_port_out ? static_cast<void*>(out)
                         : i == lv2_port_midi ? static_cast<void*>(seq)
                                              : &controls[i]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int n = 1 + data[0];
  const std::uint8_t mode = data[1];
  data += 2;
  size -= 2;
  if ((mode & 2) && size >= 24) {
    for (int k = 0; k < 6; ++k) {
      const std::size_t port = lv2_port_volume + data[4 * k] % (controls.size() - lv2_port_volume);
      float v;
      std::memcpy(&v, data + 4 * k, sizeof v);
      controls[port] = v;
    }
    data += 24;
    size -= 24;
  }
  auto* s = reinterpret_cast<LV2_Atom_Sequence*>(seq);
  s->atom.type = lv2_test_map(nullptr, LV2_ATOM__Sequence);
  s->body = {0, 0};
  std::uint32_t body = sizeof(LV2_Atom_Sequence_Body);
  if (mode & 1) {
    // Raw: the bytes are the events.
    const std::size_t room = sizeof seq - sizeof(LV2_Atom) - body;
    const std::size_t take = size < room ? size : room;
    std::memcpy(seq + sizeof(LV2_Atom) + body, data, take);
    body += static_cast<std::uint32_t>(take);
  } else {
    const LV2_URID midi = lv2_test_map(nullptr, LV2_MIDI__MidiEvent);
    for (std::size_t i = 0; i + 1 < size;) {
      const std::int64_t frame = static_cast<std::int8_t>(data[i++]) * 3;
      const std::uint32_t len = data[i++] & 15u;
      const std::uint32_t take = len < size - i ? len : static_cast<std::uint32_t>(size - i);
      if (!append(body, frame, midi, data + i, take)) break;
      i += take;
    }
  }
  s->atom.size = body;
  // The sequence alone in a buffer of its own size, so that AddressSanitizer
  // sees any read beyond its end.
  std::vector<std::uint8_t> exact(seq, seq + sizeof(LV2_Atom) + body);
  plugin->connect_port(handle, lv2_port_midi, exact.data());
  s = reinterpret_cast<LV2_Atom_Sequence*>(exact.data());
  for (int b = 0; b < 3; ++b) {
    plugin->run(handle, static_cast<uint32_t>(n));
    for (int k = 0; k < n; ++k)
      if (!std::isfinite(out[k])) fail("a sample that is not a finite number reached the output");
    s->atom.size = sizeof(LV2_Atom_Sequence_Body);  // the next blocks without events
  }
  return 0;
}
