#include "media/gorlax_txt2wav.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gorlax_trace.h"
#include "media/gorlax_sound_file.h"

namespace {

// A whole line that is one number as the recorder writes them (surrounding
// blanks allowed).
bool parse_sample(const char* line, float* out) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(line, &end);
  if (end == line) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Shows a line in a message: at most 40 characters, control characters as "?".
std::string shown(const char* line) {
  std::string s;
  for (const char* p = line; *p && *p != '\n' && s.size() < 40; ++p)
    s += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? '?' : *p;
  return s;
}

// Appends the block to s and empties it; false after saying why.
bool put(sound_file* s, std::vector<float>& block, const std::string& tmp) {
  const long n = static_cast<long>(block.size());
  if (sound_file_write(s, block.data(), n) != n) {
    gtrace_err("gorlax txt2wav: writing %s: %s; nothing was written.\n", tmp.c_str(), sound_file_error(s));
    return false;
  }
  block.clear();
  return true;
}

// Reads every line of in into s; 0, or 1 after saying why.
int convert_lines(FILE* in_file, const char* in, sound_file* s, const std::string& tmp, long* samples) {
  char* line = nullptr;
  std::size_t room = 0;
  long number = 0;
  constexpr std::size_t kBlock = 4096;
  std::vector<float> block;
  block.reserve(kBlock);
  int rc = 0;
  for (;;) {
    errno = 0;
    const ssize_t n = getline(&line, &room, in_file);
    if (n < 0) {
      if (errno != 0 && !feof(in_file)) {
        gtrace_err("gorlax txt2wav: reading %s: %s; nothing was written.\n", in, std::strerror(errno));
        rc = 1;
      }
      break;
    }
    ++number;
    float v = 0.0f;
    if (std::memchr(line, '\0', static_cast<std::size_t>(n)) || !parse_sample(line, &v)) {
      gtrace_err("gorlax txt2wav: %s line %ld is no number (\"%s\"); nothing was written.\n", in, number,
                 shown(line).c_str());
      rc = 1;
      break;
    }
    block.push_back(v);
    if (block.size() == kBlock && !put(s, block, tmp)) {
      rc = 1;
      break;
    }
  }
  if (rc == 0 && !block.empty() && !put(s, block, tmp)) rc = 1;
  std::free(line);
  *samples = sound_file_frames(s);
  return rc;
}

// The most samples the open text can hold: each takes a digit and a line's
// end at least (the last line may lack its end).
long most_samples(FILE* in_file) {
  struct stat st {};
  if (fstat(fileno(in_file), &st) != 0 || !S_ISREG(st.st_mode)) return sound_file_length_unknown;
  return static_cast<long>((st.st_size + 1) / 2);
}

}  // namespace

int gorlax_txt2wav(const char* in, const char* out) {
  sound_format f{};
  if (!sound_format_from_path(out, &f)) {
    gtrace_err("gorlax txt2wav: %s: the output file's name must end with .wav or .flac; nothing was written.\n", out);
    return 1;
  }
  FILE* in_file = std::fopen(in, "re");
  if (!in_file) {
    gtrace_err("gorlax txt2wav: %s: %s; nothing was written.\n", in, std::strerror(errno));
    return 1;
  }
  sound_file_staged staged;
  std::string error;
  if (!sound_file_stage(out, f, most_samples(in_file), &staged, &error)) {
    gtrace_err("gorlax txt2wav: %s\n", error.c_str());
    std::fclose(in_file);
    return 1;
  }
  long samples = 0;
  int rc = convert_lines(in_file, in, staged.file, staged.tmp, &samples);
  std::fclose(in_file);
  if (!sound_file_finish(&staged, out, rc == 0, &error) && rc == 0) {
    gtrace_err("gorlax txt2wav: %s\n", error.c_str());
    rc = 1;
  }
  if (rc != 0) return 1;
  gtrace("%s written: %ld samples (%.3f s).\n", out, samples, static_cast<double>(samples) / sound_file_rate);
  return 0;
}
