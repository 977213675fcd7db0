/*
 * Defines the engine-wide tunables with their defaults already in force, and restores those same
 * values on request. Angles are converted from degrees to radians on the way, and the two step
 * limits are also kept squared, so that pose integration can test a step without taking a square
 * root.
 */
#include "physics2d/engine/engine_tunables.h"

namespace {
constexpr double kDegreesToRadians2D = 3.14159265358979323846 / 180.0;
constexpr float Radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegreesToRadians2D); }
constexpr float Square(float value) { return static_cast<float>(static_cast<double>(value) * value); }
}  // namespace

float ShapeSkinRadius = kDefaultShapeSkinRadius2D;
float BounceSpeedThreshold = kDefaultBounceSpeedThreshold2D;
float MaxPositionCorrection = kDefaultMaxPositionCorrection2D;
float MaxAngleCorrection = Radians(kDefaultMaxAngleCorrectionDegrees2D);
float MaxStepTranslation = kDefaultMaxStepTranslation2D;
// Has to change together with MaxStepTranslation: the integration tests against the square but
// scales by the plain limit.
float MaxStepTranslationSquared = Square(kDefaultMaxStepTranslation2D);
float MaxStepRotation = Radians(kDefaultMaxStepRotationDegrees2D);
// 90 degrees is about 1.5708 radians, so this holds about 2.467.
float MaxStepRotationSquared = Square(Radians(kDefaultMaxStepRotationDegrees2D));
float PositionCorrectionRate = kDefaultPositionCorrectionRate2D;
float ImpactCorrectionRate = kDefaultImpactCorrectionRate2D;
float SleepDelay = kDefaultSleepDelay2D;
float SleepSpeedLimit = kDefaultSleepSpeedLimit2D;
float SleepSpinLimit = Radians(kDefaultSleepSpinLimitDegrees2D);

void ResetEngineTunables2D() {
  ShapeSkinRadius = kDefaultShapeSkinRadius2D;
  BounceSpeedThreshold = kDefaultBounceSpeedThreshold2D;
  MaxPositionCorrection = kDefaultMaxPositionCorrection2D;
  MaxAngleCorrection = Radians(kDefaultMaxAngleCorrectionDegrees2D);
  MaxStepTranslation = kDefaultMaxStepTranslation2D;
  MaxStepTranslationSquared = Square(kDefaultMaxStepTranslation2D);
  MaxStepRotation = Radians(kDefaultMaxStepRotationDegrees2D);
  MaxStepRotationSquared = Square(MaxStepRotation);
  PositionCorrectionRate = kDefaultPositionCorrectionRate2D;
  ImpactCorrectionRate = kDefaultImpactCorrectionRate2D;
  SleepDelay = kDefaultSleepDelay2D;
  SleepSpeedLimit = kDefaultSleepSpeedLimit2D;
  SleepSpinLimit = Radians(kDefaultSleepSpinLimitDegrees2D);
}
