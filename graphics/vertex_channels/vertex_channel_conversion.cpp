/*
 * Converts one interleaved vertex channel between float32 and the smaller component formats, and
 * quantises single floats to signed bytes. ConvertVertexChannel checks the pair, limits the
 * dimensions and prepares the bytes of destination components the source lacks. It then picks a
 * per-component rule and hands it to ConvertLoop, which turns the component count into a template
 * argument for ConvertComponents. Four components from float32 to float16 take a separate SSE2
 * path with the same truncating rule as the table lookup. No state is kept between calls.
 */
#include "graphics/vertex_channels/vertex_channel_conversion.h"

#include <emmintrin.h>

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/vertex_channels/vertex_format.h"

namespace {

// A packed channel can begin at any byte offset, and memcpy reads a float correctly at any
// alignment.
inline float LoadFloat(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, 4);
  return value;
}
inline void StoreFloat(uint8_t* p, float value) { std::memcpy(p, &value, 4); }

// The truncating table method of the foundation's float-to-half, with the tables read once per
// channel instead of once per component.
struct HalfEncoder {
  const uint16_t* base = GetHalfFloatBaseTable();
  const uint8_t* shift = GetHalfFloatShiftTable();
  uint16_t operator()(float value) const {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The exponent without the sign picks both table entries, so the index runs from 0 to 255. The
    // fraction bits shifted out are dropped, not rounded.
    const uint32_t exponent = (bits >> 23) & 0xFF;
    return static_cast<uint16_t>(((bits >> 16) & 0x8000) | base[exponent] | ((bits & 0x7FFFFF) >> shift[exponent]));
  }
};

// Expects low <= high. A NaN comes back as low, so QuantizeSignedUnitFloat encodes it like the
// lower bound.
inline float Clamp(float value, float low, float high) {
  // NaN compares false both ways and so stays out of the integer casts below.
  if (!(value >= low)) return low;
  if (!(value <= high)) return high;
  return value;
}

// One loop over the vertices with the pair's component rule; the tail components of the destination
// (beyond the source's) are the precomputed fill bytes.
template <uint32_t kSourceSize, uint32_t kDestinationSize, uint32_t kComponents, typename Convert>
void ConvertComponents(uint32_t vertexCount, const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                       uint32_t destinationStride, uint32_t destinationDimension, const uint8_t* fill,
                       Convert convert) {
  // With three components converted to float32 and a destination of four, this is (4 - 3) * 4 = 4
  // bytes, taken from fill + 12. The test comes first because the unsigned subtraction would wrap
  // for a narrower destination.
  const uint32_t tailBytes =
      destinationDimension > kComponents ? (destinationDimension - kComponents) * kDestinationSize : 0;
  // Four components leave no tail, since ConvertVertexChannel limits the destination to four.
  if constexpr (kComponents < 4) {
    if (tailBytes != 0) {
      constexpr uint32_t kTailOffset = kComponents * kDestinationSize;
      for (uint32_t v = 0; v < vertexCount; ++v) {
        for (uint32_t c = 0; c < kComponents; ++c) {
          convert(source + c * kSourceSize, destination + c * kDestinationSize);
        }
        // fill is laid out like a whole destination channel, so one offset serves both sides.
        std::memcpy(destination + kTailOffset, fill + kTailOffset, tailBytes);
        source += sourceStride;
        destination += destinationStride;
      }
      return;
    }
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    for (uint32_t c = 0; c < kComponents; ++c) convert(source + c * kSourceSize, destination + c * kDestinationSize);
    source += sourceStride;
    destination += destinationStride;
  }
}

// One loop per component count, so the per-vertex work has constant bounds.
template <uint32_t kSourceSize, uint32_t kDestinationSize, typename Convert>
void ConvertLoop(uint32_t vertexCount, const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                 uint32_t destinationStride, uint32_t components, uint32_t destinationDimension,
                 const uint8_t* fill, Convert convert) {
  switch (components) {
#define ENGINE_CONVERT_COMPONENTS(n)                                                                             \
  case n:                                                                                                        \
    ConvertComponents<kSourceSize, kDestinationSize, n>(vertexCount, source, sourceStride, destination,          \
                                                        destinationStride, destinationDimension, fill, convert); \
    return;
    // Zero is a real case: with a source dimension of 0 nothing is converted and each vertex
    // receives just the fill bytes.
    ENGINE_CONVERT_COMPONENTS(0)
    ENGINE_CONVERT_COMPONENTS(1)
    ENGINE_CONVERT_COMPONENTS(2)
    ENGINE_CONVERT_COMPONENTS(3)
    ENGINE_CONVERT_COMPONENTS(4)
#undef ENGINE_CONVERT_COMPONENTS
    default: return;
  }
}

