/*
 * Samples a colour range and multiplies packed colours by the result, for a whole buffer in groups
 * of four or for a single particle. ApplyRangeTint prepares the gradient tables, WithRangeSampler
 * picks the colour rule from the range's mode, and TintGroups works out times and random fractions
 * and writes the products back over the colours. SampleRangeTintOne goes through the same
 * selection with one time and fraction in all lanes. The property functions reach the range's two
 * colours byte by byte.
 */
#include "particles/modules/color_tint.h"

#include <cmath>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/particle_constants.h"
#include "particles/values/color_range.h"
#include "particles/values/prepared_gradient.h"
#include "particles/values/simd_random.h"

__m128i MultiplyTintLanes(__m128i colors, __m128i tint) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rounding = _mm_set1_epi16(kTintRounding);
  auto half = [&](__m128i x, __m128i c) {
    const __m128i y = _mm_add_epi16(_mm_mullo_epi16(x, c), rounding);
    // The shifts must be logical ones: 255 * 255 = 65025 fits a 16-bit lane only as an unsigned
    // number, and an arithmetic shift would treat it as negative.
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
  };
  // Interleaving with zero widens each byte to 16 bits, which the product needs. The low half
  // holds the first two colours and the high half the last two.
  const __m128i low = half(_mm_unpacklo_epi8(colors, zero), _mm_unpacklo_epi8(tint, zero));
  const __m128i high = half(_mm_unpackhi_epi8(colors, zero), _mm_unpackhi_epi8(tint, zero));
  // Packing low before high restores the original order of the colours.
  return _mm_packus_epi16(low, high);
}

uint32_t MultiplyTintOne(uint32_t color, uint32_t tint) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (color >> shift) & 0xFFu;
    const uint32_t c = (tint >> shift) & 0xFFu;
    // The added one makes a tint byte of 255 leave the colour unchanged: 256 * 200 >> 8 = 200,
    // while a tint of 127 gives 128 * 200 >> 8 = 100. The largest result is 255, so no byte spills
    // into its neighbour.
    out |= (((c + 1) * x) >> 8) << shift;
  }
  return out;
}

namespace {

// Index 5 picks maxColor, and 5 & 3 = 1 then picks its g. Indices outside 0 to 7 would still land
// on some byte, so callers check the range first.
uint8_t* ColorByte(ColorRange& range, int32_t index) {
  Rgba8Color& color = index < 4 ? range.minColor : range.maxColor;
  uint8_t* bytes[4] = {&color.r, &color.g, &color.b, &color.a};
  return bytes[index & 3];
}

__m128 LaneTimes(const TintTimeSource& source, const ParticleBuffer& buffer, int32_t i) {
  // The aligned loads here and below need i to be a multiple of four and the buffer's columns to
  // be aligned to 16 bytes.
  if (!source.bySpeed) return _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), _mm_set1_ps(kAgeToUnit));
  const __m128 x = _mm_add_ps(_mm_load_ps(buffer.velocityX.data + i), _mm_load_ps(buffer.moduleVelocityX.data + i));
  const __m128 y = _mm_add_ps(_mm_load_ps(buffer.velocityY.data + i), _mm_load_ps(buffer.moduleVelocityY.data + i));
  const __m128 z = _mm_add_ps(_mm_load_ps(buffer.velocityZ.data + i), _mm_load_ps(buffer.moduleVelocityZ.data + i));
  const __m128 speed =
      _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  const __m128 t = _mm_add_ps(_mm_mul_ps(speed, _mm_set1_ps(source.scale)), _mm_set1_ps(source.offset));
  // max first: a NaN time reads as 0.
  return _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(kSpeedTintLaneMax));
}

// The pass with one colour rule chosen for the whole buffer.
template <class Sample>
void TintGroups(const TintTimeSource& source, const uint32_t laneSeedOffsets[4], const ParticleBuffer& buffer,
                uint32_t* colors, Sample sample) {
  // Rounds up to a whole group: 5 particles are processed as 8. The columns and the colour array
  // therefore need room up to the next multiple of four.
  const int32_t end = (buffer.Count() + 3) & ~3;
  const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneSeedOffsets));
  for (int32_t i = 0; i < end; i += 4) {
    const __m128 t = LaneTimes(source, buffer, i);
    const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
    // The fraction follows from the seed and the offsets alone, so a particle with an unchanged
    // seed gets the same one at every pass and its tint does not flicker.
    const __m128 r = SimdRandom::DrawOnce(_mm_add_epi32(seeds, offsets));
    auto* lanes = reinterpret_cast<__m128i*>(colors + i);
    // The product replaces the colour in place, so a second pass over the same array multiplies on
    // top of the first.
    _mm_storeu_si128(lanes, MultiplyTintLanes(_mm_loadu_si128(lanes), sample(t, r)));
  }
}

}  // namespace

