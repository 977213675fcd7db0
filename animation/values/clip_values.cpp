#include "animation/values/clip_values.h"

#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = 1.57079632679490f;
// Degrees to radians, then to half angles.
constexpr float kDegreesToRadians = kPi / 180.0f;
constexpr float kHalf = 0.5f;
// 2π split in two, so that the reduction keeps its precision for angles of several turns.
constexpr float kTwoPiHigh = 6.28125f;
constexpr float kTwoPiLow = 1.9353071795864769e-3f;
constexpr float kInverseTwoPi = 0.159154943091895f;

// Per rotation order, the signs of the second terms of x, y, z, w (see FastEulerToQuaternion).
alignas(16) constexpr float kOrderSigns[6][4] = {
    {-1, 1, -1, 1}, {1, 1, -1, -1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1},
};

// x folded into [−π/2, π/2] with the same sine, for x in [−π, π].
SimdFloat4 FoldToHalfPeriod(SimdFloat4 x) {
  const SimdFloat4 pi = Splat(kPi);
  const SimdFloat4 above = {_mm_cmpgt_ps(x.v, _mm_set1_ps(kHalfPi))};
  const SimdFloat4 below = {_mm_cmplt_ps(x.v, _mm_set1_ps(-kHalfPi))};
  x = Select(above, pi - x, x);
  return Select(below, Zero4() - pi - x, x);
}

// The sine of x in [−π/2, π/2]: the odd series to the 11th power (error below 1e-7).
SimdFloat4 SinOfHalfPeriod(SimdFloat4 x) {
  const SimdFloat4 x2 = x * x;
  SimdFloat4 p = Splat(-2.50521084e-8f);
  p = p * x2 + Splat(2.75573192e-6f);
  p = p * x2 + Splat(-1.98412698e-4f);
  p = p * x2 + Splat(8.33333333e-3f);
  p = p * x2 + Splat(-1.66666667e-1f);
  return x + x * x2 * p;
}

// x reduced to [−π, π] by whole turns.
SimdFloat4 ReduceToPeriod(SimdFloat4 x) {
  const SimdFloat4 turns = {_mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x.v, _mm_set1_ps(kInverseTwoPi))))};
  return (x - turns * Splat(kTwoPiHigh)) - turns * Splat(kTwoPiLow);
}

void SinCos4(SimdFloat4 angles, SimdFloat4* sines, SimdFloat4* cosines) {
  const SimdFloat4 reduced = ReduceToPeriod(angles);
  *sines = SinOfHalfPeriod(FoldToHalfPeriod(reduced));
  // cos r = sin(π/2 − r), with π/2 − r in [−π/2, 3π/2]: one more turn down where it passes π.
  SimdFloat4 shifted = Splat(kHalfPi) - reduced;
  const SimdFloat4 past = {_mm_cmpgt_ps(shifted.v, _mm_set1_ps(kPi))};
  shifted = Select(past, shifted - Splat(2 * kPi), shifted);
  *cosines = SinOfHalfPeriod(FoldToHalfPeriod(shifted));
}

void StoreVector(Vector4f& destination, float x, float y, float z, float w) { destination = Vector4f{x, y, z, w}; }

SimdFloat4 EulerAt(const float* samples, int32_t index) {
  return MakeFloat4(samples[index], samples[index + 1], samples[index + 2], 0);
}

// Whether curves[0 .. 7] are first, first + 1, ..., first + 7.
bool ConsecutiveRunOfEight(const int16_t* curves, int32_t first) {
  const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curves));
  const __m128i expected =
      _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(first)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  // A first curve near the top of the index range wraps and fails the test: the slow path serves it.
  return first <= INT16_MAX - 7 && _mm_movemask_epi8(_mm_cmpeq_epi16(indices, expected)) == 0xFFFF;
}

}  // namespace

