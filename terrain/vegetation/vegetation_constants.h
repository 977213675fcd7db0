// The constants of vegetation responses: the easing of a response record, its curve sampling, the
// zone pulse, the manager's target and release rules, and the defaults of a new response's
// settings. Several roles share one value on purpose (the unit constant is every blend's total
// weight, the clamp of the strength and the reset value of several lanes); change a value here and
// every role follows.
#pragma once

#include <cstddef>

#include "foundation/math/vector_math.h"

// Record easing and sampling.
constexpr float kResponseUnit = 1.0f;
constexpr double kResponseUnitWide = 1.0;
constexpr double kResponseBlend = 0.5;
// The smoothstep cubic (A - B q) q^2; B also stretches each half of a direction change to [0, 1].
constexpr double kResponseEaseA = 3.0;
constexpr double kResponseEaseB = 2.0;
constexpr float kResponseStageSplit = 0.5f;
// Ten curve points cover effective strengths 0 to 1.
constexpr double kResponseCurvePositionScale = 9.0;
constexpr int kResponseCurvePoints = 10;
constexpr float kResponseCurveFloor = 1.0e-4f;
// Lanes 41 and 53 turn a phase rate into a wavelength.
constexpr double kResponseLaneScale = 6.283185307179586;
// Far before any real time, and finite so that changes begun before the first update still have a
// finite span.
constexpr double kResponseNeverUpdated = -1.0e9;

// Build defaults of a new response's settings.
constexpr float kResponseDefaultStrengthChangeTime = 1.0f;
constexpr float kResponseDefaultDirectionChangeTime = 2.0f;
constexpr float kResponseDefaultLane6Divisor = 1.0f;
constexpr float kResponseDefaultLane7Value = 0.5f;
constexpr float kResponseDefaultLane58Value = 0.0f;
constexpr float kResponseDefaultCarriedValue = 1.0f;
constexpr float kResponseDefaultTripleOuterValue = 1.0f;  // Value0 and Value2
constexpr float kResponseDefaultTripleMiddleValue = 0.5f;  // Value1
constexpr float kResponseDefaultQuintupleValue0 = 1.0f;
constexpr float kResponseDefaultQuintupleValue34 = 0.5f;  // Value3 and Value4

// Zone sampling and pulse.
constexpr double kZoneSampleHeightFraction = 0.25;
constexpr double kZonePulseTimeScale = 1.0;
constexpr double kZonePulseSpatialScale = 0.1;
constexpr double kZonePulseHarmonicA = 0.5;
constexpr double kZonePulseHarmonicB = 1.7;
constexpr double kZonePulseGain = 1.0 / 3.0;
// The engine's local forward axis: a directional zone pushes along its entity's +z.
constexpr Float3 kZoneLocalForward = {0.0f, 0.0f, 1.0f};

// Manager rules.
constexpr float kResponseZeroLengthTolerance = 1.0e-6f;
constexpr double kResponseZeroLengthReference = 0.0;
constexpr float kResponseCalmStrength = 0.0f;
constexpr float kResponseReleaseTolerance = 0.01f;
constexpr Float3 kResponseZeroVector = {0.0f, 0.0f, 0.0f};
constexpr size_t kResponsePoolChunkSize = 16384;
