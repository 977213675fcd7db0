/*
 * Collides two actors shape by shape inside a single Bullet collision algorithm. For each pair of
 * colliding shapes it keeps a record with the filter result, a nested Bullet algorithm, the
 * contact manifold and whether the pair touched last time. Each pass filters a pair if either
 * shape's filter generation moved, runs the nested algorithm into the record's manifold, then
 * compares the contacts with the stored touch state to raise found, persists and lost events.
 * Events go to the calling thread's sink if one is set, otherwise straight to the scene. Records
 * end when a shape is dropped, stops colliding or the algorithm is destroyed, and a touching pair
 * can still report its loss then.
 */
#include "platform/physics_sdk/shape_pair_algorithm.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <atomic>
#include <new>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_material.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_shape.h"

namespace {

// Relaxed order is enough, because the count is a plain total that publishes no other data between
// threads.
std::atomic<uint64_t> gFilterRuns{0};
// Set per thread, so a thread that wants its events collected must set its own sink; null sends
// events directly to the scene.
thread_local PairEventSink* tEventSink = nullptr;

// A shape with neither flag takes no part in pairs: processCollision skips it, and a record it
// still has ends in that same pass.
constexpr uint32_t kCollidingShapeFlags = PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eTRIGGER_SHAPE;

bool IsTrigger(const PxShape* shape) { return (shape->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0; }

// The trigger bit comes from the shape, so one actor can reach the filter shader with different
// attributes for different shapes.
PxFilterObjectAttributes AttributesOf(const PxRigidActor* actor, const PxShape* shape) {
  PxFilterObjectAttributes attributes = actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC
                                            ? PxFilterObjectType::eRIGID_DYNAMIC
                                            : PxFilterObjectType::eRIGID_STATIC;
  if (IsTrigger(shape)) attributes |= PxFilterObjectFlag::eTRIGGER;
  return attributes;
}

}  // namespace

PxPairFlags FilterShapePair(const PxScene& scene, const PxRigidActor* actorA, const PxShape* shapeA,
                            const PxRigidActor* actorB, const PxShape* shapeB, PxFilterFlags& result) {
  // Starts at zero, so a shader that leaves the flags unwritten yields a pair that neither solves
  // nor notifies.
  PxPairFlags pairFlags = 0;
  result = PxFilterFlag::eDEFAULT;
  if (PxSimulationFilterShader shader = scene.getFilterShader()) {
    result = shader(AttributesOf(actorA, shapeA), shapeA->getSimulationFilterData(), AttributesOf(actorB, shapeB),
                    shapeB->getSimulationFilterData(), pairFlags, nullptr, 0);
  } else {
    pairFlags = IsTrigger(shapeA) || IsTrigger(shapeB) ? PxPairFlag::eTRIGGER_DEFAULT : PxPairFlag::eCONTACT_DEFAULT;
  }
  return pairFlags;
}

ShapePairAlgorithm::ShapePairAlgorithm(const btCollisionAlgorithmConstructionInfo& info, PxScene* scene)
    : btCollisionAlgorithm(info), scene_(scene) {
  // The array starts in the record stored inside this object, with size 0 and capacity 1. A pair
  // of single-shape actors thus needs no heap allocation; a second record makes the array grow
  // into memory of its own.
  records_.initializeFromBuffer(inlineRecord_, 0, 1);
}

// The shapes must still be alive here, since EndRecord reads their flags. actors_ is valid for any
// touching record, because processCollision sets it before it can mark one as touching.
ShapePairAlgorithm::~ShapePairAlgorithm() {
  for (int i = 0; i < records_.size(); ++i) {
    EndRecord(records_[i], 0);
    ReleaseRecord(records_[i]);
  }
}

uint64_t ShapePairAlgorithm::GetFilterRunCount() { return gFilterRuns.load(std::memory_order_relaxed); }

void ShapePairAlgorithm::SetEventSink(PairEventSink* sink) { tEventSink = sink; }

void ShapePairAlgorithm::QueueEvent(const ShapePairEvent& event) {
  if (tEventSink == nullptr) {
    scene_->queueEvent(event);
    return;
  }
  // The event is stored with the sink's current pair and with the scene, so whoever drains the
  // sink can tell which pair raised it and where it belongs.
  tEventSink->events.push_back(OrderedPairEvent{tEventSink->pair, scene_, event});
}

namespace {
bool KeepsToItsManifold(const PxShape* shape) {
  const int type = shape->getBulletShape()->getShapeType();
  return type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE;
}
}  // namespace

// Tells whether the next processCollision would work on one existing record alone, with no record
// to add or drop, no filter shader to run and no nested algorithm to create. It changes nothing,
// and its answer holds only until a shape, its flags or its filter data change.
bool ShapePairAlgorithm::RunsAlone(const btCollisionObject* objectA, const btCollisionObject* objectB) const {
  const auto* actorA = static_cast<const PxRigidActor*>(objectA->getUserPointer());
  const auto* actorB = static_cast<const PxRigidActor*>(objectB->getUserPointer());
  if (actorA == nullptr || actorB == nullptr || actorA->getNbShapes() != 1 || actorB->getNbShapes() != 1) return false;
  if (records_.size() != 1) return false;
  const ShapePairRecord& record = records_[0];
  const PxShape* shapeA = actorA->getShape(0);
  const PxShape* shapeB = actorB->getShape(0);
  // A pair that would be made, filtered again or dropped changes what the pairs share.
  if (record.shapes[0] != shapeA || record.shapes[1] != shapeB || record.algorithm == nullptr) return false;
  if (record.generations[0] != shapeA->getSimulationFilterGeneration() ||
      record.generations[1] != shapeB->getSimulationFilterGeneration()) {
    return false;
  }
  if ((shapeA->getFlags() & kCollidingShapeFlags) == 0 || (shapeB->getFlags() & kCollidingShapeFlags) == 0) return false;
  if (IsTrigger(shapeA) && IsTrigger(shapeB)) return false;
  return KeepsToItsManifold(shapeA) && KeepsToItsManifold(shapeB);
}

// The key is ordered: (a, b) and (b, a) are different records. The pointer returned leads into the
// array, so it is good only until the next record is added or removed; processCollision uses it
// within one turn of its loop.
ShapePairRecord* ShapePairAlgorithm::FindOrAdd(PxShape* a, PxShape* b) {
  for (int i = 0; i < records_.size(); ++i) {
    if (records_[i].shapes[0] == a && records_[i].shapes[1] == b) return &records_[i];
  }
  ShapePairRecord record{};
  record.shapes[0] = a;
  record.shapes[1] = b;
  // A generation neither shape has yet: the first visit filters.
  record.generations[0] = a->getSimulationFilterGeneration() + 1;
  // With a generation of 4 the record holds 5, so the comparison in processCollision fails and
  // Filter runs, which then stores 4.
  record.generations[1] = b->getSimulationFilterGeneration() + 1;
  records_.push_back(record);
  return &records_[records_.size() - 1];
}

// Storing the current generations keeps the pair from being filtered again until one of them
// moves. Keeping the old pair flags on suppression matters to EndRecord, which runs next and looks
// in them for the touch-lost request.
void ShapePairAlgorithm::Filter(ShapePairRecord& record, PxRigidActor* actorA, PxRigidActor* actorB) {
  record.generations[0] = record.shapes[0]->getSimulationFilterGeneration();
  record.generations[1] = record.shapes[1]->getSimulationFilterGeneration();
  PxFilterFlags result = PxFilterFlag::eDEFAULT;
  const PxPairFlags pairFlags = FilterShapePair(*scene_, actorA, record.shapes[0], actorB, record.shapes[1], result);
  gFilterRuns.fetch_add(1, std::memory_order_relaxed);
  record.filterResult = result;
  // A suppressed pair keeps the flags it had; a new one has none.
  if ((result & (PxFilterFlag::eSUPPRESS | PxFilterFlag::eKILL)) == 0) record.pairFlags = pairFlags;
}

void ShapePairAlgorithm::EndRecord(ShapePairRecord& record, uint16_t removed) {
  if (!record.touching) return;
  // Cleared before the notify check, so the state is right even if nobody asked for the event, and
  // a second call for the same touch does nothing.
  record.touching = false;
  const bool trigger = IsTrigger(record.shapes[0]) || IsTrigger(record.shapes[1]);
  if ((record.pairFlags & PxPairFlag::eNOTIFY_TOUCH_LOST) == 0) return;
  ShapePairEvent event{};
  // A trigger is put first in the event. If shapes[1] is the trigger and shapes[0] was removed,
  // removed is 1 on entry and becomes 2, since the removed shape is now second.
  const bool swap = trigger && !IsTrigger(record.shapes[0]);
  event.actors[0] = swap ? actors_[1] : actors_[0];
  event.actors[1] = swap ? actors_[0] : actors_[1];
  event.shapes[0] = swap ? record.shapes[1] : record.shapes[0];
  event.shapes[1] = swap ? record.shapes[0] : record.shapes[1];
  event.events = PxPairFlag::eNOTIFY_TOUCH_LOST;
  // The removed bits follow the shapes' order in the event.
  event.removed = swap ? static_cast<uint16_t>(((removed & 1) << 1) | ((removed & 2) >> 1)) : removed;
  event.trigger = trigger;
  QueueEvent(event);
}

void ShapePairAlgorithm::ReleaseRecord(ShapePairRecord& record) {
  // The algorithm goes before the manifold it may still point to. Its memory came from the
  // dispatcher, hence the explicit destructor call and the return of the block instead of a
  // delete.
  if (record.algorithm != nullptr) {
    record.algorithm->~btCollisionAlgorithm();
    m_dispatcher->freeCollisionAlgorithm(record.algorithm);
    record.algorithm = nullptr;
  }
  // Null when the nested algorithm owns its manifold; that one goes with the algorithm, and
  // releasing it here too would free it twice.
  if (record.manifold != nullptr) {
    m_dispatcher->releaseManifold(record.manifold);
    record.manifold = nullptr;
  }
  record.contacts = nullptr;
}

void ShapePairAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                          const btCollisionObjectWrapper* body1Wrap,
                                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) {
  const btCollisionObject* objectA = body0Wrap->getCollisionObject();
  const btCollisionObject* objectB = body1Wrap->getCollisionObject();
  auto* actorA = static_cast<PxRigidActor*>(objectA->getUserPointer());
  auto* actorB = static_cast<PxRigidActor*>(objectB->getUserPointer());
  if (actorA == nullptr || actorB == nullptr) return;
  actors_[0] = actorA;
  actors_[1] = actorB;
  // Each pair visited below sets its mark again; the records left unmarked are removed at the end.
  for (int i = 0; i < records_.size(); ++i) records_[i].seen = false;

  const uint32_t countA = actorA->getNbShapes();
  const uint32_t countB = actorB->getNbShapes();
  for (uint32_t i = 0; i < countA; ++i) {
    PxShape* shapeA = actorA->getShape(i);
    if ((shapeA->getFlags() & kCollidingShapeFlags) == 0) continue;
    for (uint32_t j = 0; j < countB; ++j) {
      PxShape* shapeB = actorB->getShape(j);
      if ((shapeB->getFlags() & kCollidingShapeFlags) == 0) continue;
      // Two triggers never meet.
      if (IsTrigger(shapeA) && IsTrigger(shapeB)) continue;
      ShapePairRecord* record = FindOrAdd(shapeA, shapeB);
      // Marked before the filter result is looked at, so a suppressed pair keeps its record and
      // its result instead of being filtered anew on each pass.
      record->seen = true;
      if (record->generations[0] != shapeA->getSimulationFilterGeneration() ||
          record->generations[1] != shapeB->getSimulationFilterGeneration()) {
        Filter(*record, actorA, actorB);
      }
      if ((record->filterResult & (PxFilterFlag::eSUPPRESS | PxFilterFlag::eKILL)) != 0) {
        // A pair suppressed while touching reports its loss here. Its old points are cleared so
        // that they no longer act, while the nested algorithm stays for the case that a later
        // filter run lets the pair through.
        EndRecord(*record, 0);
        if (record->contacts != nullptr) record->contacts->clearManifold();
        continue;
      }
      // Most shapes sit at their body frame's origin: their pose is the body's.
      const btTransform poseA = shapeA->hasIdentityBodyFramePose()
                                    ? objectA->getWorldTransform()
                                    : objectA->getWorldTransform() * ToBullet(shapeA->getBodyFramePose());
      const btTransform poseB = shapeB->hasIdentityBodyFramePose()
                                    ? objectB->getWorldTransform()
                                    : objectB->getWorldTransform() * ToBullet(shapeB->getBodyFramePose());
      // The wrapper keeps a reference to the pose, not a copy, so poseA and poseB must be named
      // locals that outlive it.
      btCollisionObjectWrapper wrapA(body0Wrap, shapeA->getBulletShape(), objectA, poseA, -1, static_cast<int>(i));
      btCollisionObjectWrapper wrapB(body1Wrap, shapeB->getBulletShape(), objectB, poseB, -1, static_cast<int>(j));
      if (record->algorithm == nullptr) {
        btPersistentManifold* offered = m_dispatcher->getNewManifold(objectA, objectB);
        record->algorithm = m_dispatcher->findAlgorithm(&wrapA, &wrapB, offered, BT_CONTACT_POINT_ALGORITHMS);
        if (record->algorithm == nullptr) {
          // No algorithm handles these shape types. The record stays without one, so the next pass
          // tries again.
          m_dispatcher->releaseManifold(offered);
          continue;
        }
        // Some algorithms keep a manifold of their own and ignore the one offered.
        btPersistentManifold* ownedBuffer[4];
        btManifoldArray owned;
        owned.initializeFromBuffer(ownedBuffer, 0, 4);
        record->algorithm->getAllContactManifolds(owned);
        // An algorithm that uses the offered manifold lists none of its own here. If it does list
        // one, the offered manifold goes back and record->manifold stays null, which tells the
        // later steps not to refresh or release what the algorithm owns.
        if (owned.size() > 0) {
          m_dispatcher->releaseManifold(offered);
          record->manifold = nullptr;
          record->contacts = owned[0];
        } else {
          record->manifold = offered;
          record->contacts = offered;
        }
      }
      // The wrappers set below live on this loop's stack, so the caller's must be put back before
      // the turn ends or resultOut would be left with dangling pointers.
      const btCollisionObjectWrapper* saved0 = resultOut->getBody0Wrap();
      const btCollisionObjectWrapper* saved1 = resultOut->getBody1Wrap();
      resultOut->setBody0Wrap(&wrapA);
      resultOut->setBody1Wrap(&wrapB);
      resultOut->setShapeIdentifiersA(-1, static_cast<int>(i));
      resultOut->setShapeIdentifiersB(-1, static_cast<int>(j));
      resultOut->setPersistentManifold(record->contacts);
      record->algorithm->processCollision(&wrapA, &wrapB, dispatchInfo, resultOut);
      // An algorithm with a manifold of its own refreshes it itself.
      if (record->manifold != nullptr && record->contacts->getNumContacts() > 0) resultOut->refreshContactPoints();
      resultOut->setBody0Wrap(saved0);
      resultOut->setBody1Wrap(saved1);

      // Read after the refresh, which can remove stale points, and before the clearing below;
      // otherwise a trigger, whose points are wiped on each pass, would never count as touching.
      const bool touching = record->contacts->getNumContacts() > 0;
      if (touching && (record->pairFlags & PxPairFlag::eSOLVE_CONTACT) != 0) CombineMaterials(*record);
      // Pairs that do not solve (triggers) only report: the solver never sees their points.
      if ((record->pairFlags & PxPairFlag::eSOLVE_CONTACT) == 0) record->contacts->clearManifold();
      uint16_t events = 0;
      if (touching && !record->touching) events = PxPairFlag::eNOTIFY_TOUCH_FOUND;
      if (touching && record->touching) events = PxPairFlag::eNOTIFY_TOUCH_PERSISTS;
      if (!touching && record->touching) {
        // EndRecord needs the old touching state to report the loss, so this comes before the
        // state is overwritten.
        EndRecord(*record, 0);
        continue;
      }
      record->touching = touching;
      if (events != 0 && (record->pairFlags & events) != 0) {
        const bool trigger = IsTrigger(shapeA) || IsTrigger(shapeB);
        // Triggers report only their beginning and end.
        if (trigger && events == PxPairFlag::eNOTIFY_TOUCH_PERSISTS) continue;
        // Exactly one shape can be a trigger here, as pairs of two were skipped. If B is the
        // trigger, the event lists B first and A second, the same order EndRecord uses for the
        // loss.
        const bool swap = trigger && !IsTrigger(shapeA);
        ShapePairEvent event{};
        event.actors[0] = swap ? actorB : actorA;
        event.actors[1] = swap ? actorA : actorB;
        event.shapes[0] = swap ? shapeB : shapeA;
        event.shapes[1] = swap ? shapeA : shapeB;
        event.events = events;
        event.trigger = trigger;
        // The event gets a pointer to the pair's live manifold, not a copy of the points.
        if (!trigger && (record->pairFlags & PxPairFlag::eNOTIFY_CONTACT_POINTS) != 0) event.manifold = record->contacts;
        QueueEvent(event);
      }
    }
  }
  // Shapes that stopped colliding (flags changed): their pairs end.
  for (int i = records_.size() - 1; i >= 0; --i) {
    if (records_[i].seen) continue;
    EndRecord(records_[i], 0);
    ReleaseRecord(records_[i]);
    // Going from the end down, the record moved into slot i has been checked already. With three
    // records and i = 0, record 2 moves to slot 0 and the old record 0 is popped off the end.
    records_.swap(i, records_.size() - 1);
    records_.pop_back();
  }
}

