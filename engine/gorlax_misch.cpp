#include "engine/gorlax_misch.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/gorlax_engine.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

namespace {

std::mutex engine_mutex;

// Voice tables and per-voice records: written by the interface thread and
// read by the output thread, both only while holding engine_mutex.
int nts[misch_num_voices];
int ixs[klavier_max_freq_array_size];
int hls[misch_num_voices];
int num_hls = 0;
int num_nts = 0;
int num_nts_saved = 0;
chain_params the_ch_params[misch_num_voices];
sine_robin_params the_sr_params[misch_num_voices];
sine_grass_params the_sg_params[misch_num_voices];
nadelper_params the_np_params[misch_num_voices];
samplecast_params the_sc_params[misch_num_voices];
spratz_params the_sp_params[misch_num_voices];

// The mixer's block: replaced only by create_buffers (no output thread runs).
float* mix_buff = nullptr;
int mix_len = 0;

// Any thread may read or set the volume at any time.
std::atomic<float> mix_volume{0.4f};

int next_hole() {
  if (num_hls > 0) {
    --num_hls;
    return hls[num_hls];
  }
  return num_nts <= misch_num_voices - 1 ? num_nts : -1;
}

void insert_hole(int place) {
  hls[num_hls] = place;
  ++num_hls;
}

// ---- generator dispatch (engine lock held) ----

void set_params(int id, int stimme) {
  switch (id) {
    case 1: chain_set_params(&the_ch_params[stimme]); break;
    case 3: sine_robin_set_params(&the_sr_params[stimme]); break;
    case 4: sine_grass_set_params(&the_sg_params[stimme]); break;
    case 5: nadelper_set_params(&the_np_params[stimme]); break;
    case 6: samplecast_set_params(&the_sc_params[stimme]); break;
    case 7: spratz_set_params(&the_sp_params[stimme]); break;
    default: break;
  }
}

void refresh_params(int id) {
  switch (id) {
    case 1: chain_refresh_parameters(); break;
    case 3: sine_robin_refresh_parameters(); break;
    case 4: sine_grass_refresh_parameters(); break;
    case 5: nadelper_refresh_parameters(); break;
    case 6: samplecast_refresh_parameters(); break;
    case 7: spratz_refresh_parameters(); break;
    default: break;
  }
}

void call_sound_func(int id, int length) {
  switch (id) {
    case 1: makeChains(length, buff_L, samp_rate_jack); break;
    case 3: makeSineRobin(length, buff_L, samp_rate_jack); break;
    case 4: makeSineGrass(length, buff_L); break;
    case 5: makeNadelper(length, buff_L); break;
    case 6: makeSamplecast(length, buff_L); break;
    case 7: makeSpratz(length, buff_L); break;
    // A generator number without a generator sounds silent.
    default: std::fill_n(buff_L, length, 0.0f); break;
  }
}

void initialise_params(int sound_method, int note_id) {
  gtrace("initialise_params IIIIIII\n");
  const int slot = ixs[note_id];
  if (slot < 0) return;
  set_params(sound_method, slot);
  const float note = static_cast<float>(note_id);
  const float freq = freqs_by_index[note_id];
  switch (sound_method) {
    case 1: chain_set_freq_from_klavier(note, 12.0f, 131.0f); break;
    case 3: sine_robin_init_values_form_klavier(note, 12.0f, 131.0f); break;
    case 4: sine_grass_init_values(freq, samp_rate_jack); break;
    case 5:
      nadelper_set_freq_from_klavier(note, 12.0f, 131.0f);
      nadelper_init_values_locked();
      break;
    case 6:
      samplecast_init_values();
      samplecast_set_freq_from_klavier(freq, freqs_by_index[0], freqs_by_index[klavier_max_freq_array_size - 1]);
      break;
    case 7:
      spratz_init_values();
      spratz_set_freq_from_klavier(freq, klavierGetMinFreq(), klavierGetMaxFreq());
      gtrace("SPRATZ_FREQ = %f\n", static_cast<double>(freq));
      break;
    default: break;
  }
}

void print_generator_record(int generator, int slot) {
  switch (generator) {
    case 3: print_params_sine_robin(&the_sr_params[slot]); break;
    case 4: print_params_sine_grass(&the_sg_params[slot]); break;
    case 5: print_params_nadelper(&the_np_params[slot]); break;
    case 6: print_params_samplecast(&the_sc_params[slot]); break;
    default: break;
  }
}

template <typename Record>
Record* record_of(Record (&records)[misch_num_voices], const int slot) {
  if (slot < 0 || slot >= misch_num_voices) return nullptr;
  return &records[slot];
}

void print_nts() {
  gtrace("NTS\n");
  for (int i = 0; i < misch_num_voices; ++i)
    if (nts[i] > 0) gtrace("%i = %i\n", i, nts[i]);
  gtrace("\n");
}

void print_ixs() {
  gtrace("IXS\n");
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (ixs[n] >= 0) gtrace("%i = %i\n", n, ixs[n]);
  gtrace("\n");
}

void print_note_params() {
  gtrace("NT-params\n");
  const int g = current_sound_function.load();
  for (int i = 0; i < misch_num_voices; ++i) {
    if (nts[i] <= 0) continue;
    gtrace("............\n");
    gtrace("%i[%i]\n", i, nts[i]);
    print_generator_record(g, i);
  }
  gtrace("\n");
}

void migrate_locked() {
  const int g = current_sound_function.load();
  for (int i = 0; i < misch_num_voices && num_nts > 0; ++i)
    if (nts[i] > 0) initialise_params(g, nts[i]);
  playsth.store(num_nts == 0 ? 0 : g);
}

bool note_in_range(int id) { return static_cast<unsigned>(id) <= 131u; }

}  // namespace

