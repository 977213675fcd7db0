// The passes between a humanoid pose and the human skeleton of a HumanoidDescription: encoding a
// skeleton pose into a humanoid pose, decoding one into a skeleton pose, the inverse-kinematics pass
// that honours the pose's look-at target and four limb goals, and the spreading of limb twist; with
// their building blocks (body frame, twist scaling, aiming, the two fold passes, two-bone limbs).
// Bones are body bones 0..23; an operation on an unmapped bone does nothing. Poses are poses of the
// human skeleton.
#pragma once

#include <cstdint>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/rig_description.h"
#include "animation/values/simd_float4.h"

// The four limb goals' rows: goal bone, upper, middle and end bone. Goals 0 and 1 are the left and
// right leg, 2 and 3 the left and right arm.
struct LimbRow {
  int32_t goalBone;
  int32_t upper;
  int32_t middle;
  int32_t end;
};
const LimbRow& GetLimbRow(int32_t goal);

// Passes.
void HumanPoseFromSkeletonPose(const HumanoidDescription* description, const SkeletonPose* localPose,
                               HumanoidPose* pose, SkeletonPose* globalPose, SkeletonPose* workGlobal,
                               SkeletonPose* workLocal, SkeletonPose* scratch, const Vector4f* referenceOffsets);
void HumanPoseToSkeletonPose(const HumanoidDescription* description, const HumanoidPose* pose,
                             const HumanoidPose* secondPose, const PoseTransform& rootTransform, HumanoidPose* poseOut,
                             SkeletonPose* localOut, SkeletonPose* globalOut);
void ApplyHumanPoseIK(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose,
                      SkeletonPose* globalPose, SkeletonPose* scratch);
void DistributeLimbTwists(const HumanoidDescription* description, SkeletonPose* localPose, SkeletonPose* scratch);

// Building blocks.
SimdFloat4 ComputeBodyFrameRotation(const HumanoidDescription* description, const SkeletonPose* globalPose);
void ScaleBoneTwist(const HumanoidDescription* description, SkeletonPose* localPose, SkeletonPose* scratch,
                    int32_t bone, int32_t childBone, float factor);
void AimBoneAt(const HumanoidDescription* description, const SkeletonPose* target, SkeletonPose* globalPose,
               SkeletonPose* localPose, int32_t endBone, int32_t rootBone);
void FoldMiddleSwingIntoUpper(const HumanoidDescription* description, SkeletonPose* localPose, SkeletonPose* scratch,
                              int32_t upperBone, int32_t middleBone, float threshold, int32_t iterations);
void FoldEndTwistIntoMiddle(const HumanoidDescription* description, SkeletonPose* localPose, SkeletonPose* scratch,
                            int32_t middleBone, int32_t endBone, float threshold, int32_t iterations);
void ApplyLimbGoalRotation(const HumanoidDescription* description, SimdFloat4 rotation, int32_t goal,
                           SkeletonPose* localPose, SkeletonPose* globalPose, SkeletonPose* scratch);
SimdFloat4 WeightedAimRotation(SimdFloat4 bonePosition, SimdFloat4 pivotPosition, SimdFloat4 pivotRotation,
                               SimdFloat4 lookAxis, SimdFloat4 target, float weight);
void StretchLimbToGoal(const HumanoidDescription* description, int32_t upperBone, int32_t middleBone, int32_t endBone,
                       SimdFloat4 goalPosition, float softness, SkeletonPose* localPose,
                       const SkeletonPose* globalPose);
void TurnLimbToHint(const HumanoidDescription* description, int32_t upperBone, int32_t middleBone, int32_t endBone,
                    SimdFloat4 hintPosition, float weight, SkeletonPose* localPose, SkeletonPose* globalPose,
                    float tolerance);
void SolveTwoBoneLimb(const HumanoidDescription* description, int32_t upperBone, int32_t middleBone, int32_t endBone,
                      const HumanoidGoal& goal, float weight, SkeletonPose* localPose, SkeletonPose* globalPose);
// (1 - weight)^kLimbBlendExponent through base-2 polynomials.
float LimbBlendFactor(float weight);
