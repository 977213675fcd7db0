// The scene: a Bullet dynamics world stepped by simulate and fetchResults. simulate hands one step of
// exactly dt (no sub-steps) to the scene's CPU dispatcher as a task and returns; the step's end
// drops a reference of the completion task. fetchResults waits for the step and only then hands the
// buffered contact and trigger events to the simulation-event callback, on the calling thread.
// Actors, shapes and settings are changed only outside a simulate-fetch pair.
#pragma once

#include <atomic>
#include <cstdint>

#include <LinearMath/btScalar.h>

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/px_task.h"

class PxCloth;
class PxRigidActor;
class btDynamicsWorld;
class PxShape;
class PxConstraint;
class PxPhysics;
struct PxTolerancesScale;
class ShapePairCreateFunction;
struct ShapePairEvent;
struct PxSceneWorld;

namespace PxSceneFlag {
constexpr uint32_t eENABLE_CCD = 0x4;
constexpr uint32_t eADAPTIVE_FORCE = 0x10;
constexpr uint32_t eENABLE_PCM = 0x200;
}  // namespace PxSceneFlag

struct PxSceneDesc {
  explicit PxSceneDesc(const PxTolerancesScale& scale);
  PxVec3 gravity;
  PxCpuDispatcher* cpuDispatcher = nullptr;
  PxSimulationFilterShader filterShader = nullptr;
  uint32_t flags = 0;
  float bounceThresholdVelocity;
};

// One contact point of a pair: position, separation (negative in penetration), the normal (from
// the second shape towards the first) and the impulse the solver applied along it.
struct PxContactPairPoint {
  PxVec3 position;
  float separation;
  PxVec3 normal;
  uint32_t internalFaceIndex0;
  PxVec3 impulse;
  uint32_t internalFaceIndex1;
};

namespace PxContactPairFlag {
constexpr uint16_t eREMOVED_SHAPE_0 = 1;
constexpr uint16_t eREMOVED_SHAPE_1 = 2;
constexpr uint16_t eINTERNAL_HAS_IMPULSES = 4;
}  // namespace PxContactPairFlag
namespace PxContactPairHeaderFlag {
constexpr uint16_t eREMOVED_ACTOR_0 = 1;
constexpr uint16_t eREMOVED_ACTOR_1 = 2;
}  // namespace PxContactPairHeaderFlag

// Contact events of a shape pair (touch found 4, persists 8, lost 16); flags as above. Points
// come only for pairs whose flags ask for them (512).
struct PxContactPair {
  PxShape* shapes[2];
  uint16_t events;
  uint16_t flags;
  const PxContactPairPoint* points = nullptr;
  uint32_t contactCount = 0;
  // Copies up to capacity points; returns how many were written.
  uint32_t extractContacts(PxContactPairPoint* out, uint32_t capacity) const;
};
struct PxContactPairHeader {
  PxRigidActor* actors[2];
  uint16_t flags;
};
// A trigger shape and the other shape, with status 4 (found) or 16 (lost).
struct PxTriggerPair {
  PxShape* triggerShape;
  PxShape* otherShape;
  uint16_t status;
  uint8_t flags;
};

class PxSimulationEventCallback {
 public:
  virtual void onConstraintBreak(PxConstraint** constraints, uint32_t count) = 0;
  virtual void onWake(PxRigidActor** actors, uint32_t count) = 0;
  virtual void onSleep(PxRigidActor** actors, uint32_t count) = 0;
  virtual void onContact(const PxContactPairHeader& header, const PxContactPair* pairs, uint32_t count) = 0;
  virtual void onTrigger(PxTriggerPair* pairs, uint32_t count) = 0;
  virtual ~PxSimulationEventCallback() = default;
};

struct PxSimulationStatistics {
  uint32_t nbActiveDynamicBodies = 0;
  uint32_t nbDynamicBodies = 0;
  uint32_t nbStaticBodies = 0;
};

class PxScene {
 public:
  // Null when the world cannot be made. Made by the physics object's createScene; freed by release.
  static PxScene* Create(PxPhysics* physics, const PxSceneDesc& description);
  PxScene(PxPhysics* physics, const PxSceneDesc& description);
  // Takes every actor out of the world (their owners release them).
  ~PxScene();

