// The MIDI file reader: files made by python3-mido and hand-made bytes;
// notes at their exact frames along tempo changes, running status, format 1
// merged across tracks, and every kind of bad file refused with a message.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/gorlax_midi_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A MIDI file written by mido from the Python lines given (they fill `mid`).
Bytes mido_file(const std::string& body) {
  char path[] = "/tmp/gorlax-midi-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  const std::string script = "import mido, sys\nfrom mido import Message as M, MetaMessage as Meta, MidiTrack\n" + body +
                             "\nmid.save(sys.argv[1])\n";
  const std::string script_path = std::string(path) + ".py";
  std::ofstream(script_path) << script;
  const std::string cmd = "/usr/bin/python3 " + script_path + " " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << body;
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  std::remove(script_path.c_str());
  return b;
}

// A file of one format-0 track holding the given event bytes, then the end
// of the track.
Bytes one_track(const Bytes& events, std::uint16_t division = 480) {
  Bytes track = events;
  for (std::uint8_t b : {0x00, 0xff, 0x2f, 0x00}) track.push_back(b);
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division & 0xff), 'M', 'T', 'r', 'k'};
  const std::uint32_t n = static_cast<std::uint32_t>(track.size());
  for (int s : {24, 16, 8, 0}) f.push_back(static_cast<std::uint8_t>(n >> s));
  f.insert(f.end(), track.begin(), track.end());
  return f;
}

struct Ev {
  std::int64_t frame;
  int channel, key, velocity;
  bool on;
  bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ev& e) {
  return o << "{" << e.frame << ", ch " << e.channel << ", key " << e.key << ", vel " << e.velocity
           << (e.on ? ", on}" : ", off}");
}

std::vector<Ev> events_of(const Bytes& b, std::string* error = nullptr) {
  midi_file_notes notes;
  std::string err;
  const bool ok = midi_file_parse(b.data(), b.size(), &notes, &err);
  EXPECT_TRUE(ok) << err;
  if (error) *error = err;
  std::vector<Ev> v;
  for (const midi_file_event& e : notes.events) v.push_back({e.frame, e.channel, e.key, e.velocity, e.on});
  return v;
}

// 480 ticks a quarter note: at the start 120 a minute (a tick is 50 frames),
// then 60 a minute from tick 480 (100 frames), then 333333 microseconds a
// quarter from tick 960 (a tick is 33 1/3 frames: the frame is the whole
// part, with no error piling up).
TEST(MidiFile, NotesAtExactFramesAlongTempoChanges) {
  const Bytes b = mido_file(R"(mid = mido.MidiFile(type=0, ticks_per_beat=480)
t = MidiTrack(); mid.tracks.append(t)
t.append(M('note_on', channel=0, note=60, velocity=100, time=0))
t.append(M('note_on', channel=0, note=61, velocity=90, time=1))
t.append(M('note_off', channel=0, note=60, velocity=0, time=479))
t.append(Meta('set_tempo', tempo=1000000, time=0))
t.append(M('note_on', channel=15, note=62, velocity=0, time=480))
t.append(Meta('set_tempo', tempo=333333, time=0))
t.append(M('note_on', channel=9, note=36, velocity=127, time=7))
t.append(M('note_off', channel=9, note=36, velocity=64, time=4800)))");
  midi_file_notes notes;
  std::string err;
  ASSERT_TRUE(midi_file_parse(b.data(), b.size(), &notes, &err)) << err;
  EXPECT_EQ(notes.format, 0);
  EXPECT_EQ(notes.tracks, 1);
  const std::int64_t t960 = 24000 + 48000;
  EXPECT_EQ(events_of(b), (std::vector<Ev>{{0, 0, 60, 100, true},
                                           {50, 0, 61, 90, true},
                                           {24000, 0, 60, 0, false},
                                           {t960, 15, 62, 0, false},
                                           {t960 + 233, 9, 36, 127, true},
                                           {t960 + 160233, 9, 36, 64, false}}));
  EXPECT_EQ(notes.end_frame, t960 + 160233);
  EXPECT_DOUBLE_EQ(midi_file_seconds(notes.events[2]), 0.5);
}

// Format 1: the tempo map in the first track applies to the others; events
// of all tracks come out sorted by frame, at the same frame track by track.
TEST(MidiFile, FormatOneMergesTracksOnOneTempoMap) {
  const Bytes b = mido_file(R"(mid = mido.MidiFile(type=1, ticks_per_beat=96)
t0 = MidiTrack(); t1 = MidiTrack(); t2 = MidiTrack(); mid.tracks += [t0, t1, t2]
t0.append(Meta('set_tempo', tempo=250000, time=96))
t1.append(M('note_on', channel=1, note=70, velocity=80, time=96))
t1.append(M('note_off', channel=1, note=70, velocity=0, time=96))
t2.append(M('note_on', channel=2, note=40, velocity=50, time=48))
t2.append(M('note_on', channel=2, note=41, velocity=51, time=48))
t2.append(M('note_off', channel=2, note=40, velocity=0, time=96)))");
  // 96 ticks at 500000 us = 24000 frames; then 96 ticks at 250000 us = 12000.
  EXPECT_EQ(events_of(b), (std::vector<Ev>{{12000, 2, 40, 50, true},
                                           {24000, 1, 70, 80, true},
                                           {24000, 2, 41, 51, true},
                                           {36000, 1, 70, 0, false},
                                           {36000, 2, 40, 0, false}}));
}

