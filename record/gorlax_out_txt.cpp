#include "record/gorlax_out_txt.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "core/gorlax_trace.h"
#include "media/gorlax_sound_file.h"
#include "patch/gorlax_utils.h"

void (*gorlax_rec_progress_cb)(const float) = nullptr;
void (*gorlax_rec_lab_cb)(const int state, const char* text) = nullptr;
void (*gorlax_rec_btns_cb)() = nullptr;
void (*gorlax_rec_start_cb)(const char* path) = nullptr;

namespace {

struct buffpart {
  float* b;
  // Valid samples; changed under s (audio thread while filling, writer while
  // writing). Atomic because a finish that gives up on a stuck writer reads it,
  // and the writer's flush reads it while the audio thread fills.
  std::atomic<int> bf;
  // Samples at the front already in the file (written by a flush); the
  // writer's, reset with bf when the buffer is handed back.
  std::atomic<int> flushed;
  sem_t s;
};

buffpart buffs[buffs_num];
bool txt_ready = false;  // set once by initTxtOut before any output path runs

// ---- output thread's fill position (read by the panel as a progress figure)
std::atomic<int> buffs_index{0};
std::atomic<int> txt_buff_index{0};
double txt_buff_fill = 0.0;  // output thread only

// ---- hand-off to the writer
sem_t sem;             // writer lock: at most one buffer is being written
sem_t writer_wake;     // posted once per hand-off
std::atomic<int> write_index{0};
std::atomic<bool> writer_running{false};
// Grows with every piece of work the writer finishes (open, each chunk
// written, close); a finish waiting for the writer watches it.
std::atomic<unsigned long> writer_progress{0};
// Samples of the hand-off the writer is busy with (0 when idle).
std::atomic<int> writer_pending{0};
// Hand-offs posted (output thread, with the writer lock) and finished
// (writer): while they differ, a hand-off waits for the writer, and the
// writer writes it before anything the output thread stored after it.
std::atomic<unsigned long> handoffs_posted{0};
std::atomic<unsigned long> handoffs_done{0};
// How often the writer puts what the output thread has stored into the
// file between hand-offs (0: only at hand-offs); interface thread sets it.
std::atomic<double> flush_seconds{out_txt_flush_seconds};
std::atomic<void (*)()> write_hook{nullptr};

// The output thread's turn in outTxtCopy. The output thread takes it without
// waiting for every block (a block that finds it taken is skipped); the
// interface thread takes it, waiting, to finish the recording at the end of
// the program. So no two threads are ever inside the block step.
std::atomic<bool> copy_busy{false};

// ---- recorder state word: the state (out_txt_state) in the low byte, plus a
// flag for a new recording asked for while a stop is still pending. Every
// change is a compare-and-set, because the control thread and the output
// thread both move it.
constexpr int kStateMask = 0xff;
constexpr int kRecPending = 0x100;
std::atomic<int> state_word{0};

std::atomic<int> output_txt_onarm{0};
std::atomic<int> output_txt_offarm{0};
std::atomic<int> output_txt_notes{0};
// The recording's result since the last report. A failure stays until the
// report.
enum txt_result : int {
  result_failed = -1,   // a write failed
  result_written = 0,   // the last write put everything into the file
  result_nothing = 1,   // nothing recorded
  result_recorded = 2,  // recorded, not all written yet
};
std::atomic<int> txt_out_result{result_nothing};
// Samples lost since the last report: blocks that could not be stored and
// the samples of failed writes.
std::atomic<long> txt_lost{0};
std::atomic<long> txt_lost_reported{0};  // the last report's count
// Samples handed in while recording since the last report (stored or lost):
// the time the recording has taken. Output thread; the record panel reads it.
std::atomic<long> txt_recorded{0};
// Counts the reports. Only a finish that gives up on a stuck writer reports
// while a write runs; that write's outcome then belongs to no recording.
std::atomic<unsigned> report_count{0};

// filenameraw is written only while no writer can run (control thread while
// idle or armed with the writer lock free, or the output thread at the close
// while it holds the writer lock); the writer reads it.
// Ends with "/"; at most 160 characters (out_txt_set_dir refuses longer).
char filenamebase[161] = "/tmp/";
char filenameraw[30] = "";
// The format of the recordings that start from now on (control thread; read
// where a recording gets its name), and the current recording's, set with its
// name under the same rules as filenameraw.
std::atomic<int> chosen_format{static_cast<int>(sound_format::text)};
std::atomic<int> rec_format{static_cast<int>(sound_format::text)};
// Writer thread: the open file of the current WAV or FLAC recording (made at
// its first samples, closed by its last hand-off).
sound_file* sound = nullptr;
// Writer thread: a write into it failed. What libsndfile holds after that is
// not known for sure, so the file takes nothing more: it stays a playable
// file of the recording's beginning, and the rest counts as lost.
bool sound_broken = false;
// Set by the output thread with a hand-off that ends the recording.
std::atomic<bool> handoff_final{false};
char filename[300] = "";    // writer thread, and the close (writer lock held)
char txt_out_status[256] = "";  // output thread at the close

sound_format current_format() { return static_cast<sound_format>(rec_format.load()); }

// The current recording's file: folder, name and the extension of its format.
void recording_path(char* out, std::size_t size) {
  std::snprintf(out, size, "%s%s%s", filenamebase, filenameraw, sound_format_extension(current_format()));
}

int state_of(int w) { return w & kStateMask; }
int current_state() { return state_of(state_word.load()); }

// Moves the state (keeping the pending flag) from any of the states accepted
// by `from` to `to`; returns false when the state is not accepted.
template <typename Accept>
bool move_state(Accept from, int to) {
  int w = state_word.load();
  do {
    if (!from(state_of(w))) return false;
  } while (!state_word.compare_exchange_weak(w, (w & ~kStateMask) | to));
  return true;
}

bool stop_pending(int st) { return st == txt_stop_requested || st == txt_closing; }

int sem_value(sem_t* s) {
  int v = 0;
  sem_getvalue(s, &v);
  return v;
}

// Writer thread's formatting buffer: lines are written a chunk at a time.
constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kLineRoom = 64;  // "%f\n" of any float needs at most 49
char chunk[kChunk];

// Writes all of data; returns the bytes written (fewer only on an error,
// which is then in *err).
std::size_t write_all(int fd, const char* data, std::size_t len, int* err) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = write(fd, data + done, len - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      writer_progress.fetch_add(1);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      *err = n < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}

// Appends the samples as "%f" lines; returns how many lines are wholly in
// the file. On an error a cut-off last line is taken back out, so the file
// holds whole lines only.
int write_lines(int fd, const float* buff, const int length, off_t start, int* err) {
  int lines = 0;
  std::size_t bytes = 0;  // written by this call, whole lines only
  int k = 0;
  while (k < length) {
    std::size_t used = 0;
    while (k < length && kChunk - used >= kLineRoom) {
      used += static_cast<std::size_t>(
          std::snprintf(chunk + used, kChunk - used, "%f\n", static_cast<double>(buff[k])));
      ++k;
    }
    const std::size_t done = write_all(fd, chunk, used, err);
    if (done < used) {
      // Count what arrived up to its last whole line, and drop the rest.
      std::size_t whole = 0;
      for (std::size_t c = 0; c < done; ++c)
        if (chunk[c] == '\n') {
          ++lines;
          whole = c + 1;
        }
      if (ftruncate(fd, start + static_cast<off_t>(bytes + whole)) != 0)
        gtrace("%s: a cut-off last line could not be removed: %s\n", filename, std::strerror(errno));
      return lines;
    }
    bytes += used;
    for (std::size_t c = 0; c < used; ++c) lines += chunk[c] == '\n';
  }
  return lines;
}

// Writer thread: a failure to write the current recording is said once,
// however many flushes meet it; the recording's last hand-off resets it.
bool failure_said = false;
bool say_failure() {
  const bool first = !failure_said;
  failure_said = true;
  return first;
}

// Appends length samples to the recording's file; returns how many of them
// are not in the file (0 when all are). A flush (not a hand-off) leaves out
// the writer's trace lines.
int outputSoundAsText(const int length, const float* buff, bool flush) {
  if (!flush) gtrace("3 TXTTXTTXT outputSoundAsText\n");
  recording_path(filename, sizeof filename);
  if (filenameraw[0] == '\0') {
    if (say_failure()) gtrace("The recording has no name: %i samples not written.\n", length);
    return length;
  }
  // Appending, never truncating, never through a symlink (the directory is
  // shared), and never waiting: a FIFO without a reader fails at once
  // (ENXIO) instead of blocking the writer, and anything else that is not a
  // regular file is refused below. O_NONBLOCK means nothing for a regular file.
  const int fd = open(filename, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  writer_progress.fetch_add(1);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    if (!say_failure()) return length;
    gtrace("File Noch nicht da.\n");
    gtrace("Could not open Text file.\n");
    if (err == 0 || err == ENXIO)
      gtrace("%s is not a regular file: recordings are written only into regular files.\n", filename);
    else
      gtrace("%s: %s\n", filename, std::strerror(err));
    return length;
  }
  int err = 0;
  const int lines = write_lines(fd, buff, length, st.st_size, &err);
  int missing = length - lines;
  if (missing > 0 && say_failure())
    gtrace("Could not write %s: %s (%i of %i samples written).\n", filename, std::strerror(err), lines, length);
  if (close(fd) == 0) {
    if (!flush) gtrace("Txt file closed.\n");
  } else {
    // What a failed close leaves in the file is unknown: none of this
    // hand-off counts as written.
    gtrace("Error closing txt file.\n");
    gtrace("%s: %s\n", filename, std::strerror(errno));
    missing = length;
  }
  writer_progress.fetch_add(1);
  return missing;
}

// Appends length samples to the recording's WAV or FLAC file, which the
// first samples make; the last hand-off (last) closes it. Returns how many
// samples are not in the file: those of this hand-off that could not be
// written, and, when the file cannot be finished, every sample it holds.
long outputSoundAsFile(const int length, const float* buff, bool last) {
  recording_path(filename, sizeof filename);
  if (length > 0 && filenameraw[0] == '\0') {
    if (say_failure()) gtrace("The recording has no name: %i samples not written.\n", length);
    return length;
  }
  long missing = 0;
  if (length > 0) {
    if (!sound) {
      char why[400];
      sound = sound_file_create(filename, current_format(), sound_file_length_unknown, why, sizeof why);
      writer_progress.fetch_add(1);
      if (!sound) {
        if (say_failure()) gtrace("Could not make the sound file %s\n", why);
        return length;
      }
      sound_file_set_progress(sound, [] { writer_progress.fetch_add(1); });
    }
    // In pieces, so that a finish waiting for the writer sees it progress.
    constexpr long kPiece = 1 << 15;
    long done = 0;
    while (done < length && !sound_broken) {
      const long n = std::min<long>(kPiece, length - done);
      const long w = sound_file_write(sound, buff + done, n);
      done += w;
      writer_progress.fetch_add(1);
      if (w < n) {
        sound_broken = true;
        gtrace("Could not write %s: %s (%ld of %i samples written; the rest of the recording is not written into it).\n",
               filename, sound_file_error(sound), done, length);
      }
    }
    missing = length - done;
  }
  if (last && sound) {
    const long in_file = sound_file_frames(sound);
    sound_file_check check;
    if (sound_file_close(sound, &check) != 0) {
      // Only what reads back counts as written.
      gtrace("%s is not whole: %s (%ld of its %ld samples read back).\n", filename, check.why.c_str(),
             check.readable, in_file);
      missing += in_file - check.readable;
    }
    sound = nullptr;
    sound_broken = false;
    writer_progress.fetch_add(1);
  }
  return missing;
}

void mark_result(int to) {
  // A failure stays until the report.
  int r = txt_out_result.load();
  while (r != result_failed && r != to && !txt_out_result.compare_exchange_weak(r, to)) {
  }
}

// Writes length samples into the current recording's file (last: the
// hand-off that ends it, which finishes a sound file; flush: a write between
// hand-offs); how many of them are not in the file.
long write_recording(const float* buff, const int length, bool last, bool flush) {
  const long missing = current_format() == sound_format::text ? outputSoundAsText(length, buff, flush)
                                                               : outputSoundAsFile(length, buff, last);
  if (last) failure_said = false;
  return missing;
}

// A write's outcome for the recording, unless a report came meanwhile (a
// finish that gave up on the writer has counted it as lost already).
void count_write(unsigned report, int length, long missing) {
  if (report_count.load() != report) return;
  if (length == 0 && missing == 0) return;  // an empty last hand-off that closed the file
  if (missing > 0) {
    txt_lost.fetch_add(missing);
    txt_out_result = result_failed;
  } else {
    mark_result(result_written);
  }
}

// Writer thread: what the output thread has stored in the current buffer
// since the last write goes into the file, so that a recording cut off by
// a crash or a kill loses only its last moments. The output thread goes on
// storing behind those samples meanwhile, and a hand-off posted before is
// written first (its samples come before them).
void flush_stored() {
  const int i = buffs_index.load();
  if (handoffs_posted.load() != handoffs_done.load()) return;
  buffpart& b = buffs[i];
  const int upto = b.bf.load();
  const int from = b.flushed.load();
  if (upto <= from) return;
  const unsigned report = report_count.load();
  if (auto* hook = write_hook.load()) hook();
  count_write(report, upto - from, write_recording(b.b + from, upto - from, false, true));
  b.flushed = upto;
}

// Writer thread: true when a hand-off woke it, false when the time for a
// flush has come (without flushes it looks at the interval again every
// quarter of a second).
bool wait_for_hand_off() {
  const double set = flush_seconds.load();
  const double every = set > 0.0 ? set : out_txt_flush_seconds;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long ns = until.tv_nsec + static_cast<long>(every * 1e9);
  until.tv_sec += ns / 1000000000L;
  until.tv_nsec = ns % 1000000000L;
  for (;;) {
    if (sem_clockwait(&writer_wake, CLOCK_MONOTONIC, &until) == 0) return true;
    if (errno == ETIMEDOUT) return false;
  }
}

// The writer: one long-lived thread, woken once per hand-off, so that the
// output thread never has to create a thread; between hand-offs it flushes
// what has been stored.
void* processTxt(void*) {
  for (;;) {
    if (!wait_for_hand_off()) {
      if (flush_seconds.load() > 0.0) flush_stored();
      continue;
    }
    gtrace("2 TXTTXTTXT processTxt\n");
    const unsigned report = report_count.load();
    if (auto* hook = write_hook.load()) hook();
    buffpart& w = buffs[write_index.load()];
    const int length = w.bf.load();
    const int from = std::min(w.flushed.load(), length);
    count_write(report, length - from, write_recording(w.b + from, length - from, handoff_final.load(), false));
    w.bf = 0;
    w.flushed = 0;
    writer_pending = 0;
    handoffs_done.fetch_add(1);
    sem_post(&sem);
    sem_post(&w.s);
    gtrace("2>> TXTTXTTXT processTxt\n");
  }
  return nullptr;
}

bool ensure_writer() {
  if (writer_running.load()) return true;
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int rc = pthread_create(&t, &attr, processTxt, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    gtrace("Could not start the recorder's writer thread (error %i): recorded samples cannot be written yet.\n", rc);
    return false;
  }
  writer_running = true;
  return true;
}

// 0 = handed to the writer, 1 = writer busy, 2 = no writer thread. On 1 and 2
// both locks stay with the caller's side as they were (writer lock free).
// last: the hand-off ends the recording (set only once the writer lock is
// held, so that a writer still busy with the hand-off before never sees it).
int init_write_thread(int index, bool last) {
  if (sem_trywait(&sem) != 0) {
    gtrace("Could not get semaphore of out_txt: ret=%i err=%i\n", -1, errno);
    return 1;
  }
  gtrace("Got semaphore of out_txt: ret=%i val=%i\n", 0, sem_value(&sem));
  if (!writer_running.load()) {
    sem_post(&sem);
    return 2;
  }
  write_index = index;
  handoff_final = last;
  writer_pending = buffs[index].bf.load() - buffs[index].flushed.load();
  handoffs_posted.fetch_add(1);
  sem_post(&writer_wake);
  return 0;
}

// Nothing recorded since the last report.
bool nothing_recorded() { return txt_out_result.load() == result_nothing && txt_lost.load() == 0; }

void report_status() {
  if (gorlax_rec_lab_cb) gorlax_rec_lab_cb(0, txt_out_status);
}

// Status text of a recording that is not (wholly) in its file.
void status_not_written(const char* path, long lost) {
  char lost_text[48] = "";
  if (lost > 0) std::snprintf(lost_text, sizeof lost_text, " %ld samples lost.", lost);
  std::snprintf(txt_out_status, sizeof txt_out_status, "%.200s could not be written.%s", path, lost_text);
}

// The report ends what was recorded since the last one.
void reset_after_report(long lost) {
  report_count.fetch_add(1);
  txt_lost_reported = lost;
  txt_lost = 0;
  txt_recorded = 0;
  txt_out_result = result_nothing;
}

// Reports the closed recording: every sample in the file ("<path>
// written."), or not ("<path> could not be written." and how many samples
// are missing), or nothing recorded (no file was made).
void afterSoundAsText() {
  gtrace("E C H I afterSoundAsText\n");
  recording_path(filename, sizeof filename);
  const long lost = txt_lost.load();
  if (nothing_recorded())
    std::snprintf(txt_out_status, sizeof txt_out_status, "Nothing was recorded; no file was made.");
  else if (txt_out_result.load() == result_failed || lost > 0)
    status_not_written(filename, lost);
  else
    std::snprintf(txt_out_status, sizeof txt_out_status, "%.200s written.", filename);
  report_status();
  reset_after_report(lost);
  gtrace("E C H II afterSoundAsText\n");
}

// The state a start request leads to: recording, or armed when the on-arm
// is set and no note sounds; -1 for an arm value other than 0 and 1 (state
// unchanged).
int start_state() {
  const int onarm = output_txt_onarm.load();
  if (onarm == 0) return txt_recording;
  if (onarm == 1) return output_txt_notes.load() == 0 ? txt_armed : txt_recording;
  return -1;
}

// A new recording's name and format; its path is announced at once.
void name_new_recording() {
  gorlax_gen_random_string(filenameraw, 1);
  rec_format = chosen_format.load();
}

void announce_recording() {
  char path[sizeof filename];
  recording_path(path, sizeof path);
  gtrace("Recording into %s\n", path);
  if (gorlax_rec_start_cb) gorlax_rec_start_cb(path);
}

// After a close: the recorder goes idle, or a start asked for during the
// stop begins now, in a new file. The control thread leaves the name alone
// while closing, and no writer runs.
void begin_start_asked_for() {
  int w = state_word.load();
  bool named = false;
  for (;;) {
    int to = txt_idle;
    if (w & kRecPending) {
      if (!named) {
        name_new_recording();
        named = true;
      }
      const int s = start_state();
      to = s < 0 ? txt_idle : s;
    }
    if (state_word.compare_exchange_weak(w, to)) {
      if (to != txt_idle) announce_recording();
      break;
    }
  }
}

// Close step (output thread, holding buffer i and the writer lock).
void close_recording(int i) {
  txt_buff_index = 0;
  txt_buff_fill = 0.0;
  sem_post(&buffs[i].s);
  if (gorlax_rec_progress_cb) gorlax_rec_progress_cb(static_cast<float>(txt_buff_fill));
  afterSoundAsText();
  // From here no writer runs, and only this thread could start one.
  sem_post(&sem);
  begin_start_asked_for();
}

// A block of the recording that could not be stored.
void lose(int length) {
  if (length <= 0) return;
  txt_lost.fetch_add(length);
  mark_result(result_recorded);
}

}  // namespace

