// Standard MIDI files (format 0 and 1): the note ons and offs of every
// channel in time order, each at its frame at 48000 frames per second,
// computed exactly from the ticks and the tempo changes. Any input is safe:
// a file that is no MIDI file, is cut short or holds absurd values gets a
// clear message, never a crash or an allocation beyond the file's own size.
//
// A file is read as it is needed: the reader keeps where each track stands,
// a small buffer per track and nothing of the events it has given, so that
// a long file takes no more memory than a short one of as many tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int midi_file_rate = 48000;
// Larger files are refused before they are read.
constexpr std::size_t midi_file_max_bytes = 64u << 20;
// Notes later than this (about 24 days) are refused as absurd.
constexpr std::int64_t midi_file_max_frame = std::int64_t{1} << 36;

struct midi_file_event {
  std::int64_t frame;  // from the start of the file, at midi_file_rate
  std::uint8_t channel;  // 0 ... 15
  std::uint8_t key;      // 0 ... 127
  std::uint8_t velocity;  // 0 ... 127; a note on with velocity 0 is an off
  bool on;
};

// The events of a file one after the other. Opening reads every track
// once to check it (well-formed events, every length inside the file);
// the times are checked as the events come.
class midi_file_reader {
public:
  midi_file_reader();
  ~midi_file_reader();
  midi_file_reader(const midi_file_reader&) = delete;
  midi_file_reader& operator=(const midi_file_reader&) = delete;

  // The file at path (at most midi_file_max_bytes), or the bytes at data
  // (which must stay while the reader reads). False with a message in
  // *error (the path named in it).
  bool open(const char* path, std::string* error);
  bool open_memory(const std::uint8_t* data, std::size_t size, std::string* error);

  enum class step { event, end, failed };
  // The next note event: in frame order, at the same frame in the file's
  // order track by track. At the end, end_frame() is known. Failed (with a
  // message in *error): a time later than midi_file_max_frame, or a file
  // that changed since it was opened.
  step next(midi_file_event* e, std::string* error);
  // The first event comes next again.
  void rewind();

  int format() const;
  int tracks() const;
  // The frame of the latest end of a track (at least that of the last
  // event); known once next() has given step::end.
  std::int64_t end_frame() const;

private:
  struct state;
  std::unique_ptr<state> s_;
};

// Every event of a file at once (tests and the fuzz target; the renderer
// reads as it goes).
struct midi_file_notes {
  int format = 0;  // 0 or 1
  int tracks = 0;
  // Sorted by frame; at the same frame in the file's order (track by track).
  std::vector<midi_file_event> events;
  // The frame of the latest end of a track (at least that of the last event).
  std::int64_t end_frame = 0;
};

// Reads a file held in memory. Returns false with a message in *error (out
// then holds nothing of it).
bool midi_file_parse(const std::uint8_t* data, std::size_t size, midi_file_notes* out, std::string* error);
// Reads the file at path (at most midi_file_max_bytes).
bool midi_file_load(const char* path, midi_file_notes* out, std::string* error);
// The event's time in seconds.
inline double midi_file_seconds(const midi_file_event& e) { return static_cast<double>(e.frame) / midi_file_rate; }
