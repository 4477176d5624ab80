#include "media/gorlax_sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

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

sound_file* sound_file_from_fd(int fd, const char* path, sound_format f, char* why, std::size_t why_size) {
  const format_row& r = row_of(f);
  struct stat st {};
  if (r.sf_format == 0) {
    std::snprintf(why, why_size, "%s: the text format is not a sound file format", path);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(why, why_size, "%s is not a regular file", path);
  } else {
    SF_INFO info{};
    info.samplerate = sound_file_rate;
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