void initTxtOut() {
  if (txt_ready) return;
  for (auto& bp : buffs) {
    bp.b = new (std::nothrow) float[txt_buff_length];
    bp.bf = 0;
    bp.flushed = 0;
    sem_init(&bp.s, 0, 1);
  }
  sem_init(&sem, 0, 1);
  sem_init(&writer_wake, 0, 0);
  gtrace("Semaphore of out_txt %i\n", sem_value(&sem));
  gtrace("Got semaIphore of out_txt: val=%i\n", sem_value(&buffs[0].s));
  if (!buffs[0].b || !buffs[1].b) {
    delete[] buffs[0].b;
    delete[] buffs[1].b;
    buffs[0].b = buffs[1].b = nullptr;
    gtrace("Recording is off: its buffers could not be allocated.\n");
    return;
  }
  ensure_writer();
  txt_ready = true;
}

namespace {

// The steps of one block. Each works on buffer i, which the block took at
// its start; each says whether the block still holds it afterwards.

// Closing: once the writer has released the writer lock, the recording is
// closed and reported. Returns false when it was closed (buffer i released).
bool close_step(int i) {
  gtrace("Close the file!\n");
  if (sem_trywait(&sem) != 0) {
    gtrace("4>> Could not get semaphore of out_txt: ret=%i err=%i\n", -1, errno);
    return true;
  }
  gtrace("4>> Got semaphore of out_txt: ret=%i val=%i\n", 0, sem_value(&sem));
  close_recording(i);
  return false;
}

// Stop requested: the rest of buffer i goes to the writer, and the recorder
// is closing. Returns false when the writer took buffer i.
bool stop_step(int i) {
  gtrace("1aa TXTTXTTXT outTxtCopy STOP!\n");
  // A WAV or FLAC file is finished by the writer: an empty rest is handed
  // over as well.
  if (buffs[i].bf.load() == 0 && current_format() == sound_format::text) {
    // No rest to write: the close follows once the writer is idle.
    move_state([](int s) { return s == txt_stop_requested; }, txt_closing);
    return true;
  }
  const int wt = init_write_thread(i, true);
  gtrace(">> starting rest wegputzen: wt=%i output_txt=%i\n", wt, current_state());
  if (wt != 0) return true;  // tried again with the next block
  move_state([](int s) { return s == txt_stop_requested; }, txt_closing);
  return false;
}

// Store: the block goes behind the samples of buffer i, and the progress is
// reported when the fill grew by more than a tenth.
void store_block(buffpart& cur, const int length, const float* buff) {
  const int n = txt_buff_index.load() + length;
  std::memcpy(cur.b + txt_buff_index.load(), buff, sizeof(float) * static_cast<std::size_t>(length));
  txt_buff_index = n;
  cur.bf = n;
  const double x = static_cast<float>(static_cast<double>(n) / txt_buff_length);
  if (x - txt_buff_fill > 0.1) {
    txt_buff_fill = x;
    if (gorlax_rec_progress_cb) gorlax_rec_progress_cb(static_cast<float>(x));
  }
}

// The block that did not fit a full buffer opens the other buffer, j.
void open_next_buffer(int j, const int length, const float* buff) {
  buffpart& next = buffs[j];
  if (sem_trywait(&next.s) != 0) {
    lose(length);
    return;
  }
  std::memcpy(next.b, buff, sizeof(float) * static_cast<std::size_t>(length));
  next.bf = length;
  txt_buff_index = length;
  sem_post(&next.s);
}

// Hand-off: full buffer i goes to the writer and the block opens the other
// buffer. A busy writer loses the block; the hand-off is tried again with
// the next one. Returns false when the writer took buffer i.
bool hand_off_step(int i, const int length, const float* buff) {
  gtrace("1b TXTTXTTXT outTxtCopy\n");
  if (init_write_thread(i, false) != 0) {
    lose(length);
    return true;
  }
  const int j = (i + 1) % buffs_num;
  buffs_index = j;
  txt_buff_index = 0;
  txt_buff_fill = 0.0;
  open_next_buffer(j, length, buff);
  return false;
}

// Recording: the block is stored in buffer i, or, when it does not fit,
// handed over with the full buffer. Returns whether buffer i is still held.
bool record_step(int i, const int length, const float* buff) {
  mark_result(result_recorded);
  txt_recorded.fetch_add(length, std::memory_order_relaxed);
  if (length > txt_buff_length) {
    lose(length);
    return true;
  }
  if (txt_buff_index.load() + length > txt_buff_length) return hand_off_step(i, length, buff);
  store_block(buffs[i], length, buff);
  return true;
}

// The per-block step, with the output thread's turn held. The state is read
// anew at each stage, so a stage acts on what an earlier one just set.
void copy_step(const int length, const float* buff) {
  const int i = buffs_index.load();
  if (sem_trywait(&buffs[i].s) != 0) {
    gtrace("SR>> Cannot get value of semaphore of out_txt: ret=%i err=%i\n", -1, errno);
    if (current_state() == txt_recording) {
      txt_recorded.fetch_add(length, std::memory_order_relaxed);
      lose(length);
    }
    return;
  }
  bool holding = true;
  if (current_state() == txt_closing) holding = close_step(i);
  if (current_state() == txt_stop_requested && !stop_step(i)) return;  // buffer i belongs to the writer
  if (holding && current_state() == txt_recording && length >= 0 && buff) holding = record_step(i, length, buff);

  const int st = current_state();
  if ((st == txt_idle || st == txt_armed) && txt_buff_index.load() > 0) gtrace("1a TXTTXTTXT outTxtCopy\n");
  if (holding) sem_post(&buffs[i].s);
}

// A recording that has not been reported yet: something was recorded (or
// lost) since the last report.
bool unreported() { return !nothing_recorded(); }

// Gives up on a writer that makes no progress: every sample not known to be
// in the file counts as lost, and the recording is reported as not written.
void report_stuck_writer(double seconds) {
  gtrace("The recorder's writer has made no progress for %.1f s; gorlax does not wait for it any longer.\n", seconds);
  long lost = txt_lost.load() + writer_pending.load();
  if (current_state() == txt_stop_requested) {
    // The rest that was never handed over is given up as well.
    buffpart& cur = buffs[buffs_index.load()];
    lost += std::max(0, cur.bf.load() - cur.flushed.load());
    cur.bf = 0;
  }
  txt_buff_index = 0;
  txt_buff_fill = 0.0;
  // The stuck writer may still use filename.
  char path[sizeof filename];
  recording_path(path, sizeof path);
  status_not_written(path, lost);
  report_status();
  reset_after_report(lost);
  move_state([](int) { return true; }, txt_idle);
}

}  // namespace

