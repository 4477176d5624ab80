// Oscilloscope capture: the mixer offers every mixed block; the first bs
// samples after the previous capture was released are kept, then copy_sem
// signals a full capture to the drawing side (a one-slot mailbox).
#pragma once

void oszilloInitBuffer(const int size);
void oszilloInitSem();
// Output thread: bounded copy, never blocks, allocates nothing.
void oszilloCopyBuffer(const int mbs, const float* mb);

// Drawing side (interface thread): the full capture, or null while capturing.
const float* oszillo_capture_ready(int* size);
// Releases a full capture so that the next one can begin.
void oszillo_capture_release();