namespace {

// The kit's rule: the higher of the two modes decides (average < minimum < multiply < maximum).
float Combine(float a, float b, int32_t modeA, int32_t modeB) {
  // Values 0.2 and 0.8 give 0.5 if both modes are average, but 0.8 if either is maximum. A mode
  // not listed here counts as average.
  switch (modeA > modeB ? modeA : modeB) {
    case PxCombineMode::eMIN:
      return a < b ? a : b;
    case PxCombineMode::eMULTIPLY:
      return a * b;
    case PxCombineMode::eMAX:
      return a > b ? a : b;
    default:
      return 0.5f * (a + b);
  }
}

}  // namespace

// Runs after each pass of the nested algorithm, because Bullet fills in its own combined values
// when it adds a point. If a shape has no material, Bullet's values stay.
void ShapePairAlgorithm::CombineMaterials(const ShapePairRecord& record) {
  const PxMaterial* a = record.shapes[0]->getMaterial();
  const PxMaterial* b = record.shapes[1]->getMaterial();
  if (a == nullptr || b == nullptr) return;
  // Bullet has one friction: a sliding contact's, the dynamic one.
  const float friction = Combine(a->getDynamicFriction(), b->getDynamicFriction(), a->getFrictionCombineMode(),
                                 b->getFrictionCombineMode());
  float restitution =
      Combine(a->getRestitution(), b->getRestitution(), a->getRestitutionCombineMode(), b->getRestitutionCombineMode());
  // Multiplying or taking the maximum can leave the range 0 to 1: a restitution of 1.2 is cut to
  // 1, so a bounce cannot add speed.
  restitution = restitution < 0.0f ? 0.0f : (restitution > 1.0f ? 1.0f : restitution);
  btPersistentManifold* manifold = record.contacts;
  for (int i = 0; i < manifold->getNumContacts(); ++i) {
    btManifoldPoint& point = manifold->getContactPoint(i);
    point.m_combinedFriction = friction;
    point.m_combinedRestitution = restitution;
  }
}