// Output thread: try-waits only, one copy per block; lines go to the trace ring.
void outTxtCopy(const int length, const float* buff) {
  if (!txt_ready) return;
  if (copy_busy.exchange(true, std::memory_order_acquire)) return;  // the recording is being finished
  copy_step(length, buff);
  copy_busy.store(false, std::memory_order_release);
}

int out_txt_finish(double stuck_seconds) {
  if (!txt_ready) return 0;
  using clock = std::chrono::steady_clock;
  constexpr auto kPause = std::chrono::milliseconds(2);
  while (copy_busy.exchange(true, std::memory_order_acquire)) std::this_thread::sleep_for(kPause);

  // A start asked for during a pending stop does not begin any more.
  state_word.fetch_and(~kRecPending);
  const int st = current_state();
  if (st == txt_recording || ((st == txt_idle || st == txt_armed) && unreported()))
    move_state([](int s) { return !stop_pending(s); }, txt_stop_requested);
  else if (st == txt_armed)
    move_state([](int s) { return s == txt_armed; }, txt_idle);

  int rc = 0;
  if (stop_pending(current_state())) {
    unsigned long seen = writer_progress.load();
    auto last_change = clock::now();
    const auto stuck = std::chrono::duration<double>(stuck_seconds);
    while (current_state() != txt_idle) {
      if (out_txt_writer_busy()) {
        std::this_thread::sleep_for(kPause);
        const unsigned long now_seen = writer_progress.load();
        if (now_seen != seen) {
          seen = now_seen;
          last_change = clock::now();
        } else if (clock::now() - last_change > stuck) {
          report_stuck_writer(stuck_seconds);
          rc = -1;
          break;
        }
        continue;
      }
      copy_step(0, nullptr);
      std::this_thread::sleep_for(kPause);
    }
    // Nobody else tells the user at the end.
    if (!gorlax_rec_lab_cb) gtrace("%s\n", txt_out_status);
  }
  copy_busy.store(false, std::memory_order_release);
  return rc;
}

