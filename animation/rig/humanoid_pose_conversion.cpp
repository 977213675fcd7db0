/*
 * Carries a pose between humanoid channels and the joint rotations of a skeleton, in both
 * directions, and does the same for the translation offsets. Each bone is first resolved to a
 * skeleton node that is known to be inside the arrays about to be indexed; a bone that does not
 * resolve is skipped, so partly mapped skeletons and short poses work. Tables then tell which
 * channel drives each of the bone's three axes. The offset functions mirror each other: one
 * divides by the description's root height, the other multiplies by it.
 */
#include "animation/rig/humanoid_pose_conversion.h"

#include "animation/rig/humanoid_tables.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

using rig_constants::kShoulderFoldFirst;
using rig_constants::kShoulderFoldSecond;


// Callers index the nodes, the axes and a pose of poseCount transforms with no further test, so
// all three ranges are settled here. A node without axes (-1) passes; any other axes index must
// lie inside the axes array.
bool NodeUsable(const Skeleton* skeleton, int32_t node, uint32_t poseCount) {
  if (skeleton == nullptr || node < 0 || static_cast<uint32_t>(node) >= skeleton->nodeCount) return false;
  if (static_cast<uint32_t>(node) >= poseCount || skeleton->Nodes() == nullptr) return false;
  const int32_t axes = skeleton->Nodes()[node].axesIndex;
  return axes == -1 || (axes >= 0 && static_cast<uint32_t>(axes) < skeleton->axesCount && skeleton->Axes() != nullptr);
}

// A null pose, or one without transforms, counts as empty, which makes NodeUsable turn down every
// node.
uint32_t PoseCount(const SkeletonPose* pose) { return pose != nullptr && pose->Transforms() != nullptr ? pose->count : 0; }

// The node of hand bone f, or -1 when out of range.
int32_t UsableHandNode(const HandDescription* hand, const Skeleton* skeleton, int32_t f, uint32_t poseCount) {
  const int32_t node = hand->nodes[f];
  return NodeUsable(skeleton, node, poseCount) ? node : -1;
}

// Only the skeleton is read, so its own node count stands in for a pose's. Null covers a missing
// description, an unusable node and a node without axes.
const JointAxes* AxesOf(const HumanoidDescription* description, int32_t node) {
  const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
  if (!NodeUsable(skeleton, node, skeleton != nullptr ? skeleton->nodeCount : 0)) return nullptr;
  const int32_t axes = skeleton->Nodes()[node].axesIndex;
  return axes >= 0 ? &skeleton->Axes()[axes] : nullptr;
}

// The result is not clamped, so a fold can take a channel past 1.
inline float Fold(float into, float moved, double factor) {
  return static_cast<float>(static_cast<double>(moved) * factor + static_cast<double>(into));
}

// Hand h of the description when it is present.
const HandDescription* PresentHand(const HumanoidDescription* description, int h) {
  // The flag decides, not the hand data. The null returned for an absent hand makes both hand
  // converters return at once.
  if (h == 0) return description->hasFirstHand != 0 ? description->FirstHand() : nullptr;
  return description->hasSecondHand != 0 ? description->SecondHand() : nullptr;
}

}  // namespace

int32_t UsableBodyBoneNode(const HumanoidDescription* description, int32_t bone, uint32_t poseCount) {
  // The cast turns a negative bone into a huge number, so one comparison rejects both ends of the
  // range.
  if (description == nullptr || static_cast<uint32_t>(bone) >= kBodyBoneCount) return -1;
  const int32_t node = description->boneNodes[bone];
  return NodeUsable(description->GetSkeleton(), node, poseCount) ? node : -1;
}

void BodyBoneChannelsToRotation(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose,
                                int32_t bone) {
  const int32_t node = UsableBodyBoneNode(description, bone, PoseCount(localPose));
  if (node < 0) return;
  float v[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    const int32_t channel = GetBodyBoneChannel(bone, axis);
    // An axis that no channel drives is set to 0, so a twist the joint had there is lost.
    v[axis] = channel >= 0 ? pose->bodyChannels[channel] : 0.0f;
  }
  SetNodeRotationFromValues(description->GetSkeleton(), localPose, MakeFloat4(v[0], v[1], v[2], 0), node);
}

