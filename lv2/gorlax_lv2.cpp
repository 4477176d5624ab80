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
#include "engine/gorlax_rate_convert.h"
#include "generators/gorlax_generators.h"
#include "lv2/gorlax_lv2_ports.h"

namespace {

// Every instance starts its random source here, so that a session renders
// the same samples each time it is played or bounced.
constexpr unsigned kSeed = 1;
// Notes kept before the frames up to them are rendered: a block with more
// is rendered in pieces, so no note is ever dropped.
constexpr int kNoteChunk = 1024;

struct urids {
  LV2_URID atom_sequence, atom_float, atom_int, atom_vector, midi_event;
};

// A row's state key: the plugin's URI, '#', the row's port symbol (without
// an array's element number).
std::string state_key(const lv2_port& p) {
  std::string s = p.symbol;
  if (p.row && p.row->type == param_type::f32_array) s.erase(s.rfind('_'));
  return std::string(gorlax_lv2_uri) + "#" + s;
}

// The longest block the rate converter renders at once; longer ones it
// takes in pieces.
constexpr int kLargestBlock = 4096;

struct Plugin {
  gorlax_engine* engine = nullptr;
  // The engine's 48000 Hz sound at the host's rate (null: a rate it cannot
  // play, logged at instantiate; the plugin is then silent).
  rate_convert* convert = nullptr;
  LV2_Log_Logger logger{};
  LV2_URID_Unmap* unmap = nullptr;  // optional: type names in log lines
  urids u{};
  std::vector<const void*> port_buffers;
  // Audio thread: the port values applied last (NaN: none yet, so the first
  // run applies every port).
  std::vector<float> applied;
  // Set by restore for each port it restored, cleared by the next run. A
  // host keeps port values of its own beside the plugin's state (Ardour in
  // its session file, jalv in its state folder), or has none (jalv loading
  // Ardour's state folder) and leaves its ports at their defaults. So the
  // next run takes a port still at its default as applied without applying
  // it - the restored value holds until the port moves - and applies any
  // other value: the host's own, which its controls show (it differs from
  // the state only when the host saved a control's new value before the
  // plugin had run with it).
  std::vector<char> restored;
  // Each control port's default as the bundle describes it: what a fresh
  // engine holds, within the port's range.
  std::vector<float> defaults;
  // Written by run and restore, read by save (which a host may call while
  // run goes on): what the engine holds for each control port.
  std::unique_ptr<std::atomic<float>[]> held;
  std::vector<LV2_URID> keys;  // state key of each port (0: none)
  midi_parser parser;
  // Audio thread, within one run: the block's output, the frames of it
  // rendered so far, the notes waiting for their frames (relative to the
  // block) and the frame of the event being parsed.
  float* out = nullptr;
  int rendered = 0;
  device_note notes[kNoteChunk];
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
    if (pl->restored[i]) {
      pl->restored[i] = 0;
      if (v == pl->defaults[i]) {
        pl->applied[i] = v;
        continue;
      }
    }
    if (!std::isfinite(v) || v == pl->applied[i]) continue;
    pl->applied[i] = v;
    apply(pl, i, gorlax_lv2_port_value(ports[i], v));
  }
}

// The converter's source: the engine's inner frames with their notes.
void render_inner(void* ctx, float* inner, const int frames, const device_note* notes, const int count) {
  gorlax_engine_run(static_cast<gorlax_engine*>(ctx), inner, frames, notes, count);
}

// Audio thread: renders the block's frames from `rendered` up to `to`
// (through the converter) with the waiting notes before `to` at their
// frames. Notes at `to` wait for the frames from `to` on; when every
// waiting note lies at `to` (more notes at one frame than the array holds)
// they are applied at once, before anything of frame `to` is rendered (at
// 48000 Hz exactly there; at another rate up to two of the engine's frames
// before the inner frame the converter would map them to).
void render_to(Plugin* pl, const int to) {
  int before = 0;
  while (before < pl->note_count && pl->notes[before].frame < to) ++before;
  for (int i = 0; i < before; ++i) pl->notes[i].frame -= pl->rendered;
  if (to > pl->rendered)
    rate_convert_run(pl->convert, pl->out + pl->rendered, to - pl->rendered, pl->notes, before, render_inner,
                     pl->engine);
  pl->rendered = to;
  if (before == 0 && pl->note_count > 0) {
    for (int i = 0; i < pl->note_count; ++i) pl->notes[i].frame = 0;
    gorlax_engine_run(pl->engine, pl->out + to, 0, pl->notes, pl->note_count);
    pl->note_count = 0;
    return;
  }
  std::copy(pl->notes + before, pl->notes + pl->note_count, pl->notes);
  pl->note_count -= before;
}

void take_note(void* ctx, const midi_event e) {
  Plugin* pl = static_cast<Plugin*>(ctx);
  // Controllers are the host's business: it maps them onto the control ports.
  if (e.action == midi_action::controller) return;
  if (pl->note_count == kNoteChunk) render_to(pl, pl->note_frame);
  pl->notes[pl->note_count++] = {pl->note_frame, e};
}

