#pragma once
// Shared constants of cube probes: their defaults and the limits their check applies.
#include <cstdint>

#include "foundation/math/vector_math.h"

constexpr int32_t kCubeProbeDefaultResolution = 128;
constexpr int32_t kCubeProbeMinResolution = 2;
// A new probe's box: 10 units on each side, centred on its entity.
constexpr Float3 kDefaultProbeBoxSize{10.0f, 10.0f, 10.0f};
constexpr Float3 kDefaultCentre{0.0f, 0.0f, 0.0f};
// The default bounds' extent: an inverted box with this minimum and its negation as maximum is empty,
// and a box of this extent around kDefaultCentre holds everything (the sky's reflection entry).
constexpr Float3 kDefaultExtent{1e30f, 1e30f, 1e30f};
constexpr float kDefaultProbeShadowDistance = 100.0f;
// The least distance between a probe's near and far clip planes.
constexpr float kProbeMinClipRange = 0.01f;
// Shadow distances at or below this are off.
constexpr float kRangeFloor = 1.0e-4f;
// Blending: the least scale of a planar probe, the overlap of disjoint boxes, the least volume (and
// squared overlap difference) that counts, and the least overlap or box-projection value that counts.
constexpr float kMinProbeScale = 1.0e-4f;
constexpr float kNoOverlapValue = -1.0f;
constexpr float kMinBlendVolume = 1.0e-4f;
constexpr float kProbeWeightThreshold = 1.0e-5f;
