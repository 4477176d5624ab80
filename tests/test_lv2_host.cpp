// A small LV2 host on lilv: loads gorlax.lv2 from the build folder
// (LV2_PATH), plays notes into it in atom sequences at chosen frames and
// compares what it renders with this process's own engine driven directly;
// saves and restores state; loads the factory presets.
//
// The plugin carries its own copy of the engine's code, so this process's
// engine (the reference) and the plugin's are apart even while engines are
// one per process.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/gorlax_instance.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_rate_convert.h"
#include "generators/gorlax_generators.h"
#include "lv2/gorlax_lv2_ports.h"
#include "tests/alloc_count.h"
#include "tests/lv2_test_host.h"
#include "tests/lv2_urid_map.h"
#include "patch/gorlax_factory_patches.h"

namespace {

constexpr double kRate = 48000;

// ---- host features: URID map and log

LV2_URID_Map map{nullptr, lv2_test_map};
LV2_URID_Unmap unmap{nullptr, lv2_test_unmap};

std::string logged;
int log_vprintf(LV2_Log_Handle, LV2_URID, const char* fmt, va_list ap) {
  char buf[512];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  logged += buf;
  return n;
}
int log_printf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = log_vprintf(h, type, fmt, ap);
  va_end(ap);
  return n;
}
LV2_Log_Log log_feature_data{nullptr, log_printf, log_vprintf};

const LV2_Feature map_feature{LV2_URID__map, &map};
const LV2_Feature unmap_feature{LV2_URID__unmap, &unmap};
const LV2_Feature log_feature{LV2_LOG__log, &log_feature_data};
const LV2_Feature* const features[] = {&map_feature, &unmap_feature, &log_feature, nullptr};

// A note at an absolute frame of the whole rendering.
struct timed_note {
  long frame;
  bool on;
  int key;
};

const std::vector<timed_note> kNotes = {
    {37, true, 60}, {1500, true, 64}, {4099, true, 67}, {9000, false, 60}, {9000, false, 64}, {14000, false, 67},
};
constexpr long kFrames = 20000;

// ---- one plugin instance with its port buffers

struct Host {
  LilvWorld* world = lilv_world_new();
  const LilvPlugin* plugin = nullptr;

  Host() {
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, gorlax_lv2_uri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
  ~Host() { lilv_world_free(world); }
};

// Room for this many events in one block's sequence.
constexpr std::size_t kMaxEvents = 10000;

struct Instance {
  LilvInstance* lilv = nullptr;
  std::vector<float> controls;
  std::vector<std::uint64_t> seq_words;  // the sequence, 8-byte aligned
  std::uint8_t* seq;
  std::uint32_t unit = 0;  // what the sequences' unit field holds
  std::vector<float> out;

  // Every control at the default the bundle describes, as a host sets it.
  Instance(const Host& host, const double rate = kRate)
      : controls(gorlax_lv2_ports().size()), seq_words(lv2_test_sequence_bytes(kMaxEvents) / 8 + 1),
        seq(reinterpret_cast<std::uint8_t*>(seq_words.data())), out(4096) {
    lilv_plugin_get_port_ranges_float(host.plugin, nullptr, nullptr, controls.data());
    lilv = lilv_plugin_instantiate(host.plugin, rate, features);
    if (!lilv) return;
    lv2_test_connect(lilv, out.data(), seq, controls);
    lilv_instance_activate(lilv);
  }
  ~Instance() {
    if (!lilv) return;
    lilv_instance_deactivate(lilv);
    lilv_instance_free(lilv);
  }

  // One block of n frames with the MIDI events (frame, bytes) in one sequence.
  void run(const int n, const lv2_test_events& events) {
    lv2_test_sequence(seq, events, unit);
    lilv_instance_run(lilv, static_cast<uint32_t>(n));
  }

  // The block of kNotes that starts at frame `at`: n frames, appended to `all`.
  void play_block(const long at, const int n, std::vector<float>& all) {
    lv2_test_events events;
    for (const timed_note& note : kNotes)
      if (note.frame >= at && note.frame < at + n)
        events.push_back({static_cast<int>(note.frame - at),
                          {static_cast<std::uint8_t>(note.on ? 0x90 : 0x80), static_cast<std::uint8_t>(note.key), 100}});
    run(n, events);
    all.insert(all.end(), out.begin(), out.begin() + n);
  }

