#include "media/gorlax_sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

struct sound_file {
  SNDFILE* sf;
  int fd;
  long frames;
};

namespace {

struct format_row {
  sound_format format;
  const char* name;
  const char* extension;
  int sf_format;  // libsndfile's major and sub format; 0 for text
};

constexpr format_row rows[sound_format_count] = {
    {sound_format::text, "text", ".txt", 0},
    {sound_format::wav, "wav", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {sound_format::flac, "flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
};

const format_row& row_of(sound_format f) {
  const int i = static_cast<int>(f);
  return rows[i >= 0 && i < sound_format_count ? i : 0];
}

}  // namespace

const char* sound_format_extension(sound_format f) { return row_of(f).extension; }
const char* sound_format_name(sound_format f) { return row_of(f).name; }

bool sound_format_from_name(const char* name, sound_format* out) {
  if (!name) return false;
  for (const format_row& r : rows)
    if (std::strcmp(name, r.name) == 0) {
      *out = r.format;
      return true;
    }
  return false;
}

bool sound_format_from_path(const char* path, sound_format* out) {
  if (!path) return false;
  const std::size_t len = std::strlen(path);
  for (const format_row& r : rows) {
    const std::size_t ext = std::strlen(r.extension);
    if (r.sf_format != 0 && len > ext && strcasecmp(path + len - ext, r.extension) == 0) {
      *out = r.format;
      return true;
    }
  }
  return false;
}

sound_file* sound_file_from_fd(int fd, const char* path, sound_format f, char* why, std::size_t why_size, int rate) {
  const format_row& r = row_of(f);
  struct stat st {};
  if (r.sf_format == 0) {
    std::snprintf(why, why_size, "%s: the text format is not a sound file format", path);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(why, why_size, "%s is not a regular file", path);
  } else {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = r.sf_format;
    // The descriptor stays ours: closed below, once, whatever libsndfile did.
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!sf) {
      std::snprintf(why, why_size, "%s: %s", path, sf_strerror(nullptr));
    } else if (sound_file* s = new (std::nothrow) sound_file{sf, fd, 0}) {
      // Samples beyond full scale are clipped, not wrapped, in FLAC's
      // integers; a WAV header is brought up to date after every write, so
      // the file stays playable whatever happens to the program.
      sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
      if (f == sound_format::wav) sf_command(sf, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
      return s;
    } else {
      std::snprintf(why, why_size, "%s: out of memory", path);
      sf_close(sf);
    }
  }
  close(fd);
  return nullptr;
}

sound_file* sound_file_create(const char* path, sound_format f, char* why, std::size_t why_size) {
  // A new file only, never through a symlink, never waiting (a FIFO in its
  // place fails at once).
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::snprintf(why, why_size, "%s: %s", path, std::strerror(errno));
    return nullptr;
  }
  sound_file* s = sound_file_from_fd(fd, path, f, why, why_size);
  if (!s) unlink(path);  // made above by this call: nobody else's file
  return s;
}

long sound_file_write(sound_file* s, const float* samples, long n) {
  if (n <= 0) return 0;
  const sf_count_t done = sf_write_float(s->sf, samples, n);
  const long written = done < 0 ? 0 : static_cast<long>(done);
  s->frames += written;
  return written;
}

const char* sound_file_error(sound_file* s) { return sf_strerror(s->sf); }
long sound_file_frames(const sound_file* s) { return s->frames; }

int sound_file_close(sound_file* s, char* why, std::size_t why_size) {
  const int rc = sf_close(s->sf);
  if (rc != 0) std::snprintf(why, why_size, "%s", sf_error_number(rc));
  const int closed = close(s->fd);
  if (rc == 0 && closed != 0) std::snprintf(why, why_size, "%s", std::strerror(errno));
  delete s;
  return rc == 0 && closed == 0 ? 0 : -1;
}

namespace {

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

}  // namespace

bool sound_file_stage(const char* out, sound_format f, sound_file_staged* st, std::string* error, int rate) {
  st->file = nullptr;
  st->tmp.clear();
  if (access(out, F_OK) == 0 || errno != ENOENT) {
    *error = std::string(out) + " exists already (or cannot be looked at); nothing was written.";
    return false;
  }
  std::string tmp = std::string(out) + ".part-XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot make a file beside ") + out + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0644);  // mkostemp makes it private; a sound file is for anyone to play
  char why[512] = "";
  st->file = sound_file_from_fd(fd, tmp.c_str(), f, why, sizeof why, rate);
  if (!st->file) {
    unlink(tmp.c_str());
    *error = why;
    return false;
  }
  st->tmp = std::move(tmp);
  return true;
}

bool sound_file_finish(sound_file_staged* st, const char* out, bool keep, std::string* error) {
  if (!st->file) return !keep;
  char why[512] = "";
  const bool closed = sound_file_close(st->file, why, sizeof why) == 0;
  st->file = nullptr;
  bool ok = !keep;
  if (keep && !closed) {
    *error = "finishing " + st->tmp + ": " + why;
  } else if (keep && publish(st->tmp, out) != 0) {
    *error = std::string(out) + ": " + std::strerror(errno) + "; nothing was written.";
  } else if (keep) {
    ok = true;
  }
  if (!ok || !keep) unlink(st->tmp.c_str());
  st->tmp.clear();
  return ok;
}
