// The bodies of the skeleton asset's script functions that give a human bone's joint rotations:
// the joint queries answer in the simd layout, scripts take the rotation record.
#include "animation/rig/humanoid_joint_queries.h"
#include "animation/rig/skeleton_asset.h"
#include "animation_bindings.gen.h"

namespace {

Quat ToQuat(const Vector4f& rotation) { return Quat{rotation.x, rotation.y, rotation.z, rotation.w}; }
Vector4f FromQuat(const Quat& rotation) { return Vector4f{rotation.x, rotation.y, rotation.z, rotation.w}; }

}  // namespace

void Body_SkeletonAsset_GetBoneFirstRotation(SkeletonAsset& native, int32_t humanBone, Quat* out) {
  *out = ToQuat(GetJointPreRotation(native, humanBone));
}

void Body_SkeletonAsset_GetBoneSecondRotation(SkeletonAsset& native, int32_t humanBone, Quat* out) {
  *out = ToQuat(GetJointPostRotation(native, humanBone));
}

void Body_SkeletonAsset_RotationFromChannelVector(SkeletonAsset& native, int32_t humanBone, const Float3& values,
                                                  Quat* out) {
  *out = ToQuat(GetJointRotationForValues(native, humanBone, values));
}

void Body_SkeletonAsset_RotationFromTwoRotations(SkeletonAsset& native, int32_t humanBone, const Quat& parentRotation,
                                                 const Quat& rotation, Quat* out) {
  *out = ToQuat(GetJointRotationWithoutTwist(native, humanBone, FromQuat(parentRotation), FromQuat(rotation)));
}
