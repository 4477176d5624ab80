// Sound files through libsndfile: the three recording formats (the text of
// "%f" lines, WAV with 32-bit float samples, FLAC with 24-bit samples), all
// at 48000 samples per second (the offline render's at its own rate), mono,
// and a new sound file made safely in a shared folder.
//
// A file is announced as whole only after it was read back: every write is
// checked here (libsndfile's FLAC encoder does not report a failed last
// flush), a write that fails on a full disk is taken back out so that the
// file keeps whole FLAC frames and WAV samples only, and the close syncs the
// file, compares its size with what was written, reads its sample count and
// decodes its last samples.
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

// The length a sound file is made for. A WAV file whose samples fit below
// 4 GiB is a plain WAV file (RIFF); one that may not (a longer length, or
// sound_file_length_unknown) is libsndfile's RF64, which stays a RIFF file
// (WAVE_FORMAT_EXTENSIBLE) as long as it is below 4 GiB and becomes RF64
// beyond. FLAC files hold up to sound_file_flac_max_frames samples.
constexpr long sound_file_length_unknown = -1;
constexpr long sound_file_flac_max_frames = (1L << 36) - 1;
// Whether a WAV file of that many samples is made as RF64.
bool sound_file_wav_needs_rf64(long frames);

struct sound_file;

// Makes path as a new WAV or FLAC file for about `frames` samples (or
// sound_file_length_unknown). The file must not exist yet (an existing one is
// never truncated), is never opened through a symlink, and must be a regular
// file. On failure returns null with the reason in why and leaves no file
// behind.
sound_file* sound_file_create(const char* path, sound_format f, long frames, char* why, std::size_t why_size);
// The same for a file the caller has made already: fd (a regular file,
// open for reading and writing, empty) is taken over and closed with the
// file, also on failure; path is only named in messages. The caller removes
// the file on failure.
// The file's rate is `rate` samples per second.
sound_file* sound_file_from_fd(int fd, const char* path, sound_format f, long frames, char* why,
                               std::size_t why_size, int rate = sound_file_rate);
// Appends n samples; returns how many are in the file (fewer only on an
// error, whose reason sound_file_error then gives). After an error the file
// takes nothing more.
long sound_file_write(sound_file* s, const float* samples, long n);
const char* sound_file_error(sound_file* s);
// Samples accepted so far.
long sound_file_frames(const sound_file* s);
// Called now and then while a close reads a long file back (the recorder's
// writer shows it is not stuck); null for none.
void sound_file_set_progress(sound_file* s, void (*progress)());

// What a closed file holds, read back.
struct sound_file_check {
  bool whole = false;  // every accepted sample is in the file and decodes
  long readable = 0;   // the samples that read back (0 when it does not open)
  std::string why;     // what is wrong, when not whole
};
// Finishes the file (header, FLAC's last frame), syncs it and reads it back,
// then frees s. 0 when it is whole, else -1 with the reason in why.
int sound_file_close(sound_file* s, sound_file_check* check);

// A new sound file written under a temporary name beside its final one (in
// the same folder, so that the rename stays in its file system) and given
// its name only when whole: one that fails, is abandoned or does not read
// back whole leaves nothing.
struct sound_file_staged {
  sound_file* file = nullptr;
  std::string tmp;  // the temporary name while the file is written
};
// Whether out may be made: nothing of that name exists (no file, folder or
// symbolic link, dangling or not) and its folder is a folder this user may
// write into. True, or false with the reason in *error (a whole sentence
// ending in "nothing was written.").
bool sound_file_name_free(const char* out, std::string* error);
// Makes the temporary file for out (see sound_file_name_free) for about
// `frames` samples at `rate` samples per second: true, or false with the reason in *error (a whole
// sentence ending in "nothing was written.") and nothing left behind.
bool sound_file_stage(const char* out, sound_format f, long frames, sound_file_staged* st, std::string* error,
                      int rate = sound_file_rate);
// Finishes the file; with keep it is read back and, when whole, gets the
// name out (never replacing a file made meanwhile), else it is removed. True,
// or false with the reason in *error (ending in "nothing was written.") and
// nothing left behind.
bool sound_file_finish(sound_file_staged* st, const char* out, bool keep, std::string* error);
