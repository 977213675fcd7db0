// The 3D physics system (class 55, global slot 9): the project-wide physics settings and the state
// the subsystem shares: the 32-layer collision matrix, the interpolated-body list, the 64 depth
// buckets of rigid bodies and the pending-warning list. It is the kit scene's simulation-event
// callback. Settings that touch the kit act only while the kit runs. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"
#include "physics/events/physics_events.h"
#include "physics/queries/scene_query_buffers.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_list.h"
#include "platform/physics_sdk/px_scene.h"

class PxRigidDynamic;

class Component;
class CollisionComponent;
class RigidBodyComponent;

// The visitor of VisitCollidersInBox.
using ColliderVisitor = void (*)(CollisionComponent* collider, void* context);

// A warning a collider queues; reported at the next fixed step, once per distinct text.
struct PendingPhysicsWarning {
  explicit PendingPhysicsWarning(Component* owner) : node(this), component(owner) {}
  PhysicsListNode node;
  CoreString text;
  Component* component;
  bool isWarning = true;  // else an error
};

class Physics3DSystem : public GlobalManager, public PxSimulationEventCallback {
 public:
  Physics3DSystem(MemoryTag memoryTag, int32_t creationMode);
  ~Physics3DSystem() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 3;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Activation after loading: the scene settings.
  void CompleteSetup(int32_t /*mode*/) override { ApplySceneSettings(); }
  void ResetToDefaults() override;
  void CleanupBeforeDestroy() override;

  void ApplySceneSettings();
  void ApplyDefaultMaterial();
  void AttachSimulationEventCallback();

  void SetGravity(const Float3& gravity);
  Float3 GetGravity() const { return gravity; }
  // entry point for scripts' physics settings (no binding row in game's tables); game reads the value from the
  // settings.
  void SetBounceVelocityThreshold(float value);
  float GetBounceVelocityThreshold() const { return bounceThreshold; }
  void SetSleepThreshold(float value);
  float GetSleepThreshold() const { return sleepThreshold; }
  // Values of 0 or less are refused (reported).
  // entry point for scripts' physics settings (no binding row in game's tables); game reads the value from the
  // settings.
  void SetNewColliderContactOffset(float value);
  float GetNewColliderContactOffset() const { return defaultContactOffset; }
  // entry point for scripts' physics settings (no binding row in game's tables); game reads the value from the
  // settings.
  void SetDefaultPositionIterations(int32_t count);
  int32_t GetDefaultPositionIterations() const { return solverIterationCount; }
  // entry point for scripts' physics settings (no binding row in game's tables); game reads the value from the
  // settings.
  void SetDefaultVelocityIterations(int32_t count);
  int32_t GetDefaultVelocityIterations() const { return solverVelocityIterationCount; }
  void SetTriggerHitDefault(bool value) { queriesHitTriggers = value; }
  bool GetTriggerHitDefault() const { return queriesHitTriggers; }
  bool GetRayHitsIncludeBackFaces() const { return raycastsHitBackFaces; }

  // Layers outside 0..31 are reported; the query answers false and the change is refused.
  bool IsLayerCollisionIgnored(int32_t a, int32_t b) const;
  // Returns the number of dynamic shapes refiltered.
  uint32_t SetLayerCollisionIgnored(int32_t a, int32_t b, bool ignore);

  // Scene queries. A ray is an origin and a unit direction; mask is the layer mask, trigger a
  // query trigger mode. Any: whether something was hit; one: fills hit; all: the cleared and
  // refilled result array (valid until the next such query); into: fills the caller's array of
  // capacity entries and returns the count.
  bool CastRayAny(const Float3& origin, const Float3& direction, float distance, uint32_t mask, int32_t trigger);
  bool CastRay(const Float3& origin, const Float3& direction, float distance, SceneQueryHit& hit, uint32_t mask,
               int32_t trigger);
  const DynamicArray<SceneQueryHit>& CastRayAll(const Float3& origin, const Float3& direction, float distance,
                                                uint32_t mask, int32_t trigger);
  uint32_t CastRayInto(const Float3& origin, const Float3& direction, SceneQueryHit* hits, uint32_t capacity,
                       float distance, uint32_t mask, int32_t trigger);
  bool TestSphereOverlap(const Float3& centre, float radius, uint32_t mask, int32_t trigger);
  const DynamicArray<CollisionComponent*>& CollectSphereOverlaps(const Float3& centre, float radius, uint32_t mask,
                                                                 int32_t trigger);
  uint32_t CollectSphereOverlapsInto(const Float3& centre, float radius, CollisionComponent** colliders,
                                     uint32_t capacity, uint32_t mask, int32_t trigger);
  bool TestCapsuleOverlap(const Float3& point1, const Float3& point2, float radius, uint32_t mask, int32_t trigger);
  const DynamicArray<CollisionComponent*>& CollectCapsuleOverlaps(const Float3& point1, const Float3& point2,
                                                                  float radius, uint32_t mask, int32_t trigger);
  uint32_t CollectCapsuleOverlapsInto(const Float3& point1, const Float3& point2, float radius,
                                      CollisionComponent** colliders, uint32_t capacity, uint32_t mask,
                                      int32_t trigger);
  bool TestBoxOverlap(const Float3& centre, const Float3& halfExtents, const Quat& rotation, uint32_t mask,
                      int32_t trigger);
  const DynamicArray<CollisionComponent*>& CollectBoxOverlaps(const Float3& centre, const Float3& halfExtents,
                                                              const Quat& rotation, uint32_t mask, int32_t trigger);
  uint32_t CollectBoxOverlapsInto(const Float3& centre, const Float3& halfExtents, const Quat& rotation,
                                  CollisionComponent** colliders, uint32_t capacity, uint32_t mask, int32_t trigger);
  // Every overlapping collider once, whatever its layer or trigger mark; the answer is false.
  bool VisitCollidersInBox(const Float3& centre, const Float3& halfExtents, const Quat& rotation, uint32_t mask,
                           int32_t trigger, ColliderVisitor visitor, void* context);
  bool SweepCapsule(const Float3& point1, const Float3& point2, float radius, const Float3& direction, float distance,
                    SceneQueryHit& hit, uint32_t mask, int32_t trigger);
  const DynamicArray<SceneQueryHit>& SweepCapsuleAll(const Float3& point1, const Float3& point2, float radius,
                                                     const Float3& direction, float distance, uint32_t mask,
                                                     int32_t trigger);
  uint32_t SweepCapsuleInto(const Float3& point1, const Float3& point2, float radius, const Float3& direction,
                            SceneQueryHit* hits, uint32_t capacity, float distance, uint32_t mask, int32_t trigger);
  bool SweepBox(const Float3& centre, const Float3& halfExtents, const Float3& direction, const Quat& rotation,
                float distance, SceneQueryHit& hit, uint32_t mask, int32_t trigger);
  const DynamicArray<SceneQueryHit>& SweepBoxAll(const Float3& centre, const Float3& halfExtents,
                                                 const Float3& direction, const Quat& rotation, float distance,
                                                 uint32_t mask, int32_t trigger);
  uint32_t SweepBoxInto(const Float3& centre, const Float3& halfExtents, const Float3& direction, SceneQueryHit* hits,
                        uint32_t capacity, const Quat& rotation, float distance, uint32_t mask, int32_t trigger);
  // The body's own shapes swept; its own actor is never hit.
  bool SweepBody(PxRigidDynamic* actor, const Float3& direction, float distance, SceneQueryHit& hit, uint32_t mask,
                 int32_t trigger);
  const DynamicArray<SceneQueryHit>& SweepBodyAll(PxRigidDynamic* actor, const Float3& direction, float distance,
                                                  uint32_t mask, int32_t trigger);
  // The layer collision mask of a layer (layers outside 0..31 get every layer but their own bit).
  uint32_t GetLayerCollisionMask(int32_t layer) const;
  void SetRayHitsIncludeBackFaces(bool value) { raycastsHitBackFaces = value; }

