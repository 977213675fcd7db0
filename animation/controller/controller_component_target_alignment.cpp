// Target alignment: a part of the character (the root, the body or a humanoid goal) is brought to a
// world placement by the end of a window of layer 0's current state, by bending each step's root
// motion toward it by the share of the remaining window the step covers.
#include <algorithm>
#include <cmath>

#include "animation/bindings/rig_value_bindings.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_parameters.h"
#include "animation/controller/state_info.h"
#include "animation/nodes/controller_node.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/rig_description.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/values/root_motion_output.h"
#include "foundation/math/quaternion.h"

namespace {

constexpr int32_t kLastTargetPart = 5;
constexpr int32_t kFirstGoalPart = 2;
// Scale lanes closer to 0 than this divide as if they were this (keeping their sign).
constexpr float kSafeScale = 1e-5f;

SimdFloat4 FromQuat(const Quat& q) { return MakeFloat4(q.x, q.y, q.z, q.w); }
Quat ToQuat(SimdFloat4 q) {
  const Vector4f v = ToVector(q);
  return Quat{v.x, v.y, v.z, v.w};
}

float SafeReciprocal(float value) {
  if (std::fabs(value) >= kSafeScale) return 1.0f / value;
  return value < 0.0f ? -1.0f / kSafeScale : 1.0f / kSafeScale;
}

// The goal's rotation offset, normalised, for target parts 2 to 5.
SimdFloat4 GoalOffset(int32_t part) { return NormalizeQuat4(Load(GetGoalRotationOffset(part - kFirstGoalPart))); }

// Whether layer 0 of the node can be read: a controller of no layers has none.
bool HasLayerZero(const ControllerNode* node) { return node != nullptr && CheckLayerIndex(node, 0); }

}  // namespace

void ControllerAnimationComponent::StartTargetAlignment(const Float3& position, const Quat& rotation, int32_t part,
                                                        const float weights[4], float startTime, float endTime) {
  if (part < 0 || part > kLastTargetPart || IsAligning() || !IsBound() || !HasLayerZero(ownNode)) return;
  if (IsInTransition(ownNode, 0)) return;
  StateInfo state{};
  if (!GetLayerStateInfo(ownNode, 0, 0, &state)) return;
  const float whole = std::floor(state.normalizedTime);
  const float fraction = state.normalizedTime - whole;
  float start;
  float end;
  if (startTime >= fraction) {
    start = whole + startTime;
    end = whole + endTime;
  } else if (endTime > fraction) {
    start = whole + fraction;  // the window is open: it begins now
    end = whole + endTime;
  } else {
    // This pass's window is over: the next pass of the state has it.
    start = whole + startTime + 1.0f;
    end = whole + endTime + 1.0f;
  }
  if (state.nodeFlag == 0 && start > endTime) return;
  std::copy(weights, weights + 4, alignWeights);
  alignStartTime = start;
  alignStateKey = static_cast<int32_t>(state.matchIdC);
  alignPosition = position;
  const float length = std::sqrt(QuaternionDot(rotation, rotation));
  alignRotation = length > 0.0f ? rotation : Quat{0, 0, 0, 1};
  rig.settings->targetPart = part;
  rig.settings->targetTime = start > end ? end + 1.0f : end;
}

void ControllerAnimationComponent::StopTargetAlignment(bool complete) {
  if (complete) {
    alignCompleted = 1;
    return;
  }
  alignStartTime = -1.0f;
  alignStateKey = -1;
}

void ControllerAnimationComponent::SetTargetSample(int32_t part, float normalizedTime) {
  if (part < 0 || part > kLastTargetPart || !IsBound()) return;
  rig.settings->targetPart = part;
  rig.settings->targetTime = normalizedTime;
}

Quat ControllerAnimationComponent::GetTargetPartRotation() const {
  if (!IsBound()) return targetPartRotation;
  const int32_t part = rig.settings->targetPart;
  if (part < kFirstGoalPart || part > kLastTargetPart) return targetPartRotation;
  return ToQuat(QuaternionMultiply(FromQuat(targetPartRotation), GoalOffset(part)));
}

bool ControllerAnimationComponent::IsAlignmentStateCurrent() const {
  if (!IsBound() || controllerAsset == 0 || !HasLayerZero(ownNode)) return false;
  StateInfo state{};
  if (!GetLayerStateInfo(ownNode, 0, 0, &state)) return false;
  const uint32_t key = static_cast<uint32_t>(alignStateKey);
  return key == state.matchIdA || key == state.matchIdB || key == state.matchIdC;
}

