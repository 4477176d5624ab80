// The oscilloscope: one trace frame at 1 and 16 samples per column, against
// copying the whole image once (what redrawing everything would cost at the
// least), and the output thread's capture of one block.
//
// "pixels_written" counts the pixels one frame writes: the image is filled
// with a colour no frame paints, one frame is drawn, and the pixels that
// changed are counted (of 200000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scope/gorlax_oszillo.h"

namespace {

constexpr int kCap = 1024;

// Two captures of a wandering tone, alternated so that every frame erases a
// different trace than it paints.
const std::vector<float>& capture(int which) {
  static const std::vector<std::vector<float>> caps = [] {
    std::vector<std::vector<float>> c(2, std::vector<float>(kCap));
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < kCap; ++i)
        c[k][i] = 0.6f * std::sin(0.02f * i * (k + 1)) + 0.2f * std::sin(0.37f * i + k);
    return c;
  }();
  return caps[which];
}

void set_up() {
  static bool ready = false;
  if (ready) return;
  oszilloInitBuffer(kCap);
  oszilloInitSem();
  oszillo_init_pixels();
  ready = true;
}

long pixels_written_by_a_frame() {
  makeOszilloskopScaled(capture(0).data(), kCap);
  std::uint32_t* px = oszillo_pixels();
  std::fill_n(px, im_width * im_height, 0x12345678u);
  makeOszilloskopScaled(capture(1).data(), kCap);
  return std::count_if(px, px + im_width * im_height, [](std::uint32_t p) { return p != 0x12345678u; });
}

void BM_oszillo_frame(benchmark::State& state) {
  set_up();
  set_pixels_group_size(static_cast<int>(state.range(0)));
  const long written = pixels_written_by_a_frame();
  int k = 0;
  for (auto _ : state) {
    makeOszilloskopScaled(capture(k).data(), kCap);
    k ^= 1;
    benchmark::DoNotOptimize(oszillo_pixels()[0]);
  }
  state.counters["pixels_written"] = static_cast<double>(written);
  set_pixels_group_size(1);
}
BENCHMARK(BM_oszillo_frame)->Arg(1)->Arg(16);

void BM_oszillo_whole_image_copy(benchmark::State& state) {
  set_up();
  std::vector<std::uint32_t> base(im_width * im_height, 0xFF258300u);
  for (auto _ : state) {
    std::copy(base.begin(), base.end(), oszillo_pixels());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_oszillo_whole_image_copy);

// A block offered to an empty mailbox fills the capture and posts it; the
// drawing side's take and release (two semaphore operations) are included.
void BM_oszilloCopyBuffer(benchmark::State& state) {
  set_up();
  const std::vector<float>& block = capture(0);
  for (auto _ : state) {
    oszilloCopyBuffer(kCap, block.data());
    oszillo_capture_ready(nullptr);
    oszillo_capture_release();
  }
}
BENCHMARK(BM_oszilloCopyBuffer);

// The usual case on the output thread: a capture waits to be drawn and the
// block is not taken.
void BM_oszilloCopyBuffer_while_full(benchmark::State& state) {
  set_up();
  const std::vector<float>& block = capture(0);
  oszilloCopyBuffer(kCap, block.data());
  for (auto _ : state) oszilloCopyBuffer(kCap, block.data());
  oszillo_capture_ready(nullptr);
  oszillo_capture_release();
}
BENCHMARK(BM_oszilloCopyBuffer_while_full);

}  // namespace

BENCHMARK_MAIN();
