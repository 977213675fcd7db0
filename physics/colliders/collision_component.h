// CollisionComponent (class 56, abstract): the base of every 3D collider. It turns the collider into
// exactly one kit shape on the actor of the nearest active rigid body (its own Entity's or an
// ancestor's), or on a static actor of its own, and keeps that shape's flags, filter data,
// material, trigger mark, contact offset and pose in step with the component. Derived classes give
// the geometry and call CreateShapeFromGeometry. Filter word 1 carries the collider's handle, a
// 32-bit index into the live-collider table (never 0), not its address. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/entities/component.h"
#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_shape.h"

class PxRigidActor;
class RigidBodyComponent;
struct SceneQueryHit;
class TransformComponent;

class CollisionComponent : public Component {
 public:
  CollisionComponent(MemoryTag memoryTag, int32_t creationMode);
  ~CollisionComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Activation after load, deactivation, entity flags and the step before destruction.
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  void OnComponentFlagsChanged(uint32_t combinedFlags) override;
  void CleanupBeforeDestroy() override;
  void ResetToDefaults() override;

  // The collider's virtual operations in their order. The first open place holds SetEnabled; the
  // second, the world centre (the world point of the collider's centre; the transform's position
  // here).
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual bool SupportsMaterial() const { return true; }
  virtual bool SupportsTrigger() const { return true; }
  virtual void SetTriggerFlag(bool trigger);
  virtual bool GetTriggerFlag() const { return trigger_; }
  virtual RigidBodyComponent* GetOwningBody() const;
  virtual void GetWorldBounds(Float3& centre, Float3& extents) const;
  virtual void CreateShape(RigidBodyComponent* excludedBody) = 0;
  virtual void UpdateScaledGeometry() = 0;
  virtual void DestroyShape();
  virtual void RecreateForNewBody();
  virtual void CreateShapeIfMissing();
  virtual PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const = 0;
  virtual void OnTransformChanged(uint32_t flags) = 0;
  virtual void UpdateStaticActorPose();
  virtual Float3 GetWorldCenter() const;

  // The one road from a derived class's geometry to a kit shape.
  void CreateShapeFromGeometry(const PxGeometry& geometry, RigidBodyComponent* excludedBody);
  void CreateKitShape(const PxGeometry& geometry, PxRigidActor& actor, int32_t detectionMode, bool collisionsOff);
  RigidBodyComponent* FindOwningBody(RigidBodyComponent* excludedBody) const;
  // inverse(body pose) x collider pose; false (reported) when not finite.
  bool ComputeRelativePose(const TransformComponent& bodyTransform, PxTransform& out) const;
  static void ApplyShapeLocalPose(PxShape& shape, PxRigidActor& actor, const PxTransform& pose);
  void SetStaticActorPose(const PxTransform& pose);
  void SetMaterial(GlobalObjectId material);
  GlobalObjectId GetMaterial() const { return material_; }
  void SetContactOffset(float value);
  float GetContactOffset() const { return contactOffset_; }
  void RecreateIfActive();
  void RecreateExcluding(RigidBodyComponent* body);
  void RecreateIfBodyChanged(uint32_t flags);
  void UpdateAttachedBodyMass();
  void UpdateFilterLayer();
  // The pattern every derived OnTransformChanged follows once its own step is done.
  void FollowTransformChange(uint32_t flags);

  void NearestBoundsPoint(const Float3& point, Float3& nearest, float& squaredDistance) const;
  // The ray (origin, unit direction) against this collider's shape alone, up to maxDistance (+infinity
  // for no limit). False without a shape, without a hit, or for a hit at distance 0 (inside).
  bool IntersectRay(const Float3& origin, const Float3& direction, float maxDistance, SceneQueryHit& hit) const;

  // Pair exclusion, sorted by address.
  void SetPairExcluded(CollisionComponent* other, bool excluded);
  bool IsPairExcluded(const CollisionComponent* other) const;
  void ClearPairExclusions();

  PxShape* GetShape() const { return shape_; }
  uint32_t GetHandle() const { return handle_; }
  TransformComponent* GetTransform() const;

  // The kit material of the reference (the default material when it names none).
  static PxMaterial* ResolveKitMaterial(GlobalObjectId material);
  // The shape flags of the trigger rule.
  static uint32_t ComputeShapeFlags(uint32_t flags, bool trigger, int32_t geometryType, bool dynamicActor,
                                    bool kinematic);
  // The pair flags of combined component flags (bit 0: every contact event; bit 1: found and lost).
  static uint32_t PairFlagsOf(uint32_t combinedFlags);

  static void RegisterClass();
  static TypeInfo typeInfo;

 protected:
  bool IsActiveAndEnabled() const;
  void ApplyTriggerFlags();

  GlobalObjectId material_ = 0;
  PxShape* shape_ = nullptr;
  bool trigger_ = false;
  bool enabled_ = true;
  DynamicArray<CollisionComponent*> excluded_;
  float contactOffset_;
  uint32_t handle_ = 0;
};

// The lossy world scale of the collider's transform (1 without one), and a size raised to the
// smallest collision extent.
Float3 GetColliderWorldScale(const CollisionComponent& collider);
float RaiseToMinimumExtent(float value);

// The live collider of a handle (null for 0, a freed handle or one never given).
CollisionComponent* FindColliderByHandle(uint32_t handle);
