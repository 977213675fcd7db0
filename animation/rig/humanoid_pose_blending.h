// The pose-level arithmetic that travels with value blending: weighted mixing of humanoid poses
// (ClearForAccumulation, AccumulateWeightedPose per input, CompleteWeightedPose), layering under a
// pose mask (BlendPoseLayer, AddPoseLayer), the algebra of additive clips and retargeting
// (AddHumanoidPose, SubtractHumanoidPose, ScaleHumanoidPose) and left-right mirroring. Only the root
// and goal transforms, the body and hand channels and the translation offsets are touched; channels
// are summed in double precision. Weights are not validated: a negative weight subtracts.
#pragma once

#include "animation/rig/humanoid_pose.h"

// accumulator += weight * source (rotations aligned to the accumulator first; scales untouched).
void AccumulateWeightedPose(HumanoidPose* accumulator, const HumanoidPose* source, float weight);
// Adds the rotation shortfall 1 - weightSum (clamped to 0..1) to every w and normalises.
void CompleteWeightedPose(HumanoidPose* pose, float weightSum);
// Override and additive layers over output where the mask is set; weight <= 0 changes nothing.
void BlendPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask);
void AddPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask);
// output = a followed by b; output may be a or b.
void AddHumanoidPose(HumanoidPose* output, const HumanoidPose* a, const HumanoidPose* b);
// output = a relative to b; output may be a or b.
void SubtractHumanoidPose(HumanoidPose* output, const HumanoidPose* a, const HumanoidPose* b);
// output = source scaled by weight; output may be source.
void ScaleHumanoidPose(HumanoidPose* output, const HumanoidPose* source, float weight);
// Mirrors the pose left to right in place.
void MirrorHumanoidPose(HumanoidPose* pose);
