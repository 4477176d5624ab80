#include "media/gorlax_txt2wav.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Gives the finished temporary file its name, never replacing a file.
int publish(const std::string& tmp, const char* out) {
  if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, out, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a hard link fails as well
  // when out exists.
  if (link(tmp.c_str(), out) != 0) return -1;
  unlink(tmp.c_str());
  return 0;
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
        gtrace_err("gorlax txt2wav: reading %s: %s\n", in, std::strerror(errno));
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
    if (block.size() < kBlock) continue;
    if (sound_file_write(s, block.data(), static_cast<long>(block.size())) != static_cast<long>(block.size())) {
      gtrace_err("gorlax txt2wav: writing %s: %s\n", tmp.c_str(), sound_file_error(s));
      rc = 1;
      break;
    }
    block.clear();
  }
  if (rc == 0 && !block.empty() &&
      sound_file_write(s, block.data(), static_cast<long>(block.size())) != static_cast<long>(block.size())) {
    gtrace_err("gorlax txt2wav: writing %s: %s\n", tmp.c_str(), sound_file_error(s));
    rc = 1;
  }
  std::free(line);
  *samples = sound_file_frames(s);
  return rc;
}

}  // namespace

int gorlax_txt2wav(const char* in, const char* out) {
  sound_format f{};
  if (!sound_format_from_path(out, &f)) {
    gtrace_err("gorlax txt2wav: %s: the output file's name must end with .wav or .flac; nothing was written.\n", out);
    return 1;
  }
  if (access(out, F_OK) == 0 || errno != ENOENT) {
    gtrace_err("gorlax txt2wav: %s exists already (or cannot be looked at); nothing was written.\n", out);
    return 1;
  }
  FILE* in_file = std::fopen(in, "re");
  if (!in_file) {
    gtrace_err("gorlax txt2wav: %s: %s\n", in, std::strerror(errno));
    return 1;
  }
  // The temporary name sits beside out, so that the rename stays in its file system.
  std::string tmp = std::string(out) + ".part-XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    gtrace_err("gorlax txt2wav: cannot make a file beside %s: %s\n", out, std::strerror(errno));
    std::fclose(in_file);
    return 1;
  }
  fchmod(fd, 0644);  // mkostemp makes it private; a sound file is for anyone to play
  char why[512] = "";
  sound_file* s = sound_file_from_fd(fd, tmp.c_str(), f, why, sizeof why);
  int rc = 1;
  long samples = 0;
  if (!s) {
    gtrace_err("gorlax txt2wav: %s\n", why);
  } else {
    rc = convert_lines(in_file, in, s, tmp, &samples);
    if (sound_file_close(s, why, sizeof why) != 0 && rc == 0) {
      gtrace_err("gorlax txt2wav: finishing %s: %s\n", tmp.c_str(), why);
      rc = 1;
    }
  }
  std::fclose(in_file);
  if (rc == 0 && publish(tmp, out) != 0) {
    gtrace_err("gorlax txt2wav: %s: %s; nothing was written.\n", out, std::strerror(errno));
    rc = 1;
  }
  if (rc != 0) {
    unlink(tmp.c_str());
    return 1;
  }
  gtrace("%s written: %ld samples (%.3f s).\n", out, samples, static_cast<double>(samples) / sound_file_rate);
  return 0;
}
