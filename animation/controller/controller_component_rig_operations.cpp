/*
 * Reads and writes the rig's live data in place, keeping no state of its own. Small helpers walk
 * from the component to the settings, root state, skeleton binding, humanoid pose or goal and give
 * null at the first missing link; the public functions then need one test, after which a setter
 * silently does nothing. Two sources are kept apart: data of the bound rig, and the skeleton
 * asset, which is resolved from its id on each call and can answer without a bound rig. Values
 * written to the pose or root state stay there until something else overwrites them.
 */
#include "animation/controller/controller_component_rig_operations.h"

#include "animation/bindings/rig_value_bindings.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/math/quaternion.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_hierarchy.h"

namespace {

// Bounds the index into the pose's goals array; Goal refuses everything outside 0 to 3.
constexpr int32_t kGoalCount = 4;

// The gate for the rig's pointers: Settings, RootState, Pose and SkeletonBinding all test it
// before reading them.
bool RigBound(const ControllerAnimationComponent& component) { return component.rig.bound != 0; }

// The settings pointer may itself be null in a bound rig, so callers test the result and not the
// bound flag.
HumanMotionSettings* Settings(const ControllerAnimationComponent& component) {
  return RigBound(component) ? component.rig.settings : nullptr;
}

RootStateRecord* RootState(const ControllerAnimationComponent& component) {
  return RigBound(component) ? component.rig.rootState : nullptr;
}

// The type is checked before the cast, because the stored id could resolve to some other kind of
// object.
SkeletonAsset* ResolveSkeletonAsset(const ControllerAnimationComponent& component) {
  Object* asset = ResolveComponentReference(component.skeletonAsset);
  return asset != nullptr && IsA(asset, &SkeletonAsset::typeInfo) ? static_cast<SkeletonAsset*>(asset) : nullptr;
}

// Goes through the asset and not the bound rig's description, so scale and foot lengths can be
// asked before binding.
const HumanoidDescription* HumanOfAsset(const ControllerAnimationComponent& component) {
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  const RigDescription* description = asset != nullptr ? asset->GetRigDescription() : nullptr;
  return description != nullptr ? description->GetHuman() : nullptr;
}

// The pose the evaluation writes, for a bound humanoid rig; null otherwise.
HumanoidPose* Pose(const ControllerAnimationComponent& component) {
  if (!RigBound(component) || component.rig.description == nullptr || component.rig.workspace == nullptr) {
    return nullptr;
  }
  const HumanoidDescription* human = component.rig.description->GetHuman();
  const Skeleton* skeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  // A human description whose skeleton is absent or has no nodes is treated as not humanoid.
  if (skeleton == nullptr || skeleton->nodeCount == 0) return nullptr;
  // This may be null as well, so each caller tests the returned pose.
  return component.rig.workspace->secondHumanPose;
}

// Combines the pose test with the range test: goals -1 and 4 give null, goal 3 the last entry. The
// result points into the pose, so writes through it change the pose itself.
HumanoidGoal* Goal(const ControllerAnimationComponent& component, int32_t goal) {
  HumanoidPose* pose = Pose(component);
  return pose != nullptr && goal >= 0 && goal < kGoalCount ? pose->goals + goal : nullptr;
}

Float3 ToFloat3(const Vector4f& v) { return Float3{v.x, v.y, v.z}; }
Quat ToQuat(const Vector4f& v) { return Quat{v.x, v.y, v.z, v.w}; }
// Leaves the fourth lane of the target as it was, whereas StoreQuat replaces all four.
void StoreFloat3(Vector4f& to, const Float3& v) {
  to.x = v.x;
  to.y = v.y;
  to.z = v.z;
}
void StoreQuat(Vector4f& to, const Quat& q) { to = Vector4f{q.x, q.y, q.z, q.w}; }

const SkeletonTransformBindings* SkeletonBinding(const ControllerAnimationComponent& component) {
  return RigBound(component) ? component.rig.skeletonValues : nullptr;
}

}  // namespace

