#include "engine/gorlax_buffers.h"

#include <cstdint>
#include <new>

#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_misch.h"

int create_buffers(const int length) {
  if (length <= 0) return -1;
  const std::size_t n = static_cast<std::size_t>(length);
  float* new_buff_L = new (std::nothrow) float[n * buff_parts]();
  float* new_wartemal = new_buff_L ? new (std::nothrow) float[n]() : nullptr;
  if (!new_wartemal || !new_buff_L || misch_init_buffer(length) != 0) {
    delete[] new_wartemal;
    delete[] new_buff_L;
    gtrace("Could not allocate the sample buffers (%i samples): this output cannot start.\n", length);
    return -1;
  }
  if (wartemal) {
    delete[] wartemal;
    gtrace("wartemal freed.\n");
  }
  wartemal = new_wartemal;
  gtrace("WARTEMAL: %lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(wartemal)));
  if (buff_L) {
    delete[] buff_L;
    gtrace("buff_L freed.\n");
  }
  buff_L = new_buff_L;
  gtrace("buff_L Start-Adr: %p, End-Adr: %p %i\n", static_cast<void*>(buff_L),
         static_cast<void*>(buff_L + n * buff_parts), static_cast<int>(sizeof(sample_t)));
  sound_buffer_length = length;
  gorlax_device_reset();
  return 0;
}
