// The pose-level arithmetic that travels with value blending: weighted mixing of humanoid poses
// (ClearForAccumulation, AccumulateWeightedPose per input, CompleteWeightedPose), layering under a
// pose mask (BlendPoseLayer, AddPoseLayer) and the relative pose of additive clips
// (SubtractHumanoidPose). Until the humanoid arithmetic is in place each operation leaves the poses
// it writes reset and reports once that humanoid poses are not blended yet.
#pragma once

#include "animation/rig/humanoid_pose.h"

void AccumulateWeightedPose(HumanoidPose* accumulator, const HumanoidPose* source, float weight);
void CompleteWeightedPose(HumanoidPose* pose, float weightSum);
void BlendPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask);
void AddPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask);
// output = a relative to b; output may be a.
void SubtractHumanoidPose(HumanoidPose* output, const HumanoidPose* a, const HumanoidPose* b);
