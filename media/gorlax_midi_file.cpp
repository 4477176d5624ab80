#include "media/gorlax_midi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using u128 = unsigned __int128;

// A byte reader that never reads past its end: every read says whether the
// bytes were there.
struct Reader {
  const std::uint8_t* p;
  std::size_t left;

  bool byte(std::uint8_t* b) {
    if (left == 0) return false;
    *b = *p++;
    --left;
    return true;
  }
  bool u16(std::uint32_t* v) {
    if (left < 2) return false;
    *v = static_cast<std::uint32_t>(p[0]) << 8 | p[1];
    p += 2;
    left -= 2;
    return true;
  }
  bool u32(std::uint32_t* v) {
    if (left < 4) return false;
    *v = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    p += 4;
    left -= 4;
    return true;
  }
  // A variable-length quantity: at most four bytes, seven bits each.
  bool varlen(std::uint32_t* v) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = 0;
      if (!byte(&b)) return false;
      value = value << 7 | (b & 0x7f);
      if ((b & 0x80) == 0) {
        *v = value;
        return true;
      }
    }
    return false;
  }
  bool skip(std::size_t n) {
    if (n > left) return false;
    p += n;
    left -= n;
    return true;
  }
};

// An event of a track at its absolute tick, before the times are known.
struct TickEvent {
  std::uint64_t tick;
  std::uint32_t tempo;  // microseconds per quarter note; 0 for a note
  midi_file_event note;
};

struct Parse {
  std::vector<TickEvent> notes;
  std::vector<TickEvent> tempos;
  std::uint64_t end_tick = 0;
  std::string error;

  bool fail(const char* fmt, long a = 0, long b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, fmt, a, b);
    error = text;
    return false;
  }
};

// Data bytes of a channel message: how many follow the status byte.
int data_bytes(std::uint8_t status) {
  const int kind = status >> 4;
  return kind == 0xC || kind == 0xD ? 1 : 2;
}

bool read_track(Reader r, int track, Parse* ps) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // the running status; 0 when there is none
  for (;;) {
    std::uint32_t delta = 0;
    if (!r.varlen(&delta)) {
      if (r.left == 0) return ps->fail("Track %ld ends without its end-of-track event (the file is cut short).", track);
      return ps->fail("Track %ld holds a time longer than four bytes.", track);
    }
    tick += delta;
    std::uint8_t status = 0;
    if (!r.byte(&status)) return ps->fail("Track %ld is cut short after a time.", track);
    if (status == 0xff) {
      running = 0;
      std::uint8_t type = 0;
      std::uint32_t len = 0;
      if (!r.byte(&type) || !r.varlen(&len) || len > r.left)
        return ps->fail("Track %ld: a meta event is cut short.", track);
      if (type == 0x2f) {
        ps->end_tick = std::max(ps->end_tick, tick);
        return true;
      }
      if (type == 0x51) {
        if (len != 3) return ps->fail("Track %ld: a tempo event has %ld bytes instead of 3.", track, len);
        const std::uint32_t tempo = static_cast<std::uint32_t>(r.p[0]) << 16 | r.p[1] << 8 | r.p[2];
        if (tempo == 0) return ps->fail("Track %ld: a tempo of 0 microseconds per quarter note.", track);
        ps->tempos.push_back({tick, tempo, {}});
      }
      r.skip(len);
      continue;
    }
    if (status == 0xf0 || status == 0xf7) {
      running = 0;
      std::uint32_t len = 0;
      if (!r.varlen(&len) || !r.skip(len)) return ps->fail("Track %ld: a system exclusive message is cut short.", track);
      continue;
    }
    if (status > 0xf0) return ps->fail("Track %ld: the status byte 0x%lx has no place in a MIDI file.", track, status);
    std::uint8_t d[2] = {0, 0};
    int have = 0;
    if (status < 0x80) {
      // Running status: the byte read is the first data byte.
      if (running == 0) return ps->fail("Track %ld: a data byte 0x%lx without a status before it.", track, status);
      d[have++] = status;
      status = running;
    }
    running = status;
    const int need = data_bytes(status);
    for (; have < need; ++have) {
      if (!r.byte(&d[have])) return ps->fail("Track %ld: a message is cut short.", track);
      if (d[have] >= 0x80) return ps->fail("Track %ld: a message is cut off by the status byte 0x%lx.", track, d[have]);
    }
    const int kind = status >> 4;
    if (kind == 0x8 || kind == 0x9) {
      const std::uint8_t channel = status & 0x0f;
      const bool on = kind == 0x9 && d[1] != 0;
      ps->notes.push_back({tick, 0, {0, channel, d[0], d[1], on}});
    }
  }
}

// Frames from ticks: exact rational arithmetic. A tick lasts per_tick / den
// frames, where per_tick and den are integers; the sum is kept as a 128-bit
// numerator, and a frame is the whole part of numerator / den.
struct Clock {
  bool smpte = false;
  std::uint64_t den = 1;
  std::uint64_t smpte_per_tick = 0;
  std::uint64_t division = 1;

  std::uint64_t per_tick(std::uint32_t tempo) const {
    return smpte ? smpte_per_tick : static_cast<std::uint64_t>(tempo) * midi_file_rate;
  }
};

