// RigidBodyComponent (class 54): makes an Entity's transform subtree one simulated body. It owns one
// dynamic kit actor, keeps the stored body settings and pushes them into the actor, carries the
// actor's state across re-creation, and moves poses both ways: transform changes move the actor, the
// physics step writes the actor's pose back (through the body's depth bucket). Colliders below put
// their shapes on its actor. The preserved kit setting carried across re-creation is the actor's
// contact-report threshold. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/system/physics_list.h"
#include "platform/physics_sdk/px_math.h"

class PxRigidDynamic;
class PxVehicleNoDrive;
struct PxWheelQueryResult;
class PxShape;
class TransformComponent;
class RigidBodyComponent;
class CollisionComponent;

// Interpolation modes.
constexpr uint8_t kBodyInterpolationNone = 0;
constexpr uint8_t kBodyInterpolate = 1;
constexpr uint8_t kBodyExtrapolate = 2;
// State bit 0: the kinematic target of the coming step was taken from the transform.
constexpr uint32_t kKinematicTargetFromTransform = 0x1;

// The pose saved before the last fixed step, for a body that interpolates or extrapolates.
struct InterpolationRecord {
  explicit InterpolationRecord(RigidBodyComponent* owner) : node(this), body(owner) {}
  PhysicsListNode node;
  Float3 previousPosition{0.0f, 0.0f, 0.0f};
  Quat previousRotation{0.0f, 0.0f, 0.0f, 1.0f};
  RigidBodyComponent* body;
  // 1: snap to the current pose at the next use (set by teleports; cleared at each fixed step).
  int32_t reset = 1;
};

// The most wheels a body's vehicle holds.
constexpr uint32_t kMaxVehicleWheels = 20;


class RigidBodyComponent : public Component {
 public:
  RigidBodyComponent(MemoryTag memoryTag, int32_t creationMode);
  ~RigidBodyComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Lifecycle.
  void CleanupBeforeDestroy() override;
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  void OnComponentFlagsChanged(uint32_t combinedFlags) override;
  void CheckConsistency() override;

  // The actor.
  void CreateActor(bool addToScene);
  void ReleaseActor(bool reattach);
  PxRigidDynamic* GetActor() const { return actor_; }
  // The vehicle that the body's wheels make of it (null without wheels), its index in the vehicle
  // system and its wheels' last query results.
  PxVehicleNoDrive* GetVehicle() const { return vehicle_; }
  int32_t GetVehicleIndex() const { return vehicleIndex_; }
  PxWheelQueryResult* GetWheelResults() const { return wheelResults_; }
  void SetVehicle(PxVehicleNoDrive* vehicle, int32_t index, PxWheelQueryResult* results) {
    vehicle_ = vehicle;
    vehicleIndex_ = index;
    wheelResults_ = results;
  }
  void SetVehicleIndex(int32_t index) { vehicleIndex_ = index; }
  bool IsInScene() const { return inScene_; }
  void UpdateMassProperties();
  void ApplyConstraints();
  void UpdateInterpolationRecord();
  InterpolationRecord* GetInterpolationRecord() const { return interpolation_; }
  uint8_t GetPoseSmoothing() const { return interpolationMode_; }
  uint32_t GetStateBits() const { return stateBits_; }
  TransformComponent* GetTransform() const;

  // Body settings.
  void SetMass(float mass);
  float GetMass() const;
  void SetMassFromDensity(float density);
  void SetCenterOfMass(const Float3& localPoint);
  void ResetCenterOfMass();
  Float3 GetCenterOfMass() const;
  Float3 GetWorldCenterOfMass() const;
  void SetInertia(const Float3& inertia);
  void SetInertiaFrame(const Quat& rotation);
  void ResetInertia();
  Float3 GetInertia() const;
  Quat GetInertiaFrame() const;
  void SetLinearDamping(float damping);
  float GetLinearDamping() const;
  void SetAngularDamping(float damping);
  float GetAngularDamping() const;
  void SetMaxAngularVelocity(float value);
  float GetMaxAngularVelocity() const;
  void SetSleepThreshold(float value);
  float GetSleepThreshold() const;
  void SetPreservedBodySetting(float value);
  float GetPreservedBodySetting() const;
  void SetPositionIterations(int32_t count);
  void SetVelocityIterations(int32_t count);
  int32_t GetPositionIterations() const;
  int32_t GetVelocityIterations() const;
  void SetGravityEnabled(bool enabled);
  bool GetGravityEnabled() const;
  void SetKinematic(bool kinematic);
  bool IsKinematic() const { return kinematic_; }
  void SetAxisLocks(uint32_t flags);
  uint32_t GetAxisLocks() const { return constraints_; }
  void SetLockRotation(bool locked);
  bool GetLockRotation() const { return (constraints_ & 0x70u) == 0x70u; }
  void SetPoseSmoothing(uint8_t mode);
  void SetContinuousMode(int32_t mode);
  int32_t GetContinuousMode() const { return collisionDetection_; }
  int32_t GetAppliedContinuousMode() const { return appliedCollisionDetection_; }
  void SetCollisionsEnabled(bool enabled);
  bool GetCollisionsEnabled() const { return detectCollisions_; }
  bool GetAppliedCollisionsEnabled() const { return appliedDetectCollisions_; }
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();
  static void WakeUpActor(PxRigidDynamic* actor);