  // The notes of kNotes in blocks of `block` frames.
  std::vector<float> play(const int block) {
    std::vector<float> all;
    for (long at = 0; at < kFrames; at += block) play_block(at, static_cast<int>(std::min<long>(block, kFrames - at)), all);
    return all;
  }

  void set(const char* symbol, const float value) {
    const int i = gorlax_lv2_port_index(symbol);
    ASSERT_GE(i, 0) << symbol;
    controls[i] = value;
  }
};

// A fresh engine of this process, set as the plugin's ports are.
gorlax_engine* engine_set_as(const std::vector<float>& controls) {
  gorlax_engine* e = gorlax_engine_create(1);
  EXPECT_NE(e, nullptr);
  if (!e) return nullptr;
  GorlaxEngineScope scope(e);
  const auto& ports = gorlax_lv2_ports();
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const double v = gorlax_lv2_port_value(ports[i], controls[i]);
    if (ports[i].kind == lv2_port_kind::volume) set_mix_volume(static_cast<float>(v));
    if (ports[i].kind == lv2_port_kind::generator) misch_select_generator(generator_number_at(static_cast<int>(v)));
    if (ports[i].kind == lv2_port_kind::param) gorlax_param_set(*ports[i].row, v, ports[i].element);
  }
  return e;
}

// Notes through this process's engine, set as the plugin's ports are, in
// one call of `frames` frames.
std::vector<float> engine_alone(const std::vector<float>& controls, const std::vector<device_note>& notes,
                                const int frames) {
  gorlax_engine* e = engine_set_as(controls);
  if (!e) return {};
  std::vector<float> out(static_cast<std::size_t>(frames));
  gorlax_engine_run(e, out.data(), frames, notes.data(), static_cast<int>(notes.size()));
  gorlax_engine_destroy(e);
  return out;
}

std::vector<device_note> device_notes(const std::vector<timed_note>& notes) {
  std::vector<device_note> out;
  for (const timed_note& n : notes)
    out.push_back({static_cast<int>(n.frame),
                   {n.on ? midi_action::note_on : midi_action::note_off, static_cast<std::uint8_t>(n.key)}});
  return out;
}

// kNotes through this process's engine.
std::vector<float> engine_alone(const std::vector<float>& controls) {
  return engine_alone(controls, device_notes(kNotes), kFrames);
}

void render_engine(void* ctx, float* inner, const int frames, const device_note* notes, const int count) {
  gorlax_engine_run(static_cast<gorlax_engine*>(ctx), inner, frames, notes, count);
}

// kNotes at their frames of a host at `rate` through this process's engine
// and a rate converter of its own, in one call; *latency gets the
// converter's latency.
std::vector<float> converted_alone(const std::vector<float>& controls, const int rate, int* latency) {
  std::string why;
  rate_convert* c = rate_convert_create(rate, kFrames, rate_convert_timing::live, &why);
  EXPECT_NE(c, nullptr) << why;
  gorlax_engine* e = engine_set_as(controls);
  std::vector<float> out(kFrames);
  if (c && e) {
    const std::vector<device_note> notes = device_notes(kNotes);
    rate_convert_run(c, out.data(), kFrames, notes.data(), static_cast<int>(notes.size()), render_engine, e);
    *latency = rate_convert_latency(c);
  }
  gorlax_engine_destroy(e);
  rate_convert_destroy(c);
  return out;
}

int first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return -2;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i);
  return -1;
}

bool sounds(const std::vector<float>& s) {
  for (const float v : s)
    if (v != 0.0f) return true;
  return false;
}

// What the plugin's own state interface saves: key -> (type, bytes).
using saved_state = std::map<std::string, std::pair<std::string, std::string>>;
LV2_State_Status store_into(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t) {
  (*static_cast<saved_state*>(h))[lv2_test_unmap(nullptr, key)] = {lv2_test_unmap(nullptr, type),
                                                                std::string(static_cast<const char*>(value), size)};
  return LV2_STATE_SUCCESS;
}
saved_state save_of(const Instance& in) {
  const auto* iface =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(in.lilv, LV2_STATE__interface));
  saved_state s;
  EXPECT_NE(iface, nullptr);
  if (iface) iface->save(lilv_instance_get_handle(in.lilv), store_into, &s, 0, features);
  return s;
}
double saved_number(const saved_state& s, const std::string& key, const int element = 0) {
  const auto it = s.find(std::string(gorlax_lv2_uri) + "#" + key);
  if (it == s.end()) return NAN;
  const std::string& bytes = it->second.second;
  if (it->second.first == LV2_ATOM__Int) return *reinterpret_cast<const std::int32_t*>(bytes.data());
  if (it->second.first == LV2_ATOM__Float) return *reinterpret_cast<const float*>(bytes.data());
  const std::size_t at = sizeof(LV2_Atom_Vector_Body) + element * sizeof(float);
  return at + sizeof(float) <= bytes.size() ? *reinterpret_cast<const float*>(bytes.data() + at) : NAN;
}

