// BM_lv2_run: the LV2 plugin as a host runs it. The bundle is loaded through
// lilv from the build folder; one instance per case plays 16 held notes
// (48 ... 63, note-ons in the first block's atom sequence) on one generator
// with every other port at its default; each iteration is 1024 frames as
// 1024 / n run() calls of n frames with empty sequences. The time per
// iteration is thus the cost of 1024 frames; "frame_time" and "rt_factor"
// are the counters of BM_render_period in gorlax_bench, whose figures for
// the same generators and lengths it stands beside (the difference is the
// plugin's port reading, sequence walk and the engine's scope per call).
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <vector>

#include "lv2/gorlax_lv2_ports.h"
#include "tests/lv2_test_host.h"
#include "tests/lv2_urid_map.h"

namespace {

constexpr int kIteration = 1024;
constexpr int kVoices = 16;
constexpr int kFirstNote = 48;

LV2_URID_Map map{nullptr, lv2_test_map};
const LV2_Feature map_feature{LV2_URID__map, &map};
const LV2_Feature* const features[] = {&map_feature, nullptr};

// The world with the build folder's bundle, loaded once.
const LilvPlugin* plugin() {
  static LilvWorld* world = nullptr;
  static const LilvPlugin* found = nullptr;
  if (!world) {
    world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, GORLAX_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, gorlax_lv2_uri);
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
  return found;
}

// `notes` note-ons at frame 0 (none: an empty sequence).
lv2_test_events note_ons(const int notes) {
  lv2_test_events events;
  for (int k = 0; k < notes; ++k) events.push_back({0, {0x90, static_cast<std::uint8_t>(kFirstNote + k), 100}});
  return events;
}

// Argument: frames per run() call. The case's generator by list position.
void BM_lv2_run(benchmark::State& state, const int generator) {
  const int length = static_cast<int>(state.range(0));
  if (!plugin()) {
    state.SkipWithError("gorlax.lv2 is not in the build folder");
    return;
  }
  // Every control at the bundle's default, as a host sets it.
  std::vector<float> controls(gorlax_lv2_ports().size());
  lilv_plugin_get_port_ranges_float(plugin(), nullptr, nullptr, controls.data());
  controls[lv2_port_generator] = static_cast<float>(generator);
  std::vector<float> out(static_cast<std::size_t>(length));
  alignas(8) std::uint8_t seq[4096];
  LilvInstance* instance = lilv_plugin_instantiate(plugin(), 48000.0, features);
  if (!instance) {
    state.SkipWithError("the plugin did not instantiate");
    return;
  }
  lv2_test_connect(instance, out.data(), seq, controls);
  lilv_instance_activate(instance);
  lv2_test_sequence(seq, note_ons(kVoices));
  lilv_instance_run(instance, static_cast<uint32_t>(length));
  lv2_test_sequence(seq, {});
  // A case that measures silence measures nothing: the notes must sound.
  bool sounds = false;
  for (int done = 0; done < kIteration && !sounds; done += length) {
    lilv_instance_run(instance, static_cast<uint32_t>(length));
    for (const float v : out) sounds = sounds || v != 0.0f;
  }
  if (!sounds) state.SkipWithError("the plugin's 16 notes do not sound");
  for (auto _ : state)
    for (int done = 0; done < kIteration; done += length) {
      lilv_instance_run(instance, static_cast<uint32_t>(length));
      benchmark::DoNotOptimize(out[static_cast<std::size_t>(length) - 1]);
    }
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
  const double frames = static_cast<double>(state.iterations()) * kIteration;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["frame_time"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rt_factor"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

}  // namespace

// Generator list positions as in gorlax_bench: chain 0, sine_robin 1,
// sine_grass 2, nadelper 3, samplecast 4, spratz 5.
BENCHMARK_CAPTURE(BM_lv2_run, chain, 0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, sine_robin, 1)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, sine_grass, 2)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, nadelper, 3)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, samplecast, 4)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, spratz, 5)->ArgName("frames")->Arg(256)->Arg(1024);

BENCHMARK_MAIN();