  void addActor(PxRigidActor& actor);
  void removeActor(PxRigidActor& actor, bool wakeOnLostTouch = true);
  uint32_t getNbActors(uint32_t typeFlags) const;
  uint32_t getActors(uint32_t typeFlags, PxRigidActor** buffer, uint32_t bufferSize, uint32_t startIndex = 0) const;
  // Cloths step after the rigid world, each in the scene's gravity (actor type flag eCLOTH).
  void addActor(PxCloth& cloth);
  void removeActor(PxCloth& cloth);
  uint32_t getActors(uint32_t typeFlags, PxCloth** buffer, uint32_t bufferSize, uint32_t startIndex = 0) const;

  // False (reported) while a step runs or with dt <= 0; the completion task gains a reference that
  // the step's end drops.
  bool simulate(float dt, PxBaseTask* completionTask = nullptr, void* scratch = nullptr, uint32_t scratchSize = 0,
                bool controlSimulation = true);
  // Without a running step: true at once. Otherwise waits (block) or answers false while the step
  // runs; then delivers the step's events.
  bool fetchResults(bool block = true);
  bool isSimulating() const { return stepping_; }

  void setGravity(const PxVec3& gravity);
  PxVec3 getGravity() const { return gravity_; }
  void setBounceThresholdVelocity(float velocity) { bounceThreshold_ = velocity; }
  float getBounceThresholdVelocity() const { return bounceThreshold_; }
  // Scene queries (px_query.h): the return value says whether anything blocked or touched.
  bool raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxRaycastCallback& hitCall,
               uint32_t hitFlags, const PxQueryFilterData& filterData = PxQueryFilterData(),
               PxQueryFilterCallback* filterCall = nullptr) const;
  bool sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDir, float distance,
             PxSweepCallback& hitCall, uint32_t hitFlags, const PxQueryFilterData& filterData = PxQueryFilterData(),
             PxQueryFilterCallback* filterCall = nullptr, float inflation = 0.0f) const;
  bool overlap(const PxGeometry& geometry, const PxTransform& pose, PxOverlapCallback& hitCall,
               const PxQueryFilterData& filterData = PxQueryFilterData(),
               PxQueryFilterCallback* filterCall = nullptr) const;

  // The layer's own: the Bullet objects behind the scene, for its queries.
  PxSceneWorld* getWorldInternal() const { return world_; }
  void setSimulationEventCallback(PxSimulationEventCallback* callback, uint32_t client = 0);
  PxSimulationEventCallback* getSimulationEventCallback(uint32_t client = 0) const;
  void getSimulationStatistics(PxSimulationStatistics& statistics) const;
  PxTaskManager* getTaskManager() { return &taskManager_; }
  uint32_t getFlags() const { return flags_; }
  PxSimulationFilterShader getFilterShader() const { return filterShader_; }
  PxPhysics* getPhysics() const { return physics_; }
  void release();

  // The layer's own: the step's shape pairs record their events here (on the stepping thread);
  // a shape leaving its actor drops its pairs.
  void queueEvent(const ShapePairEvent& event);
  void dropShapePairs(PxRigidActor& actor);
  // A shape about to be freed: its pairs end as removed (the actor's other shapes keep theirs), and
  // the queued events that name it say so and never read it.
  void dropShapeOfActor(PxRigidActor& actor, const PxShape& shape);
  void markShapeRemoved(const PxShape& shape);
  void refreshActorBounds(PxRigidActor& actor);
  // A dynamic actor turned kinematic or back: its broadphase group follows and its pairs are remade.
  void refreshActorFilter(PxRigidActor& actor);

 private:
  class StepTask : public PxBaseTask {
   public:
    void run() override;
    void release() override;
    const char* getName() const override { return "scene step"; }
    PxScene* scene = nullptr;
  };

  bool Build();
  void DeliverEvents();
  void PrepareStep();
  void FinishStep();
  static void PreTick(btDynamicsWorld* world, btScalar timeStep);

  PxPhysics* physics_;
  PxTaskManager taskManager_;
  PxSimulationFilterShader filterShader_;
  uint32_t flags_;
  PxVec3 gravity_;
  float bounceThreshold_;
  PxSimulationEventCallback* eventCallback_ = nullptr;
  PxSceneWorld* world_ = nullptr;
  StepTask stepTask_;
  PxBaseTask* completionTask_ = nullptr;
  float stepDt_ = 0.0f;
  bool stepping_ = false;
  std::atomic<bool> stepFinished_{false};
};