class Lv2Host : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(host.plugin, nullptr) << "gorlax.lv2 not found on LV2_PATH"; }
  Host host;
};

TEST_F(Lv2Host, LilvReadsEveryPortWithTheTablesRange) {
  const auto& ports = gorlax_lv2_ports();
  ASSERT_EQ(lilv_plugin_get_num_ports(host.plugin), ports.size());
  std::vector<float> min(ports.size()), max(ports.size()), def(ports.size());
  lilv_plugin_get_port_ranges_float(host.plugin, min.data(), max.data(), def.data());
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(host.plugin, static_cast<uint32_t>(i));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(host.plugin, port)), ports[i].symbol.c_str());
    // The described range holds the row's range (widened only for factory values).
    EXPECT_LE(min[i], static_cast<float>(ports[i].min)) << ports[i].symbol;
    EXPECT_GE(max[i], static_cast<float>(ports[i].max)) << ports[i].symbol;
  }
}

// At its defaults the plugin holds what the program starts with: each
// parameter port's default is a fresh engine's value (held to the port's
// range), the volume and the generator the program's.
TEST_F(Lv2Host, DefaultsAreTheValuesTheProgramStartsWith) {
  const auto& ports = gorlax_lv2_ports();
  std::vector<float> min(ports.size()), max(ports.size()), def(ports.size());
  lilv_plugin_get_port_ranges_float(host.plugin, min.data(), max.data(), def.data());
  gorlax_engine* e = gorlax_engine_create(1);
  ASSERT_NE(e, nullptr);
  {
    GorlaxEngineScope scope(e);
    EXPECT_EQ(def[lv2_port_volume], get_mix_volume());
    EXPECT_EQ(generator_number_at(static_cast<int>(def[lv2_port_generator])), get_current_sound_func());
    for (std::size_t i = lv2_first_param_port; i < ports.size(); ++i) {
      const float fresh = static_cast<float>(gorlax_param_get(*ports[i].row, ports[i].element));
      EXPECT_EQ(def[i], std::clamp(fresh, min[i], max[i])) << ports[i].symbol;
    }
  }
  gorlax_engine_destroy(e);
}

// Every generator at every block length renders the engine's own samples,
// the notes at their frames.
TEST_F(Lv2Host, RendersTheEnginesSamplesAtAnyBlockLength) {
  for (int g = 0; g < generator_count; ++g) {
    for (const int block : {1, 64, 1000, 4096}) {
      SCOPED_TRACE(std::string(generator_at(g)->label) + " in blocks of " + std::to_string(block));
      Instance in(host);
      ASSERT_NE(in.lilv, nullptr) << logged;
      in.set("generator", static_cast<float>(g));
      in.set("volume", 0.7f);
      const std::vector<float> got = in.play(block);
      const std::vector<float> want = engine_alone(in.controls);
      EXPECT_TRUE(sounds(want));
      EXPECT_EQ(first_difference(got, want), -1);
    }
  }
}

TEST_F(Lv2Host, TwoInstancesWithDifferentGeneratorsPlayApart) {
  Instance a(host);
  Instance b(host);
  ASSERT_NE(a.lilv, nullptr);
  if (!b.lilv) GTEST_SKIP() << "a second engine cannot be made in one process yet: " << logged;
  a.set("generator", 1);
  b.set("generator", 5);
  b.set("spratz_depth", 4);
  // Block by block in turn: each instance's engine must be untouched by the other's.
  std::vector<float> got_a, got_b;
  for (long at = 0; at < kFrames; at += 1000) {
    const int n = static_cast<int>(std::min<long>(1000, kFrames - at));
    a.play_block(at, n, got_a);
    b.play_block(at, n, got_b);
  }
  EXPECT_EQ(first_difference(got_a, engine_alone(a.controls)), -1);
  EXPECT_EQ(first_difference(got_b, engine_alone(b.controls)), -1);
}

