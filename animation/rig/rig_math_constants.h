// The constants of the skeleton pose arithmetic whose values are this runtime's own choice, in one
// place: polynomial coefficients, guards, thresholds and the default records' vectors.
#pragma once

#include "animation/values/simd_float4.h"

namespace rig_constants {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfTurn = kPi;
constexpr float kQuarterTurn = kPi / 2;
constexpr float kFullTurn = 2 * kPi;

// atan(t) = t * P(t^2) on [0, 1], P of degree 6 (a weighted least-squares fit; error below 4e-7).
constexpr float kAtanCoefficients[7] = {0.9999961118429674f,  -0.33317368631766586f, 0.19807819011570718f,
                                        -0.1323335091611831f, 0.07962377787488462f,  -0.03360427569856867f,
                                        0.006811802020782242f};
// sin and cos on [-pi, pi] by their series to x^17 and x^18 (error below 3e-7).
constexpr int kSineTerms = 9;
constexpr int kCosineTerms = 10;

// The matrix term whose square at or above this marks the gimbal case of the decomposition.
constexpr float kGimbalThreshold = 0.99999f;
// Below this |w| the half-angle tangents divide by it instead.
constexpr float kSmallW = 1e-6f;
// The cap of the square-root estimate's reciprocal (a zero argument gives 0).
constexpr float kSqrtCap = 1e18f;
// A scale lane below this magnitude counts as 1 when a local transform is made relative to it.
constexpr float kScaleEpsilon = 1e-20f;
// AtanPerLane's lane factor (angles from half-angle tangents) and TanPerLane's (its inverse).
constexpr float kAtanLaneFactor = 2.0f;
constexpr float kTanLaneFactor = 0.5f;
// TanPerLane clamps its reduced argument inside the poles.
constexpr float kTanClamp = kQuarterTurn - 1e-4f;
// TriangleAngle: cos = (a^2 + b^2 - c^2) / (a b) / kTriangleDivisor, clamped below.
constexpr float kTriangleDivisor = 2.0f;
constexpr float kTriangleCosMinimum = -1.0f;

// Joint set-up: degrees in the default joint tables, radians in joint axes.
constexpr float kDegreesToRadians = kPi / 180.0f;
constexpr Vector4f kSideSignFirst{1, 1, 1, 0};
constexpr Vector4f kSideSignSecond{1, -1, -1, 0};
constexpr float kDefaultJointLength = 1.0f;
constexpr float kDirectionThreshold = 1e-5f;
// The default joint frame and the axes an axis selector of -2 to 3 picks (index selector + 2);
// another non-zero selector picks kDefaultSelectedAxis.
constexpr Vector4f kDefaultFrameX{1, 0, 0, 0};
constexpr Vector4f kDefaultFrameY{0, 1, 0, 0};
constexpr Vector4f kDefaultFrameZ{0, 0, 1, 0};
constexpr Vector4f kSelectableAxes[6] = {{0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0},
                                         {1, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, -1, 0}};
constexpr Vector4f kDefaultSelectedAxis{1, 0, 0, 0};

// Humanoid pose arithmetic. The full weight (its double twin where W - w is formed) and the minimum
// layer weight (a layer not above it changes nothing).
constexpr float kFullWeight = 1.0f;
constexpr double kFullWeightDouble = 1.0;
constexpr float kMinimumLayerWeight = 0.0f;
// Positions and offsets are computed in x, y, z; the fourth lane keeps its destination value.
constexpr bool kPoseComputedLanes[4] = {true, true, true, false};
// Mirroring across the body's left-right (x) plane: positions flip x, rotations flip y and z; body
// channels 6..17 (neck, head, eyes, jaw) keep front-back and flip left-right and twist. After the
// reflection a goal frame's lateral axis points inward: the feet goals are body-aligned and need
// nothing more, the hand goals (x along the arm) turn a half turn about y.
constexpr Vector4f kMirrorPositionFactors{-1, 1, 1, 1};
constexpr Vector4f kMirrorRotationFactors{1, -1, -1, 1};
constexpr float kChannelMirrorTable[12] = {1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
constexpr Vector4f kFootMirrorCorrection{0, 0, 0, 1};
constexpr Vector4f kHandMirrorCorrection{0, 1, 0, 0};

// Humanoid conversion and reference geometry: the shoulders' two channels fold onto the upper
// arm's first two at these factors; reference points average two, three or four joints, and
// without a chest the spine's point leans a quarter of each upper arm in.
constexpr double kShoulderFoldFirst = 0.5;
constexpr double kShoulderFoldSecond = 0.5;
constexpr float kMidpointFactor = 0.5f;
constexpr float kThreePointFactor = 1.0f / 3.0f;
constexpr float kFourPointFactor = 0.25f;
constexpr float kSpineBlendShoulders = 0.25f;
constexpr float kSpineBlendSpine = 0.5f;

// Humanoid set-up: a joint whose neighbour lies behind it looks the other way; the head looks up
// the neck (back from the chest or, farther, the spine); toes point along the foot; the face bones
// have no neighbour. A bone record's position sits at half its joint length.
constexpr float kReverseDirection = -1.0f;
constexpr float kHeadFromNeckFactor = kReverseDirection;
constexpr float kHeadFromSpineFactor = -0.5f;
constexpr float kToesFromFootFactor = kReverseDirection;
constexpr float kFaceFactor = 1.0f;
constexpr float kBoneRecordCentre = 0.5f;

// Humanoid retargeting. The fold passes stop once the swing or twist they move (radians) is below
// their threshold, or once it grows again after falling below kFoldStopFactor thresholds; their
// angles are atan of half-angle tangents times AtanPerLane's lane factor times kFoldAngleScale.
constexpr float kEncodingThreshold = 1e-4f;
constexpr float kIkTolerance = 1e-3f;
constexpr float kFoldStopFactor = 10.0f;
constexpr float kFoldFirstPrevious = 1e30f;
constexpr float kFoldAngleScale = 1.0f;
// StretchLimbToGoal reaches its full stretch kStretchRange softnesses beyond the soft reach.
constexpr float kStretchRange = 2.0f;
// TurnLimbToHint turns fully once the middle joint stands kHintFalloff tolerances off the line.
constexpr float kHintFalloff = 2.0f;
// SolveTwoBoneLimb: the middle joint's values are kept whole; the upper bone returns toward its
// entry rotation by (1 - weight)^kLimbBlendExponent, the base-2 logarithm clamped below.
constexpr Vector4f kLimbMiddleValueFactors{1, 1, 1, 1};
constexpr float kLimbBlendExponent = 2.0f;
constexpr float kLimbBlendLogMinimum = -60.0f;
// A limb whose bend angle's sine is below this counts as straight.
constexpr float kStraightLimbSine = 1e-4f;
// Look-at: weights at or below the threshold do nothing; heads look along their post-rotated y
// axis; the target limit lets the look line leave the head's by up to a quarter turn (half-angle
// factor 0.5) at weight 0.
constexpr float kLookAtThreshold = 1e-5f;
constexpr Vector4f kHeadLookAxis{0, 1, 0, 0};
constexpr Vector4f kEyeLookAxis{0, 1, 0, 0};
constexpr bool kLookLaneMask[4] = {true, false, true, true};
constexpr float kLookLimitAngle = kQuarterTurn;
constexpr float kLookLimitHalf = 0.5f;
// Root motion and feet goals: positions scale by the human scale in x, y and z; below this |w| a
// quaternion's tangent vector divides by it instead.
constexpr bool kMotionScaledLanes[4] = {true, true, true, false};
constexpr float kAxisAngleSmallW = 1e-6f;
constexpr float kAxisAngleFactor = 2.0f;
// The pivot correction touches the horizontal lanes only (the first mask clears y and w; x and z
// are scaled by the correction factor).
constexpr bool kPivotKeptLanes[4] = {true, false, true, false};
constexpr bool kPivotScaledLanes[4] = {false, false, false, false};
constexpr float kNeutralPivotBlend = 0.5f;
// Goal speed limiting: speeds not above the thresholds stop the goal; above 1 (linear) or the
// angular threshold they get a margin.
constexpr float kGoalSpeedThreshold = 1e-4f;
constexpr float kGoalAngularThreshold = 1e-4f;
constexpr float kGoalAngularMarginThreshold = 1.0f;
constexpr float kGoalSpeedMargin = 1.2f;
constexpr Vector4f kGoalScale{1, 1, 1, 1};
// TangentOfWrappedAngles: angles (the axis angles above) halve, wrap into (-pi, pi] and stay inside
// the poles.
constexpr float kWrappedAngleScale = 0.5f;
constexpr float kWrappedAngleClamp = kQuarterTurn - 1e-4f;
// Feet spacing moves the goals along their z axis in x and z only.
constexpr bool kFeetSpacingLanes[4] = {true, false, true, false};

}  // namespace rig_constants
