/*
 * Looks the transform up by type on the owner entity at each call and keeps nothing, so the result
 * follows an entity that moves.
 */
#include "terrain/components/component_world_position.h"

#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

Float3 GetComponentWorldPosition(const Component& component) {
  const Entity* entity = component.GetOwner();
  if (entity == nullptr) return {0, 0, 0};
  const auto* transform = static_cast<const TransformComponent*>(FindComponentOfType(entity, &TransformComponent::typeInfo));
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
}