// Host get/set of port values through lilv's state, as a session does it.
const void* port_value(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  const int i = gorlax_lv2_port_index(symbol);
  *size = sizeof(float);
  *type = lv2_test_map(nullptr, LV2_ATOM__Float);
  return i >= lv2_port_volume ? &static_cast<Instance*>(user)->controls[i] : nullptr;
}
void set_port_value(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  const int i = gorlax_lv2_port_index(symbol);
  if (i < lv2_port_volume || size != sizeof(float) || type != lv2_test_map(nullptr, LV2_ATOM__Float)) return;
  static_cast<Instance*>(user)->controls[i] = *static_cast<const float*>(value);
}

// An instance set to `settings` (port symbol, value) saved as lilv saves a
// session (port values by `get_value`, none when null): what the plugin's
// save stores into *saved, and the state.
LilvState* saved_session(const Host& host, const std::vector<std::pair<const char*, float>>& settings,
                         LilvGetPortValueFunc get_value, saved_state* saved) {
  Instance a(host);
  EXPECT_NE(a.lilv, nullptr);
  if (!a.lilv) return nullptr;
  for (const auto& [symbol, value] : settings) a.set(symbol, value);
  a.run(16, {});
  *saved = save_of(a);
  return lilv_state_new_from_instance(host.plugin, a.lilv, &map, nullptr, nullptr, nullptr, nullptr, get_value,
                                      &a, 0, features);
}

