#include "gi/data/gi_nonlinear_l1.h"

#include <emmintrin.h>

#include <cmath>
#include <initializer_list>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_upsample.h"

float EvaluateChannelNonLinear(const float coefficients[4], const float normal[4]) {
  const float c0 = coefficients[0];
  if (kMinChannelDc > c0) return 0.0f;
  float direction[4] = {coefficients[1], coefficients[2], coefficients[3], 0.0f};
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  NormalizeXyz(direction);
  float q = (direction[0] * normal[0] + direction[1] * normal[1] + direction[2] * normal[2] + 1.0f) * 0.5f;
  // The normalised direction's length is only near 1: opposite vectors may go an ulp below -1, and
  // a negative base has no real power.
  if (q < 0.0f) q = 0.0f;
  const float r = length / c0;
  const float p = 1.0f + kPowerFactor * r;
  const float a = (1.0f - r) / (1.0f + r);
  return c0 * (a + (1.0f - a) * (p + 1.0f) * std::pow(q, p));
}

void EvaluateRgbNonLinear(const float red[4], const float green[4], const float blue[4], const float normal[4],
                          float out[4]) {
  const float values[4] = {EvaluateChannelNonLinear(red, normal), EvaluateChannelNonLinear(green, normal),
                           EvaluateChannelNonLinear(blue, normal), 1.0f};
  for (int i = 0; i < 4; ++i) out[i] = values[i] > 0.0f ? values[i] : 0.0f;
}

namespace {

// log2 of x > 0 (0 and subnormals give about -127): x = m 2^e with m in [sqrt(1/2), sqrt(2)), then
// ln m = 2 atanh(t), t = (m - 1) / (m + 1), by its series to t^11 (|t| < 0.172).
__m128 Log2Lanes(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
  __m128 m =
      _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
  const __m128 above = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
  m = _mm_or_ps(_mm_andnot_ps(above, m), _mm_and_ps(above, _mm_mul_ps(m, _mm_set1_ps(0.5f))));
  exponent = _mm_sub_epi32(exponent, _mm_castps_si128(above));  // the mask is -1
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
  const __m128 t2 = _mm_mul_ps(t, t);
  __m128 series = _mm_set1_ps(1.0f / 11.0f);
  for (const float c : {1.0f / 9.0f, 1.0f / 7.0f, 1.0f / 5.0f, 1.0f / 3.0f, 1.0f})
    series = _mm_add_ps(_mm_mul_ps(series, t2), _mm_set1_ps(c));
  const __m128 twoLog2E = _mm_set1_ps(2.88539008f);  // 2 / ln 2
  return _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_mul_ps(_mm_mul_ps(t, series), twoLog2E));
}

// 2^y, y held to [-126, 127]: 2^n for the nearest integer n, times 2^f (|f| <= 1/2) by the series of
// e^(f ln 2) to the seventh power.
__m128 Exp2Lanes(__m128 y) {
  y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-126.0f)), _mm_set1_ps(127.0f));
  const __m128i n = _mm_cvtps_epi32(y);
  const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
  constexpr float kLn2 = 0.693147181f;
  constexpr float kTerms[8] = {1.0f,
                               kLn2,
                               kLn2 * kLn2 / 2.0f,
                               kLn2 * kLn2 * kLn2 / 6.0f,
                               kLn2 * kLn2 * kLn2 * kLn2 / 24.0f,
                               kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 120.0f,
                               kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 720.0f,
                               kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 5040.0f};
  __m128 series = _mm_set1_ps(kTerms[7]);
  for (int k = 6; k >= 0; --k) series = _mm_add_ps(_mm_mul_ps(series, f), _mm_set1_ps(kTerms[k]));
  const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
  return _mm_mul_ps(series, scale);
}

// EvaluateChannelNonLinear of four lanes (c0, L's x, y, z, the normal's x, y, z), each step as the
// one-lane form takes it but the power, the result at least 0.
__m128 EvaluateChannelLanes(__m128 c0, __m128 lx, __m128 ly, __m128 lz, __m128 nx, __m128 ny, __m128 nz) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(lx, lx), _mm_mul_ps(ly, ly)), _mm_mul_ps(lz, lz));
  const __m128 length = _mm_sqrt_ps(squared);
  const __m128 estimate = _mm_rsqrt_ps(squared);
  const __m128 correction =
      _mm_sub_ps(_mm_set1_ps(kGiRsqrtThreeHalves),
                 _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kGiRsqrtHalf), squared), estimate), estimate));
  const __m128 inverse =
      _mm_and_ps(_mm_mul_ps(estimate, correction), _mm_cmpgt_ps(squared, _mm_set1_ps(kGiNormalizeEpsilon)));
  const __m128 dot =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(lx, inverse), nx), _mm_mul_ps(_mm_mul_ps(ly, inverse), ny)),
                 _mm_mul_ps(_mm_mul_ps(lz, inverse), nz));
  const __m128 q = _mm_max_ps(_mm_mul_ps(_mm_add_ps(dot, one), _mm_set1_ps(0.5f)), zero);
  const __m128 r = _mm_div_ps(length, c0);
  const __m128 p = _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(kPowerFactor), r));
  const __m128 a = _mm_div_ps(_mm_sub_ps(one, r), _mm_add_ps(one, r));
  const __m128 power = Exp2Lanes(_mm_mul_ps(p, Log2Lanes(q)));
  const __m128 value =
      _mm_mul_ps(c0, _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, a), _mm_add_ps(p, one)), power)));
  const __m128 lit = _mm_cmpge_ps(c0, _mm_set1_ps(kMinChannelDc));  // below it: no light
  return _mm_and_ps(_mm_max_ps(value, zero), lit);
}

}  // namespace

void EvaluateRgbNonLinear4(const __m128 channels[3][4], const __m128 normal[3], float out[4][4]) {
  __m128 values[4];
  for (int c = 0; c < 3; ++c) {
    const __m128* k = channels[c];
    values[c] = EvaluateChannelLanes(k[0], k[1], k[2], k[3], normal[0], normal[1], normal[2]);
  }
  values[3] = _mm_set1_ps(1.0f);
  _MM_TRANSPOSE4_PS(values[0], values[1], values[2], values[3]);
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(out[i], values[i]);
}
