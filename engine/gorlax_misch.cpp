#include "engine/gorlax_misch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/gorlax_state.h"
#include "generators/gorlax_lanes.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

namespace {

// Voice tables: written by the interface thread and read by the output
// thread, both only while holding the engine lock.
int nts[misch_num_voices];
int ixs[klavier_max_freq_array_size];
int hls[misch_num_voices];
int num_hls = 0;
int num_nts = 0;
int num_nts_saved = 0;
// Counts the changes of the tables above: written under the engine lock by
// whoever starts or ends a note; read by displays without the lock.
std::atomic<unsigned> notes_generation{0};

// The mixer's block: replaced only by create_buffers (no output thread runs).
float* mix_buff = nullptr;
int mix_len = 0;

// Any thread may read or set the volume at any time.
std::atomic<float> mix_volume{0.4f};

// Output thread: whether the last block held samples that were not finite
// (atomic only because the output thread may change at a switch).
std::atomic<bool> last_block_nonfinite{false};
// The greatest magnitude of the mix since the level meter last took it, as
// the bits of a non-negative float (which order like the floats). Output
// thread raises it (compare-exchange, never waits), interface thread takes
// and zeroes it.
std::atomic<std::uint32_t> peak_bits{0};

void raise_peak(float peak) {
  std::uint32_t bits;
  std::memcpy(&bits, &peak, sizeof bits);
  std::uint32_t seen = peak_bits.load(std::memory_order_relaxed);
  while (bits > seen && !peak_bits.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
  }
}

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

// The mixer's side of the generator interface, through the generator's
// table entry; a generator number without an entry has a null one.
void set_params(const generator_entry* gen, int stimme) {
  if (gen) gen->select(stimme);
}

void refresh_params(const generator_entry* gen) {
  if (gen) gen->refresh();
}

void call_sound_func(const generator_entry* gen, int length) {
  if (gen)
    gen->make_block(length, buff_L);
  else
    std::fill_n(buff_L, length, 0.0f);  // no generator: the voice is silent
}

// One voice's block into buff_L.
void render_voice(const generator_entry* gen, int slot, int length) {
  set_params(gen, slot);
  refresh_params(gen);
  call_sound_func(gen, length);
}

void initialise_params(int sound_method, int note_id) {
  gtrace("initialise_params IIIIIII\n");
  const int slot = ixs[note_id];
  if (slot < 0) return;
  const generator_entry* gen = generator_by_number(sound_method);
  if (!gen) return;
  set_params(gen, slot);
  gen->note_on(note_id);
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
  const generator_entry* gen = generator_by_number(current_sound_function.load());
  for (int i = 0; i < misch_num_voices; ++i) {
    if (nts[i] <= 0) continue;
    gtrace("............\n");
    gtrace("%i[%i]\n", i, nts[i]);
    if (gen && gen->print_record) gen->print_record(i);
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

void misch_init() {
  EngineGuard guard;
  gtrace("Extrablatt ************* klavier_max_freq_array_size = %i\n", klavier_max_freq_array_size);
  std::fill(std::begin(nts), std::end(nts), 0);
  std::fill(std::begin(ixs), std::end(ixs), -1);
  num_hls = 0;
  num_nts = 0;
  num_nts_saved = 0;
  notes_generation.fetch_add(1);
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

void misch_render_voices(const generator_entry* gen, const int* slots, int count, int length, float* mix) {
  if (count <= 0) return;
  if (gen && gen->make_voices) {
    gen->make_voices(slots, count, length, mix, buff_L);
    return;
  }
  for (int v = 0; v < count; ++v) {
    render_voice(gen, slots[v], length);
    lanes_mix_voice(mix, buff_L, length, v == 0);
  }
}

namespace {

// The block under the engine lock; returns the number of samples set to 0.
int mix_block(int length) {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  if (!mix_buff || !buff_L) return 0;
  length = std::min(length, mix_len);
  if (length <= 0) return 0;
  const generator_entry* gen = generator_by_number(current_sound_function.load(std::memory_order_relaxed));
  int slots[misch_num_voices];
  int count = 0;
  for (int i = 0; i < misch_num_voices && num_nts > 0; ++i)
    if (nts[i] != 0) slots[count++] = i;
  misch_render_voices(gen, slots, count, length, mix_buff);
  const float vol = mix_volume.load(std::memory_order_relaxed);
  int nonfinite = 0;
  float peak = 0.0f;
  for (int k = 0; k < length; ++k) {
    const float x = mix_buff[k] * vol;
    const bool finite = std::isfinite(x);
    nonfinite += finite ? 0 : 1;
    mix_buff[k] = finite ? x : 0.0f;
    peak = std::max(peak, std::fabs(mix_buff[k]));
  }
  raise_peak(peak);
  std::copy_n(mix_buff, length, buff_L);
  oszilloCopyBuffer(length, mix_buff);
  return nonfinite;
}

}  // namespace

// Output thread: no allocation; holds the engine lock for the block. A
// sample of the mix that is not a finite number (a generator's arithmetic
// overflowed) is played as 0; the first block of such a run is announced
// after the lock is released.
void misch(int length) {
  const int nonfinite = mix_block(length);
  const bool had = last_block_nonfinite.exchange(nonfinite > 0, std::memory_order_relaxed);
  if (nonfinite > 0 && !had)
    gtrace("%i samples of the mix were not finite numbers (a generator's values overflow); they are played as "
           "silence.\n",
           nonfinite);
}

float misch_take_peak() {
  const std::uint32_t bits = peak_bits.exchange(0, std::memory_order_relaxed);
  float peak;
  std::memcpy(&peak, &bits, sizeof peak);
  return peak;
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
  notes_generation.fetch_add(1);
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
  notes_generation.fetch_add(1);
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
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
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
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  num_nts_saved = num_nts;
  num_nts = 0;
}

void misch_restore_num_nts() {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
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
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return num_nts != 0 ? 1 : 0;
}

int get_current_sound_func() { return current_sound_function.load(); }

unsigned misch_notes_generation() { return notes_generation.load(); }

void misch_sounding_notes(bool sounding[klavier_max_freq_array_size]) {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  for (int n = 0; n < klavier_max_freq_array_size; ++n) sounding[n] = ixs[n] >= 0;
}

int misch_slot_of_note(const int id) {
  if (!note_in_range(id)) return -1;
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return ixs[id];
}

int misch_note_in_slot(const int slot) {
  if (slot < 0 || slot >= misch_num_voices) return 0;
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return nts[slot];
}

int misch_num_nts() {
  std::lock_guard<std::mutex> lock(misch_engine_mutex());
  return num_nts;
}
