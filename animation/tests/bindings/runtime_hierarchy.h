// Test and benchmark helper: the object system with the core classes started once for a whole
// program, and entities with a transform made as at run time, for programs without a test fixture.
#pragma once

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

inline void StartCoreObjectSystemOnce() {
  static const bool started = [] {
    InitializeObjectSystem();
    RegisterCoreClasses();
    GetTypeRegistry()->Finalize();
    GetMessageRegistry().Initialize(&GetRuntimeTypeTable(), Object::GetRootTypeInfo());
    GetTypeRegistry()->CallInitializeClassCallbacks();
    GetMessageRegistry().BuildHandledMatrix();
    return true;
  }();
  (void)started;
}

// An entity named name with a transform under parent (none when null); the transform.
inline TransformComponent* NewRuntimeNode(const char* name, TransformComponent* parent, MemoryTag tag) {
  auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, tag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  auto* transform =
      static_cast<TransformComponent*>(CreateObjectOfType(&TransformComponent::typeInfo, 0, tag, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  if (parent != nullptr) transform->SetParent(parent, 0);
  return transform;
}
