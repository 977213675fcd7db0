// The terrain-collision module: registers TerrainCollision and, while it runs, publishes the
// interface through which the terrain subsystem attaches a collider to a terrain (memory label 63).
#pragma once

#include <cstdint>

class Component;
class Entity;
class Object;

class TerrainColliderModuleInterface {
 public:
  // Adds a TerrainCollision to the entity and, with terrain data given, points it at that data.
  virtual Component* AddTerrainCollision(Entity* entity, Object* terrainData);
  virtual ~TerrainColliderModuleInterface() = default;
};

void RegisterTerrainCollisionClasses();
void RegisterTerrainCollisionModule();
int32_t StartTerrainCollisionModule(void* slot);
int32_t StopTerrainCollisionModule(void* slot);
