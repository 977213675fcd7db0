// RigidBodyComponent2D (class 50): an entity's one body in the 2D world. It creates the engine body
// when it becomes active, pushes its settings into it, follows the transform when scripts or the
// hierarchy move it, answers the animation's root motion and destroys the body again. It is the
// body's mass owner: the engine's mass reset reads the final mass and the overrides from it.
// Colliders of the entity and of children without a body of their own put their shapes on its
// body. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "physics/system/physics_list.h"
#include "physics2d/engine/body.h"

class CollisionComponent2D;
class JointComponent2D;
class TransformComponent;
class RigidBodyComponent2D;
struct CastHit2D;

constexpr ClassId kClassIdRigidBodyComponent2D = 50;
constexpr char kRigidBodyComponent2DTypeName[] = "RigidBodyComponent2D";

// The values of bodyKind.
enum BodyKind2D : int32_t {
  kBodyKindDynamic2D = 0,
  kBodyKindKinematic2D = 1,
  kBodyKindStatic2D = 2,
};

// The smoothing history and the pending moves of one body.
struct BodyPoseRecord2D {
  explicit BodyPoseRecord2D(RigidBodyComponent2D* owner) : interpolationNode(owner) {}
  PhysicsListNode interpolationNode;
  Float3 previousPosition{0.0f, 0.0f, 0.0f};
  Quat previousRotation{0.0f, 0.0f, 0.0f, 1.0f};
  Float3 writtenPosition{0.0f, 0.0f, 0.0f};
  Quat writtenRotation{0.0f, 0.0f, 0.0f, 1.0f};
  Float3 currentPosition{0.0f, 0.0f, 0.0f};
  Quat currentRotation{0.0f, 0.0f, 0.0f, 1.0f};
  Float2 savedVelocity{0.0f, 0.0f};
  float savedSpin = 0.0f;
  uint8_t writingPose = 0;
  uint8_t poseValid = 0;
  uint8_t positionGlidePending = 0;
  uint8_t angleGlidePending = 0;
};

// The engine's kind for a stored body kind; anything unknown is static.
int32_t EngineBodyType2D(int32_t bodyKind);

class RigidBodyComponent2D : public Component, public BodyMassOwner2D {
 public:
  RigidBodyComponent2D(MemoryTag memoryTag, int32_t creationMode);
  ~RigidBodyComponent2D() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 4;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CleanupBeforeDestroy() override;
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void Deactivate(int32_t mode) override;

  // The body's mass owner.
  float OwnerMass() const override { return mass; }
  bool UsesAutomaticMass() const override { return massFromColliders != 0; }
  void StoreAutomaticMass(float value) override { mass = value; }
  bool HasInertiaOverride() const override { return customInertiaSet != 0; }
  float InertiaOverride() const override { return customInertia; }
  bool HasCentreOverride() const override { return customCentreSet != 0; }
  Float2 CentreOverride() const override { return customCentre; }
  // Rotation lock, and the x and y lock constraints of the freeze flags made again (or only taken
  // away when skipCreate is set).
  void RefreshAxisLocks(bool skipCreate) override;
  void ForgetEngineBody() override;

  // Lifecycle of the engine body.
  void EnsureEngineBody();
  void DestroyEngineBody(int32_t mode);
  Body2DCore* GetEngineBody() const { return engineBody; }
  TransformComponent* GetTransform() const;

  // Settings.
  void SetBodyType(int32_t type);
  void SetKinematicContactsOn(bool value);
  void SetMaterial(GlobalObjectId reference);
  void SetHoldRotation(bool hold);

  // Queries.
  Float2 GetPosition() const;
  bool TouchesCollider(const CollisionComponent2D* collider);
  bool TouchesLayerMask(uint32_t layerMask);
  bool ContainsPoint(const Float2& worldPoint);
  int32_t SweepColliders(const Float2& direction, float distance, CastHit2D* results, int32_t capacity);
  // Appends the distinct colliders owning the body's shapes (ascending addresses); their number.
  int32_t CollectAttachedColliders(DynamicArray<CollisionComponent2D*>& out) const;
  void WakeWithColliders();
  void RefreshCollidersInHierarchy();

  // Messages.
  void OnTransformChanged(uint32_t changeFlags);
  void OnRootMotion(RootMotionRecord& record);

  // The operations the module, the particle system and the script surface share. Angles and spins
  // are degrees at this boundary, radians in the engine body. Operations that need an engine body
  // do nothing without one; those that make no sense for a static component warn and do nothing.
  void ClampSettings();

  // Mass properties (the engine's mass reset reads them through the mass owner).
  void AssignMass(float value);
  void AssignMassFromColliders(bool fromColliders);
  Float2 LocalMassCentre() const;
  Float2 WorldMassCentre() const;
  void AssignMassCentre(const Float2& localPoint);
  float RotationalInertia() const;
  void AssignRotationalInertia(float value);

