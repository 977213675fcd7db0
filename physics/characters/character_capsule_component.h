// CharacterCapsuleComponent (class 143): the collider that moves a game character by sweeps instead
// of by simulation. It owns one capsule controller of the scene's controller manager (whose actor
// and shape the layer makes), moves it by a displacement or by a speed with gravity, tells the
// character's scripts what the move touched, measures the velocity and writes the new position
// back to the transform. The capsule always stands along world y. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/entities/component_messages.h"
#include "physics/colliders/collision_component.h"
#include "platform/physics_sdk/px_query.h"

class PxCapsuleController;

constexpr ClassId kClassIdCharacterCapsuleComponent = 143;

// Defaults and limits (the step offset and the radius share one default).
constexpr float kCharacterDefaultMinMoveDistance = 0.001f;
constexpr float kCharacterDefaultContactSkin = 0.02f;
constexpr float kCharacterDefaultSlopeLimit = 45.0f;
constexpr float kCharacterDefaultRadius = 0.5f;
constexpr float kCharacterDefaultStepOffset = kCharacterDefaultRadius;
constexpr float kCharacterDefaultHeight = 2.0f;
constexpr float kCharacterMaxSlopeLimit = 180.0f;

// What one move touched: the other collider (the other character's component for a character),
// the contact, the move's direction and length.
class CharacterCapsuleComponent;

struct CharacterHitRecord {
  CollisionComponent* other;
  Float3 point;
  Float3 normal;
  Float3 moveDirection;
  float moveLength;
  CharacterCapsuleComponent* controller;  // the character that moved
};

// Sent to the character's Entity for each hit of a move; the payload is the CharacterHitRecord (of
// the character-hit value type, which scripts receive as their managed hit object).
extern MessageDescriptor CharacterHitMessage;

// The query pre-filter of every sweep of a move: never the character's own shape, nothing whose
// layer does not collide or whose pair is excluded, nothing on the character's own transform or
// below it.
class CharacterQueryFilter : public PxQueryFilterCallback {
 public:
  uint32_t preFilter(const PxFilterData& filterData, const PxShape* shape, const PxRigidActor* actor,
                     uint32_t& hitFlags) override;
  uint32_t postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eBLOCK; }
  PxShape* ownShape = nullptr;
};

class CharacterCapsuleComponent : public CollisionComponent {
 public:
  CharacterCapsuleComponent(MemoryTag memoryTag, int32_t creationMode);
  ~CharacterCapsuleComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CreateShape(RigidBodyComponent*) override { CreateController(); }
  void UpdateScaledGeometry() override;
  void DestroyShape() override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void OnTransformChanged(uint32_t flags) override;
  void GetWorldBounds(Float3& centre, Float3& extents) const override;
  void SetTriggerFlag(bool trigger) override;
  Float3 GetWorldCenter() const override;

  void CreateController();
  // Collision flags of the move (sides 1, up 2, down 4); 0 without a controller.
  uint32_t MoveBy(const Float3& displacement);
  // Grounded after the move.
  bool MoveWithGravity(const Float3& speed);
  void ApplyRootMotion(RootMotionRecord& record);
  bool IsGrounded() const { return (collisionFlags_ & 4u) != 0; }
  Float3 GetVelocity() const { return velocity_; }
  const Float3& GetCenter() const { return centre_; }
  float GetVerticalSpeed() const { return verticalSpeed_; }
  uint32_t GetCollisionFlags() const { return collisionFlags_; }
  PxCapsuleController* GetController() const;

  void SetRadius(float radius);
  void SetHeight(float height);
  void SetCenter(const Float3& centre);
  void SetSlopeLimit(float degrees);
  void SetStepOffset(float offset);
  void SetContactSkin(float skin);
  void SetCollisionEnabled(bool enabled);
  void SetOverlapRecovery(bool on);
  bool GetOverlapRecovery() const { return overlapRecovery_; }
  float GetRadius() const { return radius_; }
  float GetHeight() const { return height_; }
  float GetSlopeLimit() const { return slopeLimit_; }
  float GetStepOffset() const { return stepOffset_; }
  float GetContactSkin() const { return contactSkin_; }
  bool GetCollisionEnabled() const { return collisionEnabled_; }
  float minMoveDistance;

  // The controller's radius and cylinder height for the transform's lossy scale.
  void ComputeControllerSize(float& radius, float& height) const;
  // The reports of a refused description; false when anything was reported.
  bool ValidateSettings(float controllerRadius, float controllerHeight) const;
  void FitToRenderer();
  void SetDefaults();

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  void ReleaseController();
  void WriteBackPosition();
  void ApplyCollisionsOffBit();

  PxCapsuleController* controller_ = nullptr;
  uint32_t managerGeneration_ = 0;
  CharacterQueryFilter queryFilter_;
  float contactSkin_;
  float slopeLimit_;
  float stepOffset_;
  float height_;
  float radius_;
  Float3 centre_;
  bool collisionEnabled_ = true;
  float verticalSpeed_ = 0.0f;
  Float3 velocity_{0.0f, 0.0f, 0.0f};
  Float3 heldHorizontalSpeed_{0.0f, 0.0f, 0.0f};
  uint32_t collisionFlags_ = 0;
  double lastMoveTime_ = 0.0;
  bool overlapRecovery_ = true;
};
