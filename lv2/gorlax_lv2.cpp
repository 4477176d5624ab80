// The LV2 instrument: one engine per instance, its ports from the parameter
// tables (lv2/gorlax_lv2_ports), notes from an atom MIDI sequence at their
// frames, the LV2 state extension for every setting. The only exported
// symbol is lv2_descriptor (lv2/gorlax_lv2.map).
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/gorlax_trace.h"
#include "engine/gorlax_instance.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_generators.h"
#include "lv2/gorlax_lv2_ports.h"

namespace {

// Every instance starts its random source here, so that a session renders
// the same samples each time it is played or bounced.
constexpr unsigned kSeed = 1;
// Notes taken from one block's sequence; further ones are dropped.
constexpr int kMaxNotes = 512;

struct urids {
  LV2_URID atom_sequence, atom_float, atom_int, atom_vector, atom_frame_time, midi_event;
};

// A row's state key: the plugin's URI, '#', the row's port symbol (without
// an array's element number).
std::string state_key(const lv2_port& p) {
  std::string s = p.symbol;
  if (p.row && p.row->type == param_type::f32_array) s.erase(s.rfind('_'));
  return std::string(gorlax_lv2_uri) + "#" + s;
}

struct Plugin {
  gorlax_engine* engine = nullptr;
  bool playing_rate = false;  // the host's rate is 48000
  LV2_Log_Logger logger{};
  urids u{};
  std::vector<const void*> port_buffers;
  // Audio thread: the port values applied last (NaN: none yet, so the first
  // run applies every port).
  std::vector<float> applied;
  // Written by run and restore, read by save (which a host may call while
  // run goes on): what the engine holds for each control port.
  std::unique_ptr<std::atomic<float>[]> held;
  std::vector<LV2_URID> keys;  // state key of each port (0: none)
  midi_parser parser;
  device_note notes[kMaxNotes];
  int note_count = 0;
  int note_frame = 0;
};

const LV2_Feature* feature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i];
  return nullptr;
}

double held_value(const lv2_port& p) {
  switch (p.kind) {
    case lv2_port_kind::volume: return get_mix_volume();
    case lv2_port_kind::generator: {
      for (int g = 0; g < generator_count; ++g)
        if (generator_number_at(g) == get_current_sound_func()) return g;
      return 0;
    }
    case lv2_port_kind::param: return gorlax_param_get(*p.row, p.element);
    default: return 0;
  }
}

// Hands one control value to the engine (inside the instance's scope) and
// records what the engine holds afterwards.
void apply(Plugin* pl, const int index, const double value) {
  const lv2_port& p = gorlax_lv2_ports()[index];
  switch (p.kind) {
    case lv2_port_kind::volume: set_mix_volume(static_cast<float>(value)); break;
    case lv2_port_kind::generator: {
      const int number = generator_number_at(static_cast<int>(value));
      if (number != get_current_sound_func()) misch_select_generator(number);
      break;
    }
    case lv2_port_kind::param: gorlax_param_set(*p.row, value, p.element); break;
    default: return;
  }
  pl->held[index].store(static_cast<float>(held_value(p)), std::memory_order_relaxed);
}

// Audio thread: every control port whose value changed since the last run.
// Values that are not finite are ignored.
void apply_controls(Plugin* pl) {
  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  for (int i = lv2_port_volume; i < static_cast<int>(ports.size()); ++i) {
    const float* buf = static_cast<const float*>(pl->port_buffers[i]);
    if (!buf) continue;
    const float v = *buf;
    if (!std::isfinite(v) || v == pl->applied[i]) continue;
    pl->applied[i] = v;
    apply(pl, i, gorlax_lv2_port_value(ports[i], v));
  }
}

void take_note(void* ctx, const midi_event e) {
  Plugin* pl = static_cast<Plugin*>(ctx);
  // Controllers are the host's business: it maps them onto the control ports.
  if (e.action == midi_action::controller || pl->note_count >= kMaxNotes) return;
  pl->notes[pl->note_count++] = {pl->note_frame, e};
}

