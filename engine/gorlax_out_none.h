// The silent output path: the whole synthesis on a thread of its own, without
// a sound device. It delivers one block per 1024/48000 s on an absolute
// clock, as a sound device would pull it.
#pragma once

int gorlax_out_none_init();
int gorlax_out_none_stop();
// Whether the silent thread runs (interface thread).
bool gorlax_out_none_running();
void* processNone(void* args);

// One pass of the block thread with blocks of n samples (mixer, recorder,
// lead-out). Tests drive it directly for speed.
void gorlax_out_none_pass(const int n);
// Number of passes the running (or last) thread has made.
unsigned long gorlax_out_none_passes();
