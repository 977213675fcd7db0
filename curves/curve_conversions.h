// Curve conversions: a key inserted on a segment without changing the curve's shape, and the
// reshaping built on it (ranges cut out of a curve, loops closed, per-component float curves merged
// into vector and rotation tracks, rotation tracks kept free of sign flips). The curve members live
// in keyframe_curve.h; this header adds the free functions and the constants they share.
#pragma once

#include "curves/curve_key_editing.h"
#include "curves/keyframe_curve.h"

// Outside these normalised positions within a segment a new key copies the nearer key (slopes 0).
constexpr float kSegmentLowerLimit = 1e-5f;
constexpr float kSegmentUpperLimit = 1.0f - 1e-5f;
// Segments longer than this turn the Hermite derivative into a slope; shorter ones get the default.
constexpr float kMinInterpolationDuration = 1e-5f;
constexpr float kDefaultInterpolatedSlope = 0.0f;
// Times closer than these count as the same key when components merge and when ranges are cut.
constexpr float kMergeTimeTolerance = 1e-5f;
constexpr float kRangeTimeTolerance = 1e-5f;

// A key at time on the segment from left to right that keeps the segment's shape: the segment's
// value there and its derivative as both slopes. Stepped segments give the left value and the step
// marker (per component for vectors; a quaternion holds its whole left value).
CurveKey InterpolateKey(const CurveKey& left, const CurveKey& right, float time);
Vector3CurveKey InterpolateKey(const Vector3CurveKey& left, const Vector3CurveKey& right, float time);
QuaternionCurveKey InterpolateKey(const QuaternionCurveKey& left, const QuaternionCurveKey& right, float time);

// v / d per component, four zeros when |d| is within the key time epsilon.
// entry point for callers outside the engine (the four-component key helpers): nothing in game calls it; the curves
// divide their scalar slopes in place.
Float4 SafeDivide4(const Float4& v, float d);