// Four components at a time, the same truncating rule as the tables in SSE2 (x86-64's baseline):
// normal halves are the float's bits shifted down with the exponent rebiased, subnormal halves and
// zeros the magnitude times 2^24 truncated (exact: the scale is a power of two), too large values
// infinity, infinities and NaNs keep their top fraction bits.
void ConvertFloatToHalfFour(uint32_t vertexCount, const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                            uint32_t destinationStride) {
  const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF);
  // Float exponents are biased by 127 and half exponents by 15; the difference of 112 is taken off
  // at bit 10, where the half's exponent starts.
  const __m128i rebias = _mm_set1_epi32(112 << 10);
  const __m128i infinity = _mm_set1_epi32(0x7C00);
  const __m128i fraction = _mm_set1_epi32(0x3FF);
  const __m128 subnormalScale = _mm_set1_ps(16777216.0f);
  // 113 << 23 is the bit pattern of 2^-14, the smallest normal half.
  const __m128i smallestNormal = _mm_set1_epi32(113 << 23);  // below: subnormal half or zero
  // 143 << 23 is 65536. The float 65535 (0x477FFF00) stays below it and truncates to 0x7BFF, which
  // is 65504.
  const __m128i overflow = _mm_set1_epi32((143 << 23) - 1);   // above: infinity
  const __m128i specials = _mm_set1_epi32((255 << 23) - 1);   // above: infinity or NaN
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    // With the sign bit cleared, the signed integer compares below order the values by magnitude.
    const __m128i magnitude = _mm_and_si128(bits, absMask);
    const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
    const __m128i shifted = _mm_srli_epi32(magnitude, 13);
    // 1.0 is 0x3F800000: shifted by 13 it is 0x1FC00, and less 0x1C000 it is 0x3C00, the half for
    // 1.0. Lanes outside the normal range are replaced by the blends below.
    const __m128i normal = _mm_sub_epi32(shifted, rebias);
    // 2^-15 times 2^24 is 512, giving 0x0200, the subnormal half for 2^-15. Large lanes overflow
    // the integer conversion, but isSmall keeps them out of the result.
    const __m128i subnormal = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(magnitude), subnormalScale));
    const __m128i special = _mm_or_si128(infinity, _mm_and_si128(shifted, fraction));
    const __m128i isSmall = _mm_cmplt_epi32(magnitude, smallestNormal);
    const __m128i isLarge = _mm_cmpgt_epi32(magnitude, overflow);
    const __m128i isSpecial = _mm_cmpgt_epi32(magnitude, specials);
    // Each case is computed for all lanes and chosen by mask. The order matters: infinities and
    // NaNs also pass the isLarge test, so the special blend must come last or a NaN would turn
    // into infinity.
    __m128i result = _mm_or_si128(_mm_and_si128(isSmall, subnormal), _mm_andnot_si128(isSmall, normal));
    result = _mm_or_si128(_mm_and_si128(isLarge, infinity), _mm_andnot_si128(isLarge, result));
    result = _mm_or_si128(_mm_and_si128(isSpecial, special), _mm_andnot_si128(isSpecial, result));
    result = _mm_or_si128(result, sign);
    // Sign-extend the 16-bit results so that the saturating pack keeps them exactly.
    result = _mm_srai_epi32(_mm_slli_epi32(result, 16), 16);
    // -1.0 gives 0xBC00, which as 48128 would saturate to 0x7FFF; sign-extended to -17408 it keeps
    // its bits. Storing just the low eight bytes leaves whatever follows the channel in the vertex
    // alone.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_packs_epi32(result, result));
    source += sourceStride;
    destination += destinationStride;
  }
}

}  // namespace

