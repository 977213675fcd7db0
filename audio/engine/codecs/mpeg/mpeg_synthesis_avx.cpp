// Compiled for AVX as a whole (its build flags): nothing here may run before the caller's run-time
// check, so the file includes no header with inline code another file could share.
#include "audio/engine/codecs/mpeg/mpeg_synthesis_avx.h"

#include <immintrin.h>

#include "audio/engine/codecs/mpeg/mpeg_polyphase_dct.h"

namespace MpegSynthesisAvx {

// The vectors run across rows, not along them: lane r of in[n] carries rows[r][n], so one pass of
// Dct does eight independent transforms. All input is loaded into in before the first store, so an
// output row may share memory with an input row. The loads and stores are unaligned, so no row
// needs special alignment.
void TransformEight(const float (*cosines)[16], const float* const rows[8], float* const out[8]) {
  __m256 in[32];
  for (int n = 0; n < 32; n += 4) {
    __m128 r0 = _mm_loadu_ps(rows[0] + n), r1 = _mm_loadu_ps(rows[1] + n);
    __m128 r2 = _mm_loadu_ps(rows[2] + n), r3 = _mm_loadu_ps(rows[3] + n);
    __m128 r4 = _mm_loadu_ps(rows[4] + n), r5 = _mm_loadu_ps(rows[5] + n);
    __m128 r6 = _mm_loadu_ps(rows[6] + n), r7 = _mm_loadu_ps(rows[7] + n);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(r4, r5, r6, r7);
    // After the transposes r0 holds column n of rows 0 to 3 and r4 the same column of rows 4 to 7.
    // The insert puts r4 in the upper half, which fixes the lane order that the unpacking below
    // reverses.
    in[n] = _mm256_insertf128_ps(_mm256_castps128_ps256(r0), r4, 1);
    in[n + 1] = _mm256_insertf128_ps(_mm256_castps128_ps256(r1), r5, 1);
    in[n + 2] = _mm256_insertf128_ps(_mm256_castps128_ps256(r2), r6, 1);
    in[n + 3] = _mm256_insertf128_ps(_mm256_castps128_ps256(r3), r7, 1);
  }
  __m256 transformed[32];
  mpeg_dct::Dct<32>(cosines, in, transformed);
  for (int n = 0; n < 32; n += 4) {
    __m128 o0 = _mm256_castps256_ps128(transformed[n]), o1 = _mm256_castps256_ps128(transformed[n + 1]);
    __m128 o2 = _mm256_castps256_ps128(transformed[n + 2]), o3 = _mm256_castps256_ps128(transformed[n + 3]);
    __m128 o4 = _mm256_extractf128_ps(transformed[n], 1), o5 = _mm256_extractf128_ps(transformed[n + 1], 1);
    __m128 o6 = _mm256_extractf128_ps(transformed[n + 2], 1), o7 = _mm256_extractf128_ps(transformed[n + 3], 1);
    _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
    _MM_TRANSPOSE4_PS(o4, o5, o6, o7);
    _mm_storeu_ps(out[0] + n, o0);
    _mm_storeu_ps(out[1] + n, o1);
    _mm_storeu_ps(out[2] + n, o2);
    _mm_storeu_ps(out[3] + n, o3);
    _mm_storeu_ps(out[4] + n, o4);
    _mm_storeu_ps(out[5] + n, o5);
    _mm_storeu_ps(out[6] + n, o6);
    _mm_storeu_ps(out[7] + n, o7);
  }
}

// The ring is 16 blocks of 64 floats and wraps by the mask. With p = 15 the first pass pairs the
// first half of block 15 with the second half of block 0, the next one blocks 1 and 2.
void WindowSums(const float* ring, int32_t p, const float* window, float* sum) {
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  for (int i = 0; i < 8; ++i) {
    const float* even = ring + ((p + 2 * i) & 15) * 64;
    const float* odd = ring + ((p + 2 * i + 1) & 15) * 64 + 32;
    const float* d0 = window + 64 * i;
    const float* d1 = d0 + 32;
    __m256 t[4];
    for (int q = 0; q < 4; ++q)
      t[q] = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(d0 + 8 * q), _mm256_loadu_ps(even + 8 * q)),
                           _mm256_mul_ps(_mm256_loadu_ps(d1 + 8 * q), _mm256_loadu_ps(odd + 8 * q)));
    // The two products are added together in t before they join the running sum. Adding them one
    // at a time would round differently and break equality with the 128-bit form.
    a0 = _mm256_add_ps(a0, t[0]);
    a1 = _mm256_add_ps(a1, t[1]);
    a2 = _mm256_add_ps(a2, t[2]);
    a3 = _mm256_add_ps(a3, t[3]);
  }
  _mm256_storeu_ps(sum, a0);
  _mm256_storeu_ps(sum + 8, a1);
  _mm256_storeu_ps(sum + 16, a2);
  _mm256_storeu_ps(sum + 24, a3);
}

void ImdctSums(const float* in, const float (*cosines)[20], float* sum) {
  __m256 s0 = _mm256_setzero_ps(), s1 = s0;
  // The 20 columns split as 8 + 8 + 4. The last four use a 128-bit load because a 256-bit one at c
  // + 16 would run past the row.
  __m128 s2 = _mm_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const float* c = cosines[k];
    const __m256 x = _mm256_set1_ps(in[k]);
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(x, _mm256_loadu_ps(c)));
    s1 = _mm256_add_ps(s1, _mm256_mul_ps(x, _mm256_loadu_ps(c + 8)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm256_castps256_ps128(x), _mm_loadu_ps(c + 16)));
  }
  _mm256_storeu_ps(sum, s0);
  _mm256_storeu_ps(sum + 8, s1);
  _mm_storeu_ps(sum + 16, s2);
}

}  // namespace MpegSynthesisAvx
