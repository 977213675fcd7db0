// The open constants of the 2D physics integration, in one place: the settings' defaults and clamp
// pairs, the unit and angle factors, the collider-pair set's load factors and the surface
// material's defaults and bound. A clamp pair is a bound and the value that replaces a setting
// beyond it; settings are compared with the bounds in double precision.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/math/small_value_types.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/engine/engine_tunables.h"

struct ClampPair2D {
  double bound;
  float replacement;
};

constexpr float DefaultGravityY = -9.81f;
// A default, a clamp and a blend bound at once.
constexpr float UnitLimit = 1.0f;
constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr double RadiansToDegrees = 180.0 / 3.14159265358979323846;
// Magnitudes at or below this count as zero (spins, gravity changes, depth spans).
constexpr float SmallValueEpsilon = 0.00001f;
// The one value that stands for no limit: joint break force and torque, unlimited distances and
// depth bounds.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
// The half-angle factor, also the pair set's upper load factor.
constexpr double HalfFactor = 0.5;
inline constexpr double PairSetShrinkFactor = 0.2;
// The contact pair table's lower load factor.
inline constexpr double PairShrinkFactor = 0.2;

constexpr ClampPair2D MinimumShapeSize = {0.0001, 0.0001f};
constexpr ClampPair2D DisplayScaleMinimum = {0.01, 0.01f};
constexpr ClampPair2D MaximumPhysicsValue = {1000000.0, 1000000.0f};
// The lower bound of settings that may be negative (gravity multipliers, positions, angles).
constexpr ClampPair2D MinimumPhysicsValue = {-1000000.0, -1000000.0f};
// The spring damping ratio of the constraints that hold a frozen body on its axis (their spring
// is off, so it only matters once a frequency is given).
constexpr float AxisLockDamping = 0.7f;

// Defaults of the float settings (fields 5 to 15), in the settings' units; the engine's tunables
// start from the same values.
constexpr float kDefaultBounceSpeedThreshold = UnitLimit;
constexpr float kDefaultMaxPositionCorrection = kDefaultMaxPositionCorrection2D;
constexpr float kDefaultMaxAngleCorrection = kDefaultMaxAngleCorrectionDegrees2D;
constexpr float kDefaultMaxStepTranslation = kDefaultMaxStepTranslation2D;
constexpr float kDefaultMaxStepRotation = kDefaultMaxStepRotationDegrees2D;
constexpr float kDefaultShapeSkinRadius = kDefaultShapeSkinRadius2D;
constexpr float kDefaultPositionCorrectionRate = kDefaultMaxPositionCorrection;
constexpr float kDefaultImpactCorrectionRate = kDefaultImpactCorrectionRate2D;
constexpr float kDefaultSleepDelay = kDefaultSleepDelay2D;
constexpr float kDefaultSleepSpeedLimit = kDefaultShapeSkinRadius;
constexpr float kDefaultSleepSpinLimit = kDefaultSleepSpinLimitDegrees2D;
static_assert(kDefaultBounceSpeedThreshold == kDefaultBounceSpeedThreshold2D);
static_assert(kDefaultPositionCorrectionRate == kDefaultPositionCorrectionRate2D);
static_assert(kDefaultSleepSpeedLimit == kDefaultSleepSpeedLimit2D);

constexpr int32_t kDefaultVelocityPasses = 8;
constexpr int32_t kDefaultPositionPasses = 3;
// The most solver passes a step runs. Each pass visits every contact of every island, so a stored
// count in the millions (a damaged settings file) would keep one step busy for minutes; a thousand
// passes is far above any count that still changes the solution and costs milliseconds at most.
constexpr int32_t kMaximumSolverPasses = 1000;
constexpr int32_t BoundedPassCount(int32_t count) {
  return count < 1 ? 1 : (count > kMaximumSolverPasses ? kMaximumSolverPasses : count);
}

// Defaults of the script-only display settings (fields 20 to 24).
constexpr float kDefaultDisplayScale = kDefaultMaxPositionCorrection;
constexpr float kDefaultDisplayColour1[4] = {0.57f, 0.96f, 0.55f, 0.75f};
constexpr float kDefaultDisplayAlpha3 = 0.7f;
constexpr float kDefaultDisplayAlpha4 = 0.7f;
// The alpha byte of the derived display colour.
constexpr uint32_t kDerivedDisplayAlphaByte = 92;

constexpr float DefaultFriction = 0.4f;
constexpr float LargeFiniteValue = std::numeric_limits<float>::max();

// The layer matrix: 32 layers, one word each.
constexpr int32_t kLayerCount2D = 32;
constexpr int32_t kHighestLayer2D = kLayerCount2D - 1;

// Hierarchy depths at or beyond the last list share it.
constexpr int32_t kDepthListCount2D = 64;

