// Trace and message output for every thread of the program.
//
// - Ordinary threads print straight to standard output.
// - The output (audio) thread must never block on I/O: it marks itself with
//   gtrace_audio_thread(true) and its lines go into a lock-free single-producer
//   ring that a drain thread (or gtrace_flush_audio) prints later.
// - Code holding the engine lock must not print either: while a TraceDefer is
//   alive on a thread, that thread's lines are collected in a preallocated
//   buffer and printed when the outermost TraceDefer ends (after the lock is
//   released, because the guard is declared before the lock).
#pragma once

#include <cstddef>

void gtrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error, printed at once (used only outside the audio thread).
void gtrace_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Process-wide: while silenced, gtrace drops the lines of every thread, the
// output thread's too, and TraceDefer neither allocates nor prints (a plugin
// inside a host, whose output is not ours to write to; an offline render,
// whose standard output carries only its own result). gtrace_err still
// prints: a plugin's code never calls it, the render's errors need it. One
// relaxed atomic load per call.
void gtrace_silence(bool silent);
bool gtrace_silenced();

// Marks the calling thread as the output thread (its lines are queued).
void gtrace_audio_thread(bool is_audio);

// Prints every queued audio-thread line now, in order. Safe from any
// thread except the audio thread itself.
void gtrace_flush_audio();

// Starts / stops the thread that prints queued audio lines every few ms.
void gtrace_start_drain();
void gtrace_stop_drain();

class TraceDefer {
public:
  TraceDefer();
  ~TraceDefer();
  TraceDefer(const TraceDefer&) = delete;
  TraceDefer& operator=(const TraceDefer&) = delete;
};

// Lines made on one thread for another: the engine's output thread applies
// an interface thread's change (core/gorlax_lock.h) while that thread waits.
// `gtrace_defer_target` is the calling thread's deferral buffer while a
// TraceDefer lives on it (null while its lines are dropped by TraceQuiet);
// while a TraceInto made with it lives on another thread, that thread's
// lines go into the buffer (or are dropped for null), to be printed where
// the waiting thread's TraceDefer ends, in order with its own lines.
void* gtrace_defer_target();
class TraceInto {
public:
  explicit TraceInto(void* target);
  ~TraceInto();
  TraceInto(const TraceInto&) = delete;
  TraceInto& operator=(const TraceInto&) = delete;

private:
  void* previous_;
  bool was_on_;
};

// While a TraceQuiet made with `quiet` true is alive, gtrace drops the
// calling thread's lines (not the output thread's): a caller that repeats an
// action many times a second and has said once what it would print (a
// controller sweep into a setter that refuses each value) keeps the output
// readable.
class TraceQuiet {
public:
  explicit TraceQuiet(bool quiet);
  ~TraceQuiet();
  TraceQuiet(const TraceQuiet&) = delete;
  TraceQuiet& operator=(const TraceQuiet&) = delete;

private:
  bool quiet_;
};
