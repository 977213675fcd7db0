/*
 * Hands the place of one transform in the tree over to another by editing parent pointers and
 * children arrays directly. The local pose is read and both storage blocks are released first, the
 * links are moved next, and only then is new storage built, which the pose is finally written
 * into. That order matters, because node storage mirrors the links.
 */
#include "objects/transforms/transform_link_moves.h"

#include "objects/entities/component_requirements.h"
#include "objects/transforms/transform.h"

namespace {

LayoutOffsetSetter gLayoutOffsetSetter = nullptr;

// Shifts the later entries down so that sibling order is kept; index must be below the size.
void RemoveEntry(DynamicArray<TransformComponent*>& array, size_t index) {
  for (size_t i = index + 1; i < array.size; ++i) array[i - 1] = array[i];
  --array.size;
}

}  // namespace

void SetLayoutOffsetSetter(LayoutOffsetSetter setter) { gLayoutOffsetSetter = setter; }

void MoveTransformLinks(TransformComponent* from, TransformComponent* to, bool copyPose) {
  from->EnsureHierarchy();
  to->EnsureHierarchy();
  // Poses live in the node storage, so they have to be read before it is released.
  const Float3 position = from->GetLocalPosition();
  const Quat rotation = from->GetLocalRotation();
  const Float3 scale = from->GetLocalScale();
  from->ReleaseHierarchy();
  to->ReleaseHierarchy();

  SceneRecord* fromScene = from->GetScene();
  SceneRecord* toScene = to->GetScene();
  // A transform that ends with a parent is no scene root, so only a parentless pair moves lists.
  if (fromScene != nullptr && fromScene != toScene && from->GetParent() == nullptr && to->GetParent() == nullptr) {
    // The same list link is added to the other scene next, so it must leave its current list
    // first.
    if (toScene != nullptr) SceneRootList::Remove(to->GetSceneRootLink());
    SceneRootList::Add(fromScene, to->GetSceneRootLink());
  }

  if (TransformComponent* parent = from->GetParent()) {
    from->SetParentPointer(nullptr);
    DynamicArray<TransformComponent*>& siblings = parent->GetChildren();
    const size_t at = parent->FindChildEntry(from);
    if (at < siblings.size) {
      // If to already has a parent it stays there and the entry of from just disappears: [a, from,
      // b] becomes [a, b]. Otherwise to takes over the slot and the sibling order holds: [a, to,
      // b].
      if (to->GetParent() != nullptr) {
        RemoveEntry(siblings, at);
      } else {
        SceneRootList::Remove(to->GetSceneRootLink());
        siblings[at] = to;
        to->SetParentPointer(parent);
      }
    }
  }

  DynamicArray<TransformComponent*>& children = from->GetChildren();
  DynamicArray<TransformComponent*>& toChildren = to->GetChildren();
  if (toChildren.data == nullptr) toChildren.tag = to->GetMemoryTag();
  for (TransformComponent* child : children) {
    // A child that already names to as its parent is not appended a second time.
    if (child->GetParent() == to) continue;
    child->SetParentPointer(to);
    if (toChildren.size == toChildren.Capacity()) {
      // Capacity doubles, starting at 1 for an empty array: 0, 1, 2, 4.
      const size_t grown = toChildren.Capacity() * 2 > 0 ? toChildren.Capacity() * 2 : 1;
      if (!toChildren.ReserveElements(grown)) continue;
    }
    toChildren.PushBack(child);
  }
  children.FreeStorage();
  children.size = 0;

  // Has to wait until all links are final, and has to come before the setters below, which need a
  // node to write to.
  BuildTransformHierarchy(to);

  if (copyPose) {
    to->SetLocalPositionQuiet({position.x, position.y, position.z, 0.0f});
    to->SetLocalRotationQuiet(rotation);
    to->SetLocalScaleQuiet({scale.x, scale.y, scale.z, 0.0f});
    if (gLayoutOffsetSetter != nullptr && to->GetTypeInfo()->classId == kClassIdLayoutTransformComponent) {
      gLayoutOffsetSetter(to, position.x, position.y);
    }
  }
}
