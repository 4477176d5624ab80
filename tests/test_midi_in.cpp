// MIDI input: the event parser on well-formed and broken bytes, and the
// hand-over (ring, wake-up descriptor, dispatch on the interface thread)
// into the mixer's note on / note off.
#include "engine/gorlax_midi_in.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each action is written with a trailing space, so an empty event list gives "" and the expected
// strings in the cases can be compared exactly; for a controller the note field carries the
// controller number.
std::string describe(const std::vector<midi_event>& events) {
  std::string s;
  for (const midi_event& e : events) {
    switch (e.action) {
      case midi_action::note_on: s += "on" + std::to_string(e.note) + " "; break;
      case midi_action::note_off: s += "off" + std::to_string(e.note) + " "; break;
      case midi_action::all_off: s += "all "; break;
      case midi_action::controller: s += "cc" + std::to_string(e.note) + "=" + std::to_string(e.value) + " "; break;
    }
  }
  return s;
}

// Parser callback: ctx must point at a std::vector<midi_event>, and every reported event is
// appended in the order the parser finds it.
void collect(void* ctx, midi_event e) { static_cast<std::vector<midi_event>*>(ctx)->push_back(e); }

// The actions found in a sequence of events, parsed with one port's state.
std::string parse(const std::vector<Bytes>& events) {
  // A fresh parser for each case, so running status and half-read messages carry across the byte
  // chunks of one case but never into the next case.
  midi_parser parser;
  std::vector<midi_event> found;
  // Each Bytes is a separate call, which is what lets cases test state that crosses calls, such as
  // running status across events or a truncated message followed by more data.
  for (const Bytes& e : events) gorlax_midi_parse(&parser, e.data(), e.size(), collect, &found);
  return describe(found);
}

// One parser case: a label, the byte chunks fed one call each, and the describe() string expected
// from them.
struct ParseCase {
  const char* what;
  std::vector<Bytes> events;
  const char* actions;
};

TEST(MidiParse, NotesControllersAndTheTwoAllOffControllersAreActions) {
  const ParseCase cases[] = {
      {"note on, any channel", {{0x90, 60, 100}, {0x9F, 0, 1}, {0x93, 127, 127}}, "on60 on0 on127 "},
      {"note off, and note on with velocity 0", {{0x80, 60, 64}, {0x8A, 61, 0}, {0x90, 62, 0}}, "off60 off61 off62 "},
      {"all notes off (123) and all sound off (120)", {{0xB0, 123, 0}, {0xB5, 120, 0}}, "all all "},
      {"other controllers, any channel", {{0xB0, 7, 100}, {0xBF, 121, 0}, {0xB3, 0, 127}}, "cc7=100 cc121=0 cc0=127 "},
      {"controllers in running status", {{0xB0, 20, 1, 20, 2}, {21, 3}}, "cc20=1 cc20=2 cc21=3 "},
      {"a controller cut off is dropped", {{0xB0, 20}, {0x90, 60, 1}}, "on60 "},
      {"programs, pressure, bend", {{0xC0, 5}, {0xD0, 60}, {0xA0, 60, 10}, {0xE0, 0, 64}}, ""},
      {"running status within an event", {{0x90, 60, 100, 62, 100, 60, 0}}, "on60 on62 off60 "},
      {"running status across events", {{0x90, 60, 100}, {64, 100}, {64, 0}}, "on60 on64 off64 "},
      {"system exclusive data are no notes", {{0x90, 59, 1}, {0xF0, 60, 100, 0xF7}, {0x90, 61, 1}}, "on59 on61 "},
      {"system exclusive ends running status", {{0x90, 60, 1}, {0xF0, 1, 2, 0xF7}, {62, 1}}, "on60 "},
      {"system exclusive cut off by a status byte", {{0xF0, 1, 2, 0x90, 63, 5}}, "on63 "},
      {"system common ends running status", {{0x90, 60, 1}, {0xF2, 1, 2}, {62, 1}}, "on60 "},
      {"real-time bytes inside a message", {{0x90, 0xF8, 60, 0xFE, 100}}, "on60 "},
      {"data bytes without a status", {{60, 100}, {0x00}, {0x7F, 0x7F, 0x7F}}, ""},
      {"a truncated message is dropped, not completed by the next event", {{0x90, 60}, {100}, {61, 1}}, "on61 "},
      {"an empty event", {{}, {0x90, 60, 1}}, "on60 "},
      {"notes 128 ... 255 are status bytes, never notes", {{0x90, 0x80, 100}, {0x90, 0xC8, 1}, {0x80, 0xFF, 0}}, ""},
      {"a note message cut by a new status byte", {{0x90, 60, 0x80, 61, 0}}, "off61 "},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse(c.events), c.actions) << c.what;
}

