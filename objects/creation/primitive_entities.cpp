/*
 * Builds one of six ready-made shapes by asking an installed table of functions for an Entity with
 * a mesh holder, a collider and a renderer, then filling in those components.
 * CreatePrimitiveEntityOfKind supplies the default name and hands over to CreatePrimitiveEntity,
 * which looks the kind up in a constant table. Only the Entity creation function is required:
 * where another function, class or component is absent, its step is passed over or works with a
 * zero id.
 */
#include "objects/creation/primitive_entities.h"

#include "foundation/reporting/report.h"

const char* const kPrimitiveMeshHolderClassName = "MeshHolder";
const char* const kPrimitiveRendererClassName = "MeshRenderComponent";

namespace {

// Indexed directly by PrimitiveKind, so the rows must stay in the enum's order: kind 2 gives the
// cylinder mesh with a capsule collider.
constexpr PrimitiveKindRecord kKinds[kPrimitiveKindCount] = {
    {"SphereCollision", "Sphere.geomesh", "Sphere"},      {"CapsuleCollision", "Capsule.geomesh", "Capsule"},
    {"CapsuleCollision", "Cylinder.geomesh", "Cylinder"}, {"BoxCollision", "Cube.geomesh", "Cube"},
    {"MeshCollision", "Plane.geomesh", "Plane"},          {"MeshCollision", "Meshes/Quad.mesh", "Quad"},
};
static_assert(sizeof("Sphere.geomesh") == 15 && sizeof("Capsule.geomesh") == 16 && sizeof("Cylinder.geomesh") == 17);

constexpr PrimitiveCreationServices kAbsentServices{};
// Keeps the installer's pointer, not a copy, so an installed table must outlive its use. It is
// never null, so callers test only the single functions.
const PrimitiveCreationServices* gServices = &kAbsentServices;

Component* FindByClassId(Entity* entity, ClassId classId) {
  const TypeInfo* type = FindTypeById(classId);
  return type != nullptr ? FindComponentOfType(entity, type) : nullptr;
}

bool IsKnownKind(int32_t kind) { return kind >= 0 && kind < kPrimitiveKindCount; }

}  // namespace

// Indexes without a range check; the caller must pass 0 to 5.
const PrimitiveKindRecord& GetPrimitiveKindRecord(int32_t kind) { return kKinds[kind]; }

void SetPrimitiveCreationServices(const PrimitiveCreationServices* services) {
  gServices = services != nullptr ? services : &kAbsentServices;
}

Entity* CreatePrimitiveEntity(const CoreString& name, int32_t kind) {
  if (!IsKnownKind(kind)) return nullptr;
  if (gServices->createEntityWithComponents == nullptr) {
    ENGINE_ERROR("Cannot create a primitive: Entity creation is not available");
    return nullptr;
  }
  const PrimitiveKindRecord& record = kKinds[kind];
  const char* const components[] = {kPrimitiveMeshHolderClassName, record.colliderClassName,
                                    kPrimitiveRendererClassName, nullptr};
  Entity* entity = gServices->createEntityWithComponents(name, components);
  if (entity == nullptr) return nullptr;

  // The mesh first, so that a mesh-based collider set up next sees it.
  const TypeInfo* meshClass = FindTypeById(kClassIdMesh);
  // A missing class or look-up function gives 0, and setMesh is still called with that 0.
  const GlobalObjectId mesh =
      meshClass != nullptr && gServices->findBuiltinAsset != nullptr ? gServices->findBuiltinAsset(meshClass, record.meshName) : 0;
  Component* meshHolder = FindByClassId(entity, kClassIdMeshHolder);
  if (meshHolder != nullptr && gServices->setMesh != nullptr) gServices->setMesh(meshHolder, mesh);

  // Capsule and cylinder share the capsule set-up; cube, plane and quad have their collider reset.
  // A sphere takes neither branch and keeps its collider as creation left it.
  if (kind == kPrimitiveCapsule || kind == kPrimitiveCylinder) {
    Component* capsule = FindByClassId(entity, kClassIdCapsuleCollision);
    if (capsule != nullptr && gServices->setupCapsule != nullptr) gServices->setupCapsule(capsule, kPrimitiveCapsuleSetupValue);
  } else if (kind != kPrimitiveSphere) {
    Component* collider = FindByClassId(entity, kClassIdCollisionComponent);
    if (collider != nullptr && gServices->resetAndSetupComponent != nullptr) gServices->resetAndSetupComponent(collider);
  }

  Component* renderer = FindByClassId(entity, kClassIdRenderer);
  if (renderer != nullptr && gServices->setMaterialAt != nullptr) {
    const GlobalObjectId material = gServices->getDefaultMaterial != nullptr ? gServices->getDefaultMaterial() : 0;
    gServices->setMaterialAt(renderer, material, 0);
  }
  return entity;
}

Entity* CreatePrimitiveEntityOfKind(int32_t kind) {
  if (!IsKnownKind(kind)) return nullptr;
  return CreatePrimitiveEntity(CoreString(kKinds[kind].defaultEntityName), kind);
}
