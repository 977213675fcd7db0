// Run-time key editing of float curves beyond the members: flat keys, tangent smoothing (open and
// looping curves), straight-line tangents and adding a smoothed key.
#pragma once

#include <cstdint>

#include "curves/keyframe_curve.h"

// Key times closer than this collide when a key is moved; a secant over a time step not above it
// has slope 0 when tangents are smoothed.
constexpr float kKeyTimeEpsilon = 1e-5f;
// The weight of each secant in the smoothing rule: bias 0 averages the two.
constexpr float kTangentBlendFactor = 0.5f;

// A key with both slopes 0.
CurveKey CurveKeyInitFlat(float time, float value);

// Both slopes of key index from its neighbours; the end keys take their one secant.
void SmoothTangent(AnimationCurve& curve, int32_t index, float bias);
// The same for a curve whose last key repeats the first: key 0 looks left to key n - 2 and key
// n - 1 right to key 1.
template <class Value>
void SmoothTangentLooped(KeyframeCurve<Value>& curve, int32_t index, float bias);
// Each segment a straight line: key i's out slope and key i + 1's in slope. The caches are left to
// the caller.
// entry point for callers outside the engine (editing tools that straighten a curve): nothing in game calls it.
void SetLinearTangents(AnimationCurve& curve);
// Adds a flat key and smooths it and its neighbours; its index, or -1 when its time exists.
int32_t AddKeySmoothed(AnimationCurve& curve, float time, float value);

extern template void SmoothTangentLooped(AnimationCurve&, int32_t, float);
extern template void SmoothTangentLooped(Vector3Curve&, int32_t, float);
extern template void SmoothTangentLooped(QuaternionCurve&, int32_t, float);
