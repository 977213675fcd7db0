/*
 * Turns one colour setting into packed RGBA8 for four particles at a time, and moves that setting
 * between scripts, archives and memory. The mode field decides which colours or gradients a sample
 * reads and which fields AssignFromValue and ToValue touch. For a batch, SampleVariant first
 * resolves how the two gradients are evaluated, and the sampler it returns then switches on mode
 * at each call. Colours are held as bytes and become floats only at the script and archive
 * borders.
 */
#include "particles/values/color_range.h"

#include <cstring>

#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "particles/particle_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/gradient_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

const char* const ColorRange::kTransferTypeName = "ColorRange";

namespace {

// A gradient field as one stored record of its members.
struct StoredParticleGradient {
  static const char* const kTransferTypeName;
  // Held by reference, so a read lands directly in the caller's gradient.
  Gradient& gradient;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferGradientMembers(gradient, archive);
  }
};
const char* const StoredParticleGradient::kTransferTypeName = kTypeNameGradient;

template <class Archive>
void TransferGradientField(Gradient& gradient, const char* name, Archive& archive) {
  StoredParticleGradient stored{gradient};
  archive.Transfer(stored, name);
}

// Copying the bytes keeps their memory order, so on this little-endian platform r ends up in the
// low byte. FromWord undoes it: 0x80FF4020 becomes r 0x20, g 0x40, b 0xFF and a 0x80.
PackedColor Pack(Rgba8Color c) {
  PackedColor packed;
  std::memcpy(&packed, &c, 4);
  return packed;
}

Rgba8Color FromWord(uint32_t word) {
  return Rgba8Color{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                    static_cast<uint8_t>(word >> 24)};
}

template <bool kStepped>
__m128i EvaluateGradient(const Gradient& gradient, __m128 times) {
  if constexpr (kStepped) {
    return gradient.EvaluateStepped(times);
  } else {
    return gradient.EvaluateBlended(times);
  }
}

// A colour's stored form in the binary kinds: four float channels, quantised back on reading.
template <class Archive>
void TransferColorChannels(Rgba8Color& color, Archive& archive) {
  FloatColor channels{color.r / kColorChannelScale, color.g / kColorChannelScale, color.b / kColorChannelScale,
                      color.a / kColorChannelScale};
  TransferValueField(channels, "color", archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    color = Rgba8Color{QuantizeUnitFloat(channels.r), QuantizeUnitFloat(channels.g), QuantizeUnitFloat(channels.b),
                       QuantizeUnitFloat(channels.a)};
  }
}

// The named field of a colour: four float channels, or (stored version 1) one packed word.
template <class Archive>
void TransferColorField(Rgba8Color& color, const char* name, Archive& archive) {
  // Only the named reader looks at the stored version. The check comes first because the old form
  // has one word where the newer one has four floats.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      // The word as a number, r in its low byte; read without the layer-mask upgrade of old masks.
      uint32_t word = Pack(color);
      TransferFieldNode(archive, name, kTypeNameBitMask, [&] { archive.Transfer(word, kBitMaskBitsFieldName); });
      color = FromWord(word);
      return;
    }
  }
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder || Archive::kKind == ArchiveKind::kNamedFieldReader) {
    FloatColor channels{color.r / kColorChannelScale, color.g / kColorChannelScale, color.b / kColorChannelScale,
                        color.a / kColorChannelScale};
    TransferValueField(channels, name, archive);
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      color = Rgba8Color{QuantizeUnitFloat(channels.r), QuantizeUnitFloat(channels.g), QuantizeUnitFloat(channels.b),
                         QuantizeUnitFloat(channels.a)};
    }
  } else {
    TransferColorChannels(color, archive);
  }
}

}  // namespace

