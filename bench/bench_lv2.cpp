// The LV2 plugin as a host runs it, beside other LV2 instruments installed
// on the machine (Ardour's "ACE Reasonable Synth"; "ACE Fluid Synth" hangs
// in GLib when instantiated again after its last instance went, and the
// x42 plugins hold no instrument),
// all loaded through lilv: gorlax from the build folder, the others from
// the system's LV2 path.
//
// BM_lv2_instantiate: the time of one instantiate (the free that follows
// is not timed), at 48000 and 44100 Hz (gorlax makes its rate converter
// there), with the library kept loaded (a further instance) or loaded anew
// each time (the first).
//
// BM_lv2_run: 16 held notes (48 ... 63, note-ons in the first block's atom
// sequence) on one generator with every other port at its default; each
// iteration is 1024 frames as 1024 / n run() calls of n frames with empty
// sequences. The time per iteration is thus the cost of 1024 frames;
// "frame_time" and "rt_factor" are the counters of BM_render_period in
// gorlax_bench. At 44100 Hz the 1024 frames are 1024 host frames (1115 of
// the engine's, converted); rt_factor is measured against the host's rate.
// BM_lv2_peer_run: the same 16 notes on a peer.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/gorlax_lv2_ports.h"
#include "tests/lv2_test_host.h"
#include "tests/lv2_urid_map.h"

namespace {

constexpr int kIteration = 1024;
constexpr int kVoices = 16;
constexpr int kFirstNote = 48;
constexpr const char* kReasonableSynth = "https://community.ardour.org/node/7596";

LV2_URID_Map map{nullptr, lv2_test_map};
LV2_URID_Unmap unmap{nullptr, lv2_test_unmap};
const LV2_Feature map_feature{LV2_URID__map, &map};
const LV2_Feature unmap_feature{LV2_URID__unmap, &unmap};
const LV2_Feature* const features[] = {&map_feature, &unmap_feature, nullptr};

// The world: the system's LV2 path and the build folder's bundle, loaded once.
LilvWorld* world() {
  static LilvWorld* w = nullptr;
  if (!w) {
    w = lilv_world_new();
    lilv_world_load_all(w);
    LilvNode* bundle = lilv_new_file_uri(w, nullptr, GORLAX_LV2_BUNDLE "/");
    lilv_world_load_bundle(w, bundle);
    lilv_node_free(bundle);
  }
  return w;
}

const LilvPlugin* plugin(const char* uri) {
  LilvNode* u = lilv_new_uri(world(), uri);
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), u);
  lilv_node_free(u);
  return p;
}

// `notes` note-ons at frame 0 (none: an empty sequence).
lv2_test_events note_ons(const int notes) {
  lv2_test_events events;
  for (int k = 0; k < notes; ++k) events.push_back({0, {0x90, static_cast<std::uint8_t>(kFirstNote + k), 100}});
  return events;
}

// One instance with every port connected as a generic host connects it:
// audio ports to blocks, control ports to their defaults, the atom input
// to a MIDI sequence, atom outputs to empty room.
struct Connected {
  LilvInstance* instance = nullptr;
  std::vector<std::vector<float>> audio;
  std::vector<float> controls;
  std::vector<std::uint64_t> seq = std::vector<std::uint64_t>(lv2_test_sequence_bytes(kVoices) / 8 + 1);
  std::vector<std::vector<std::uint64_t>> atom_out;
  std::vector<int> atom_out_ports;
  float* first_audio_out = nullptr;

  Connected(const LilvPlugin* p, const double rate, const int length, const int generator) {
    const std::uint32_t n = lilv_plugin_get_num_ports(p);
    controls.assign(n, 0.0f);
    lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, controls.data());
    for (float& c : controls)
      if (c != c) c = 0.0f;  // no default: 0
    if (generator >= 0) controls[lv2_port_generator] = static_cast<float>(generator);
    instance = lilv_plugin_instantiate(p, rate, features);
    if (!instance) return;
    LilvNode* audio_class = lilv_new_uri(world(), LV2_CORE__AudioPort);
    LilvNode* control_class = lilv_new_uri(world(), LV2_CORE__ControlPort);
    LilvNode* output_class = lilv_new_uri(world(), LV2_CORE__OutputPort);
    audio.reserve(n);
    atom_out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
      const bool output = lilv_port_is_a(p, port, output_class);
      void* where;
      if (lilv_port_is_a(p, port, audio_class)) {
        audio.emplace_back(static_cast<std::size_t>(length));
        where = audio.back().data();
        if (output && !first_audio_out) first_audio_out = audio.back().data();
      } else if (lilv_port_is_a(p, port, control_class)) {
        where = &controls[i];
      } else if (output) {
        atom_out.emplace_back(1024);
        atom_out_ports.push_back(static_cast<int>(i));
        where = atom_out.back().data();
      } else {
        where = seq.data();
      }
      lilv_instance_connect_port(instance, i, where);
    }
    lilv_node_free(audio_class);
    lilv_node_free(control_class);
    lilv_node_free(output_class);
    lilv_instance_activate(instance);
  }
  ~Connected() {
    if (!instance) return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }

  void run(const int length) {
    // Atom outputs: room for the plugin to write into, each run.
    for (auto& b : atom_out) {
      auto* a = reinterpret_cast<LV2_Atom*>(b.data());
      a->size = static_cast<std::uint32_t>(b.size() * 8 - sizeof(LV2_Atom));
      a->type = lv2_test_map(nullptr, LV2_ATOM__Chunk);
    }
    lilv_instance_run(instance, static_cast<uint32_t>(length));
  }
};

