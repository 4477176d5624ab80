#include "media/gorlax_midi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using u128 = unsigned __int128;

// Where the bytes are: a file, read a piece at a time, or memory.
struct Source {
  int fd = -1;
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
};

// The bytes [from, end) of the source, read without ever going past end:
// every read says whether the bytes were there. From a file, a piece of at
// most `room` bytes is held at a time.
class Bytes {
public:
  Bytes() = default;
  Bytes(const Source* src, std::uint64_t from, std::uint64_t end, std::size_t room) { reset(src, from, end, room); }

  void reset(const Source* src, std::uint64_t from, std::uint64_t end, std::size_t room) {
    src_ = src;
    next_ = from;
    end_ = end;
    p_ = nullptr;
    ready_ = 0;
    failed_ = false;
    if (src->fd >= 0 && buf_.size() != room) buf_.assign(room, 0);
  }

  // Bytes left up to the end.
  std::uint64_t left() const { return ready_ + (end_ - next_); }
  // A read of the file failed (or found it shorter than before); why.
  bool failed() const { return failed_; }
  std::string failure() const {
    return std::string("could not be read whole: ") + (read_errno_ ? std::strerror(read_errno_) : "it is shorter than it was");
  }

  bool byte(std::uint8_t* b) {
    if (ready_ == 0 && !refill()) return false;
    *b = *p_++;
    --ready_;
    return true;
  }
  bool word(int bytes, std::uint32_t* v) {
    if (left() < static_cast<std::uint64_t>(bytes)) return false;
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      std::uint8_t b = 0;
      if (!byte(&b)) return false;
      value = value << 8 | b;
    }
    *v = value;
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
  bool skip(std::uint64_t n) {
    if (n > left()) return false;
    if (n <= ready_) {
      p_ += n;
      ready_ -= static_cast<std::size_t>(n);
      return true;
    }
    next_ += n - ready_;
    ready_ = 0;
    return true;
  }
  // The source offset of the next byte.
  std::uint64_t at() const { return next_ - ready_; }

private:
  bool refill() {
    if (next_ >= end_ || failed_) return false;
    if (src_->fd < 0) {
      p_ = src_->data + next_;
      ready_ = static_cast<std::size_t>(end_ - next_);
      next_ = end_;
      return true;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), end_ - next_));
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = pread(src_->fd, buf_.data() + got, n - got, static_cast<off_t>(next_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        failed_ = true;
        read_errno_ = r < 0 ? errno : 0;
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    p_ = buf_.data();
    ready_ = n;
    next_ += n;
    return true;
  }

  const Source* src_ = nullptr;
  std::uint64_t next_ = 0;
  std::uint64_t end_ = 0;
  const std::uint8_t* p_ = nullptr;
  std::size_t ready_ = 0;
  bool failed_ = false;
  int read_errno_ = 0;
  std::vector<std::uint8_t> buf_;
};

