/*
 * Builds a humanoid pose from a clip's curves. ReadPose does the mapping from table entries to
 * pose channels for both kinds of source, sampled values and start values, and takes the lookup as
 * a callable. EvaluateClipHumanoidPose adds the steps that depend on time and on root motion,
 * while ReadClipReferenceHumanoidPose needs no time and leaves the root as read.
 */
#include "animation/rig/clip_humanoid_pose.h"

#include "animation/rig/humanoid_pose_blending.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

// These are positions in the clip's index table, not curve numbers. The goals lie seven entries
// apart, one for each lane that the transform reader takes.
constexpr int32_t kFirstHandEntries[2] = {94, 114};
constexpr int32_t kFirstOffsetEntry = 134;
constexpr int32_t kGoalEntries[kHumanoidGoalCount] = {14, 21, 28, 35};

// Fills the pose through the index table, where -1 marks an entry without a curve. Of each goal
// only position and rotation are written; anything else in it keeps what the caller had there.
template <class ValueOf>
void ReadPose(const ClipRuntimeData* clip, ValueOf valueOf, HumanoidPose* pose) {
  auto value = [&](int32_t entry) {
    const int32_t curve = clip->indexTable[entry];
    return curve == -1 ? 0.0f : valueOf(curve);
  };
  auto transform = [&](int32_t first) {
    float lanes[7];
    for (int32_t k = 0; k < 7; ++k) {
      const int32_t curve = clip->indexTable[first + k];
      // The seventh lane is the rotation's w, so a rotation without curves becomes the identity
      // and not a zero quaternion.
      lanes[k] = curve == -1 ? (k == 6 ? 1.0f : 0.0f) : valueOf(curve);
    }
    return PoseTransform{{lanes[0], lanes[1], lanes[2], 0},
                         ToVector(NormalizeQuaternion(MakeFloat4(lanes[3], lanes[4], lanes[5], lanes[6]))),
                         kUnitScale};
  };
  pose->root = transform(kClipChannelBodyRoot);
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    const PoseTransform t = transform(kGoalEntries[g]);
    pose->goals[g].transform.position = t.position;
    pose->goals[g].transform.rotation = t.rotation;
  }
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) pose->bodyChannels[c] = value(kClipChannelFirstBody + c);
  for (int h = 0; h < 2; ++h) {
    for (int c = 0; c < kHandChannelCount; ++c) pose->hands[h].channels[c] = value(kFirstHandEntries[h] + c);
  }
  for (int n = 0; n < kHumanoidTranslationOffsetCount; ++n) {
    // Three entries per offset: n = 2 reads entries 140, 141 and 142.
    const int32_t first = kFirstOffsetEntry + 3 * n;
    pose->translationOffsets[n] = Vector4f{value(first), value(first + 1), value(first + 2), 0};
  }
}

// The two settings cancel out: a mirrored clip on a mirrored node plays unmirrored.
bool PlaysMirrored(const ClipRuntimeData* clip, const ClipMotionParams* params) {
  return (clip->flags[kClipOptionMirror] != 0) != (params->mirror != 0);
}

}  // namespace

void ReadHumanoidPoseFromValues(const ClipRuntimeData* clip, const float* values, HumanoidPose* pose) {
  ReadPose(clip, [values](int32_t curve) { return values[curve]; }, pose);
}

void ReadHumanoidPoseFromStartValues(const ClipRuntimeData* clip, const FloatPair* startStopPairs, HumanoidPose* pose) {
  ReadPose(clip, [startStopPairs](int32_t curve) { return startStopPairs[curve].start; }, pose);
}

void EvaluateClipHumanoidPose(const ClipRuntimeData* clip, const ClipMotionParams* params, const float* values,
                              const RootMotionOutput* motion, HumanoidPose* pose) {
  const bool loopTime = clip->flags[kClipOptionLoopTime] != 0;
  float inCycle = 0.0f;
  float cycles = 0.0f;
  ComputeClipTime(params->currentTime, clip->startTime, clip->stopTime, clip->parameters[kClipPhaseOffset] + params->phaseOffset,
                  loopTime, params->speed, &inCycle, &cycles, params->currentTime < 0.0f);
  const bool mirror = PlaysMirrored(clip, params);
  ReadHumanoidPoseFromValues(clip, values, pose);
  // Applied before the mirroring, so that the correction, stored for the unmirrored clip, is
  // mirrored together with the pose.
  if (loopTime && clip->flags[kClipOptionLoopPose] != 0) {
    HumanoidPose delta;
    HumanoidPose::InitIdentity(&delta);
    ScaleHumanoidPose(&delta, &clip->pose, inCycle);
    AddHumanoidPose(pose, pose, &delta);
  }
  if (mirror) MirrorHumanoidPose(pose);
  // The root read from the curves is replaced first, because the goals must be composed with the
  // root motion's body root.
  pose->root = motion->bodyRoot;
  for (HumanoidGoal& goal : pose->goals) goal.transform = ComposeTransforms(pose->root, goal.transform);
}

void ReadClipReferenceHumanoidPose(const ClipRuntimeData* clip, const ClipMotionParams* params, HumanoidPose* pose) {
  // A clip with neither kind of values leaves this identity pose as the result.
  HumanoidPose::InitIdentity(pose);
  if (clip->floatValues.count != 0) {
    ReadHumanoidPoseFromValues(clip, clip->floatValues.Elements(), pose);
  } else if (clip->floatPairs.count != 0) {
    ReadHumanoidPoseFromStartValues(clip, clip->floatPairs.Elements(), pose);
  }
  if (PlaysMirrored(clip, params)) MirrorHumanoidPose(pose);
}