void outTxtRec() {
  if (!txt_ready) {
    gtrace("Recording is off: its buffers could not be allocated.\n");
    return;
  }
  ensure_writer();
  bool named = false;
  int w = state_word.load();
  if (stop_pending(state_of(w))) {
    // The stopped recording is written and reported first; the new one
    // starts in a new file when that is done.
    state_word.fetch_or(kRecPending);
    gtrace("outTxtRec: the previous recording is still being written; the new one starts when it is done.\n");
  } else if (state_of(w) == txt_recording) {
    // Already recording: go on into the same file.
    const int to = start_state();
    if (to >= 0) move_state([](int s) { return s == txt_recording; }, to);
  } else {
    // Idle or armed: the output thread starts no writer here, so the name
    // may change while the writer lock is free.
    const int v = sem_value(&sem);
    if (v <= 0) {
      gtrace("outTxtRec: Cannot get value of semaphore of out_txt: ret=%i err=%i\n", v, -1);
    } else if (unreported()) {
      // A recording that went idle at silence (off-arm) and was never
      // stopped goes on in its own file, so that all of it is reported.
      gtrace("outTxtRec: the unfinished recording goes on.\n");
    } else {
      name_new_recording();
      named = true;
    }
    const int to = start_state();
    if (to >= 0 && move_state([](int s) { return s == txt_idle || s == txt_armed; }, to) && named)
      announce_recording();
  }
  gtrace("outTxtRec.\n");
  printstatus();
}

