// Entity hierarchies of the object-model benchmarks: nodes made at run time, trees of them, and their
// destruction from the leaves up.
#pragma once

#include <vector>

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

// A run-time entity named "node" holding a fresh transform, both made with tag; returns the
// transform. The caller adds the node's other components, its pose and its parent.
inline TransformComponent* NewNodeWithTransform(MemoryTag tag) {
  Entity* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, tag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName("node");
  TransformComponent* transform =
      static_cast<TransformComponent*>(CreateObjectOfType(&TransformComponent::typeInfo, 0, tag, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  return transform;
}

// A tree of count nodes where node i hangs below node (i - 1) / fanOut; newNode(parent) makes a node
// below parent (none for the root) and returns its entity. The transforms in the order made.
template <class NewNode>
std::vector<TransformComponent*> BuildEntityTree(int count, int fanOut, NewNode&& newNode) {
  std::vector<TransformComponent*> nodes;
  nodes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TransformComponent* parent = i == 0 ? nullptr : nodes[static_cast<size_t>((i - 1) / fanOut)];
    nodes.push_back(GetTransformOfEntity(newNode(parent)));
  }
  return nodes;
}

// Destroys the hierarchy below transform from the leaves up: each node's components, then its
// entity, so no destruction walks into a node that is already gone.
inline void DestroyPostOrder(TransformComponent* transform) {
  std::vector<TransformComponent*> children(transform->GetChildren().begin(), transform->GetChildren().end());
  for (TransformComponent* child : children) DestroyPostOrder(child);
  Entity* owner = transform->GetOwner();
  while (owner->GetComponentCount() != 0) {
    Component* component = owner->GetComponentAt(owner->GetComponentCount() - 1);
    owner->GetComponentSlots().size -= 1;
    DestroyObjectNow(component);
  }
  DestroyObjectNow(owner);
}
