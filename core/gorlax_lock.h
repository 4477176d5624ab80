// The engine lock. A mixer block holds it throughout; interface-thread
// changes of the voice tables, the per-voice records, a generator's selected
// record or the generator number take it briefly through EngineGuard, which
// holds back this thread's trace lines until the lock is released.
#pragma once

#include <mutex>

#include "core/gorlax_trace.h"

// The lock of the synthesizer in use on the calling thread (core/gorlax_context.h).
std::mutex& misch_engine_mutex();

class EngineGuard {
public:
  EngineGuard() : lock_(misch_engine_mutex()) {}

private:
  TraceDefer defer_;  // declared first: flushed after the lock is released
  std::lock_guard<std::mutex> lock_;
};
