/*
 * Builds the table of the six generators and the adapters it points to, which turn a voice slot
 * into that generator's per-voice record in the calling thread's synthesis context. Every record
 * lookup goes through generator_states_in_use, so the same entry serves any context that has
 * generator state. The file also creates and destroys one context's generator state, installs the
 * default context's state during static initialisation, and adds the multi-voice "apart" passes to
 * three entries. Lookups by list position or generator number, and the panel hook installer, work
 * on the same table.
 */
#include "generators/gorlax_generators.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_generator_states.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"

// The per-voice records of one synthesis context, one array per record
// type, all fields 0 at start and never reset. Used only under the engine
// lock.
struct generator_voice_records {
  // One record per voice slot. std::get by type works only because each of the six record types
  // appears once in the tuple; two generators sharing a record type would fail to compile.
  template <typename Record>
  using slots = std::array<Record, generator_num_voices>;
  std::tuple<slots<chain_params>, slots<sine_robin_params>, slots<sine_grass_params>, slots<nadelper_params>,
             slots<samplecast_params>, slots<spratz_params>>
      of{};
};

namespace {

// The records of type Record in the context in use.
template <typename Record>
Record* voice_records() {
  // Each call does one thread-local context read, so a per-sample caller should keep the returned
  // pointer rather than call again.
  return std::get<generator_voice_records::slots<Record>>(generator_states_in_use().records->of).data();
}

// No range check: slot must lie in 0 ... generator_num_voices - 1, as the mixer passes it.
template <typename Record, void (*Select)(Record*)>
void select_slot(const int slot) {
  Select(&voice_records<Record>()[slot]);
}

template <typename Record, void (*Print)(Record*)>
void print_slot(const int slot) {
  Print(&voice_records<Record>()[slot]);
}

// The checked lookup behind the public generator_*_record getters: any slot outside 0 ... 15, for
// example -1 or 16, gives null.
template <typename Record>
Record* record_of(const int slot) {
  if (slot < 0 || slot >= generator_num_voices) return nullptr;
  return &voice_records<Record>()[slot];
}

// The records of the given slots.
template <typename Record>
void records_of(const int* slots, const int count, Record** out) {
  // The array base is fetched once for all voices, so a pass costs one context read; the slots
  // themselves are not checked.
  Record* const records = voice_records<Record>();
  for (int v = 0; v < count; ++v) out[v] = &records[slots[v]];
}

// Output thread, inside the mixer's block: no allocation, no locking.
void chain_voices(const int* slots, const int count, const int length, float* mix, float* scratch) {
  // A fixed stack array of generator_num_voices pointers keeps the output thread free of
  // allocation, so count must not exceed 16.
  chain_params* records[generator_num_voices];
  records_of(slots, count, records);
  makeChainVoices(records, count, length, mix, scratch, samp_rate_jack);
}

void chain_voices_apart(const int* slots, const int count, const int length, float* scratch, float* const* apart) {
  chain_params* records[generator_num_voices];
  records_of(slots, count, records);
  // The one scratch buffer goes in as both the mix and the scratch argument, and each voice's
  // block goes to apart in the order of slots.
  makeChainVoices(records, count, length, scratch, scratch, samp_rate_jack, apart);
}

// Output thread, inside the mixer's block: no allocation, no locking.
void sine_robin_voices(const int* slots, const int count, const int length, float* mix, float* scratch) {
  sine_robin_params* records[generator_num_voices];
  records_of(slots, count, records);
  makeSineRobinVoices(records, count, length, mix, scratch, samp_rate_jack);
}

void sine_robin_voices_apart(const int* slots, const int count, const int length, float* scratch,
                             float* const* apart) {
  sine_robin_params* records[generator_num_voices];
  records_of(slots, count, records);
  makeSineRobinVoices(records, count, length, scratch, scratch, samp_rate_jack, apart);
}

// Output thread, inside the mixer's block: no allocation, no locking.
void samplecast_voices(const int* slots, const int count, const int length, float* mix, float* scratch) {
  samplecast_params* records[generator_num_voices];
  records_of(slots, count, records);
  makeSamplecastVoices(records, count, length, mix, scratch);
}

void samplecast_voices_apart(const int* slots, const int count, const int length, float* scratch,
                             float* const* apart) {
  samplecast_params* records[generator_num_voices];
  records_of(slots, count, records);
  makeSamplecastVoices(records, count, length, scratch, scratch, apart);
}

// ---- note-on initialisers: Chain, SineRobin and Nadelper take the key as a
// position between 12 and 131, the others as a frequency.

float key_position(const int note) { return static_cast<float>(note); }

// The note index itself is the key position, passed with the range 12 ... 131; note 60, for
// example, becomes 60.0f.
void chain_note_on(const int note) { chain_set_freq_from_klavier(key_position(note), 12.0f, 131.0f); }

void sine_robin_note_on(const int note) { sine_robin_init_values_form_klavier(key_position(note), 12.0f, 131.0f); }

// SineGrass takes a frequency, so note must be a valid index into freqs_by_index.
void sine_grass_note_on(const int note) { sine_grass_init_values(freqs_by_index[note], samp_rate_jack); }

void nadelper_note_on(const int note) {
  nadelper_set_freq_from_klavier(key_position(note), 12.0f, 131.0f);
  nadelper_init_values_locked();
}

// Values are reset first and the frequency set afterwards, within the range from the first to the
// last entry of freqs_by_index.
void samplecast_note_on(const int note) {
  samplecast_init_values();
  samplecast_set_freq_from_klavier(freqs_by_index[note], freqs_by_index[0],
                                   freqs_by_index[klavier_max_freq_array_size - 1]);
}

// Unlike Samplecast, the frequency range comes from the keyboard's own minimum and maximum rather
// than from the ends of the table.
void spratz_note_on(const int note) {
  const float freq = freqs_by_index[note];
  spratz_init_values();
  spratz_set_freq_from_klavier(freq, klavierGetMinFreq(), klavierGetMaxFreq());
  gtrace("SPRATZ_FREQ = %f\n", static_cast<double>(freq));
}

// ---- the terminal's submenu lines

void chain_print_settings() {
  // The first line lists the submenu's commands with empty values, the second the same commands
  // with the current values.
  gtrace("////\n - Chain\n[chde=][chsi=][chmo=]\n////\n");
  gtrace("////\n - Chain\n[chde=%f][chsi=%f][chmo=%i]\n////\n", get_chain_delta(), get_sined_chain_freq(),
         get_chain_mode());
}

void sine_robin_print_settings() {
  // Float getters are cast to double because printf-style varargs take %f as a double.
  gtrace("////\n - Sine Robin\n[srdc=%f][srdh=%f][srdhf=%f][srdhff=%f][srdl=%i][srdh=%i][srdf=%i]\n////\n",
         static_cast<double>(sine_robin_get_distrib_center()), static_cast<double>(sine_robin_get_distrib_height()),
         static_cast<double>(sine_robin_get_distrib_height_fine()),
         static_cast<double>(sine_robin_get_distrib_height_fine_frac()), sine_robin_get_distrib_low(),
         sine_robin_get_distrib_high(), sine_robin_get_distrib_function());
}

void sine_grass_print_settings() {
  gtrace("////\n - SineGrass\n[grmo=%i][grhf=%f][grll=%f]\n////\n", sine_grass_get_grass_mowed(),
         static_cast<double>(sine_grass_get_grass_hill_fraction()),
         static_cast<double>(sine_grass_get_lawn_length_variation_frac()));
}

void nadelper_print_settings() {
  gtrace("////\n - Nadelper\n[npmnf=%i][npns=%f][npnf=%i][nphf=%i][npfss=%i][nprs=%i][nprr=%i]\n////\n",
         nadelper_get_max_num_freqs(), static_cast<double>(nadelper_get_nadel_size()), nadelper_get_num_freqs(),
         nadelper_get_highest_freq(), nadelper_get_freq_step_size(), nadelper_get_random_step_size_active(),
         nadelper_get_step_size_random_range());
}

void samplecast_print_settings() {
  gtrace("////\n - Samplecast\n");
  // One field per register, with the register index in the command word, followed by a single line
  // break.
  for (int i = 0; i < samplecast_num_registers; ++i)
    gtrace("[scvf%i=%f]", i, static_cast<double>(samplecast_get_vorfakts(i)));
  gtrace("\n");
  gtrace("[scin=%f][scmd=%i][scmo=%i]\n", static_cast<double>(samplecast_get_init_value()), samplecast_get_mode(),
         samplecast_get_mode_opt());
}

void spratz_print_settings() {
  gtrace("////\n - Spratz\n[y_fact=%f][x_fact=%f][depth=%f][samplerate=%f]\n////\n",
         static_cast<double>(spratz_get_y_fact()), static_cast<double>(spratz_get_x_fact()),
         static_cast<double>(spratz_get_depth()), static_cast<double>(spratz_get_samplerate()));
}

// Not const: the self-control slot is filled in by the panels.
generator_entry generators[generator_count] = {
    {1, "Chain", "chai", "chain", select_slot<chain_params, chain_set_params>, chain_refresh_parameters,
     [](const int length, float* out) { makeChains(length, out, samp_rate_jack); }, chain_voices, chain_note_on, nullptr,
     chain_print_settings, chain_set_self_control, chain_param_table},
    {3, "SineRobin", "robi", "sine_robin", select_slot<sine_robin_params, sine_robin_set_params>,
     sine_robin_refresh_parameters,
     [](const int length, float* out) { makeSineRobin(length, out, samp_rate_jack); }, sine_robin_voices, sine_robin_note_on,
     print_slot<sine_robin_params, print_params_sine_robin>, sine_robin_print_settings, sine_robin_set_self_control, sine_robin_param_table},
    {4, "SineGrass", "gras", "sine_grass", select_slot<sine_grass_params, sine_grass_set_params>,
     sine_grass_refresh_parameters, makeSineGrass, nullptr, sine_grass_note_on,
     print_slot<sine_grass_params, print_params_sine_grass>, sine_grass_print_settings, sine_grass_set_self_control, sine_grass_param_table},
    {5, "Nadelper", "nade", "nadelper", select_slot<nadelper_params, nadelper_set_params>,
     nadelper_refresh_parameters, makeNadelper, nullptr, nadelper_note_on,
     print_slot<nadelper_params, print_params_nadelper>, nadelper_print_settings, nadelper_set_self_control, nadelper_param_table},
    {6, "Samplecast", "samp", "samplecast", select_slot<samplecast_params, samplecast_set_params>,
     samplecast_refresh_parameters, makeSamplecast, samplecast_voices, samplecast_note_on,
     print_slot<samplecast_params, print_params_samplecast>, samplecast_print_settings, samplecast_set_self_control, samplecast_param_table},
    {7, "Spratz", "spra", "spratz", select_slot<spratz_params, spratz_set_params>, spratz_refresh_parameters,
     makeSpratz, nullptr, spratz_note_on, nullptr, spratz_print_settings, spratz_set_self_control, spratz_param_table,
     spratz_get_degrade_id},
};

// The multi-voice passes that can leave each voice's block apart.
[[maybe_unused]] const bool apart_passes = [] {
  // These are list positions, not generator numbers: 0 is Chain, 1 SineRobin and 4 Samplecast.
  // Reordering the table without changing these would hang a pass on the wrong generator.
  generators[0].make_voices_apart = chain_voices_apart;
  generators[1].make_voices_apart = sine_robin_voices_apart;
  generators[4].make_voices_apart = samplecast_voices_apart;
  return true;
}();

// The default context's generator state: static storage, made at its first
// use (static initialisation at the latest, below).
generator_states& default_generator_states() {
  // Function-local statics are built on first call, and C++ makes that thread-safe. The records
  // array is value-initialised, so every record starts at 0.
  static generator_voice_records records;
  static generator_states states{&chain_state_default(),      &sine_robin_state_default(),
                                 &sine_grass_state_default(), &nadelper_state_default(),
                                 &samplecast_state_default(), &spratz_state_default(),
                                 &records};
  return states;
}

// Runs during static initialisation. A context read from another translation unit that comes
// earlier finds no state and is handled by generator_states_missing.
[[maybe_unused]] const bool default_installed = [] {
  gorlax_default_context().generator_state = &default_generator_states();
  return true;
}();

}  // namespace

