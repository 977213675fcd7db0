#include "animation/rig/clip_humanoid_pose.h"

#include <atomic>

#include "foundation/reporting/report.h"

void EvaluateClipHumanoidPose(const ClipRuntimeData*, const ClipMotionParams*, const float*, const RootMotionOutput*,
                              HumanoidPose* pose) {
  static std::atomic<bool> reported{false};
  if (pose != nullptr) HumanoidPose::Reset(pose);
  if (!reported.exchange(true)) ENGINE_WARNING("Clip humanoid poses are not evaluated yet: the pose stays reset");
}
