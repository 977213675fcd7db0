// What the bound values of a clip set ask of a rig: whether a main-skeleton node is a human bone
// (the humanoid pose drives those), the mask of nodes an animated scale reaches, and the channels of
// a pose transform. Also the binding of a rig's nodes to the transforms under a controller, through
// which the evaluated pose is read from and written into the scene.
#pragma once

#include <cstdint>

#include "animation/bindings/clip_binding_set.h"
#include "animation/rig/rig_description.h"
#include "serialization/archives/blob_allocator.h"

class TransformComponent;

// A human description whose skeleton has nodes.
bool SkeletonHasHumanMapping(const RigDescription* rig);
bool IsHumanBoneNode(const RigDescription& rig, int32_t node);
// One byte per main-skeleton node: 1 where the node's scale is animated or its parent's is (human
// bones excepted, they break the chain).
void BuildScaledNodeMask(const RigDescription& rig, const ClipBindingSet& set, uint8_t* mask);
// The floats of a channel of a pose transform (4: Euler angles in order 0); the count, 0 for another
// channel.
uint32_t ReadPoseChannel(const PoseTransform& transform, uint32_t channel, float* out);

struct SkeletonTransformBindings {
  uint32_t nodeCount;
  TransformComponent** nodeTransforms;  // null where the node is not driven
  uint32_t flags;                       // 3 when some node is bound
  GlobalObjectId ownerId;
  PoseTransform* pose;  // one per node
};

// Ties the main skeleton's nodes to the transforms under root by path hash (with a human mapping
// only the human root, its ancestors and the human bones), and reads their pose. Null (reported)
// when memory runs out.
SkeletonTransformBindings* BindTransforms(TransformComponent& root, const RigDescription& rig, BlobAllocator& allocator);
// The same for a skeleton kept in its pose: only the named transforms directly below root are bound.
SkeletonTransformBindings* BindExposedTransforms(TransformComponent& root, const RigDescription& rig,
                                                 BlobAllocator& allocator);
void ReadBoundTransforms(SkeletonTransformBindings& bindings, PoseTransform* pose);
void WriteBoundTransforms(const SkeletonTransformBindings& bindings, const PoseTransform* pose, bool skipRoot);
void ReleaseTransformBinding(SkeletonTransformBindings* bindings, BlobAllocator& allocator);