void HandChannelsToSkeletonPose(const HandDescription* hand, const Skeleton* humanSkeleton, const float* handChannels,
                                SkeletonPose* localPose) {
  if (hand == nullptr) return;
  for (int32_t f = 0; f < kHandBoneCount; ++f) {
    const int32_t node = UsableHandNode(hand, humanSkeleton, f, PoseCount(localPose));
    if (node < 0) continue;
    float v[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t channel = GetFingerBoneChannel(f, axis);
      v[axis] = channel >= 0 ? handChannels[channel] : 0.0f;
    }
    SetNodeRotationFromValues(humanSkeleton, localPose, MakeFloat4(v[0], v[1], v[2], 0), node);
  }
}

void ChannelsToSkeletonPose(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose) {
  // Bone 0 is left out in both directions: its local rotation stays as localPose had it.
  for (int32_t bone = 1; bone < kBodyBoneCount; ++bone) BodyBoneChannelsToRotation(description, pose, localPose, bone);
  for (int h = 0; h < 2; ++h) {
    HandChannelsToSkeletonPose(PresentHand(description, h), description->GetSkeleton(), pose->hands[h].channels, localPose);
  }
}

// Channels of a bone that does not resolve keep their old values, so a reused pose should be reset
// first if those must not show through.
void SkeletonPoseToBodyBoneChannels(const HumanoidDescription* description, const SkeletonPose* localPose,
                                    HumanoidPose* pose, int32_t bone) {
  const int32_t node = UsableBodyBoneNode(description, bone, PoseCount(localPose));
  if (node < 0) return;
  const SimdFloat4 values = GetNodeValues(description->GetSkeleton(), localPose, node);
  for (int32_t axis = 0; axis < 3; ++axis) {
    const int32_t channel = GetBodyBoneChannel(bone, axis);
    if (channel >= 0) pose->bodyChannels[channel] = LaneOf(values, axis);
  }
}

void SkeletonPoseToHandChannels(const HandDescription* hand, const Skeleton* humanSkeleton, const SkeletonPose* localPose,
                                float* handChannels, float offset) {
  if (hand == nullptr) return;
  for (int32_t f = 0; f < kHandBoneCount; ++f) {
    const int32_t node = UsableHandNode(hand, humanSkeleton, f, PoseCount(localPose));
    if (node < 0) continue;
    const SimdFloat4 values = GetNodeValues(humanSkeleton, localPose, node);
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t channel = GetFingerBoneChannel(f, axis);
      // The offset is added to each channel that is written, not to those of skipped bones.
      if (channel >= 0) handChannels[channel] = LaneOf(values, axis) + offset;
    }
  }
}

void SkeletonPoseToChannels(const HumanoidDescription* description, const SkeletonPose* localPose, HumanoidPose* pose) {
  for (int32_t bone = 1; bone < kBodyBoneCount; ++bone) SkeletonPoseToBodyBoneChannels(description, localPose, pose, bone);
  for (int h = 0; h < 2; ++h) {
    SkeletonPoseToHandChannels(PresentHand(description, h), description->GetSkeleton(), localPose,
                               pose->hands[h].channels, 0.0f);
  }
}

