// The block of a device output path (PortAudio, JACK): silence or the mix,
// the same block to the device and to the text recorder, and a one-block
// linear fade of the device's copy when the last note has ended.
#pragma once

// One block of n samples into out, on the output thread. A block longer than
// the buffers now allocated is delivered as silence.
void gorlax_device_pass(float* out, const int n);