// ---------------------------------------------------------------- hand-over

class MidiHandOver : public testing::Test {
protected:
  // Runs once for the whole suite: the engine must be ready and the MIDI input initialised with a
  // valid wake-up descriptor before any test polls it.
  static void SetUpTestSuite() {
    gtest_support::engine_ready();
    ASSERT_EQ(gorlax_midi_in_init(), 0);
    ASSERT_GE(gorlax_midi_in_fd(), 0);
  }
  void SetUp() override { gtest_support::all_notes_off(); }
  void TearDown() override {
    // Drains whatever a test left queued, with its output captured, and only then clears the
    // notes, so leftover events and wake-ups cannot reach the next test.
    gtest_support::capture_stdout([] { gorlax_midi_dispatch(); });
    gtest_support::all_notes_off();
  }
  static bool fd_readable() {
    // A zero timeout makes poll return at once, so this only tells whether a wake-up is pending,
    // without blocking.
    pollfd p{gorlax_midi_in_fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  // Queues bytes as the port's thread does, and wakes the interface thread.
  static void send(const std::vector<Bytes>& events) {
    // Static, so parser state persists across every send() in the suite; each test sends messages
    // with their own status bytes.
    static midi_parser parser;
    // The push sink ignores the context and puts each parsed event into the ring, as the port's
    // thread would.
    for (const Bytes& e : events) gorlax_midi_parse(&parser, e.data(), e.size(), gorlax_midi_push_sink, nullptr);
    // One wake-up after all events are queued, so a single dispatch handles the whole batch.
    gorlax_midi_wake();
  }
};

TEST_F(MidiHandOver, DispatchPlaysTheNotesAndTheMixersRefusalsApply) {
  EXPECT_FALSE(fd_readable());
  send({{0x90, 69, 100}, {0x90, 69, 100}});  // the second: already sounding
  EXPECT_TRUE(fd_readable());
  // Dispatch returns 2 although the mixer refused the second note on: it counts events taken from
  // the ring, not notes accepted.
  std::string out = gtest_support::capture_stdout([] { EXPECT_EQ(gorlax_midi_dispatch(), 2); });
  EXPECT_FALSE(fd_readable());
  // note_is_set gives 0 for a sounding note and -1 for a silent one.
  EXPECT_EQ(note_is_set(69), 0);
  EXPECT_EQ(misch_num_nts(), 1);
  EXPECT_NE(out.find("MIDI note on 69\n"), std::string::npos) << out;

  // Sixteen more notes: the 17th is refused as from the keys.
  std::vector<Bytes> notes;
  // Notes 40 to 55: together with 69 that makes 17, so 55 is the one the 16 slots cannot hold.
  for (int n = 40; n < 56; ++n) notes.push_back({0x90, static_cast<std::uint8_t>(n), 64});
  send(notes);
  out = gtest_support::capture_stdout([] { gorlax_midi_dispatch(); });
  EXPECT_EQ(misch_num_nts(), 16);
  EXPECT_NE(out.find("Pardon, no space left.\n"), std::string::npos) << out;
  EXPECT_NE(note_is_set(55), 0);

  // A note off for a note that does not sound is refused; the others end.
  send({{0x80, 55, 0}, {0x90, 69, 0}, {0x80, 40, 0}});
  // 55 never sounded and is refused; 69 ends through a note on of velocity 0 and 40 through a note
  // off, so 16 - 2 = 14 remain.
  out = gtest_support::capture_stdout([] { gorlax_midi_dispatch(); });
  EXPECT_NE(out.find("Pardon, cannot off this note id.\n"), std::string::npos) << out;
  EXPECT_EQ(misch_num_nts(), 14);
}

TEST_F(MidiHandOver, AllNotesOffEndsEveryNoteAlsoThoseOfTheKeys) {
  ASSERT_EQ(note_on(30), 0);  // a key
  send({{0x90, 60, 1}, {0x90, 61, 1}, {0xB0, 123, 0}});
  gtest_support::capture_stdout([] { gorlax_midi_dispatch(); });
  EXPECT_EQ(misch_num_nts(), 0);
  // The key note and both MIDI notes ended through controller 123.
  EXPECT_LT(playsth.load(), 0) << "the last note ended: a lead-out is due";
}

TEST_F(MidiHandOver, AFullRingDropsAndSaysSo) {
  // Each push into a full ring fails, and the two failures are counted for the report printed by
  // the next dispatch.
  for (std::size_t i = 0; i < midi_ring_slots; ++i) ASSERT_TRUE(gorlax_midi_push({midi_action::note_off, 1}));
  EXPECT_FALSE(gorlax_midi_push({midi_action::note_on, 2}));
  EXPECT_FALSE(gorlax_midi_push({midi_action::note_on, 3}));
  gorlax_midi_wake();
  const std::string out = gtest_support::capture_stdout([] { EXPECT_EQ(gorlax_midi_dispatch(), static_cast<int>(midi_ring_slots)); });
  EXPECT_NE(out.find("2 MIDI events were dropped: the interface thread fell behind.\n"), std::string::npos);
  // The note on for 2 was among the dropped events, so note 2 does not sound.
  EXPECT_NE(note_is_set(2), 0);
  // Room again, and the report is not repeated.
  send({{0x90, 2, 1}});
  // The drop count is reset once reported, so a later dispatch after normal pushes prints no drop
  // message.
  const std::string again = gtest_support::capture_stdout([] { gorlax_midi_dispatch(); });
  EXPECT_EQ(note_is_set(2), 0);
  EXPECT_EQ(again.find("dropped"), std::string::npos);
}

// A producer thread queues note pairs while this thread waits on the
// descriptor and dispatches, as the terminal does: every pair arrives, in
// order (ThreadSanitizer watches the ring).
TEST_F(MidiHandOver, AProducerThreadAndTheInterfaceThreadShareTheRing) {
  // Notes run 20 + i % 100, that is 20 to 119, so each note is reused 30 times, and each reuse
  // works only if its earlier off came through first.
  constexpr int kPairs = 3000;
  std::atomic<bool> done{false};
  // The producer yields while the ring is full, so nothing is dropped, and it wakes the consumer
  // after every pair.
  std::thread producer([&] {
    for (int i = 0; i < kPairs; ++i) {
      const std::uint8_t note = static_cast<std::uint8_t>(20 + i % 100);
      while (!gorlax_midi_push({midi_action::note_on, note})) std::this_thread::yield();
      while (!gorlax_midi_push({midi_action::note_off, note})) std::this_thread::yield();
      gorlax_midi_wake();
    }
    done = true;
  });
  int applied = 0;
  testing::internal::CaptureStdout();
  // Keeps going while the producer runs or a wake-up is pending; the 100 ms poll timeout lets the
  // loop see done even when no wake-up arrives.
  while (!done.load() || fd_readable()) {
    pollfd p{gorlax_midi_in_fd(), POLLIN, 0};
    if (poll(&p, 1, 100) == 1) applied += gorlax_midi_dispatch();
  }
  // Picks up anything still queued after the loop ends.
  applied += gorlax_midi_dispatch();
  producer.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(applied, 2 * kPairs);
  EXPECT_EQ(misch_num_nts(), 0);
  EXPECT_EQ(out.find("Pardon"), std::string::npos) << "every off found its on";
}

}  // namespace