std::string text_of(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_of(const char* fmt, ...) {
  char text[200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// Data bytes of a channel message: how many follow the status byte.
int data_bytes(std::uint8_t status) {
  const int kind = status >> 4;
  return kind == 0xC || kind == 0xD ? 1 : 2;
}

// One event of a track as its reader meets it.
enum class event_kind { note, tempo, other, end };

struct TrackEvent {
  event_kind kind = event_kind::other;
  std::uint64_t tick = 0;
  std::uint32_t tempo = 0;  // microseconds per quarter note
  midi_file_event note_event{};
};

// Where a track's reading stands.
struct TrackPlace {
  Bytes bytes;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // the running status; 0 when there is none
};

// Reads the next event of a track; false with a message for a track that
// breaks the rules.
bool read_event(TrackPlace& t, int track, TrackEvent* e, std::string* error) {
  Bytes& r = t.bytes;
  std::uint32_t delta = 0;
  if (!r.varlen(&delta)) {
    *error = r.left() == 0 ? text_of("Track %i ends without its end-of-track event (the file is cut short).", track)
                           : text_of("Track %i holds a time longer than four bytes.", track);
    return false;
  }
  t.tick += delta;
  e->tick = t.tick;
  e->kind = event_kind::other;
  std::uint8_t status = 0;
  if (!r.byte(&status)) {
    *error = text_of("Track %i is cut short after a time.", track);
    return false;
  }
  if (status == 0xff) {
    t.running = 0;
    std::uint8_t type = 0;
    std::uint32_t len = 0;
    if (!r.byte(&type) || !r.varlen(&len) || len > r.left()) {
      *error = text_of("Track %i: a meta event is cut short.", track);
      return false;
    }
    if (type == 0x2f) {
      e->kind = event_kind::end;
      return true;
    }
    if (type == 0x51) {
      if (len != 3) {
        *error = text_of("Track %i: a tempo event has %u bytes instead of 3.", track, len);
        return false;
      }
      std::uint32_t tempo = 0;
      r.word(3, &tempo);
      if (tempo == 0) {
        *error = text_of("Track %i: a tempo of 0 microseconds per quarter note.", track);
        return false;
      }
      e->kind = event_kind::tempo;
      e->tempo = tempo;
      return true;
    }
    r.skip(len);
    return true;
  }
  if (status == 0xf0 || status == 0xf7) {
    t.running = 0;
    std::uint32_t len = 0;
    if (!r.varlen(&len) || !r.skip(len)) {
      *error = text_of("Track %i: a system exclusive message is cut short.", track);
      return false;
    }
    return true;
  }
  if (status > 0xf0) {
    *error = text_of("Track %i: the status byte 0x%x has no place in a MIDI file.", track, status);
    return false;
  }
  std::uint8_t d[2] = {0, 0};
  int have = 0;
  if (status < 0x80) {
    // Running status: the byte read is the first data byte.
    if (t.running == 0) {
      *error = text_of("Track %i: a data byte 0x%x without a status before it.", track, status);
      return false;
    }
    d[have++] = status;
    status = t.running;
  }
  t.running = status;
  const int need = data_bytes(status);
  for (; have < need; ++have) {
    if (!r.byte(&d[have])) {
      *error = text_of("Track %i: a message is cut short.", track);
      return false;
    }
    if (d[have] >= 0x80) {
      *error = text_of("Track %i: a message is cut off by the status byte 0x%x.", track, d[have]);
      return false;
    }
  }
  const int kind = status >> 4;
  if (kind == 0x8 || kind == 0x9) {
    e->kind = event_kind::note;
    e->note_event = {0, static_cast<std::uint8_t>(status & 0x0f), d[0], d[1], kind == 0x9 && d[1] != 0};
  }
  return true;
}

// Frames from ticks: exact rational arithmetic. A tick lasts per_tick / den
// frames, where per_tick and den are integers; the sum is kept as a 128-bit
// numerator, and a frame is the whole part of numerator / den.
struct Clock {
  bool smpte = false;
  std::uint64_t den = 1;
  std::uint64_t smpte_per_tick = 0;

  std::uint64_t per_tick(std::uint32_t tempo) const {
    return smpte ? smpte_per_tick : static_cast<std::uint64_t>(tempo) * midi_file_rate;
  }
};

bool set_clock(std::uint32_t division, Clock* c, std::string* error) {
  if ((division & 0x8000) == 0) {
    if (division == 0) {
      *error = "The header's division is 0 ticks per quarter note.";
      return false;
    }
    c->den = static_cast<std::uint64_t>(division) * 1000000u;
    return true;
  }
  // SMPTE: frames per second (negative, 29 meaning 29.97) and ticks per frame.
  const int fps = 256 - static_cast<int>(division >> 8);
  const std::uint32_t per_frame = division & 0xff;
  if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0) {
    *error = text_of("The header's SMPTE division (%i frames per second, %u ticks per frame) is not valid.", fps,
                     per_frame);
    return false;
  }
  c->smpte = true;
  // A tick lasts 1 / (fps * per_frame) seconds; 29.97 is 30000 / 1001.
  const std::uint64_t num = fps == 29 ? 30000u : static_cast<std::uint64_t>(fps);
  const std::uint64_t den = fps == 29 ? 1001u : 1u;
  c->smpte_per_tick = midi_file_rate * den;
  c->den = num * per_frame;
  return true;
}

// A track's bytes in the source.
struct TrackSpan {
  std::uint64_t from = 0;
  std::uint64_t length = 0;
};

// The events of one kind (notes or tempo changes) of all tracks, merged in
// tick order, at the same tick track by track: a heap of the tracks by
// their next event of that kind.
class Merge {
public:
  void start(const Source* src, const std::vector<TrackSpan>& spans, std::size_t room, event_kind kind) {
    kind_ = kind;
    places_.resize(spans.size());
    pending_.resize(spans.size());
    heap_.clear();
    failed_ = false;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      places_[i].bytes.reset(src, spans[i].from, spans[i].from + spans[i].length, room);
      places_[i].tick = 0;
      places_[i].running = 0;
      if (advance(i)) push(i);
    }
  }

  bool empty() const { return heap_.empty(); }
  // The earliest pending event.
  const TrackEvent& top() const { return pending_[heap_.front()]; }
  // Takes the earliest pending event; its track's next one becomes pending.
  void pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later_);
    const std::size_t i = heap_.back();
    heap_.pop_back();
    if (advance(i)) push(i);
  }
  // A track that was well formed at the opening no longer is (the file
  // changed meanwhile): its message.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

