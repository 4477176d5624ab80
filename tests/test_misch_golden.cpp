// Golden sound: for a table of phrases played through the mixer, hashes of
// every mixed block (the bytes of its floats), of the sounding voices'
// records after every block, and the next random draw after the phrase. The
// hashes were recorded from the generators as written before any speed-up;
// a faster generator must reproduce them bit for bit. The values depend on
// the C library's sinf, cosf, atanf and pow (glibc on x86-64).
//
// When a row fails, the message prints the row as the code now plays it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_chain.h"
#include "generators/gorlax_nadelper.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_sine_grass.h"
#include "generators/gorlax_sine_robin.h"
#include "generators/gorlax_spratz.h"
#include "tests/test_support.h"
#include "tests/voice_records.h"

namespace {

constexpr int kBlock = 1024;

// FNV-1a, 64 bits.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
  return h;
}
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ULL;

enum Gen { kChain, kSineRobin, kSineGrass, kNadelper, kSamplecast, kSpratz };  // list positions
const char* const kGenNames[] = {"Chain", "SineRobin", "SineGrass", "Nadelper", "Samplecast", "Spratz"};

// Where the notes sit: `ops` turn notes on (n) and off (~n) in this order,
// leaving holes in the slots; `release` ends mid-phrase and note 90 takes its
// slot.
struct Layout {
  const char* name;
  std::vector<int> ops;
  int release;
};
const Layout kLayouts[] = {
    // Note 0 in slot 0 (holds a slot, never sounds), 60 in slot 2.
    {"1v", {0, 30, 60, ~30}, 60},
    // 131 and 12 in slots 0 and 2.
    {"2v", {131, 45, 12, ~45}, 131},
    // Seven sounding notes and note 0 in slots 0 ... 10, holes at 4, 6, 8.
    {"7v", {0, 12, 60, 131, 24, 36, 48, 69, 84, 100, 110, ~24, ~48, ~84}, 12},
    // Sixteen sounding notes; the last three fill freed slots 10, 6, 3.
    {"16v", {131, 12, 60, 1, 24, 36, 48, 69, 72, 84, 96, 100, 108, 116, 120, 127, ~1, ~48, ~96, 2, 50, 99}, 131},
};

void play_note_ops(const std::vector<int>& ops) {
  for (int op : ops) {
    if (op >= 0)
      ASSERT_EQ(note_on(op), 0) << op;
    else
      ASSERT_EQ(note_off(~op), 0) << ~op;
  }
}

// Every setting back to its start value, then the scenario's mode or shape.
void reset_settings(Gen g, int variant) {
  set_mix_volume(0.4f);
  set_chain_delta(0.2f);
  set_sined_chain_freq(500.0f);
  set_chain_mode(g == kChain ? variant : 0);
  // With height 0.5 the Umver table differs from the smooth one only by a
  // few parts in ten thousand.
  sine_robin_set_distrib_height(g == kSineRobin && variant == 3 ? 0.3f : 0.5f);
  sine_robin_set_distrib_height_fine_frac(0.0f);
  sine_robin_set_distrib_low(20);
  sine_robin_set_distrib_high(2048);
  sine_robin_set_distrib_function(g == kSineRobin ? variant : 2);
  sine_grass_set_grass_hill_fraction(0.1f);
  sine_grass_set_lawn_length_variation_frac(0.14f);
  sine_grass_set_grass_mowed(g == kSineGrass ? variant : 0);
  nadelper_set_nadel_size(0.1f);
  nadelper_set_num_freqs(40);
  nadelper_set_highest_freq(20000);
  nadelper_set_freq_step_size(10);
  nadelper_set_random_step_size_active(g == kNadelper ? variant : 0);
  nadelper_set_step_size_random_range(g == kNadelper && variant ? 5 : 1);
  for (int i = 0; i < samplecast_num_registers; ++i) samplecast_set_vorfakts(i, 0.5f);
  samplecast_set_init_value(0.3f);
  const int mode = g == kSamplecast ? variant : 0;
  samplecast_set_mode(mode);
  samplecast_set_mode_opt(mode == 2 ? 80 : 0);
  spratz_set_x_fact(0.475f);
  spratz_set_y_fact(g == kSpratz && variant ? 1.0f : 0.793f);
  spratz_set_depth(g == kSpratz && variant ? 1 : 9);
  spratz_set_samplerate(64.0f);
}

