/*
 * Finds a render component on an entity by its type info and reads an object id from it, with 0
 * standing for nothing found.
 */
#include "scripting/bindings/entity_part_bindings.h"

#include "objects/entities/entity.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/pipeline/nodes/renderer.h"

GlobalObjectId GetHeldMeshIdOf(const Entity& entity) {
  const auto* holder = static_cast<const MeshHolder*>(FindComponentOfType(&entity, &MeshHolder::typeInfo));
  return holder != nullptr ? holder->GetMesh() : 0;
}

GlobalObjectId GetRendererMaterialIdOf(const Entity& entity, int32_t index) {
  const auto* renderer = static_cast<const Renderer*>(FindComponentOfType(&entity, &Renderer::typeInfo));
  // With two materials the valid indices are 0 and 1; -1 and 2 answer 0 before the renderer is
  // asked.
  if (renderer == nullptr || index < 0 || index >= renderer->GetMaterialCount()) return 0;
  return renderer->GetMaterialReference(index);
}