__m128i ColorLaneWeights(__m128 randoms) {
  // The product is truncated and its low byte kept, then copied into the four bytes so that r, g,
  // b and a share one weight: 0x40 becomes 0x40404040.
  const __m128i w = _mm_cvttps_epi32(_mm_mul_ps(randoms, _mm_set1_ps(kColorRangeWeightScale)));
  const __m128i clamped = _mm_and_si128(w, _mm_set1_epi32(0xFF));
  return _mm_or_si128(_mm_or_si128(clamped, _mm_slli_epi32(clamped, 8)),
                      _mm_or_si128(_mm_slli_epi32(clamped, 16), _mm_slli_epi32(clamped, 24)));
}

__m128i BlendColorLanes4(__m128i a, __m128i b, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rounding = _mm_set1_epi16(kColorRangeRounding);
  const __m128i mask = _mm_set1_epi16(kColorRangeChannelMask);
  // The product can pass the signed 16-bit range, yet the result survives, because only bits 8 to
  // 15 of the sum matter and those are right modulo 65536. With a 0, b 255 and weight 200, leaving
  // the rounding out, 51000 wraps to -14536, the shift gives -57, and masking to the channel gives
  // 199, the same as 51000 >> 8.
  auto half = [&](__m128i wa, __m128i wb, __m128i w) {
    const __m128i step = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(wb, wa), w), rounding), 8);
    return _mm_and_si128(_mm_add_epi16(wa, step), mask);
  };
  // Bytes widen to 16 bits, lanes 0 and 1 here and lanes 2 and 3 below; the final pack puts them
  // back in order.
  const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(weights, zero));
  const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(weights, zero));
  return _mm_packus_epi16(low, high);
}

void ColorRange::Construct() {
  maxGradient.Construct();
  minGradient.Construct();
  minColor = Rgba8Color{255, 255, 255, 255};
  maxColor = Rgba8Color{255, 255, 255, 255};
  mode = kColorRangeColor;
}

template <bool kMaxStepped, bool kMinStepped>
__m128i ColorRange::Sample4(__m128 times, __m128 randoms) const {
  switch (mode) {
    case kColorRangeColor:
      return _mm_set1_epi32(static_cast<int>(Pack(maxColor)));
    case kColorRangeGradient:
      return EvaluateGradient<kMaxStepped>(maxGradient, times);
    case kColorRangeRandomBetweenColors:
      return BlendPackedColors4(Pack(minColor), Pack(maxColor), ColorLaneWeights(randoms));
    case kColorRangeRandomBetweenGradients:
      return BlendColorLanes4(EvaluateGradient<kMinStepped>(minGradient, times),
                              EvaluateGradient<kMaxStepped>(maxGradient, times), ColorLaneWeights(randoms));
    default:
      // The random number takes the place of the time, so the age has no effect. Any mode outside
      // 0 to 3 lands here as well.
      return EvaluateGradient<kMaxStepped>(maxGradient, randoms);
  }
}
// The template body is in this source file, so the four combinations that SampleVariant hands out
// are instantiated here.
template __m128i ColorRange::Sample4<false, false>(__m128, __m128) const;
template __m128i ColorRange::Sample4<false, true>(__m128, __m128) const;
template __m128i ColorRange::Sample4<true, false>(__m128, __m128) const;
template __m128i ColorRange::Sample4<true, true>(__m128, __m128) const;

// Any gradient mode but blend counts as stepped. The choice rests on the gradients' mode words,
// not on the range's own mode, so it must be made again after a gradient changes its mode, while a
// change of the range's mode needs no new choice.
ColorRange::Sampler ColorRange::SampleVariant() const {
  const bool maxStepped = maxGradient.mode != kGradientBlend;
  const bool minStepped = minGradient.mode != kGradientBlend;
  if (maxStepped) return minStepped ? &ColorRange::Sample4<true, true> : &ColorRange::Sample4<true, false>;
  return minStepped ? &ColorRange::Sample4<false, true> : &ColorRange::Sample4<false, false>;
}

