// The base of the navigation components the manager keeps in a registry and finds on one entity
// together (the agent and the obstacle): the registry position, the owner's id and transform, and
// whether the entity also holds a registered component of the other kind.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"

class TransformComponent;

class NavigationComponent : public EnableableComponent {
 public:
  NavigationComponent(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}

  GlobalObjectId GetEntityId() const;

  // Position in the manager's registry of the kind; -1 while not registered.
  int32_t registryIndex = -1;

 protected:
  TransformComponent* Transform() const;
  // Whether the owner holds a component of the kind (a navigation component) that is registered.
  bool SharesEntityWithRegistered(const TypeInfo* kind) const;
};
