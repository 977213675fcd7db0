// The humanoid pose of a clip from its curves: the pose read through the clip's curve index table
// from a sampled value array or from the curves' start values, and the pose of a clip node at the
// current time (loop-pose correction, mirroring, the root from the root motion, goals in root
// space). A channel without a curve reads its rest value (0; rotation w 1).
#pragma once

#include "animation/rig/humanoid_pose.h"
#include "animation/values/clip_root_motion.h"

void ReadHumanoidPoseFromValues(const ClipRuntimeData* clip, const float* values, HumanoidPose* pose);
void ReadHumanoidPoseFromStartValues(const ClipRuntimeData* clip, const FloatPair* startStopPairs, HumanoidPose* pose);
// The clip's reference pose: from its reference values when it has them, else from its start values;
// mirrored when the clip plays mirrored (the clip's option against the node's). The root is the one
// the values give; the caller places it.
void ReadClipReferenceHumanoidPose(const ClipRuntimeData* clip, const ClipMotionParams* params, HumanoidPose* pose);
void EvaluateClipHumanoidPose(const ClipRuntimeData* clip, const ClipMotionParams* params, const float* values,
                              const RootMotionOutput* motion, HumanoidPose* pose);
