/*
 * Runs a scene on top of a Bullet world: it owns the world and its parts, lists the actors and
 * cloths in it, and carries out steps. simulate starts a step as a task, on the dispatcher's
 * workers or in place when there is none; the task prepares bodies and joints, steps Bullet, then
 * the cloths, and collects results. Pair events and broken constraints wait in queues until
 * fetchResults sees the step finished and hands them to the callback on its caller's thread.
 * Removing actors or shapes marks the queued events that name them, so the callback can tell.
 */
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_cloth.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <thread>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/continuous_dynamics_world.h"
#include "platform/physics_sdk/island_iteration_solver.h"
#include "platform/physics_sdk/pair_dispatcher.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_joint.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene_world.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"


// With the default speed of 10 the threshold is 2. Gravity stays zero unless the caller sets it.
PxSceneDesc::PxSceneDesc(const PxTolerancesScale& scale)
    : gravity(0.0f, 0.0f, 0.0f), bounceThresholdVelocity(0.2f * scale.speed) {}

// Only takes over the description; Build makes the Bullet side, which can fail.
PxScene::PxScene(PxPhysics* physics, const PxSceneDesc& description)
    : physics_(physics),
      taskManager_(description.cpuDispatcher),
      filterShader_(description.filterShader),
      flags_(description.flags),
      gravity_(description.gravity),
      bounceThreshold_(description.bounceThresholdVelocity) {}

PxScene* PxScene::Create(PxPhysics* physics, const PxSceneDesc& description) {
  PxScene* scene = PxNewObject<PxScene>(physics, description);
  if (scene == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a scene");
    return nullptr;
  }
  if (!scene->Build()) {
    // The destructor tests world_ and world_->world because Build can stop before either is made.
    PxDeleteObject(scene);
    return nullptr;
  }
  return scene;
}

// Each part is handed to the next, so the order matters: the configuration goes into the
// dispatcher, and both go with the broadphase and solver into the world. A failure returns false
// and leaves the freeing to the destructor.
bool PxScene::Build() {
  world_ = PxNewObject<PxSceneWorld>();
  if (world_ == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a scene's world");
    return false;
  }
  world_->createFunction = PxNewObject<ShapePairCreateFunction>(this);
  if (world_->createFunction == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a scene's pair filtering");
    return false;
  }
  // The dispatcher keeps the pairs' manifolds and algorithms in growable pools of its own: the
  // configuration's fixed pools would sit unused.
  btDefaultCollisionConstructionInfo construction;
  construction.m_defaultMaxPersistentManifoldPoolSize = 1;
  construction.m_defaultMaxCollisionAlgorithmPoolSize = 1;
  world_->configuration = new btDefaultCollisionConfiguration(construction);
  world_->dispatcher = new PairDispatcher(world_->configuration);
  // Every actor is a compound of its shapes: actor pairs go to the shape-by-shape algorithm.
  world_->dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, COMPOUND_SHAPE_PROXYTYPE,
                                                  world_->createFunction);
  world_->broadphase = new btDbvtBroadphase();
  world_->solver = new IslandIterationSolver();
  world_->world = new ContinuousDynamicsWorld(world_->dispatcher, world_->broadphase, world_->solver,
                                              world_->configuration, this);
  world_->world->setGravity(ToBullet(gravity_));
  // The last argument asks for the call before each tick, not after it. The scene goes along as
  // the world's user pointer, where PreTick finds it.
  world_->world->setInternalTickCallback(&PxScene::PreTick, this, true);
  return true;
}

PxScene::~PxScene() {
  if (world_ == nullptr) return;
  // Actors leave while the world still exists, since removeActor works on it. The loop ends only
  // because every listed actor names this scene; removeActor ignores others and would leave the
  // list as long as before.
  if (world_->world != nullptr) {
    while (world_->actors.size() > 0) removeActor(*world_->actors[world_->actors.size() - 1], false);
  }
  // Cloths left in the scene stay with their owners, outside any scene.
  while (world_->cloths.size() > 0) removeActor(*world_->cloths[world_->cloths.size() - 1]);
  // The world goes first because its destructor still reaches the broadphase and dispatcher, and
  // the configuration after the dispatcher that was built on it.
  delete world_->world;
  delete world_->solver;
  delete world_->broadphase;
  delete world_->dispatcher;
  delete world_->configuration;
  PxDeleteObject(world_->createFunction);
  PxDeleteObject(world_);
}

void PxScene::release() {
  // A running step still reads the scene, so it is waited for. This also delivers its events, so
  // callbacks can run inside release.
  if (stepping_) fetchResults(true);
  PxDeleteObject(this);
}

