/*
 * Transforms complex data in place, using twiddles that the caller builds once per size and passes
 * in. BuildFftTwiddles samples a shared cosine table, and Radix4Fft reorders the data and then
 * joins ever longer transforms until one spans the whole size. Both refuse a size outside the
 * accepted powers of two, the first by returning false and the second by leaving the data
 * untouched.
 */
#include "audio/engine/effects/radix4_fft.h"

#include <utility>

#include "audio/engine/effects/cosine_table.h"

namespace {

// Clearing the lowest set bit of a power of two leaves zero. The upper bound keeps the table step
// in BuildFftTwiddles at 1 or more.
bool IsPowerOfTwo(int32_t n) { return n >= 4 && n <= kCosinePeriodSteps && (n & (n - 1)) == 0; }

// j counts upwards with its bits mirrored, the carry running from the top bit down. For size 8, i
// = 1, 2, 3 give j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
void BitReverse(float* data, int32_t size) {
  for (int32_t i = 1, j = 0; i < size; ++i) {
    int32_t bit = size >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
}

// w = e^(∓ 2 pi i k / m) through the size's table.
inline void Twiddle(const float* twiddles, int32_t size, int32_t k, int32_t m, bool backward, float* re, float* im) {
  // One table serves every stage: k of m steps round the circle is entry k * size / m, so k = 3 of
  // 16 at size 1024 is entry 192. The division is exact because both are powers of two.
  const int32_t at = k * (size / m);
  *re = twiddles[2 * at];
  *im = backward ? -twiddles[2 * at + 1] : twiddles[2 * at + 1];
}

}  // namespace

bool BuildFftTwiddles(float* twiddles, int32_t size) {
  if (twiddles == nullptr || !IsPowerOfTwo(size)) return false;
  const int32_t step = kCosinePeriodSteps / size;
  for (int32_t k = 0; k < size; ++k) {
    twiddles[2 * k] = TableCosine(static_cast<int64_t>(k) * step);
    twiddles[2 * k + 1] = -TableSine(static_cast<int64_t>(k) * step);
  }
  return true;
}

void Radix4Fft(float* data, const float* twiddles, int32_t size, bool backward) {
  if (data == nullptr || twiddles == nullptr || !IsPowerOfTwo(size)) return;
  BitReverse(data, size);
  int32_t length = 1;
  int32_t bits = 0;
  while ((1 << bits) < size) ++bits;
  // Radix-4 stages multiply the length by 4, so an odd power of two needs one doubling first: 2048
  // goes 2, 8, 32, 128, 512, 2048, while 1024 starts from 1.
  if ((bits & 1) != 0) {
    for (int32_t i = 0; i < size; i += 2) {
      const float ar = data[2 * i], ai = data[2 * i + 1];
      const float br = data[2 * i + 2], bi = data[2 * i + 3];
      data[2 * i] = ar + br;
      data[2 * i + 1] = ai + bi;
      data[2 * i + 2] = ar - br;
      data[2 * i + 3] = ai - bi;
    }
    length = 2;
  }
  // Each radix-4 stage joins four transforms of length L (in bit-reversed order A, B, C, D) into
  // one of 4L: two radix-2 steps, L to 2L and 2L to 4L, done in one pass.
  for (; length < size; length *= 4) {
    const int32_t quarter = length;
    for (int32_t base = 0; base < size; base += 4 * quarter) {
      for (int32_t k = 0; k < quarter; ++k) {
        float* a = data + 2 * (base + k);
        float* b = a + 2 * quarter;
        float* c = b + 2 * quarter;
        float* d = c + 2 * quarter;
        float w2r, w2i, w4r, w4i;
        // The first twiddle joins A with B and C with D; the second joins those two results.
        Twiddle(twiddles, size, k, 2 * quarter, backward, &w2r, &w2i);
        Twiddle(twiddles, size, k, 4 * quarter, backward, &w4r, &w4i);
        const float tbr = w2r * b[0] - w2i * b[1], tbi = w2r * b[1] + w2i * b[0];
        const float tdr = w2r * d[0] - w2i * d[1], tdi = w2r * d[1] + w2i * d[0];
        const float a1r = a[0] + tbr, a1i = a[1] + tbi;
        const float b1r = a[0] - tbr, b1i = a[1] - tbi;
        const float c1r = c[0] + tdr, c1i = c[1] + tdi;
        const float d1r = c[0] - tdr, d1i = c[1] - tdi;
        const float tcr = w4r * c1r - w4i * c1i, tci = w4r * c1i + w4i * c1r;
        // w4 e^(∓ i pi / 2): multiply by -i forward, +i backward.
        const float wdr = w4r * d1r - w4i * d1i, wdi = w4r * d1i + w4i * d1r;
        const float tdr2 = backward ? -wdi : wdi;
        const float tdi2 = backward ? wdr : -wdr;
        // All four inputs have been read by now, so the results can overwrite them.
        a[0] = a1r + tcr;
        a[1] = a1i + tci;
        c[0] = a1r - tcr;
        c[1] = a1i - tci;
        b[0] = b1r + tdr2;
        b[1] = b1i + tdi2;
        d[0] = b1r - tdr2;
        d[1] = b1i - tdi2;
      }
    }
  }
}