void ReexpressBodyBone(const HumanoidDescription* description, const SkeletonPose* referencePose, HumanoidPose* pose,
                       SkeletonPose* globalPose, SkeletonPose* localPose, int32_t bone, int32_t stopBone) {
  // The node must be valid in all three poses, so the shortest one sets the limit; a null pose
  // makes it 0 and the function returns without a change.
  uint32_t count = PoseCount(localPose);
  if (PoseCount(globalPose) < count) count = PoseCount(globalPose);
  if (PoseCount(referencePose) < count) count = PoseCount(referencePose);
  const int32_t node = UsableBodyBoneNode(description, bone, count);
  const int32_t stop = UsableBodyBoneNode(description, stopBone, count);
  if (node < 0 || stop < 0) return;
  // The round trip through channels strips the bone's rotation of whatever channels cannot
  // express, such as a turn about an axis without a channel.
  SkeletonPoseToBodyBoneChannels(description, localPose, pose, bone);
  BodyBoneChannelsToRotation(description, pose, localPose, bone);
  const Skeleton* skeleton = description->GetSkeleton();
  // The alignment works on global rotations, so these are refreshed from the new local ones first,
  // and the local ones are rebuilt from the aligned result afterwards. Leaving out the last step
  // would keep localPose as it was before the alignment.
  GlobalRotationUpTo(skeleton, localPose, globalPose, node, stop);
  AlignBoneAxisOfNode(skeleton, referencePose, globalPose, node);
  LocalRotationsFromGlobalChain(skeleton, globalPose, localPose, node, stop);
}

void FoldUnmappedBoneChannels(const HumanoidDescription* description, HumanoidPose* pose) {
  float* c = pose->bodyChannels;
  // Looks at the mapping alone: a bone mapped to a node that fails NodeUsable is not folded.
  auto unmapped = [description](int32_t bone) { return description->boneNodes[bone] < 0; };
  auto move = [c](int into, int from, double factor) {
    c[into] = Fold(c[into], c[from], factor);
    // Cleared so that the movement is not counted twice; a second call then adds nothing.
    c[from] = 0.0f;
  };
  // Neck onto head, chest onto spine, each shoulder onto its upper arm.
  if (unmapped(9)) for (int i = 0; i < 3; ++i) move(9 + i, 6 + i, 1.0);
  // With 0.2 in channel 0 and 0.3 in channel 3, channel 0 becomes 0.5 and channel 3 becomes 0.
  if (unmapped(8)) for (int i = 0; i < 3; ++i) move(0 + i, 3 + i, 1.0);
  if (unmapped(11)) {
    // Only the shoulder's two channels move, each with its own factor; the other side uses the
    // same factors nine channels further on.
    move(36, 34, kShoulderFoldFirst);
    move(37, 35, kShoulderFoldSecond);
  }
  if (unmapped(12)) {
    move(45, 43, kShoulderFoldFirst);
    move(46, 44, kShoulderFoldSecond);
  }
}

Vector4f ApplyJointPostRotation(const HumanoidDescription* description, int32_t node, const Vector4f& rotation) {
  const JointAxes* axes = AxesOf(description, node);
  if (axes == nullptr) return rotation;
  return ToVector(NormalizeQuaternion(QuaternionMultiply(Load(rotation), Load(axes->postRotation))));
}

Vector4f RemoveJointPostRotation(const HumanoidDescription* description, int32_t node, const Vector4f& rotation) {
  const JointAxes* axes = AxesOf(description, node);
  if (axes == nullptr) return rotation;
  // Multiplying by the conjugate on the right cancels what ApplyJointPostRotation put there, given
  // a unit post-rotation.
  return ToVector(NormalizeQuaternion(QuaternionMultiply(Load(rotation), Conjugate(Load(axes->postRotation)))));
}