namespace {

// Calls run with the colour rule of the range's mode, chosen once: mode 1 the first table blended
// or stepped, mode 3 the random blend of both tables, any other the range's own sampler.
template <class Run>
void WithRangeSampler(const ColorRange& range, const SampledGradient tables[2], Run run) {
  // Each branch hands run a different lambda, so the loop inside is compiled once per rule and
  // does not test the mode for every group.
  if (range.mode == kColorRangeGradient) {
    if (range.maxGradient.mode != kGradientBlend) {
      run([&](__m128 t, __m128) { return EvaluatePreparedStepped4(tables[0], t); });
    } else {
      run([&](__m128 t, __m128) { return EvaluatePreparedBlended4(tables[0], t); });
    }
  } else if (range.mode == kColorRangeRandomBetweenGradients) {
    // The blend depends on the modes of both gradients, since one may be stepped while the other
    // is blended.
    const PreparedPairBlend blend = SelectPreparedPairBlend(range.maxGradient.mode, range.minGradient.mode);
    run([&](__m128 t, __m128 r) { return blend(tables, t, r); });
  } else {
    // This rule samples the range itself through a member function pointer and does not touch the
    // tables.
    const ColorRange::Sampler sampler = range.SampleVariant();
    run([&](__m128 t, __m128 r) { return (range.*sampler)(t, r); });
  }
}

}  // namespace

void ApplyRangeTint(const ColorRange& range, const TintTimeSource& source, const uint32_t laneSeedOffsets[4],
                    const ParticleBuffer& buffer, uint32_t* colors) {
  if (colors == nullptr || buffer.Count() <= 0) return;
  SampledGradient tables[2];
  range.PrepareGradients(tables);
  // The sampler refers to the tables on this stack frame, so it must not be kept beyond the call.
  WithRangeSampler(range, tables, [&](auto sample) { TintGroups(source, laneSeedOffsets, buffer, colors, sample); });
}

uint32_t SampleRangeTintOne(const ColorRange& range, float t, float r) {
  SampledGradient tables[2];
  range.PrepareGradients(tables);
  uint32_t tint = kPreparedDefaultColor;
  WithRangeSampler(range, tables, [&](auto sample) {
    // All four lanes were given the same time and fraction, so the lowest one is the answer.
    tint = static_cast<uint32_t>(_mm_cvtsi128_si32(sample(_mm_set1_ps(t), _mm_set1_ps(r))));
  });
  return tint;
}

float GetTintColorByte(const ColorRange& range, int32_t index) {
  // Without this check ColorByte would map a bad index onto an existing byte.
  if (index < 0 || index >= kTintColorPropertyCount) return 0.0f;
  return static_cast<float>(*ColorByte(const_cast<ColorRange&>(range), index));
}

void SetTintColorByte(ColorRange& range, int32_t index, float value) {
  if (index < 0 || index >= kTintColorPropertyCount) return;
  // Converting a value outside the integer range is undefined, so such values store 0.
  const bool representable = std::isfinite(value) && value > -2147483648.0f && value < 2147483648.0f;
  // The cast drops the fraction and the mask keeps the low byte: 300.7 becomes 300 and stores 44,
  // -1.5 becomes -1 and stores 255.
  const int64_t truncated = representable ? static_cast<int64_t>(value) : 0;
  *ColorByte(range, index) = static_cast<uint8_t>(static_cast<uint64_t>(truncated) & 0xFFu);
}

void RegisterTintColorProperties(const void* owner, const char* const names[kTintColorPropertyCount],
                                 ParticlePropertyList& list) {
  for (int32_t i = 0; i < kTintColorPropertyCount; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, names[i]});
  }
}

uint32_t CurrentParticleColor(const ParticleEffectComponent& component, const ScriptParticle& particle) {
  // Works on a copy, so the particle's own colour stays untinted and the call can be repeated.
  uint32_t color = particle.color;
  const auto* age = static_cast<const AgeTintModule*>(component.ModuleAt(kParticleSlotAgeTint));
  // A missing module and a disabled one are both skipped; the speed tint below then starts from
  // whatever colour this step left.
  if (age != nullptr && age->enabled) age->ApplyOne(particle, color);
  const auto* speed = static_cast<const SpeedTintModule*>(component.ModuleAt(kParticleSlotSpeedTint));
  if (speed != nullptr && speed->enabled) speed->ApplyOne(particle, color);
  return color;
}
