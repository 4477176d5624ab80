#include "engine/gorlax_misch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/gorlax_pages.h"
#include "core/gorlax_state.h"
#include "generators/gorlax_lanes.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

namespace {

constexpr int kRhythm = 1024;
struct voice_run {
  int left = 0;
  float block[kRhythm];
};

// The mixer's state: one per engine.
struct mixer_state {
  // Voice tables: written inside the engine (the output thread's period and
  // the steps handed to it, or under the engine lock while no output runs).
  // Note, slot and count are atomics so that displays and the interface's
  // questions (note_is_set, the sounding notes) read them without the lock.
  std::atomic<int> nts[misch_num_voices] = {};
  std::atomic<int> ixs[klavier_max_freq_array_size];
  int hls[misch_num_voices] = {};
  int num_hls = 0;
  std::atomic<int> num_nts{0};
  int num_nts_saved = 0;
  // Counts the changes of the tables above: written inside the engine by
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

  // The rendering of any length (misch_render_held): each slot's current
  // 1024-frame block and how many of its frames are still to be played (0:
  // the voice makes its next block at the next frame), and the last 1024
  // mixed frames after the volume, as a ring. Engine lock.
  voice_run runs[misch_num_voices];
  float recent[kRhythm] = {};
  int recent_pos = 0;
  float scratch[kRhythm];  // the generators' multi-voice passes

  // The engine's generator number and play status (core/gorlax_state.h):
  // the program's own are the described globals; an engine of its own has
  // them here. Whether this engine feeds the recorder and the oscilloscope
  // (only the program's).
  std::atomic<int> own_generator{1};
  std::atomic<int> own_playsth{0};
  std::atomic<int>* generator = &own_generator;
  std::atomic<int>* play_status = &own_playsth;
  bool taps = false;

  mixer_state() { std::fill(std::begin(ixs), std::end(ixs), -1); }
  ~mixer_state() { delete[] mix_buff; }
};

// The program's mixer: the described globals, the recorder and the scope.
struct default_mixer_state : mixer_state {
  default_mixer_state() {
    generator = &current_sound_function;
    play_status = &playsth;
    taps = true;
  }
};
default_mixer_state default_mixer;
thread_local mixer_state* mixer_in_use __attribute__((tls_model("initial-exec"))) = nullptr;

// The mixer of the engine in use on this thread (the program's by default).
mixer_state& S() { return mixer_in_use ? *mixer_in_use : default_mixer; }

void raise_peak(float peak) {
  std::uint32_t bits;
  std::memcpy(&bits, &peak, sizeof bits);
  std::atomic<std::uint32_t>& peak_bits = S().peak_bits;
  std::uint32_t seen = peak_bits.load(std::memory_order_relaxed);
  while (bits > seen && !peak_bits.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
  }
}

int next_hole() {
  if (S().num_hls > 0) {
    --S().num_hls;
    return S().hls[S().num_hls];
  }
  return S().num_nts <= misch_num_voices - 1 ? S().num_nts.load() : -1;
}

void insert_hole(int place) {
  S().hls[S().num_hls] = place;
  ++S().num_hls;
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
  const int slot = S().ixs[note_id];
  if (slot < 0) return;
  const generator_entry* gen = generator_by_number(sound_method);
  if (!gen) return;
  set_params(gen, slot);
  gen->note_on(note_id);
  S().runs[slot].left = 0;
}

void print_nts() {
  gtrace("NTS\n");
  for (int i = 0; i < misch_num_voices; ++i)
    if (S().nts[i] > 0) gtrace("%i = %i\n", i, S().nts[i].load());
  gtrace("\n");
}

void print_ixs() {
  gtrace("IXS\n");
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (S().ixs[n] >= 0) gtrace("%i = %i\n", n, S().ixs[n].load());
  gtrace("\n");
}

void print_note_params() {
  gtrace("NT-params\n");
  const generator_entry* gen = generator_by_number(S().generator->load());
  for (int i = 0; i < misch_num_voices; ++i) {
    if (S().nts[i] <= 0) continue;
    gtrace("............\n");
    gtrace("%i[%i]\n", i, S().nts[i].load());
    if (gen && gen->print_record) gen->print_record(i);
  }
  gtrace("\n");
}

void migrate_locked() {
  const int g = S().generator->load();
  for (voice_run& r : S().runs) r.left = 0;
  for (int i = 0; i < misch_num_voices && S().num_nts > 0; ++i)
    if (S().nts[i] > 0) initialise_params(g, S().nts[i]);
  S().play_status->store(S().num_nts == 0 ? 0 : g);
}

bool note_in_range(int id) { return static_cast<unsigned>(id) <= 131u; }

}  // namespace