private:
  // The next event of the wanted kind of track i; false at its end.
  bool advance(std::size_t i) {
    for (;;) {
      TrackEvent e;
      if (!read_event(places_[i], static_cast<int>(i), &e, &error_)) {
        failed_ = true;
        return false;
      }
      if (e.kind == event_kind::end) return false;
      if (e.kind == kind_) {
        pending_[i] = e;
        return true;
      }
    }
  }
  void push(std::size_t i) {
    heap_.push_back(i);
    std::push_heap(heap_.begin(), heap_.end(), later_);
  }

  struct Later {
    const std::vector<TrackEvent>* pending;
    bool operator()(std::size_t a, std::size_t b) const {
      const std::uint64_t ta = (*pending)[a].tick, tb = (*pending)[b].tick;
      return ta != tb ? ta > tb : a > b;
    }
  };

  event_kind kind_ = event_kind::note;
  std::vector<TrackPlace> places_;
  std::vector<TrackEvent> pending_;
  std::vector<std::size_t> heap_;
  Later later_{&pending_};
  bool failed_ = false;
  std::string error_;
};

}  // namespace

struct midi_file_reader::state {
  Source src;
  std::string path;  // "" for memory
  int format = 0;
  int tracks = 0;
  Clock clock;
  std::vector<TrackSpan> spans;
  std::uint64_t end_tick = 0;
  std::size_t room = 0;  // bytes each track's reader holds (files only)

  Merge notes;
  Merge tempos;
  u128 acc = 0;  // frames * den up to at_tick
  std::uint64_t at_tick = 0;
  std::uint32_t tempo = 500000;  // 120 quarter notes a minute until a tempo event
  std::int64_t end_frame = 0;

  ~state() {
    if (src.fd >= 0) close(src.fd);
  }

  std::string named(const std::string& message) const { return path.empty() ? message : path + ": " + message; }

  // Every track read once: its events keep the rules; the latest end.
  bool check_tracks(std::uint32_t count, Bytes& r, std::string* error) {
    TrackPlace place;
    for (std::uint32_t found = 0; found < count;) {
      std::uint32_t id = 0, len = 0;
      if (!r.word(4, &id) || !r.word(4, &len)) {
        *error = text_of("The file is cut short: %u of %u tracks found.", found, count);
        return false;
      }
      if (len > r.left()) {
        *error = text_of("A chunk claims %u bytes, more than the %llu left in the file (cut short or damaged).", len,
                         static_cast<unsigned long long>(r.left()));
        return false;
      }
      const std::uint64_t from = r.at();
      r.skip(len);
      if (id != 0x4d54726b /* MTrk */) continue;  // a chunk of an unknown kind is passed over
      place.bytes.reset(&src, from, from + len, room);
      place.tick = 0;
      place.running = 0;
      for (;;) {
        TrackEvent e;
        if (!read_event(place, static_cast<int>(found), &e, error)) {
          if (place.bytes.failed()) *error = place.bytes.failure();
          return false;
        }
        if (e.kind == event_kind::end) break;
      }
      end_tick = std::max(end_tick, place.tick);
      spans.push_back({from, len});
      ++found;
    }
    return true;
  }

  bool read_header(std::string* error) {
    Bytes r(&src, 0, src.size, 64);
    std::uint32_t id = 0, len = 0, fmt = 0, count = 0, division = 0;
    if (src.size == 0) {
      *error = "The file is empty: no MIDI file.";
    } else if (!r.word(4, &id) || id != 0x4d546864 /* MThd */) {
      if (r.failed()) {
        *error = r.failure();
        return false;
      }
      *error = "This is no standard MIDI file (it does not begin with \"MThd\").";
    } else if (!r.word(4, &len) || len < 6 || len > r.left()) {
      *error = text_of("The MIDI file's header is cut short or has a wrong length (%u bytes).", len);
    } else if (!r.word(2, &fmt) || !r.word(2, &count) || !r.word(2, &division) || !r.skip(len - 6)) {
      *error = "The MIDI file's header is cut short.";
    } else if (fmt > 1) {
      *error = text_of("MIDI file format %u is not played (only formats 0 and 1 are).", fmt);
    } else if (count == 0 || (fmt == 0 && count != 1)) {
      *error = text_of("A format %u MIDI file with %u tracks.", fmt, count);
    } else if (set_clock(division, &clock, error)) {
      // Each track's reader holds a piece of at most 4 KB, less when there
      // are many tracks: about 1 MB for all of them together.
      room = std::clamp<std::size_t>((std::size_t{1} << 20) / count, 16, 4096);
      Bytes chunks(&src, r.at(), src.size, room);
      if (check_tracks(count, chunks, error)) {
        format = static_cast<int>(fmt);
        tracks = static_cast<int>(count);
        return true;
      }
      if (chunks.failed()) *error = chunks.failure();
    }
    return false;
  }

