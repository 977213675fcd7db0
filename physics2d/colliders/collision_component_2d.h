// CollisionComponent2D (class 53, abstract): an object's presence in the 2D world. It owns the body
// shapes that stand for the object, puts them on the right engine body (the entity's own rigid body,
// else the nearest ancestor's, else the scene's static body), keeps them in step with the
// transform, the settings and the activation, and answers small queries about them. The kinds
// (circle, box, capsule, ...) only make the engine shapes. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/load_activation_queue.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/enableable_component.h"
#include "physics2d/engine/body.h"

class RigidBodyComponent2D;
class TransformComponent;
struct CastHit2D;

constexpr MemoryTag kMemoryTagBodyShapeList2D = 68;
// The abstract effector base; its subtree is what a collider hands its contacts to.
constexpr ClassId kClassIdEffectorBase2D = 248;

// shapeBuildState values.
constexpr uint32_t kShapeBuildDone2D = 0;
constexpr uint32_t kShapeBuildNothing2D = 1;
constexpr uint32_t kShapeBuildDroppedPieces2D = 2;

// The outline paths a renderer hands its colliders (each path a list of points in the object's
// space): the argument of OutlinePathsMessage.
struct OutlinePaths2D {
  const DynamicArray<Float2>* paths;
  int32_t count;
};
extern MessageDescriptor OutlinePathsMessage;

// The overrides every collider kind declares.
#define ENGINE_COLLIDER_2D_KIND_OPERATIONS \
  void Reset() override;                   \
  void ValidateSettings() override;        \
  void CreateShapes(RigidBodyComponent2D* excludedRigidBody) override;

class CollisionComponent2D : public EnableableComponent {
 public:
  CollisionComponent2D(MemoryTag memoryTag, int32_t creationMode);
  ~CollisionComponent2D() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The object model's operations: activation, defaults, the consistency check and deactivation.
  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;
  void CheckConsistency() override;
  void Deactivate(int32_t mode) override;
  // A component destroyed without a deactivation leaves no shape behind either.
  void CleanupBeforeDestroy() override;
  void BecameActive() override;
  void BecameInactive() override;

  // The kinds' operations; each kind runs the base's Reset and ValidateSettings first, and
  // declares the three from ENGINE_COLLIDER_2D_KIND_OPERATIONS.
  virtual void Reset();
  virtual void ValidateSettings();
  virtual void CreateShapes(RigidBodyComponent2D* excludedRigidBody) = 0;
  virtual void ApplyOutlinePaths(const OutlinePaths2D&) {}
  // The kind's word in the logs ("box", "circle", ...).
  virtual const char* GetKindName() const = 0;

  // The body the shapes go on and the local-to-body matrix.
  Body2DCore* FindBodyAndShapeMatrix(RigidBodyComponent2D* excludedRigidBody, Matrix44& matrix) const;
  // Adds one shape (list null) or each shape of the list to body with the base's description fields.
  void CreateBodyShapes(const Matrix44& matrix, BodyShapeDescription2D description, Body2DCore* body,
                        const Shape2D* const* shapeList, int32_t shapeCount);
  void DestroyShapes(bool keepPairs);
  void RebuildShapes(bool keepPairs, RigidBodyComponent2D* excludedRigidBody);
  void WakeBodyAndTouching();
  void RefilterAndWake();
  void OnTransformChanged(uint32_t flags);

  // Settings.
  GlobalObjectId GetMaterialReference() const { return material; }
  void SetMaterial(GlobalObjectId reference);
  void GetFrictionAndBounciness(float& friction, float& bounciness);
  float GetFriction();
  float GetBounciness();
  void ApplyMaterialToShapes();
  void ApplyDensityToShapes(RigidBodyComponent2D* rigidBody);
  void SetDensity(float value);
  void SetTriggerFlag(bool flag);
  void SetEffectorFlag(bool flag);
  void SetOffset(const Float2& value);

  // Queries.
  RigidBodyComponent2D* GetAttachedRigidBody(bool search);
  Body2DCore* GetEngineBody() const { return bodyShapes.size > 0 ? bodyShapes.data[0]->body : nullptr; }
  // Contact tracking answers; false until it is built.
  bool HasTouchingContact(const CollisionComponent2D* other) const;
  bool HasTouchingContactInLayers(uint32_t layerMask) const;
  bool ContainsWorldPoint(const Float2& worldPoint) const;
  AABB GetBounds() const;
  // This collider swept along the direction, against the layers its Entity's layer collides with;
  // at most maximum hits by fraction, the count (0 without shapes). With ignoreSiblings the
  // colliders on this collider's own body (its siblings) are not met.
  int32_t CastCollider(const Float2& direction, float distance, bool ignoreSiblings, CastHit2D* results,
                       int32_t maximum);
  // A ray from the offset in world space, this collider left out and the colliders at the start
  // reported; at most maximum hits by fraction, the count.
  int32_t TraceRayFromCollision(const Float2& direction, float distance, uint32_t layerMask, float minimumDepth,
                                float maximumDepth, CastHit2D* results, int32_t maximum);

  TransformComponent* GetTransform() const;
  // Owner exists, is active in the hierarchy and the switch is on.
  bool IsLiveForShapes();

  static void RegisterClass();
  static TypeInfo typeInfo;

  GlobalObjectId material = 0;
  Float2 offset;
  float density;
  uint8_t triggerFlag;
  uint8_t effectorFlag;
  uint32_t shapeBuildState = kShapeBuildDone2D;
  DynamicArray<BodyShape2D*> bodyShapes;
  Matrix44 shapeMatrix;
  Float3 bodyScaleAtBuild{0.0f, 0.0f, 0.0f};
  Component* attachedEffector = nullptr;
  // How many times shapes were built (diagnostics: the logs and the rebuild tests read it).
  uint32_t buildCount = 0;

  // The world is going away with the shapes in it: the component drops them without touching it.
  void ForgetShapes();

 protected:
  // The base's stored fields, kept while a kind reads so that a record cut short takes nothing.
  struct StoredFields {
    GlobalObjectId material;
    Float2 offset;
    float density;
    uint8_t triggerFlag;
    uint8_t effectorFlag;
    uint8_t enabled;
  };
  StoredFields SaveStoredFields() const;
  void RestoreStoredFields(const StoredFields& fields);
  void ReportStoredCutShort();
};

// What the kinds share: the description a kind's shapes start from (the base fills in friction,
// bounciness, density, owner and trigger), whether the owner is there and active in the hierarchy,
// a point of the object's space in body space (the x and y rows of the matrix), and whether a kind's
// class is still to be registered (the base is registered first when it is).
BodyShapeDescription2D KindShapeDescription2D(const Shape2D& shape);
bool IsOwnerActive2D(const Component& component);
inline Float2 MapToBody2D(const Matrix44& m, float x, float y) {
  return Float2{m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}
bool ShouldRegisterColliderKind(ClassId classId);

// The rigid body whose engine body carries a body shape (null for the static body).
RigidBodyComponent2D* RigidBodyOfEngineBody(const Body2DCore* body);
// Whether an object is of the collider classes.
bool IsCollisionComponent2D(const Object* object);