void outTxtStop() {
  const int w = state_word.load();
  if (stop_pending(state_of(w))) {
    // Already stopping; a start asked for meanwhile is called off.
    state_word.fetch_and(~kRecPending);
  } else {
    move_state([](int s) { return !stop_pending(s); }, txt_stop_requested);
  }
  gtrace("outTxtStop.\n");
  printstatus();
}

void outTxtRecOnArm(const int val) {
  output_txt_onarm = val;
  gtrace("outTxtRecOnArm %i.\n", val);
  printstatus();
}

void outTxtRecOffArm(const int val) {
  output_txt_offarm = val;
  gtrace("outTxtRecOffArm %i.\n", val);
  printstatus();
}

void outTxtNotes() {
  output_txt_notes = 1;
  if (output_txt_onarm.load() == 1) move_state([](int s) { return s == txt_armed; }, txt_recording);
  gtrace("outTxtNotes.\n");
  printstatus();
}

void outTxtSilence() {
  output_txt_notes = 0;
  if (output_txt_offarm.load() == 1) {
    // A pending stop still completes and is reported; only a start asked for
    // meanwhile is called off.
    state_word.fetch_and(~kRecPending);
    move_state([](int s) { return !stop_pending(s); }, txt_idle);
  }
  gtrace("outTxtSilence.\n");
  printstatus();
}

