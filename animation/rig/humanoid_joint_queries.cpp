/*
 * Answers questions about one human bone's joint in a skeleton asset, and changes the limits of a
 * channel. Each function finds the joint afresh through FindJoint; when there is none, the getters
 * return a default and the setter does nothing. SetChannelLimits writes into the asset's own
 * skeleton, so GetJointRotationForValues uses the new limits from its next call.
 */
#include "animation/rig/humanoid_joint_queries.h"

#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/rig_description.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

constexpr Vector4f kIdentity{0, 0, 0, 1};

// The joint of the bone's human-skeleton node; null when there is none.
JointAxes* FindJoint(const SkeletonAsset& asset, int32_t humanBone) {
  const RigDescription* description = asset.GetRigDescription();
  if (description == nullptr) return nullptr;
  const HumanoidDescription* human = description->GetHuman();
  const int32_t node = HumanBoneNode(human, humanBone);
  // A valid node implies that human and its skeleton are present, which is why the skeleton is
  // read below without a test.
  if (node < 0) return nullptr;
  const Skeleton* skeleton = human->GetSkeleton();
  if (skeleton->Nodes() == nullptr || skeleton->Axes() == nullptr) return nullptr;
  const int32_t axes = skeleton->Nodes()[node].axesIndex;
  if (axes < 0 || static_cast<uint32_t>(axes) >= skeleton->axesCount) return nullptr;
  // Points into the skeleton's own axes array, not to a copy; the caller must not free it, and
  // writes through it change the asset.
  return &skeleton->Axes()[axes];
}

// Any axis other than 0 or 1 selects z, so callers keep to 0..2.
float& AxisLane(Vector4f& vector, int32_t axis) { return axis == 0 ? vector.x : axis == 1 ? vector.y : vector.z; }

Vector4f NormalizedOrIdentity(const Vector4f& rotation) { return ToVector(NormalizeQuat4(Load(rotation))); }

}  // namespace

Vector4f GetJointPreRotation(const SkeletonAsset& asset, int32_t humanBone) {
  const JointAxes* joint = FindJoint(asset, humanBone);
  return joint != nullptr ? NormalizedOrIdentity(joint->preRotation) : kIdentity;
}

Vector4f GetJointPostRotation(const SkeletonAsset& asset, int32_t humanBone) {
  const JointAxes* joint = FindJoint(asset, humanBone);
  return joint != nullptr ? NormalizedOrIdentity(joint->postRotation) : kIdentity;
}

Float3 GetJointSign(const SkeletonAsset& asset, int32_t humanBone) {
  const JointAxes* joint = FindJoint(asset, humanBone);
  if (joint == nullptr) return kDefaultJointSign;
  return Float3{joint->sign.x, joint->sign.y, joint->sign.z};
}

Vector4f GetJointRotationForValues(const SkeletonAsset& asset, int32_t humanBone, const Float3& values) {
  const JointAxes* joint = FindJoint(asset, humanBone);
  if (joint == nullptr) return kIdentity;
  const JointLimits limits{joint->limitMinimum, joint->limitMaximum};
  const SimdFloat4 angles = ScaleByLimits(limits, MakeFloat4(values.x, values.y, values.z, 0.0f));
  // Tangents (1, 0.5, 0) compose to (1, 0.5, -0.5, 1), the product of the swing (0, 0.5, 0, 1) and
  // the twist (1, 0, 0, 1). Its length is not 1, hence the normalising at the end.
  const Vector4f t = ToVector(TanPerLane(angles) * Load(joint->sign));
  // The swing-then-twist composition of the half-angle tangents, whatever the joint's kind.
  const SimdFloat4 rotation = MakeFloat4(t.x, t.y + t.x * t.z, t.z - t.x * t.y, 1.0f);
  return ToVector(NormalizeQuat4(NormalizeQuat4(rotation)));
}

Vector4f GetJointRotationWithoutTwist(const SkeletonAsset& asset, int32_t humanBone, const Vector4f& parentRotation,
                                      const Vector4f& rotation) {
  const JointAxes* joint = FindJoint(asset, humanBone);
  // Without a joint the answer is the identity, not the rotation passed in.
  if (joint == nullptr) return kIdentity;
  const SimdFloat4 a = Load(parentRotation);
  // Takes the parent's rotation out, because joint values describe the bone relative to its
  // parent. The parent is multiplied back in once the twist is gone, followed by the joint's post
  // rotation.
  const SimdFloat4 local = NormalizeQuat4(QuaternionMultiply(Conjugate(a), Load(rotation)));
  Vector4f values = ToVector(JointAxes::RotationToValues(local, *joint));
  values.x = 0.0f;  // the twist
  const SimdFloat4 untwisted = JointAxes::ValuesToRotation(Load(values), *joint);
  return ToVector(NormalizeQuat4(QuaternionMultiply(QuaternionMultiply(a, untwisted), Load(joint->postRotation))));
}

void SetChannelLimits(SkeletonAsset& asset, int32_t channel, float minimum, float maximum) {
  if (channel < 0 || channel >= kHumanChannelCount) return;
  const int32_t bone = ChannelToHumanoidBoneIndex(channel);
  // A channel that drives no bone gives -1 here, for which FindJoint answers null.
  JointAxes* joint = FindJoint(asset, bone);
  if (joint == nullptr) return;
  const double k = rig_constants::kDegreesToRadians;
  for (int32_t axis = 0; axis < 3; ++axis) {
    if (HumanoidBoneToChannelIndex(bone, axis) != channel) continue;
    // Limits arrive in degrees and are stored in radians: 90 becomes about 1.571. Only the axis
    // that drives the channel changes; the bone's other axes keep their limits.
    AxisLane(joint->limitMinimum, axis) = static_cast<float>(minimum * k);
    AxisLane(joint->limitMaximum, axis) = static_cast<float>(maximum * k);
  }
}
