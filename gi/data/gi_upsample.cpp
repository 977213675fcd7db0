/*
 * Doubles an image by blending each input texel with its neighbours and packing four output texels
 * per input. Upsample2xPacked picks the channel order once, and UpsampleRows then does all rows
 * with four channels per SSE register. The scalar packers give the same byte layouts for single
 * colours.
 */
#include "gi/data/gi_upsample.h"

#include <emmintrin.h>

#include "gi/runtime/kernels/texel_constants.h"

namespace {

uint32_t PackChannel(float value) {
  const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);  // NaN packs as 0
  return static_cast<uint32_t>(clamped * kGiUpsampleK);
}

struct Vec4 {
  __m128 v;
};
inline Vec4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
inline Vec4 operator+(Vec4 a, Vec4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Vec4 operator-(Vec4 a, Vec4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Vec4 operator*(float s, Vec4 a) { return {_mm_mul_ps(_mm_set1_ps(s), a.v)}; }

template <bool kRedFirst>
void UpsampleRows(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t height,
                  const uint8_t* flags, const uint8_t* skip) {
  // PackRgba8 / PackBgra8 four lanes at once: max and min give 0 for NaN as the scalar form does.
  const auto pack = [](Vec4 value) {
    // Zero must be the second operand of the max: _mm_max_ps returns its second operand when
    // either one is NaN.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value.v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    __m128i bytes = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(kGiUpsampleK)));
    // Swaps lanes 0 and 2, red and blue; green and alpha stay.
    if constexpr (!kRedFirst) bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));
    bytes = _mm_packs_epi32(bytes, bytes);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t i = int64_t(y) * width + x;
      if (skip[i] != 0) continue;
      const uint8_t f = flags[i];
      const float* at = input + 4 * i;
      const Vec4 v = Load(at);
      // The flags are the only bounds test, so a bit set towards the outside of the image would
      // read beyond the input. A missing side neighbour is replaced by the centre.
      const Vec4 l = (f & kGiNeighbourLeft) ? Load(at - 4) : v;
      const Vec4 r = (f & kGiNeighbourRight) ? Load(at + 4) : v;
      const Vec4 u = (f & kGiNeighbourAbove) ? Load(at - 4 * int64_t(width)) : v;
      const Vec4 d = (f & kGiNeighbourBelow) ? Load(at + 4 * int64_t(width)) : v;
      // A missing corner continues the plane through centre and sides: v = 1, l = 3, u = 2 gives
      // 4. If u is missing too it equals v, and the corner becomes l.
      const Vec4 ul = (f & kGiNeighbourAboveLeft) ? Load(at - 4 * int64_t(width) - 4) : u + l - v;
      const Vec4 dl = (f & kGiNeighbourBelowLeft) ? Load(at + 4 * int64_t(width) - 4) : d + l - v;
      const Vec4 ur = (f & kGiNeighbourAboveRight) ? Load(at - 4 * int64_t(width) + 4) : u + r - v;
      const Vec4 dr = (f & kGiNeighbourBelowRight) ? Load(at + 4 * int64_t(width) + 4) : d + r - v;
      const Vec4 centre = kGiUpsampleKc * v;
      // The pitch counts texels, not bytes: x = 3, y = 1 and pitch 16 write indices 38 and 39,
      // then 54 and 55.
      uint32_t* top = output + (2 * int64_t(y)) * pitch + 2 * int64_t(x);
      uint32_t* bottom = top + pitch;
      top[0] = pack(centre + kGiUpsampleKe * l + kGiUpsampleKe * u + kGiUpsampleKd * ul);
      bottom[0] = pack(centre + kGiUpsampleKe * l + kGiUpsampleKe * d + kGiUpsampleKd * dl);
      top[1] = pack(centre + kGiUpsampleKe * r + kGiUpsampleKe * u + kGiUpsampleKd * ur);
      bottom[1] = pack(centre + kGiUpsampleKe * r + kGiUpsampleKe * d + kGiUpsampleKd * dr);
    }
  }
}

}  // namespace

uint32_t PackBgra8(const float colour[4]) {
  return PackChannel(colour[2]) | (PackChannel(colour[1]) << 8) | (PackChannel(colour[0]) << 16) |
         (PackChannel(colour[3]) << 24);
}

uint32_t PackRgba8(const float colour[4]) {
  return PackChannel(colour[0]) | (PackChannel(colour[1]) << 8) | (PackChannel(colour[2]) << 16) |
         (PackChannel(colour[3]) << 24);
}

void NormalizeXyz(float v[4]) {
  const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Written negated so that a NaN length also gives the zero vector.
  if (!(squared > kGiNormalizeEpsilon)) {
    v[0] = v[1] = v[2] = 0.0f;
    return;
  }
  const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(squared)));
  // One step sharpens the estimate: for a squared length of 4, an estimate of 0.49 becomes 0.49 x
  // (1.5 - 0.5 x 4 x 0.2401), about 0.4997.
  const float inverse = estimate * (kGiRsqrtThreeHalves - kGiRsqrtHalf * squared * estimate * estimate);
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
}

void Upsample2xPacked(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t height,
                      const uint8_t* flags, const uint8_t* skip, uint32_t /*reserved*/, int32_t order) {
  if (order == 0) {
    UpsampleRows<false>(output, pitch, input, width, height, flags, skip);
  } else if (order == 1) {
    UpsampleRows<true>(output, pitch, input, width, height, flags, skip);
  }
}
