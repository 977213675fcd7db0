#include "animation/values/pose_value_transfers.h"

namespace {

// Each part of transform from its slot, or from fallback where the slot is -1.
void ReadBoundTransform(const AnimatedValueArray* values, const NodeValueBinding& binding, const PoseTransform& fallback,
                        PoseTransform* transform) {
  transform->position = binding.position != -1 ? values->Positions()[binding.position] : fallback.position;
  transform->rotation = binding.rotation != -1 ? values->Rotations()[binding.rotation] : fallback.rotation;
  transform->scale = binding.scale != -1 ? values->Scales()[binding.scale] : fallback.scale;
}

void WriteBoundTransform(const PoseTransform& transform, const NodeValueBinding& binding, AnimatedValueArray* values) {
  if (binding.position != -1) values->Positions()[binding.position] = transform.position;
  if (binding.rotation != -1) values->Rotations()[binding.rotation] = transform.rotation;
  if (binding.scale != -1) values->Scales()[binding.scale] = transform.scale;
}

// Visits node's chain parents first, ending above stopNode.
template <typename Visit>
void VisitChainDown(const Skeleton* chain, int32_t node, int32_t stopNode, Visit&& visit) {
  if (node == -1 || node == stopNode) return;
  VisitChainDown(chain, chain->Nodes()[node].parent, stopNode, visit);
  visit(node);
}

}  // namespace

void ReadPoseFromValues(uint32_t nodeCount, const SkeletonPose* defaultPose, const AnimatedValueArray* values,
                        const NodeValueBinding* bindings, SkeletonPose* pose, const int32_t* skipList, bool skipRoot) {
  const PoseTransform* defaults = defaultPose->Transforms();
  PoseTransform* transforms = pose->Transforms();
  for (uint32_t i = skipRoot ? 1 : 0; i < nodeCount; ++i) {
    if (skipList != nullptr && skipList[i] != -1) continue;
    ReadBoundTransform(values, bindings[i], defaults[i], &transforms[i]);
  }
}

void WritePoseToValues(const Skeleton* skeleton, const SkeletonPose* pose, const NodeValueBinding* bindings,
                       AnimatedValueArray* values) {
  const PoseTransform* transforms = pose->Transforms();
  for (uint32_t i = 0; i < skeleton->nodeCount; ++i) WriteBoundTransform(transforms[i], bindings[i], values);
}

void ReadChainPoseFromValues(const Skeleton* rootChainSkeleton, const SkeletonPose* referencePose,
                             const AnimatedValueArray* values, const NodeValueBinding* bindings,
                             const int32_t* chainToMain, SkeletonPose* chainPose, int32_t node, int32_t stopNode) {
  VisitChainDown(rootChainSkeleton, node, stopNode, [&](int32_t n) {
    const int32_t m = chainToMain[n];
    ReadBoundTransform(values, bindings[m], referencePose->Transforms()[m], &chainPose->Transforms()[n]);
  });
}

void WriteChainPoseToValues(const Skeleton* rootChainSkeleton, const SkeletonPose* chainPose,
                            const NodeValueBinding* bindings, const int32_t* chainToMain, AnimatedValueArray* values,
                            int32_t node, int32_t stopNode) {
  VisitChainDown(rootChainSkeleton, node, stopNode, [&](int32_t n) {
    WriteBoundTransform(chainPose->Transforms()[n], bindings[chainToMain[n]], values);
  });
}
