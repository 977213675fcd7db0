/*
 * Moves node transforms between skeleton poses and an array of animated values, through bindings
 * that name one slot per part. Reading fills a whole transform, taking a fallback for unbound
 * parts, while writing leaves the values alone for them. The chain functions follow parent links
 * upwards, act on the way back down, and map each chain node to a main node to find its binding.
 * Removing the root motion builds on them: it reads the chain, rebuilds it under the motion
 * transform and writes it back.
 */
#include "animation/values/pose_value_transfers.h"

#include "animation/rig/skeleton_pose_operations.h"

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
  // The recursive call precedes the visit, so nothing is visited until the walk has reached the
  // top or stopNode. With parents 3 to 2 to 1 to 0, node 3 and stopNode 0 give the visits 1, 2, 3.
  if (node == -1 || node == stopNode) return;
  VisitChainDown(chain, chain->Nodes()[node].parent, stopNode, visit);
  visit(node);
}

// The sign is tested before the cast, because a negative slot would become a huge unsigned number.
// With count 4, slots -1 and 0 to 3 fit, while 4 and -2 do not.
bool SlotFits(int32_t slot, uint32_t count) { return slot == -1 || (slot >= 0 && static_cast<uint32_t>(slot) < count); }

}  // namespace

bool NodeBindingsFitValues(const NodeValueBinding* bindings, uint32_t nodeCount, const AnimatedValueArray& values) {
  // This comes before the null test so that an empty skeleton passes without bindings.
  if (nodeCount == 0) return true;
  if (bindings == nullptr) return false;
  for (uint32_t i = 0; i < nodeCount; ++i) {
    const NodeValueBinding& binding = bindings[i];
    if (!SlotFits(binding.position, values.positions.count) || !SlotFits(binding.rotation, values.rotations.count) ||
        !SlotFits(binding.scale, values.scales.count)) {
      return false;
    }
  }
  return true;
}

void ReadPoseFromValues(uint32_t nodeCount, const SkeletonPose* defaultPose, const AnimatedValueArray* values,
                        const NodeValueBinding* bindings, SkeletonPose* pose, const int32_t* skipList, bool skipRoot) {
  const PoseTransform* defaults = defaultPose->Transforms();
  PoseTransform* transforms = pose->Transforms();
  for (uint32_t i = skipRoot ? 1 : 0; i < nodeCount; ++i) {
    // A skipped node keeps whatever transform pose already held; it does not get the default.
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
    // Two index spaces meet here: n counts chain nodes, m main nodes. If chainToMain[2] is 5,
    // binding 5 and reference transform 5 fill chain transform 2.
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

void RemoveRootChainMotion(const RigDescription* rig, const NodeValueBinding* bindings, AnimatedValueArray* values,
                           const PoseTransform& motion, SkeletonPose* local, SkeletonPose* global) {
  const Skeleton* chain = rig->GetRootChainSkeleton();
  const int32_t* chainToMain = rig->rootChainToMainNodes.Elements();
  if (chain == nullptr || chainToMain == nullptr || chain->nodeCount < 2) return;
  const int32_t last = static_cast<int32_t>(chain->nodeCount) - 1;
  const SkeletonNode* nodes = chain->Nodes();
  PoseTransform* l = local->Transforms();
  PoseTransform* g = global->Transforms();
  // The chain's top is not read from the values: its default, or the identity.
  for (int32_t i = 0; i <= last; ++i) l[i] = PoseTransform::Identity();
  if (const SkeletonPose* defaults = rig->GetRootChainPose()) CopyPose(defaults, local);
  ReadChainPoseFromValues(chain, rig->GetReferencePose(), values, bindings, chainToMain, local, last, 0);
  PoseLocalToGlobal(chain, local, global);
  // Kept before the globals are rebuilt, as this is the placement the root node must still have
  // afterwards.
  const PoseTransform rootGlobal = g[last];
  g[0] = motion;
  // Each step reads its parent's new global, so parents need lower indices than their children.
  // The root node is left out because its global is fixed and its local is solved from it next.
  for (int32_t i = 1; i < last; ++i) g[i] = ComposeTransforms(g[nodes[i].parent], l[i]);
  l[last] = RelativeTransform(g[nodes[last].parent], rootGlobal);
  l[0] = PoseTransform::Identity();
  // Stopping at 0 keeps the top out of the values. The nodes between get back the locals read
  // above, so the motion shows only in the root node's bound parts.
  WriteChainPoseToValues(chain, local, bindings, chainToMain, values, last, 0);
}