// The collision components. A geometry change or a body-space matrix change up to these does not
// rebuild the shapes (a squared distance is compared with the square).
constexpr float ShapeChangeTolerance = 0.0001f;
constexpr float TransformChangeTolerance = 0.0001f;
// The body scale recorded for shapes on the static body, where no rigid body's scale applies.
constexpr float kStaticBodyScaleAtBuild[3] = {1.0f, 1.0f, 1.0f};
constexpr float DefaultRadius = 0.5f;
constexpr float RadiusChangeEpsilon = 0.00001f;
// The collision components weld closer points before the engine's convex construction welds again;
// theirs must not be the smaller tolerance, or an accepted box could collapse there into the unit
// box.
constexpr float WeldDistanceSquared = kWeldToleranceSquared2D;
static_assert(WeldDistanceSquared >= kWeldToleranceSquared2D);
// Edges of an accepted convex outline are longer than this (squared), which lies above the weld
// distance so that short edges between welded-apart points are still refused.
constexpr float EdgeLengthSquaredEpsilon = 0.00001f;
// The polygon collider: the detail a sprite's outline is traced with, and the squared distance from
// the body's origin beyond which an outline point is refused (its path takes no part).
constexpr float OutlineDetail = 0.5f;
constexpr float MaxPointDistanceSquared = 1.0e12f;
// The edge collider: its default segment runs from (DefaultEdgeStartX, 0) to (DefaultRadius, 0), and
// consecutive points closer than the weld distance (squared) are one point.
constexpr float DefaultEdgeStartX = -0.5f;
constexpr float EdgeWeldDistanceSquared = WeldDistanceSquared;
constexpr float GeometryEpsilon = NormaliseEpsilon;

// The joint components. The default and replacement attach point, the scale applied to an attach
// point on the static body and the shortest step for which a constraint's reaction is computed
// (below it the inverse step would blow up a tiny impulse).
constexpr Float2 kDefaultFloat2 = {0.0f, 0.0f};
constexpr Float2 kUnitScale2D = {1.0f, 1.0f};
constexpr float kMinimumStepForReaction = 0.00001f;
// The lower clamp pair of joint settings that may be negative (drive speeds, angles in degrees).
constexpr ClampPair2D kLowestPhysicsValue = {-1000000.0, -1000000.0f};
// The default force and torque caps of the drives and the swivel's drive torque limit.
constexpr float kDefaultCap = 10000.0f;
// Degrees.
constexpr float kDefaultHighestAngle = 360.0f;
constexpr float kDefaultCatchUp = 0.3f;
// Hertz.
constexpr float kDefaultSpringRate = 5.0f;

// The queries. A circle overlap with a smaller radius is a point test; a two-point contact whose
// separations differ by at most the blend tolerance reports their midpoint. A ray callback that
// returns the ignore value lets the ray go on unclipped.
constexpr float PointModeRadius = 0.0001f;
constexpr float PointBlendTolerance = 0.0001f;
constexpr float RayIgnoreValue = -1.0f;
// The depth bounds that no limit stands for.
constexpr float LowestDepth = -LargeFiniteValue;
constexpr float HighestDepth = LargeFiniteValue;
// An unlimited cast whose end is not finite runs this far, and its fractions are scaled by it so
// that the caller reads distances.
constexpr float UnlimitedFractionScale = 100000.0f;
constexpr float MinimumRayLengthSquared = 1.0e-10f;
// A shape cast touching at or before this fraction is tested for an overlap at its start.
constexpr float StartOverlapFraction = 0.0001f;
// The particle casts' packed reciprocal square root with one Newton step.
constexpr float RsqrtScale = 1.0f;
constexpr float RsqrtCap = 1.0e18f;
constexpr float RsqrtNewtonConstant = 3.0f;
constexpr float RsqrtNewtonFactor = 0.5f;
constexpr float MinimumMotionSquared = 1.0e-12f;
// How far a particle's contact position lies off the hit surface.
constexpr float ParticleContactOffset = 0.01f;

// The track, elastic and axle joints. Track angles stored before version 2 were measured from an
// axis a quarter turn away; the axle's spring starts at these (damping ratio, hertz, degrees).
constexpr float kTrackAngleOldOffset = 90.0f;
constexpr float kDefaultSuspensionDamping = 0.7f;
constexpr float kDefaultSuspensionFrequency = 2.0f;
constexpr float kDefaultSuspensionAngle = 90.0f;

// The effect components. The fields' default strengths (the radial one pulls towards its source),
// the fluid's default density and damping, the smallest distance factor of the radial field (with
// its replacement), the force and torque below which a fluid leaves a body alone, the one-way
// surface's default and largest arcs (degrees), the comparison tolerance of its arc test and the
// conveyor's default push scale.
constexpr float kDefaultFieldStrength = 10.0f;
constexpr float kDefaultRadialStrength = -10.0f;
constexpr float kDefaultFluidDensity = 1.0f;
constexpr float kDefaultFluidDamping = 0.1f;
constexpr ClampPair2D kMinimumDistanceFactor = {0.001, 0.001f};
constexpr float kFluidForceThreshold = 0.0001f;
constexpr float kFluidTorqueThreshold = 0.0001f;
constexpr float kDefaultTopArc = 180.0f;
constexpr float kLargestTopArc = 360.0f;
constexpr float kLargestFlankArc = 180.0f;
constexpr float kArcComparisonEpsilon = 0.00001f;
constexpr float kDefaultPushScale = 0.1f;