// Audio thread: the MIDI events of the block's sequence as notes at their
// frames (in order, within 0 ... n - 1), every one of them. Time stamps are
// audio frames whatever the sequence's unit field says: the atom
// specification lets a host leave it 0 where the unit is known from the
// context, and in run() it is, so hosts leave it unset (Ardour leaves what
// was in memory). Every event is checked to lie within the sequence before
// it is read.
void collect_notes(Plugin* pl, const LV2_Atom_Sequence* seq, const int n) {
  if (!seq || seq->atom.type != pl->u.atom_sequence || seq->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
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
  if (const LV2_Feature* unmap = feature(features, LV2_URID__unmap)) pl->unmap = static_cast<LV2_URID_Unmap*>(unmap->data);
  LV2_URID_Map* map = map_feature ? static_cast<LV2_URID_Map*>(map_feature->data) : nullptr;
  lv2_log_logger_init(&pl->logger, map, log ? static_cast<LV2_Log_Log*>(log->data) : nullptr);
  if (!map) {
    lv2_log_error(&pl->logger, "gorlax: the host gives no urid:map, which the plugin requires\n");
    return nullptr;
  }
  pl->u = {map->map(map->handle, LV2_ATOM__Sequence),  map->map(map->handle, LV2_ATOM__Float),
           map->map(map->handle, LV2_ATOM__Int),       map->map(map->handle, LV2_ATOM__Vector),
           map->map(map->handle, LV2_MIDI__MidiEvent)};

  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  pl->port_buffers.assign(ports.size(), nullptr);
  pl->applied.assign(ports.size(), NAN);
  pl->restored.assign(ports.size(), 0);
  pl->defaults.assign(ports.size(), 0.0f);
  pl->held.reset(new std::atomic<float>[ports.size()]);
  pl->keys.assign(ports.size(), 0);
  pl->engine = gorlax_engine_create(kSeed);
  if (!pl->engine) {
    lv2_log_error(&pl->logger, "gorlax: no further engine can be made in this process\n");
    return nullptr;
  }
  GorlaxEngineScope scope(pl->engine);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const double fresh = held_value(ports[i]);
    pl->held[i].store(static_cast<float>(fresh), std::memory_order_relaxed);
    pl->defaults[i] = static_cast<float>(gorlax_lv2_port_default(ports[i], fresh));
    if (i >= lv2_port_volume) pl->keys[i] = map->map(map->handle, state_key(ports[i]).c_str());
  }
  std::string why = "gorlax plays at whole numbers of Hz";
  const long whole = std::lround(rate);
  if (std::isfinite(rate) && std::fabs(rate - static_cast<double>(whole)) < 1e-6 && whole > 0 && whole < 1000000)
    pl->convert = rate_convert_create(static_cast<int>(whole), kLargestBlock, rate_convert_timing::live, &why);
  if (!pl->convert)
    lv2_log_error(&pl->logger, "gorlax: the host runs at %g Hz: %s; gorlax stays silent\n", rate, why.c_str());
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
  if (float* latency = static_cast<float*>(const_cast<void*>(pl->port_buffers[lv2_port_latency])))
    *latency = pl->convert ? static_cast<float>(rate_convert_latency(pl->convert)) : 0.0f;
  const int n = static_cast<int>(std::min<uint32_t>(frames, 1u << 30));
  if (!out || n == 0) return;
  if (!pl->convert) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  GorlaxEngineScope scope(pl->engine);
  apply_controls(pl);
  pl->out = out;
  pl->rendered = 0;
  pl->note_count = 0;
  collect_notes(pl, static_cast<const LV2_Atom_Sequence*>(pl->port_buffers[lv2_port_midi]), n);
  render_to(pl, n);
}

// A new stream: the converter starts afresh (its filter empty, its clocks
// at 0).
void activate(LV2_Handle h) {
  Plugin* pl = static_cast<Plugin*>(h);
  if (pl->convert) rate_convert_reset(pl->convert);
}

void cleanup(LV2_Handle h) {
  Plugin* pl = static_cast<Plugin*>(h);
  rate_convert_destroy(pl->convert);
  gorlax_engine_destroy(pl->engine);
  delete pl;
}

// ---- state: one property per row (an array row as one vector of floats),
// plus the volume and the generator, each as the engine holds it

// Elements of an array row that the state holds (Samplecast's ten factors).
constexpr int kMaxElements = 64;

// The elements of an array row that the state holds.
std::size_t state_elements(const gorlax_param& row) { return static_cast<std::size_t>(std::min(row.count, kMaxElements)); }

