/*
 * Adds gain-scaled interleaved frames into an output buffer four floats at a time; the soft clip
 * at the end overwrites its output instead. The mix kernels go through AddProduct, which reads,
 * adds and writes back one vector, so samples and gains must be arranged to meet lane by lane.
 * Where a step covers several frames, the leftover ones are finished singly with the same gains.
 * No kernel checks for SSE itself: the caller asks AudioHasSse first.
 */
#include "audio/engine/dsp/mix_kernels.h"

#include <cpuid.h>
#include <xmmintrin.h>

bool AudioHasSse() {
  // Asked once: the processor query is slow (a virtual machine traps it), and mixing asks per block.
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Zero means the processor does not offer leaf 1; otherwise bit 25 of its EDX is the SSE flag.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & (1u << 25)) != 0;
  }();
  return has;
}

namespace {

inline void AddProduct(float* out, __m128 value, __m128 gains) {
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(value, gains)));
}

}  // namespace

void AudioMixMonoToStereoSse(const float* in, float* out, uint32_t frames, float gainLeft, float gainRight) {
  const __m128 gains = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
  uint32_t n = 0;
  for (; n + 4 <= frames; n += 4) {
    const __m128 v = _mm_loadu_ps(in + n);
    // Doubling gives (v0, v0, v1, v1) against (left, right, left, right), two stereo frames per
    // vector.
    AddProduct(out + 2 * n, _mm_unpacklo_ps(v, v), gains);
    AddProduct(out + 2 * n + 4, _mm_unpackhi_ps(v, v), gains);
  }
  for (; n < frames; ++n) {
    out[2 * n] += in[n] * gainLeft;
    out[2 * n + 1] += in[n] * gainRight;
  }
}

void AudioMixStereoToStereoSse(const float* in, float* out, uint32_t frames, float gainLeft, float gainRight) {
  const __m128 gains = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
  uint32_t n = 0;
  for (; n + 4 <= frames; n += 4) {
    AddProduct(out + 2 * n, _mm_loadu_ps(in + 2 * n), gains);
    AddProduct(out + 2 * n + 4, _mm_loadu_ps(in + 2 * n + 4), gains);
  }
  for (; n < frames; ++n) {
    out[2 * n] += in[2 * n] * gainLeft;
    out[2 * n + 1] += in[2 * n + 1] * gainRight;
  }
}

void AudioMixMonoToSixSse(const float* in, float* out, uint32_t frames, const float* a, const float* b,
                          const float* c) {
  const __m128 ga = _mm_loadu_ps(a), gb = _mm_loadu_ps(b), gc = _mm_loadu_ps(c);
  uint32_t n = 0;
  for (; n + 4 <= frames; n += 4) {
    const __m128 v = _mm_loadu_ps(in + n);
    // Four frames of six are 24 floats, so the gains run a, b, c twice. The second vector
    // straddles frames 0 and 1, hence (v0, v0, v1, v1) against b = (g4, g5, g0, g1).
    const __m128 pairs01 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 pairs23 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 2));
    float* o = out + 6 * n;
    AddProduct(o, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)), ga);
    AddProduct(o + 4, pairs01, gb);
    AddProduct(o + 8, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)), gc);
    AddProduct(o + 12, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), ga);
    AddProduct(o + 16, pairs23, gb);
    AddProduct(o + 20, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), gc);
  }
  // The last one to three frames need plain g0 to g5, which a and the first half of b hold.
  const float g[6] = {a[0], a[1], a[2], a[3], b[0], b[1]};
  for (; n < frames; ++n)
    for (int k = 0; k < 6; ++k) out[6 * n + k] += in[n] * g[k];
}

void AudioMixSixToSixSse(const float* in, float* out, uint32_t frames, const float* a, const float* b,
                         const float* c) {
  const __m128 ga = _mm_loadu_ps(a), gb = _mm_loadu_ps(b), gc = _mm_loadu_ps(c);
  uint32_t n = 0;
  // Two frames are 12 floats, one round of a, b and c; an odd count leaves one frame for the loop
  // below.
  for (; n + 2 <= frames; n += 2) {
    const float* i = in + 6 * n;
    float* o = out + 6 * n;
    AddProduct(o, _mm_loadu_ps(i), ga);
    AddProduct(o + 4, _mm_loadu_ps(i + 4), gb);
    AddProduct(o + 8, _mm_loadu_ps(i + 8), gc);
  }
  const float g[6] = {a[0], a[1], a[2], a[3], b[0], b[1]};
  for (; n < frames; ++n)
    for (int k = 0; k < 6; ++k) out[6 * n + k] += in[6 * n + k] * g[k];
}

void AudioMixMonoToEightSse(const float* in, float* out, uint32_t frames, const float* a, const float* b) {
  const __m128 ga = _mm_loadu_ps(a), gb = _mm_loadu_ps(b);
  for (uint32_t n = 0; n < frames; ++n) {
    const __m128 v = _mm_set1_ps(in[n]);
    AddProduct(out + 8 * n, v, ga);
    AddProduct(out + 8 * n + 4, v, gb);
  }
}

void AudioMixEightToEightSse(const float* in, float* out, uint32_t frames, const float* a, const float* b) {
  const __m128 ga = _mm_loadu_ps(a), gb = _mm_loadu_ps(b);
  for (uint32_t n = 0; n < frames; ++n) {
    AddProduct(out + 8 * n, _mm_loadu_ps(in + 8 * n), ga);
    AddProduct(out + 8 * n + 4, _mm_loadu_ps(in + 8 * n + 4), gb);
  }
}

void AudioSoftClipSse(const float* in, float* out, uint32_t frames, int32_t channels, uint32_t unused, float drive) {
  (void)unused;
  // Must precede the cast below, which would turn a negative count into a huge one.
  if (channels <= 0) return;
  const uint64_t count = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 gain = _mm_set1_ps(1.0f + drive);
  const __m128 driveVector = _mm_set1_ps(drive);
  const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // With drive 1, a sample of 0.5 becomes 0.5 x 2 / 1.5, about 0.667, and 1 stays near 1. The mask
  // clears only the sign bit, giving |s|.
  auto clip = [&](__m128 s) {
    const __m128 denominator = _mm_add_ps(one, _mm_mul_ps(driveVector, _mm_and_ps(s, magnitudeMask)));
    return _mm_mul_ps(_mm_mul_ps(s, gain), _mm_rcp_ps(denominator));
  };
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128 s0 = _mm_loadu_ps(in + i);
    const __m128 s1 = _mm_loadu_ps(in + i + 4);
    _mm_storeu_ps(out + i, clip(s0));
    _mm_storeu_ps(out + i + 4, clip(s1));
  }
  // The single load zeroes the other lanes, whose denominator is then 1; the tail gets the same
  // estimate as the vectors.
  for (; i < count; ++i) _mm_store_ss(out + i, clip(_mm_load_ss(in + i)));
}
