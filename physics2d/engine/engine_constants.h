// Every fixed constant of the 2D engine that its algorithms leave open, in one place so that the
// shapes, the tree and later the contact and distance routines agree on them.
#pragma once

#include <cstdint>

// Length below which a vector is left unnormalised and a length or an area counts as negligible.
constexpr float NormaliseEpsilon = 1.1920929e-7f;

// Squared distance under which SetFromPoints and CapsuleShape2D::SetEndpoints weld two points into
// one. The collision components weld first with their own tolerance, which must not be smaller
// than this one, or a box they accept could collapse here into the unit box.
constexpr float kWeldToleranceSquared2D = 6.25e-6f;  // (0.0025)^2

// Squared segment length under which ClosestPointOnSegment answers the segment's first point; the
// distance and contact routines use the same value.
constexpr float kSquaredLengthTolerance2D = 1.1920929e-7f * 1.1920929e-7f;

// CastRayOneSidedSegment: the smallest denominator that counts as facing the ray, and the range of
// the crossing parameter along the face (0 at its first point, 1 at its second).
constexpr float kOneSidedMinimumDenominator = 1.1920929e-7f;
constexpr float kOneSidedCrossingLower = 0.0f;
constexpr float kOneSidedCrossingUpper = 1.0f;

// The capsule mass model: cap discs carry k1 * L^2 of offset, the rectangle divides by k2.
constexpr float kCapsuleInertiaK1 = 0.25f;
constexpr float kCapsuleInertiaK2 = 12.0f;

// The margin every proxy's fat box adds on each side.
constexpr float kBoundsTreeFatMargin = 0.1f;

// The block pool's 14 size classes, ascending. The 13 below 640 follow the 64-bit record sizes:
// circle 24, chain 48, segment 56, polygon 160, capsule 192, contacts and bodies a few hundred.
constexpr int32_t kBlockPoolClassCount = 14;
constexpr int32_t kBlockPoolClassSizes[kBlockPoolClassCount] = {16,  32,  48,  64,  96,  128, 160,
                                                                  192, 224, 256, 320, 384, 512, 640};
constexpr int32_t kBlockPoolLargestSize = 640;
constexpr int32_t kBlockPoolChunkSize = 16384;
constexpr int32_t kBlockPoolChunkGrowth = 128;

// Step stack.
constexpr int32_t kStepStackBytes = 102400;
constexpr int32_t kStepStackMaxEntries = 32;

// The step timer's unit: milliseconds. The island solver's block-condition limit happens to be the
// same number but is a different quantity with its own name.
constexpr double kStepTimerUnitsPerSecond = 1000.0;

// All engine memory carries this tag.
constexpr int32_t kPhysics2DMemoryTag = 36;

// Position error the solver accepts as solved, and the slack kept at limits; the time of impact
// floors its target distance with it.
constexpr float LinearTolerance = 0.005f;

// CollidePolygonPolygon: B's face becomes the reference only when its separation beats A's by more
// than this, so that equal boxes keep a stable reference from step to step.
constexpr float kFaceChoiceTolerance2D = 0.1f * LinearTolerance;

// Edge against polygon: a polygon face whose normal lies within this of the admissible range's
// bound (measured along the edge normal) is not a candidate axis, so neighbouring segments cannot
// push a body sideways at a chain vertex.
constexpr float kEdgeAngularTolerance2D = 0.035f;
// Edge against polygon: the polygon axis is chosen only when its separation exceeds the edge
// axis's times the relative tolerance plus the absolute one.
constexpr float kEdgeAxisRelativeTolerance2D = 0.98f;
constexpr float kEdgeAxisAbsoluteTolerance2D = 0.001f;

// ShapesOverlap: distances below this count as overlapping.
constexpr float kOverlapThreshold2D = 10.0f * NormaliseEpsilon;

// ComputeDistance stops after this many support searches.
constexpr int32_t kDistanceMaxIterations2D = 20;

// Time of impact: the target distance is the sum of the radii less the margin, it counts as
// reached within the advance tolerance, and the root search stops within the root tolerance.
constexpr float kImpactTargetMargin2D = 3.0f * LinearTolerance;
constexpr float kImpactAdvanceTolerance2D = 0.25f * LinearTolerance;
constexpr float kImpactRootTolerance2D = 0.25f * LinearTolerance;
constexpr int32_t kImpactMaxIterations2D = 20;
constexpr int32_t kImpactMaxPushBacks2D = 8;
constexpr int32_t kImpactMaxRootSteps2D = 50;

// The automatic mass of a body is kept within these limits (and written back to its component).
constexpr float AutoMassMinimum = 0.0001f;
constexpr float AutoMassMaximum = 1000000.0f;

// A normal counts as a capsule's side normal when its cross product with the capsule's axis is at
// least the upper limit or at most the lower one: nearly perpendicular to the axis.
constexpr float CapsuleSideUpperLimit = 0.999f;
constexpr float CapsuleSideLowerLimit = -0.999f;

// The solver's position slop: every separation counts this much deeper, so resting contacts keep a
// thin overlap and stay touching from step to step.
constexpr float ContactSlop = 0.005f;
// Position passes stop once the smallest separation is at least this (the step's solve) or that
// (an impact sub-step's solve).
constexpr float PositionSolvedLimit = -3.0f * LinearTolerance;
constexpr float ImpactSolvedLimit = -1.5f * LinearTolerance;
// A two-point contact is solved as a block only while k11^2 < this x det K; beyond it the rows are
// too nearly dependent and the second point is left out for the step.
constexpr float BlockConditionLimit = 1000.0f;
// The impact phase ends when the earliest remaining impact lies beyond this fraction of the step.
constexpr float ImpactDoneFraction = 1.0f - 10.0f * 1.1920929e-7f;
// Impact islands: at most this many bodies and contacts; a contact takes at most this many
// impact sub-steps in a step; a sub-step runs this many position passes.
constexpr int32_t kImpactIslandBodies2D = 64;
constexpr int32_t kImpactIslandContacts2D = 32;
constexpr int32_t kImpactMaxSubSteps2D = 8;
constexpr int32_t kImpactPositionPasses2D = 20;

// Angular error the constraints accept as solved, and the angular slack kept at their limits.
constexpr float AngularTolerance = 2.0f / 180.0f * 3.14159265359f;
// A limit range narrower than these counts as equal limits: the coordinate is held rigidly.
constexpr float LinearLimitBand = 2.0f * LinearTolerance;
constexpr float AngularLimitBand = 2.0f * AngularTolerance;

// The drag constraint: a spring frequency not above the minimum is replaced for the step by the
// fallback; a spring whose damping plus step stiffness is not above the minimum softness gets the
// stiffness NormaliseEpsilon; the dragged body's spin is scaled once per step by the damping.
constexpr float DragMinFrequency = 1.0e-3f;  // hertz
constexpr float DragFallbackFrequency = 5.0f;  // hertz
constexpr float DragMinSoftness = 1.1920929e-7f;
constexpr float DragSpinDamping = 0.98f;

// The cable: a run shorter than this has no direction and its side applies nothing.
constexpr float CableMinRun = 2.0f * LinearTolerance;
