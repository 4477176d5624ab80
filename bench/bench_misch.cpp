// One mixer block of 1024 frames with a given number of sounding voices.
// The "rt_factor" counter is 21.33 ms (1024 frames at 48000 Hz) divided by
// the time of one block.
//
// BM_render_period: 1024 frames as 1024 / n periods of n frames of a device
// path (gorlax_device_pass: each voice on its own 1024-frame rhythm), the
// same counters as BM_misch_block_length.
//
// BM_render_period_after_sleep: one 1024-frame period after a sleep of one
// period, what the output thread pays in real time (rt_factor as BM_misch).
//
// BM_render_period_at_rate: 16 voices through the device path at a JACK
// server's rate (44100, 48000, 96000 Hz) in periods of 256 frames: the
// engine's 48000 Hz frames that the periods take and the rate converter
// (at 48000 Hz the converter passes through). Per iteration 1024 frames of
// the outer rate; "rt_factor" is their duration at that rate divided by
// their time, so the rates compare by what a second of sound costs.
//
// BM_rate_convert: the converter alone (its source writes a constant), 1024
// outer frames in periods of 256 per iteration, at each rate.
//
// BM_misch_block_length: 1024 frames as 1024 / n mixer blocks of n frames,
// 16 voices on each generator at its start values. "frame_time" is the time
// of one frame, "rt_factor" the frames' duration at 48000 Hz divided by the
// time they took: the cost per frame at each block length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "bench/bench_cases.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_rate_convert.h"

namespace {

using namespace bench_cases;

// Arguments: voices, mode or shape, first note.
void BM_misch(benchmark::State& state, int position) {
  set_up_voices(position, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)),
                static_cast<int>(state.range(2)));
  // As on the output thread: trace lines of the block go to the ring.
  gtrace_audio_thread(true);
  for (auto _ : state) {
    misch(kBlock);
    benchmark::DoNotOptimize(buff_L[kBlock - 1]);
  }
  gtrace_audio_thread(false);
  gtrace_flush_audio();
  set_variant(position, 0);
  state.counters["rt_factor"] =
      benchmark::Counter(kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const std::vector<std::string> kArgNames = {"voices", "mode", "first_note"};

// Each generator at its start values (SineRobin's smooth shape, every other
// generator's mode 0), 16 voices from note 48; argument: frames per block.
struct StartCase {
  int position, variant;
};
constexpr StartCase kStart[] = {{kChain, 0},     {kSineRobin, 2},  {kSineGrass, 0},
                                {kNadelper, 0},  {kSamplecast, 0}, {kSpratz, 0}};

// 1024 frames as 1024 / n calls of `render(n)` per iteration, 16 voices on
// the generator at its start values; the cost per frame.
template <typename Render>
void per_frame(benchmark::State& state, StartCase c, Render render) {
  const int length = static_cast<int>(state.range(0));
  set_up_voices(c.position, c.variant, 16, 48);
  gtrace_audio_thread(true);
  for (auto _ : state)
    for (int done = 0; done < kBlock; done += length) render(length);
  gtrace_audio_thread(false);
  gtrace_flush_audio();
  set_variant(c.position, 0);
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["frame_time"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rt_factor"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_misch_block_length(benchmark::State& state, StartCase c) {
  per_frame(state, c, [](const int length) {
    misch(length);
    benchmark::DoNotOptimize(buff_L[length - 1]);
  });
}

void BM_render_period(benchmark::State& state, StartCase c) {
  float out[kBlock];
  per_frame(state, c, [&out](const int length) {
    gorlax_device_pass(out, length);
    benchmark::DoNotOptimize(out[length - 1]);
  });
}

// One 1024-frame period of the device path after the thread has slept for
// a period's length, as the output thread comes to it in real time: the
// caches, the branch predictors and the processor's state are no longer as
// the last period left them. Only the period itself is timed.
void BM_render_period_after_sleep(benchmark::State& state, StartCase c) {
  float out[kBlock];
  set_up_voices(c.position, c.variant, 16, 48);
  gtrace_audio_thread(true);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(kBlockSeconds * 1e6)));
    state.ResumeTiming();
    gorlax_device_pass(out, kBlock);
    benchmark::DoNotOptimize(out[kBlock - 1]);
  }
  gtrace_audio_thread(false);
  gtrace_flush_audio();
  set_variant(c.position, 0);
  state.counters["rt_factor"] =
      benchmark::Counter(kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 1024 outer frames at `rate` in periods of 256 through a live converter
// whose source is `source`; rt_factor by the outer rate.
void at_rate(benchmark::State& state, const int rate, rate_convert_source source) {
  constexpr int kPeriod = 256;
  std::string why;
  rate_convert* c = rate_convert_create(rate, kPeriod, rate_convert_timing::live, &why);
  if (!c) {
    state.SkipWithError(why.c_str());
    return;
  }
  float out[kBlock];
  for (auto _ : state) {
    for (int done = 0; done < kBlock; done += kPeriod) rate_convert_run(c, out + done, kPeriod, nullptr, 0, source, nullptr);
    benchmark::DoNotOptimize(out[kBlock - 1]);
  }
  rate_convert_destroy(c);
  state.counters["rt_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate, benchmark::Counter::kIsRate);
}

void BM_render_period_at_rate(benchmark::State& state, StartCase c) {
  set_up_voices(c.position, c.variant, 16, 48);
  gtrace_audio_thread(true);
  at_rate(state, static_cast<int>(state.range(0)), [](void*, float* inner, int frames, const device_note* notes,
                                                       int count) { gorlax_device_run(inner, frames, notes, count); });
  gtrace_audio_thread(false);
  gtrace_flush_audio();
  set_variant(c.position, 0);
}

void BM_rate_convert(benchmark::State& state) {
  at_rate(state, static_cast<int>(state.range(0)), [](void*, float* inner, int frames, const device_note*, int) {
    std::fill_n(inner, frames, 0.25f);
  });
}

}  // namespace

// Sixteen voices take the notes first_note ... first_note + 15; one voice
// plays first_note.
BENCHMARK_CAPTURE(BM_misch, chain, kChain)->ArgNames(kArgNames)
    ->Args({1, 0, 48})->Args({16, 0, 48})->Args({1, 1, 48})->Args({16, 1, 48});
BENCHMARK_CAPTURE(BM_misch, sine_robin, kSineRobin)->ArgNames(kArgNames)
    ->Args({1, 2, 48})->Args({16, 0, 48})->Args({16, 1, 48})->Args({16, 2, 48})->Args({16, 3, 48});
BENCHMARK_CAPTURE(BM_misch, sine_grass, kSineGrass)->ArgNames(kArgNames)->Args({1, 0, 48})->Args({16, 0, 48});
// Defaults from note 48 on, and the highest notes (116 ... 131: lowest period 1).
BENCHMARK_CAPTURE(BM_misch, nadelper, kNadelper)->ArgNames(kArgNames)
    ->Args({1, 0, 48})->Args({16, 0, 48})->Args({16, 0, 116});
BENCHMARK_CAPTURE(BM_misch, samplecast, kSamplecast)->ArgNames(kArgNames)
    ->Args({1, 0, 48})->Args({16, 0, 48})->Args({16, 1, 48})->Args({16, 2, 48})->Args({16, 3, 48});
// The lowest notes that sound (1 ... 16) and the highest (116 ... 131).
BENCHMARK_CAPTURE(BM_misch, spratz, kSpratz)->ArgNames(kArgNames)
    ->Args({1, 0, 116})->Args({16, 0, 1})->Args({16, 0, 116});

BENCHMARK_CAPTURE(BM_misch_block_length, chain, kStart[0])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_misch_block_length, sine_robin, kStart[1])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_misch_block_length, sine_grass, kStart[2])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_misch_block_length, nadelper, kStart[3])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_misch_block_length, samplecast, kStart[4])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_misch_block_length, spratz, kStart[5])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);

