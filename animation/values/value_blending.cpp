/*
 * Combines arrays of animated values under byte masks in three ways. Mixing calls
 * AccumulateWeightedValues once per input and then CompleteWeightedValues once, with weight sums
 * and touched flags carrying the state between them. Layering calls BlendValueLayer per layer,
 * with pending flags marking slots no layer has written. The difference functions make or add
 * deltas between two value sets. Positions, scales, rotations and floats are blended, while
 * integers are chosen. Mixing works on blocks of 16 flags to skip per-element tests, and its fast
 * and slow float paths are written to give the same results.
 */
#include "animation/values/value_blending.h"

#include <cstring>
#include <tuple>
#include <type_traits>

namespace {

constexpr double kFullWeight = 1.0;
// Lies below any weight from zero up, so the first integer input wins even with weight 0.
constexpr float kIntegerSeed = -1.0f;
constexpr float kIntegerThreshold = 0.5f;

// Lanes x, y and z of positions and scales are computed; the fourth keeps its value.
inline SimdFloat4 ComputedLanes() { return LaneMask(true, true, true, false); }
// A scale accumulator starts at zero in the computed lanes, so that the completed scale is the
// weighted mean of the inputs and the default; its fourth lane is the unit scale's.
inline SimdFloat4 ScaleSeed() { return MakeFloat4(0, 0, 0, 1); }

inline float AddInDouble(float sum, float weight) { return static_cast<float>(double{sum} + double{weight}); }

template <class Body>
inline void ForMasked(uint32_t count, const uint8_t* flags, Body body) {
  for (uint32_t i = 0; i < count; ++i) {
    if (flags[i] != 0) body(i);
  }
}

// Blocks of 16 elements are classified by their flags, so that the common blocks (every value
// provided, all touched or none) run without per-element tests.
constexpr uint32_t kBlock = 16;
enum BlockKind { kMixedBlock, kAllTouchedBlock, kNoneTouchedBlock };

// Bit i of the result is set when flags[i] is 0, so 0 means sixteen set flags and 0xFFFF sixteen
// clear ones. It reads 16 bytes, so callers must have a full block.
inline int ZeroBytes(const uint8_t* flags) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
}
inline BlockKind ClassifyBlock(const uint8_t* mask, const uint8_t* touched, uint32_t begin, uint32_t end) {
  // A short last block is mixed because the fast paths handle 16 elements: a count of 20 gives one
  // full block and a mixed one of 4. The length test comes before ZeroBytes so that it does not
  // read past the arrays. A null mask counts as every element provided.
  if (end - begin != kBlock || (mask != nullptr && ZeroBytes(mask + begin) != 0)) return kMixedBlock;
  const int untouched = ZeroBytes(touched + begin);
  if (untouched == 0) return kAllTouchedBlock;
  return untouched == 0xFFFF ? kNoneTouchedBlock : kMixedBlock;
}

template <int kKind>
using BlockMode = std::integral_constant<int, kKind>;

// Runs body(begin, end, mode) over blocks, mode the block's kind as a compile-time constant.
template <class Body>
inline void ForBlocks(uint32_t count, const uint8_t* mask, const uint8_t* touched, Body body) {
  for (uint32_t begin = 0; begin < count; begin += kBlock) {
    const uint32_t end = begin + kBlock < count ? begin + kBlock : count;
    switch (ClassifyBlock(mask, touched, begin, end)) {
      case kAllTouchedBlock: body(begin, end, BlockMode<kAllTouchedBlock>{}); break;
      case kNoneTouchedBlock: body(begin, end, BlockMode<kNoneTouchedBlock>{}); break;
      default: body(begin, end, BlockMode<kMixedBlock>{}); break;
    }
  }
}

// The weight sums and touched flags of a block after a contribution of weight w: provided elements
// add w to their sum (reset to 0 on the first contribution) and become touched. A sum of two floats
// formed in double and rounded to single is the single-precision sum.
template <int kMode>
inline void AccumulateSums(float* sums, uint8_t* touched, const uint8_t* mask, uint32_t begin, uint32_t end,
                           float weight) {
  if constexpr (kMode == kMixedBlock) {
    for (uint32_t i = begin; i < end; ++i) {
      if (mask[i] == 0) continue;
      // The old sum of an untouched element is ignored, so the sums need no clearing: with 0.9
      // left over, weights 0.25 and 0.5 give 0.25 and then 0.75.
      sums[i] = AddInDouble(touched[i] != 0 ? sums[i] : 0.0f, weight);
      touched[i] = 1;
    }
  } else {
    // A whole block of 16: four lanes at a time.
    const __m128 w = _mm_set1_ps(weight);
    for (uint32_t i = begin; i < end; i += 4) {
      _mm_storeu_ps(sums + i, kMode == kAllTouchedBlock ? _mm_add_ps(_mm_loadu_ps(sums + i), w) : w);
    }
    if constexpr (kMode == kNoneTouchedBlock) std::memset(touched + begin, 1, kBlock);
  }
}