  // Motion.
  void SetVelocity(const Float3& velocity);
  Float3 GetVelocity() const;
  void SetAngularVelocity(const Float3& velocity);
  Float3 GetAngularVelocity() const;
  Float3 GetPosition() const;
  Quat GetRotation() const;
  void SetPosition(const Float3& position);
  void SetRotation(const Quat& rotation);
  void StepToPosition(const Float3& position);
  void StepToRotation(const Quat& rotation);
  void SyncPoseFromTransform();
  void OnTransformChanged(uint32_t flags);
  void OnRootMotion(RootMotionRecord& record);
  void AddForce(const Float3& force, int32_t mode);
  void AddLocalForce(const Float3& force, int32_t mode);
  void AddTorque(const Float3& torque, int32_t mode);
  void AddLocalTorque(const Float3& torque, int32_t mode);
  void AddForceAtPoint(const Float3& force, const Float3& point, int32_t mode);
  void AddBlastForce(float force, const Float3& centre, float radius, float upwardsModifier, int32_t mode);
  void NearestPointOnBounds(const Float3& point, Float3& nearest, float& squaredDistance) const;
  Float3 GetVelocityAtPoint(const Float3& worldPoint) const;
  Float3 GetVelocityAtLocalPoint(const Float3& offset) const;
  // The body's own shapes swept along direction, against the layers its layer collides with.
  bool CastBody(const Float3& direction, float distance, SceneQueryHit& hit, int32_t trigger);
  const DynamicArray<SceneQueryHit>* CastBodyAll(const Float3& direction, float distance, int32_t trigger);

  static void RegisterClass();
  static TypeInfo typeInfo;

  // Node in one of the physics system's depth buckets while the actor is in the scene.
  PhysicsListNode bucketNode;
  // The triangle-mesh colliders on this body: they rebuild when the kinematic state changes (a
  // triangle mesh simulates only on a kinematic body). Their nodes name the collider.
  void LinkMeshCollider(PhysicsListNode& node) { meshColliders_.Append(node); }
  bool HasMeshCollider(const PhysicsListNode& node) const;

 private:
  void ReadSettingsIntoKit();
  bool ActorInScene() const;
  bool IsDynamicInScene() const;
  // Each attached collider (the actor's shapes' owners), fetched into a temporary list.
  template <class Visit>
  bool ForEachAttachedCollider(Visit visit);
  void ConvertForce(Float3& force, int32_t& mode) const;
  bool CheckRotation(const Quat& rotation) const;
  void SetKinematicTargetPart(const PxVec3* position, const PxQuat* rotation);
  void ApplyMassValue();
  void ApplyMassPropertiesToActor();

  PxRigidDynamic* actor_ = nullptr;
  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_;
  bool inScene_ = false;
  bool automaticInertia_ = true;
  bool automaticCenterOfMass_ = true;
  bool useGravity_ = true;
  bool kinematic_ = false;
  uint32_t constraints_ = 0;
  int32_t collisionDetection_ = 0;
  int32_t appliedCollisionDetection_ = 0;
  bool detectCollisions_ = true;
  bool appliedDetectCollisions_ = true;
  uint8_t interpolationMode_ = 0;
  uint32_t stateBits_ = 0;
  InterpolationRecord* interpolation_ = nullptr;
  PhysicsList meshColliders_;
  PxVehicleNoDrive* vehicle_ = nullptr;
  int32_t vehicleIndex_ = -1;
  PxWheelQueryResult* wheelResults_ = nullptr;
};

// The rigid body of an Entity (exact class or subclasses), or null.
RigidBodyComponent* FindRigidBody(const Entity* entity);
// Number of transform parents above the transform.
int32_t GetTransformDepth(const TransformComponent* transform);
