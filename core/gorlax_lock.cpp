#include "core/gorlax_lock.h"

namespace {

std::mutex engine_mutex;

}  // namespace

std::mutex& misch_engine_mutex() { return engine_mutex; }