  // The per-class transform-message switch of the colliders during write-back and interpolation.
  void SetTransformMessagesEnabled(bool enabled);
  void PlaceBodyInDepthBucket(int32_t depth, RigidBodyComponent& body);
  void QueuePendingWarning(PendingPhysicsWarning& warning) { pendingWarnings.Append(warning.node); }

  // The kit's simulation events, recorded inside fetchResults (physics/events/).
  void onConstraintBreak(PxConstraint** constraints, uint32_t count) override;
  void onWake(PxRigidActor**, uint32_t) override {}
  void onSleep(PxRigidActor**, uint32_t) override {}
  void onContact(const PxContactPairHeader& header, const PxContactPair* pairs, uint32_t count) override;
  void onTrigger(PxTriggerPair* pairs, uint32_t count) override { TrackTriggerPairs(pairs, count); }
  void TrackTriggerPairs(PxTriggerPair* pairs, uint32_t count);
  // A joint the kit broke (its id only while it is a live object).
  void RecordBrokenJoint(Object* joint);
  // Trigger pairs of a body or collider that stops taking part end (marked for erase).
  void EndTriggerPairsOfBody(const RigidBodyComponent* body);
  void EndTriggerPairsOfCollider(const CollisionComponent* collider);
  // An entity that now wants a message every step: its plain pairs are copied to the persist map.
  void TrackPersistForBody(const RigidBodyComponent* body);
  void TrackPersistForCollider(const CollisionComponent* collider);
  // The after-step passes, in the step's order.
  void ProcessTriggerEvents();
  void SendTriggerPersistMessages();
  void DispatchCollisionMessages();
  void ProcessBrokenJoints();
  void ErasePendingTriggerPairs();
  // Scene reset: every record and pair goes.
  void ClearPhysicsEvents();
  // The messages of a trigger pair to its entities.
  void SendTriggerMessage(const MessageDescriptor& message, CollisionComponent* trigger, CollisionComponent* other);

  static TypeInfo typeInfo;

  Float3 gravity;
  float sleepThreshold;
  float defaultContactOffset;
  float bounceThreshold;
  bool queriesHitTriggers;
  bool adaptiveForce;
  bool transformMessagesEnabled;
  GlobalObjectId defaultSurfaceMaterial;
  Object* resolvedDefaultSurfaceMaterial;
  int32_t solverIterationCount;
  int32_t solverVelocityIterationCount;
  DynamicArray<int32_t> colliderClassIndices;
  PhysicsList interpolatedBodies;
  PhysicsList depthBuckets[kDepthBucketCount];
  PhysicsList pendingWarnings;
  DynamicArray<uint32_t> layerCollisionMasks;
  bool interpolationActive;
  bool persistentContactManifold;
  bool raycastsHitBackFaces;
  SceneQueryBuffers queryBuffers;
  PhysicsEventQueues events;

 private:
  bool IncludesTriggers(int32_t trigger) const;
  void SetDefaults();
  void CollectColliderClassIndices();
  bool MakeDefaultLayerMasks();
};

// The system of global slot 9, or null.
Physics3DSystem* GetPhysics3DSystem();
// The class registration of class 55 (its static init and clean-up start and stop the kit).
void RegisterPhysics3DSystemClass();
// The stored type name; the old names of three stored fields (registered by StartPhysics).
extern const char* const kPhysics3DSystemTypeName;
void RegisterPhysics3DSystemFieldRenames();