// Only the default context may be filled in lazily; any other context without state writes a
// message to stderr and aborts.
generator_states& generator_states_missing() {
  gorlax_context* const in_use = gorlax_context_in_use();
  if (in_use != &gorlax_default_context()) {
    std::fputs("gorlax: a synthesis context without generator state is in use (make it with generator_state_create)\n",
               stderr);
    std::abort();
  }
  in_use->generator_state = &default_generator_states();
  return default_generator_states();
}

// Each module allocates its own state. The records are zeroed through the `of{}` initialiser, so a
// fresh context has no voice data left from another.
void* generator_state_create() {
  return new generator_states{chain_state_create(),      sine_robin_state_create(), sine_grass_state_create(),
                              nadelper_state_create(),   samplecast_state_create(), spratz_state_create(),
                              new generator_voice_records};
}

// Null and the static default state are ignored, so destroying the default context's state is
// harmless. Otherwise each module's state is released and then the records and the holder are
// freed.
void generator_state_destroy(void* state) {
  if (state == nullptr) return;
  if (state == &default_generator_states()) return;  // static storage
  generator_states* const g = static_cast<generator_states*>(state);
  chain_state_destroy(g->chain);
  sine_robin_state_destroy(g->sine_robin);
  sine_grass_state_destroy(g->sine_grass);
  nadelper_state_destroy(g->nadelper);
  samplecast_state_destroy(g->samplecast);
  spratz_state_destroy(g->spratz);
  delete g->records;
  delete g;
}

