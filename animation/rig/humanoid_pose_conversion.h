// Conversion between a humanoid pose and the human skeleton of a HumanoidDescription: channels to
// node rotations and back (body and hands), the re-expression of one bone through its channels, the
// folding of channels of unmapped optional bones, the translation offsets to node positions and
// back, and the post-rotation of a node's joint axes. Every node read from the description is
// checked against the human skeleton and the poses (and its joint-axes index against the axes):
// an entry out of range is skipped like an unmapped bone, never read past.
#pragma once

#include <cstdint>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/rig_description.h"

// The node of body bone 0..23 when it can be used with poses of count transforms: inside the human
// skeleton and the pose, its joint-axes index -1 or inside the axes; else -1.
int32_t UsableBodyBoneNode(const HumanoidDescription* description, int32_t bone, uint32_t poseCount);

void ChannelsToSkeletonPose(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose);
void BodyBoneChannelsToRotation(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose,
                                int32_t bone);
void HandChannelsToSkeletonPose(const HandDescription* hand, const Skeleton* humanSkeleton, const float* handChannels,
                                SkeletonPose* localPose);
void SkeletonPoseToChannels(const HumanoidDescription* description, const SkeletonPose* localPose, HumanoidPose* pose);
void SkeletonPoseToBodyBoneChannels(const HumanoidDescription* description, const SkeletonPose* localPose,
                                    HumanoidPose* pose, int32_t bone);
void SkeletonPoseToHandChannels(const HandDescription* hand, const Skeleton* humanSkeleton, const SkeletonPose* localPose,
                                float* handChannels, float offset);
// Replaces the bone's rotation by what its channels express (kept in pose), then re-aligns its
// bone axis with referencePose and recomputes the chain's locals up to stopBone's node.
void ReexpressBodyBone(const HumanoidDescription* description, const SkeletonPose* referencePose, HumanoidPose* pose,
                       SkeletonPose* globalPose, SkeletonPose* localPose, int32_t bone, int32_t stopBone);
void FoldUnmappedBoneChannels(const HumanoidDescription* description, HumanoidPose* pose);

// rotation x the node's joint post-rotation (or its conjugate), normalised; a node without
// usable joint axes leaves the rotation.
Vector4f ApplyJointPostRotation(const HumanoidDescription* description, int32_t node, const Vector4f& rotation);
Vector4f RemoveJointPostRotation(const HumanoidDescription* description, int32_t node, const Vector4f& rotation);

// references holds seven offsets subtracted from the measured ones; the work poses are scratch of
// the human skeleton's node count.
void ComputeTranslationOffsets(const HumanoidDescription* description, const SkeletonPose* globalPose,
                               const Vector4f* references, HumanoidPose* pose, SkeletonPose* workLocal,
                               SkeletonPose* workGlobal);
void ApplyTranslationOffsets(const HumanoidDescription* description, const HumanoidPose* pose, SkeletonPose* localPose,
                             SkeletonPose* work);
