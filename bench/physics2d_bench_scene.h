// What the 2D physics benchmarks that run components share: the module started, the object system
// with the module's classes (so the scene record and its world exist) and settings in slot 16, and
// the active entities with a transform that carry the benchmarks' components.
#pragma once

#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_system.h"

inline void StartPhysics2DForBench() {
  StartPhysics2DModule(nullptr);
  StartObjectSystem(&RegisterPhysics2DClasses);
  auto* settings = static_cast<Physics2DSystem*>(
      CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  settings->ResetToDefaults();
  SetGlobalSlot(kSlotPhysics2DSystem, settings);
}

inline Entity* NewActiveBenchEntity2D(const char* name) {
  return CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
}
