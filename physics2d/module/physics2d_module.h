// The 2D physics module: its registration (the module's place among the modules) registers the
// classes of the 2D physics in their fixed order and adds the class-cache release, start and stop
// callbacks. Start publishes the module interface (Physics2DModule, the concrete interface with the
// state the 2D physics shares: the ignored collider pairs, the rigid bodies by hierarchy depth, the
// stepped effectors, the breakable joints, the interpolated bodies and the collider classes); stop
// destroys it. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "physics/system/physics_list.h"
#include "physics2d/pair_table_2d.h"
#include "physics2d/physics2d_constants.h"

class TransformComponent;
class ContactPairTracker2D;
struct BodyShape2D;
struct BodyPoseRecord2D;

// The module's classes in registration order: id and registration (null until its class is built).
struct Physics2DClassRegistration {
  ClassId classId;
  void (*registerClass)();
};
constexpr int32_t kPhysics2DClassCount = 28;
const Physics2DClassRegistration* GetPhysics2DClassRegistrations();

void RegisterPhysics2DClasses();
// The registration the program puts in the 2D physics module's place.
void RegisterPhysics2DIntegrationModule();
int32_t StartPhysics2DModule(void* slot);
int32_t StopPhysics2DModule(void* slot);
// The module's binding callback: its bindings to the script runtime.
int32_t BindPhysics2DScripts(void* slot);

// The id a collider object is hashed by in the pair tables.
struct ColliderObjectId2D {
  static uint32_t Get(const void* collider) { return static_cast<const Object*>(collider)->GetObjectId(); }
};
using IgnoredPairSet2D = ColliderPairTable2D<uint32_t, ColliderObjectId2D>;

class Physics2DModule final : public Physics2DModuleInterface {
 public:
  Physics2DModule();
  ~Physics2DModule() override;
  Physics2DModule(const Physics2DModule&) = delete;
  Physics2DModule& operator=(const Physics2DModule&) = delete;

  // The fixed step: the smoothing poses committed, the world advanced by the fixed delta, the
  // bodies' poses written to their transforms in depth order, the effectors stepped, overloaded
  // joints broken and the collision messages sent. False when there is no world or it is locked.
  bool RunFixedStep() override;
  // The smoothed bodies' transforms at the frame time, between the last two fixed poses or ahead of
  // the last one; false when no body is smoothed.
  bool InterpolatePoses() override;
  // The script's view of a pending collision record (the tracker's).
  ManagedObject* CreateScriptCollision(const ContactPairRecord2D* record) override;
  // The depth ray's nearest hit, nothing left out.
  bool CastRay3DClosest(const Float3& origin, const Float3& direction, float maxDistance, uint32_t layerMask,
                        CastHit2D& hit) override;
  Entity* GetEntityOfHit(const CastHit2D& hit) override;
  // These two and TestParticlesInColliders run on the particle update's worker threads; they only
  // read the world, which nothing changes while the update runs.
  void CastParticleBatches(const ParticleBlock<ParticleGroup>& blocks, uint32_t particleCount,
                           DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask, intptr_t unused) override;
  int32_t ResolveColliderIds(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count) override;
  // Per lane: the segment from (x, y) to (nextX, nextY); a collider of which one body shape
  // contains the start or is crossed by the segment (child 0) sets the lane's result to 1.
  void TestParticlesInColliders(const ParticleBlock<ParticleGroupWithResults>& blocks,
                                CollisionComponent2D* const* colliders, int32_t colliderCount) override;
  Float2& GetRigidBodyVelocity(Float2& out, RigidBodyComponent2D* body) override;
  uint8_t GetKinematicPairsFlag(RigidBodyComponent2D* body) override;

  // Ignored pairs of collider objects; a pair of one collider with itself is never ignored.
  bool IsPairIgnored(const Object* colliderA, const Object* colliderB);
  // Inserts or erases the ordered pair; the answer says whether the set changed. A change re-filters
  // both colliders' body shapes and wakes their bodies.
  bool IgnoreCollisionPair(const Object* colliderA, const Object* colliderB, bool ignore);
  void ForgetIgnoredPairsOf(const Object* collider);

  // The depth list of a rigid body's depth node is its transform's ancestor count (63 and deeper
  // share the last); the node moves to the list's front.
  void AddBodyByDepth(PhysicsListNode& depthNode, const TransformComponent* transform);
  void RemoveBodyFromLists(PhysicsListNode& depthNode, PhysicsListNode& interpolationNode);
  void AddBreakableJoint(PhysicsListNode& breakLink) { MoveToFront(breakableJoints, breakLink); }
  void RemoveBreakableJoint(PhysicsListNode& breakLink) { breakLink.Unlink(); }
  void AddSteppedEffector(PhysicsListNode& node) { MoveToFront(steppedEffectors, node); }
  void RemoveSteppedEffector(PhysicsListNode& node) { node.Unlink(); }

  // The scene's contact pairs (false and nothing without a scene record).
  bool AreCollidersTouching(const Object* colliderA, const Object* colliderB) const;
  bool IsColliderTouchingLayers(const Object* collider, uint32_t layerMask) const;
  void SetColliderPairStates(const Object* collider, int32_t state);
  void ForgetColliderContacts(const Object* collider);
  void ForgetRigidBodyContacts(const Object* rigidBody);

  bool IsLayerCollisionIgnored(int32_t layerA, int32_t layerB) const;
  void AssignLayerRowMask(int32_t layer, uint32_t mask);
  int32_t ReadLayerRowMask(int32_t layer) const;
  // The settings' change, then every body shape of the bodies whose owner's layer is one of the two
  // re-filtered (with the rigid-body component; until then no body has an owner).
  void SetLayerCollisionIgnoredAndRefilter(int32_t layerA, int32_t layerB, bool ignore);

  // The transform-changed delivery of every collider class.
  void SetColliderTransformMessages(bool enabled);
  static Quat ReplaceZRotation(const Quat& q, float angle);

  uint64_t GetFixedStepCount() const { return fixedStepCount; }
  // The tracker whose messages the step sends: the scene's own unless one is given here.
  ContactPairTracker2D* GetMessageTracker() const;

  static void MoveToFront(PhysicsList& list, PhysicsListNode& node);

  IgnoredPairSet2D ignoredPairs;
  PhysicsList bodiesByDepth[kDepthListCount2D];
  PhysicsList steppedEffectors;
  PhysicsList breakableJoints;
  PhysicsList interpolatedBodies;
  DynamicArray<TypeInfo*> colliderClasses;
  uint8_t colliderMessagesEnabled = 1;
  uint8_t membershipChanged = 1;
  uint64_t fixedStepCount = 0;
  ContactPairTracker2D* messageTracker = nullptr;

 private:
  void WriteBackPoses(float fixedDelta);
  void StepEffectors(float fixedDelta);
  void BreakOverloadedJoints(float fixedDelta);
};

// The smoothing history at a fixed step: the latest pose becomes the previous one and is usable.
void CommitPose(BodyPoseRecord2D& record);
// The history unusable; with keep, both poses become the pose last written.
void ResetPose(BodyPoseRecord2D& record, bool keep);

// The published module, or null.
Physics2DModule* GetPhysics2DModule();