// Accumulation of a vector kind over one block: positions and scales add in the computed lanes,
// rotations add the sign-aligned source in all four. Everything comes in as parameters: with
// stores through values the compiler must otherwise reload whatever it cannot prove apart.
template <bool kRotation>
inline SimdFloat4 AddWeighted(SimdFloat4 value, SimdFloat4 source, SimdFloat4 w, SimdFloat4 lanes) {
  if constexpr (kRotation) {
    // q and -q are the same rotation, but adding them would cancel, so the source is first flipped
    // to the side of the running sum. Against the zero seed either sign will do.
    return value + w * AlignSign(source, value);
  } else {
    // The masked fourth lane adds zero, which leaves the seed's or the stored value there.
    return value + And4(w * source, lanes);
  }
}

template <bool kRotation, int kMode>
void AccumulateVectorBlock(Vector4f* values, float* sums, uint8_t* touched, const Vector4f* source,
                           const uint8_t* mask, uint32_t begin, uint32_t end, float weight, SimdFloat4 seed) {
  const SimdFloat4 w = Splat(weight);
  const SimdFloat4 lanes = ComputedLanes();
  for (uint32_t i = begin; i < end; ++i) {
    if constexpr (kMode == kAllTouchedBlock) {
      Store(values[i], AddWeighted<kRotation>(Load(values[i]), Load(source[i]), w, lanes));
    } else if constexpr (kMode == kNoneTouchedBlock) {
      Store(values[i], AddWeighted<kRotation>(seed, Load(source[i]), w, lanes));
    } else {
      if (mask[i] == 0) continue;
      Store(values[i], AddWeighted<kRotation>(touched[i] != 0 ? Load(values[i]) : seed, Load(source[i]), w, lanes));
    }
  }
  // Has to follow the loop, which reads touched to choose between stored value and seed; this call
  // sets those flags.
  AccumulateSums<kMode>(sums, touched, mask, begin, end, weight);
}

template <bool kRotation>
void AccumulateVectors(Vector4f* values, float* sums, uint8_t* touched, const Vector4f* source, const uint8_t* mask,
                       uint32_t count, float weight, SimdFloat4 seed) {
  ForBlocks(count, mask, touched, [=](uint32_t begin, uint32_t end, auto mode) {
    AccumulateVectorBlock<kRotation, decltype(mode)::value>(values, sums, touched, source, mask, begin, end, weight,
                                                            seed);
  });
}

// Fills the missing weight with the default. With a sum of 0.75, an accumulated x of 3 and a
// default of 8, r is 0.25 and the result 3 + 2 = 5. Positions and scales with a sum of 1 or more
// stay as accumulated; they are not divided by the sum.
template <bool kRotation, int kMode>
void CompleteVectorBlock(Vector4f* values, const float* sums, const uint8_t* touched, const Vector4f* defaults,
                         uint32_t begin, uint32_t end) {
  const SimdFloat4 lanes = ComputedLanes();
  const SimdFloat4 one = Splat(static_cast<float>(kFullWeight));
  for (uint32_t i = begin; i < end; ++i) {
    if constexpr (kMode == kMixedBlock) {
      if (touched[i] == 0) continue;
    }
    // Only sums below the full weight are completed; the remainder formed in double and rounded is
    // the single-precision difference.
    const SimdFloat4 sum = Splat(sums[i]);
    const SimdFloat4 apply{_mm_cmplt_ps(sum.v, one.v)};
    const SimdFloat4 r = one - sum;
    const SimdFloat4 value = Load(values[i]);
    const SimdFloat4 d = Load(defaults[i]);
    // A weighted sum of unit quaternions is generally not of unit length, so rotations are
    // normalised even when no default is mixed in.
    if constexpr (kRotation) {
      // Rotations are normalised in the same pass.
      Store(values[i], NormalizeQuaternion(Select(apply, value + r * AlignSign(d, value), value)));
    } else {
      Store(values[i], Select(And4(apply, lanes), r * d + value, value));
    }
  }
}

