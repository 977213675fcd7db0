// The per-camera arithmetic of the tree pass that needs no renderer: the distances a pass works
// with, which near trees stay mesh trees, their cross-fade, the four-light arrays the tree shaders
// read, the wind bending of one mesh tree, and the per-pass flag words of tree renderables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "terrain/data/tree_database.h"

class Renderable;

constexpr int32_t kTreeLightCount = 4;
constexpr float kTreeUnitW = 1.0f;
constexpr float kTreeFadeEpsilon = 1e-5f;
constexpr float kTreeSmoothA = 3.0f;
constexpr float kTreeSmoothB = 2.0f;
constexpr float kTreeFadeOne = 1.0f;
constexpr float kTreeFadeFloor = 0.0f;
constexpr float kTreeFadeBias = 0.0f;
constexpr float kTreeWindAxisEpsilon = 1e-4f;
constexpr float kTreeNoiseScale[2] = {0.37f, 0.05f};
constexpr float kTreeNoiseSpeed[2] = {0.0f, 0.6f};
constexpr float kTreeNoiseRemap[2] = {2.0f, 1.0f};
constexpr float kTreeSwayScale = 0.1f;
constexpr float kTreeSwayX = 1.0f;
constexpr float kTreeSwayY = 0.0f;  // the hierarchy's plane threshold
constexpr float kTreeBendScale = 1.0f;

struct TreePassDistances {
  float cullDistance;
  float billboardStart;  // never beyond the cull distance
  float fadeLength;      // in [0, cullDistance - billboardStart]
  float nearBillboardDistance;
  float cullDistanceSq;
  float nearBillboardDistanceSq;
};

TreePassDistances DeriveTreePassDistances(float cullDistance, float billboardStart, float fadeLength);
// Drops (order kept) the candidates without a mesh renderable (entry -1 or out of range) and those
// at or beyond the near-billboard distance.
void FilterMeshCandidates(DynamicArray<uint32_t>& candidates, const DynamicArray<int32_t>& instanceEntry,
                          const DynamicArray<PlacedTree>& instances, float nearBillboardDistanceSq);
// The cross-fade of a mesh tree at cameraDistanceSq: 1 at the near end of the band and without one.
float ComputeTreeCrossFade(const TreePassDistances& distances, float cameraDistanceSq);
inline float TreeFadeValue(float crossFade) { return (kTreeFadeOne - crossFade) * kTreeFadeBias + crossFade; }
// Light i < min(count, 4) gets the negated direction (w 0) and its colour; the rest stay zero.
void WriteTreeLightArrays(const Float3* lightDirections, const Float4* lightColors, size_t count,
                          Float4 outDirections[kTreeLightCount], Float4 outColors[kTreeLightCount]);
// Bends a tree of box by the summed zone wind (returned in outWind) with a gradient-noise sway.
void ComputeTreeWind(const AABB& box, float outWind[4], float bend, float time, Matrix44& outMatrix);
// The wind at time from zone wind values: what ComputeTreeWind does once the zones are summed.
void ComputeTreeWindFrom(const float wind[4], const AABB& box, float bend, float time, Matrix44& outMatrix);
// The terrain's lighting-data range applied to the renderable of one instance: with instance-data
// bits (16-17) set, instance i < count of base >= 0 gets index base + i and bit 13; any other gets
// -1 and loses bit 13. Renderables without those bits are left alone.
void ApplyTreeInstanceData(Renderable& renderable, uint32_t instance, int32_t base, int32_t count);
// A fully opaque mesh tree casts shadows (bit 6) and receives them (bit 8); a fading one does
// neither (bits 6 to 8 cleared). The other bits stay.
uint32_t TreeOpaqueFlags(uint32_t flags, bool fullyOpaque);
void SetFullyOpaque(Renderable& renderable, bool fullyOpaque);