  bool open(std::string* error) {
    if (!read_header(error)) {
      *error = named(*error);
      return false;
    }
    rewind();
    return true;
  }

  void rewind() {
    notes.start(&src, spans, room, event_kind::note);
    tempos.start(&src, spans, room, event_kind::tempo);
    acc = 0;
    at_tick = 0;
    tempo = 500000;
    end_frame = 0;
  }

  // The clock to `to`, the tempo changes up to it taken on the way; false
  // beyond the latest frame.
  bool advance_to(std::uint64_t to) {
    const u128 limit = static_cast<u128>(midi_file_max_frame) * clock.den;
    auto advance = [&](std::uint64_t tick) {
      acc += static_cast<u128>(tick - at_tick) * clock.per_tick(tempo);
      at_tick = tick;
      return acc <= limit;
    };
    while (!tempos.empty() && tempos.top().tick <= to) {
      if (!advance(tempos.top().tick)) return false;
      tempo = tempos.top().tempo;
      tempos.pop();
    }
    return advance(to);
  }

  midi_file_reader::step changed(std::string* error, const Merge& m) const {
    *error = named(m.error() + " (the file changed while it was read)");
    return midi_file_reader::step::failed;
  }

  midi_file_reader::step next(midi_file_event* e, std::string* error) {
    if (notes.empty()) {
      if (notes.failed()) return changed(error, notes);
      if (!advance_to(std::max(end_tick, at_tick))) {
        *error = named(text_of("The end lies later than %lld frames: the file's times are absurd.",
                               static_cast<long long>(midi_file_max_frame)));
        return midi_file_reader::step::failed;
      }
      if (tempos.failed()) return changed(error, tempos);
      end_frame = static_cast<std::int64_t>(acc / clock.den);
      return midi_file_reader::step::end;
    }
    const TrackEvent n = notes.top();
    notes.pop();
    if (!advance_to(n.tick)) {
      *error = named(text_of("A note lies later than %lld frames: the file's times are absurd.",
                             static_cast<long long>(midi_file_max_frame)));
      return midi_file_reader::step::failed;
    }
    if (tempos.failed()) return changed(error, tempos);
    *e = n.note_event;
    e->frame = static_cast<std::int64_t>(acc / clock.den);
    return midi_file_reader::step::event;
  }
};

midi_file_reader::midi_file_reader() : s_(std::make_unique<state>()) {}
midi_file_reader::~midi_file_reader() = default;

bool midi_file_reader::open(const char* path, std::string* error) {
  s_ = std::make_unique<state>();
  s_->path = path;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = std::string(path) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  s_->src.fd = fd;
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > midi_file_max_bytes) {
    *error = std::string(path) + (S_ISREG(st.st_mode) ? ": larger than 64 MB, too large for a MIDI file."
                                                      : ": not a regular file.");
    return false;
  }
  s_->src.size = static_cast<std::uint64_t>(st.st_size);
  return s_->open(error);
}

bool midi_file_reader::open_memory(const std::uint8_t* data, std::size_t size, std::string* error) {
  s_ = std::make_unique<state>();
  s_->src.data = data;
  s_->src.size = size;
  return s_->open(error);
}

midi_file_reader::step midi_file_reader::next(midi_file_event* e, std::string* error) { return s_->next(e, error); }
void midi_file_reader::rewind() { s_->rewind(); }
int midi_file_reader::format() const { return s_->format; }
int midi_file_reader::tracks() const { return s_->tracks; }
std::int64_t midi_file_reader::end_frame() const { return s_->end_frame; }

namespace {

bool read_all(midi_file_reader& r, midi_file_notes* out, std::string* error) {
  midi_file_event e{};
  for (;;) {
    switch (r.next(&e, error)) {
      case midi_file_reader::step::event:
        out->events.push_back(e);
        break;
      case midi_file_reader::step::end:
        out->format = r.format();
        out->tracks = r.tracks();
        out->end_frame = r.end_frame();
        return true;
      case midi_file_reader::step::failed:
        *out = midi_file_notes{};
        return false;
    }
  }
}

}  // namespace

bool midi_file_parse(const std::uint8_t* data, std::size_t size, midi_file_notes* out, std::string* error) {
  *out = midi_file_notes{};
  midi_file_reader r;
  return r.open_memory(data, size, error) && read_all(r, out, error);
}

bool midi_file_load(const char* path, midi_file_notes* out, std::string* error) {
  *out = midi_file_notes{};
  midi_file_reader r;
  return r.open(path, error) && read_all(r, out, error);
}
