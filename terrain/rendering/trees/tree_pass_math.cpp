/*
 * Turns camera distances, lights and zone wind into the plain numbers a tree pass draws with.
 * Derived distances come first: their squared near-billboard limit filters the mesh candidates,
 * and the same band then gives each remaining tree its cross-fade. Wind runs in two stages, zone
 * summing and then bending, so a caller that already holds wind values can enter at the second.
 * The flag and probe helpers rewrite bits of a renderable's block in place, and nothing here keeps
 * state between calls.
 */
#include "terrain/rendering/trees/tree_pass_math.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/zone_component.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_hierarchy.h"
#include "foundation/math/gradient_noise.h"
#include "terrain/vegetation/zone_evaluation.h"

TreePassDistances DeriveTreePassDistances(float cullDistance, float billboardStart, float fadeLength) {
  TreePassDistances d;
  d.cullDistance = cullDistance;
  // The band is cut to fit between the billboard start and the cull distance. With cull 100, start
  // 80 and fade 30, the fade becomes 20 and the near-billboard distance 100.
  d.billboardStart = std::min(billboardStart, cullDistance);
  d.fadeLength = std::min(std::max(fadeLength, 0.0f), std::max(cullDistance - d.billboardStart, 0.0f));
  d.nearBillboardDistance = d.billboardStart + d.fadeLength;
  d.cullDistanceSq = cullDistance * cullDistance;
  d.nearBillboardDistanceSq = d.nearBillboardDistance * d.nearBillboardDistance;
  return d;
}

void FilterMeshCandidates(DynamicArray<uint32_t>& candidates, const DynamicArray<int32_t>& instanceEntry,
                          const DynamicArray<PlacedTree>& instances, float nearBillboardDistanceSq) {
  // Compacts in place: kept never passes the element being read, so no unread candidate is
  // overwritten. The size is cut after the loop.
  size_t kept = 0;
  for (uint32_t index : candidates) {
    if (index >= instanceEntry.size || index >= instances.size || instanceEntry[index] == -1) continue;
    // Compares squares to avoid a root, so cameraDistanceSq must already be set for the current
    // camera.
    if (instances[index].cameraDistanceSq >= nearBillboardDistanceSq) continue;
    candidates[kept++] = index;
  }
  candidates.size = kept;
}

float ComputeTreeCrossFade(const TreePassDistances& distances, float cameraDistanceSq) {
  // Without a band the division below would be by almost zero, so the tree counts as fully
  // present.
  if (std::fabs(distances.fadeLength) <= kTreeFadeEpsilon) return kTreeUnitW;
  float t = (distances.nearBillboardDistance - std::sqrt(std::max(cameraDistanceSq, 0.0f))) / distances.fadeLength;
  t = std::min(std::max(t, 0.0f), kTreeUnitW);
  // Smoothstep, flat at both ends of the band. With near-billboard distance 100 and fade 20, a
  // tree at 85 has t 0.75 and gets about 0.84.
  const float s = kTreeSmoothA * t * t - kTreeSmoothB * t * t * t;
  return (kTreeFadeOne - s) * kTreeFadeFloor + s;
}

