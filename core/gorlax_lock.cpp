#include "core/gorlax_lock.h"

#include "core/gorlax_context.h"

// Each synthesizer has its own: engines side by side never wait for each
// other.
std::mutex& misch_engine_mutex() { return gorlax_context_in_use()->engine_mutex; }
