/*
 * Answers a navigation component's questions about its entity; without an owner, the transform is
 * null and the sibling test false.
 */
#include "navigation/navigation_component.h"

#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

GlobalObjectId NavigationComponent::GetEntityId() const { return GetGlobalObjectIdOf(GetOwner()); }

TransformComponent* NavigationComponent::Transform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? static_cast<TransformComponent*>(GetEntityTransform(owner)) : nullptr;
}

bool NavigationComponent::SharesEntityWithRegistered(const TypeInfo* kind) const {
  Entity* owner = GetOwner();
  if (owner == nullptr) return false;
  // The cast is unchecked, so kind must be a type derived from NavigationComponent.
  const auto* other = static_cast<const NavigationComponent*>(FindComponentOfType(owner, kind));
  return other != nullptr && other->registryIndex != -1;
}
