// Voices side by side: one voice per SIMD lane, so that the processor works
// on several voices' dependent chains at once while each voice's arithmetic
// stays what it is alone. Here: the instruction set chosen at run time, the
// lane operations for SSE2 (the x86-64 baseline, 4 lanes) and AVX2 (8 lanes,
// only in functions compiled for it with GORLAX_AVX2_FN and called only when
// gorlax_lanes_avx2() is true), and the voices' sum in slot order.
//
// A generator's lane loops are written once in a file of its own, compiled
// for each instruction set through gorlax_lanes_each.inc.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GORLAX_LANES 1
#define GORLAX_AVX2_FN __attribute__((target("avx2")))
#endif

// At most this many voices side by side (the voice slots).
constexpr int lanes_max_voices = 16;

// Whether the lane loops use AVX2: the processor has it and the environment
// variable GORLAX_SIMD, read once at start-up, is not "sse2". Any thread.
bool gorlax_lanes_avx2();
// Tests: choose the instruction set (AVX2 only where the processor has it);
// returns whether AVX2 is now used. Call while no output thread runs.
bool gorlax_lanes_use_avx2(bool on);

// mix[k] += block[k] for k < length, four samples at a time: the same single
// additions as the plain loop, which the compiler does not vectorise.
void lanes_mix_add(float* mix, const float* block, const int length);
// A voice's block into the mix: copied when it is the first voice, added
// otherwise.
void lanes_mix_voice(float* mix, const float* block, const int length, const bool first);

#if defined(GORLAX_LANES)

#define LANES_INLINE __attribute__((always_inline)) inline
#define LANES_INLINE_AVX2 __attribute__((always_inline, target("avx2"))) inline

// The four samples of voice v are out[v]: the first voice copied, the others
// added in order. Writes `samples` (1 ... 4) samples into mix.
LANES_INLINE void lanes_sum_voices(const __m128* out, const int count, float* mix, const int samples) {
  __m128 acc = out[0];
  for (int v = 1; v < count; ++v) acc = _mm_add_ps(acc, out[v]);
  if (samples == 4) {
    _mm_storeu_ps(mix, acc);
  } else {
    alignas(16) float tmp[4];
    _mm_store_ps(tmp, acc);
    for (int t = 0; t < samples; ++t) mix[t] = tmp[t];
  }
}

