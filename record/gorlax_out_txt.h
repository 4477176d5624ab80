// The recorder: every block the output path plays is copied (without
// waiting) into one of two large buffers; a writer thread appends a full
// buffer, or the rest at a stop, to "/tmp/" + name + ".txt", one "%f" line
// per sample; or, as chosen, to a WAV (32-bit float) or FLAC (24-bit) file of
// the same samples, which the writer keeps open from the first samples to the
// last hand-off. Between hand-offs the writer puts the samples stored so far
// into the file every out_txt_flush_seconds, so that a recording cut off by a
// crash or a kill keeps all but its last moments.
#pragma once

#include "media/gorlax_sound_file.h"

constexpr int buffs_num = 2;
constexpr int txt_buff_length = 240000;

// The recorder's states, as get_output_txt returns them and set_output_txt
// takes them.
enum out_txt_state : int {
  txt_idle = 0,            // blocks are not recorded
  txt_armed = 1,           // recording asked for with the on-arm, waiting for the first note
  txt_recording = 2,       // every block is stored
  txt_stop_requested = 3,  // the next block hands the rest to the writer
  txt_closing = 4,         // the rest is being written; closed once the writer is done
};

// Report callbacks of the record panel. They are called on the output thread,
// and at the end of the program on the interface thread (out_txt_finish).
extern void (*gorlax_rec_progress_cb)(const float);
extern void (*gorlax_rec_lab_cb)(const int state, const char* text);
extern void (*gorlax_rec_btns_cb)();
// Called with the file's path when a recording starts (on the thread that
// starts it: the interface thread, or the output thread for a start asked for
// during a stop); the path is printed as well.
extern void (*gorlax_rec_start_cb)(const char* path);

void initTxtOut();
// Output thread, once per block: never blocks, allocates nothing, no file access.
void outTxtCopy(const int length, const float* buff);
void outTxtRec();
void outTxtStop();
void outTxtRecOnArm(const int val);
void outTxtRecOffArm(const int val);
void outTxtNotes();
void outTxtSilence();
void printstatus();
int get_output_txt();
int getTxtBuffIndex();
int getTxtBuffLength();

// Stores a state txt_idle ... txt_closing (0 ... 4); -1 and no change for
// anything else.
int set_output_txt(const int val);

// The status text of the last finished recording, and the path of the file
// the writer wrote last (for tests and the record panel).
const char* out_txt_status();
const char* out_txt_filename();
// Samples of the current (or last) recording that could not be stored or
// written (blocks dropped and the samples of failed writes).
long out_txt_lost_samples();
// Samples handed to the recording since it began (stored or lost), 0 once
// it has been reported: the time it has taken, in samples.
long out_txt_recorded_samples();
// 1 while something was recorded that has not been reported yet: a
// recording under way, or one that went idle at silence (off-arm) and was
// not stopped.
int out_txt_unfinished();
// 1 while the writer thread is writing a buffer.
int out_txt_writer_busy();
// Directory prefix of recording files ("/tmp/", ending with "/"): the
// user's recordings folder for a start from the desktop entry, a folder of
// their own for tests. Returns 0, or -1 (prefix kept) for one longer than 160
// characters. Only while nothing records.
int out_txt_set_dir(const char* dir);

// The format of the recordings that start from now on (text at the start
// of the program); the recording under way keeps its own. Any time, from the
// interface thread.
void out_txt_set_format(sound_format f);
sound_format out_txt_format();
// The folder a user chose for recordings, checked: it must exist, be a
// folder and be writable, and nothing may be recording. Says what it did
// and returns 0; otherwise says why not, keeps the folder and returns -1.
int out_txt_choose_dir(const char* dir);
// The folder recordings go to now (ends with "/").
const char* out_txt_dir();

// Ends the recording at the end of the program, on the interface thread,
// after the output has been stopped: a recording or a pending stop is
// stopped, its rest is handed to the writer, and the call returns when the
// recording is closed and reported. A writer that makes no progress for
// stuck_seconds is not waited for any longer: the recording is then
// reported as not written, with every sample not known to be in the file
// counted as lost, and the result is -1 (0 otherwise). Without a report
// callback the status line is printed on standard output.
int out_txt_finish(double stuck_seconds);
// How long out_txt_finish waits for a writer that makes no progress.
constexpr double out_txt_stuck_seconds = 5.0;

// Tests: a function the writer thread calls before each file write (it may
// hold the writer there); null for none.
void out_txt_set_write_hook(void (*hook)());
// How often the writer flushes what has been stored (seconds; 0: only the
// hand-offs of full buffers and the stop write). Interface thread.
constexpr double out_txt_flush_seconds = 0.25;
void out_txt_set_flush_interval(double seconds);
