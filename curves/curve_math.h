// The arithmetic of keyframe curves: the cubic Hermite basis and its derivative (one and four
// components), the repeat and ping-pong time mappings, and the curve constants. Plain functions of
// floats, so that other modules (particle curves, curve conversions) share one definition.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__FAST_MATH__)
#error "Keyframe curves compare infinities and NaN: they must not be built with fast-math"
#endif

// A slope equal to it marks a stepped segment; a reset cache starts at it; the hold-after-last
// segment ends at it; a curve without keys has the range (marker, -marker). It compares greater
// than every finite time.
constexpr float kCurveStepMarker = std::numeric_limits<float>::infinity();
// The hold-before-first segment starts this far before the time that filled it.
constexpr double kClampCacheMargin = 0.25;
// Shorter segments (also zero and negative ones) are cubed with this duration.
constexpr float kMinSegmentDuration = 1e-5f;

// s in [0, 1] across the segment; m0 and m1 are slopes already multiplied by the duration.
// The double forms serve callers that round once to float (keys made on a segment).
float HermiteInterpolate(float s, float p0, float m0, float m1, float p1);
double HermiteInterpolateWide(double s, double p0, double m0, double m1, double p1);
// entry point for callers outside the engine: nothing in game calls it; the scalar curves evaluate through
// HermiteInterpolate.
void HermiteInterpolate4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                         float out[4]);
// entry point for callers outside the engine: nothing in game calls it; the rotation curves use the four-component
// form.
float HermiteDerivative(float s, float p0, float m0, float m1, float p1);
double HermiteDerivativeWide(double s, double p0, double m0, double m1, double p1);
void HermiteDerivative4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                        float out[4]);

// t mapped into [begin, end] by repetition, and by reflection back and forth.
float RepeatTime(float t, float begin, float end);
float PingPongTime(float t, float begin, float end);

// An infinite or NaN float (all exponent bits set), tested on the bits without a branch.
inline bool IsNonFiniteFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7f800000u) == 0x7f800000u;
}
