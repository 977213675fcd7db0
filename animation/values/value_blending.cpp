#include "animation/values/value_blending.h"

#include <tuple>

namespace {

constexpr double kFullWeight = 1.0;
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

// Accumulation of a vector kind: positions and scales add in the computed lanes, rotations add the
// sign-aligned source in all four.
template <bool kRotation>
void AccumulateVectors(Vector4f* values, float* sums, uint8_t* touched, const Vector4f* source, const uint8_t* mask,
                       uint32_t count, float weight, SimdFloat4 seed) {
  const SimdFloat4 w = Splat(weight);
  const SimdFloat4 lanes = ComputedLanes();
  ForMasked(count, mask, [&](uint32_t i) {
    SimdFloat4 value;
    float sum;
    if (touched[i] == 0) {
      touched[i] = 1;
      value = seed;
      sum = 0.0f;
    } else {
      value = Load(values[i]);
      sum = sums[i];
    }
    sums[i] = AddInDouble(sum, weight);
    const SimdFloat4 s = Load(source[i]);
    if constexpr (kRotation) {
      value = value + w * AlignSign(s, value);
    } else {
      value = Select(lanes, w * s + value, value);
    }
    Store(values[i], value);
  });
}

template <bool kRotation>
void CompleteVectors(Vector4f* values, const float* sums, const uint8_t* touched, const Vector4f* defaults,
                     uint32_t count) {
  const SimdFloat4 lanes = ComputedLanes();
  ForMasked(count, touched, [&](uint32_t i) {
    const float sum = sums[i];
    if (!(double{sum} < kFullWeight)) return;
    const SimdFloat4 r = Splat(static_cast<float>(kFullWeight - double{sum}));
    const SimdFloat4 value = Load(values[i]);
    const SimdFloat4 d = Load(defaults[i]);
    if constexpr (kRotation) {
      Store(values[i], value + r * AlignSign(d, value));
    } else {
      Store(values[i], Select(lanes, r * d + value, value));
    }
  });
}

// Layering of positions and scales (all four lanes).
void LayerVectors(Vector4f* output, const Vector4f* defaults, const Vector4f* source, const uint8_t* mask,
                  uint8_t* pending, uint32_t count, float weight, bool additive) {
  const SimdFloat4 w = Splat(weight);
  const bool partial = double{weight} < kFullWeight;
  ForMasked(count, mask, [&](uint32_t i) {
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

SimdFloat4 WeightScaleQuaternion(SimdFloat4 q, float weight) {
  const SimdFloat4 scale = Select(LaneMask(true, true, true, false), Splat(weight), Splat(1.0f));
  return NormalizeQuaternion(q * scale);
}

void AccumulateWeightedValues(AnimatedValueArray* values, ValueWeights* weightSums, ValueMask* touched,
                              const AnimatedValueArray* source, const ValueMask* sourceMask, float weight) {
  AccumulateVectors<false>(values->Positions(), weightSums->Positions(), touched->Positions(), source->Positions(),
                           sourceMask->Positions(), values->positions.count, weight, Zero4());
  AccumulateVectors<true>(values->Rotations(), weightSums->Rotations(), touched->Rotations(), source->Rotations(),
                          sourceMask->Rotations(), values->rotations.count, weight, Zero4());
  AccumulateVectors<false>(values->Scales(), weightSums->Scales(), touched->Scales(), source->Scales(),
                           sourceMask->Scales(), values->scales.count, weight, ScaleSeed());

  float* floats = values->Floats();
  float* floatSums = weightSums->Floats();
  uint8_t* floatTouched = touched->Floats();
  const float* floatSource = source->Floats();
  ForMasked(values->floats.count, sourceMask->Floats(), [&](uint32_t i) {
    if (floatTouched[i] == 0) {
      floatTouched[i] = 1;
      floats[i] = 0.0f;
      floatSums[i] = 0.0f;
    }
    floatSums[i] = AddInDouble(floatSums[i], weight);
    floats[i] = static_cast<float>(double{weight} * double{floatSource[i]} + double{floats[i]});
  });

  int32_t* ints = values->Ints();
  float* intSums = weightSums->Ints();
  uint8_t* intTouched = touched->Ints();
  const int32_t* intSource = source->Ints();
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

void CompleteWeightedValues(AnimatedValueArray* values, const ValueMask* touched, const ValueWeights* weightSums,
                            const AnimatedValueArray* defaults) {
  if (defaults != nullptr) {
    CompleteVectors<false>(values->Positions(), weightSums->Positions(), touched->Positions(), defaults->Positions(),
                           values->positions.count);
    CompleteVectors<true>(values->Rotations(), weightSums->Rotations(), touched->Rotations(), defaults->Rotations(),
                          values->rotations.count);
    CompleteVectors<false>(values->Scales(), weightSums->Scales(), touched->Scales(), defaults->Scales(),
                           values->scales.count);
    float* floats = values->Floats();
    const float* sums = weightSums->Floats();
    const float* floatDefaults = defaults->Floats();
    ForMasked(values->floats.count, touched->Floats(), [&](uint32_t i) {
      const float sum = sums[i];
      if (!(double{sum} < kFullWeight)) return;
      const float r = static_cast<float>(kFullWeight - double{sum});
      floats[i] = static_cast<float>(double{r} * double{floatDefaults[i]} + double{floats[i]});
    });
  }
  Vector4f* rotations = values->Rotations();
  ForMasked(values->rotations.count, touched->Rotations(),
            [&](uint32_t i) { Store(rotations[i], NormalizeQuaternion(Load(rotations[i]))); });
}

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
      result = QuaternionMultiply(base, WeightScaleQuaternion(s, weight));
    } else if (partial) {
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
  const bool replace = weight > kIntegerThreshold;
  ForMasked(output->ints.count, layerMask->Ints(), [&](uint32_t i) {
    if (replace) {
      ints[i] = intSource[i];
    } else if (intPending[i] != 0) {
      ints[i] = intDefaults[i];
    }
    intPending[i] = 0;
  });
}

void MakeValuesRelative(const AnimatedValueArray* reference, AnimatedValueArray* values, const ValueMask* mask) {
  const SimdFloat4 lanes = ComputedLanes();
  for (auto [to, from, flags, count] :
       {std::tuple{values->Positions(), reference->Positions(), mask->Positions(), values->positions.count},
        std::tuple{values->Scales(), reference->Scales(), mask->Scales(), values->scales.count}}) {
    ForMasked(count, flags, [&](uint32_t i) {
      const SimdFloat4 v = Load(to[i]);
      Store(to[i], Select(lanes, v - Load(from[i]), v));
    });
  }
  Vector4f* rotations = values->Rotations();
  const Vector4f* referenceRotations = reference->Rotations();
  ForMasked(values->rotations.count, mask->Rotations(), [&](uint32_t i) {
    Store(rotations[i],
          NormalizeQuaternion(QuaternionMultiply(Conjugate(Load(referenceRotations[i])), Load(rotations[i]))));
  });
  float* floats = values->Floats();
  const float* referenceFloats = reference->Floats();
  ForMasked(values->floats.count, mask->Floats(), [&](uint32_t i) {
    floats[i] = static_cast<float>(double{floats[i]} - double{referenceFloats[i]});
  });
}

void AddWeightedValueDifference(const AnimatedValueArray* a, const AnimatedValueArray* b, AnimatedValueArray* target,
                                float weight, const ValueMask* mask) {
  const SimdFloat4 lanes = ComputedLanes();
  const SimdFloat4 w = Splat(weight);
  for (auto [to, fromA, fromB, flags, count] :
       {std::tuple{target->Positions(), a->Positions(), b->Positions(), mask->Positions(), target->positions.count},
        std::tuple{target->Scales(), a->Scales(), b->Scales(), mask->Scales(), target->scales.count}}) {
    ForMasked(count, flags, [&](uint32_t i) {
      const SimdFloat4 t = Load(to[i]);
      Store(to[i], Select(lanes, (Load(fromA[i]) - Load(fromB[i])) * w + t, t));
    });
  }
  Vector4f* rotations = target->Rotations();
  const Vector4f* rotationsA = a->Rotations();
  const Vector4f* rotationsB = b->Rotations();
  ForMasked(target->rotations.count, mask->Rotations(), [&](uint32_t i) {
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
