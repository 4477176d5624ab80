#include "generators/gorlax_sines.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

double from_bits(const std::uint64_t b) { return std::bit_cast<double>(b); }

// glibc's sinf constants, by their bits: 2^24 * 2/pi and pi/2 for the
// reduction; the sine polynomial s1 ... s3; the cosine polynomial c0 ... c4
// (negated for the quadrants where the cosine's sign turns).
const double kHpiInv = from_bits(0x41645f306dc9c883);
const double kHpi = from_bits(0x3ff921fb54442d18);
const double kS1 = from_bits(0xbfc555545995a603);
const double kS2 = from_bits(0x3f81107605230bc4);
const double kS3 = from_bits(0xbf2994eb3774cf24);
const double kC0 = from_bits(0x3ff0000000000000);
const double kC1 = from_bits(0xbfdffffffd0c621c);
const double kC2 = from_bits(0x3fa55553e1068f19);
const double kC3 = from_bits(0xbf56c087e89a359d);
const double kC4 = from_bits(0x3ef99343027bf8c3);

// The upper 12 bits of |x| (exponent and 3 mantissa bits) that bound the
// ranges: below 2^-12 sinf is x itself, below pi/4 the plain polynomial,
// below 120 the reduction by pi/2.
constexpr int kTinyTop = 0x397;
constexpr int kSmallTop = 0x3f3;
constexpr int kMidTop = 0x42e;

#define GORLAX_FMA_FN __attribute__((target("avx2,fma")))

// Four sines, all below 120 in magnitude (checked by the caller).
GORLAX_FMA_FN inline __m128 four_sines(const __m128 xf, const __m128i top) {
  const __m256d x = _mm256_cvtps_pd(xf);
  // Quadrant n = x * 2/pi rounded to nearest, as the library finds it in
  // integers: truncate x * 2^24 * 2/pi, add 2^23, shift by 24.
  const __m128i scaled = _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(kHpiInv)));
  const __m128i small = _mm_cmpgt_epi32(_mm_set1_epi32(kSmallTop + 1), top);
  // Below pi/4: no reduction (n = 0, r = x).
  const __m128i n = _mm_andnot_si128(small, _mm_srai_epi32(_mm_add_epi32(scaled, _mm_set1_epi32(0x800000)), 24));
  const __m256d nd = _mm256_cvtepi32_pd(n);
  const __m256d r = _mm256_blendv_pd(_mm256_fnmadd_pd(nd, _mm256_set1_pd(kHpi), x), x,
                                     _mm256_castsi256_pd(_mm256_cvtepi32_epi64(small)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  // Lane masks (all ones or zero, 64 bits) from bit 0 and bit 1 of n.
  const __m256i n64 = _mm256_cvtepi32_epi64(n);
  const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(n64, _mm256_set1_epi64x(1)),
                                                             _mm256_set1_epi64x(1)));
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(n64, 1), 63));
  // Even quadrants: the sine of r, negated where bit 1 of n is set
  // (r * -1 is exact).
  const __m256d rs = _mm256_xor_pd(r, sign);
  const __m256d s = _mm256_fmadd_pd(r2, _mm256_set1_pd(kS3), _mm256_set1_pd(kS2));
  const __m256d x3 = _mm256_mul_pd(r2, rs);
  const __m256d x5 = _mm256_mul_pd(r2, x3);
  const __m256d t = _mm256_fmadd_pd(x3, _mm256_set1_pd(kS1), rs);
  const __m256d sine = _mm256_fmadd_pd(s, x5, t);
  // Odd quadrants: the cosine of r with every coefficient negated where bit
  // 1 of n is set.
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d a = _mm256_fmadd_pd(r2, _mm256_xor_pd(_mm256_set1_pd(kC1), sign),
                                    _mm256_xor_pd(_mm256_set1_pd(kC0), sign));
  const __m256d b = _mm256_fmadd_pd(r2, _mm256_xor_pd(_mm256_set1_pd(kC4), sign),
                                    _mm256_xor_pd(_mm256_set1_pd(kC3), sign));
  const __m256d r6 = _mm256_mul_pd(r2, r4);
  const __m256d a2 = _mm256_fmadd_pd(r4, _mm256_xor_pd(_mm256_set1_pd(kC2), sign), a);
  const __m256d cosine = _mm256_fmadd_pd(b, r6, a2);
  const __m128 result = _mm256_cvtpd_ps(_mm256_blendv_pd(sine, cosine, odd));
  // Below 2^-12 (and 0): x itself.
  const __m128 tiny = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(kTinyTop + 1), top));
  return _mm_blendv_ps(result, xf, tiny);
}

GORLAX_FMA_FN void sines_fma(float* x, const int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 xf = _mm_loadu_ps(x + i);
    const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(xf), 20), _mm_set1_epi32(0x7ff));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(top, _mm_set1_epi32(kMidTop))) != 0) {
      for (int k = i; k < i + 4; ++k) x[k] = sinf(x[k]);
      continue;
    }
    _mm_storeu_ps(x + i, four_sines(xf, top));
  }
  for (; i < n; ++i) x[i] = sinf(x[i]);
}

const bool kVectorised = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();

#else

constexpr bool kVectorised = false;

#endif

}  // namespace

void gorlax_sines(float* x, const int n) {
#if defined(__x86_64__)
  if (kVectorised) {
    sines_fma(x, n);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) x[i] = sinf(x[i]);
}

bool gorlax_sines_vectorised() { return kVectorised; }