float GetPivotCorrectionFactor(const ControllerAnimationComponent& component) {
  const HumanMotionSettings* settings = Settings(component);
  return settings != nullptr ? settings->pivotFactor : 0.0f;
}
// The value is stored as given, without a range check.
void SetPivotCorrectionFactor(ControllerAnimationComponent& component, float value) {
  if (HumanMotionSettings* settings = Settings(component)) settings->pivotFactor = value;
}
uint8_t GetGoalSpeedLimiting(const ControllerAnimationComponent& component) {
  const HumanMotionSettings* settings = Settings(component);
  return settings != nullptr ? settings->goalSpeedLimiting : 0;
}
void SetGoalSpeedLimiting(ControllerAnimationComponent& component, uint8_t value) {
  if (HumanMotionSettings* settings = Settings(component)) settings->goalSpeedLimiting = value;
}
uint8_t GetNoSecondPose(const ControllerAnimationComponent& component) {
  const HumanMotionSettings* settings = Settings(component);
  return settings != nullptr ? settings->noSecondPose : 0;
}
// The flag lives in two places, the rig settings and the evaluation constants, and both must
// change together. With no settings neither is touched, so they do not drift apart here.
void SetNoSecondPose(ControllerAnimationComponent& component, uint8_t value) {
  HumanMotionSettings* settings = Settings(component);
  if (settings == nullptr) return;
  settings->noSecondPose = value;
  component.evalConstants.singlePose = value;
}
bool HasRootBindings(const ControllerAnimationComponent& component) {
  // The two-argument call picks the overload that takes the value bindings, so this is not
  // recursion. It depends on controllerValues alone, not on the bound flag.
  return component.controllerValues != nullptr && HasRootBindings(*component.controllerValues, false);
}

bool IsTransformBound(const ControllerAnimationComponent& component, const TransformComponent* transform) {
  // Both bindings, of every node or of the exposed ones only, hold a transform per driven node.
  const SkeletonTransformBindings* binding = SkeletonBinding(component);
  // A null transform is refused up front; otherwise it would match an empty entry in the list.
  if (binding == nullptr || transform == nullptr || binding->nodeTransforms == nullptr) return false;
  // A linear search by pointer, so the cost grows with the number of nodes the binding holds.
  for (uint32_t i = 0; i < binding->nodeCount; ++i) {
    if (binding->nodeTransforms[i] == transform) return true;
  }
  return false;
}

// Takes two index steps, because the human skeleton and the main skeleton number their nodes
// differently. If the bone is human node 5 and humanToMainNodes[5] is 12, the result is
// nodeTransforms[12].
TransformComponent* GetBoneTransform(const ControllerAnimationComponent& component, int32_t humanBone) {
  const SkeletonTransformBindings* binding = SkeletonBinding(component);
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  if (binding == nullptr || binding->nodeTransforms == nullptr || asset == nullptr || !asset->IsHuman()) {
    return nullptr;
  }
  const int32_t humanNode = HumanoidMap::GetBoneIndex(*asset, humanBone);
  const RigDescription* description = asset->GetRigDescription();
  // A negative index means the bone has no human node; testing it first also keeps the unsigned
  // cast from turning it into a huge number.
  if (humanNode < 0 || static_cast<uint32_t>(humanNode) >= description->humanToMainNodes.count) return nullptr;
  const int32_t node = description->humanToMainNodes.Elements()[humanNode];
  // The main node is checked against the binding's count, not the skeleton's, since the binding's
  // array is what is indexed next.
  if (node < 0 || static_cast<uint32_t>(node) >= binding->nodeCount) return nullptr;
  return binding->nodeTransforms[node];
}

// Asks the asset only, so the answer does not depend on whether the rig is bound.
bool IsSkeletonAssetValid(const ControllerAnimationComponent& component) {
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  return asset != nullptr && asset->HasDescription();
}
bool IsHumanoid(const ControllerAnimationComponent& component) {
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  return asset != nullptr && asset->IsHuman();
}
bool HasRootNode(const ControllerAnimationComponent& component) {
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  return asset != nullptr && asset->HasRoot();
}
// The scale is the human description's root height; the fallback of 1 leaves anything multiplied
// by it unchanged.
float GetHumanScale(const ControllerAnimationComponent& component) {
  const HumanoidDescription* human = HumanOfAsset(component);
  return human != nullptr ? human->rootHeight : 1.0f;
}
// The boolean selects the foot: true here, false in GetSecondFootLength.
float GetFirstFootLength(const ControllerAnimationComponent& component) {
  const HumanoidDescription* human = HumanOfAsset(component);
  return human != nullptr ? GetFootJointLength(human, true) : 0.0f;
}
float GetSecondFootLength(const ControllerAnimationComponent& component) {
  const HumanoidDescription* human = HumanOfAsset(component);
  return human != nullptr ? GetFootJointLength(human, false) : 0.0f;
}

