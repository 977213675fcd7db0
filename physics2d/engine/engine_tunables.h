// The thirteen engine-wide tunables. The 2D physics settings are their only writer; every engine
// operation reads them at the moment it needs them. Until the settings write them they hold the
// settings' defaults.
#pragma once

extern float ShapeSkinRadius;
extern float BounceSpeedThreshold;
extern float MaxPositionCorrection;
extern float MaxAngleCorrection;  // radians
extern float MaxStepTranslation;
extern float MaxStepTranslationSquared;
extern float MaxStepRotation;  // radians
extern float MaxStepRotationSquared;
extern float PositionCorrectionRate;
extern float ImpactCorrectionRate;
extern float SleepDelay;  // seconds
extern float SleepSpeedLimit;
extern float SleepSpinLimit;  // radians per second

// The settings' defaults in the settings' own units (angles in degrees).
constexpr float kDefaultShapeSkinRadius2D = 0.01f;
constexpr float kDefaultBounceSpeedThreshold2D = 1.0f;
constexpr float kDefaultMaxPositionCorrection2D = 0.2f;
constexpr float kDefaultMaxAngleCorrectionDegrees2D = 8.0f;
constexpr float kDefaultMaxStepTranslation2D = 2.0f;
constexpr float kDefaultMaxStepRotationDegrees2D = 90.0f;
constexpr float kDefaultPositionCorrectionRate2D = 0.2f;
constexpr float kDefaultImpactCorrectionRate2D = 0.75f;
constexpr float kDefaultSleepDelay2D = 0.5f;
constexpr float kDefaultSleepSpeedLimit2D = 0.01f;
constexpr float kDefaultSleepSpinLimitDegrees2D = 2.0f;

// Puts every tunable back to the value the settings' defaults give.
// tests replace the tunables and put them back here; game keeps the settings' values.
void ResetEngineTunables2D();
