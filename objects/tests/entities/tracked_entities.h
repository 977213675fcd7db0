// Test helper: a new entity with a transform and one component, kept in the test's list so that its
// tear-down destroys it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"

// The component of class T (registered as className) on a new entity named name, the entity added to
// entities; a failed expectation and null when the entity cannot be made.
template <class T>
T* NewTrackedEntityComponent(std::vector<Entity*>& entities, const char* name, const char* className) {
  Entity* entity = CreateEntityWithComponents(CoreString(name), "TransformComponent", className, nullptr);
  EXPECT_NE(entity, nullptr);
  if (entity == nullptr) return nullptr;
  entities.push_back(entity);
  return static_cast<T*>(FindComponentOfType(entity, &T::typeInfo));
}