template <bool kRotation>
void CompleteVectors(Vector4f* values, const float* sums, const uint8_t* touched, const Vector4f* defaults,
                     uint32_t count) {
  // With a null mask the block kinds depend on touched alone. Untouched elements keep whatever
  // they hold, and touched tells the caller which ones are results.
  ForBlocks(count, nullptr, touched, [=](uint32_t begin, uint32_t end, auto mode) {
    if constexpr (decltype(mode)::value != kNoneTouchedBlock) {
      CompleteVectorBlock<kRotation, decltype(mode)::value>(values, sums, touched, defaults, begin, end);
    }
  });
}

inline SimdFloat4 LoadFour(const float* values) { return {_mm_loadu_ps(values)}; }
inline void StoreFour(float* values, SimdFloat4 four) { _mm_storeu_ps(values, four.v); }
// (double) a * b + c per lane, rounded to single: the float updates are formed in double.
inline SimdFloat4 MultiplyAddInDouble(SimdFloat4 a, SimdFloat4 b, SimdFloat4 c) {
  const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a.v), _mm_cvtps_pd(b.v)), _mm_cvtps_pd(c.v));
  const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v)), _mm_cvtps_pd(_mm_movehl_ps(b.v, b.v))),
                                  _mm_cvtps_pd(_mm_movehl_ps(c.v, c.v)));
  return {_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))};
}

template <int kMode>
void AccumulateFloatBlock(float* values, float* sums, uint8_t* touched, const float* source, const uint8_t* mask,
                          uint32_t begin, uint32_t end, float weight) {
  if constexpr (kMode == kMixedBlock) {
    for (uint32_t i = begin; i < end; ++i) {
      if (mask[i] == 0) continue;
      const float value = touched[i] != 0 ? values[i] : 0.0f;
      // Same arithmetic as MultiplyAddInDouble, so a value does not depend on whether its block
      // was mixed.
      values[i] = static_cast<float>(double{weight} * double{source[i]} + double{value});
    }
  } else {
    const SimdFloat4 w = Splat(weight);
    for (uint32_t i = begin; i < end; i += 4) {
      if constexpr (kMode == kAllTouchedBlock) {
        StoreFour(values + i, MultiplyAddInDouble(w, LoadFour(source + i), LoadFour(values + i)));
      } else {
        // The product of two floats is exact in double, so its single rounding is the float
        // product's; adding +0 gives a negative zero the sign the double sum gives it.
        StoreFour(values + i, w * LoadFour(source + i) + Zero4());
      }
    }
  }
  AccumulateSums<kMode>(sums, touched, mask, begin, end, weight);
}

void AccumulateFloats(float* values, float* sums, uint8_t* touched, const float* source, const uint8_t* mask,
                      uint32_t count, float weight) {
  ForBlocks(count, mask, touched, [=](uint32_t begin, uint32_t end, auto mode) {
    AccumulateFloatBlock<decltype(mode)::value>(values, sums, touched, source, mask, begin, end, weight);
  });
}

template <int kMode>
void CompleteFloatBlock(float* values, const float* sums, const uint8_t* touched, const float* defaults,
                        uint32_t begin, uint32_t end) {
  if constexpr (kMode == kAllTouchedBlock) {
    const SimdFloat4 one = Splat(static_cast<float>(kFullWeight));
    for (uint32_t i = begin; i < end; i += 4) {
      const SimdFloat4 sum = LoadFour(sums + i);
      const SimdFloat4 apply{_mm_cmplt_ps(sum.v, one.v)};
      // Four values of full weight take nothing of the defaults.
      if (_mm_movemask_ps(apply.v) == 0) continue;
      const SimdFloat4 value = LoadFour(values + i);
      // Select keeps lanes whose sum has reached 1 as they were, since the group is computed as
      // soon as one of its four lanes still needs the default.
      StoreFour(values + i, Select(apply, MultiplyAddInDouble(one - sum, LoadFour(defaults + i), value), value));
    }
  } else if constexpr (kMode == kMixedBlock) {
    for (uint32_t i = begin; i < end; ++i) {
      const float sum = sums[i];
      // Written as a negated less-than so that a NaN sum is skipped, as the lane compare above
      // does.
      if (touched[i] == 0 || !(double{sum} < kFullWeight)) continue;
      // The remainder is rounded to float before the product, matching one - sum in the four-lane
      // path.
      const float r = static_cast<float>(kFullWeight - double{sum});
      values[i] = static_cast<float>(double{r} * double{defaults[i]} + double{values[i]});
    }
  }
}

