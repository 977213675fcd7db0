// The humanoid steps around a controller's evaluation: the frame's motion applied so that the body
// pivots between the feet, the feet goals limited in speed and spread apart, the goals solved and
// kept for the next frame, and the human skeleton's pose written onto the main skeleton. Every
// operation does nothing for a rig that is not humanoid (no human skeleton nodes).
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/rig/root_state_record.h"
#include "animation/values/human_motion_settings.h"
#include "animation/values/simd_float4.h"
#include "animation/values/skeleton_workspace.h"

// Whether the rig has a human description with human skeleton nodes.
bool IsHumanoidRig(const RigDescription* rig);

// Per lane atan(v) times the axis-angle factor, the fourth lane 0.
SimdFloat4 QuaternionToAxisAngles(SimdFloat4 v);
// The rotation of per-lane angles: the tangents of the wrapped, halved and clamped angles with w 1,
// normalised.
SimdFloat4 TangentOfWrappedAngles(SimdFloat4 angles);
// q over its w; a |w| below the guard divides by the guard (keeping w's sign).
SimdFloat4 DivideByW(SimdFloat4 q);

void ApplyMotionDeltaWithFeetPivot(const RigDescription* rig, const HumanMotionSettings* settings,
                                   RootStateRecord* state, HumanPoseWorkspace* poseWorkspace,
                                   SkeletonWorkspace* workspace);
void AdjustFootGoals(const RigDescription* rig, const HumanMotionSettings* settings, SkeletonWorkspace* workspace,
                     RootStateRecord* state, HumanPoseWorkspace* poseWorkspace, bool reusePose);
void AdjustFootGoal(int32_t goal, const RigDescription* rig, const HumanMotionSettings* settings,
                    RootStateRecord* state, HumanPoseWorkspace* poseWorkspace, SkeletonWorkspace* workspace);
void ApplyHumanGoals(const RigDescription* rig, const HumanMotionSettings* settings, SkeletonWorkspace* workspace,
                     RootStateRecord* state, HumanPoseWorkspace* poseWorkspace, bool computeHints);
void RetargetHumanPoseToSkeleton(const RigDescription* rig, const HumanMotionSettings* settings,
                                 SkeletonWorkspace* workspace, const PoseTransform& rootTransform,
                                 HumanPoseWorkspace* poseWorkspace);
void WriteHumanPoseToSkeleton(const RigDescription* rig, const PoseTransform& rootTransform,
                              HumanPoseWorkspace* poseWorkspace, SkeletonPose* skeletonPose);

// Puts these steps into the controller component's passes (false: the empty steps again).
void InstallHumanoidRigSteps(bool install);
