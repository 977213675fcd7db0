/*
 * Ties the nodes of a rig's skeleton to the live transforms under a root, so that a pose can be
 * read from them and written back. Binding marks the wanted nodes, swaps each marker for a
 * collected transform, clears the markers left over, reads a starting pose and registers a
 * destruction callback on each bound transform. The node arrays share one index, the skeleton
 * node, and a null transform means that the node is unbound and is skipped. Reading and writing
 * need a live binding, and releasing it with the allocator that made it ends its use. The
 * remaining functions answer questions about human bones, scaled nodes and single pose channels.
 */
#include "animation/bindings/rig_value_bindings.h"

#include <cstring>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/bound_value_set.h"
#include "animation/clips/fixed_controller_names.h"
#include "animation/rig/rotation_decomposition.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// Marks the nodes to bind while the bindings are made; never a transform's address.
TransformComponent* const kNodeWanted = reinterpret_cast<TransformComponent*>(uintptr_t{1});
constexpr uint32_t kBoundNodesFlags = 3;

// Linear search in which the first match wins; -1 means that the id is absent or the skeleton has
// no identifiers.
int32_t NodeOfId(const Skeleton& skeleton, uint32_t id) {
  const uint32_t* ids = skeleton.Identifiers();
  for (uint32_t i = 0; ids != nullptr && i < skeleton.nodeCount; ++i) {
    if (ids[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

// The user data is the binding itself, so its address must stay fixed while callbacks are
// registered. Clearing the slot makes later reads, writes and the release skip the destroyed
// transform.
void OnBoundNodeEvent(void* userData, Object* object, int32_t eventCode) {
  if (eventCode != kObjectEventDestroyed) return;
  auto* bindings = static_cast<SkeletonTransformBindings*>(userData);
  for (uint32_t i = 0; i < bindings->nodeCount; ++i) {
    if (bindings->nodeTransforms[i] == object) bindings->nodeTransforms[i] = nullptr;
  }
}

}  // namespace

// A human description alone is not enough: its own skeleton must exist and have at least one node.
bool SkeletonHasHumanMapping(const RigDescription* rig) {
  if (rig == nullptr) return false;
  const HumanoidDescription* human = rig->GetHuman();
  const Skeleton* skeleton = human != nullptr ? human->skeleton.Get<Skeleton>() : nullptr;
  return skeleton != nullptr && skeleton->nodeCount > 0;
}

// Goes through two tables: with mainToHumanNodes[5] == 2, node 5 is a bone if some boneNodes entry
// is 2. Nodes outside the table give false.
bool IsHumanBoneNode(const RigDescription& rig, int32_t node) {
  if (!SkeletonHasHumanMapping(&rig) || node < 0 || static_cast<uint32_t>(node) >= rig.mainToHumanNodes.count) {
    return false;
  }
  const int32_t humanNode = rig.mainToHumanNodes.Elements()[node];
  // A node without a human counterpart must stop here, or its negative index could match a
  // negative entry in boneNodes.
  if (humanNode < 0) return false;
  const HumanoidDescription* human = rig.GetHuman();
  for (int bone = 0; bone < kBodyBoneCount; ++bone) {
    if (human->boneNodes[bone] == humanNode) return true;
  }
  return false;
}

// The mask needs one byte per skeleton node, and stays untouched when there is no skeleton. A node
// is set if it has a scale binding or its parent is set, but human bones are cleared. In a chain
// 0-1-2-3 with scale bound on 1 and node 2 a human bone, the result is 0, 1, 0, 0: the cleared
// bone also stops the inheritance.
void BuildScaledNodeMask(const RigDescription& rig, const ClipBindingSet& set, uint8_t* mask) {
  const Skeleton* skeleton = rig.GetSkeleton();
  if (skeleton == nullptr || mask == nullptr) return;
  const uint32_t count = skeleton->nodeCount;
  std::memset(mask, 0, count);
  for (uint32_t i = 0; i < set.transformBindingCount; ++i) {
    if (set.transformBindings[i].channel != kTransformChannelScale) continue;
    const int32_t node = NodeOfId(*skeleton, set.transformBindings[i].pathHash);
    if (node >= 0) mask[node] = 1;
  }
  const SkeletonNode* nodes = skeleton->Nodes();
  const bool human = SkeletonHasHumanMapping(&rig);
  // Starts at 1, so node 0 keeps whatever its own scale binding gave it.
  for (uint32_t i = 1; nodes != nullptr && i < count; ++i) {
    const int32_t parent = nodes[i].parent;
    if (human && IsHumanBoneNode(rig, static_cast<int32_t>(i))) {
      mask[i] = 0;
    } else if (parent >= 0 && static_cast<uint32_t>(parent) < i && mask[parent] == 1) {
      mask[i] = 1;  // parents come before their children
    }
  }
}

// Returns the number of floats written, so out needs room for four. An unknown channel returns 0
// and leaves out untouched.
uint32_t ReadPoseChannel(const PoseTransform& transform, uint32_t channel, float* out) {
  switch (channel) {
    case kTransformChannelPosition:
      std::memcpy(out, &transform.position, 3 * sizeof(float));
      return 3;
    case kTransformChannelRotation:
      std::memcpy(out, &transform.rotation, 4 * sizeof(float));
      return 4;
    case kTransformChannelScale:
      std::memcpy(out, &transform.scale, 3 * sizeof(float));
      return 3;
    case kTransformChannelEuler: {
      Vector4f angles;
      Store(angles, DecomposeRotation(Load(transform.rotation), 0));
      std::memcpy(out, &angles, 3 * sizeof(float));
      return 3;
    }
    default:
      return 0;
  }
}

namespace {

SkeletonTransformBindings* BindNodeTransforms(TransformComponent& root, const RigDescription& rig,
                                              BlobAllocator& allocator, bool directChildrenOnly) {
  const Skeleton* skeleton = rig.GetSkeleton();
  const uint32_t nodeCount = skeleton != nullptr ? skeleton->nodeCount : 0;
  const NodeIdList ids{skeleton != nullptr ? skeleton->Identifiers() : nullptr, nodeCount};
  DynamicArray<CollectedTransform> collected;
  collected.tag = kMemoryTagBindingLists;
  auto* bindings = static_cast<SkeletonTransformBindings*>(
      allocator.Allocate(sizeof(SkeletonTransformBindings), alignof(SkeletonTransformBindings)));
  bool ok = bindings != nullptr && CollectTransformsUnder(root, &ids, collected);
  // Zeroed even when collecting failed, because the release below reads the array pointers and the
  // node count.
  if (bindings != nullptr) std::memset(bindings, 0, sizeof(SkeletonTransformBindings));
  if (ok && nodeCount > 0) {
    bindings->nodeTransforms =
        static_cast<TransformComponent**>(allocator.Allocate(nodeCount * sizeof(TransformComponent*), alignof(void*)));
    bindings->pose = static_cast<PoseTransform*>(allocator.Allocate(nodeCount * sizeof(PoseTransform), 16));
    ok = bindings->nodeTransforms != nullptr && bindings->pose != nullptr;
  }
  if (!ok) {
    collected.FreeStorage();
    if (bindings != nullptr) ReleaseTransformBinding(bindings, allocator);
    ENGINE_REPORT(kReportMemoryError, "Could not bind the skeleton nodes of an animated object");
    return nullptr;
  }
  // Set only after both arrays exist, so a failed bind releases with a count of 0 and never walks
  // uninitialised slots.
  bindings->nodeCount = nodeCount;
  Entity* owner = root.GetOwner();
  bindings->ownerId = owner != nullptr ? GetGlobalObjectIdOf(owner) : 0;
  for (uint32_t i = 0; i < nodeCount; ++i) {
    bindings->pose[i] = PoseTransform::Identity();
    // Without a human mapping every node is wanted.
    bindings->nodeTransforms[i] = SkeletonHasHumanMapping(&rig) ? nullptr : kNodeWanted;
  }
  if (SkeletonHasHumanMapping(&rig)) {
    const SkeletonNode* nodes = skeleton->Nodes();
    // Marks the rig's root node and all its ancestors: from node 2 with parents 1 and 0, it marks
    // 2, 1, 0 and stops at parent -1.
    for (int32_t node = rig.rootNodeIndex; node >= 0 && static_cast<uint32_t>(node) < nodeCount;
         node = nodes[node].parent) {
      bindings->nodeTransforms[node] = kNodeWanted;
      if (nodes[node].parent >= node) break;  // parents come first; anything else is damage
    }
    for (uint32_t i = 0; i < nodeCount; ++i) {
      if (IsHumanBoneNode(rig, static_cast<int32_t>(i))) bindings->nodeTransforms[i] = kNodeWanted;
    }
  }
  for (const CollectedTransform& record : collected) {
    // Filling a slot replaces its marker, so the first accepted transform for a node wins and
    // later duplicates are skipped.
    if (record.nodeIndex < 0 || bindings->nodeTransforms[record.nodeIndex] != kNodeWanted) continue;
    // A rejected transform leaves the marker in place, so a later direct child can still take the
    // node.
    if (directChildrenOnly && record.transform->GetParent() != &root) continue;
    bindings->nodeTransforms[record.nodeIndex] = record.transform;
    bindings->flags = kBoundNodesFlags;
  }
  // Markers must be gone before the pose is read, since every non-null slot is dereferenced from
  // here on.
  for (uint32_t i = 0; i < nodeCount; ++i) {
    if (bindings->nodeTransforms[i] == kNodeWanted) bindings->nodeTransforms[i] = nullptr;
  }
  collected.FreeStorage();
  // Unbound nodes keep the identity pose set above.
  if (nodeCount > 0) ReadBoundTransforms(*bindings, bindings->pose);
  for (uint32_t i = 0; i < nodeCount; ++i) {
    TransformComponent* transform = bindings->nodeTransforms[i];
    if (transform != nullptr && !transform->HasEventCallback(&OnBoundNodeEvent, bindings)) {
      transform->AddEventCallback(&OnBoundNodeEvent, bindings);
    }
  }
  return bindings;
}

}  // namespace

SkeletonTransformBindings* BindTransforms(TransformComponent& root, const RigDescription& rig, BlobAllocator& allocator) {
  return BindNodeTransforms(root, rig, allocator, false);
}

// Binds only transforms whose parent is the root itself; deeper matches stay unbound.
SkeletonTransformBindings* BindExposedTransforms(TransformComponent& root, const RigDescription& rig,
                                                 BlobAllocator& allocator) {
  return BindNodeTransforms(root, rig, allocator, true);
}

// Overwrites position and rotation only, so scale and the entries of unbound nodes keep what the
// caller put there.
void ReadBoundTransforms(SkeletonTransformBindings& bindings, PoseTransform* pose) {
  for (uint32_t i = 0; i < bindings.nodeCount; ++i) {
    const TransformComponent* transform = bindings.nodeTransforms[i];
    if (transform == nullptr) continue;
    const Float3 p = transform->GetLocalPosition();
    const Quat q = transform->GetLocalRotation();
    pose[i].position = Vector4f{p.x, p.y, p.z, 0};
    pose[i].rotation = Vector4f{q.x, q.y, q.z, q.w};
  }
}

// Scale is not written. With skipRoot the loop starts at node 1, leaving the transform of node 0
// as it is.
void WriteBoundTransforms(const SkeletonTransformBindings& bindings, const PoseTransform* pose, bool skipRoot) {
  for (uint32_t i = skipRoot ? 1 : 0; i < bindings.nodeCount; ++i) {
    TransformComponent* transform = bindings.nodeTransforms[i];
    if (transform == nullptr) continue;
    const Vector4f& p = pose[i].position;
    const Vector4f& q = pose[i].rotation;
    transform->SetLocalPositionQuiet(Float4{p.x, p.y, p.z, p.w});
    transform->SetLocalRotationQuiet(Quat{q.x, q.y, q.z, q.w});
  }
}

// Callbacks come off before the memory is freed, since they hold the binding's address. Also
// accepts null and the partly built binding of a failed bind.
void ReleaseTransformBinding(SkeletonTransformBindings* bindings, BlobAllocator& allocator) {
  if (bindings == nullptr) return;
  for (uint32_t i = 0; bindings->nodeTransforms != nullptr && i < bindings->nodeCount; ++i) {
    if (TransformComponent* transform = bindings->nodeTransforms[i]) {
      transform->RemoveEventCallback(&OnBoundNodeEvent, bindings);
    }
  }
  BlobAllocator::FreeIfPresent(bindings->nodeTransforms, allocator);
  BlobAllocator::FreeIfPresent(bindings->pose, allocator);
  allocator.Free(bindings);
}