void CompleteFloats(float* values, const float* sums, const uint8_t* touched, const float* defaults, uint32_t count) {
  ForBlocks(count, nullptr, touched, [=](uint32_t begin, uint32_t end, auto mode) {
    CompleteFloatBlock<decltype(mode)::value>(values, sums, touched, defaults, begin, end);
  });
}

template <int kMode>
void NormalizeRotationBlock(Vector4f* rotations, const uint8_t* touched, uint32_t begin, uint32_t end) {
  if constexpr (kMode != kNoneTouchedBlock) {
    for (uint32_t i = begin; i < end; ++i) {
      if constexpr (kMode == kMixedBlock) {
        if (touched[i] == 0) continue;
      }
      Store(rotations[i], NormalizeQuaternion(Load(rotations[i])));
    }
  }
}

// Layering of positions and scales (all four lanes).
void LayerVectors(Vector4f* output, const Vector4f* defaults, const Vector4f* source, const uint8_t* mask,
                  uint8_t* pending, uint32_t count, float weight, bool additive) {
  const SimdFloat4 w = Splat(weight);
  // At a weight of 1 or more an override copies the source; it does not extrapolate. An additive
  // layer does scale by weights above 1.
  const bool partial = double{weight} < kFullWeight;
  ForMasked(count, mask, [&](uint32_t i) {
    // A pending slot has not been written by a layer, so the default stands in for its output,
    // which may hold anything.
    const SimdFloat4 base = Load(pending[i] != 0 ? defaults[i] : output[i]);
    const SimdFloat4 s = Load(source[i]);
    SimdFloat4 result;
    if (additive) {
      result = w * s + base;
    } else if (partial) {
      result = base + (s - base) * w;
    } else {
      result = s;
    }
    Store(output[i], result);
    pending[i] = 0;
  });
}

}  // namespace

// Scales a rotation by shrinking its x, y, z part and renormalising, which multiplies the tangent
// of the half angle by weight. Weight 0 gives the identity (up to sign) if w is not 0, weight 1
// the normalised input. In between the angle is approximate: 90 degrees about z, (0, 0, 0.707,
// 0.707), at weight 0.5 becomes about (0, 0, 0.447, 0.894), 53 degrees instead of 45.
SimdFloat4 WeightScaleQuaternion(SimdFloat4 q, float weight) {
  const SimdFloat4 scale = Select(LaneMask(true, true, true, false), Splat(weight), Splat(1.0f));
  return NormalizeQuaternion(q * scale);
}

// Adds one input. The caller must clear touched before the first input of a mix; sums and values
// need no clearing, as the first contribution resets them. The counts come from values, so the
// source, both masks and the sums must have at least as many elements per kind.
void AccumulateWeightedValues(AnimatedValueArray* values, ValueWeights* weightSums, ValueMask* touched,
                              const AnimatedValueArray* source, const ValueMask* sourceMask, float weight) {
  AccumulateVectors<false>(values->Positions(), weightSums->Positions(), touched->Positions(), source->Positions(),
                           sourceMask->Positions(), values->positions.count, weight, Zero4());
  AccumulateVectors<true>(values->Rotations(), weightSums->Rotations(), touched->Rotations(), source->Rotations(),
                          sourceMask->Rotations(), values->rotations.count, weight, Zero4());
  AccumulateVectors<false>(values->Scales(), weightSums->Scales(), touched->Scales(), source->Scales(),
                           sourceMask->Scales(), values->scales.count, weight, ScaleSeed());

  AccumulateFloats(values->Floats(), weightSums->Floats(), touched->Floats(), source->Floats(), sourceMask->Floats(),
                   values->floats.count, weight);

  int32_t* ints = values->Ints();
  float* intSums = weightSums->Ints();
  uint8_t* intTouched = touched->Ints();
  const int32_t* intSource = source->Ints();
  // For integers the sum array holds the largest weight so far, not a total. Inputs 4, 7 and 9
  // with weights 0.3, 0.5 and 0.5 leave 7.
  ForMasked(values->ints.count, sourceMask->Ints(), [&](uint32_t i) {
    if (intTouched[i] == 0) {
      intTouched[i] = 1;
      ints[i] = 0;
      intSums[i] = kIntegerSeed;
    }
    // The heaviest input wins; among equal weights the first.
    if (weight > intSums[i]) {
      intSums[i] = weight;
      ints[i] = intSource[i];
    }
  });
}

