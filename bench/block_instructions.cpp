// One 1024-frame mixer block of a benchmark case, for instruction counts
// that do not depend on the machine's load:
//   valgrind --tool=callgrind --toggle-collect='measured_block*'
//            gorlax_block_instructions GENERATOR MODE FIRST_NOTE [VOICES]
// GENERATOR is a list position 0 ... 5, MODE as in bench_cases.h; VOICES
// defaults to 16. Warm-up blocks run first, outside the measured function.
// scripts/block_instructions.sh runs every case.
#include <cstdio>
#include <cstdlib>

#include "bench/bench_cases.h"
#include "core/gorlax_trace.h"

__attribute__((noinline)) void measured_block() { misch(bench_cases::kBlock); }

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s GENERATOR MODE FIRST_NOTE [VOICES]\n", argv[0]);
    return 2;
  }
  const int position = std::atoi(argv[1]);
  const int voices = argc > 4 ? std::atoi(argv[4]) : 16;
  bench_cases::set_up_voices(position, std::atoi(argv[2]), voices, std::atoi(argv[3]));
  gtrace_audio_thread(true);
  for (int i = 0; i < 64; ++i) misch(bench_cases::kBlock);
  measured_block();
  gtrace_audio_thread(false);
  std::printf("last sample %f\n", static_cast<double>(buff_L[bench_cases::kBlock - 1]));
  return 0;
}
