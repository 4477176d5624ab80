// What the LV2 test host and the plugin's benchmark do as any host does:
// connect the ports (the audio output, the MIDI input, a float per control)
// and write MIDI events into an atom sequence. One thread.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lv2/gorlax_lv2_ports.h"
#include "tests/lv2_urid_map.h"

// MIDI events: the frame within the block and the message's bytes.
using lv2_test_events = std::vector<std::pair<int, std::vector<std::uint8_t>>>;

// Bytes a sequence of `count` events of at most 8 bytes each takes.
constexpr std::size_t lv2_test_sequence_bytes(const std::size_t count) {
  return sizeof(LV2_Atom_Sequence) + count * (sizeof(LV2_Atom_Event) + 8);
}

// Writes `events` as the sequence in `buf` (8-byte aligned, large enough),
// its body's unit field set to `unit`.
inline void lv2_test_sequence(std::uint8_t* buf, const lv2_test_events& events, const std::uint32_t unit = 0) {
  auto* s = reinterpret_cast<LV2_Atom_Sequence*>(buf);
  s->atom.type = lv2_test_map(nullptr, LV2_ATOM__Sequence);
  s->body.unit = unit;
  s->body.pad = 0;
  std::uint32_t size = sizeof(LV2_Atom_Sequence_Body);
  for (const auto& [frame, bytes] : events) {
    auto* ev = reinterpret_cast<LV2_Atom_Event*>(buf + sizeof(LV2_Atom) + size);
    ev->time.frames = frame;
    ev->body.type = lv2_test_map(nullptr, LV2_MIDI__MidiEvent);
    ev->body.size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(ev + 1, bytes.data(), bytes.size());
    size += (sizeof(LV2_Atom_Event) + ev->body.size + 7u) & ~7u;
  }
  s->atom.size = size;
}

// Port i of the plugin to out, seq or controls[i].
inline void lv2_test_connect(LilvInstance* instance, float* out, std::uint8_t* seq, std::vector<float>& controls) {
  for (std::size_t i = 0; i < controls.size(); ++i)
    lilv_instance_connect_port(instance, static_cast<uint32_t>(i),
                               i == lv2_port_out    ? static_cast<void*>(out)
                               : i == lv2_port_midi ? static_cast<void*>(seq)
                                                    : &controls[i]);
}
