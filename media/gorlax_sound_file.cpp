#include "media/gorlax_sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

struct sound_file {
  SNDFILE* sf = nullptr;
  int fd = -1;
  long frames = 0;       // samples libsndfile accepted
  int rate = sound_file_rate;  // samples per second
  off_t end = 0;         // the file's length as written here
  int io_errno = 0;      // the first write of the file that failed
  bool broken = false;   // a write failed: the file takes nothing more
  void (*progress)() = nullptr;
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

// A plain WAV file's sizes are 32-bit: its RIFF size (the file less 8
// bytes) must stay below 4 GiB with the header, which this leaves room for.
constexpr std::int64_t kWavLimit = 0xffffffffLL;
constexpr std::int64_t kHeaderRoom = 4096;
constexpr long kBytesPerWavFrame = 4;

// ---- libsndfile's file access, through the file's descriptor, every write
// checked: the first failure is kept, and a write that fails while it
// lengthens the file is taken back out, so that the file ends with the last
// whole piece libsndfile wrote (a FLAC frame, a run of samples).

sf_count_t io_length(void* user) {
  struct stat st {};
  return fstat(static_cast<sound_file*>(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
  return lseek(static_cast<sound_file*>(user)->fd, offset, whence);
}

sf_count_t io_tell(void* user) { return lseek(static_cast<sound_file*>(user)->fd, 0, SEEK_CUR); }

sf_count_t io_read(void* ptr, sf_count_t count, void* user) {
  const int fd = static_cast<sound_file*>(user)->fd;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<char*>(ptr) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

sf_count_t io_write(const void* ptr, sf_count_t count, void* user) {
  auto* s = static_cast<sound_file*>(user);
  const off_t at = lseek(s->fd, 0, SEEK_CUR);
  if (at < 0) {
    if (s->io_errno == 0) s->io_errno = errno;
    s->broken = true;
    return 0;
  }
  const bool lengthens = at + count > s->end;
  // After a failure the file grows no more; its header may still be written.
  if (s->broken && lengthens) return 0;
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = write(s->fd, static_cast<const char*>(ptr) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (s->io_errno == 0) s->io_errno = n < 0 ? errno : EIO;
      s->broken = true;
      break;
    }
    done += n;
  }
  if (done == count) {
    s->end = std::max<off_t>(s->end, at + count);
    return done;
  }
  if (lengthens) {
    // Nothing of a piece that did not fit stays in the file.
    const off_t keep = std::max<off_t>(at, s->end);
    if (ftruncate(s->fd, keep) == 0) lseek(s->fd, keep, SEEK_SET);
    return 0;
  }
  return done;
}

SF_VIRTUAL_IO file_io = {io_length, io_seek, io_read, io_write, io_tell};

// ---- the file read back

// The samples that decode from the reader's position to the end.
long count_to_end(SNDFILE* r, sound_file* s) {
  std::vector<float> piece(1 << 14);
  long n = 0;
  for (;;) {
    const sf_count_t got = sf_read_float(r, piece.data(), static_cast<sf_count_t>(piece.size()));
    if (got <= 0) break;
    n += static_cast<long>(got);
    if (s->progress) s->progress();
  }
  return n;
}

// The samples of the file that decode: from its header's count, the last
// samples decoded to check it; without a count (an unfinished FLAC file),
// all of them decoded.
long readable_samples(SNDFILE* r, const SF_INFO& info, sound_file* s) {
  if (info.frames == SF_COUNT_MAX || info.frames < 0) return count_to_end(r, s);
  constexpr long kTail = 4096;
  const long frames = static_cast<long>(info.frames);
  const long from = frames - std::min(frames, kTail);
  if (sf_seek(r, from, SEEK_SET) != from) {
    sf_seek(r, 0, SEEK_SET);
    return count_to_end(r, s);
  }
  return from + count_to_end(r, s);
}

// The first thing found wrong with a file: later findings add nothing.
struct Finding {
  char text[300] = "";
  __attribute__((format(printf, 2, 3))) void note(const char* fmt, ...) {
    if (text[0]) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
  }
};

// Reads the closed file back through its descriptor: synced, its size the
// size written, its header's count the samples accepted, and its last
// samples decoding (all of them when the header has no count).
void read_back(sound_file* s, sound_file_check* c) {
  const long want = s->frames;
  Finding f;
  if (s->io_errno != 0) f.note("writing it failed: %s", std::strerror(s->io_errno));
  if (fsync(s->fd) != 0 && errno != EINVAL && errno != EROFS) f.note("the disk did not take it: %s", std::strerror(errno));
  struct stat st {};
  if (fstat(s->fd, &st) != 0 || st.st_size != s->end)
    f.note("its size on disk is %lld bytes, not the %lld bytes written", static_cast<long long>(st.st_size),
           static_cast<long long>(s->end));
  SF_INFO info{};
  SNDFILE* r = lseek(s->fd, 0, SEEK_SET) == 0 ? sf_open_virtual(&file_io, SFM_READ, &info, s) : nullptr;
  c->readable = 0;
  if (!r) {
    f.note("it does not read back as a sound file (%s)", sf_strerror(nullptr));
  } else if (info.channels != 1 || info.samplerate != s->rate) {
    f.note("it reads back with %i channels at %i Hz", info.channels, info.samplerate);
  } else {
    c->readable = readable_samples(r, info, s);
    if (c->readable != want) f.note("read back, it holds %ld of the %ld samples written", c->readable, want);
    if (info.frames == SF_COUNT_MAX) f.note("its header carries no sample count");
    if (info.frames != want)
      f.note("its header counts %lld of the %ld samples written", static_cast<long long>(info.frames), want);
  }
  if (r) sf_close(r);
  c->whole = f.text[0] == '\0';
  c->why = f.text;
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

bool sound_file_wav_needs_rf64(long frames) {
  return frames < 0 || frames > (kWavLimit - kHeaderRoom) / kBytesPerWavFrame;
}

sound_file* sound_file_from_fd(int fd, const char* path, sound_format f, long frames, char* why,
                               std::size_t why_size, int rate) {
  const format_row& r = row_of(f);
  struct stat st {};
  if (r.sf_format == 0) {
    std::snprintf(why, why_size, "%s: the text format is not a sound file format", path);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(why, why_size, "%s is not a regular file", path);
  } else if (f == sound_format::flac && frames > sound_file_flac_max_frames) {
    std::snprintf(why, why_size, "%s: %ld samples are more than a FLAC file holds", path, frames);
  } else if (sound_file* s = new (std::nothrow) sound_file) {
    s->fd = fd;
    s->end = st.st_size;
    s->rate = rate;
    const bool rf64 = f == sound_format::wav && sound_file_wav_needs_rf64(frames);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = rf64 ? (SF_FORMAT_RF64 | SF_FORMAT_FLOAT) : r.sf_format;
    s->sf = sf_open_virtual(&file_io, SFM_WRITE, &info, s);
    if (s->sf) {
      // Samples beyond full scale are clipped, not wrapped, in FLAC's
      // integers. A WAV header is brought up to date after every write, so
      // the file stays playable whatever happens to the program; it carries
      // no PEAK chunk, whose time stamp would make two equal files differ.
      sf_command(s->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
      if (f == sound_format::wav) {
        sf_command(s->sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        sf_command(s->sf, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
      }
      if (rf64) sf_command(s->sf, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
      return s;
    }
    std::snprintf(why, why_size, "%s: %s", path,
                  s->io_errno ? std::strerror(s->io_errno) : sf_strerror(nullptr));
    delete s;
  } else {
    std::snprintf(why, why_size, "%s: out of memory", path);
  }
  close(fd);
  return nullptr;
}

sound_file* sound_file_create(const char* path, sound_format f, long frames, char* why, std::size_t why_size) {
  // A new file only, never through a symlink, never waiting (a FIFO in its
  // place fails at once).
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::snprintf(why, why_size, "%s: %s", path, std::strerror(errno));
    return nullptr;
  }
  sound_file* s = sound_file_from_fd(fd, path, f, frames, why, why_size);
  if (!s) unlink(path);  // made above by this call: nobody else's file
  return s;
}

long sound_file_write(sound_file* s, const float* samples, long n) {
  if (n <= 0 || s->broken) return 0;
  const sf_count_t done = sf_write_float(s->sf, samples, n);
  const long written = done < 0 ? 0 : static_cast<long>(done);
  s->frames += written;
  if (written < n) s->broken = true;
  return written;
}

const char* sound_file_error(sound_file* s) {
  return s->io_errno != 0 ? std::strerror(s->io_errno) : sf_strerror(s->sf);
}

long sound_file_frames(const sound_file* s) { return s->frames; }

void sound_file_set_progress(sound_file* s, void (*progress)()) { s->progress = progress; }

int sound_file_close(sound_file* s, sound_file_check* check) {
  const int rc = sf_close(s->sf);
  s->sf = nullptr;
  read_back(s, check);
  if (check->whole && rc != 0) {
    check->whole = false;
    check->why = std::string("finishing it failed: ") + sf_error_number(rc);
  }
  if (close(s->fd) != 0 && check->whole) {
    check->whole = false;
    check->why = std::string("closing it failed: ") + std::strerror(errno);
  }
  delete s;
  return check->whole ? 0 : -1;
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

std::string folder_of(const char* out) {
  const char* slash = std::strrchr(out, '/');
  if (!slash) return ".";
  if (slash == out) return "/";
  return std::string(out, static_cast<std::size_t>(slash - out));
}

}  // namespace

bool sound_file_name_free(const char* out, std::string* error) {
  struct stat st {};
  if (lstat(out, &st) == 0) {
    const char* kind = S_ISLNK(st.st_mode) ? "a symbolic link" : S_ISDIR(st.st_mode) ? "a folder" : "a file";
    *error = std::string(out) + " exists already (" + kind + "); nothing was written.";
    return false;
  }
  if (errno != ENOENT && errno != ENOTDIR) {
    *error = std::string(out) + " cannot be looked at (" + std::strerror(errno) + "); nothing was written.";
    return false;
  }
  const std::string dir = folder_of(out);
  const char* fault = nullptr;
  if (stat(dir.c_str(), &st) != 0)
    fault = errno == ENOENT ? "does not exist" : std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    fault = "is not a folder";
  if (fault) {
    *error = "the folder " + dir + " of " + out + " " + fault + "; nothing was written.";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = "the folder " + dir + " of " + out + " is not writable (" + std::strerror(errno) +
             "); nothing was written.";
    return false;
  }
  return true;
}

bool sound_file_stage(const char* out, sound_format f, long frames, sound_file_staged* st, std::string* error,
                      int rate) {
  st->file = nullptr;
  st->tmp.clear();
  if (!sound_file_name_free(out, error)) return false;
  std::string tmp = std::string(out) + ".part-XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot make a file beside ") + out + ": " + std::strerror(errno) + "; nothing was written.";
    return false;
  }
  fchmod(fd, 0644);  // mkostemp makes it private; a sound file is for anyone to play
  char why[512] = "";
  st->file = sound_file_from_fd(fd, tmp.c_str(), f, frames, why, sizeof why, rate);
  if (!st->file) {
    unlink(tmp.c_str());
    *error = std::string(why) + "; nothing was written.";
    return false;
  }
  st->tmp = std::move(tmp);
  return true;
}

bool sound_file_finish(sound_file_staged* st, const char* out, bool keep, std::string* error) {
  if (!st->file) return !keep;
  sound_file_check check;
  const bool whole = sound_file_close(st->file, &check) == 0;
  st->file = nullptr;
  bool ok = false;
  if (!keep) {
    ok = true;
  } else if (!whole) {
    *error = std::string(out) + ": " + check.why + "; nothing was written.";
  } else if (publish(st->tmp, out) != 0) {
    *error = std::string(out) + ": " + std::strerror(errno) + "; nothing was written.";
  } else {
    st->tmp.clear();
    return true;
  }
  unlink(st->tmp.c_str());
  st->tmp.clear();
  return ok;
}
