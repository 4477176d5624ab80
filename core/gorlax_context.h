// The synthesis context: everything one synthesizer draws on below the
// engine - the random source's state and the generators' state (settings,
// voice records, selection, caches). The program has one default context;
// a second synthesizer in the same process (a plugin loaded twice, two
// engines in a test) makes its own and enters it on the thread that uses it.
//
// The module-level functions of the random source and the generators act on
// the context in use by the calling thread. Every thread starts with the
// default context.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct gorlax_context {
  // The random source's state (see core/gorlax_random.h).
  std::atomic<std::uint32_t> rand_next{1};
  // Owned by generators/: generator_state_create() makes one,
  // generator_state_destroy() frees it. The default context's points at
  // static storage from static initialisation on.
  void* generator_state = nullptr;
  // The engine lock of this synthesizer (core/gorlax_lock.h).
  std::mutex engine_mutex;
  // The hand-off of changes to the output thread (core/gorlax_lock.h):
  // whether an output thread applies them (interface thread, at the output
  // path's start and after its stop), the callers' turn (never taken by the
  // output thread), the one change on its way and its state (empty, posted,
  // taken, done; also the word the caller sleeps on), and a count of posts
  // that the silent output thread sleeps on.
  std::atomic<bool> serving{false};
  std::mutex call_turn;
  std::atomic<int> call_state{0};
  std::atomic<int> call_posts{0};
  void (*call_fn)(void*) = nullptr;
  void* call_arg = nullptr;
  void* call_trace = nullptr;
  // Periods the output thread has begun while serving (it counts them; a
  // waiting caller watches them), and the count at which a caller last gave
  // up waiting (callers' turn held): while it stays, callers run their steps
  // themselves at once.
  std::atomic<unsigned> serve_periods{0};
  bool gave_up = false;
  unsigned gave_up_at = 0;
};

// The program's own context.
gorlax_context& gorlax_default_context();

// The calling thread's context in use; never null.
gorlax_context* gorlax_context_in_use();

// Enters a context on the calling thread for the scope's lifetime and
// restores the one in use before. A null context enters the default one.
class GorlaxContextScope {
public:
  explicit GorlaxContextScope(gorlax_context* context);
  ~GorlaxContextScope();
  GorlaxContextScope(const GorlaxContextScope&) = delete;
  GorlaxContextScope& operator=(const GorlaxContextScope&) = delete;

private:
  gorlax_context* previous_;
};
