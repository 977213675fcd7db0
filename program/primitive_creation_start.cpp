/*
 * Supplies the creation of ready-made shapes with a table of functions from the entity, asset,
 * mesh, physics and material code, and can build one shape of each kind to log what came out. The
 * table must be installed before shapes are created, since the creation code reaches those classes
 * through it. CreatePrimitivesIfAsked then reads the finished components back from the entity
 * instead of relying on what was requested.
 */
#include "program/primitive_creation_start.h"

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "objects/creation/primitive_entities.h"
#include "objects/entities/entity_creation.h"
#include "physics/colliders/collision_component.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/system/physics_module_interface.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"

namespace {

// classNames ends with a null pointer, which is how its length is found. The entity is made
// without components first, and these are then added by name.
Entity* CreateEntityWithNamedComponents(const CoreString& name, const char* const* classNames) {
  Entity* entity = CreateEntityWithComponents(name, nullptr);
  if (entity == nullptr) return nullptr;
  size_t count = 0;
  while (classNames[count] != nullptr) ++count;
  AddComponentsByNameList(entity, classNames, count);
  return entity;
}

// Id 0 stands for no asset, here when there is no built-in table.
GlobalObjectId FindBuiltinAssetId(const TypeInfo* type, const char* name) {
  const BuiltinAssetTable* table = GetBuiltinAssetTable();
  return table != nullptr ? table->FindId(type, name) : 0;
}

// The cast is unchecked, so holder must be a MeshHolder.
void SetHolderMesh(Component* holder, GlobalObjectId mesh) { static_cast<MeshHolder*>(holder)->SetMesh(mesh); }

GlobalObjectId GetDefaultMaterialId() {
  const Material* material = GetDefaultMaterial();
  return material != nullptr ? material->GetObjectId() : 0;
}

// A new renderer has no material slots yet: the slot is made before it is set.
void SetRendererMaterialAt(Component* component, GlobalObjectId material, int32_t index) {
  auto* renderer = static_cast<Renderer*>(component);
  // The count only grows: index 2 on a renderer with no slots makes three, while a renderer that
  // already has enough keeps its count.
  if (renderer->GetMaterialCount() <= index) renderer->SetMaterialCount(index + 1);
  renderer->SetMaterialAt(material, index);
}

// The entries are matched by position, so their order must follow the members of
// PrimitiveCreationServices. The table is static because its address is handed out at
// installation.
const PrimitiveCreationServices kServices = {
    &CreateEntityWithNamedComponents, &FindBuiltinAssetId, &SetHolderMesh, &SetupPrimitiveCapsule,
    &ResetAndSetupComponent,          &GetDefaultMaterialId, &SetRendererMaterialAt,
};

}  // namespace

void InstallPrimitiveCreationServices() { SetPrimitiveCreationServices(&kServices); }

void UninstallPrimitiveCreationServices() { SetPrimitiveCreationServices(nullptr); }

void CreatePrimitivesIfAsked() {
  if (!HasCommandLineOption("create-primitives")) return;
  for (int32_t kind = 0; kind < kPrimitiveKindCount; ++kind) {
    Entity* entity = CreatePrimitiveEntityOfKind(kind);
    if (entity == nullptr) {
      LogFormatted("primitive %d: not created\n", kind);
      continue;
    }
    auto* holder = static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo));
    const auto* renderer = static_cast<const Renderer*>(FindComponentOfType(entity, &Renderer::typeInfo));
    Component* collider = FindComponentOfType(entity, &CollisionComponent::typeInfo);
    // Null for a collider of another shape, or for none; the height is then logged as 0.
    const auto* capsule = dynamic_cast<const CapsuleCollision*>(collider);
    const GlobalObjectId material =
        renderer != nullptr && renderer->GetMaterialCount() > 0 ? renderer->GetMaterialReference(0) : 0;
    Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
    // The mesh reference is asked for only when the collider is a mesh collider; others log 0.
    const GlobalObjectId colliderMesh =
        physics != nullptr && dynamic_cast<const MeshCollision*>(collider) != nullptr
            ? physics->GetMeshColliderMeshReference(collider)
            : 0;
    // What the mesh holds: its vertices, its indices over all submeshes and the size of its bounds.
    const Mesh* mesh = holder != nullptr ? holder->GetMeshInstance() : nullptr;
    uint32_t indexCount = 0;
    // The null test sits in the loop condition, so a missing mesh leaves the count at 0.
    for (uint32_t i = 0; mesh != nullptr && i < mesh->GetSubMeshCount(); ++i) indexCount += mesh->GetSubMesh(i).indexCount;
    const Float3 extent = mesh != nullptr ? mesh->GetLocalBounds().extent : Float3{0, 0, 0};
    // The extent is half the size, hence the doubling: an extent of 0.5 is logged as 1.000.
    LogFormatted("primitive %s: mesh %d '%s', material %d of default %d, collider %s, height %.2f, collider mesh %d, "
                 "vertices %u, indices %u, size %.3f %.3f %.3f\n",
                 entity->GetName(), holder != nullptr ? holder->GetMesh() : 0, GetPrimitiveKindRecord(kind).meshName,
                 material, GetDefaultMaterialId(),
                 collider != nullptr ? collider->GetTypeInfo()->className : "none",
                 capsule != nullptr ? capsule->GetHeight() : 0.0, colliderMesh, mesh != nullptr ? mesh->GetVertexCount() : 0u,
                 indexCount, 2.0 * extent.x, 2.0 * extent.y, 2.0 * extent.z);
  }
}