void PxScene::addActor(PxRigidActor& actor) {
  // A rigid actor is refused even when the scene is this one; a cloth, by contrast, is moved over
  // from its old scene.
  if (actor.getScene() != nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_OPERATION, "the actor is in a scene already");
    return;
  }
  if (actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) {
    world_->world->addRigidBody(static_cast<PxRigidDynamic&>(actor).getBulletBody());
  } else {
    // Statics are filtered against everything but other statics, so two of them never form a pair.
    // For rigid bodies Bullet picks the filter itself.
    world_->world->addCollisionObject(actor.getBulletObject(), btBroadphaseProxy::StaticFilter,
                                      btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  world_->actors.push_back(&actor);
  actor.setSceneInternal(this);
}

void PxScene::removeActor(PxRigidActor& actor, bool) {
  if (actor.getScene() != this) return;
  // Bullet's constraints must not name a body outside the world.
  PxJointsOnActorLeaving(actor, false);
  // The last actor takes the freed place, so the order is not kept: removing A from A, B, C leaves
  // C, B. Indices a caller got from getActors before a removal no longer hold.
  const int index = world_->actors.findLinearSearch(&actor);
  if (index < world_->actors.size()) {
    world_->actors.swap(index, world_->actors.size() - 1);
    world_->actors.pop_back();
  }
  if (actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) {
    world_->world->removeRigidBody(static_cast<PxRigidDynamic&>(actor).getBulletBody());
  } else {
    world_->world->removeCollisionObject(actor.getBulletObject());
  }
  // Events still queued for it name a removed actor: its shapes must not be read.
  for (int i = 0; i < world_->events.size(); ++i) {
    // The event stays queued and only gets marks: bit 1 for the first side, bit 2 for the second,
    // thus 3 when both have gone. DeliverEvents passes the marks on and withholds the contact
    // points.
    ShapePairEvent& event = world_->events[i];
    if (event.actors[0] == &actor) event.removed |= 1, event.actorRemoved |= 1;
    if (event.actors[1] == &actor) event.removed |= 2, event.actorRemoved |= 2;
  }
  actor.setSceneInternal(nullptr);
}

uint32_t PxScene::getNbActors(uint32_t typeFlags) const {
  // Cloths are counted together with rigid actors here, while each getActors overload writes only
  // its own kind. With the cloth flag set the count can exceed what either one returns.
  uint32_t count = (typeFlags & PxActorTypeFlag::eCLOTH) != 0 ? static_cast<uint32_t>(world_->cloths.size()) : 0;
  for (int i = 0; i < world_->actors.size(); ++i) {
    const bool dynamic = world_->actors[i]->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC;
    if ((typeFlags & (dynamic ? PxActorTypeFlag::eRIGID_DYNAMIC : PxActorTypeFlag::eRIGID_STATIC)) != 0) ++count;
  }
  return count;
}

uint32_t PxScene::getActors(uint32_t typeFlags, PxRigidActor** buffer, uint32_t bufferSize, uint32_t startIndex) const {
  uint32_t seen = 0;
  uint32_t written = 0;
  for (int i = 0; i < world_->actors.size() && written < bufferSize; ++i) {
    PxRigidActor* actor = world_->actors[i];
    const bool dynamic = actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC;
    if ((typeFlags & (dynamic ? PxActorTypeFlag::eRIGID_DYNAMIC : PxActorTypeFlag::eRIGID_STATIC)) == 0) continue;
    // startIndex counts matching actors, not places in the list. For static, dynamic, dynamic,
    // static, dynamic, asking for dynamics from 1 writes the third and the fifth.
    if (seen++ < startIndex) continue;
    buffer[written++] = actor;
  }
  return written;
}

void PxScene::addActor(PxCloth& cloth) {
  if (cloth.getScene() == this) return;
  // A cloth belongs to one scene at a time, so it leaves the old one before it is listed here.
  if (cloth.getScene() != nullptr) cloth.getScene()->removeActor(cloth);
  world_->cloths.push_back(&cloth);
  cloth.setScene(this);
}

void PxScene::removeActor(PxCloth& cloth) {
  if (cloth.getScene() != this) return;
  // Bullet's remove fills the gap with the last entry, so the order of cloths can change too.
  world_->cloths.remove(&cloth);
  cloth.setScene(nullptr);
}

uint32_t PxScene::getActors(uint32_t typeFlags, PxCloth** buffer, uint32_t bufferSize, uint32_t startIndex) const {
  uint32_t written = 0;
  if ((typeFlags & PxActorTypeFlag::eCLOTH) == 0) return 0;
  // All entries are of one kind, so startIndex is simply a place in the list; one past the end
  // writes nothing.
  for (int i = static_cast<int>(startIndex); i < world_->cloths.size() && written < bufferSize; ++i) {
    buffer[written++] = world_->cloths[i];
  }
  return written;
}

void PxScene::refreshActorBounds(PxRigidActor& actor) {
  // Bullet gives an object its broadphase handle when it enters a world. An actor without one, or
  // in another scene, has no box here to refresh.
  if (actor.getScene() == this && actor.getBulletObject()->getBroadphaseHandle() != nullptr) {
    world_->world->updateSingleAabb(actor.getBulletObject());
  }
}

void PxScene::refreshActorFilter(PxRigidActor& actor) {
  btBroadphaseProxy* proxy = actor.getBulletObject()->getBroadphaseHandle();
  if (actor.getScene() != this || proxy == nullptr) return;
  // A kinematic body is filtered like a static one, so a switch between kinematic and dynamic has
  // to rewrite the group and mask that were set when the actor was added.
  const bool moving = actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC &&
                      !actor.getBulletObject()->isStaticOrKinematicObject();
  proxy->m_collisionFilterGroup = moving ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter;
  proxy->m_collisionFilterMask =
      moving ? btBroadphaseProxy::AllFilter : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
  // Contacts built under the old filter go as well.
  dropShapePairs(actor);
}

void PxScene::dropShapePairs(PxRigidActor& actor) {
  btBroadphaseProxy* proxy = actor.getBulletObject()->getBroadphaseHandle();
  if (actor.getScene() != this || proxy == nullptr) return;
  // This frees each pair's algorithm, and with it the contacts, but leaves the pair in the cache;
  // the narrow phase makes a new algorithm when the pair needs one.
  world_->broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, world_->dispatcher);
}