TEST_F(Lv2Host, StateSavedWithTheSessionComesBack) {
  saved_state first;
  LilvState* state = saved_session(host,
                                   {{"generator", 4},
                                    {"volume", 1.5f},
                                    {"chain_delta", 0.5f},
                                    {"spratz_depth", 12},
                                    {"samplecast_vorfakts_3", 0.25f},
                                    {"samplecast_mode", 2}},
                                   port_value, &first);
  ASSERT_NE(state, nullptr);
  const struct {
    const char* key;
    int element;
    double value;
  } cases[] = {{"generator", 0, 4},     {"volume", 0, 1.5},       {"chain_delta", 0, 0.5},
               {"spratz_depth", 0, 12}, {"samplecast_vorfakts", 3, 0.25}, {"samplecast_mode", 0, 2}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(saved_number(first, c.key, c.element), c.value) << c.key;
  EXPECT_EQ(first.size(), gorlax_lv2_ports().size() - lv2_port_volume - 9);  // one vector for ten factors

  Instance b(host);
  ASSERT_NE(b.lilv, nullptr);
  lilv_state_restore(state, b.lilv, set_port_value, &b, 0, features);
  b.run(16, {});
  EXPECT_EQ(save_of(b), first);
  lilv_state_free(state);
}

// A state without port values (Ardour keeps those in its session file, so
// its state folder, loaded in jalv, has none): the host's ports stay at
// their defaults, and the restored settings hold until a port moves; a port
// the host holds at a value of its own plays that value.
TEST_F(Lv2Host, RestoredStateHoldsUntilAPortMoves) {
  saved_state first;
  LilvState* state =
      saved_session(host, {{"generator", 5}, {"volume", 1.25f}, {"spratz_depth", 12}}, nullptr, &first);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(lilv_state_get_num_properties(state), first.size());
  Instance b(host);
  ASSERT_NE(b.lilv, nullptr);
  b.run(16, {});  // at the defaults
  lilv_state_restore(state, b.lilv, set_port_value, &b, 0, features);
  lilv_state_free(state);
  for (int block = 0; block < 3; ++block) b.run(16, {});
  EXPECT_EQ(save_of(b), first);
  // The player moves one control: it takes over, the rest stays restored.
  b.set("volume", 0.9f);
  b.run(16, {});
  const saved_state moved = save_of(b);
  EXPECT_FLOAT_EQ(saved_number(moved, "volume"), 0.9);
  EXPECT_EQ(saved_number(moved, "generator"), 5);
  EXPECT_EQ(saved_number(moved, "spratz_depth"), 12);

  // A host with values of its own for some ports (Ardour saved a control's
  // new value before the plugin had run with it): those play, as its
  // controls show them; the ports it leaves at their defaults keep the state.
  state = saved_session(host, {{"generator", 5}, {"volume", 1.25f}, {"spratz_depth", 12}}, nullptr, &first);
  ASSERT_NE(state, nullptr);
  Instance c(host);
  ASSERT_NE(c.lilv, nullptr);
  c.set("generator", 2);
  c.set("volume", 0.8f);
  lilv_state_restore(state, c.lilv, set_port_value, &c, 0, features);
  lilv_state_free(state);
  c.run(16, {});
  const saved_state mixed = save_of(c);
  EXPECT_EQ(saved_number(mixed, "generator"), 2);
  EXPECT_FLOAT_EQ(saved_number(mixed, "volume"), 0.8);
  EXPECT_EQ(saved_number(mixed, "spratz_depth"), 12);
}

TEST_F(Lv2Host, EveryFactoryPresetSetsItsPatchsValues) {
  Instance in(host);
  ASSERT_NE(in.lilv, nullptr);
  LilvNode* preset_class = lilv_new_uri(host.world, LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(host.plugin, preset_class);
  EXPECT_EQ(lilv_nodes_size(presets), gorlax_factory_patches().size());
  int checked = 0;
  LILV_FOREACH(nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    lilv_world_load_resource(host.world, preset);
    LilvState* state = lilv_state_new_from_world(host.world, &map, preset);
    ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
    const std::string label = lilv_state_get_label(state);
    lilv_state_restore(state, in.lilv, set_port_value, &in, 0, features);
    lilv_state_free(state);
    in.run(1, {});
    const saved_state saved = save_of(in);
    for (int g = 0; g < generator_count; ++g) {
      const std::string prefix = std::string(generator_at(g)->label) + ": ";
      if (label.rfind(prefix, 0) != 0) continue;
      const factory_patch* p = gorlax_factory_patch(generator_at(g)->patch_word, label.substr(prefix.size()));
      ASSERT_NE(p, nullptr) << label;
      EXPECT_EQ(saved_number(saved, "generator"), g) << label;
      for (const factory_value& v : p->values)
        for (std::size_t k = 0; k < v.floats.size(); ++k)
          EXPECT_FLOAT_EQ(saved_number(saved, v.key, static_cast<int>(k)), v.floats[k]) << label << " " << v.key;
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(gorlax_factory_patches().size()));
  lilv_nodes_free(presets);
  lilv_node_free(preset_class);
}

// The engine's trace lines (generator switches, refused values, notes) do
// not reach the host's standard output.
TEST_F(Lv2Host, NothingReachesTheHostsOutput) {
  std::fflush(stdout);
  char path[] = "/tmp/gorlax_lv2_stdout_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int saved = dup(1);
  ASSERT_EQ(dup2(file, 1), 1);
  {
    Instance in(host);
    if (in.lilv) {
      in.set("generator", 3);
      in.set("volume", 50);          // refused by the volume's setter
      in.set("samplecast_mode", 9);  // refused by the mode's setter
      in.play(1000);
      save_of(in);
    }
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  const off_t written = lseek(file, 0, SEEK_END);
  close(file);
  unlink(path);
  EXPECT_EQ(written, 0);
}

// Hosts leave the sequence's unit field unset (Ardour leaves whatever was
// in memory there): run()'s time stamps are frames whatever it holds.
TEST_F(Lv2Host, EventsAreTakenWhateverTheSequencesUnitSays) {
  const std::uint32_t units[] = {0,     lv2_test_map(nullptr, LV2_UNITS__frame), lv2_test_map(nullptr, LV2_UNITS__beat),
                                 21957, 21940,                                   0xffffffffu};
  for (const std::uint32_t unit : units) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    Instance in(host);
    ASSERT_NE(in.lilv, nullptr) << logged;
    in.unit = unit;
    in.set("volume", 0.7f);
    const std::vector<float> got = in.play(256);
    const std::vector<float> want = engine_alone(in.controls);
    EXPECT_TRUE(sounds(want));
    EXPECT_EQ(first_difference(got, want), -1);
  }
}

// 10,000 note events in one block of 256 frames: 1,500 at its first frame
// (more than the plugin keeps at once), the rest spread over it, the last
// a note-off of every note at its last frame. Every event is taken at its
// frame (at 48000 Hz the engine driven directly with all of them plays the
// same samples), the block ends in silence after the lead-out, and run()
// allocates nothing, at 48000 Hz and through the rate converter at 44100.
TEST_F(Lv2Host, TenThousandEventsInOneBlockAreAllTakenWithoutAllocating) {
  constexpr int kBlock = 256, kAfter = 2048;
  std::vector<device_note> notes;
  unsigned draw = 12345;
  auto next = [&draw](const unsigned range) {
    draw = draw * 1103515245u + 12345u;
    return (draw >> 16) % range;
  };
  for (int i = 0; i < 10000 - 128; ++i) {
    const int frame = i < 1500 ? 0 : static_cast<int>(next(kBlock));
    const bool on = next(2) == 0;
    notes.push_back({frame, {on ? midi_action::note_on : midi_action::note_off, static_cast<std::uint8_t>(30 + next(60))}});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const device_note& a, const device_note& b) { return a.frame < b.frame; });
  for (int key = 0; key < 128; ++key) notes.push_back({kBlock - 1, {midi_action::note_off, static_cast<std::uint8_t>(key)}});
  lv2_test_events events;
  for (const device_note& n : notes)
    events.push_back({n.frame, {static_cast<std::uint8_t>(n.event.action == midi_action::note_on ? 0x90 : 0x80), n.event.note, 100}});
  ASSERT_EQ(events.size(), kMaxEvents);

  for (const double rate : {48000.0, 44100.0}) {
    SCOPED_TRACE(rate);
    long made = 0;
    std::unique_ptr<Instance> made_in;
    {
      AllocationCount count;
      made_in = std::make_unique<Instance>(host, rate);
      made = count.count();
    }
    Instance& in = *made_in;
    ASSERT_NE(in.lilv, nullptr) << logged;
    // The count sees the plugin's own allocations.
    EXPECT_GT(made, 0);
    in.set("volume", 0.7f);
    in.run(1, {});  // the controls applied, as in any first block
    lv2_test_sequence(in.seq, events);
    {
      AllocationCount count;
      lilv_instance_run(in.lilv, kBlock);
      EXPECT_EQ(count.count(), 0);
    }
    std::vector<float> got(in.out.begin(), in.out.begin() + kBlock);
    for (int at = 0; at < kAfter; at += 1024) {
      in.run(1024, {});
      got.insert(got.end(), in.out.begin(), in.out.begin() + 1024);
    }
    EXPECT_TRUE(sounds({got.begin(), got.begin() + kBlock}));
    EXPECT_FALSE(sounds({got.end() - 512, got.end()}));
    if (rate != 48000.0) continue;
    // The reference: the same notes one frame later (after the first block of 1).
    std::vector<device_note> later = notes;
    for (device_note& n : later) ++n.frame;
    std::vector<float> want = engine_alone(in.controls, later, 1 + kBlock + kAfter);
    want.erase(want.begin());
    EXPECT_EQ(first_difference(got, want), -1);
  }
}

// ---- damaged state: one entry at a time, given by the host's retrieve

struct one_entry {
  LV2_URID key;
  const void* value;
  std::size_t size;
  LV2_URID type;
};
const void* retrieve_one(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
  const auto* e = static_cast<const one_entry*>(h);
  if (key != e->key) return nullptr;
  *size = e->size;
  *type = e->type;
  *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  return e->value;
}

// A value's bytes in an allocation of exactly their size, so that a read
// beyond them is caught under AddressSanitizer.
struct stored_bytes {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
  stored_bytes(const void* data, const std::size_t n) : bytes(new std::uint8_t[n]), size(n) {
    if (n) std::memcpy(bytes.get(), data, n);
  }
};

template <typename T>
stored_bytes bytes_of(const T& v) {
  return {&v, sizeof v};
}

stored_bytes float_vector(const LV2_URID child_type, const std::uint32_t child_size, const std::vector<float>& values) {
  std::vector<std::uint8_t> b(sizeof(LV2_Atom_Vector_Body) + values.size() * sizeof(float));
  const LV2_Atom_Vector_Body body{child_size, child_type};
  std::memcpy(b.data(), &body, sizeof body);
  std::memcpy(b.data() + sizeof body, values.data(), values.size() * sizeof(float));
  return {b.data(), b.size()};
}

// Every state key (the plugin's URI, '#', the port's symbol; an array row
// once, under its key) with its first port.
std::vector<std::pair<std::string, int>> state_keys() {
  std::vector<std::pair<std::string, int>> keys;
  const auto& ports = gorlax_lv2_ports();
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const bool array = ports[i].row && ports[i].row->type == param_type::f32_array;
    if (array && ports[i].element != 0) continue;
    const std::string& symbol = ports[i].symbol;
    keys.push_back({array ? symbol.substr(0, symbol.rfind('_')) : symbol, static_cast<int>(i)});
  }
  return keys;
}

// Every damaged value one key can hold: every atom type (and types no host
// knows) at sizes from 0 to 1000 bytes, except a number of the right size
// under a single value's key; numbers that are no value of the port (not
// finite, beyond its range, not whole); vectors of the wrong element type,
// element size or count, or with one element that is no value.
struct damaged {
  std::string name;
  LV2_URID type;
  stored_bytes value;
};
std::vector<damaged> damaged_values(const int port) {
  const lv2_port& p = gorlax_lv2_ports()[port];
  const bool array = p.row && p.row->type == param_type::f32_array;
  const LV2_URID f = lv2_test_map(nullptr, LV2_ATOM__Float), i = lv2_test_map(nullptr, LV2_ATOM__Int),
                 vec = lv2_test_map(nullptr, LV2_ATOM__Vector);
  std::vector<damaged> cases;
  const char* uris[] = {LV2_ATOM__Atom,   LV2_ATOM__Bool,     LV2_ATOM__Chunk,  LV2_ATOM__Double, LV2_ATOM__Event,
                        LV2_ATOM__Float,  LV2_ATOM__Int,      LV2_ATOM__Literal, LV2_ATOM__Long,  LV2_ATOM__Number,
                        LV2_ATOM__Object, LV2_ATOM__Path,     LV2_ATOM__Property, LV2_ATOM__Resource,
                        LV2_ATOM__Blank,  LV2_ATOM__Sequence, LV2_ATOM__Sound,  LV2_ATOM__String, LV2_ATOM__Tuple,
                        LV2_ATOM__URI,    LV2_ATOM__URID,     LV2_ATOM__Vector, LV2_MIDI__MidiEvent,
                        "urn:gorlax:test#unknown"};
  std::vector<LV2_URID> all_types = {0};
  for (const char* u : uris) all_types.push_back(lv2_test_map(nullptr, u));
  const std::uint8_t pattern[1000] = {0xab};
  for (const LV2_URID t : all_types)
    for (const std::size_t size : {0, 1, 3, 4, 8, 12, 48, 1000}) {
      if (!array && (t == f || t == i) && size == 4) continue;
      cases.push_back({"type " + std::to_string(t) + ", " + std::to_string(size) + " bytes", t, {pattern, size}});
    }
  const double beyond = p.max + (p.integer || p.toggled ? 1 : (p.max - p.min) / 100);
  const double below = p.min - (p.integer || p.toggled ? 1 : (p.max - p.min) / 100);
  if (!array) {
    for (const float v : {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, static_cast<float>(beyond),
                          static_cast<float>(below)}) {
      cases.push_back({"float " + std::to_string(v), f, bytes_of(v)});
    }
    for (const std::int32_t v : {INT_MAX, INT_MIN, static_cast<std::int32_t>(std::ceil(beyond)),
                                 static_cast<std::int32_t>(std::floor(below))}) {
      cases.push_back({"int " + std::to_string(v), i, bytes_of(v)});
    }
    if (p.integer || p.toggled) {
      cases.push_back({"float 0.5", f, bytes_of(0.5f)});
    }
  } else {
    const std::size_t n = static_cast<std::size_t>(p.row->count);
    const std::vector<float> good(n, static_cast<float>(p.start));
    std::vector<float> nan_one = good, huge_one = good;
    nan_one[n / 2] = NAN;
    huge_one[n - 1] = 1e30f;
    cases.push_back({"vector of ints", vec, float_vector(i, 4, good)});
    cases.push_back({"vector of 8-byte floats", vec, float_vector(f, 8, good)});
    cases.push_back({"vector one short", vec, float_vector(f, 4, std::vector<float>(n - 1, 0.5f))});
    cases.push_back({"vector one long", vec, float_vector(f, 4, std::vector<float>(n + 1, 0.5f))});
    cases.push_back({"vector with a NaN", vec, float_vector(f, 4, nan_one)});
    cases.push_back({"vector with 1e30", vec, float_vector(f, 4, huge_one)});
  }
  return cases;
}

// A damaged entry under any key is refused with a log line that names the
// key, and nothing the plugin holds changes.
TEST_F(Lv2Host, DamagedStateIsRefusedAndChangesNothing) {
  Instance in(host);
  ASSERT_NE(in.lilv, nullptr);
  in.set("generator", 4);
  in.set("spratz_depth", 12);
  in.set("samplecast_vorfakts_3", 0.25f);
  in.run(16, {});
  const auto* iface =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(in.lilv, LV2_STATE__interface));
  ASSERT_NE(iface, nullptr);
  const saved_state before = save_of(in);
  int checked = 0;
  for (const auto& [key, port] : state_keys()) {
    for (const damaged& c : damaged_values(port)) {
      SCOPED_TRACE(key + ": " + c.name);
      logged.clear();
      one_entry entry{lv2_test_map(nullptr, (std::string(gorlax_lv2_uri) + "#" + key).c_str()), c.value.bytes.get(),
                      c.value.size, c.type};
      EXPECT_NE(iface->restore(lilv_instance_get_handle(in.lilv), retrieve_one, &entry, 0, features),
                LV2_STATE_SUCCESS);
      EXPECT_NE(logged.find("refused"), std::string::npos) << logged;
      EXPECT_NE(logged.find(key), std::string::npos) << logged;
      in.run(16, {});
      ASSERT_EQ(save_of(in), before);
      ++checked;
    }
  }
  EXPECT_GT(checked, 5000);
}