// Settings changed in the middle of a phrase.
void change_settings(Gen g) {
  set_mix_volume(0.9f);
  switch (g) {
    case kChain:
      set_chain_mode(get_chain_mode() == 0 ? 1 : 0);
      set_chain_delta(0.7f);
      set_sined_chain_freq(333.0f);
      break;
    case kSineRobin:
      sine_robin_set_distrib_height(0.3f);
      // 200 becomes 199 for the spiky shape.
      sine_robin_set_distrib_height_fine_frac(sine_robin_get_distrib_function() == 1 ? 200.0f : 100.0f);
      sine_robin_set_distrib_low(100);
      sine_robin_set_distrib_high(1500);
      sine_robin_set_distrib_center(0.9f);  // the voice rendered last
      sine_robin_update_distrib();
      break;
    case kSineGrass:
      sine_grass_set_grass_hill_fraction(0.5f);
      sine_grass_set_lawn_length_variation_frac(0.3f);
      sine_grass_set_grass_mowed(sine_grass_get_grass_mowed() == 0 ? 1 : 0);
      break;
    case kNadelper:
      nadelper_set_nadel_size(0.25f);
      nadelper_set_num_freqs(60);
      nadelper_set_freq_step_size(7);
      break;
    case kSamplecast:
      samplecast_set_vorfakts(3, 0.9f);
      samplecast_set_vorfakts(7, -0.2f);
      samplecast_set_init_value(0.6f);
      if (samplecast_get_mode() == 0) samplecast_set_mode_opt(4);
      if (samplecast_get_mode() == 2) samplecast_set_mode_opt(500);
      break;
    case kSpratz:
      spratz_set_x_fact(0.6f);
      spratz_set_depth(5);
      spratz_set_y_fact(1.1f);
      spratz_set_samplerate(100.0f);
      break;
  }
}

// Records of the sounding voices (note > 0) of the generator now selected.
// Spratz's settings generation is a process-wide counter, so its record
// counts only with whether it is current.
std::uint64_t hash_records(std::uint64_t h) {
  const int g = get_current_sound_func();
  for (int slot = 0; slot < misch_num_voices; ++slot) {
    if (misch_note_in_slot(slot) <= 0) continue;
    switch (g) {
      case 1: h = fnv(h, generator_chain_record(slot), sizeof(chain_params)); break;
      case 3: h = fnv(h, generator_sine_robin_record(slot), sizeof(sine_robin_params)); break;
      case 4: h = fnv(h, generator_sine_grass_record(slot), sizeof(sine_grass_params)); break;
      case 5: h = fnv(h, generator_nadelper_record(slot), sizeof(nadelper_params)); break;
      case 6: h = fnv(h, generator_samplecast_record(slot), sizeof(samplecast_params)); break;
      case 7: {
        spratz_params r = *generator_spratz_record(slot);
        r.degraded = r.degraded == spratz_get_degrade_id() ? 1 : 0;
        h = fnv(h, &r, sizeof r);
        break;
      }
      default: break;
    }
  }
  return h;
}

struct Hashes {
  std::uint64_t blocks = kFnvStart;
  std::uint64_t records = kFnvStart;
  int next_draw = -1;
};

void play_blocks(Hashes& out, std::initializer_list<int> lengths) {
  for (int n : lengths) {
    misch(n);
    out.blocks = fnv(out.blocks, buff_L, sizeof(float) * static_cast<std::size_t>(n));
    out.records = hash_records(out.records);
  }
}

