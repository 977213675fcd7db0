// MeshCollision (class 64): a collider made from a Mesh, as its convex hull or as its triangles. A
// scale the kit geometry can carry (a pure axis scale, nothing mirrored) uses the mesh's shared kit
// mesh with the scale in the geometry; a sheared or mirrored scale, or an inflated hull, cooks a
// private kit mesh with the scale baked in, which the collider releases with its shape. A triangle
// mesh works only on a static actor or a kinematic body: on a moving body or as a trigger it makes
// no shape and queues a warning for the next step, and the body rebuilds it when it turns
// kinematic. The collider hears the mesh's data changes (it rebuilds at the next activation or
// SetMesh) and its unloading (the shape goes at once).
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_list.h"
#include "render/geometry/meshes/mesh/mesh.h"

class MeshCollision : public CollisionComponent {
 public:
  MeshCollision(MemoryTag memoryTag, int32_t creationMode);
  ~MeshCollision() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void CleanupBeforeDestroy() override;
  void CreateShape(RigidBodyComponent* excludedBody) override;
  void DestroyShape() override;
  void UpdateScaledGeometry() override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void OnTransformChanged(uint32_t flags) override;
  void SetTriggerFlag(bool trigger) override;

  void SetMesh(GlobalObjectId mesh);
  GlobalObjectId GetMesh() const { return mesh_; }
  // Clearing convex on a trigger is refused (reported).
  void SetConvex(bool convex);
  bool GetConvex() const { return convex_; }
  void SetInflate(bool inflate);
  bool GetInflate() const { return inflate_; }
  // Clamped to [kMinSkinWidth, kSettingCeiling].
  void SetSkinWidth(float width);
  float GetSkinWidth() const { return skinWidth_; }

  // The kit mesh to build the shape on, with the scale its geometry takes; null when there is none.
  void* GetKitMesh(PxVec3& geometryScale);
  bool UsesSharedKitMesh() const { return sharedKitMeshInUse_; }
  bool IsDirty() const { return dirty_; }
  const PendingPhysicsWarning& GetPendingWarning() const { return pendingWarning_; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  // The texts of the two pending warnings.
  static const char kMovingBodyText[];
  static const char kTriggerText[];

 private:
  void BuildShape(void* kitMesh, const PxVec3& scale, RigidBodyComponent* excludedBody);
  void ReleasePrivateKitMesh(void* kitMesh) const;
  void RebuildIfActive();
  void UnlinkNodes();
  static void DeliverMeshMessage(Object* object, MeshMessage message, Mesh* mesh);
  static void HandleMeshDataChanged(Object* receiver, int32_t, const MessagePayload&);
  static void HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload&);

  bool convex_ = false;
  bool sharedKitMeshInUse_ = false;
  GlobalObjectId mesh_ = 0;
  GlobalObjectId meshInUse_ = 0;
  MeshListNode meshUserNode_;
  PhysicsListNode bodyNode_;
  PendingPhysicsWarning pendingWarning_;
  bool dirty_ = true;
  bool inflate_ = false;
  bool inflateInUse_ = false;
  float skinWidth_;
  float skinWidthInUse_ = 0.0f;
};
