// The settings of a whole particle system (cycle length, looping, initial delay, particle space,
// scaling, random seed, automatic start), their stored form with the upgrades of older versions and
// post-load fix-ups, the advance of a system's clock, and the conversion helpers modules share.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "objects/core/object_ids.h"
#include "particles/core/particle_effect_state.h"
#include "particles/values/range_curve.h"

class NamedFieldReader;
class SwappedBinaryReader;
class LayoutTreeBuilder;
class ReferenceRemapper;
class BinaryReader;
class BinaryWriter;
struct Matrix44;

enum ParticleSpace : int32_t {
  kLocalSpace = 0,
  kWorldSpace = 1,
  kTransformSpace = 2,
};

enum ScaleSource : int32_t {
  kInheritScale = 0,
  kOwnScale = 1,
  kShapeScale = 2,
};

// A plain record (no module header), allocated by the component with alignment 16 and
// kMemoryTagParticles.
struct alignas(16) CoreSettingsModule {
  static const char* const kTransferTypeName;
  // The version of the node its fields are stored in (the component's).
  static constexpr int16_t kTransferVersion = 5;

  RangeCurve initialDelay;
  float duration;
  float timeScale;
  uint32_t randomSeed;
  bool reseedOnPlay;
  bool looping;
  bool warmStart;
  bool autoPlay;
  ParticleSpace particleSpace;
  ScaleSource scaleSource;
  GlobalObjectId spaceTransform = 0;

  CoreSettingsModule() { Reset(); }
  // Every default; the delay becomes constant 0 with its segments rebuilt.
  void Reset();

  void TransferLayout(LayoutTreeBuilder& builder);
  void ReadBinary(BinaryReader& reader);
  void ReadSwapped(SwappedBinaryReader& reader);
  void WriteBinary(BinaryWriter& writer);
  // Reads older stored versions too (see Transfer).
  void ReadNamed(NamedFieldReader& reader);
  // Only spaceTransform.
  void RemapReferences(ReferenceRemapper& remapper);
  // Clamps the stored values into range; run after every transfer of the module.
  void ValidateAfterLoad();

  template <class Archive>
  void Transfer(Archive& archive);
};

// Advances the system's clock by dt: the spawn events age with it; a looping clock wraps once at the
// duration (counting a cycle), another stops there.
void AdvanceSystemTime(ParticleEffectState& state, const CoreSettingsModule& settings, float dt);

// (scale, offset) with value * scale + offset mapping lo to 0 and hi to kUnitFloat.
struct RangeToUnit {
  float scale;
  float offset;
};
RangeToUnit RemapRangeToUnit(float lo, float hi);

// Three rows of a space conversion (the 3x3 block of a matrix, one column per row, lane 3 zero).
struct SpaceConversionRows {
  __m128 rows[3];
};
extern const SpaceConversionRows kIdentityRows;
// The nine elements of a conversion, each in all four lanes, so that a kernel converts four vectors
// with no shuffles: lanes[r][k] is component k of row r.
struct SpaceConversionLanes {
  __m128 lanes[3][3];
};
inline SpaceConversionLanes BroadcastRows(const SpaceConversionRows& rows) {
  SpaceConversionLanes out;
  for (int r = 0; r < 3; ++r) {
    alignas(16) float v[4];
    _mm_store_ps(v, rows.rows[r]);
    for (int k = 0; k < 3; ++k) out.lanes[r][k] = _mm_set1_ps(v[k]);
  }
  return out;
}
// (x, y, z) becomes row0 * x + row1 * y + row2 * z, per lane.
inline void ConvertLanes(const SpaceConversionLanes& m, __m128& x, __m128& y, __m128& z) {
  __m128 out[3];
  for (int k = 0; k < 3; ++k) {
    out[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.lanes[0][k], x), _mm_mul_ps(m.lanes[1][k], y)),
                        _mm_mul_ps(m.lanes[2][k], z));
  }
  x = out[0];
  y = out[1];
  z = out[2];
}
// Equal flags: the identity and false. Otherwise the first matrix's columns when firstFlag is set,
// else the second's, and true.
bool SelectSpaceConversion(SpaceConversionRows& out, bool firstFlag, bool secondFlag, const Matrix44& firstMatrix,
                           const Matrix44& secondMatrix);
// Both directions: forward from the first matrix and backward from the second when firstFlag is set,
// the other way when it is not.
bool SelectSpaceConversionPair(SpaceConversionRows& forward, SpaceConversionRows& backward, bool firstFlag,
                               bool secondFlag, const Matrix44& firstMatrix, const Matrix44& secondMatrix);