// Writes the root state's previousRoot; the entity's own transform is not moved.
void SetRootPosition(ControllerAnimationComponent& component, const Float3& position) {
  if (RootStateRecord* state = RootState(component)) StoreFloat3(state->previousRoot.position, position);
}
void SetRootRotation(ControllerAnimationComponent& component, const Quat& rotation) {
  if (RootStateRecord* state = RootState(component)) StoreQuat(state->previousRoot.rotation, rotation);
}
// The reverse direction of moving the entity: its world transform is copied into previousRoot.
// Flags 3 copy position and rotation, 8 the scale alone, 11 all three, and 0 nothing.
void CopyTransformToRootState(ControllerAnimationComponent& component, uint32_t flags) {
  RootStateRecord* state = RootState(component);
  Entity* owner = component.GetOwner();
  TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  if (state == nullptr || transform == nullptr) return;
  PoseTransform& root = state->previousRoot;
  const uint32_t both = kCopyRootPosition | kCopyRootRotation;
  // When both are wanted they come from one combined query; the branches below handle a single
  // one.
  if ((flags & both) == both) {
    Float3 position;
    Quat rotation;
    transform->GetWorldPositionAndRotation(&position, &rotation);
    StoreFloat3(root.position, position);
    StoreQuat(root.rotation, rotation);
  } else if ((flags & kCopyRootPosition) != 0) {
    StoreFloat3(root.position, transform->GetWorldPosition());
  } else if ((flags & kCopyRootRotation) != 0) {
    StoreQuat(root.rotation, transform->GetWorldRotation());
  }
  // Tested outside the chain above, so scale can be combined with either, both or neither of the
  // other two.
  if ((flags & kCopyRootScale) != 0) StoreFloat3(root.scale, transform->GetApproximateWorldScale());
}
float GetPivotBlend(const ControllerAnimationComponent& component) {
  const RootStateRecord* state = RootState(component);
  return state != nullptr ? state->pivotBlend : 0.0f;
}
// The motion record is a further pointer of the workspace, so it is tested separately.
float GetMotionVerticalWeight(const ControllerAnimationComponent& component) {
  const SkeletonWorkspace* workspace = RigBound(component) ? component.rig.workspace : nullptr;
  return workspace != nullptr && workspace->motion != nullptr ? workspace->motion->bakedVerticalWeight : 0.0f;
}