const generator_entry* generator_at(const int position) {
  if (position < 0 || position >= generator_count) return nullptr;
  return &generators[position];
}

const generator_entry* generator_by_number(const int number) {
  // A linear search over the six entries; the numbers 1, 3, 4, 5, 6 and 7 are distinct, so at most
  // one entry matches.
  for (const generator_entry& g : generators)
    if (g.number == number) return &g;
  return nullptr;
}

int generator_number_at(const int position) {
  if (const generator_entry* g = generator_at(position)) return g->number;
  // Outside the list, non-positive positions move up by one and larger ones by two: -1 gives 0, -3
  // gives -2, 6 gives 8 and 7 gives 9. None of these is a generator number.
  return position <= 0 ? position + 1 : position + 2;
}

void gorlax_set_generator_panel(const int number, const generator_panel_hooks& hooks) {
  // All three hooks are copied as given, so a null self_control in hooks also replaces the
  // generator's own setter. An unknown number matches no entry and changes nothing.
  for (generator_entry& g : generators) {
    if (g.number != number) continue;
    g.self_control = hooks.self_control;
    g.panel_patch_event = hooks.patch_event;
    g.panel_refresh = hooks.refresh;
  }
}

// Unlike select_slot, these getters are meant for callers outside the mixer and return null for a
// slot outside 0 ... 15.
chain_params* generator_chain_record(const int slot) { return record_of<chain_params>(slot); }
sine_robin_params* generator_sine_robin_record(const int slot) { return record_of<sine_robin_params>(slot); }
sine_grass_params* generator_sine_grass_record(const int slot) { return record_of<sine_grass_params>(slot); }
nadelper_params* generator_nadelper_record(const int slot) { return record_of<nadelper_params>(slot); }
samplecast_params* generator_samplecast_record(const int slot) { return record_of<samplecast_params>(slot); }
spratz_params* generator_spratz_record(const int slot) { return record_of<spratz_params>(slot); }