// Running status (also across a controller message of two and a program
// change of one data byte), a note on of velocity 0 as an off, system
// exclusive and unknown meta events passed over, SMPTE time (25 frames of
// 40 ticks a second: a tick is 48 frames).
TEST(MidiFile, RunningStatusAndSmpteTimeByHand) {
  const Bytes running = one_track({0x00, 0x93, 60, 100,  // note on, channel 3
                                   0x00, 64, 90,         // running: note on
                                   0x10, 60, 0,          // running: velocity 0 is an off
                                   0x00, 0xb3, 7, 100,   // controller
                                   0x00, 8, 50,          // running controller
                                   0x00, 0xc3, 5,        // program change
                                   0x00, 6,              // running program change
                                   0x00, 0xf0, 3, 1, 2, 0xf7,  // system exclusive
                                   0x00, 0xff, 0x01, 2, 'h', 'i',  // text
                                   0x00, 0x83, 64, 10});
  EXPECT_EQ(events_of(running), (std::vector<Ev>{{0, 3, 60, 100, true}, {0, 3, 64, 90, true},
                                                 {16 * 50, 3, 60, 0, false}, {16 * 50, 3, 64, 10, false}}));
  const std::uint16_t smpte = static_cast<std::uint16_t>((256 - 25) << 8 | 40);
  EXPECT_EQ(events_of(one_track({0x87, 0x68, 0x90, 60, 1}, smpte)), (std::vector<Ev>{{1000 * 48, 0, 60, 1, true}}));
}

// Bad files: a message, nothing read, no crash; also every cut of a good
// file.
TEST(MidiFile, BadFilesAreRefusedWithAMessage) {
  const Bytes good = one_track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
  Bytes four_gb_track = good;
  four_gb_track[18] = four_gb_track[19] = four_gb_track[20] = four_gb_track[21] = 0xff;
  Bytes four_gb_header = good;
  four_gb_header[4] = four_gb_header[5] = four_gb_header[6] = four_gb_header[7] = 0xff;
  Bytes format2 = good;
  format2[9] = 2;
  Bytes no_tracks = good;
  no_tracks[11] = 0;
  Bytes no_end(good.begin(), good.end() - 4);
  no_end[21] = static_cast<std::uint8_t>(no_end[21] - 4);
  Bytes two_tracks_one_there = good;
  two_tracks_one_there[9] = 1;
  two_tracks_one_there[11] = 2;
  const struct {
    const char* what;
    Bytes bytes;
    const char* said;
  } cases[] = {
      {"empty", {}, "empty"},
      {"no MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "no standard MIDI file"},
      {"a 4 GB track length", four_gb_track, "more than the"},
      {"a 4 GB header length", four_gb_header, "header"},
      {"format 2", format2, "format 2"},
      {"no tracks", no_tracks, "0 tracks"},
      {"a missing track", two_tracks_one_there, "1 of 2 tracks"},
      {"division 0", one_track({0x00, 0x90, 60, 100}, 0), "division is 0"},
      {"SMPTE 23 frames", one_track({}, static_cast<std::uint16_t>((256 - 23) << 8 | 4)), "SMPTE"},
      {"tempo 0", one_track({0x00, 0xff, 0x51, 3, 0, 0, 0}), "tempo of 0"},
      {"tempo of 2 bytes", one_track({0x00, 0xff, 0x51, 2, 1, 1}), "2 bytes instead of 3"},
      {"a five-byte time", one_track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), "longer than four bytes"},
      {"data without status", one_track({0x00, 60, 100}), "without a status"},
      {"status inside a message", one_track({0x00, 0x90, 60, 0x80, 1}), "cut off by the status byte"},
      {"status 0xf4", one_track({0x00, 0xf4}), "0xf4"},
      {"a meta event longer than the track", one_track({0x00, 0xff, 0x01, 0x7f, 'a'}), "meta event is cut short"},
      {"no end of track", no_end, "without its end-of-track event"},
  };
  for (const auto& c : cases) {
    midi_file_notes notes;
    notes.events.push_back({1, 0, 0, 0, true});
    std::string err;
    EXPECT_FALSE(midi_file_parse(c.bytes.data(), c.bytes.size(), &notes, &err)) << c.what;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.what << ": " << err;
    EXPECT_TRUE(notes.events.empty()) << c.what;
  }
  // Absurd times: 2^28 - 1 ticks a delta, at one tick a quarter note and
  // the slowest tempo, pass the limit at once.
  Bytes slow = {0x00, 0xff, 0x51, 3, 0xff, 0xff, 0xff};
  for (int i = 0; i < 3; ++i) slow.insert(slow.end(), {0xff, 0xff, 0xff, 0x7f, 0x90, 60, 1});
  std::string err;
  midi_file_notes notes;
  const Bytes absurd = one_track(slow, 1);
  EXPECT_FALSE(midi_file_parse(absurd.data(), absurd.size(), &notes, &err));
  EXPECT_NE(err.find("absurd"), std::string::npos) << err;
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(midi_file_parse(good.data(), n, &notes, &err)) << "cut to " << n << " bytes";
  EXPECT_TRUE(midi_file_parse(good.data(), good.size(), &notes, &err)) << err;
}

TEST(MidiFile, LoadNamesTheFileInItsMessages) {
  midi_file_notes notes;
  std::string err;
  EXPECT_FALSE(midi_file_load("/nonexistent/x.mid", &notes, &err));
  EXPECT_NE(err.find("/nonexistent/x.mid: No such file"), std::string::npos) << err;
  EXPECT_FALSE(midi_file_load("/tmp", &notes, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  char path[] = "/tmp/gorlax-midi-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const Bytes b = one_track({0x00, 0x90, 60, 100});
  ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  close(fd);
  EXPECT_TRUE(midi_file_load(path, &notes, &err)) << err;
  EXPECT_EQ(notes.events.size(), 1u);
  std::remove(path);
}

}  // namespace
