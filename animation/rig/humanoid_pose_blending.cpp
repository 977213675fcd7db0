#include "animation/rig/humanoid_pose_blending.h"

#include <atomic>

#include "foundation/reporting/report.h"

namespace {

std::atomic<bool> reported{false};

void ResetUnsupported(HumanoidPose* pose) {
  if (pose != nullptr) HumanoidPose::Reset(pose);
  if (!reported.exchange(true)) ENGINE_WARNING("Humanoid poses are not blended yet: the blended pose stays reset");
}

}  // namespace

void AccumulateWeightedPose(HumanoidPose* accumulator, const HumanoidPose*, float) { ResetUnsupported(accumulator); }
void CompleteWeightedPose(HumanoidPose* pose, float) { ResetUnsupported(pose); }
void BlendPoseLayer(HumanoidPose* output, const HumanoidPose*, float, const HumanoidPoseMask*) { ResetUnsupported(output); }
void AddPoseLayer(HumanoidPose* output, const HumanoidPose*, float, const HumanoidPoseMask*) { ResetUnsupported(output); }
void SubtractHumanoidPose(HumanoidPose* output, const HumanoidPose*, const HumanoidPose*) { ResetUnsupported(output); }