void misch_init() {
  engine_do([] {
    gtrace("Extrablatt ************* klavier_max_freq_array_size = %i\n", klavier_max_freq_array_size);
    std::fill(std::begin(S().nts), std::end(S().nts), 0);
    std::fill(std::begin(S().ixs), std::end(S().ixs), -1);
    S().num_hls = 0;
    S().num_nts = 0;
    S().num_nts_saved = 0;
    S().notes_generation.fetch_add(1);
  });
}

int misch_init_buffer(const int length) {
  if (length <= 0) return -1;
  // Cleared, so that a lead-out right after a new allocation repeats silence.
  float* fresh = new (std::nothrow) float[static_cast<std::size_t>(length)]();
  if (!fresh) return -1;
  delete[] S().mix_buff;
  S().mix_buff = fresh;
  S().mix_len = length;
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
  mixer_state& m = S();
  EnginePeriodLock lock;
  if (!lock.held()) return 0;
  if (!m.mix_buff || !buff_L) return 0;
  length = std::min(length, m.mix_len);
  if (length <= 0) return 0;
  const generator_entry* gen = generator_by_number(m.generator->load(std::memory_order_relaxed));
  int slots[misch_num_voices];
  int count = 0;
  for (int i = 0; i < misch_num_voices && m.num_nts > 0; ++i)
    if (m.nts[i] != 0) slots[count++] = i;
  misch_render_voices(gen, slots, count, length, m.mix_buff);
  const float vol = m.mix_volume.load(std::memory_order_relaxed);
  int nonfinite = 0;
  float peak = 0.0f;
  for (int k = 0; k < length; ++k) {
    const float x = m.mix_buff[k] * vol;
    const bool finite = std::isfinite(x);
    nonfinite += finite ? 0 : 1;
    m.mix_buff[k] = finite ? x : 0.0f;
    peak = std::max(peak, std::fabs(m.mix_buff[k]));
  }
  raise_peak(peak);
  std::copy_n(m.mix_buff, length, buff_L);
  if (m.taps) oszilloCopyBuffer(length, m.mix_buff);
  return nonfinite;
}

}  // namespace

// Output thread: no allocation; holds the engine lock for the block. A
// sample of the mix that is not a finite number (a generator's arithmetic
// overflowed) is played as 0; the first block of such a run is announced
// after the lock is released.
void misch(int length) {
  const int nonfinite = mix_block(length);
  const bool had = S().last_block_nonfinite.exchange(nonfinite > 0, std::memory_order_relaxed);
  if (nonfinite > 0 && !had)
    gtrace("%i samples of the mix were not finite numbers (a generator's values overflow); they are played as "
           "silence.\n",
           nonfinite);
}

namespace {

// The voices' next blocks where they are due, in slot order (so that voices
// whose rhythms coincide draw from the random source as a block of the
// mixer does).
void make_due_blocks(const generator_entry* gen, const int* slots, const int count) {
  mixer_state& m = S();
  int due[misch_num_voices];
  float* blocks[misch_num_voices];
  int n = 0;
  for (int v = 0; v < count; ++v)
    if (m.runs[slots[v]].left == 0) {
      due[n] = slots[v];
      blocks[n++] = m.runs[slots[v]].block;
    }
  if (n == 0) return;
  if (gen && gen->make_voices_apart && n > 1) {
    // One pass over the due voices (the generator's lanes), each into its block.
    gen->make_voices_apart(due, n, kRhythm, m.scratch, blocks);
  } else {
    for (int v = 0; v < n; ++v) {
      if (gen) {
        set_params(gen, due[v]);
        refresh_params(gen);
        gen->make_block(kRhythm, blocks[v]);
      } else {
        std::fill_n(blocks[v], kRhythm, 0.0f);
      }
    }
  }
  for (int v = 0; v < n; ++v) m.runs[due[v]].left = kRhythm;
}

}  // namespace

int misch_render_held(float* out, const int n) {
  mixer_state& m = S();
  const generator_entry* gen = generator_by_number(m.generator->load(std::memory_order_relaxed));
  const float vol = m.mix_volume.load(std::memory_order_relaxed);
  int nonfinite = 0;
  float peak = 0.0f;
  for (int done = 0; done < n;) {
    int slots[misch_num_voices];
    int count = 0;
    for (int i = 0; i < misch_num_voices && m.num_nts > 0; ++i)
      if (m.nts[i] != 0) slots[count++] = i;
    make_due_blocks(gen, slots, count);
    // Up to the next frame at which a voice needs a new block, or a repeat
    // reaches the end of the ring.
    int step = std::min(n - done, kRhythm - m.recent_pos);
    for (int v = 0; v < count; ++v) step = std::min(step, m.runs[slots[v]].left);
    float* mix = out + done;
    if (count == 0) std::copy_n(m.recent + m.recent_pos, step, mix);
    for (int v = 0; v < count; ++v) {
      voice_run& r = m.runs[slots[v]];
      lanes_mix_voice(mix, r.block + (kRhythm - r.left), step, v == 0);
      r.left -= step;
    }
    for (int k = 0; k < step; ++k) {
      const float x = mix[k] * vol;
      const bool finite = std::isfinite(x);
      nonfinite += finite ? 0 : 1;
      mix[k] = finite ? x : 0.0f;
      peak = std::max(peak, std::fabs(mix[k]));
    }
    std::copy_n(mix, step, m.recent + m.recent_pos);
    m.recent_pos = (m.recent_pos + step) % kRhythm;
    if (m.taps) oszilloCopyBuffer(step, mix);
    done += step;
  }
  raise_peak(peak);
  return nonfinite;
}

