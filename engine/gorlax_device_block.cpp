#include "engine/gorlax_device_block.h"

#include <algorithm>

#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "record/gorlax_out_txt.h"

namespace {

// Linear fade over the block: the first sample keeps its value, the last is
// multiplied by (nearly) 0. Returns the factor after the last step.
float fade_out(float* out, const int n) {
  float fact = 1.0f;
  const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
  for (int i = 0; i < n; ++i) {
    out[i] *= fact;
    fact -= step;
  }
  return fact;
}

}  // namespace

// Output thread: no allocation, no file access, no waiting apart from the
// engine lock inside misch, which the interface thread holds only briefly.
// Trace lines go to the output thread's ring.
void gorlax_device_pass(float* out, const int n) {
  if (n <= 0) return;
  if (!wartemal || !buff_L || n > sound_buffer_length) {
    std::fill_n(out, n, 0.0f);
    return;
  }
  // One reading of the play status decides the whole block, so that the
  // device and the recorder always get the same block.
  const int status = playsth.load();
  if (buff_leere == 0 && status == 0 && oszill_drawn == 0) {
    gtrace("OSZ %i\n", 0);
    oszill_drawn = 1;
  }
  if (buff_leere == 1 && status == 0) {
    gtrace("F W A R T E = %i\n", n);
    buff_leere = 0;
    oszill_drawn = 0;
  }
  const float* block = wartemal;
  if (status != 0) {
    misch(n);
    block = buff_L;
    buff_leere = 2;
  }
  std::copy_n(block, n, out);
  outTxtCopy(n, block);
  if (buff_leere == 2 && status < 0) {
    // Lead-out: only the device's copy is faded; the recorder has the block as mixed.
    const float fact = fade_out(out, n);
    gtrace("E N V E L O P E %i %f fact=%f\n", n, static_cast<double>(out[n - 1]), static_cast<double>(fact));
    buff_leere = 1;
    // A note-on since the reading keeps its positive status.
    int expected = status;
    playsth.compare_exchange_strong(expected, 0);
  }
}