void printstatus() {
  gtrace("OUT TXT STATUS _____.\n");
  gtrace("output_txt = %i.\n", get_output_txt());
  gtrace("output_txt_offarm %i.\n", output_txt_offarm.load());
  gtrace("output_txt_onarm %i.\n", output_txt_onarm.load());
  gtrace("output_txt_notes %i.\n", output_txt_notes.load());
  gtrace("SUTATS TXT TUO _____.\n");
}

int get_output_txt() { return current_state(); }
int getTxtBuffIndex() { return txt_buff_index.load(); }
int getTxtBuffLength() { return txt_buff_length; }

int set_output_txt(const int val) {
  if (val < txt_idle || val > txt_closing) return -1;
  move_state([](int) { return true; }, val);
  return 0;
}

const char* out_txt_status() { return txt_out_status; }
const char* out_txt_filename() { return filename; }
long out_txt_lost_samples() { return nothing_recorded() ? txt_lost_reported.load() : txt_lost.load(); }
long out_txt_recorded_samples() { return txt_recorded.load(std::memory_order_relaxed); }
int out_txt_unfinished() { return unreported() ? 1 : 0; }
int out_txt_writer_busy() { return sem_value(&sem) <= 0 ? 1 : 0; }

int out_txt_set_dir(const char* dir) {
  if (!dir || std::strlen(dir) >= sizeof filenamebase) return -1;
  std::snprintf(filenamebase, sizeof filenamebase, "%s", dir);
  return 0;
}