void PxScene::dropShapeOfActor(PxRigidActor& actor, const PxShape& shape) {
  btBroadphaseProxy* proxy = actor.getBulletObject()->getBroadphaseHandle();
  if (actor.getScene() != this || proxy == nullptr) return;
  // Every actor is a compound of its shapes, so each of its pairs runs the shape-pair algorithm.
  btBroadphasePairArray& pairs = world_->broadphase->getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    btBroadphasePair& pair = pairs[i];
    // A pair has no algorithm until the narrow phase has handled it. Only the given shape is
    // dropped, so the actor's other shapes keep their contacts, unlike in dropShapePairs.
    if ((pair.m_pProxy0 != proxy && pair.m_pProxy1 != proxy) || pair.m_algorithm == nullptr) continue;
    static_cast<ShapePairAlgorithm*>(pair.m_algorithm)->DropShape(shape);
  }
  markShapeRemoved(shape);
}

// Uses the same side bits as removeActor but leaves actorRemoved alone, since the actor itself
// stays.
void PxScene::markShapeRemoved(const PxShape& shape) {
  for (int i = 0; i < world_->events.size(); ++i) {
    ShapePairEvent& event = world_->events[i];
    if (event.shapes[0] == &shape) event.removed |= 1;
    if (event.shapes[1] == &shape) event.removed |= 2;
  }
}

uint32_t PxContactPair::extractContacts(PxContactPairPoint* out, uint32_t capacity) const {
  // Points beyond the capacity are left out, and the result is the number written, not the number
  // there are.
  const uint32_t count = contactCount < capacity ? contactCount : capacity;
  for (uint32_t i = 0; i < count; ++i) out[i] = points[i];
  return count;
}

void PxScene::queueEvent(const ShapePairEvent& event) { world_->events.push_back(event); }

bool PxScene::simulate(float dt, PxBaseTask* completionTask, void*, uint32_t, bool) {
  if (stepping_) {
    PX_REPORT(PxErrorCode::eINVALID_OPERATION, "simulate was called while the last step still runs");
    return false;
  }
  // Written as a negation so that a NaN time step is refused too.
  if (!(dt > 0.0f)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "simulate needs a time step above 0");
    return false;
  }
  stepDt_ = dt;
  completionTask_ = completionTask;
  // This reference holds the completion task back until StepTask::release drops it, after the
  // step.
  if (completionTask != nullptr) completionTask->addReference();
  stepping_ = true;
  // Must be cleared before the task is submitted. A worker could otherwise finish first, have its
  // true overwritten, and leave fetchResults waiting forever.
  stepFinished_.store(false, std::memory_order_release);
  stepTask_.scene = this;
  if (PxCpuDispatcher* dispatcher = taskManager_.getCpuDispatcher()) {
    dispatcher->submitTask(stepTask_);
  } else {
    // Without a dispatcher the whole step runs inside this call, with the same run and release
    // pair, so fetchResults finds it finished.
    stepTask_.run();
    stepTask_.release();
  }
  return true;
}