// Ends a mix and must run once for it: the sums are not raised to 1, so a second run would add the
// default's share again. Integers are final after accumulation and are not touched here.
void CompleteWeightedValues(AnimatedValueArray* values, const ValueMask* touched, const ValueWeights* weightSums,
                            const AnimatedValueArray* defaults) {
  if (defaults != nullptr) {
    CompleteVectors<false>(values->Positions(), weightSums->Positions(), touched->Positions(), defaults->Positions(),
                           values->positions.count);
    CompleteVectors<true>(values->Rotations(), weightSums->Rotations(), touched->Rotations(), defaults->Rotations(),
                          values->rotations.count);
    CompleteVectors<false>(values->Scales(), weightSums->Scales(), touched->Scales(), defaults->Scales(),
                           values->scales.count);
    CompleteFloats(values->Floats(), weightSums->Floats(), touched->Floats(), defaults->Floats(), values->floats.count);
    return;  // completing normalised the rotations
  }
  // Without defaults, positions, scales and floats stay plain weighted sums; rotations still need
  // unit length.
  Vector4f* rotations = values->Rotations();
  const uint8_t* rotationTouched = touched->Rotations();
  ForBlocks(values->rotations.count, nullptr, rotationTouched, [=](uint32_t begin, uint32_t end, auto mode) {
    NormalizeRotationBlock<decltype(mode)::value>(rotations, rotationTouched, begin, end);
  });
}

// Applies one layer onto output. Before the first layer the caller marks slots without a value as
// pending; a layer clears the flag where its mask is set, so later layers build on its result.
// Slots outside the mask keep both output and flag, so flags still set after the last layer show
// the slots no layer reached.
void BlendValueLayer(const AnimatedValueArray* defaults, const AnimatedValueArray* source, const ValueMask* layerMask,
                     float weight, uint8_t additive, AnimatedValueArray* output, ValueMask* pending) {
  const bool isAdditive = additive != 0;
  const bool partial = double{weight} < kFullWeight;
  LayerVectors(output->Positions(), defaults->Positions(), source->Positions(), layerMask->Positions(),
               pending->Positions(), output->positions.count, weight, isAdditive);
  LayerVectors(output->Scales(), defaults->Scales(), source->Scales(), layerMask->Scales(), pending->Scales(),
               output->scales.count, weight, isAdditive);

  Vector4f* rotations = output->Rotations();
  const Vector4f* rotationDefaults = defaults->Rotations();
  const Vector4f* rotationSource = source->Rotations();
  uint8_t* rotationPending = pending->Rotations();
  const SimdFloat4 w = Splat(weight);
  ForMasked(output->rotations.count, layerMask->Rotations(), [&](uint32_t i) {
    const SimdFloat4 base = Load(rotationPending[i] != 0 ? rotationDefaults[i] : rotations[i]);
    const SimdFloat4 s = Load(rotationSource[i]);
    SimdFloat4 result;
    if (isAdditive) {
      // The scaled delta stands on the right, so it is applied first, in the frame of the base
      // rotation; this matches the deltas MakeValuesRelative produces.
      result = QuaternionMultiply(base, WeightScaleQuaternion(s, weight));
    } else if (partial) {
      // A normalised linear blend; aligning the source with the base first makes it take the
      // shorter way round.
      result = NormalizeQuaternion(base + (AlignSign(s, base) - base) * w);
    } else {
      result = s;
    }
    Store(rotations[i], result);
    rotationPending[i] = 0;
  });

  float* floats = output->Floats();
  const float* floatDefaults = defaults->Floats();
  const float* floatSource = source->Floats();
  uint8_t* floatPending = pending->Floats();
  ForMasked(output->floats.count, layerMask->Floats(), [&](uint32_t i) {
    const double base = floatPending[i] != 0 ? floatDefaults[i] : floats[i];
    const double s = floatSource[i];
    const double wd = weight;
    double result;
    if (isAdditive) {
      result = s * wd + base;
    } else if (partial) {
      // With base 8, source 4 and weight 0.25 this gives 6 + 1 = 7.
      result = (kFullWeight - wd) * base + s * wd;
    } else {
      result = s;
    }
    floats[i] = static_cast<float>(result);
    floatPending[i] = 0;
  });

  int32_t* ints = output->Ints();
  const int32_t* intDefaults = defaults->Ints();
  const int32_t* intSource = source->Ints();
  uint8_t* intPending = pending->Ints();
  // Integers are not mixed: a layer replaces them above weight 0.5 and does not at exactly 0.5 or
  // below. The additive flag has no effect on them.
  const bool replace = weight > kIntegerThreshold;
  ForMasked(output->ints.count, layerMask->Ints(), [&](uint32_t i) {
    if (replace) {
      ints[i] = intSource[i];
    } else if (intPending[i] != 0) {
      // A layer too light to replace still settles a pending slot, with the default; a slot an
      // earlier layer wrote keeps its value.
      ints[i] = intDefaults[i];
    }
    intPending[i] = 0;
  });
}

