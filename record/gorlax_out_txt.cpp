#include "record/gorlax_out_txt.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/gorlax_trace.h"
#include "patch/gorlax_utils.h"

void (*gorlax_rec_progress_cb)(const float) = nullptr;
void (*gorlax_rec_lab_cb)(const int state, const char* text) = nullptr;
void (*gorlax_rec_btns_cb)() = nullptr;

namespace {

struct buffpart {
  float* b;
  int bf;  // valid samples; guarded by s (audio thread while filling, writer while writing)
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

// ---- recorder state word: the state 0 ... 4 in the low byte, plus a flag
// for a new recording asked for while a stop is still pending. Every change
// is a compare-and-set, because the control thread and the output thread
// both move it.
constexpr int kStateMask = 0xff;
constexpr int kRecPending = 0x100;
std::atomic<int> state_word{0};

std::atomic<int> output_txt_onarm{0};
std::atomic<int> output_txt_offarm{0};
std::atomic<int> output_txt_notes{0};
std::atomic<int> txt_out_result{1};
std::atomic<long> txt_lost{0};

// filenameraw is written only while no writer can run (control thread in
// states 0 and 1 with the writer lock free, or the output thread at the close
// while it holds the writer lock); the writer reads it.
char filenamebase[30] = "/tmp/";
char filenameraw[30] = "";
char filename[300] = "";    // writer thread (read at the close, writer lock held)
char txt_out_status[100] = "";  // output thread at the close

int state_of(int w) { return w & kStateMask; }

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

bool stop_pending(int st) { return st == 3 || st == 4; }

int sem_value(sem_t* s) {
  int v = 0;
  sem_getvalue(s, &v);
  return v;
}

void outputSoundAsText(const int length, const float* buff) {
  gtrace("3 TXTTXTTXT outputSoundAsText\n");
  std::snprintf(filename, sizeof filename, "%s%s.txt", filenamebase, filenameraw);
  // Appending, never truncating, never through a symlink (the directory is shared).
  const int fd = open(filename, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  FILE* outfile = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (!outfile) {
    const int err = errno;
    if (fd >= 0) close(fd);
    gtrace("File Noch nicht da.\n");
    gtrace("Could not open Text file.\n");
    gtrace("%s: %s\n", filename, std::strerror(err));
    txt_out_result = -1;
    return;
  }
  for (int i = 0; i < length; ++i) std::fprintf(outfile, "%f\n", static_cast<double>(buff[i]));
  if (std::fclose(outfile) == 0)
    gtrace("Txt file closed.\n");
  else
    gtrace("Error closing txt file.\n");
  txt_out_result = 0;
}

// The writer: one long-lived thread, woken once per hand-off, so that the
// output thread never has to create a thread.
void* processTxt(void*) {
  for (;;) {
    while (sem_wait(&writer_wake) != 0) {
    }
    gtrace("2 TXTTXTTXT processTxt\n");
    buffpart& w = buffs[write_index.load()];
    outputSoundAsText(w.bf, w.b);
    w.bf = 0;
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
int init_write_thread(int index) {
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
  sem_post(&writer_wake);
  return 0;
}

void afterSoundAsText(int status) {
  gtrace("E C H I afterSoundAsText\n");
  const long lost = txt_lost.load();
  char lost_text[48] = "";
  if (lost > 0) std::snprintf(lost_text, sizeof lost_text, " %ld samples lost.", lost);
  std::snprintf(txt_out_status, sizeof txt_out_status, "%.51s%s written.%s", filename,
                status != 0 ? " could not be" : "", lost_text);
  if (gorlax_rec_lab_cb) gorlax_rec_lab_cb(0, txt_out_status);
  gtrace("E C H II afterSoundAsText\n");
}

// The state a start request leads to: 2, or 1 when armed without a note;
// -1 for an arm value other than 0 and 1 (state unchanged).
int start_state() {
  const int onarm = output_txt_onarm.load();
  if (onarm == 0) return 2;
  if (onarm == 1) return output_txt_notes.load() == 0 ? 1 : 2;
  return -1;
}

// Close step (output thread, holding buffer i and the writer lock).
void close_recording(int i) {
  txt_buff_index = 0;
  txt_buff_fill = 0.0;
  sem_post(&buffs[i].s);
  if (gorlax_rec_progress_cb) gorlax_rec_progress_cb(static_cast<float>(txt_buff_fill));
  afterSoundAsText(txt_out_result.load());
  // From here no writer runs, and only this thread could start one.
  sem_post(&sem);
  // A start asked for during the stop begins now, in a new file. The control
  // thread leaves the name alone while the state is 4.
  int w = state_word.load();
  bool named = false;
  for (;;) {
    int to = 0;
    if (w & kRecPending) {
      if (!named) {
        gorlax_gen_random_string(filenameraw, 1);
        txt_lost = 0;
        named = true;
      }
      const int s = start_state();
      to = s < 0 ? 0 : s;
    }
    if (state_word.compare_exchange_weak(w, to)) break;
  }
}

void lose(int length) {
  if (length > 0) txt_lost.fetch_add(length);
}

}  // namespace

void initTxtOut() {
  if (txt_ready) return;
  for (auto& bp : buffs) {
    bp.b = new (std::nothrow) float[txt_buff_length];
    bp.bf = 0;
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

// Output thread: try-waits only, one copy per block; lines go to the trace ring.
void outTxtCopy(const int length, const float* buff) {
  if (!txt_ready) return;
  const int i = buffs_index.load();
  buffpart& cur = buffs[i];

  if (sem_trywait(&cur.s) != 0) {
    gtrace("SR>> Cannot get value of semaphore of out_txt: ret=%i err=%i\n", -1, errno);
    if (state_of(state_word.load()) == 2) lose(length);
    return;
  }
  bool holding = true;

  if (state_of(state_word.load()) == 4) {
    gtrace("Close the file!\n");
    if (sem_trywait(&sem) != 0) {
      gtrace("4>> Could not get semaphore of out_txt: ret=%i err=%i\n", -1, errno);
    } else {
      gtrace("4>> Got semaphore of out_txt: ret=%i val=%i\n", 0, sem_value(&sem));
      close_recording(i);
      holding = false;
    }
  }

  if (state_of(state_word.load()) == 3) {
    gtrace("1aa TXTTXTTXT outTxtCopy STOP!\n");
    const int wt = init_write_thread(i);
    gtrace(">> starting rest wegputzen: wt=%i output_txt=%i\n", wt, state_of(state_word.load()));
    if (wt == 0) {
      move_state([](int s) { return s == 3; }, 4);
      return;  // buffer i now belongs to the writer
    }
  }

  if (holding && state_of(state_word.load()) == 2 && length >= 0) {
    txt_out_result = 2;
    const int n = txt_buff_index.load() + length;
    if (length > txt_buff_length) {
      lose(length);
    } else if (n > txt_buff_length) {
      gtrace("1b TXTTXTTXT outTxtCopy\n");
      const int wt = init_write_thread(i);
      if (wt == 0) {
        holding = false;  // buffer i belongs to the writer
        const int j = (i + 1) % buffs_num;
        buffs_index = j;
        txt_buff_index = 0;
        txt_buff_fill = 0.0;
        // The block that did not fit opens the other buffer.
        buffpart& next = buffs[j];
        if (sem_trywait(&next.s) == 0) {
          std::memcpy(next.b, buff, sizeof(float) * static_cast<std::size_t>(length));
          next.bf = length;
          txt_buff_index = length;
          sem_post(&next.s);
        } else {
          lose(length);
        }
      } else {
        lose(length);
      }
    } else {
      std::memcpy(cur.b + txt_buff_index.load(), buff, sizeof(float) * static_cast<std::size_t>(length));
      txt_buff_index = n;
      cur.bf = n;
      const double x = static_cast<float>(static_cast<double>(n) / txt_buff_length);
      if (x - txt_buff_fill > 0.1) {
        txt_buff_fill = x;
        if (gorlax_rec_progress_cb) gorlax_rec_progress_cb(static_cast<float>(x));
      }
    }
  }

  const int st = state_of(state_word.load());
  if ((st == 0 || st == 1) && txt_buff_index.load() > 0) gtrace("1a TXTTXTTXT outTxtCopy\n");

  if (holding) sem_post(&cur.s);
}

void outTxtRec() {
  if (!txt_ready) {
    gtrace("Recording is off: its buffers could not be allocated.\n");
    return;
  }
  ensure_writer();
  int w = state_word.load();
  if (stop_pending(state_of(w))) {
    // The stopped recording is written and reported first; the new one
    // starts in a new file when that is done.
    state_word.fetch_or(kRecPending);
    gtrace("outTxtRec: the previous recording is still being written; the new one starts when it is done.\n");
  } else if (state_of(w) == 2) {
    // Already recording: go on into the same file.
    const int to = start_state();
    if (to >= 0) move_state([](int s) { return s == 2; }, to);
  } else {
    // States 0 and 1: the output thread starts no writer here, so the name
    // may change while the writer lock is free.
    const int v = sem_value(&sem);
    if (v <= 0) {
      gtrace("outTxtRec: Cannot get value of semaphore of out_txt: ret=%i err=%i\n", v, -1);
    } else {
      gorlax_gen_random_string(filenameraw, 1);
    }
    txt_lost = 0;
    const int to = start_state();
    if (to >= 0) move_state([](int s) { return s == 0 || s == 1; }, to);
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
    move_state([](int s) { return !stop_pending(s); }, 3);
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
  if (output_txt_onarm.load() == 1) move_state([](int s) { return s == 1; }, 2);
  gtrace("outTxtNotes.\n");
  printstatus();
}

void outTxtSilence() {
  output_txt_notes = 0;
  if (output_txt_offarm.load() == 1) {
    // A pending stop still completes and is reported; only a start asked for
    // meanwhile is called off.
    state_word.fetch_and(~kRecPending);
    move_state([](int s) { return !stop_pending(s); }, 0);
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

int get_output_txt() { return state_of(state_word.load()); }
int getTxtBuffIndex() { return txt_buff_index.load(); }
int getTxtBuffLength() { return txt_buff_length; }

int set_output_txt(const int val) {
  if (val < 0 || val > 4) return -1;
  move_state([](int) { return true; }, val);
  return 0;
}

const char* out_txt_status() { return txt_out_status; }
const char* out_txt_filename() { return filename; }
long out_txt_lost_samples() { return txt_lost.load(); }
int out_txt_writer_busy() { return sem_value(&sem) <= 0 ? 1 : 0; }

void out_txt_set_dir(const char* dir) {
  std::snprintf(filenamebase, sizeof filenamebase, "%s", dir);
}
