// The humanoid pose of a clip at the current time of an evaluation, from the values sampled there
// and the root motion already computed for it. Until the clip humanoid pose is in place the pose is
// left reset and the first call reports it.
#pragma once

#include "animation/rig/humanoid_pose.h"
#include "animation/values/clip_root_motion.h"

void EvaluateClipHumanoidPose(const ClipRuntimeData* clip, const ClipMotionParams* params, const float* values,
                              const RootMotionOutput* motion, HumanoidPose* pose);
