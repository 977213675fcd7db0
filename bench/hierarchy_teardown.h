// Destroys a benchmark's entity hierarchy from the leaves up: each node's components, then its
// entity, so no destruction walks into a node that is already gone.
#pragma once

#include <vector>

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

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