BENCHMARK_CAPTURE(BM_render_period, chain, kStart[0])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_render_period, sine_robin, kStart[1])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_render_period, sine_grass, kStart[2])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_render_period, nadelper, kStart[3])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_render_period, samplecast, kStart[4])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_render_period, spratz, kStart[5])->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);

BENCHMARK_CAPTURE(BM_render_period_at_rate, chain, kStart[0])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK_CAPTURE(BM_render_period_at_rate, sine_robin, kStart[1])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK_CAPTURE(BM_render_period_at_rate, sine_grass, kStart[2])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK_CAPTURE(BM_render_period_at_rate, nadelper, kStart[3])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK_CAPTURE(BM_render_period_at_rate, samplecast, kStart[4])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK_CAPTURE(BM_render_period_at_rate, spratz, kStart[5])->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(BM_rate_convert)->ArgName("rate")->Arg(22050)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);

// 200 periods each: about 4 s of sleeping per generator.
BENCHMARK_CAPTURE(BM_render_period_after_sleep, chain, kStart[0])->Iterations(200);
BENCHMARK_CAPTURE(BM_render_period_after_sleep, sine_robin, kStart[1])->Iterations(200);
BENCHMARK_CAPTURE(BM_render_period_after_sleep, sine_grass, kStart[2])->Iterations(200);
BENCHMARK_CAPTURE(BM_render_period_after_sleep, nadelper, kStart[3])->Iterations(200);
BENCHMARK_CAPTURE(BM_render_period_after_sleep, samplecast, kStart[4])->Iterations(200);
BENCHMARK_CAPTURE(BM_render_period_after_sleep, spratz, kStart[5])->Iterations(200);

BENCHMARK_MAIN();