Float3 GetBodyRootPosition(const ControllerAnimationComponent& component) {
  const HumanoidPose* pose = Pose(component);
  return pose != nullptr ? ToFloat3(pose->root.position) : Float3{0, 0, 0};
}
void SetBodyPosition(ControllerAnimationComponent& component, const Float3& position) {
  if (HumanoidPose* pose = Pose(component)) StoreFloat3(pose->root.position, position);
}
// Normalised on reading, because SetBodyRotation stores whatever it is given.
Quat GetBodyRootRotation(const ControllerAnimationComponent& component) {
  const HumanoidPose* pose = Pose(component);
  return pose != nullptr ? NormalizeOrIdentity(ToQuat(pose->root.rotation)) : kQuatIdentity;
}
void SetBodyRotation(ControllerAnimationComponent& component, const Quat& rotation) {
  if (HumanoidPose* pose = Pose(component)) StoreQuat(pose->root.rotation, rotation);
}
Float3 GetGoalPosition(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  return entry != nullptr ? ToFloat3(entry->transform.position) : Float3{0, 0, 0};
}
void SetGoalPosition(ControllerAnimationComponent& component, int32_t goal, const Float3& position) {
  if (HumanoidGoal* entry = Goal(component, goal)) StoreFloat3(entry->transform.position, position);
}
Quat GetGoalRotation(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  if (entry == nullptr) return kQuatIdentity;
  // The fixed offset is multiplied on the right, which undoes the conjugate applied by
  // SetGoalRotation. The two must keep this order, or a value set would not read back the same.
  return NormalizeOrIdentity(ToQuat(entry->transform.rotation) * ToQuat(GetGoalRotationOffset(goal)));
}
void SetGoalRotation(ControllerAnimationComponent& component, int32_t goal, const Quat& rotation) {
  HumanoidGoal* entry = Goal(component, goal);
  // Leaving here also keeps an out-of-range goal from reaching the offset lookup.
  if (entry == nullptr) return;
  const Quat offset = ToQuat(GetGoalRotationOffset(goal));
  // With an offset of 90 degrees and a rotation of 120 about the same axis, 30 degrees are stored,
  // and GetGoalRotation gives 120 again.
  StoreQuat(entry->transform.rotation, NormalizeOrIdentity(rotation * QuaternionConjugate(offset)));
}
float GetGoalPositionWeight(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  return entry != nullptr ? entry->positionWeight : 0.0f;
}
// Goal weights are stored unclamped, so a caller wanting 0 to 1 must limit them itself.
void SetGoalPositionWeight(ControllerAnimationComponent& component, int32_t goal, float weight) {
  if (HumanoidGoal* entry = Goal(component, goal)) entry->positionWeight = weight;
}
float GetGoalRotationWeight(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  return entry != nullptr ? entry->rotationWeight : 0.0f;
}
void SetGoalRotationWeight(ControllerAnimationComponent& component, int32_t goal, float weight) {
  if (HumanoidGoal* entry = Goal(component, goal)) entry->rotationWeight = weight;
}
Float3 GetGoalHintPosition(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  return entry != nullptr ? ToFloat3(entry->hintPosition) : Float3{0, 0, 0};
}
// The hint is a separate position in the goal entry with its own weight; setting it leaves the
// goal's transform alone.
void SetGoalHintPosition(ControllerAnimationComponent& component, int32_t goal, const Float3& position) {
  if (HumanoidGoal* entry = Goal(component, goal)) StoreFloat3(entry->hintPosition, position);
}
float GetGoalHintWeight(const ControllerAnimationComponent& component, int32_t goal) {
  const HumanoidGoal* entry = Goal(component, goal);
  return entry != nullptr ? entry->hintWeight : 0.0f;
}
void SetGoalHintWeight(ControllerAnimationComponent& component, int32_t goal, float weight) {
  if (HumanoidGoal* entry = Goal(component, goal)) entry->hintWeight = weight;
}
void SetLookAtPosition(ControllerAnimationComponent& component, const Float3& position) {
  if (HumanoidPose* pose = Pose(component)) StoreFloat3(pose->lookAtPosition, position);
}
void SetLookAtWeight(ControllerAnimationComponent& component, float weight) {
  if (HumanoidPose* pose = Pose(component)) pose->lookAtWeights.x = weight;
}
// Writes one lane without scaling by an overall weight, unlike SetLookAtWeights, and leaves the
// other three as they were.
void SetLookAtBodyWeight(ControllerAnimationComponent& component, float weight) {
  if (HumanoidPose* pose = Pose(component)) pose->lookAtWeights.y = weight;
}
void SetLookAtHeadWeight(ControllerAnimationComponent& component, float weight) {
  if (HumanoidPose* pose = Pose(component)) pose->lookAtWeights.z = weight;
}
void SetLookAtEyesWeight(ControllerAnimationComponent& component, float weight) {
  if (HumanoidPose* pose = Pose(component)) pose->lookAtWeights.w = weight;
}
void SetLookAtWeights(ControllerAnimationComponent& component, float weight, float body, float head, float eyes,
                      float clamp) {
  // The overall weight is multiplied in and not kept. Weight 0.5 with body 0.4, head 1, eyes 0.6
  // and clamp 0.7 stores {0.7, 0.2, 0.5, 0.3}; the clamp is not scaled.
  if (HumanoidPose* pose = Pose(component)) pose->lookAtWeights = Vector4f{clamp, body * weight, head * weight, eyes * weight};
}
// Stays in the human skeleton's own numbering, so it needs no humanToMainNodes step as
// GetBoneTransform does. It replaces only the node's rotation.
void SetHumanBoneLocalRotation(ControllerAnimationComponent& component, int32_t humanBone, const Quat& rotation) {
  const SkeletonAsset* asset = ResolveSkeletonAsset(component);
  const HumanPoseWorkspace* workspace = component.rig.humanWorkspace;
  if (asset == nullptr || !asset->IsHuman() || workspace == nullptr || workspace->poses[0] == nullptr) return;
  const int32_t node = HumanoidMap::GetBoneIndex(*asset, humanBone);
  const SkeletonPose* pose = workspace->poses[0];
  // Drops bones with no node, and nodes beyond the end of this pose, before the array is written.
  if (node < 0 || static_cast<uint32_t>(node) >= pose->count) return;
  StoreQuat(pose->Transforms()[node].rotation, rotation);
}