// Audio thread: the MIDI events of the block's sequence as notes at their
// frames (in order, within 0 ... n - 1). Every event is checked to lie
// within the sequence before it is read.
void collect_notes(Plugin* pl, const LV2_Atom_Sequence* seq, const int n) {
  pl->note_count = 0;
  if (!seq || seq->atom.type != pl->u.atom_sequence || seq->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
  if (seq->body.unit != 0 && seq->body.unit != pl->u.atom_frame_time) return;
  const std::uint8_t* at = reinterpret_cast<const std::uint8_t*>(&seq->body) + sizeof(LV2_Atom_Sequence_Body);
  const std::uint8_t* end = reinterpret_cast<const std::uint8_t*>(&seq->body) + seq->atom.size;
  int frame = 0;
  while (end - at >= static_cast<std::ptrdiff_t>(sizeof(LV2_Atom_Event))) {
    const LV2_Atom_Event* ev = reinterpret_cast<const LV2_Atom_Event*>(at);
    const std::size_t room = static_cast<std::size_t>(end - at) - sizeof(LV2_Atom_Event);
    if (ev->body.size > room) return;
    const std::int64_t t = ev->time.frames;
    frame = static_cast<int>(std::clamp<std::int64_t>(t, frame, n - 1));
    if (ev->body.type == pl->u.midi_event) {
      pl->note_frame = frame;
      gorlax_midi_parse(&pl->parser, reinterpret_cast<const std::uint8_t*>(ev + 1), ev->body.size, take_note, pl);
    }
    const std::size_t step = (sizeof(LV2_Atom_Event) + ev->body.size + 7u) & ~std::size_t{7};
    if (step > static_cast<std::size_t>(end - at)) return;
    at += step;
  }
}

LV2_Handle instantiate(const LV2_Descriptor*, const double rate, const char*, const LV2_Feature* const* features) {
  // Nothing the engine traces may reach the host's output.
  gtrace_silence(true);
  std::unique_ptr<Plugin> pl(new (std::nothrow) Plugin);
  if (!pl) return nullptr;
  const LV2_Feature* log = feature(features, LV2_LOG__log);
  const LV2_Feature* map_feature = feature(features, LV2_URID__map);
  LV2_URID_Map* map = map_feature ? static_cast<LV2_URID_Map*>(map_feature->data) : nullptr;
  lv2_log_logger_init(&pl->logger, map, log ? static_cast<LV2_Log_Log*>(log->data) : nullptr);
  if (!map) {
    lv2_log_error(&pl->logger, "gorlax: the host gives no urid:map, which the plugin requires\n");
    return nullptr;
  }
  pl->u = {map->map(map->handle, LV2_ATOM__Sequence),  map->map(map->handle, LV2_ATOM__Float),
           map->map(map->handle, LV2_ATOM__Int),       map->map(map->handle, LV2_ATOM__Vector),
           map->map(map->handle, LV2_ATOM__frameTime), map->map(map->handle, LV2_MIDI__MidiEvent)};

  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  pl->port_buffers.assign(ports.size(), nullptr);
  pl->applied.assign(ports.size(), NAN);
  pl->held.reset(new std::atomic<float>[ports.size()]);
  pl->keys.assign(ports.size(), 0);
  pl->engine = gorlax_engine_create(kSeed);
  if (!pl->engine) {
    lv2_log_error(&pl->logger, "gorlax: no further engine can be made in this process\n");
    return nullptr;
  }
  GorlaxEngineScope scope(pl->engine);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    pl->held[i].store(static_cast<float>(held_value(ports[i])), std::memory_order_relaxed);
    if (i >= lv2_port_volume) pl->keys[i] = map->map(map->handle, state_key(ports[i]).c_str());
  }
  pl->playing_rate = rate == 48000.0;
  if (!pl->playing_rate)
    lv2_log_error(&pl->logger,
                  "gorlax: the host runs at %.0f Hz; gorlax plays only at 48000 Hz and stays silent at any other "
                  "rate\n",
                  rate);
  return pl.release();
}

void connect_port(LV2_Handle h, const uint32_t port, void* data) {
  Plugin* pl = static_cast<Plugin*>(h);
  if (port < pl->port_buffers.size()) pl->port_buffers[port] = data;
}