void PxScene::PrepareStep() {
  for (int i = 0; i < world_->actors.size(); ++i) {
    PxRigidActor* actor = world_->actors[i];
    if (actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) static_cast<PxRigidDynamic*>(actor)->prepareStep();
  }
  // Each island is solved on its own, with the count its bodies ask for (IslandIterationSolver),
  // the islands shared among the dispatcher's workers.
  world_->world->getSolverInfo().m_minimumSolverBatchSize = 1;
  world_->solver->SetCpuDispatcher(taskManager_.getCpuDispatcher());
  // And the narrow phase's pairs.
  world_->dispatcher->SetCpuDispatcher(taskManager_.getCpuDispatcher());
  // Contacts slower than the threshold do not bounce.
  world_->world->getSolverInfo().m_restitutionVelocityThreshold = bounceThreshold_;
  // Events refer to contacts by index, so each step starts again from 0. Resizing to 0 keeps the
  // memory for reuse.
  world_->contacts.resize(0);
  // The joint list is not kept per scene, so each joint is told which scene is stepping.
  for (PxJoint* joint = PxGetFirstJointInternal(); joint != nullptr; joint = joint->nextInternal()) {
    joint->prepareStep(*this, stepDt_);
  }
}

void PxScene::FinishStep() {
  for (PxJoint* joint = PxGetFirstJointInternal(); joint != nullptr; joint = joint->nextInternal()) {
    // Only queued here, as this may be a worker's thread; the callback hears of it from
    // fetchResults.
    if (joint->finishStep(*this, stepDt_)) world_->brokenConstraints.push_back(joint->getConstraint());
  }
  // The solved points of the pairs that asked for them, while their manifolds still exist.
  for (int i = 0; i < world_->events.size(); ++i) {
    ShapePairEvent& event = world_->events[i];
    // No manifold means the pair asked for no points.
    if (event.manifold == nullptr) continue;
    const btPersistentManifold* manifold = event.manifold;
    // The manifold belongs to the dispatcher and can be gone by the time the event is delivered,
    // so the event keeps only a range of copied points.
    event.manifold = nullptr;
    // An index, not a pointer, because the array can move as it grows. Two pairs with 4 and 3
    // points get the ranges 0 to 3 and 4 to 6.
    event.firstContact = static_cast<uint32_t>(world_->contacts.size());
    event.contactCount = static_cast<uint32_t>(manifold->getNumContacts());
    for (int k = 0; k < manifold->getNumContacts(); ++k) {
      const btManifoldPoint& point = manifold->getContactPoint(k);
      PxContactPairPoint out{};
      out.position = FromBullet(point.getPositionWorldOnB());
      out.separation = static_cast<float>(point.getDistance());
      out.normal = FromBullet(point.m_normalWorldOnB);
      // Bullet's applied impulse is the amount along the normal, so friction is not part of this
      // vector.
      out.impulse = out.normal * static_cast<float>(point.getAppliedImpulse());
      out.internalFaceIndex0 = 0xFFFFFFFFu;
      out.internalFaceIndex1 = 0xFFFFFFFFu;
      world_->contacts.push_back(out);
    }
  }
  for (int i = 0; i < world_->actors.size(); ++i) {
    PxRigidActor* actor = world_->actors[i];
    if (actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) static_cast<PxRigidDynamic*>(actor)->finishStep();
  }
}

// Bullet calls this before it solves the tick, so the limit on spin applies to the velocities the
// tick starts from.
void PxScene::PreTick(btDynamicsWorld* world, btScalar) {
  auto* scene = static_cast<PxScene*>(world->getWorldUserInfo());
  for (int i = 0; i < scene->world_->actors.size(); ++i) {
    PxRigidActor* actor = scene->world_->actors[i];
    if (actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) {
      static_cast<PxRigidDynamic*>(actor)->clampAngularVelocity();
    }
  }
}

void PxScene::StepTask::run() {
  scene->PrepareStep();
  // With 0 substeps Bullet takes the given time as one tick of that length, with no remainder
  // carried over and no interpolation.
  scene->world_->world->stepSimulation(scene->stepDt_, 0, scene->stepDt_);
  // Cloths come after the bodies have moved, and get gravity from the scene because Bullet does
  // not know them.
  for (int i = 0; i < scene->world_->cloths.size(); ++i) scene->world_->cloths[i]->simulate(scene->stepDt_, scene->gravity_);
  scene->FinishStep();
}