void ControllerAnimationComponent::AlignToTarget() {
  // A controller of no layers has no state to align within.
  if (!IsAligning() || (ownNode != nullptr && !HasLayerZero(ownNode))) return;
  if ((ownNode != nullptr && IsInTransition(ownNode, 0)) || !IsAlignmentStateCurrent()) alignCompleted = 1;
  RootMotionOutput* motion = rig.workspace != nullptr ? rig.workspace->motion : nullptr;
  if (!IsBound() || motion == nullptr || rig.rootState == nullptr) return;

  // The root after this step.
  const PoseTransform& root = rig.rootState->previousRoot;
  const HumanoidDescription* human = SkeletonHasHumanMapping(rig.description) ? rig.description->GetHuman() : nullptr;
  const SimdFloat4 k = Splat(human != nullptr ? human->rootHeight : 1.0f);
  const PoseTransform delta = MotionDeltaFromVelocities(motion);
  const SimdFloat4 q = Load(root.rotation);
  const SimdFloat4 scale = Load(root.scale) * k;
  const SimdFloat4 predictedRotation = QuaternionMultiply(q, Load(delta.rotation));
  const SimdFloat4 predictedPosition = Load(root.position) + RotateVector(q, scale * Load(delta.position));

  // How far through the window the step goes.
  float normalizedTime = 0.0f;
  float duration = 1.0f;
  StateInfo state{};
  if (ownNode != nullptr && ownNode->GetMemory() != nullptr && GetLayerStateInfo(ownNode, 0, 0, &state)) {
    normalizedTime = state.normalizedTime;
    duration = state.duration;
  }
  if (normalizedTime < alignStartTime) return;
  const float share = duration > 0.0f ? rig.settings->timeStep / duration : 0.0f;
  const float remaining = std::max(rig.settings->targetTime - (normalizedTime - share), 0.0f);
  float fraction = remaining == 0.0f ? 1.0f : share / remaining;
  fraction = std::clamp(fraction, 0.0f, 1.0f);

  // Where the part is at the window's end, seen from the predicted root.
  const int32_t part = rig.settings->targetPart;
  PoseTransform placement = motion->rootTransform;
  if (alignCompleted != 0) {
    fraction = 1.0f;
    const HumanoidPose* pose = rig.workspace->humanPose;
    placement = PoseTransform::Identity();
    if (part == 1 && pose != nullptr) placement = pose->root;
    if (part >= kFirstGoalPart && part <= kLastTargetPart && pose != nullptr) {
      placement = pose->goals[part - kFirstGoalPart].transform;
    }
  }
  SimdFloat4 partRotation = Load(placement.rotation);
  if (part >= kFirstGoalPart && part <= kLastTargetPart) partRotation = QuaternionMultiply(partRotation, GoalOffset(part));

  // The errors in the predicted root's frame.
  const Vector4f scaleLanes = ToVector(scale);
  const SimdFloat4 inverseScale =
      MakeFloat4(SafeReciprocal(scaleLanes.x), SafeReciprocal(scaleLanes.y), SafeReciprocal(scaleLanes.z), 1.0f);
  const SimdFloat4 target = MakeFloat4(alignPosition.x, alignPosition.y, alignPosition.z, 0.0f);
  const SimdFloat4 localTarget = RotateVector(Conjugate(predictedRotation), target - predictedPosition) * inverseScale;
  const SimdFloat4 positionError = localTarget - Load(placement.position);
  const SimdFloat4 localRotation = QuaternionMultiply(Conjugate(predictedRotation), FromQuat(alignRotation));
  const SimdFloat4 rotationError = QuaternionMultiply(localRotation, Conjugate(partRotation));

  // The corrections, applied after the step's own delta.
  const SimdFloat4 weights = MakeFloat4(alignWeights[0], alignWeights[1], alignWeights[2], 0.0f);
  const SimdFloat4 positionCorrection = Splat(fraction) * weights * positionError;
  const SimdFloat4 identity = MakeFloat4(0, 0, 0, 1);
  const SimdFloat4 towards = AlignSign(rotationError, identity);
  const float rotationWeight = fraction * alignWeights[3];
  const SimdFloat4 rotationCorrection =
      NormalizeQuat4(identity + Splat(rotationWeight) * (towards - identity));
  PoseTransform corrected = delta;
  const SimdFloat4 deltaRotation = Load(delta.rotation);
  Store(corrected.position, Load(delta.position) + RotateVector(deltaRotation, positionCorrection));
  Store(corrected.rotation, QuaternionMultiply(deltaRotation, rotationCorrection));
  SetVelocitiesFromDelta(motion, corrected);

  if (fraction >= 1.0f) StopTargetAlignment(false);
}
