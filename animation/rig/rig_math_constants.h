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

}  // namespace rig_constants