struct Scenario {
  Gen gen;
  int variant;  // Chain: sined; SineRobin: shape; SineGrass: mowed; Nadelper: random steps;
                // Samplecast: mode; Spratz: 1 = depth 1 with y_fact 1
  int layout;   // index into kLayouts
  int self_control;
  int migrate_to;  // list position the held notes move to and back from, or -1
  std::uint64_t blocks, records;
  int next_draw;
};

// One phrase: notes placed with holes, blocks of 1, 7, 333 and 1024 frames,
// settings changed, a note exchanged, optionally a migration to another
// generator and back, and the block after the last note (the mixer repeats
// its previous block scaled by the volume).
Hashes play(const Scenario& s) {
  Hashes out;
  gtest_support::capture_stdout([&] {
    // Voice tables and records as at start-up: slots are handed out from 0.
    gtest_support::all_notes_off();
    misch_init();
    gorlax_switch_method(s.gen);
    gtest_support::zero_records();
    reset_settings(s.gen, s.variant);
    release_klavier_control(s.self_control);
    gorlax_srand(20240611u);
    const Layout& l = kLayouts[s.layout];
    play_note_ops(l.ops);
    play_blocks(out, {1, 7, 333, kBlock, kBlock});
    change_settings(s.gen);
    play_blocks(out, {kBlock, 333});
    note_off(l.release);
    note_on(90);
    play_blocks(out, {7, kBlock});
    if (s.migrate_to >= 0) {
      gorlax_switch_method(s.migrate_to);
      play_blocks(out, {kBlock, 1, 333});
      gorlax_switch_method(s.gen);
      play_blocks(out, {kBlock});
    }
    gtest_support::all_notes_off();
    play_blocks(out, {kBlock});
    out.next_draw = gorlax_rand();
    release_klavier_control(0);
  });
  return out;
}

std::string row_of(const Scenario& s, const Hashes& h) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "{k%s, %d, %d, %d, %d, 0x%016llxULL, 0x%016llxULL, %d},", kGenNames[s.gen],
                s.variant, s.layout, s.self_control, s.migrate_to, static_cast<unsigned long long>(h.blocks),
                static_cast<unsigned long long>(h.records), h.next_draw);
  return buf;
}

std::string name_of(const Scenario& s) {
  std::string n = std::string(kGenNames[s.gen]) + "_v" + std::to_string(s.variant) + "_" + kLayouts[s.layout].name;
  if (s.self_control) n += "_self";
  if (s.migrate_to >= 0) n += "_to" + std::to_string(s.migrate_to);
  return n;
}