int8_t QuantizeSignedUnitFloat(float value) {
  // The same bias is added for both signs while the cast truncates toward zero, so results still
  // below zero after the bias take a separate correction.
  float scaled = Clamp(value, kSNorm8LowerBound, kVertexUnitValue) * kSNorm8EncodeFactor + kVertexRoundingBias;
  if (scaled < 0.0f) scaled -= kSNorm8NegativeCorrection;
  return static_cast<int8_t>(scaled);
}

bool ConvertVertexChannel(uint32_t sourceFormat, uint32_t destinationFormat, uint32_t vertexCount, const uint8_t* source,
                          uint32_t sourceStride, uint32_t sourceDimension, uint8_t* destination,
                          uint32_t destinationStride, uint32_t destinationDimension, float fourthDefault) {
  // The formats differ and at least one is float32, so exactly one side is float32. The two
  // switches at the end rely on this.
  const bool supported = sourceFormat != destinationFormat &&
                         (sourceFormat == kVertexFormatFloat32 || destinationFormat == kVertexFormatFloat32) &&
                         sourceFormat < kVertexFormatCount && destinationFormat < kVertexFormatCount;
  if (!supported) {
    ENGINE_ERROR("ConvertVertexChannel: no conversion from vertex format %u to %u", sourceFormat, destinationFormat);
    return false;
  }
  // fill has room for four components of four bytes, and ConvertLoop handles counts up to four.
  if (destinationDimension > 4) destinationDimension = 4;
  const uint32_t components = sourceDimension < destinationDimension ? sourceDimension : destinationDimension;
  // The bytes of the filled components: zero, and component 3 the converted default.
  uint8_t fill[16] = {};
  const uint32_t size = GetVertexFormatSize(destinationFormat);
  switch (destinationFormat) {
    case kVertexFormatFloat32: StoreFloat(fill + 12, fourthDefault); break;
    case kVertexFormatFloat16: {
      const uint16_t half = HalfEncoder()(fourthDefault);
      // Component 3 of a two-byte format starts at byte 6.
      std::memcpy(fill + 3 * size, &half, 2);
      break;
    }
    case kVertexFormatUNorm8: fill[3] = QuantizeUnitFloat(fourthDefault); break;
    case kVertexFormatSNorm8: fill[3] = static_cast<uint8_t>(QuantizeSignedUnitFloat(fourthDefault)); break;
  }
  if (sourceFormat == kVertexFormatFloat32) {
    switch (destinationFormat) {
      case kVertexFormatFloat16: {
        // A count of 4 means the destination has four components too, so there is no tail and fill
        // is not needed.
        if (components == 4) {
          ConvertFloatToHalfFour(vertexCount, source, sourceStride, destination, destinationStride);
          break;
        }
        const HalfEncoder encode;
        ConvertLoop<4, 2>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill, [encode](const uint8_t* s, uint8_t* d) {
                            const uint16_t half = encode(LoadFloat(s));
                            std::memcpy(d, &half, 2);
                          });
        break;
      }
      case kVertexFormatUNorm8:
        ConvertLoop<4, 1>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill,
                          [](const uint8_t* s, uint8_t* d) { *d = QuantizeUnitFloat(LoadFloat(s)); });
        break;
      case kVertexFormatSNorm8:
        ConvertLoop<4, 1>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                            *d = static_cast<uint8_t>(QuantizeSignedUnitFloat(LoadFloat(s)));
                          });
        break;
    }
    return true;
  }
  // The destination is float32 from here on, so each loop writes four bytes per component.
  switch (sourceFormat) {
    case kVertexFormatFloat16:
      ConvertLoop<2, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                          uint16_t half;
                          std::memcpy(&half, s, 2);
                          StoreFloat(d, HalfToFloat(half));
                        });
      break;
    case kVertexFormatUNorm8:
      ConvertLoop<1, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill,
                        [](const uint8_t* s, uint8_t* d) { StoreFloat(d, static_cast<float>(*s) / kUNorm8Scale); });
      break;
    case kVertexFormatSNorm8:
      ConvertLoop<1, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                          // The byte is taken as signed before widening: 0x80 becomes -128, not
                          // 128.
                          StoreFloat(d, static_cast<float>(static_cast<int8_t>(*s)) * kSNorm8DecodeFactor);
                        });
      break;
  }
  return true;
}
