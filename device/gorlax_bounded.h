// Calls into a sound library that may never return (a stream stop or a
// client close while the JACK server stops answering), made on a thread of
// their own so that the interface thread waits a bounded time.
#pragma once

#include <functional>

// Runs work(given_up) on a thread of its own and waits at most `seconds`.
// True when it returned within that time. Otherwise the thread is left to
// finish by itself: work must hold by value whatever it uses, the caller must
// never touch again what it works on, and work asks given_up() between its
// steps so that it stops at the next one.
bool gorlax_run_bounded(const std::function<void(const std::function<bool()>& given_up)>& work, int seconds);