const Scenario kScenarios[] = {
    {kChain, 0, 0, 0, -1, 0x162038748b33ff0dULL, 0x3dadde8b09d92bdfULL, 1002},
    {kChain, 0, 1, 1, -1, 0xf2d3bef1f376611dULL, 0xef8cc9499bcfcb30ULL, 17953},
    {kChain, 0, 2, 0, 1, 0x7874e3e343117fadULL, 0xe67df98ff09cbe83ULL, 496},
    {kChain, 0, 3, 1, -1, 0xc2b982a2d82e0fdbULL, 0xe7ca885d230baf98ULL, 22280},
    {kChain, 1, 0, 0, -1, 0xd6caa5a338fe1e5cULL, 0x8888b04fb0a3744aULL, 1002},
    {kChain, 1, 1, 1, -1, 0x5a9579ccdd166df3ULL, 0xf72c415b0a3b3be7ULL, 17953},
    {kChain, 1, 2, 0, 1, 0x53641e0e21d4d590ULL, 0x3197d7ce2dfcdc6bULL, 496},
    {kChain, 1, 3, 1, -1, 0x175084b63becfe29ULL, 0x39667e8bbffd01e0ULL, 22280},
    {kSineRobin, 0, 0, 0, -1, 0x4a975cd75305b316ULL, 0xeb4b12e9ce493369ULL, 15352},
    {kSineRobin, 0, 1, 1, -1, 0x4685a9f8b4e1d2fbULL, 0xdab0b73d71341765ULL, 26575},
    {kSineRobin, 0, 2, 0, 2, 0xc49c9ef6d21d26e9ULL, 0x3aee7e1b201634caULL, 12606},
    {kSineRobin, 0, 3, 1, -1, 0x48492fc7221e2ab3ULL, 0x0ffc4a160019f66eULL, 16656},
    {kSineRobin, 1, 0, 0, -1, 0x2027a9917656d3ffULL, 0x0d535cbc978bfed8ULL, 15352},
    {kSineRobin, 1, 1, 1, -1, 0x9d2f31ddddf86dbbULL, 0x59f998be5aad0e57ULL, 26575},
    {kSineRobin, 1, 2, 0, 2, 0x0f30ed47d31ee05cULL, 0xd5853c348b23d6d2ULL, 12606},
    {kSineRobin, 1, 3, 1, -1, 0xba6ef1e897bbf8efULL, 0xc1dd30ddcb1b0b33ULL, 16656},
    {kSineRobin, 2, 0, 0, -1, 0xa34907a8737a9862ULL, 0x09e96fb91d3d0388ULL, 15352},
    {kSineRobin, 2, 1, 1, -1, 0x4bec40716f0f1bc1ULL, 0x957dc8a65dfa0035ULL, 26575},
    {kSineRobin, 2, 2, 0, 2, 0xecf92812443d0e54ULL, 0xaf23012083b6a3e7ULL, 12606},
    {kSineRobin, 2, 3, 1, -1, 0x7084079a4a6f46ffULL, 0x82fb6c763da5c961ULL, 16656},
    {kSineRobin, 3, 0, 0, -1, 0x53a28e20b5926af8ULL, 0xd317933c1a7c3b2bULL, 15352},
    {kSineRobin, 3, 1, 1, -1, 0x9b90e05d0cb05e83ULL, 0x253419166150c745ULL, 26575},
    {kSineRobin, 3, 2, 0, 2, 0xb00d1792437e5568ULL, 0xf9b68c9990c6a7f0ULL, 12606},
    {kSineRobin, 3, 3, 1, -1, 0x04d7c7bd4b6732e3ULL, 0xe76983d281568fa8ULL, 16656},
    {kSineGrass, 0, 0, 0, -1, 0xec512c068ff29f96ULL, 0x1e149b5eb60d0e66ULL, 9576},
    {kSineGrass, 0, 1, 1, -1, 0xebf5df483a9ed697ULL, 0x12d821356e1caf3fULL, 28110},
    {kSineGrass, 0, 2, 0, 3, 0x5c5ad1733a22c402ULL, 0x40005249c57c839dULL, 19583},
    {kSineGrass, 0, 3, 1, -1, 0x5184d3e33cc8bd2dULL, 0xaa9d367c95f1d4fcULL, 19560},
    {kSineGrass, 1, 0, 0, -1, 0xe9ce1deb9e0bd69cULL, 0xecb919a3da82bcf1ULL, 471},
    {kSineGrass, 1, 1, 1, -1, 0x0bfdb9bac1a2456eULL, 0xd47c4c25c8e53c05ULL, 1779},
    {kSineGrass, 1, 2, 0, 3, 0xd7190694e67b2a87ULL, 0x518fb1441b42607aULL, 32317},
    {kSineGrass, 1, 3, 1, -1, 0xfe275ed0755c2b07ULL, 0x13364c5d82282ab7ULL, 10941},
    {kNadelper, 0, 0, 0, -1, 0xd1914226f3e0c2f2ULL, 0x593a8a3591d5e9ffULL, 39},
    {kNadelper, 0, 1, 1, -1, 0x8a1bda98f40e590eULL, 0x035fc67f63236f67ULL, 39},
    {kNadelper, 0, 2, 0, 4, 0xab8bacc9a8b62a00ULL, 0xe04b475703fd7ee6ULL, 39},
    {kNadelper, 0, 3, 1, -1, 0x3100a3a1c8473cb6ULL, 0x0491d2c3b06d6bb7ULL, 39},
    {kNadelper, 1, 0, 0, -1, 0x0bce12662d7d54dcULL, 0x547fa72fd1947ebfULL, 14104},
    {kNadelper, 1, 1, 1, -1, 0x9d1f3519c54b721fULL, 0xfca0c2049a1298b1ULL, 14104},
    {kNadelper, 1, 2, 0, 4, 0xff3613f6e35a19bbULL, 0xa0bf999068a2cde5ULL, 29565},
    {kNadelper, 1, 3, 1, -1, 0x866980fa009eead3ULL, 0x58dfe40069503e49ULL, 25898},
    {kSamplecast, 0, 0, 0, -1, 0xd49856d497ecd128ULL, 0x9cf7c4ff251e2d6bULL, 39},
    {kSamplecast, 0, 1, 1, -1, 0x4af840484715d8f0ULL, 0x342276984927bc0fULL, 39},
    {kSamplecast, 0, 2, 0, 5, 0x17d09de526802a56ULL, 0x81eeee4d31bb84a5ULL, 39},
    {kSamplecast, 0, 3, 1, -1, 0x412ee0b6c044d2bbULL, 0x2d65f4d36b7f281fULL, 39},
    {kSamplecast, 1, 0, 0, -1, 0xe1540fcd14e40ab2ULL, 0x702f3b46c5238c1cULL, 39},
    {kSamplecast, 1, 1, 1, -1, 0x95f1ad2bcd2f8933ULL, 0x03cc158075baabb2ULL, 39},
    {kSamplecast, 1, 2, 0, 5, 0xe10bfb21cedf2d49ULL, 0x0fbb72f3ae1e1d49ULL, 39},
    {kSamplecast, 1, 3, 1, -1, 0x86df0abe13de924fULL, 0xe46e856c2ca4cbb2ULL, 39},
    {kSamplecast, 2, 0, 0, -1, 0xe202e353df67f5d5ULL, 0x702f3b46c5238c1cULL, 39},
    {kSamplecast, 2, 1, 1, -1, 0xb67c00bb5559d7feULL, 0x03cc158075baabb2ULL, 39},
    {kSamplecast, 2, 2, 0, 5, 0x319a38504b45b43aULL, 0x0fbb72f3ae1e1d49ULL, 39},
    {kSamplecast, 2, 3, 1, -1, 0x5c01369e524c9d9dULL, 0xe46e856c2ca4cbb2ULL, 39},
    {kSamplecast, 3, 0, 0, -1, 0xf54cd09a3ae8055aULL, 0xa7c8d3056b3dc810ULL, 39},
    {kSamplecast, 3, 1, 1, -1, 0x420d5dba08ed9393ULL, 0xbc60876f5bf3f8d7ULL, 39},
    {kSamplecast, 3, 2, 0, 5, 0x7eba0faeda8ab219ULL, 0xcc9d537221eefbe4ULL, 39},
    {kSamplecast, 3, 3, 1, -1, 0xb4e909ef55b9affaULL, 0x61c86c5f3ff786dfULL, 39},
    {kSpratz, 0, 0, 0, -1, 0x8261122355516fdfULL, 0x93092b51af9615ebULL, 39},
    {kSpratz, 0, 1, 1, -1, 0xf433d32a6398a5e4ULL, 0x19842772c562caa1ULL, 39},
    {kSpratz, 0, 2, 0, 0, 0x3bdfbc97c0f27566ULL, 0x6b297b5cb477efbbULL, 19568},
    {kSpratz, 0, 3, 1, -1, 0xa5fc662d7c8099d5ULL, 0x5bd96a49dac585b9ULL, 39},
    {kSpratz, 1, 0, 0, -1, 0xc8544dc3f084692eULL, 0xa6fbe2a7b6f28dc3ULL, 39},
    {kSpratz, 1, 1, 1, -1, 0x06f93cea8c22c1c4ULL, 0xd689f933d3679989ULL, 39},
    {kSpratz, 1, 2, 0, 0, 0x791c8671dd3e8dd6ULL, 0xda72d8688c461f33ULL, 19568},
    {kSpratz, 1, 3, 1, -1, 0xe0a46b35513d9639ULL, 0x33319a94264c1c39ULL, 39},
};