SimdFloat4 FastEulerToQuaternion(SimdFloat4 degrees, int32_t order) {
  if (order < 0 || order > 5) order = 0;
  SimdFloat4 s;
  SimdFloat4 c;
  SinCos4(degrees * Splat(kDegreesToRadians) * Splat(kHalf), &s, &c);
  const Vector4f sv = ToVector(s);
  const Vector4f cv = ToVector(c);
  // Every order's product of the three axis rotations has the form
  // (sx cy cz ± cx sy sz, cx sy cz ± sx cy sz, cx cy sz ± sx sy cz, cx cy cz ± sx sy sz).
  const SimdFloat4 first = MakeFloat4(sv.x, cv.x, cv.x, cv.x) * MakeFloat4(cv.y, sv.y, cv.y, cv.y) *
                           MakeFloat4(cv.z, cv.z, sv.z, cv.z);
  const SimdFloat4 second = MakeFloat4(cv.x, sv.x, sv.x, sv.x) * MakeFloat4(sv.y, cv.y, sv.y, sv.y) *
                            MakeFloat4(sv.z, sv.z, cv.z, sv.z);
  return first + second * SimdFloat4{_mm_load_ps(kOrderSigns[order])};
}

void WriteSampledClipValues(const AnimatedValueArray* defaults, const float* samples, const ClipValueMap* map,
                            uint32_t intStride, AnimatedValueArray* values, ValueMask* written, uint8_t defaultFlag) {
  // Locals throughout: stores through the value pointers could alias the records (no strict
  // aliasing), and the loops must not reload them.
  const uint8_t unwrittenFlag = defaultFlag;
  const auto writeVectors = [samples, unwrittenFlag](uint32_t count, const int16_t* indices, const Vector4f* from,
                                                     Vector4f* to, uint8_t* flags) {
    const uint8_t defaultFlag = unwrittenFlag;
    for (uint32_t j = 0; j < count; ++j) {
      const int32_t k = indices[j];
      if (k == -1) {
        to[j] = from[j];
        flags[j] = defaultFlag;
      } else {
        StoreVector(to[j], samples[k], samples[k + 1], samples[k + 2], 0);
        flags[j] = 1;
      }
    }
  };
  writeVectors(values->positions.count, map->positions, defaults->Positions(), values->Positions(), written->Positions());
  writeVectors(values->scales.count, map->scales, defaults->Scales(), values->Scales(), written->Scales());

  Vector4f* rotations = values->Rotations();
  const Vector4f* defaultRotations = defaults->Rotations();
  uint8_t* rotationFlags = written->Rotations();
  for (uint32_t j = 0; j < values->rotations.count; ++j) {
    const int32_t k = map->rotations[j];
    const int32_t e = map->eulerRotations[j];
    if (k != -1) {
      // As sampled: the blend normalises.
      StoreVector(rotations[j], samples[k], samples[k + 1], samples[k + 2], samples[k + 3]);
      rotationFlags[j] = 1;
    } else if (e != -1) {
      Store(rotations[j], FastEulerToQuaternion(EulerAt(samples, e), map->rotationOrders[j]));
      rotationFlags[j] = 1;
    } else {
      rotations[j] = defaultRotations[j];
      rotationFlags[j] = defaultFlag;
    }
  }

  float* __restrict floats = values->Floats();
  uint8_t* __restrict floatFlags = written->Floats();
  const float* __restrict defaultFloats = defaults->Floats();
  const int16_t* __restrict floatCurves = map->floats;
  const float* __restrict floatSamples = samples;
  const uint32_t floatCount = values->floats.count;
  for (uint32_t j = 0; j < floatCount; ++j) {
    const int32_t k = floatCurves[j];
    // Runs of eight values on consecutive curves (the usual layout) are copied whole.
    if (k != -1 && j + 8 <= floatCount && ConsecutiveRunOfEight(floatCurves + j, k)) {
      std::memcpy(floats + j, floatSamples + k, 8 * sizeof(float));
      std::memset(floatFlags + j, 1, 8);
      j += 7;
      continue;
    }
    if (k == -1) {
      floats[j] = defaultFloats[j];
      floatFlags[j] = unwrittenFlag;
    } else {
      floats[j] = floatSamples[k];
      floatFlags[j] = 1;
    }
  }

  int32_t* ints = values->Ints();
  uint8_t* intFlags = written->Ints();
  for (uint32_t j = 0; j < values->ints.count; ++j) {
    const int32_t k = map->ints[j];
    if (k == -1) {
      ints[j] = defaults->Ints()[j];
      intFlags[j] = defaultFlag;
      continue;
    }
    // Truncated toward zero; an index outside the table (or not a number) takes the default,
    // unmarked, rather than a word read past the table.
    const float sample = samples[k];
    if (!(sample > -1.0f && sample < float(map->intTableCount))) {
      ints[j] = defaults->Ints()[j];
      intFlags[j] = 0;
      continue;
    }
    const uint32_t n = uint32_t(int32_t(sample));
    std::memcpy(&ints[j], map->intTable + size_t{n} * intStride, sizeof(int32_t));
    intFlags[j] = 1;
  }
}

