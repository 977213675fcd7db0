// Ready-made shapes for scripts: an Entity showing one of six built-in meshes with the default
// material and a matching collider. Built on Entity creation with components and on the built-in
// asset table, the default material and the 3D physics module, all reached through the services
// below (each absent until its layer installs it).
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/entities/entity.h"

constexpr ClassId kClassIdMesh = 43;
constexpr ClassId kClassIdMeshHolder = 33;
constexpr ClassId kClassIdRenderer = 25;
constexpr ClassId kClassIdCollisionComponent = 56;
constexpr ClassId kClassIdCapsuleCollision = 136;

enum PrimitiveKind : int32_t {
  kPrimitiveSphere = 0,
  kPrimitiveCapsule = 1,
  kPrimitiveCylinder = 2,
  kPrimitiveCube = 3,
  kPrimitivePlane = 4,
  kPrimitiveQuad = 5,
};
constexpr int32_t kPrimitiveKindCount = 6;
// Given to the physics module's capsule set-up for capsules and cylinders.
constexpr float kPrimitiveCapsuleSetupValue = 2.0f;

struct PrimitiveKindRecord {
  const char* colliderClassName;
  const char* meshName;
  const char* defaultEntityName;
};
const PrimitiveKindRecord& GetPrimitiveKindRecord(int32_t kind);
extern const char* const kPrimitiveMeshHolderClassName;
extern const char* const kPrimitiveRendererClassName;

struct PrimitiveCreationServices {
  // An active Entity with the named components (and what they require), null-terminated list.
  Entity* (*createEntityWithComponents)(const CoreString& name, const char* const* componentClassNames);
  // The built-in asset of the class with that name; 0 when missing.
  GlobalObjectId (*findBuiltinAsset)(const TypeInfo* type, const char* name);
  void (*setMesh)(Component* meshHolder, GlobalObjectId mesh);
  void (*setupCapsule)(Component* capsule, float value);
  void (*resetAndSetupComponent)(Component* component);
  GlobalObjectId (*getDefaultMaterial)();
  void (*setMaterialAt)(Component* renderer, GlobalObjectId material, int32_t index);
};
void SetPrimitiveCreationServices(const PrimitiveCreationServices* services);

// The new Entity, or null for a kind outside 0..5 (nothing is created) or without Entity creation.
Entity* CreatePrimitiveEntity(const CoreString& name, int32_t kind);
Entity* CreatePrimitiveEntityOfKind(int32_t kind);