struct LanesSse2 {
  static constexpr int width = 4;
  using F = __m128;
  using I = __m128i;
  static LANES_INLINE F set1(const float x) { return _mm_set1_ps(x); }
  static LANES_INLINE I set1i(const std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static LANES_INLINE F load(const float* p) { return _mm_loadu_ps(p); }
  static LANES_INLINE I loadi(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
  static LANES_INLINE void store(float* p, const F a) { _mm_storeu_ps(p, a); }
  static LANES_INLINE void storei(std::uint32_t* p, const I a) { _mm_storeu_si128(reinterpret_cast<I*>(p), a); }
  static LANES_INLINE F add(const F a, const F b) { return _mm_add_ps(a, b); }
  static LANES_INLINE F sub(const F a, const F b) { return _mm_sub_ps(a, b); }
  static LANES_INLINE F mul(const F a, const F b) { return _mm_mul_ps(a, b); }
  static LANES_INLINE F div(const F a, const F b) { return _mm_div_ps(a, b); }
  static LANES_INLINE F band(const F a, const F b) { return _mm_and_ps(a, b); }
  static LANES_INLINE F bor(const F a, const F b) { return _mm_or_ps(a, b); }
  static LANES_INLINE F bxor(const F a, const F b) { return _mm_xor_ps(a, b); }
  static LANES_INLINE F andnot(const F a, const F b) { return _mm_andnot_ps(a, b); }  // ~a & b
  static LANES_INLINE F gt(const F a, const F b) { return _mm_cmpgt_ps(a, b); }
  static LANES_INLINE F lt(const F a, const F b) { return _mm_cmplt_ps(a, b); }
  // mask ? a : b, lane by lane (mask lanes all ones or all zeros).
  static LANES_INLINE F select(const F mask, const F a, const F b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  }
  // mask ? a - t : a, lane by lane: a - 0 is a for every a (-0 included).
  static LANES_INLINE F minus_where(const F mask, const F a, const F t) { return _mm_sub_ps(a, _mm_and_ps(mask, t)); }
  static LANES_INLINE bool any(const F mask) { return _mm_movemask_ps(mask) != 0; }
  static LANES_INLINE I addi(const I a, const I b) { return _mm_add_epi32(a, b); }
  // The low 32 bits of each lane's product: SSE2 multiplies the even lanes
  // into 64 bits; the odd lanes are shifted down and multiplied likewise.
  static LANES_INLINE I mullo(const I a, const I b) {
    const I even = _mm_mul_epu32(a, b);
    const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  template <int N>
  static LANES_INLINE I srli(const I a) {
    return _mm_srli_epi32(a, N);
  }
  template <int N>
  static LANES_INLINE I slli(const I a) {
    return _mm_slli_epi32(a, N);
  }
  static LANES_INLINE I bandi(const I a, const I b) { return _mm_and_si128(a, b); }
  static LANES_INLINE I andnoti(const I a, const I b) { return _mm_andnot_si128(a, b); }
  static LANES_INLINE F to_float(const I a) { return _mm_cvtepi32_ps(a); }
  static LANES_INLINE F as_float(const I a) { return _mm_castsi128_ps(a); }
  // rows[l] holds four consecutive values of lane l; cols[t] gets value t of
  // every lane.
  static LANES_INLINE void gather4(const float* const* rows, F cols[4]) {
    cols[0] = _mm_loadu_ps(rows[0]);
    cols[1] = _mm_loadu_ps(rows[1]);
    cols[2] = _mm_loadu_ps(rows[2]);
    cols[3] = _mm_loadu_ps(rows[3]);
    _MM_TRANSPOSE4_PS(cols[0], cols[1], cols[2], cols[3]);
  }
  // The reverse: cols[t] holds sample t of every lane; out[l] gets the four
  // samples of lane l.
  static LANES_INLINE void scatter4(const F cols[4], __m128* out) {
    out[0] = cols[0];
    out[1] = cols[1];
    out[2] = cols[2];
    out[3] = cols[3];
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
  }
};

struct LanesAvx2 {
  static constexpr int width = 8;
  using F = __m256;
  using I = __m256i;
  static LANES_INLINE_AVX2 F set1(const float x) { return _mm256_set1_ps(x); }
  static LANES_INLINE_AVX2 I set1i(const std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static LANES_INLINE_AVX2 F load(const float* p) { return _mm256_loadu_ps(p); }
  static LANES_INLINE_AVX2 I loadi(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
  static LANES_INLINE_AVX2 void store(float* p, const F a) { _mm256_storeu_ps(p, a); }
  static LANES_INLINE_AVX2 void storei(std::uint32_t* p, const I a) { _mm256_storeu_si256(reinterpret_cast<I*>(p), a); }
  static LANES_INLINE_AVX2 F add(const F a, const F b) { return _mm256_add_ps(a, b); }
  static LANES_INLINE_AVX2 F sub(const F a, const F b) { return _mm256_sub_ps(a, b); }
  static LANES_INLINE_AVX2 F mul(const F a, const F b) { return _mm256_mul_ps(a, b); }
  static LANES_INLINE_AVX2 F div(const F a, const F b) { return _mm256_div_ps(a, b); }
  static LANES_INLINE_AVX2 F band(const F a, const F b) { return _mm256_and_ps(a, b); }
  static LANES_INLINE_AVX2 F bor(const F a, const F b) { return _mm256_or_ps(a, b); }
  static LANES_INLINE_AVX2 F bxor(const F a, const F b) { return _mm256_xor_ps(a, b); }
  static LANES_INLINE_AVX2 F andnot(const F a, const F b) { return _mm256_andnot_ps(a, b); }
  // Ordered, non-signalling: false for NaN, as the scalar > and <.
  static LANES_INLINE_AVX2 F gt(const F a, const F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static LANES_INLINE_AVX2 F lt(const F a, const F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static LANES_INLINE_AVX2 F select(const F mask, const F a, const F b) { return _mm256_blendv_ps(b, a, mask); }
  // The blend is one instruction here: the subtraction need not wait for the mask.
  static LANES_INLINE_AVX2 F minus_where(const F mask, const F a, const F t) { return select(mask, sub(a, t), a); }
  static LANES_INLINE_AVX2 bool any(const F mask) { return _mm256_movemask_ps(mask) != 0; }
  static LANES_INLINE_AVX2 I addi(const I a, const I b) { return _mm256_add_epi32(a, b); }
  static LANES_INLINE_AVX2 I mullo(const I a, const I b) { return _mm256_mullo_epi32(a, b); }
  template <int N>
  static LANES_INLINE_AVX2 I srli(const I a) {
    return _mm256_srli_epi32(a, N);
  }
  template <int N>
  static LANES_INLINE_AVX2 I slli(const I a) {
    return _mm256_slli_epi32(a, N);
  }
  static LANES_INLINE_AVX2 I bandi(const I a, const I b) { return _mm256_and_si256(a, b); }
  static LANES_INLINE_AVX2 I andnoti(const I a, const I b) { return _mm256_andnot_si256(a, b); }
  static LANES_INLINE_AVX2 F to_float(const I a) { return _mm256_cvtepi32_ps(a); }
  static LANES_INLINE_AVX2 F as_float(const I a) { return _mm256_castsi256_ps(a); }
  static LANES_INLINE_AVX2 void gather4(const float* const* rows, F cols[4]) {
    __m128 lo[4], hi[4];
    LanesSse2::gather4(rows, lo);
    LanesSse2::gather4(rows + 4, hi);
    for (int t = 0; t < 4; ++t) cols[t] = _mm256_set_m128(hi[t], lo[t]);
  }
  static LANES_INLINE_AVX2 void scatter4(const F cols[4], __m128* out) {
    const __m128 lo[4] = {_mm256_castps256_ps128(cols[0]), _mm256_castps256_ps128(cols[1]),
                          _mm256_castps256_ps128(cols[2]), _mm256_castps256_ps128(cols[3])};
    const __m128 hi[4] = {_mm256_extractf128_ps(cols[0], 1), _mm256_extractf128_ps(cols[1], 1),
                          _mm256_extractf128_ps(cols[2], 1), _mm256_extractf128_ps(cols[3], 1)};
    LanesSse2::scatter4(lo, out);
    LanesSse2::scatter4(hi, out + 4);
  }
};

#endif  // GORLAX_LANES