// Turns values in place into deltas from reference, of the form an additive layer takes: a scale
// of 1.5 against 1 becomes 0.5. Integers are left unchanged.
void MakeValuesRelative(const AnimatedValueArray* reference, AnimatedValueArray* values, const ValueMask* mask) {
  const SimdFloat4 lanes = ComputedLanes();
  for (auto [to, from, flags, count] :
       {std::tuple{values->Positions(), reference->Positions(), mask->Positions(), values->positions.count},
        std::tuple{values->Scales(), reference->Scales(), mask->Scales(), values->scales.count}}) {
    // Structured bindings are captured through copies: not every compiler lets a lambda name them.
    ForMasked(count, flags, [&, to = to, from = from](uint32_t i) {
      const SimdFloat4 v = Load(to[i]);
      Store(to[i], Select(lanes, v - Load(from[i]), v));
    });
  }
  Vector4f* rotations = values->Rotations();
  const Vector4f* referenceRotations = reference->Rotations();
  ForMasked(values->rotations.count, mask->Rotations(), [&](uint32_t i) {
    // The delta is conjugate(reference) · value, so that reference · delta gives the value back.
    // The conjugate is the inverse only for unit quaternions, so the reference rotations must be
    // normalised.
    Store(rotations[i],
          NormalizeQuaternion(QuaternionMultiply(Conjugate(Load(referenceRotations[i])), Load(rotations[i]))));
  });
  float* floats = values->Floats();
  const float* referenceFloats = reference->Floats();
  ForMasked(values->floats.count, mask->Floats(), [&](uint32_t i) {
    floats[i] = static_cast<float>(double{floats[i]} - double{referenceFloats[i]});
  });
}

// Adds (a - b) x weight to target in one step, without a delta prepared by MakeValuesRelative. For
// a float, a = 5, b = 3, weight 0.5 and target 10 give 11. Integers are left alone.
void AddWeightedValueDifference(const AnimatedValueArray* a, const AnimatedValueArray* b, AnimatedValueArray* target,
                                float weight, const ValueMask* mask) {
  const SimdFloat4 lanes = ComputedLanes();
  const SimdFloat4 w = Splat(weight);
  for (auto [to, fromA, fromB, flags, count] :
       {std::tuple{target->Positions(), a->Positions(), b->Positions(), mask->Positions(), target->positions.count},
        std::tuple{target->Scales(), a->Scales(), b->Scales(), mask->Scales(), target->scales.count}}) {
    ForMasked(count, flags, [&, to = to, fromA = fromA, fromB = fromB](uint32_t i) {
      const SimdFloat4 t = Load(to[i]);
      Store(to[i], Select(lanes, (Load(fromA[i]) - Load(fromB[i])) * w + t, t));
    });
  }
  Vector4f* rotations = target->Rotations();
  const Vector4f* rotationsA = a->Rotations();
  const Vector4f* rotationsB = b->Rotations();
  ForMasked(target->rotations.count, mask->Rotations(), [&](uint32_t i) {
    // The rotation from b to a in b's frame; scaled by the weight, it is then applied on the right
    // of the target.
    const SimdFloat4 d = QuaternionMultiply(Conjugate(Load(rotationsB[i])), Load(rotationsA[i]));
    Store(rotations[i], NormalizeQuaternion(QuaternionMultiply(Load(rotations[i]), WeightScaleQuaternion(d, weight))));
  });
  float* floats = target->Floats();
  const float* floatsA = a->Floats();
  const float* floatsB = b->Floats();
  ForMasked(target->floats.count, mask->Floats(), [&](uint32_t i) {
    floats[i] = static_cast<float>((double{floatsA[i]} - double{floatsB[i]}) * double{weight} + double{floats[i]});
  });
}
