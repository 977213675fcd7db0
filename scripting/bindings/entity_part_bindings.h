// The binding bodies that read what an entity's render parts hold, for scripts that check the
// entities they make (GameEngine.Entity): the mesh of its mesh holder and the materials of its
// renderer, as object ids.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class Entity;

// 0 without a mesh holder or without a mesh.
GlobalObjectId GetHeldMeshIdOf(const Entity& entity);
// 0 without a renderer or for a slot it does not have.
GlobalObjectId GetRendererMaterialIdOf(const Entity& entity, int32_t index);
