/*
 * Takes a skeleton's bone transforms out of an entity's hierarchy and puts them back, and writes
 * local poses into a transform hierarchy without messages. Removal and restoration both start from
 * FindBoneTransformContext and are gated by the component's bindToTransforms, 1 for removal and 0
 * for restoration; each switches it as its last step, so the two alternate. Bones are matched to
 * skeleton nodes by the hash of their path below the skeleton root. Removal saves no poses:
 * restoration works from the skeleton asset and applies its pose through SetLocalTRSQuiet.
 */
#include "animation/rig/bone_transforms.h"

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_root_search.h"
#include "foundation/text/path_text.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_hierarchy.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

// Leaves w out: positions and scales use three lanes, so a difference in the fourth is no change.
bool SameXyz(const Float4& a, const Float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

bool SetLocalTRSQuiet(TransformHierarchy* hierarchy, int32_t node, const Float4& position, const Quat& rotation,
                      const Float4& scale) {
  // A copy, not a reference, because SetNodePose overwrites this slot and the old values are
  // needed below. Comparing against the stored pose means a rotation of (0, 0, 0, 2) over a stored
  // (0, 0, 0, 1) counts as unchanged once normalised.
  const NodePose before = hierarchy->poses[node];
  // Stores the pose and refreshes the scale-dependent type bits.
  TransformHierarchy::SetNodePose(hierarchy, node, position, NormalizeOrIdentity(rotation), scale);
  const NodePose& after = hierarchy->poses[node];
  const bool positionChanged = !SameXyz(before.position, after.position);
  const bool rotationChanged = !SameQuat(before.rotation, after.rotation);
  const bool scaleChanged = !SameXyz(before.scale, after.scale);
  if (!positionChanged && !rotationChanged && !scaleChanged) return false;
  // Position systems are in the mask for every kind of change, since turning or scaling a node
  // also moves what hangs below it.
  uint32_t mask = hierarchy->positionSystems;
  if (rotationChanged || scaleChanged) mask |= hierarchy->rotationSystems;
  if (scaleChanged) mask |= hierarchy->scaleSystems;
  TransformHierarchy::MarkSystemsChanged(hierarchy, node, mask);
  return true;
}

namespace {

// Borrowed pointers for the length of one call; nothing here is owned or released.
struct BoneTransformContext {
  ControllerAnimationComponent* component;
  SkeletonAsset* asset;
  const Skeleton* skeleton;
  TransformComponent* root;  // the transform that plays the skeleton's root
};

// The component, its skeleton and the root transform; false when any is missing.
bool FindBoneTransformContext(Entity* entity, BoneTransformContext* out) {
  if (entity == nullptr) return false;
  Component* found = FindComponentOfType(entity, &ControllerAnimationComponent::typeInfo);
  if (found == nullptr) return false;
  auto* component = static_cast<ControllerAnimationComponent*>(found);
  Object* asset = ResolveComponentReference(component->skeletonAsset);
  // The type is checked first because the static_cast below verifies nothing.
  if (asset == nullptr || !IsA(asset, &SkeletonAsset::typeInfo)) return false;
  auto* skeletonAsset = static_cast<SkeletonAsset*>(asset);
  const RigDescription* description = skeletonAsset->GetRigDescription();
  const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
  TransformComponent* root = component->GetBindRoot();
  // The output is written only after this last check, so a failed search leaves the caller's
  // context as it was.
  if (skeleton == nullptr || root == nullptr) return false;
  *out = BoneTransformContext{component, skeletonAsset, skeleton, root};
  return true;
}

// Linear search for the first node with this identifier, or -1. Callers run it for each transform
// or bone hash, so their cost grows with nodes times bones.
int32_t FindNodeById(const Skeleton& skeleton, uint32_t id) {
  const uint32_t* ids = skeleton.Identifiers();
  for (uint32_t i = 0; i < skeleton.nodeCount; ++i) {
    if (ids[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

// The caller owns the returned list and releases it with FreeStorage.
DynamicArray<Component*> SkinnedRenderersBelow(Entity* entity) {
  DynamicArray<Component*> renderers;
  renderers.tag = kMemoryTagDefault;
  CollectComponentsOfTypeRecursive(entity, true, &SkinnedRenderer::typeInfo, renderers);
  return renderers;
}

// The transforms below transform that are bones (their path below the skeleton root is a node
// identifier), in depth-first pre-order; the first non-bone of each branch is an attachment and is
// not walked into.
void CollectBones(const Skeleton& skeleton, TransformComponent& transform, uint32_t hash,
                  DynamicArray<TransformComponent*>& bones) {
  for (size_t c = 0; c < transform.GetChildCount(); ++c) {
    TransformComponent* child = transform.GetChild(c);
    const Entity* owner = child->GetOwner();
    // The hash passed down is the running CRC state before its final inversion, so a child's name
    // can be appended without hashing the whole path again. Its complement is the finished
    // identifier that the skeleton stores. The walk starts from ~0u, the state of the empty path,
    // which keeps the root's own name out of every path.
    const uint32_t childHash = PathHashAppend(hash, owner != nullptr ? owner->GetName() : "");
    if (FindNodeById(skeleton, ~childHash) < 0) continue;
    bones.PushBack(child);
    CollectBones(skeleton, *child, childHash, bones);
  }
}

// Lists the transform itself, then its descendants, parents before children. RemoveBoneTransforms
// walks the list backwards and depends on this order.
void CollectSubtree(TransformComponent* transform, DynamicArray<TransformComponent*>& out) {
  out.PushBack(transform);
  for (size_t c = 0; c < transform->GetChildCount(); ++c) CollectSubtree(transform->GetChild(c), out);
}

bool Contains(const DynamicArray<TransformComponent*>& list, const TransformComponent* transform) {
  for (const TransformComponent* each : list) {
    if (each == transform) return true;
  }
  return false;
}

CoreString NodePath(SkeletonAsset& asset, uint32_t id) {
  const CoreString* path = asset.GetNameTable().Find(id);
  return path != nullptr ? *path : CoreString();
}

// The transform at path below root (root itself for the empty path).
TransformComponent* TransformAtPath(TransformComponent& root, const CoreString& path) {
  return path.Size() == 0 ? &root : root.FindChildByPath(path.CStr(), false);
}

}  // namespace

void RemoveBoneTransforms(Entity* entity, const char* const* exposedNames, size_t exposedCount) {
  BoneTransformContext context{};
  if (!FindBoneTransformContext(entity, &context) || context.component->bindToTransforms != 1) return;
  TransformComponent* root = context.root;
  Entity* rootEntity = root->GetOwner();

  // Skinned meshes stand where their root bone stood and let go of their bones.
  DynamicArray<Component*> renderers = SkinnedRenderersBelow(rootEntity);
  for (Component* each : renderers) {
    auto* renderer = static_cast<SkinnedRenderer*>(each);
    Object* bone = ResolveComponentReference(renderer->GetRootBone());
    TransformComponent* own = GetTransformOfEntity(renderer->GetOwner());
    if (bone != nullptr && IsA(bone, &TransformComponent::typeInfo) && own != nullptr) {
      auto* boneTransform = static_cast<TransformComponent*>(bone);
      // Has to happen before the root bone reference is cleared and before bones are moved or
      // destroyed, since the world pose is read from that bone. A renderer whose root bone does
      // not resolve stays where it is.
      own->SetWorldPositionAndRotation(boneTransform->GetWorldPosition(), boneTransform->GetWorldRotation());
    }
    renderer->SetRootBone(0);
    renderer->SetBones(nullptr, 0);
  }
  renderers.FreeStorage();

  // Every bone goes directly under the root keeping where it is; attachments follow their bone.
  DynamicArray<TransformComponent*> bones;
  bones.tag = kMemoryTagDefault;
  // The whole list is gathered before the first bone moves, because SetParent changes the child
  // lists that CollectBones walks by index.
  CollectBones(*context.skeleton, *root, ~0u, bones);
  for (TransformComponent* bone : bones) {
    if (bone->GetParent() != root) bone->SetParent(root, kSetParentKeepWorldPose);
  }
  bones.FreeStorage();
  context.component->Unbind();

  // Kept: transforms whose entity carries more than its transform, the exposed ones, and the parents
  // of everything kept. The rest goes, deepest first.
  TransformComponent* own = GetTransformOfEntity(entity);
  DynamicArray<TransformComponent*> all;
  all.tag = kMemoryTagDefault;
  CollectSubtree(own, all);
  DynamicArray<TransformComponent*> kept;
  kept.tag = kMemoryTagDefault;
  for (TransformComponent* each : all) {
    if (each->GetOwner() != nullptr && each->GetOwner()->GetComponentCount() > 1) kept.PushBack(each);
  }
  // These names are looked up after the flattening, when a path such as "Hips/Spine/Hand" no
  // longer describes where the bone stands, so only "Hand" is searched for. Null names and names
  // that match nothing are passed over.
  for (size_t i = 0; i < exposedCount; ++i) {
    if (exposedNames == nullptr || exposedNames[i] == nullptr) continue;
    const CoreString name = GetLastPathComponent(CoreString(exposedNames[i]));
    TransformComponent* exposed = own->FindChildByPath(name.CStr(), false);
    if (exposed != nullptr && !Contains(kept, exposed)) kept.PushBack(exposed);
  }
  // Going backwards reaches children before parents, so a parent added here is itself visited
  // later in the same pass and adds its own parent. For A/B/C with only C kept, C adds B and then
  // B adds A. The walk stops at the entity's own transform and so does not reach above it.
  for (size_t i = all.size; i-- > 0;) {
    TransformComponent* each = all[i];
    if (each == own || !Contains(kept, each)) continue;
    if (TransformComponent* parent = each->GetParent(); parent != nullptr && !Contains(kept, parent)) {
      kept.PushBack(parent);
    }
  }
  // Backwards again, so a descendant is destroyed before its ancestor. The other way round,
  // destroying a parent would take its children along and leave later entries of the list
  // dangling.
  for (size_t i = all.size; i-- > 0;) {
    if (!Contains(kept, all[i]) && all[i]->GetOwner() != nullptr) DestroyObject(all[i]->GetOwner(), false);
  }
  all.FreeStorage();
  kept.FreeStorage();
  SetBindToTransforms(*context.component, 0);
}

void RestoreBoneTransforms(Entity* entity) {
  BoneTransformContext context{};
  if (!FindBoneTransformContext(entity, &context) || context.component->bindToTransforms != 0) return;
  TransformComponent* root = context.root;
  const Skeleton& skeleton = *context.skeleton;
  const RigDescription* description = context.asset->GetRigDescription();
  // May end up null when the rig has neither pose; the bones are then still created and parented.
  const SkeletonPose* pose = description->GetScenePose() != nullptr ? description->GetScenePose()
                                                                     : description->GetReferencePose();
  // Starts at 1 because node 0 is the skeleton root, which the root transform already plays.
  for (uint32_t i = 1; i < skeleton.nodeCount; ++i) {
    const CoreString path = NodePath(*context.asset, skeleton.Identifiers()[i]);
    const CoreString name = GetLastPathComponent(path);
    TransformComponent* bone = root->FindDescendantByName(name.CStr());
    if (bone == nullptr) {
      Entity* made = CreateEntityWithFlags(name, true, 0, "TransformComponent", nullptr);
      bone = made != nullptr ? GetTransformOfEntity(made) : nullptr;
      if (bone == nullptr) continue;  // the creation reported
    }
    // For "Hips/Spine" this looks up "Hips", which is found if its node came earlier in the loop
    // or its transform was already in place. A bone whose parent cannot be found goes under the
    // root.
    TransformComponent* parent = TransformAtPath(*root, DeleteLastPathComponent(path));
    if (parent == nullptr) parent = root;
    if (bone->GetParent() != parent && bone != parent) bone->SetParent(parent, kSetParentKeepWorldPose);
    // A pose can hold fewer transforms than the skeleton has nodes; the bones beyond its end keep
    // the placement they have.
    if (pose != nullptr && i < pose->count) {
      const PoseTransform& local = pose->Transforms()[i];
      // Taken after the reparenting, since a transform's place in a hierarchy depends on its
      // parent, and the local pose written next is relative to that parent.
      const TransformHierarchyNode node = bone->GetHierarchyNode();
      SetLocalTRSQuiet(node.hierarchy, node.nodeIndex,
                       Float4{local.position.x, local.position.y, local.position.z, 0},
                       Quat{local.rotation.x, local.rotation.y, local.rotation.z, local.rotation.w},
                       Float4{local.scale.x, local.scale.y, local.scale.z, 0});
    }
  }

  // Skinned meshes find their root bone and bones again by the nodes of their bone hashes.
  DynamicArray<Component*> renderers = SkinnedRenderersBelow(root->GetOwner());
  DynamicArray<GlobalObjectId> boneIds;
  boneIds.tag = kMemoryTagDefault;
  for (Component* each : renderers) {
    auto* renderer = static_cast<SkinnedRenderer*>(each);
    const Mesh* mesh = renderer->GetMesh();
    if (mesh == nullptr) continue;
    TransformComponent* own = GetTransformOfEntity(renderer->GetOwner());
    if (mesh->rootBoneNameHash != 0) {
      const int32_t node = FindNodeById(skeleton, mesh->rootBoneNameHash);
      TransformComponent* bone =
          node >= 0 ? TransformAtPath(*root, NodePath(*context.asset, skeleton.Identifiers()[node])) : nullptr;
      // A renderer that sits on the root bone's own transform is not made to refer to itself.
      if (bone != nullptr && bone != own) renderer->SetRootBone(bone->GetObjectId());
    }
    // One id list is resized and refilled for each renderer. If it cannot grow, this renderer is
    // passed over and the others still get their bones.
    if (!ResizeArrayElements(boneIds, mesh->boneNameHashes.size, kMemoryTagDefault)) continue;
    // Position b must stay matched to the mesh's hash b, so a bone that is not found gets id 0
    // instead of being left out: three hashes with the second unknown give {id, 0, id}.
    for (size_t b = 0; b < mesh->boneNameHashes.size; ++b) {
      const int32_t node = FindNodeById(skeleton, mesh->boneNameHashes[b]);
      TransformComponent* bone =
          node >= 0 ? TransformAtPath(*root, NodePath(*context.asset, skeleton.Identifiers()[node])) : nullptr;
      boneIds[b] = bone != nullptr ? bone->GetObjectId() : 0;
    }
    renderer->SetBones(boneIds.data, boneIds.size);
  }
  boneIds.FreeStorage();
  renderers.FreeStorage();
  SetBindToTransforms(*context.component, 1);
}