void ComputeTranslationOffsets(const HumanoidDescription* description, const SkeletonPose* globalPose,
                               const Vector4f* references, HumanoidPose* pose, SkeletonPose* workLocal,
                               SkeletonPose* workGlobal) {
  uint32_t count = PoseCount(globalPose);
  if (PoseCount(workLocal) < count) count = PoseCount(workLocal);
  if (PoseCount(workGlobal) < count) count = PoseCount(workGlobal);
  const Skeleton* skeleton = description->GetSkeleton();
  const SimdFloat4 lanes = PoseComputedLanes();
  const SimdFloat4 height = Splat(description->rootHeight);
  for (int32_t i = 0; i < kHumanoidTranslationOffsetCount; ++i) {
    // Written before the bones are looked up, so an offset whose bones do not resolve ends as
    // zero, not as an old value.
    pose->translationOffsets[i] = Vector4f{0, 0, 0, 0};
    const int32_t b = UsableBodyBoneNode(description, GetTranslationOffsetBone(i), count);
    const int32_t a = UsableBodyBoneNode(description, GetTranslationOffsetReferenceBone(i), count);
    if (a < 0 || b < 0) continue;
    // workLocal must come in holding a local pose. The globals of b's chain are rebuilt from it, b
    // is replaced by its real global transform, and the chain is turned back into local form, so
    // that later offsets start from the place b really has.
    LocalToGlobalUpTo(skeleton, workLocal, workGlobal, b, -1);
    workGlobal->Transforms()[b] = globalPose->Transforms()[b];
    GlobalToLocalChain(skeleton, workGlobal, workLocal, b, -1);
    const PoseTransform& reference = workGlobal->Transforms()[a];
    const SimdFloat4 rotation = Load(ApplyJointPostRotation(description, a, reference.rotation));
    const SimdFloat4 reciprocal = ScaleReciprocal(Load(reference.scale));
    const SimdFloat4 delta = Load(workGlobal->Transforms()[b].position) - Load(reference.position);
    // Expresses b's position in the post-rotated, unscaled frame of a and takes away the
    // reference. With 0.5 along an axis, a reference of 0.3 and a root height of 2, the stored
    // offset is (0.5 - 0.3) / 2 = 0.1.
    const SimdFloat4 offset = RotateVector(Conjugate(rotation), delta) * reciprocal - Load(references[i]);
    Store(pose->translationOffsets[i], Select(lanes, offset * ReciprocalTwiceRefined(height), offset));
  }
}

// Adds each move to the place b already has in localPose, so no references are needed. Results go
// back into localPose within the loop, so a later offset sees the earlier moves.
void ApplyTranslationOffsets(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose,
                             SkeletonPose* work) {
  uint32_t count = PoseCount(localPose);
  if (PoseCount(work) < count) count = PoseCount(work);
  const Skeleton* skeleton = description->GetSkeleton();
  const SimdFloat4 lanes = PoseComputedLanes();
  const SimdFloat4 height = Splat(description->rootHeight);
  for (int32_t i = 0; i < kHumanoidTranslationOffsetCount; ++i) {
    const int32_t b = UsableBodyBoneNode(description, GetTranslationOffsetBone(i), count);
    const int32_t a = UsableBodyBoneNode(description, GetTranslationOffsetReferenceBone(i), count);
    if (a < 0 || b < 0) continue;
    PoseTransform* w = work->Transforms();
    const int32_t parent = skeleton->Nodes()[a].parent;
    // An identity parent makes a's local transform serve as its global one, so the walk can stop
    // at a and need not go up to the root. It also supplies a valid parent for the last step when
    // b is a itself.
    if (parent >= 0 && static_cast<uint32_t>(parent) < count) w[parent] = PoseTransform::Identity();
    w[a] = localPose->Transforms()[a];
    if (b != a) LocalToGlobalUpTo(skeleton, localPose, work, b, a);
    const SimdFloat4 h = Load(ApplyJointPostRotation(description, a, w[a].rotation));
    // Runs the steps of ComputeTranslationOffsets backwards: height, scale, then rotation. At root
    // height 2 an offset of 0.1 becomes a move of 0.2 in the frame of a.
    const SimdFloat4 move = RotateVector(h, Load(w[a].scale) * (height * Load(pose->translationOffsets[i])));
    const SimdFloat4 position = Load(w[b].position);
    Store(w[b].position, Select(lanes, position + move, position));
    const int32_t bParent = skeleton->Nodes()[b].parent;
    // Back to local form against b's parent in the same work frame; a node without a parent has
    // the same local and global transform.
    localPose->Transforms()[b] =
        bParent >= 0 ? RelativeTransform(w[bParent], w[b]) : w[b];
  }
}
