// Sound files through libsndfile: the three recording formats (the text of
// "%f" lines, WAV with 32-bit float samples, FLAC with 24-bit samples), all
// at 48000 samples per second (the offline render's at its own rate), mono,
// and a new sound file made safely in a shared folder.
#pragma once

#include <cstddef>
#include <string>

enum class sound_format : int { text = 0, wav = 1, flac = 2 };
constexpr int sound_format_count = 3;
constexpr int sound_file_rate = 48000;

// ".txt", ".wav", ".flac".
const char* sound_format_extension(sound_format f);
// "text", "wav", "flac": the names GORLAX_RECORD_FORMAT takes.
const char* sound_format_name(sound_format f);
// The format of a name ("text", "wav", "flac"); false for anything else.
bool sound_format_from_name(const char* name, sound_format* out);
// The sound format of a path by its extension (".wav", ".flac", any case);
// false for any other path (the text format included).
bool sound_format_from_path(const char* path, sound_format* out);

struct sound_file;

// Makes path as a new WAV or FLAC file. The file must not exist yet (an
// existing one is never truncated), is never opened through a symlink, and
// must be a regular file. On failure returns null with the reason in why
// and leaves no file behind.
sound_file* sound_file_create(const char* path, sound_format f, char* why, std::size_t why_size);
// The same for a file the caller has made already: fd (a regular file,
// open for reading and writing) is taken over and closed with the file, also
// on failure; path is only named in messages. The caller removes the file on
// failure. The file's rate is `rate` samples per second.
sound_file* sound_file_from_fd(int fd, const char* path, sound_format f, char* why, std::size_t why_size,
                               int rate = sound_file_rate);
// Appends n samples; returns how many are in the file (fewer only on an
// error, whose reason sound_file_error then gives).
long sound_file_write(sound_file* s, const float* samples, long n);
const char* sound_file_error(sound_file* s);
// Samples written so far.
long sound_file_frames(const sound_file* s);
// Finishes the file (header, FLAC's last frame) and frees s; 0, or -1 with
// the reason in why.
int sound_file_close(sound_file* s, char* why, std::size_t why_size);

// A new sound file written under a temporary name beside its final one (in
// the same folder, so that the rename stays in its file system) and given
// its name only when whole: one that fails or is abandoned leaves nothing.
struct sound_file_staged {
  sound_file* file = nullptr;
  std::string tmp;  // the temporary name while the file is written
};
// Makes the temporary file for out, which must not exist yet: true, or false
// with the reason in *error (a whole sentence) and nothing left behind.
bool sound_file_stage(const char* out, sound_format f, sound_file_staged* st, std::string* error,
                      int rate = sound_file_rate);
// Finishes the file; with keep it gets the name out (never replacing a file
// made meanwhile), else it is removed. True, or false with the reason in
// *error and nothing left behind.
bool sound_file_finish(sound_file_staged* st, const char* out, bool keep, std::string* error);