// Must be called while the shape still exists, since ending the record reads its flags. It goes
// through the records from the end for the same reason as the sweep in processCollision.
void ShapePairAlgorithm::DropShape(const PxShape& shape) {
  for (int i = records_.size() - 1; i >= 0; --i) {
    ShapePairRecord& record = records_[i];
    // Bit 0 stands for the record's first shape and bit 1 for its second, so a record whose second
    // shape is dropped gives 2, and 0 means the record does not involve the shape.
    const uint16_t removed = static_cast<uint16_t>((record.shapes[0] == &shape ? 1 : 0) | (record.shapes[1] == &shape ? 2 : 0));
    if (removed == 0) continue;
    EndRecord(record, removed);
    ReleaseRecord(record);
    records_.swap(i, records_.size() - 1);
    records_.pop_back();
  }
}

void ShapePairAlgorithm::getAllContactManifolds(btManifoldArray& manifoldArray) {
  for (int i = 0; i < records_.size(); ++i) {
    // Pairs that are suppressed or do not solve had their manifolds cleared, so they drop out here
    // along with pairs that are apart.
    if (records_[i].contacts != nullptr && records_[i].contacts->getNumContacts() > 0) {
      manifoldArray.push_back(records_[i].contacts);
    }
  }
}

// The wrappers are not needed, as the shapes are read from the actors on each pass. The object is
// built in a block from the dispatcher, so it must be destroyed in place and the block given back,
// never deleted; a failed allocation returns null.
btCollisionAlgorithm* ShapePairCreateFunction::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                        const btCollisionObjectWrapper*,
                                                                        const btCollisionObjectWrapper*) {
  void* block = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(ShapePairAlgorithm));
  return block != nullptr ? new (block) ShapePairAlgorithm(info, scene_) : nullptr;
}