struct float_vector {
  LV2_Atom_Vector_Body body;
  float values[kMaxElements];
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
      const std::size_t count = state_elements(*p.row);
      for (std::size_t k = 0; k < count; ++k) vec.values[k] = pl->held[i + k].load(std::memory_order_relaxed);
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

// Why a stored value cannot be port p's value, or null when it can: a
// finite number within the port's range, whole for integer and toggled
// ports.
const char* refusal(const lv2_port& p, const double v) {
  if (!std::isfinite(v)) return "not a finite number";
  if (v < p.min || v > p.max) return "outside the port's range";
  if ((p.integer || p.toggled) && v != std::round(v)) return "not a whole number";
  return nullptr;
}

// A type's URI for a log line, or its number when the host gives no unmap.
std::string type_name(const Plugin* pl, const LV2_URID type) {
  const char* uri = pl->unmap ? pl->unmap->unmap(pl->unmap->handle, type) : nullptr;
  return uri ? uri : "type " + std::to_string(type);
}

// Logs why a stored value of port p is refused, if it is; true when not.
bool acceptable(Plugin* pl, const lv2_port& p, const double v) {
  const char* why = refusal(p, v);
  if (why)
    lv2_log_error(&pl->logger, "gorlax: the state's %s (%g) is refused: %s (%g ... %g); %s keeps its value\n",
                  p.symbol.c_str(), v, why, p.min, p.max, p.symbol.c_str());
  return !why;
}

// Restores port i from an acceptable stored number, or logs that the
// generator's setter kept its value. The next run takes the port's value as
// applied without applying it (see Plugin::restored).
bool restore_value(Plugin* pl, const int i, const double v) {
  const lv2_port& p = gorlax_lv2_ports()[i];
  apply(pl, i, gorlax_lv2_port_value(p, static_cast<float>(v)));
  pl->restored[i] = 1;
  const float held = pl->held[i].load(std::memory_order_relaxed);
  if (held == static_cast<float>(v)) return true;
  lv2_log_error(&pl->logger, "gorlax: the state's %s (%g) is refused by the generator; %s keeps %g\n",
                p.symbol.c_str(), v, p.symbol.c_str(), static_cast<double>(held));
  return false;
}

// One stored property: the number of a single-valued port (an atom:Float
// or atom:Int), or the elements of an array row (an atom:Vector of exactly
// its count of floats, taken only when every element is acceptable).
// Anything else is refused with a log line; nothing is read beyond `size`.
bool restore_key(Plugin* pl, const int i, const void* value, const std::size_t size, const LV2_URID type) {
  const lv2_port& p = gorlax_lv2_ports()[i];
  const bool array = p.row && p.row->type == param_type::f32_array;
  if (!array && type == pl->u.atom_float && size == sizeof(float)) {
    float v;
    std::memcpy(&v, value, sizeof v);
    return acceptable(pl, p, v) && restore_value(pl, i, v);
  }
  if (!array && type == pl->u.atom_int && size == sizeof(std::int32_t)) {
    std::int32_t v;
    std::memcpy(&v, value, sizeof v);
    return acceptable(pl, p, v) && restore_value(pl, i, v);
  }
  const std::size_t count = array ? state_elements(*p.row) : 0;
  LV2_Atom_Vector_Body body{};
  if (array && type == pl->u.atom_vector && size == sizeof body + count * sizeof(float)) {
    std::memcpy(&body, value, sizeof body);
    if (body.child_type == pl->u.atom_float && body.child_size == sizeof(float)) {
      float v[kMaxElements];
      std::memcpy(v, static_cast<const std::uint8_t*>(value) + sizeof body, count * sizeof(float));
      bool good = true;
      for (std::size_t k = 0; k < count; ++k) good = acceptable(pl, gorlax_lv2_ports()[i + k], v[k]) && good;
      if (!good) return false;
      for (std::size_t k = 0; k < count; ++k) good = restore_value(pl, i + static_cast<int>(k), v[k]) && good;
      return good;
    }
  }
  const std::string key = array ? p.symbol.substr(0, p.symbol.rfind('_')) : p.symbol;
  lv2_log_error(&pl->logger, "gorlax: the state's %s is refused: %s of %zu bytes where %s was saved; it keeps its value\n",
                key.c_str(), type_name(pl, type).c_str(), size,
                array ? "an atom:Vector of floats" : "an atom:Float or atom:Int");
  return false;
}

// Every setting found in the state; one that is missing (an older session)
// keeps its value, one that is damaged is refused with a log line and keeps
// its value too, the others are restored.
LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  Plugin* pl = static_cast<Plugin*>(h);
  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  GorlaxEngineScope scope(pl->engine);
  bool all = true;
  for (std::size_t i = lv2_port_volume; i < ports.size(); ++i) {
    const lv2_port& p = ports[i];
    if (p.row && p.row->type == param_type::f32_array && p.element != 0) continue;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, pl->keys[i], &size, &type, &flags);
    if (value) all = restore_key(pl, static_cast<int>(i), value, size, type) && all;
  }
  return all ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

const void* extension_data(const char* uri) {
  static const LV2_State_Interface state{save, restore};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor = {gorlax_lv2_uri, instantiate, connect_port, activate, run, nullptr, cleanup,
                                   extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(const uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
