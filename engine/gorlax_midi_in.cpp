#include "engine/gorlax_midi_in.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "core/gorlax_trace.h"
#include "engine/gorlax_midi_cc.h"
#include "engine/gorlax_misch.h"
#include "keyboard/gorlax_klavier.h"

namespace {

constexpr std::uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kController = 0xB0;
constexpr std::uint8_t kAllSoundOff = 120, kAllNotesOff = 123;

// Data bytes that follow a channel message's status byte.
int data_bytes(const std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

void act(const std::uint8_t status, const std::uint8_t d0, const std::uint8_t d1, midi_sink sink, void* ctx) {
  switch (status & 0xF0) {
    case kNoteOn:
      sink(ctx, {d1 > 0 ? midi_action::note_on : midi_action::note_off, d0});
      break;
    case kNoteOff:
      sink(ctx, {midi_action::note_off, d0});
      break;
    case kController:
      if (d0 == kAllNotesOff || d0 == kAllSoundOff)
        sink(ctx, {midi_action::all_off, 0});
      else
        sink(ctx, {midi_action::controller, d0, d1});
      break;
    default:
      break;
  }
}

// ---- the ring: written by the port's thread only, read by the interface
// thread only. Head and tail count without wrapping back; the index is
// their remainder. 4096 actions: a controller swept at 10,000 messages a
// second fills it in 0.4 s, far longer than the main loop takes to come
// round.
constexpr std::size_t kSlots = midi_ring_slots;
std::array<midi_event, kSlots> ring;
std::atomic<std::size_t> ring_head{0};  // producer
std::atomic<std::size_t> ring_tail{0};  // consumer
std::atomic<unsigned long> dropped{0};  // producer adds, consumer reads
unsigned long dropped_reported = 0;     // interface thread only
static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

// Created once, at start-up, before any producer runs; never closed (the
// process ends with it).
int wake_fd = -1;

}  // namespace

void gorlax_midi_parse(midi_parser* parser, const std::uint8_t* data, std::size_t size, midi_sink sink, void* ctx) {
  std::uint8_t d[2] = {0, 0};
  int have = 0;       // data bytes of the message in progress
  bool skip = false;  // inside system exclusive or a system common message
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0xF8) continue;  // real-time bytes may stand anywhere
    if (b >= 0xF0) {          // system exclusive, its end, system common
      parser->running = 0;
      skip = b != 0xF7;
      have = 0;
      continue;
    }
    if (b >= 0x80) {  // a channel message begins
      parser->running = b;
      skip = false;
      have = 0;
      continue;
    }
    if (skip || parser->running == 0) continue;
    d[have++] = b;
    if (have == data_bytes(parser->running)) {
      act(parser->running, d[0], d[1], sink, ctx);
      have = 0;  // running status: the next data bytes make a new message
    }
  }
}

int gorlax_midi_in_init() {
  if (wake_fd >= 0) return 0;
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    gtrace("Could not make the MIDI input's wake-up descriptor: MIDI notes will not be played.\n");
    return -1;
  }
  return 0;
}

int gorlax_midi_in_fd() { return wake_fd; }

// Producer: no allocation, no lock, no print.
bool gorlax_midi_push(const midi_event e) {
  const std::size_t head = ring_head.load(std::memory_order_relaxed);
  if (head - ring_tail.load(std::memory_order_acquire) >= kSlots) {
    dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring[head & (kSlots - 1)] = e;
  ring_head.store(head + 1, std::memory_order_release);
  return true;
}

void gorlax_midi_push_sink(void*, const midi_event e) { gorlax_midi_push(e); }

void gorlax_midi_wake() {
  if (wake_fd < 0) return;
  const std::uint64_t one = 1;
  // Non-blocking: a counter that is already high enough stays readable.
  [[maybe_unused]] const ssize_t w = write(wake_fd, &one, sizeof one);
}

int gorlax_midi_dispatch() {
  if (wake_fd >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = read(wake_fd, &count, sizeof count);
  }
  int applied = 0;
  std::size_t tail = ring_tail.load(std::memory_order_relaxed);
  const std::size_t head = ring_head.load(std::memory_order_acquire);
  for (; tail != head; ++tail) {
    const midi_event e = ring[tail & (kSlots - 1)];
    ring_tail.store(tail + 1, std::memory_order_release);
    ++applied;
    switch (e.action) {
      case midi_action::note_on:
        gtrace("MIDI note on %i\n", e.note);
        note_on(e.note);
        break;
      case midi_action::note_off:
        gtrace("MIDI note off %i\n", e.note);
        note_off(e.note);
        break;
      case midi_action::all_off:
        gtrace("MIDI all notes off\n");
        for (int n = 0; n < klavier_max_freq_array_size; ++n)
          if (note_is_set(n) == 0) note_off(n);
        break;
      case midi_action::controller:
        gorlax_midi_cc_receive(e.note, e.value);
        break;
    }
  }
  gorlax_midi_cc_apply();
  const unsigned long lost = dropped.load(std::memory_order_relaxed);
  if (lost != dropped_reported) {
    gtrace("%lu MIDI events were dropped: the interface thread fell behind.\n", lost - dropped_reported);
    dropped_reported = lost;
  }
  return applied;
}
