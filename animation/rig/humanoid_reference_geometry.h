// The humanoid reference geometry the solver and the root motion use, from a global pose of the
// human skeleton: a reference point per body bone, the centre of mass, the reference position of
// each limb goal and the joint length of the feet. Unmapped or out-of-range nodes read as the
// origin.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"

Vector4f GetBoneReferencePoint(const HumanoidDescription* description, const SkeletonPose* globalPose, int32_t bone);
// The weighted mean of the mapped bones' reference points; the origin when none is mapped.
Vector4f ComputeCenterOfMass(const HumanoidDescription* description, const SkeletonPose* globalPose);
Vector4f GetGoalReferencePosition(const HumanoidDescription* description, const SkeletonPose* globalPose, int32_t goal);
// The joint length of the first (left, bone 5) or second foot; 0 when it has no joint axes.
float GetFootJointLength(const HumanoidDescription* description, bool first);