float misch_take_peak() {
  const std::uint32_t bits = S().peak_bits.exchange(0, std::memory_order_relaxed);
  float peak;
  std::memcpy(&peak, &bits, sizeof peak);
  return peak;
}

int note_on_held(const int id) {
  if (!note_in_range(id)) return -1;
  if (S().ixs[id] != -1) return -1;
  const int slot = next_hole();
  if (slot < 0) {
    gtrace("Pardon, no space left.\n");
    return -1;
  }
  S().ixs[id] = slot;
  S().nts[slot] = id;
  ++S().num_nts;
  S().notes_generation.fetch_add(1);
  if (S().num_nts == 1) {
    S().play_status->store(get_current_sound_func());
    if (S().taps) outTxtNotes();
  }
  initialise_params(S().generator->load(), id);
  print_note_params();
  print_nts();
  print_ixs();
  return 0;
}

int note_on(const int id) {
  if (!note_in_range(id)) return -1;
  int result = -1;
  engine_do([&] { result = note_on_held(id); });
  return result;
}

int note_off_held(const int id) {
  if (!note_in_range(id)) return -1;
  const int slot = S().ixs[id];
  if (slot < 0) {
    gtrace("Pardon, cannot off this note id.\n");
    return -1;
  }
  print_note_params();
  S().nts[slot] = 0;
  insert_hole(slot);
  S().ixs[id] = -1;
  --S().num_nts;
  S().notes_generation.fetch_add(1);
  if (S().num_nts == 0) {
    S().play_status->store(-get_current_sound_func());
    if (S().taps) outTxtSilence();
  }
  print_nts();
  print_ixs();
  return 0;
}

int note_off(const int id) {
  if (!note_in_range(id)) return -1;
  int result = -1;
  engine_do([&] { result = note_off_held(id); });
  return result;
}

void misch_all_off_held() {
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (S().ixs[n] >= 0) note_off_held(n);
}

int note_is_set(const int id) {
  if (!note_in_range(id)) return -1;
  return S().ixs[id] >= 0 ? 0 : -1;
}

void gorlax_migrate_notes() {
  engine_do([] { migrate_locked(); });
}

void misch_select_generator(const int number) {
  engine_do([number] {
    S().generator->store(number);
    migrate_locked();
  });
}

void misch_save_num_nts() {
  engine_do([] {
    S().num_nts_saved = S().num_nts;
    S().num_nts = 0;
  });
}

void misch_restore_num_nts() {
  engine_do([] { S().num_nts = S().num_nts_saved; });
}

void set_mix_volume(const float a_volume) {
  if (a_volume >= 0.0f && a_volume <= 10.0f)
    S().mix_volume.store(a_volume);
  else
    gtrace("bad try to set mix_volume (%f)\n", a_volume);
}

float get_mix_volume() { return S().mix_volume.load(); }

int get_playing_status() {
  return S().num_nts != 0 ? 1 : 0;
}

int get_current_sound_func() { return S().generator->load(); }

unsigned misch_notes_generation() { return S().notes_generation.load(); }

void misch_sounding_notes(bool sounding[klavier_max_freq_array_size]) {
  for (int n = 0; n < klavier_max_freq_array_size; ++n) sounding[n] = S().ixs[n] >= 0;
}

int misch_slot_of_note(const int id) {
  if (!note_in_range(id)) return -1;
  return S().ixs[id];
}

int misch_note_in_slot(const int slot) {
  if (slot < 0 || slot >= misch_num_voices) return 0;
  return S().nts[slot];
}

int misch_num_nts() {
  return S().num_nts;
}

void* misch_state_create() { return gorlax_pages_new<mixer_state>(); }
void misch_state_destroy(void* state) { gorlax_pages_delete(static_cast<mixer_state*>(state)); }
void* misch_state_enter(void* state) {
  mixer_state* previous = mixer_in_use;
  mixer_in_use = static_cast<mixer_state*>(state);
  return previous;
}

std::atomic<int>& misch_play_status() { return *S().play_status; }
bool misch_feeds_taps() { return S().taps; }