void out_txt_set_write_hook(void (*hook)()) { write_hook = hook; }

void out_txt_set_flush_interval(double seconds) { flush_seconds = seconds > 0.0 ? seconds : 0.0; }

void out_txt_set_format(sound_format f) {
  chosen_format = static_cast<int>(f);
  gtrace("Recordings that start from now on are written as %s (%s).\n", sound_format_name(f),
         sound_format_extension(f));
}

sound_format out_txt_format() { return static_cast<sound_format>(chosen_format.load()); }

const char* out_txt_dir() { return filenamebase; }

int out_txt_choose_dir(const char* dir) {
  const std::size_t len = dir ? std::strlen(dir) : 0;
  struct stat st {};
  const char* refusal = nullptr;
  if (len == 0)
    refusal = "is no folder name";
  else if (len + (dir[len - 1] == '/' ? 0 : 1) >= sizeof filenamebase)
    refusal = "is too long (more than 160 characters)";
  else if (stat(dir, &st) != 0)
    refusal = errno == ENOENT ? "does not exist" : std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    refusal = "is not a folder";
  else if (access(dir, W_OK | X_OK) != 0)
    refusal = "is not writable";
  else if (txt_ready && (current_state() != txt_idle || unreported() || out_txt_writer_busy()))
    refusal = "cannot be taken while a recording is under way";
  if (refusal) {
    gtrace("The folder \"%.300s\" %s; recordings still go to %s\n", dir ? dir : "", refusal, filenamebase);
    return -1;
  }
  std::snprintf(filenamebase, sizeof filenamebase, "%s%s", dir, dir[len - 1] == '/' ? "" : "/");
  gtrace("Recordings go to %s from now on.\n", filenamebase);
  return 0;
}
