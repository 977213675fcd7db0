// The primitive colliders: BoxCollision (class 65), SphereCollision (135) and CapsuleCollision (136),
// on the centre they share (CentredCollision). Each keeps its sizes in the object's space and
// turns them, with the transform's scale along its own axes, into a kit box, sphere or capsule (the
// kit's capsule lies along its local x; the collider turns it onto its direction). A negative scale
// or size on a box is not an error: the absolute values are used and one warning is queued for the
// next step.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics3d_system.h"

// What every primitive declares: construction, its class, its stored form, its defaults (reset, set
// and fitted to the renderer), its kit shape made and fitted to the scale, and its registration.
#define ENGINE_PRIMITIVE_COLLIDER_OPERATIONS(Class)            \
  Class(MemoryTag memoryTag, int32_t creationMode);            \
  TypeInfo* GetTypeInfo() const override { return &typeInfo; } \
  ENGINE_DECLARE_TRANSFER_OPERATIONS;                          \
  void ResetToDefaults() override;                             \
  void CreateShape(RigidBodyComponent* excludedBody) override; \
  void UpdateScaledGeometry() override;                        \
  void FitToRenderer();                                        \
  void SetDefaults();                                          \
  static void RegisterClass();                                 \
  static TypeInfo typeInfo

// What the three primitives share: a centre in the object's space that the kit shape sits at. With a
// shape, completing the setup rebuilds the geometry for the current scale and moves the shape to
// the pose; the pose is the transform's with the centre added, and turned for a capsule.
class CentredCollision : public CollisionComponent {
 public:
  CentredCollision(MemoryTag memoryTag, int32_t creationMode) : CollisionComponent(memoryTag, creationMode) {}

  void CompleteSetup(int32_t mode) override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void OnTransformChanged(uint32_t flags) override;
  Float3 GetWorldCenter() const override;

  void SetCenter(const Float3& centre);
  const Float3& GetCenter() const { return centre_; }

 protected:
  Float3 centre_;
};

class BoxCollision : public CentredCollision {
 public:
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_PRIMITIVE_COLLIDER_OPERATIONS(BoxCollision);
  ~BoxCollision() override;
  void CleanupBeforeDestroy() override;
  void DestroyShape() override;

  void SetSize(const Float3& size);
  const Float3& GetSize() const { return size_; }
  // Half extents for the current scale; queues the negative-scale warning while a shape exists.
  PxVec3 ComputeHalfExtents();
  // The half extents under another scale (no warning).
  PxVec3 ComputeHalfExtents(const Float3& scale) const;
  const PendingPhysicsWarning& GetNegativeScaleWarning() const { return negativeScaleWarning_; }

 private:
  Float3 size_;
  PendingPhysicsWarning negativeScaleWarning_;
  PendingPhysicsWarning rendererWarning_;
};

class SphereCollision : public CentredCollision {
 public:
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_PRIMITIVE_COLLIDER_OPERATIONS(SphereCollision);
  void GetWorldBounds(Float3& centre, Float3& extents) const override;

  void SetRadius(float radius);
  float GetRadius() const { return radius_; }
  float ComputeScaledRadius() const;
  float ComputeScaledRadius(const Float3& scale) const;

 private:
  float radius_;
};

class CapsuleCollision : public CentredCollision {
 public:
  static constexpr int16_t kTransferVersion = 1;
  ENGINE_PRIMITIVE_COLLIDER_OPERATIONS(CapsuleCollision);
  // As the other primitives, the shape's change reported too.
  void CompleteSetup(int32_t mode) override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void GetWorldBounds(Float3& centre, Float3& extents) const override;

  void SetRadius(float radius);
  void SetHeight(float height);
  // Directions outside 0..2 are reported and refused.
  void SetDirection(int32_t direction);
  float GetRadius() const { return radius_; }
  float GetHeight() const { return height_; }
  int32_t GetDirection() const { return direction_; }
  // The kit radius and half height for the current scale.
  void ComputeScaledSize(float& radius, float& halfHeight) const;
  void ComputeScaledSize(const Float3& scale, float& radius, float& halfHeight) const;
  static Quat DirectionRotation(int32_t direction);

 private:
  float radius_;
  float height_;
  int32_t direction_;
};
