/*
 * Connects the terrain collider to the module system. Registration hands over the class
 * registration with the start and stop callbacks; start publishes one interface object and stop
 * destroys it, so AddTerrainCollision can be reached through that object only in between.
 */
#include "physics/terrain/terrain_collision_module.h"

#include <new>

#include "app/modules/module_registry.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/module_interfaces.h"
#include "physics/terrain/terrain_collision.h"

namespace {

ModuleSlot gTerrainCollisionSlot{"PhysicsComponents"};

}  // namespace

// The component is made by class name. One of another class is returned as it is, and only a
// TerrainCollision is given the terrain data.
Component* TerrainColliderModuleInterface::AddTerrainCollision(Entity* entity, Object* terrainData) {
  if (entity == nullptr) return nullptr;
  Component* component = AddComponentByName(entity, "TerrainCollision", nullptr);
  if (component == nullptr || !IsA(component, &TerrainCollision::typeInfo)) return component;
  if (terrainData != nullptr) {
    static_cast<TerrainCollision*>(component)->SetTerrainSource(static_cast<GlobalObjectId>(terrainData->GetObjectId()));
  }
  return component;
}

void RegisterTerrainCollisionClasses() { TerrainCollision::RegisterClass(); }

// A second start keeps the object already published. When the allocation fails, null is published
// and the result is still 0.
int32_t StartTerrainCollisionModule(void*) {
  if (GetTerrainColliderModuleInterface() != nullptr) return 0;
  void* block = AllocateAligned(sizeof(TerrainColliderModuleInterface), kMemoryTagTerrainColliderModuleInterface, 16,
                                __FILE__, __LINE__);
  SetTerrainColliderModuleInterface(block != nullptr ? new (block) TerrainColliderModuleInterface() : nullptr);
  return 0;
}

int32_t StopTerrainCollisionModule(void*) {
  if (TerrainColliderModuleInterface* object = GetTerrainColliderModuleInterface()) {
    // The object was built in tagged memory by placement new, so its destructor is called by hand
    // and the memory is freed under the same tag.
    object->~TerrainColliderModuleInterface();
    FreeTagged(object, kMemoryTagTerrainColliderModuleInterface);
  }
  SetTerrainColliderModuleInterface(nullptr);
  return 0;
}

void RegisterTerrainCollisionModule() {
  // The module caches no managed references: its binding entry has nothing to release.
  RegisterModuleWithClasses(&RegisterTerrainCollisionClasses, gTerrainCollisionSlot,
                            &DoNothing, &StartTerrainCollisionModule, &StopTerrainCollisionModule);
}