void PxScene::StepTask::release() {
  // Taken into a local because the scene may not be touched after the store below: a thread
  // waiting in fetchResults can then start another step or delete the scene.
  PxBaseTask* completion = scene->completionTask_;
  scene->completionTask_ = nullptr;
  scene->stepFinished_.store(true, std::memory_order_release);
  if (completion != nullptr) completion->removeReference();
}

bool PxScene::fetchResults(bool block) {
  if (!stepping_) return true;
  // Pairs with the release store of the task: once true is seen, everything the step wrote is
  // visible to this thread. stepping_ needs no such care, as only simulate and fetchResults write
  // it, never the task.
  if (!stepFinished_.load(std::memory_order_acquire)) {
    if (!block) return false;
    while (!stepFinished_.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  // Cleared before the events go out, so a callback that starts a step is not turned away.
  stepping_ = false;
  DeliverEvents();
  return true;
}

void PxScene::DeliverEvents() {
  if (world_->brokenConstraints.size() > 0) {
    btAlignedObjectArray<PxConstraint*> broken;
    // Copied and emptied before the call, so constraints queued from within the callback do not
    // mix with the ones being reported.
    broken.copyFromArray(world_->brokenConstraints);
    world_->brokenConstraints.resize(0);
    if (eventCallback_ != nullptr) eventCallback_->onConstraintBreak(&broken[0], static_cast<uint32_t>(broken.size()));
  }
  if (world_->events.size() == 0) return;
  // A callback may change the scene (and queue more): the step's events are taken first.
  btAlignedObjectArray<ShapePairEvent> events;
  events.copyFromArray(world_->events);
  world_->events.resize(0);
  btAlignedObjectArray<PxContactPairPoint> points;
  points.copyFromArray(world_->contacts);
  world_->contacts.resize(0);
  // Without a callback the step's events are dropped, not saved for one set later.
  if (eventCallback_ == nullptr) return;
  btAlignedObjectArray<PxTriggerPair> triggers;
  for (int i = 0; i < events.size(); ++i) {
    const ShapePairEvent& event = events[i];
    if (event.trigger) {
      PxTriggerPair pair{event.shapes[0], event.shapes[1], event.events, static_cast<uint8_t>(event.removed)};
      // Trigger pairs are gathered and sent as one array after the loop, while contacts go out one
      // pair per call. All contacts of a step therefore arrive before its triggers.
      triggers.push_back(pair);
      continue;
    }
    PxContactPairHeader header{{event.actors[0], event.actors[1]}, event.actorRemoved};
    PxContactPair pair{{event.shapes[0], event.shapes[1]}, event.events, event.removed};
    // A pair that lost a shape or actor is still reported, but without points. The points lie in
    // the local copy, so a callback must copy what it wants to keep.
    if (event.contactCount > 0 && event.removed == 0) {
      pair.points = &points[static_cast<int>(event.firstContact)];
      pair.contactCount = event.contactCount;
      pair.flags |= PxContactPairFlag::eINTERNAL_HAS_IMPULSES;
    }
    eventCallback_->onContact(header, &pair, 1);
  }
  if (triggers.size() > 0) eventCallback_->onTrigger(&triggers[0], static_cast<uint32_t>(triggers.size()));
}

void PxScene::setGravity(const PxVec3& gravity) {
  // Kept twice: Bullet's value moves the bodies, gravity_ is what the cloths are given.
  gravity_ = gravity;
  world_->world->setGravity(ToBullet(gravity));
}

// There is one callback for the scene; the index is ignored here and in the getter.
void PxScene::setSimulationEventCallback(PxSimulationEventCallback* callback, uint32_t) { eventCallback_ = callback; }

PxSimulationEventCallback* PxScene::getSimulationEventCallback(uint32_t) const { return eventCallback_; }

void PxScene::getSimulationStatistics(PxSimulationStatistics& statistics) const {
  // Starts from zero so that nothing of the caller's old values remains. Kinematic bodies count as
  // dynamic, for the split goes by actor type, and cloths are not counted.
  statistics = PxSimulationStatistics{};
  for (int i = 0; i < world_->actors.size(); ++i) {
    const PxRigidActor* actor = world_->actors[i];
    if (actor->getConcreteType() != PxConcreteType::eRIGID_DYNAMIC) {
      ++statistics.nbStaticBodies;
      continue;
    }
    ++statistics.nbDynamicBodies;
    if (!static_cast<const PxRigidDynamic*>(actor)->isSleeping()) ++statistics.nbActiveDynamicBodies;
  }
}