std::mutex& misch_engine_mutex() { return engine_mutex; }

void misch_init() {
  EngineGuard guard;
  gtrace("Extrablatt ************* klavier_max_freq_array_size = %i\n", klavier_max_freq_array_size);
  std::fill(std::begin(nts), std::end(nts), 0);
  std::fill(std::begin(ixs), std::end(ixs), -1);
  num_hls = 0;
  num_nts = 0;
  num_nts_saved = 0;
}

int misch_init_buffer(const int length) {
  if (length <= 0) return -1;
  // Cleared, so that a lead-out right after a new allocation repeats silence.
  float* fresh = new (std::nothrow) float[static_cast<std::size_t>(length)]();
  if (!fresh) return -1;
  delete[] mix_buff;
  mix_buff = fresh;
  mix_len = length;
  return 0;
}

// Output thread: no allocation, no printing; holds the engine lock for the block.
void misch(int length) {
  std::lock_guard<std::mutex> lock(engine_mutex);
  if (!mix_buff || !buff_L) return;
  length = std::min(length, mix_len);
  if (length <= 0) return;
  const int g = current_sound_function.load(std::memory_order_relaxed);
  bool first = true;
  for (int i = 0; i < misch_num_voices && num_nts > 0; ++i) {
    if (nts[i] == 0) continue;
    set_params(g, i);
    refresh_params(g);
    call_sound_func(g, length);
    if (first) {
      std::copy_n(buff_L, length, mix_buff);
      first = false;
    } else {
      for (int k = 0; k < length; ++k) mix_buff[k] += buff_L[k];
    }
  }
  const float vol = mix_volume.load(std::memory_order_relaxed);
  for (int k = 0; k < length; ++k) mix_buff[k] *= vol;
  std::copy_n(mix_buff, length, buff_L);
  oszilloCopyBuffer(length, mix_buff);
}

int note_on(const int id) {
  if (!note_in_range(id)) return -1;
  EngineGuard guard;
  if (ixs[id] != -1) return -1;
  const int slot = next_hole();
  if (slot < 0) {
    gtrace("Pardon, no space left.\n");
    return -1;
  }
  ixs[id] = slot;
  nts[slot] = id;
  ++num_nts;
  if (num_nts == 1) {
    change_play_status(get_current_sound_func());
    outTxtNotes();
  }
  initialise_params(current_sound_function.load(), id);
  print_note_params();
  print_nts();
  print_ixs();
  return 0;
}

int note_off(const int id) {
  if (!note_in_range(id)) return -1;
  EngineGuard guard;
  const int slot = ixs[id];
  if (slot < 0) {
    gtrace("Pardon, cannot off this note id.\n");
    return -1;
  }
  print_note_params();
  nts[slot] = 0;
  insert_hole(slot);
  ixs[id] = -1;
  --num_nts;
  if (num_nts == 0) {
    change_play_status(-get_current_sound_func());
    outTxtSilence();
  }
  print_nts();
  print_ixs();
  return 0;
}

int note_is_set(const int id) {
  if (!note_in_range(id)) return -1;
  std::lock_guard<std::mutex> lock(engine_mutex);
  return ixs[id] >= 0 ? 0 : -1;
}

void gorlax_migrate_notes() {
  EngineGuard guard;
  migrate_locked();
}

void misch_select_generator(const int number) {
  EngineGuard guard;
  current_sound_function.store(number);
  migrate_locked();
}

void misch_save_num_nts() {
  std::lock_guard<std::mutex> lock(engine_mutex);
  num_nts_saved = num_nts;
  num_nts = 0;
}

void misch_restore_num_nts() {
  std::lock_guard<std::mutex> lock(engine_mutex);
  num_nts = num_nts_saved;
}

void set_mix_volume(const float a_volume) {
  if (a_volume >= 0.0f && a_volume <= 10.0f)
    mix_volume.store(a_volume);
  else
    gtrace("bad try to set mix_volume (%f)\n", a_volume);
}

float get_mix_volume() { return mix_volume.load(); }

int get_playing_status() {
  std::lock_guard<std::mutex> lock(engine_mutex);
  return num_nts != 0 ? 1 : 0;
}

int get_current_sound_func() { return current_sound_function.load(); }

int misch_slot_of_note(const int id) {
  if (!note_in_range(id)) return -1;
  std::lock_guard<std::mutex> lock(engine_mutex);
  return ixs[id];
}

int misch_note_in_slot(const int slot) {
  if (slot < 0 || slot >= misch_num_voices) return 0;
  std::lock_guard<std::mutex> lock(engine_mutex);
  return nts[slot];
}

int misch_num_nts() {
  std::lock_guard<std::mutex> lock(engine_mutex);
  return num_nts;
}

chain_params* misch_chain_record(const int slot) { return record_of(the_ch_params, slot); }
sine_robin_params* misch_sine_robin_record(const int slot) { return record_of(the_sr_params, slot); }
sine_grass_params* misch_sine_grass_record(const int slot) { return record_of(the_sg_params, slot); }
nadelper_params* misch_nadelper_record(const int slot) { return record_of(the_np_params, slot); }
samplecast_params* misch_samplecast_record(const int slot) { return record_of(the_sc_params, slot); }
spratz_params* misch_spratz_record(const int slot) { return record_of(the_sp_params, slot); }