// ---- rates other than 48000 Hz

// At any rate the plugin plays the engine's 48000 Hz sound converted, each
// note mapped onto the engine's frames as the converter maps it, whatever
// the blocks; its latency port reports the converter's delay.
TEST_F(Lv2Host, AtAnyRateItPlaysTheConvertedSoundWithNotesAtTheirFrames) {
  for (const int rate : {22050, 44100, 96000, 192000}) {
    for (const int block : {1, 64, 1000, 4096}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz in blocks of " + std::to_string(block));
      Instance in(host, rate);
      ASSERT_NE(in.lilv, nullptr) << logged;
      in.set("generator", 2);  // SineGrass: a tone with edges
      in.set("volume", 0.7f);
      const std::vector<float> got = in.play(block);
      int latency = -1;
      const std::vector<float> want = converted_alone(in.controls, rate, &latency);
      EXPECT_TRUE(sounds(want));
      EXPECT_EQ(first_difference(got, want), -1);
      EXPECT_EQ(in.controls[lv2_port_latency], static_cast<float>(latency));
      EXPECT_GT(latency, 0);
      EXPECT_LE(latency, lv2_latency_max);
    }
  }
}

// The frequency of a tone from its rising zero crossings (each placed
// between its two samples), from `from` on.
double frequency(const std::vector<float>& s, const std::size_t from, const double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < s.size(); ++i)
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double rms(const std::vector<float>& s, const std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// Note 69 held for a second: SineRobin with an even table from 440 to 440
// Hz plays a sine at 440 Hz. At every rate it is at 440 Hz (within 0.1 %)
// and at the level it has at 48000 Hz (within 1 %).
TEST_F(Lv2Host, Note69IsAt440HzAtTheSameLevelAtEveryRate) {
  double frequency_48000 = 0, level_48000 = 0;
  for (const int rate : {48000, 22050, 44100, 88200, 96000, 192000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    Instance in(host, rate);
    ASSERT_NE(in.lilv, nullptr) << logged;
    in.set("generator", 1);
    in.set("distrib_function", 0);
    in.set("distrib_low", 440);
    in.set("distrib_high", 440);
    std::vector<float> all;
    for (lv2_test_events events = {{0, {0x90, 69, 100}}}; all.size() < static_cast<std::size_t>(rate); events.clear()) {
      in.run(1024, events);
      all.insert(all.end(), in.out.begin(), in.out.begin() + 1024);
    }
    const std::size_t settled = static_cast<std::size_t>(rate / 10);
    const double f = frequency(all, settled, rate);
    const double level = rms(all, settled);
    if (rate == 48000) {
      frequency_48000 = f;
      level_48000 = level;
    }
    EXPECT_NEAR(f, 440.0, 0.44);
    EXPECT_NEAR(f, frequency_48000, frequency_48000 * 1e-4);  // the same tone, not only near 440
    EXPECT_GT(level, 0.1);
    EXPECT_NEAR(level, level_48000, level_48000 / 100);
  }
}

// A rate the converter cannot take is logged, and the plugin plays silence
// and reports no latency.
TEST_F(Lv2Host, AnUnplayableRateIsLoggedAndSilent) {
  for (const double rate : {8000.0, 384000.0, 44100.5}) {
    SCOPED_TRACE(rate);
    logged.clear();
    Instance in(host, rate);
    ASSERT_NE(in.lilv, nullptr);
    EXPECT_NE(logged.find("gorlax stays silent"), std::string::npos) << logged;
    EXPECT_FALSE(sounds(in.play(1000)));
    EXPECT_EQ(in.controls[lv2_port_latency], 0.0f);
  }
}

}  // namespace