void set_rate_counters(benchmark::State& state, const double rate) {
  const double frames = static_cast<double>(state.iterations()) * kIteration;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["frame_time"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rt_factor"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// 16 held notes, then 1024 frames per iteration in calls of state.range(0).
void play_held_notes(benchmark::State& state, const char* uri, const double rate, const int generator) {
  const int length = static_cast<int>(state.range(0));
  const LilvPlugin* p = plugin(uri);
  if (!p) {
    state.SkipWithError((std::string(uri) + " is not installed").c_str());
    return;
  }
  Connected c(p, rate, length, generator);
  if (!c.instance || !c.first_audio_out) {
    state.SkipWithError("the plugin did not instantiate, or has no audio output");
    return;
  }
  lv2_test_sequence(reinterpret_cast<std::uint8_t*>(c.seq.data()), note_ons(kVoices));
  c.run(length);
  lv2_test_sequence(reinterpret_cast<std::uint8_t*>(c.seq.data()), {});
  // A case that measures silence measures nothing: the notes must sound.
  bool sounds = false;
  for (int done = 0; done < kIteration && !sounds; done += length) {
    c.run(length);
    for (int i = 0; i < length; ++i) sounds = sounds || c.first_audio_out[i] != 0.0f;
  }
  if (!sounds) state.SkipWithError("the 16 notes do not sound");
  for (auto _ : state)
    for (int done = 0; done < kIteration; done += length) {
      c.run(length);
      benchmark::DoNotOptimize(c.first_audio_out[length - 1]);
    }
  set_rate_counters(state, rate);
}

// Argument: frames per run() call. The case's generator by list position,
// the host's rate.
void BM_lv2_run(benchmark::State& state, const int generator, const double rate) {
  play_held_notes(state, gorlax_lv2_uri, rate, generator);
}

void BM_lv2_peer_run(benchmark::State& state, const char* uri) { play_held_notes(state, uri, 48000.0, -1); }

// With `loaded`, an instance lives beside the loop, so the host keeps the
// plugin's library loaded and each iteration is what a further instance of
// a session costs; without, every iteration loads the library anew (lilv
// closes it with its last instance), as the first instance of a session does.
void BM_lv2_instantiate(benchmark::State& state, const char* uri, const double rate, const bool loaded) {
  const LilvPlugin* p = plugin(uri);
  if (!p) {
    state.SkipWithError((std::string(uri) + " is not installed").c_str());
    return;
  }
  LilvInstance* first = lilv_plugin_instantiate(p, rate, features);
  if (!first) {
    state.SkipWithError("the plugin did not instantiate");
    return;
  }
  if (!loaded) lilv_instance_free(first);
  for (auto _ : state) {
    LilvInstance* i = lilv_plugin_instantiate(p, rate, features);
    benchmark::DoNotOptimize(i);
    state.PauseTiming();
    lilv_instance_free(i);
    state.ResumeTiming();
  }
  if (loaded) lilv_instance_free(first);
}

}  // namespace

// Generator list positions as in gorlax_bench: chain 0, sine_robin 1,
// sine_grass 2, nadelper 3, samplecast 4, spratz 5.
BENCHMARK_CAPTURE(BM_lv2_run, chain, 0, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, sine_robin, 1, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, sine_grass, 2, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, nadelper, 3, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, samplecast, 4, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, spratz, 5, 48000.0)->ArgName("frames")->Arg(256)->Arg(1024);
// The same at 44100 Hz: the engine's 48000 Hz frames converted.
BENCHMARK_CAPTURE(BM_lv2_run, chain_44100, 0, 44100.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, sine_robin_44100, 1, 44100.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_run, spratz_44100, 5, 44100.0)->ArgName("frames")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_lv2_peer_run, reasonable_synth, kReasonableSynth)->ArgName("frames")->Arg(256)->Arg(1024);

BENCHMARK_CAPTURE(BM_lv2_instantiate, gorlax_48000, gorlax_lv2_uri, 48000.0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lv2_instantiate, gorlax_44100, gorlax_lv2_uri, 44100.0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lv2_instantiate, reasonable_synth, kReasonableSynth, 48000.0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lv2_instantiate, gorlax_48000_loading, gorlax_lv2_uri, 48000.0, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lv2_instantiate, reasonable_synth_loading, kReasonableSynth, 48000.0, false)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