bool set_clock(std::uint32_t division, Clock* c, Parse* ps) {
  if ((division & 0x8000) == 0) {
    if (division == 0) return ps->fail("The header's division is 0 ticks per quarter note.");
    c->division = division;
    c->den = static_cast<std::uint64_t>(division) * 1000000u;
    return true;
  }
  // SMPTE: frames per second (negative, 29 meaning 29.97) and ticks per frame.
  const int fps = 256 - static_cast<int>(division >> 8);
  const std::uint32_t per_frame = division & 0xff;
  if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0)
    return ps->fail("The header's SMPTE division (%ld frames per second, %ld ticks per frame) is not valid.", fps,
                    per_frame);
  c->smpte = true;
  // A tick lasts 1 / (fps * per_frame) seconds; 29.97 is 30000 / 1001.
  const std::uint64_t num = fps == 29 ? 30000u : static_cast<std::uint64_t>(fps);
  const std::uint64_t den = fps == 29 ? 1001u : 1u;
  c->smpte_per_tick = midi_file_rate * den;
  c->den = num * per_frame;
  return true;
}

// Gives every note its frame along the tempo map, and the end its frame.
bool place(const Clock& c, Parse* ps, midi_file_notes* out) {
  std::stable_sort(ps->tempos.begin(), ps->tempos.end(),
                   [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
  std::stable_sort(ps->notes.begin(), ps->notes.end(),
                   [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
  u128 acc = 0;              // frames * den up to at_tick
  std::uint64_t at_tick = 0;
  std::uint32_t tempo = 500000;  // 120 quarter notes a minute until a tempo event
  std::size_t t = 0;
  const u128 limit = static_cast<u128>(midi_file_max_frame) * c.den;
  auto advance = [&](std::uint64_t to) {
    acc += static_cast<u128>(to - at_tick) * c.per_tick(tempo);
    at_tick = to;
    return acc <= limit;
  };
  auto upto = [&](std::uint64_t tick) {
    for (; t < ps->tempos.size() && ps->tempos[t].tick <= tick; ++t) {
      if (!advance(ps->tempos[t].tick)) return false;
      tempo = ps->tempos[t].tempo;
    }
    return advance(tick);
  };
  out->events.reserve(ps->notes.size());
  for (const TickEvent& n : ps->notes) {
    if (!upto(n.tick)) return ps->fail("A note lies later than %ld frames: the file's times are absurd.", midi_file_max_frame);
    midi_file_event e = n.note;
    e.frame = static_cast<std::int64_t>(acc / c.den);
    out->events.push_back(e);
  }
  if (!upto(std::max(ps->end_tick, at_tick)))
    return ps->fail("The end lies later than %ld frames: the file's times are absurd.", midi_file_max_frame);
  out->end_frame = static_cast<std::int64_t>(acc / c.den);
  return true;
}

}  // namespace

bool midi_file_parse(const std::uint8_t* data, std::size_t size, midi_file_notes* out, std::string* error) {
  *out = midi_file_notes{};
  Parse ps;
  Reader r{data, size};
  std::uint32_t id = 0, len = 0, format = 0, tracks = 0, division = 0;
  Clock clock;
  bool ok = false;
  if (size == 0) {
    ps.fail("The file is empty: no MIDI file.");
  } else if (!r.u32(&id) || id != 0x4d546864 /* MThd */) {
    ps.fail("This is no standard MIDI file (it does not begin with \"MThd\").");
  } else if (!r.u32(&len) || len < 6 || len > r.left) {
    ps.fail("The MIDI file's header is cut short or has a wrong length (%ld bytes).", static_cast<long>(len));
  } else if (!r.u16(&format) || !r.u16(&tracks) || !r.u16(&division) || !r.skip(len - 6)) {
    ps.fail("The MIDI file's header is cut short.");
  } else if (format > 1) {
    ps.fail("MIDI file format %ld is not played (only formats 0 and 1 are).", format);
  } else if (tracks == 0 || (format == 0 && tracks != 1)) {
    ps.fail("A format %ld MIDI file with %ld tracks.", format, tracks);
  } else if (set_clock(division, &clock, &ps)) {
    ok = true;
    for (std::uint32_t found = 0; ok && found < tracks;) {
      if (!r.u32(&id) || !r.u32(&len)) {
        ok = ps.fail("The file is cut short: %ld of %ld tracks found.", found, tracks);
      } else if (len > r.left) {
        ok = ps.fail("A chunk claims %ld bytes, more than the %ld left in the file (cut short or damaged).", len,
                     static_cast<long>(r.left));
      } else if (id == 0x4d54726b /* MTrk */) {
        ok = read_track(Reader{r.p, len}, static_cast<int>(found), &ps);
        r.skip(len);
        ++found;
      } else {
        r.skip(len);  // a chunk of an unknown kind is passed over
      }
    }
    if (ok) ok = place(clock, &ps, out);
  }
  if (!ok) {
    *out = midi_file_notes{};
    *error = ps.error;
    return false;
  }
  out->format = static_cast<int>(format);
  out->tracks = static_cast<int>(tracks);
  return true;
}

bool midi_file_load(const char* path, midi_file_notes* out, std::string* error) {
  *out = midi_file_notes{};
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = std::string(path) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > midi_file_max_bytes) {
    close(fd);
    *error = std::string(path) + (S_ISREG(st.st_mode) ? ": larger than 64 MB, too large for a MIDI file."
                                                      : ": not a regular file.");
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const int read_errno = errno;
  close(fd);
  if (got != bytes.size()) {
    *error = std::string(path) + ": could not be read whole: " + std::strerror(read_errno);
    return false;
  }
  if (!midi_file_parse(bytes.data(), bytes.size(), out, error)) {
    *error = std::string(path) + ": " + *error;
    return false;
  }
  return true;
}