  // Drags, gravity and modes.
  void AssignVelocityDrag(float value);
  void AssignSpinDrag(float value);
  void AssignGravityMultiplier(float value);
  void AssignPoseSmoothing(int32_t mode);
  void AssignRestPolicy(int32_t mode);
  void AssignSweepMode(int32_t mode);
  void AssignTakesPart(bool value);
  // Makes a dynamic component's engine body kinematic or dynamic again; nothing is stored.
  void SetEngineKinematic(bool kinematic);
  void AssignFreezeFlags(uint32_t flags);
  void SetSleepAllowed2D(bool allowed);

  // Velocities.
  Float2 CurrentVelocity() const;
  // Degrees per second; 0 without a moving engine body.
  float CurrentSpinDegrees() const;
  void AssignVelocity(const Float2& velocity);
  void AssignSpinDegrees(float degreesPerSecond);

  // Pushes (mode: PushMode2D; any value but 0 is an impulse), for a dynamic component only.
  void PushAtCentre(const Float2& force, int32_t mode);
  void PushInBodyFrame(const Float2& force, int32_t mode);
  void PushAtWorldPoint(const Float2& force, const Float2& worldPoint, int32_t mode);
  void TwistBody(float torque, int32_t mode);

  // Space conversions of the engine body's frame; the zero vector without an engine body.
  Float2 WorldToBodyPoint(const Float2& worldPoint) const;
  Float2 BodyToWorldPoint(const Float2& localPoint) const;
  Float2 WorldToBodyVector(const Float2& worldVector) const;
  Float2 BodyToWorldVector(const Float2& localVector) const;
  Float2 VelocityAtWorldPoint(const Float2& worldPoint) const;
  Float2 VelocityAtBodyPoint(const Float2& localPoint) const;

  // Moves over the next fixed step (the step ends them) and immediate pose changes.
  void GlideToPosition(const Float2& target);
  void GlideToAngle(float degrees);
  void EndPositionGlide();
  void EndAngleGlide();
  void TeleportToPosition(const Float2& position);
  void TeleportToAngle(float degrees);
  // The engine body back at the origin, unturned and still, its joints rebuilt (a non-finite pose).
  void ResetInvalidBody();

  // Sleep.
  void WakeBody(bool rest);
  void RouseBody();
  bool IsBodyResting() const;

  bool HasTransformMoved(const TransformComponent& transform) const;
  void RecreateAttachedJoints();
  // Appends the joint component of each constraint on the engine body (the axis locks belong to
  // none), each once; their number. Callers act on the list, never on the links they change.
  int32_t CollectAttachedJoints(DynamicArray<JointComponent2D*>& out) const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  // Fields in their stored order's table order.
  float mass;
  float velocityDrag;
  float spinDrag;
  float gravityMultiplier;
  uint8_t takesPart;
  uint8_t massFromColliders;
  uint8_t kinematicPairsAll;
  uint32_t freezeFlags;
  int32_t poseSmoothing;
  int32_t restPolicy;
  int32_t sweepMode;
  int32_t bodyKind;
  GlobalObjectId material;
  uint8_t customCentreSet = 0;
  uint8_t customInertiaSet = 0;
  Float2 customCentre;
  float customInertia;
  Body2DCore* engineBody = nullptr;
  Constraint2D* xAxisLock = nullptr;
  Constraint2D* yAxisLock = nullptr;
  PhysicsListNode depthNode;
  BodyPoseRecord2D poseRecord;

 private:
  // SetBodyType's work; endPendingMoves false keeps a pending position or rotation glide (and the
  // zero damping it runs with), as re-applying the stored settings must.
  void ApplyBodyType(int32_t type, bool endPendingMoves);
  // The defaults of the stored settings (mass … material).
  void AssignDefaultSettings();
  // Wakes the engine body by its kind (a static body is put to rest).
  void WakeEngineBody();
  // Reports that the operation has no effect on a static component (a warning with its id).
  void WarnStaticBody(const char* operation) const;
  // A force and torque for the next step, or (mode not 0) an impulse and angular impulse at once;
  // only a dynamic component with a dynamic engine body takes it, woken first.
  void Push(const Float2& force, float torque, int32_t mode);
  void StartPositionGlide(const Float2& target);
  void StartAngleGlide(float radians);
  void ResetSmoothingToWrittenPose();
  // Calls visit on each distinct collider whose shapes are on the body.
  template <class Visit>
  void ForEachAttachedCollider(Visit visit);

};

// Sets a body's linear velocity: nothing for a static body; a velocity other than zero wakes it.
void SetBodyVelocity2D(Body2DCore& body, const Float2& velocity);

// The nearest rigid body on the entity or up its transform's ancestors that is not excluded and
// whose entity is effectively active; null when none is.
RigidBodyComponent2D* FindAttachedRigidBody(Entity* entity, const RigidBodyComponent2D* excluded);