void ColorRange::SampleOne(uint32_t& out, float t, float r) const {
  out = static_cast<uint32_t>(_mm_cvtsi128_si32(Sample4(_mm_set1_ps(t), _mm_set1_ps(r))));
}

void ColorRange::PrepareGradients(SampledGradient out[2]) const {
  maxGradient.BuildSampledTable(out[0]);
  // In the other modes out[1] is left as it was, so its contents mean nothing there.
  if (mode == kColorRangeRandomBetweenGradients) minGradient.BuildSampledTable(out[1]);
}

template <class Archive>
void ColorRange::Transfer(Archive& archive) {
  // The order of these calls is the order of the stored fields: the max gradient precedes the min
  // one, but the min colour precedes the max one. Swapping any of them would misread existing
  // binary data.
  TransferGradientField(maxGradient, "maxGradient", archive);
  TransferGradientField(minGradient, "minGradient", archive);
  TransferColorField(minColor, "minColor", archive);
  TransferColorField(maxColor, "maxColor", archive);
  archive.Transfer(mode, "mode");
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Modes above 4 pass unchanged, since Sample4 treats them like 4.
    if (mode < 0) {
      ENGINE_REPORT(kReportError, "A stored colour range has the unknown mode %d; it reads as a colour",
                    static_cast<int>(mode));
      mode = kColorRangeColor;
    }
  }
}
ENGINE_INSTANTIATE_TRANSFERS(ColorRange);

namespace {

Rgba8Color QuantizeColor(const FloatColor& color) {
  return Rgba8Color{QuantizeUnitFloat(color.r), QuantizeUnitFloat(color.g), QuantizeUnitFloat(color.b),
                    QuantizeUnitFloat(color.a)};
}

FloatColor UnitColor(const Rgba8Color& color) {
  // Each channel over 255 in double precision.
  constexpr double kChannelMax = 255.0;
  return FloatColor{static_cast<float>(color.r / kChannelMax), static_cast<float>(color.g / kChannelMax),
                    static_cast<float>(color.b / kChannelMax), static_cast<float>(color.a / kChannelMax)};
}

void AssignGradientOrWhite(Gradient& gradient, const Gradient* source) {
  if (source != nullptr) {
    gradient = *source;
  } else {
    gradient.Construct();
  }
}

}  // namespace

void ColorRange::AssignFromValue(const ColorRangeSetting& value) {
  // Keeps the low 16 bits: 65537 becomes mode 1 and 65535 becomes -1. The switch must test this
  // narrowed value, because it is the one that later samples use.
  mode = static_cast<int16_t>(static_cast<uint16_t>(value.mode));
  switch (mode) {
    case kColorRangeColor:
      maxColor = QuantizeColor(value.maxColor);
      return;
    case kColorRangeRandomBetweenColors:
      minColor = QuantizeColor(value.minColor);
      maxColor = QuantizeColor(value.maxColor);
      return;
    case kColorRangeGradient:
    case kColorRangeRandomFromGradient:
      AssignGradientOrWhite(maxGradient, value.maxGradient);
      return;
    default:
      AssignGradientOrWhite(minGradient, value.minGradient);
      AssignGradientOrWhite(maxGradient, value.maxGradient);
      return;
  }
}

void ColorRange::ToValue(ColorRangeSetting& value) const {
  value.mode = mode;
  switch (mode) {
    case kColorRangeColor:
      value.maxColor = UnitColor(maxColor);
      return;
    case kColorRangeRandomBetweenColors:
      value.minColor = UnitColor(minColor);
      value.maxColor = UnitColor(maxColor);
      return;
    case kColorRangeGradient:
    case kColorRangeRandomFromGradient:
      // The pointer is good only while this range lives, and later changes to the gradient show
      // through it.
      value.maxGradient = &maxGradient;
      return;
    default:
      value.minGradient = &minGradient;
      value.maxGradient = &maxGradient;
      return;
  }
}
