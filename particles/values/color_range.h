// A colour property as a value source: a colour, a gradient over the age, a random colour between
// two colours or between two gradients, or a random colour of one gradient. Sampled for four
// particles at once into packed RGBA8 lanes.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/math/gradient.h"
#include "foundation/math/small_value_types.h"

enum ColorRangeMode : int16_t {
  kColorRangeColor = 0,
  kColorRangeGradient = 1,
  kColorRangeRandomBetweenColors = 2,
  kColorRangeRandomBetweenGradients = 3,
  kColorRangeRandomFromGradient = 4,  // and every mode above
};

// A whole colour setting as a script hands it over or reads it back: the gradients are those of the
// script's gradient objects (null where an object is null or carries no gradient).
struct ColorRangeSetting {
  int32_t mode;
  const Gradient* minGradient;
  const Gradient* maxGradient;
  FloatColor minColor;
  FloatColor maxColor;
};

struct ColorRange {
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;

  Gradient maxGradient;
  Gradient minGradient;
  Rgba8Color minColor;
  Rgba8Color maxColor;
  int16_t mode;

  // Construct: both gradients the standard white gradient, both colours opaque white, mode 0.
  ColorRange() { Construct(); }
  void Construct();

  // The whole setting from a script (mode's low 16 bits): colours quantised in modes 0 and 2, the
  // max gradient copied in modes 1 and 4, both gradients above mode 2 (the standard white gradient
  // where none is given). Only what the mode uses changes.
  void AssignFromValue(const ColorRangeSetting& value);
  // The setting as a script reads it; only the fields the mode names are written (the gradients
  // point at this range's own, for the caller to copy).
  void ToValue(ColorRangeSetting& value) const;

  // The sampler variants: whether the max and the min gradient are evaluated stepped. The caller
  // picks the one that matches the gradients' mode words once per batch (SampleVariant).
  template <bool kMaxStepped, bool kMinStepped>
  __m128i Sample4(__m128 times, __m128 randoms) const;
  using Sampler = __m128i (ColorRange::*)(__m128, __m128) const;
  Sampler SampleVariant() const;
  // The variant of the gradients' own mode words.
  __m128i Sample4(__m128 times, __m128 randoms) const { return (this->*SampleVariant())(times, randoms); }

  // One colour: t and r in all four lanes of the matching variant, lane 0 stored to out.
  void SampleOne(uint32_t& out, float t, float r) const;

  // The sampled tables of maxGradient and, in mode 3, minGradient, into out[0] and out[1].
  void PrepareGradients(SampledGradient out[2]) const;

  // Stored form (type version 2): the two gradients, both colours as four float channels, the mode
  // and alignment. Named version 1 held each colour as one packed word. A negative stored mode is
  // reported and read as 0.
  template <class Archive>
  void Transfer(Archive& archive);
};

// Per lane and channel a + (((b - a) * w + kColorRangeRounding) >> 8) with an arithmetic shift,
// masked to the channel and packed with unsigned saturation: lanes of a blended towards lanes of b
// by the lane's weight byte (replicated into its four bytes of weights).
__m128i BlendColorLanes4(__m128i a, __m128i b, __m128i weights);
// The weight byte of each lane, trunc(r * kColorRangeWeightScale), replicated into its four bytes.
__m128i ColorLaneWeights(__m128 randoms);
