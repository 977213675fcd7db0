// The value records of one evaluation, built from a ValueBindingSet: the AnimatedValueArray (every
// value, split by kind, in one relocatable block), the ValueMask (a flag byte per value; bools are
// never masked) and the ValueWeights (an accumulated weight per value), with the mechanical
// operations on them. Records built from the same binding set have equal counts per kind, which the
// operations rely on. Nothing here allocates but the builders; they return null (reported) when
// memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/values/simd_float4.h"
#include "animation/values/value_bindings.h"

// A count and the relative offset of its first element.
struct ValueArrayPart {
  uint32_t count;
  RelativeOffset data;

  template <class T>
  T* Elements() const {
    return data.Get<T>();
  }
};
static_assert(sizeof(ValueArrayPart) == 8);

struct AnimatedValueArray {
  ValueArrayPart positions;  // Vector4f
  ValueArrayPart rotations;  // Vector4f quaternions (x, y, z, w)
  ValueArrayPart scales;     // Vector4f
  ValueArrayPart floats;     // float
  ValueArrayPart ints;       // int32_t
  ValueArrayPart bools;      // uint8_t, 0 or 1 (kinds 4 and 9)

  Vector4f* Positions() const { return positions.Elements<Vector4f>(); }
  Vector4f* Rotations() const { return rotations.Elements<Vector4f>(); }
  Vector4f* Scales() const { return scales.Elements<Vector4f>(); }
  float* Floats() const { return floats.Elements<float>(); }
  int32_t* Ints() const { return ints.Elements<int32_t>(); }
  uint8_t* Bools() const { return bools.Elements<uint8_t>(); }
};
static_assert(sizeof(AnimatedValueArray) == 48);
static_assert(offsetof(AnimatedValueArray, rotations) == 8 && offsetof(AnimatedValueArray, scales) == 16 &&
              offsetof(AnimatedValueArray, floats) == 24 && offsetof(AnimatedValueArray, ints) == 32 &&
              offsetof(AnimatedValueArray, bools) == 40);
constexpr size_t kValueArrayAlignment = 64;

struct ValueMask {
  ValueArrayPart positions;
  ValueArrayPart rotations;
  ValueArrayPart scales;
  ValueArrayPart floats;
  ValueArrayPart ints;

  uint8_t* Positions() const { return positions.Elements<uint8_t>(); }
  uint8_t* Rotations() const { return rotations.Elements<uint8_t>(); }
  uint8_t* Scales() const { return scales.Elements<uint8_t>(); }
  uint8_t* Floats() const { return floats.Elements<uint8_t>(); }
  uint8_t* Ints() const { return ints.Elements<uint8_t>(); }

  static void Fill(ValueMask* mask, uint8_t value);
  static void Clear(ValueMask* mask) { Fill(mask, 0); }
  // Flag i of destination = both flags set (destination counts).
  static void And(ValueMask* destination, const ValueMask* source);
  static void Invert(ValueMask* mask);
  // Note the order: destination first.
  static void Copy(ValueMask* destination, const ValueMask* source);
};
static_assert(sizeof(ValueMask) == 40);
static_assert(offsetof(ValueMask, floats) == 24 && offsetof(ValueMask, ints) == 32);

// Ints come before floats in the header (the reverse of the value array and the mask); the storage
// block holds them in the order positions, rotations, scales, floats, ints.
struct ValueWeights {
  ValueArrayPart positions;
  ValueArrayPart rotations;
  ValueArrayPart scales;
  ValueArrayPart ints;
  ValueArrayPart floats;

  float* Positions() const { return positions.Elements<float>(); }
  float* Rotations() const { return rotations.Elements<float>(); }
  float* Scales() const { return scales.Elements<float>(); }
  float* Ints() const { return ints.Elements<float>(); }
  float* Floats() const { return floats.Elements<float>(); }

  static void Fill(ValueWeights* weights, uint8_t byte);
};
static_assert(sizeof(ValueWeights) == 40);
static_assert(offsetof(ValueWeights, ints) == 24 && offsetof(ValueWeights, floats) == 32);

// Per-kind counts of a binding set.
struct ValueKindCounts {
  uint32_t positions;
  uint32_t rotations;
  uint32_t scales;
  uint32_t floats;
  uint32_t ints;
  uint32_t bools;
};
ValueKindCounts CountValueKinds(const ValueBindingSet* bindings);
// Bytes of the value array block for the counts.
size_t ValueArrayBytes(const ValueKindCounts& counts);

AnimatedValueArray* BuildValueArray(const ValueBindingSet* bindings, BlobAllocator& allocator);
inline void FreeValueArray(AnimatedValueArray* values, BlobAllocator& allocator) {
  BlobAllocator::FreeIfPresent(values, allocator);
}
ValueMask* BuildValueMask(const ValueBindingSet* bindings, BlobAllocator& allocator);
ValueWeights* BuildValueWeights(const ValueBindingSet* bindings, BlobAllocator& allocator);
// Mask and weights are a header and one storage block.
inline void FreeValueMask(ValueMask* mask, BlobAllocator& allocator) { BlobAllocator::FreeWithChild(mask, allocator); }
inline void FreeValueWeights(ValueWeights* weights, BlobAllocator& allocator) {
  BlobAllocator::FreeWithChild(weights, allocator);
}

// Per kind, the first min(source, destination) elements (bools included).
void CopyValues(const AnimatedValueArray* source, AnimatedValueArray* destination);
// Element i of the destination takes the source's where the mask's flag is set (bools never).
void CopyValuesMasked(const AnimatedValueArray* source, AnimatedValueArray* destination, const ValueMask* mask);
// For each destination binding i, j = map[i]: unless -1, the source value of binding j goes to the
// destination value of binding i when the kinds agree. Indices outside a binding set or outside a
// kind's array are skipped.
void PullBoundValues(const ValueBindingSet* sourceBindings, const AnimatedValueArray* sourceValues,
                     const ValueBindingSet* destinationBindings, AnimatedValueArray* destinationValues,
                     const int32_t* map);
// The same with the map indexed by source binding.
// entry point for callers outside the engine with a map by source binding; game's controller node pulls through
// PullBoundValues.
void PushBoundValues(const ValueBindingSet* sourceBindings, const AnimatedValueArray* sourceValues,
                     const ValueBindingSet* destinationBindings, AnimatedValueArray* destinationValues,
                     const int32_t* map);