void WriteClipBoundaryValues(const ClipBlob* clip, const ClipValueMap* map, const ValueMask* written,
                             AnimatedValueArray* startValues, AnimatedValueArray* stopValues,
                             AnimatedValueArray* referenceValues) {
  const FloatPair* pairs = clip->floatPairs.Elements();
  const float* references = clip->floatValues.count == 0 ? nullptr : clip->floatValues.Elements();
  if (pairs == nullptr) return;
  const auto start = [&](int32_t k) { return pairs[k].start; };
  const auto stop = [&](int32_t k) { return pairs[k].stop; };
  const auto reference = [&](int32_t k) { return references != nullptr ? references[k] : pairs[k].start; };

  const auto writeVectors = [&](uint32_t count, const int16_t* indices, const uint8_t* flags, Vector4f* starts,
                                Vector4f* stops, Vector4f* refs) {
    for (uint32_t j = 0; j < count; ++j) {
      const int32_t k = indices[j];
      if (flags[j] == 0 || k == -1) continue;
      StoreVector(starts[j], start(k), start(k + 1), start(k + 2), 0);
      StoreVector(stops[j], stop(k), stop(k + 1), stop(k + 2), 0);
      StoreVector(refs[j], reference(k), reference(k + 1), reference(k + 2), 0);
    }
  };
  writeVectors(startValues->positions.count, map->positions, written->Positions(), startValues->Positions(),
               stopValues->Positions(), referenceValues->Positions());
  writeVectors(startValues->scales.count, map->scales, written->Scales(), startValues->Scales(), stopValues->Scales(),
               referenceValues->Scales());

  const uint8_t* rotationFlags = written->Rotations();
  for (uint32_t j = 0; j < startValues->rotations.count; ++j) {
    if (rotationFlags[j] == 0) continue;
    const int32_t k = map->rotations[j];
    const int32_t e = map->eulerRotations[j];
    if (k != -1) {
      StoreVector(startValues->Rotations()[j], start(k), start(k + 1), start(k + 2), start(k + 3));
      StoreVector(stopValues->Rotations()[j], stop(k), stop(k + 1), stop(k + 2), stop(k + 3));
      StoreVector(referenceValues->Rotations()[j], reference(k), reference(k + 1), reference(k + 2), reference(k + 3));
    } else if (e != -1) {
      const int32_t order = map->rotationOrders[j];
      Store(startValues->Rotations()[j], FastEulerToQuaternion(MakeFloat4(start(e), start(e + 1), start(e + 2), 0), order));
      Store(stopValues->Rotations()[j], FastEulerToQuaternion(MakeFloat4(stop(e), stop(e + 1), stop(e + 2), 0), order));
      Store(referenceValues->Rotations()[j],
            FastEulerToQuaternion(MakeFloat4(reference(e), reference(e + 1), reference(e + 2), 0), order));
    }
  }

  const uint8_t* floatFlags = written->Floats();
  for (uint32_t j = 0; j < startValues->floats.count; ++j) {
    const int32_t k = map->floats[j];
    if (floatFlags[j] == 0 || k == -1) continue;
    startValues->Floats()[j] = start(k);
    stopValues->Floats()[j] = stop(k);
    referenceValues->Floats()[j] = reference(k);
  }
}
