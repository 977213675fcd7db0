// TerrainCollision (class 154): the collider of a terrain, a kit height field made from the terrain
// data, plus (when asked, and while the world runs) static kit actors carrying the box, sphere and
// capsule colliders of the terrain's tree prototypes at every tree instance, so trees block without
// one game object each. The instances are spread over a square grid of cells, one actor per cell
// with trees. Terrain data is read only through the terrain module interface. Never a trigger.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "physics/colliders/collision_component.h"

class PxRigidStatic;

constexpr ClassId kClassIdTerrainCollision = 154;
// The stored height-scale value over this is the kit's height scale per sample unit.
constexpr float kTerrainHeightScaleDivisor = 32766.0f;
// Tree cells: the grid side is max(1, trunc(sqrt(instances x density))).
constexpr float kTreeGridDensity = 0.25f;
// The payload of the terrain-changed message after which the collider drops its shape.
constexpr intptr_t kTerrainChangedDropShape = 256;

// One collider of a tree prototype: its class (box, sphere or capsule), the collider, its pose
// relative to the prototype's root and its entity's layer.
struct TreeColliderRecord {
  const TypeInfo* colliderClass;
  CollisionComponent* collider;
  PxTransform pose;
  int32_t layer;
};

class TerrainCollision : public CollisionComponent {
 public:
  TerrainCollision(MemoryTag memoryTag, int32_t creationMode);
  ~TerrainCollision() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CleanupBeforeDestroy() override;
  bool SupportsTrigger() const override { return false; }
  void SetTriggerFlag(bool trigger) override;
  void CreateShape(RigidBodyComponent* excludedBody) override;
  void UpdateScaledGeometry() override {}
  void DestroyShape() override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void OnTransformChanged(uint32_t flags) override;
  void UpdateStaticActorPose() override;

  void SetTerrainSource(GlobalObjectId terrainData);
  GlobalObjectId GetTerrainSource() const { return terrainData_; }
  void SetCreateTreeColliders(bool create) { createTreeColliders_ = create; }
  bool GetCreateTreeColliders() const { return createTreeColliders_; }
  const DynamicArray<PxRigidStatic*>& GetTreeCellActors() const { return treeCellActors_; }
  const Float3& GetInverseTerrainSize() const { return inverseTerrainSize_; }

  // The prototype's usable colliders appended to out; others are skipped with a warning. False
  // when memory runs out (reported).
  static bool CollectTreeColliders(GlobalObjectId prototype, DynamicArray<TreeColliderRecord>& out);
  // The cell of a normalised position in a grid of side cells.
  static uint32_t TreeCellIndex(const Float3& position, uint32_t side);

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  void BuildTreeColliders(Object& terrainData);
  void ReleaseTreeActors();
  static void HandleTerrainChanged(Object* receiver, int32_t, const MessagePayload& payload);

  GlobalObjectId terrainData_ = 0;
  bool createTreeColliders_ = true;
  TerrainColliderNode terrainLink_;
  DynamicArray<PxRigidStatic*> treeCellActors_;
  Float3 inverseTerrainSize_{1.0f, 1.0f, 1.0f};
};