class Golden : public ::testing::TestWithParam<Scenario> {
protected:
  static void SetUpTestSuite() {
    init_freqs();
    misch_init();
    ASSERT_EQ(create_buffers(kBlock), 0);
    samplecastConstructor();
    spratz_constructor();
  }
};

TEST_P(Golden, PhraseSoundsAsRecorded) {
  const Scenario& s = GetParam();
  const Hashes h = play(s);
  const bool same = h.blocks == s.blocks && h.records == s.records && h.next_draw == s.next_draw;
  EXPECT_TRUE(same) << "now: " << row_of(s, h);
  // Played again from the same start, the phrase is the same.
  const Hashes again = play(s);
  EXPECT_EQ(again.blocks, h.blocks);
  EXPECT_EQ(again.records, h.records);
}

// Long Spratz phrases: the tooth height carried from cycle to cycle settles
// after some dozens of cycles, and blocks end exactly on a cycle's last
// sample. A settings change, a new note in a used slot and a migration away
// and back restart voices in between.
TEST_F(Golden, LongSpratzPhrasesSoundAsRecorded) {
  struct Long {
    int self_control;
    std::vector<int> notes;
    int block;  // 40 blocks of this length, with the changes after block 20
    std::vector<int> tail;
    std::uint64_t blocks, records;
  };
  const Long kLong[] = {
      // 4, 5, 7 and 9 samples per cycle; 1024 ends on the 131's cycle end.
      {0, {131, 127, 120, 116}, kBlock, {1, 3, 4, 1024}, 0x773e16727d920634ULL, 0x21032427cd42ad29ULL},
      // 63 samples per cycle (64 set on the panel); 1008 = 16 cycles.
      {1, {60, 61, 0, 100}, 1008, {63, 62, 1, 126, 1024}, 0xaeb8f57a409f58d7ULL, 0x15c8d762224fbbcaULL},
  };
  for (const Long& l : kLong) {
    Hashes h;
    gtest_support::capture_stdout([&] {
      gtest_support::all_notes_off();
      misch_init();
      gorlax_switch_method(kSpratz);
      gtest_support::zero_records();
      reset_settings(kSpratz, 0);
      release_klavier_control(l.self_control);
      for (int n : l.notes) note_on(n);
      for (int b = 0; b < 40; ++b) {
        if (b == 20) {
          spratz_set_x_fact(0.5f);
          note_off(l.notes[0]);
          note_on(l.notes[0] - 3);
        }
        if (b == 30) {
          gorlax_switch_method(kChain);
          gorlax_switch_method(kSpratz);
        }
        play_blocks(h, {l.block});
      }
      for (int n : l.tail) play_blocks(h, {n});
      gtest_support::all_notes_off();
      release_klavier_control(0);
    });
    EXPECT_EQ(h.blocks, l.blocks) << std::hex << "now: 0x" << h.blocks << "ULL, 0x" << h.records << "ULL";
    EXPECT_EQ(h.records, l.records);
  }
}

INSTANTIATE_TEST_SUITE_P(Phrases, Golden, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return name_of(info.param); });

}  // namespace