// Audio thread: no allocation, no file, no print; the setters and the
// engine's run take only the instance's own engine lock.
void run(LV2_Handle h, const uint32_t frames) {
  Plugin* pl = static_cast<Plugin*>(h);
  float* out = static_cast<float*>(const_cast<void*>(pl->port_buffers[lv2_port_out]));
  if (float* latency = static_cast<float*>(const_cast<void*>(pl->port_buffers[lv2_port_latency]))) *latency = 0.0f;
  const int n = static_cast<int>(std::min<uint32_t>(frames, 1u << 30));
  if (!out || n == 0) return;
  if (!pl->playing_rate) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  GorlaxEngineScope scope(pl->engine);
  apply_controls(pl);
  collect_notes(pl, static_cast<const LV2_Atom_Sequence*>(pl->port_buffers[lv2_port_midi]), n);
  gorlax_engine_run(pl->engine, out, n, pl->notes, pl->note_count);
}

void cleanup(LV2_Handle h) {
  Plugin* pl = static_cast<Plugin*>(h);
  gorlax_engine_destroy(pl->engine);
  delete pl;
}

// ---- state: one property per row (an array row as one vector of floats),
// plus the volume and the generator, each as the engine holds it

struct float_vector {
  LV2_Atom_Vector_Body body;
  float values[64];
};

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  Plugin* pl = static_cast<Plugin*>(h);
  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const lv2_port& p = ports[i];
    const float v = pl->held[i].load(std::memory_order_relaxed);
    if (p.row && p.row->type == param_type::f32_array) {
      if (p.element != 0) continue;
      float_vector vec{{sizeof(float), pl->u.atom_float}, {}};
      const int count = std::min(p.row->count, 64);
      for (int k = 0; k < count; ++k) vec.values[k] = pl->held[i + k].load(std::memory_order_relaxed);
      store(handle, pl->keys[i], &vec, sizeof vec.body + count * sizeof(float), pl->u.atom_vector, flags);
    } else if (p.integer || p.toggled) {
      const std::int32_t x = static_cast<std::int32_t>(std::lround(v));
      store(handle, pl->keys[i], &x, sizeof x, pl->u.atom_int, flags);
    } else {
      store(handle, pl->keys[i], &v, sizeof v, pl->u.atom_float, flags);
    }
  }
  return LV2_STATE_SUCCESS;
}

// One stored value of port i: as the port would give it, so that the next
// run does not apply the port's older value over it.
void restore_value(Plugin* pl, const int i, const float v) {
  if (!std::isfinite(v)) return;
  const lv2_port& p = gorlax_lv2_ports()[i];
  pl->applied[i] = v;
  apply(pl, i, gorlax_lv2_port_value(p, v));
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  Plugin* pl = static_cast<Plugin*>(h);
  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  GorlaxEngineScope scope(pl->engine);
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const lv2_port& p = ports[i];
    if (p.row && p.row->type == param_type::f32_array && p.element != 0) continue;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, pl->keys[i], &size, &type, &flags);
    if (!value) continue;  // an older session without this setting keeps the current value
    if (type == pl->u.atom_float && size == sizeof(float)) {
      restore_value(pl, static_cast<int>(i), *static_cast<const float*>(value));
    } else if (type == pl->u.atom_int && size == sizeof(std::int32_t)) {
      restore_value(pl, static_cast<int>(i), static_cast<float>(*static_cast<const std::int32_t*>(value)));
    } else if (type == pl->u.atom_vector && size >= sizeof(LV2_Atom_Vector_Body)) {
      const LV2_Atom_Vector_Body* body = static_cast<const LV2_Atom_Vector_Body*>(value);
      if (body->child_type != pl->u.atom_float || body->child_size != sizeof(float)) continue;
      const std::size_t count = (size - sizeof *body) / sizeof(float);
      const float* values = reinterpret_cast<const float*>(body + 1);
      for (std::size_t k = 0; k < count && k < static_cast<std::size_t>(p.row->count); ++k)
        restore_value(pl, static_cast<int>(i + k), values[k]);
    }
  }
  return LV2_STATE_SUCCESS;
}

const void* extension_data(const char* uri) {
  static const LV2_State_Interface state{save, restore};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor = {gorlax_lv2_uri, instantiate, connect_port, nullptr, run, nullptr, cleanup,
                                   extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(const uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
