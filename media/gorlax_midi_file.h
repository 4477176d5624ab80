// Standard MIDI files (format 0 and 1) read into a time-sorted list of note
// ons and offs of every channel, each at its frame at 48000 frames per
// second, computed exactly from the ticks and the tempo changes. Any input is
// safe: a file that is no MIDI file, is cut short or holds absurd values gets
// a clear message, never a crash or an allocation beyond the file's own size.
#pragma once

#include <cstddef>
#include <cstdint>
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