void WriteTreeLightArrays(const Float3* lightDirections, const Float4* lightColors, size_t count,
                          Float4 outDirections[kTreeLightCount], Float4 outColors[kTreeLightCount]) {
  // Walks all four slots whatever the count, so values from an earlier call are overwritten; with
  // count 0 neither input pointer is read.
  for (int32_t i = 0; i < kTreeLightCount; ++i) {
    if (static_cast<size_t>(i) < count) {
      const Float3& d = lightDirections[i];
      outDirections[i] = {-d.x, -d.y, -d.z, 0.0f};
      outColors[i] = lightColors[i];
    } else {
      outDirections[i] = {0.0f, 0.0f, 0.0f, 0.0f};
      outColors[i] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
}

void ComputeTreeWind(const AABB& box, float outWind[4], float bend, float time, Matrix44& outMatrix) {
  // The sum has to fill outWind before the bending reads it.
  SumPulsedZoneVectors(GetZoneList(), outWind, box);
  ComputeTreeWindFrom(outWind, box, bend, time, outMatrix);
}

void ComputeTreeWindFrom(const float wind[4], const AABB& box, float bend, float time, Matrix44& outMatrix) {
  float h = std::sqrt(wind[2] * wind[2] + wind[0] * wind[0]);
  Float3 axis{0.0f, 0.0f, kTreeUnitW};
  if (h > kTreeWindAxisEpsilon) {
    // The horizontal axis at right angles to the wind: x 3 and z 4 give h 5 and axis (0.8, 0,
    // -0.6).
    axis = {wind[2] / h, 0.0f, -wind[0] / h};
  } else {
    // Zero strength makes the lean below the identity, so the placeholder axis has no effect.
    h = 0.0f;
  }
  const Float3& c = box.center;
  // The noise is sampled at the box centre, so trees in different places sway out of step. The
  // remap is (n + 1) / 2, taking -1 to 0 and 1 to 1.
  const float noiseZ = (GradientNoise2D(c.z * kTreeNoiseScale[1] - time * kTreeNoiseSpeed[1], c.z * kTreeNoiseScale[0]) +
                        kTreeNoiseRemap[1]) /
                       kTreeNoiseRemap[0];
  const float noiseX = (GradientNoise2D(c.x * kTreeNoiseScale[1] - time * kTreeNoiseSpeed[1], c.x * kTreeNoiseScale[0]) +
                        kTreeNoiseRemap[1]) /
                       kTreeNoiseRemap[0];
  const float a = bend * kTreeSwayScale * wind[3];
  const Quat sway = EulerToQuaternion(Float3{a * noiseX * kTreeSwayX, a * kTreeSwayY, a * noiseZ * kTreeHalfFactor},
                                      kRotationOrderZXY);
  const float b = bend * kTreeBendScale * kTreeSwayScale * h * kTreeHalfFactor;
  const float sine = std::sin(b);
  // A quaternion holds the sine and cosine of half its angle, so the tree leans by 2b.
  const Quat lean{axis.x * sine, axis.y * sine, axis.z * sine, std::cos(b)};
  outMatrix.SetTRS(Float3{0.0f, 0.0f, 0.0f}, lean * sway, Float3{1.0f, 1.0f, 1.0f});
}

uint32_t TreeOpaqueFlags(uint32_t flags, bool fullyOpaque) {
  constexpr uint32_t kCastsShadows = 1u << kRenderableShadowCastingShift;
  constexpr uint32_t kShadowBits = (3u << kRenderableShadowCastingShift) | kRenderableReceivesShadows;
  return fullyOpaque ? flags | kCastsShadows | kRenderableReceivesShadows : flags & ~kShadowBits;
}

void SetFullyOpaque(Renderable& renderable, bool fullyOpaque) {
  renderable.block.flags = TreeOpaqueFlags(renderable.block.flags, fullyOpaque);
}

void ApplyTreeInstanceData(Renderable& renderable, uint32_t instance, int32_t base, int32_t count) {
  RenderableBlock& block = renderable.block;
  if (GetFlagField(block.flags, kRenderableLightProbeShift, 3u) == 0) return;
  // The sign of count is tested before the cast, which would turn a negative count into a huge
  // one, and the sum is widened so it cannot overflow. Base 100 with count 5 gives instance 4 the
  // hint 104, while instance 5 gets -1.
  if (base < 0 || count < 0 || instance >= static_cast<uint32_t>(count) ||
      static_cast<int64_t>(base) + instance > INT32_MAX) {
    block.probeHint = -1;
    block.flags &= ~kRenderableProbesByHint;
  } else {
    block.probeHint = base + static_cast<int32_t>(instance);
    block.flags |= kRenderableProbesByHint;
  }
}
