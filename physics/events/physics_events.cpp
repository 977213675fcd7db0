/*
 * Records what the physics kit reports during a step and later delivers it to entities as
 * messages. The callbacks onContact, TrackTriggerPairs and onConstraintBreak only fill the queues
 * in events; the Process, Send and Dispatch methods drain them afterwards, when receivers may
 * destroy objects. Records therefore carry object ids next to pointers, and IsLiveObject compares
 * the two before a pointer is used. Touching trigger pairs live in two maps, persistPairs for
 * those that get a message in each pass and plainPairs for the rest. Ended pairs are marked first
 * and leave the maps in ErasePendingTriggerPairs.
 */
#include "physics/events/physics_events.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/destroy_restriction.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_joint.h"
#include "platform/physics_sdk/px_scene.h"

// These four are references to built-in descriptors, while the two trigger descriptors below are
// defined here and carry no built-in id.
MessageDescriptor& TriggerPersistMessage = GetBuiltinMessage(2);
MessageDescriptor& CollisionBeginMessage = GetBuiltinMessage(3);
MessageDescriptor& CollisionEndMessage = GetBuiltinMessage(4);
MessageDescriptor& CollisionPersistMessage = GetBuiltinMessage(5);
MessageDescriptor TriggerBeginMessage{"OnTriggerBegin", 0, kMessageIdNone, &CollisionComponent::typeInfo,
                                      kMessageDefaultHandled};
MessageDescriptor TriggerEndMessage{"OnTriggerEnd", 0, kMessageIdNone, &CollisionComponent::typeInfo,
                                    kMessageDefaultHandled};

namespace {

// While no query is set, ProcessBrokenJoints reports a force of 0 for each joint.
JointBreakForceQuery gJointBreakForce = nullptr;

// Contact points of one pair are extracted into temporary memory first.
constexpr MemoryTag kMemoryTagTemporary = 1;

Entity* EntityOf(const Component* component) { return component != nullptr ? component->GetOwner() : nullptr; }

// The body's entity, or the collider's own when it has no body.
Component* BodyOrCollider(CollisionComponent* collider) {
  RigidBodyComponent* body = collider->GetOwningBody();
  return body != nullptr ? static_cast<Component*>(body) : static_cast<Component*>(collider);
}

// A missing component or entity counts as having no flags, so results can be combined with a
// bitwise or without null checks.
uint32_t CombinedFlags(const Component* component) {
  const Entity* entity = EntityOf(component);
  return entity != nullptr ? entity->GetCombinedComponentFlags() : 0;
}

// Both colliders are dereferenced here, so they must still exist. A null body would match pairs in
// which either collider has no body.
bool InvolvesBody(const TriggerPair& pair, const RigidBodyComponent* body) {
  return pair.trigger->GetOwningBody() == body || pair.other->GetOwningBody() == body;
}

// Only addresses are compared, so this works even for a collider that can no longer be
// dereferenced.
bool InvolvesCollider(const TriggerPair& pair, const CollisionComponent* collider) {
  return pair.trigger == collider || pair.other == collider;
}

// Static and null actors count as standing still, so the relative velocity against a wall is
// simply the velocity of the moving body.
Float3 LinearVelocityOf(const PxRigidActor* actor) {
  if (actor == nullptr || actor->getConcreteType() != PxConcreteType::eRIGID_DYNAMIC) return Float3{0.0f, 0.0f, 0.0f};
  return ToFloat3(static_cast<const PxRigidDynamic*>(actor)->getLinearVelocity());
}

}  // namespace

void SetJointBreakForceQuery(JointBreakForceQuery query) { gJointBreakForce = query; }

// The pointer is compared but not dereferenced, so it may point to a destroyed object. The id
// alone or the pointer alone would not do: the object now registered under the id must be the very
// one that was recorded.
bool IsLiveObject(GlobalObjectId id, const void* pointer) {
  return id != 0 && pointer != nullptr && FindRegisteredObjectById(id) == pointer;
}

// An existing entry under the same key is replaced and becomes unmarked. A pair that ends and
// begins again before ErasePending is thus kept, although its key is still listed there.
void TriggerPairMap::Insert(const TriggerPairKey& key, CollisionComponent* trigger, CollisionComponent* other) {
  pairs_[key] = TriggerPair{false, trigger, other, trigger->GetObjectId(), other->GetObjectId()};
}

TriggerPair* TriggerPairMap::Find(const TriggerPairKey& key) {
  auto found = pairs_.find(key);
  return found != pairs_.end() ? &found->second : nullptr;
}

// Returns false only for an unknown key. The pair normally stays in the map until ErasePending,
// but it may be erased here when memory runs out, so pointers from Find must not be used after
// this call.
bool TriggerPairMap::Mark(const TriggerPairKey& key) {
  TriggerPair* pair = Find(key);
  if (pair == nullptr) return false;
  if (pair->marked) return true;
  // A key that cannot be listed is erased at once: the pair must not outlive its end.
  if (pendingErase_.PushBack(key) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to list a trigger pair for erase; it is erased now");
    pairs_.erase(key);
    return true;
  }
  // Set only after the key is listed, so a marked pair always has a key waiting in pendingErase_.
  pair->marked = true;
  return true;
}

void TriggerPairMap::ErasePending() {
  for (const TriggerPairKey& key : pendingErase_) {
    auto found = pairs_.find(key);
    // A key can be listed twice when its pair was marked, inserted again and marked again. The
    // second lookup then finds nothing, and a pair that is unmarked by now stays.
    if (found != pairs_.end() && found->second.marked) pairs_.erase(found);
  }
  pendingErase_.Clear();
}

void TriggerPairMap::Clear() {
  pairs_.clear();
  pendingErase_.Clear();
}

PhysicsEventQueues::PhysicsEventQueues() {
  collisions.tag = contacts.tag = triggers.tag = brokenJoints.tag = kMemoryTagPhysics;
}

// The arrays release their memory through an explicit FreeStorage, so each queue has to be freed
// here.
PhysicsEventQueues::~PhysicsEventQueues() {
  collisions.FreeStorage();
  contacts.FreeStorage();
  triggers.FreeStorage();
  brokenJoints.FreeStorage();
}

// Copies the kit's contact data into the queues, since that data is valid only during the
// callback. No message is sent from here. Headers with a removed actor and pairs with a removed
// shape are skipped before their pointers are followed.
void Physics3DSystem::onContact(const PxContactPairHeader& header, const PxContactPair* pairs, uint32_t count) {
  if ((header.flags & (PxContactPairHeaderFlag::eREMOVED_ACTOR_0 | PxContactPairHeaderFlag::eREMOVED_ACTOR_1)) != 0) {
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const PxContactPair& pair = pairs[i];
    if ((pair.flags & (PxContactPairFlag::eREMOVED_SHAPE_0 | PxContactPairFlag::eREMOVED_SHAPE_1)) != 0) continue;
    CollisionRecord record{};
    record.events = pair.events;
    // A null body is allowed: the collider then stands in as the receiver of that side.
    record.bodies[0] = static_cast<RigidBodyComponent*>(header.actors[0]->userData);
    record.bodies[1] = static_cast<RigidBodyComponent*>(header.actors[1]->userData);
    record.colliders[0] = static_cast<CollisionComponent*>(pair.shapes[0]->userData);
    record.colliders[1] = static_cast<CollisionComponent*>(pair.shapes[1]->userData);
    for (int side = 0; side < 2; ++side) {
      const Component* receiver = record.bodies[side] != nullptr ? static_cast<const Component*>(record.bodies[side])
                                                                 : static_cast<const Component*>(record.colliders[side]);
      // The id is taken while the receiver is known to exist, so DispatchCollisionMessages can
      // later tell whether it still does.
      record.receiverIds[side] = receiver != nullptr ? receiver->GetObjectId() : 0;
    }
    record.relativeVelocity = LinearVelocityOf(header.actors[0]) - LinearVelocityOf(header.actors[1]);
    // An index is kept instead of a pointer, because the shared contact array may move when later
    // pairs make it grow.
    record.firstContact = static_cast<uint32_t>(events.contacts.size);
    if (pair.contactCount > 0) {
      auto* points = static_cast<PxContactPairPoint*>(AllocateAligned(
          sizeof(PxContactPairPoint) * pair.contactCount, kMemoryTagTemporary, 16, __FILE__, __LINE__));
      // Room for all points is reserved before the first one is added, so a collision is stored
      // with its full set of points or not at all.
      if (points == nullptr || !events.contacts.ReserveElements(events.contacts.size + pair.contactCount)) {
        ENGINE_REPORT(kReportMemoryError, "No memory for the contact points of a collision; the collision is dropped");
        if (points != nullptr) FreeTagged(points, kMemoryTagTemporary);
        continue;
      }
      const uint32_t extracted = pair.extractContacts(points, pair.contactCount);
      // Without this flag the impulses are not read and totalImpulse stays zero.
      const bool impulses = (pair.flags & PxContactPairFlag::eINTERNAL_HAS_IMPULSES) != 0;
      for (uint32_t k = 0; k < extracted; ++k) {
        ContactPointRecord contact{{record.colliders[0], record.colliders[1]},
                                   ToFloat3(points[k].position),
                                   ToFloat3(points[k].normal),
                                   points[k].separation};
        events.contacts.PushBack(contact);
        if (impulses) record.totalImpulse = record.totalImpulse + ToFloat3(points[k].impulse);
      }
      record.contactCount = extracted;
      FreeTagged(points, kMemoryTagTemporary);
    }
    if (events.collisions.PushBack(record) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to record a collision; it is dropped");
      // Takes back the points of the dropped record. If the array held 12 points and 3 were added,
      // its size returns from 15 to 12, and the next record starts at 12 again.
      events.contacts.size = record.firstContact;
    }
  }
}

// Queues trigger events without sending or inserting anything. A new pair enters a map only in
// ProcessTriggerEvents, while a pair with a removed shape is marked here, as its shapes can no
// longer lead to the colliders.
void Physics3DSystem::TrackTriggerPairs(PxTriggerPair* pairs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const PxTriggerPair& pair = pairs[i];
    TriggerEventRecord event{pair.status, nullptr, nullptr, 0, 0};
    if ((pair.flags & 3) != 0) {
      // The kit removed a shape: its user data is gone, but a map may still know the colliders.
      const TriggerPairKey key{pair.triggerShape, pair.otherShape};
      bool found = false;
      // Both maps are searched because TrackPersistForBody and TrackPersistForCollider copy pairs,
      // so one key can be in both.
      for (TriggerPairMap* map : {&events.persistPairs, &events.plainPairs}) {
        if (TriggerPair* known = map->Find(key)) {
          // The fields are copied before Mark, which may erase the entry that known points to.
          event.trigger = known->trigger;
          event.other = known->other;
          event.triggerId = known->triggerId;
          event.otherId = known->otherId;
          map->Mark(key);
          found = true;
        }
      }
      if (!found) continue;
    } else {
      event.trigger = static_cast<CollisionComponent*>(pair.triggerShape->userData);
      event.other = static_cast<CollisionComponent*>(pair.otherShape->userData);
      // A shape without a collider behind it has no receiver, so the event is ignored.
      if (event.trigger == nullptr || event.other == nullptr) continue;
      event.triggerId = event.trigger->GetObjectId();
      event.otherId = event.other->GetObjectId();
    }
    if (events.triggers.PushBack(event) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to record a trigger event; it is dropped");
    }
  }
}

void Physics3DSystem::onConstraintBreak(PxConstraint** constraints, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    // The call also fills in type, and the returned pointer counts as a joint only if type says
    // so. It is therefore not used before the check below.
    auto* joint = constraints[i] != nullptr ? static_cast<PxJoint*>(constraints[i]->getExternalReference(type)) : nullptr;
    if (joint == nullptr || type != PxConstraintExtIDs::eJOINT) continue;
    RecordBrokenJoint(static_cast<Object*>(joint->userData));
  }
}

void Physics3DSystem::RecordBrokenJoint(Object* joint) {
  // Only the live-object table: nothing may be loaded while the kit delivers events.
  if (joint == nullptr) return;
  // The id is queued rather than the pointer, so a joint that is destroyed before
  // ProcessBrokenJoints runs is simply not found there.
  const GlobalObjectId id = joint->GetObjectId();
  if (id == 0 || FindRegisteredObjectById(id) != joint) return;
  if (events.brokenJoints.PushBack(id) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to record a broken joint; it stays");
  }
}

// Marks the pairs in both maps and sends no end message. The colliders of the unmarked pairs must
// still exist, because InvolvesBody asks them for their body.
void Physics3DSystem::EndTriggerPairsOfBody(const RigidBodyComponent* body) {
  for (TriggerPairMap* map : {&events.persistPairs, &events.plainPairs}) {
    map->ForEachUnmarked([&](const TriggerPairKey& key, TriggerPair& pair) {
      if (InvolvesBody(pair, body)) map->Mark(key);
    });
  }
}

void Physics3DSystem::EndTriggerPairsOfCollider(const CollisionComponent* collider) {
  for (TriggerPairMap* map : {&events.persistPairs, &events.plainPairs}) {
    map->ForEachUnmarked([&](const TriggerPairKey& key, TriggerPair& pair) {
      if (InvolvesCollider(pair, collider)) map->Mark(key);
    });
  }
}

// Copies the body's current pairs into persistPairs, so that touches which began earlier start to
// get persist messages. The originals stay in plainPairs, and a repeated call only overwrites the
// same keys.
void Physics3DSystem::TrackPersistForBody(const RigidBodyComponent* body) {
  events.plainPairs.ForEachUnmarked([&](const TriggerPairKey& key, TriggerPair& pair) {
    if (InvolvesBody(pair, body)) events.persistPairs.Insert(key, pair);
  });
}

void Physics3DSystem::TrackPersistForCollider(const CollisionComponent* collider) {
  events.plainPairs.ForEachUnmarked([&](const TriggerPairKey& key, TriggerPair& pair) {
    if (InvolvesCollider(pair, collider)) events.persistPairs.Insert(key, pair);
  });
}

// Sends to up to four entities in a fixed order. With a trigger on a child entity of body A and
// another collider on a child entity of body B, the order is: the trigger's child, B, the other's
// child if that collider is a trigger too, then A. Each is handed the collider of the opposite
// side.
void Physics3DSystem::SendTriggerMessage(const MessageDescriptor& message, CollisionComponent* trigger,
                                         CollisionComponent* other) {
  const GlobalObjectId triggerId = trigger->GetObjectId();
  const GlobalObjectId otherId = other->GetObjectId();
  // The ids are read up front, while both colliders are known to be alive; after a send, reading
  // them from the colliders could touch destroyed objects.
  auto alive = [&]() { return IsLiveObject(triggerId, trigger) && IsLiveObject(otherId, other); };
  const MessagePayload toTrigger{&CollisionComponent::typeInfo, reinterpret_cast<intptr_t>(other), 0};
  const MessagePayload toOther{&CollisionComponent::typeInfo, reinterpret_cast<intptr_t>(trigger), 0};
  // A receiver may destroy either collider: each send looks them up again.
  if (Entity* entity = EntityOf(trigger)) SendMessageToEntity(entity, message, toTrigger);
  if (!alive()) return;
  Component* bodyOther = BodyOrCollider(other);
  Entity* bodyOtherEntity = EntityOf(bodyOther);
  if (bodyOtherEntity != nullptr) SendMessageToEntity(bodyOtherEntity, message, toOther);
  if (!alive()) return;
  Entity* otherEntity = EntityOf(other);
  // The collider's own entity is served only if it differs from the body's entity, which already
  // got the message, and only if this collider is itself a trigger.
  if (otherEntity != nullptr && otherEntity != EntityOf(BodyOrCollider(other)) && other->GetTriggerFlag()) {
    SendMessageToEntity(otherEntity, message, toOther);
  }
  if (!alive()) return;
  // The body is looked up after the earlier sends, since a receiver may have changed it. When the
  // trigger sits on the body's own entity, that entity was served first and is not sent to again.
  Entity* bodyTriggerEntity = EntityOf(BodyOrCollider(trigger));
  if (bodyTriggerEntity != nullptr && bodyTriggerEntity != EntityOf(trigger)) {
    SendMessageToEntity(bodyTriggerEntity, message, toTrigger);
  }
}

void Physics3DSystem::ProcessTriggerEvents() {
  // The records are taken first: a receiver may cause more.
  DynamicArray<TriggerEventRecord> pending = events.triggers;
  events.triggers = DynamicArray<TriggerEventRecord>();
  events.triggers.tag = kMemoryTagPhysics;
  for (const TriggerEventRecord& event : pending) {
    CollisionComponent* trigger = event.trigger;
    CollisionComponent* other = event.other;
    // Both must still be live colliders with kit shapes.
    if (!IsLiveObject(event.triggerId, trigger) || !IsLiveObject(event.otherId, other) ||
        trigger->GetShape() == nullptr || other->GetShape() == nullptr) {
      continue;
    }
    // The key uses the current shapes, in the order trigger then other; swapping them would give a
    // different key.
    const TriggerPairKey key{trigger->GetShape(), other->GetShape()};
    const MessageDescriptor* message = nullptr;
    if (event.status == PxPairFlag::eNOTIFY_TOUCH_FOUND) {
      // The persist flag on one of the up to four entities involved is enough to put the pair into
      // persistPairs.
      const uint32_t flags = CombinedFlags(trigger) | CombinedFlags(other) | CombinedFlags(BodyOrCollider(trigger)) |
                             CombinedFlags(BodyOrCollider(other));
      TriggerPairMap& map = (flags & kTriggerPersistFlag) != 0 ? events.persistPairs : events.plainPairs;
      // The pair is stored before the message goes out, so a receiver that ends pairs or turns on
      // persist tracking already finds it.
      map.Insert(key, trigger, other);
      message = &TriggerBeginMessage;
    } else if (event.status == PxPairFlag::eNOTIFY_TOUCH_LOST) {
      // The pair may be in either map or in both, and Mark does nothing for a key it does not
      // know.
      events.persistPairs.Mark(key);
      events.plainPairs.Mark(key);
      message = &TriggerEndMessage;
    }
    if (message != nullptr) SendTriggerMessage(*message, trigger, other);
  }
  // If no receiver queued new events, the old storage is handed back for reuse. Otherwise the new
  // records must survive for the next call, and the old storage is freed.
  if (events.triggers.size == 0) {
    events.triggers.FreeStorage();
    events.triggers = pending;
    events.triggers.Clear();
  } else {
    pending.FreeStorage();
  }
}

// Sends one message for each unmarked pair in persistPairs. A pair that began in the same step is
// included if ProcessTriggerEvents ran first.
void Physics3DSystem::SendTriggerPersistMessages() {
  // Sends may change the map: the pairs are collected first.
  DynamicArray<TriggerPairKey> keys;
  keys.tag = kMemoryTagPhysics;
  bool complete = true;
  events.persistPairs.ForEachUnmarked([&](const TriggerPairKey& key, TriggerPair&) {
    if (keys.PushBack(key) == nullptr) complete = false;
  });
  if (!complete) ENGINE_REPORT(kReportMemoryError, "No memory to list the persisting trigger pairs; some wait a step");
  for (const TriggerPairKey& key : keys) {
    // The pair is looked up by key for each send, because an earlier receiver may have erased or
    // marked it.
    TriggerPair* pair = events.persistPairs.Find(key);
    if (pair == nullptr || pair->marked) continue;
    CollisionComponent* trigger = pair->trigger;
    CollisionComponent* other = pair->other;
    // A collider whose shape was replaced no longer matches the key, so its old pair is marked for
    // erase instead of getting another message.
    if (IsLiveObject(pair->triggerId, trigger) && IsLiveObject(pair->otherId, other) && trigger->GetShape() != nullptr && other->GetShape() != nullptr && trigger->GetShape() == key.trigger &&
        other->GetShape() == key.other) {
      SendTriggerMessage(TriggerPersistMessage, trigger, other);
    } else {
      events.persistPairs.Mark(key);
    }
  }
  keys.FreeStorage();
}

// Takes over both queues before sending, so that collisions recorded during delivery go into fresh
// arrays and do not move the ones being walked.
void Physics3DSystem::DispatchCollisionMessages() {
  DynamicArray<CollisionRecord> records = events.collisions;
  DynamicArray<ContactPointRecord> points = events.contacts;
  events.collisions = DynamicArray<CollisionRecord>();
  events.contacts = DynamicArray<ContactPointRecord>();
  events.collisions.tag = events.contacts.tag = kMemoryTagPhysics;
  TypeInfo* recordType = GetBuiltinValueType(kValueTypePhysicsEvent);
  for (CollisionRecord& record : records) {
    // The index becomes a pointer only now that the array no longer grows. With firstContact 5 and
    // contactCount 3, the record sees points 5, 6 and 7.
    record.contacts = record.contactCount > 0 ? points.data + record.firstContact : nullptr;
    const struct {
      uint32_t bit;
      const MessageDescriptor* message;
    } kinds[] = {{0x4, &CollisionBeginMessage}, {0x10, &CollisionEndMessage}, {0x8, &CollisionPersistMessage}};
    // A record can carry several bits. One with 0x14 first sends begin to side 0 and side 1, then
    // end to both.
    for (const auto& kind : kinds) {
      if ((record.events & kind.bit) == 0) continue;
      for (uint8_t side = 0; side < 2; ++side) {
        // Each receiver is looked up again: an earlier one may have destroyed it.
        Component* receiver = record.bodies[side] != nullptr ? static_cast<Component*>(record.bodies[side])
                                                             : static_cast<Component*>(record.colliders[side]);
        if (!IsLiveObject(record.receiverIds[side], receiver)) continue;
        Entity* entity = receiver->GetOwner();
        if (entity == nullptr) continue;
        // Both receivers share one record, so the side must be set before each send; the script
        // view picks the other body and the signs from it. The payload points into this pass's
        // storage, so the pointer must not be kept after the send.
        record.side = side;
        SendMessageToEntity(entity, *kind.message, MessagePayload{recordType, reinterpret_cast<intptr_t>(&record), 0});
      }
    }
  }
  // Records made while delivering belong to the next step; the storage is kept for reuse.
  if (events.collisions.size == 0 && events.contacts.size == 0) {
    events.collisions.FreeStorage();
    events.contacts.FreeStorage();
    events.collisions = records;
    events.contacts = points;
    events.collisions.Clear();
    events.contacts.Clear();
  } else {
    records.FreeStorage();
    points.FreeStorage();
  }
}

// Works in two passes: it first reads the forces of all queued joints, then tells each joint's
// entity and destroys the joint. Reading first keeps the forces independent of what receivers do
// to later joints.
void Physics3DSystem::ProcessBrokenJoints() {
  if (events.brokenJoints.size == 0) return;
  DynamicArray<float> forces;
  forces.tag = kMemoryTagPhysics;
  if (!forces.ReserveElements(events.brokenJoints.size)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the forces of broken joints; they wait a step");
    // The queue is left as it is, so the next call tries the same joints again.
    return;
  }
  // Finds the joint by id on each use and returns null if it is gone, has no entity, or its entity
  // is inactive.
  auto activeJoint = [](GlobalObjectId id) -> Component* {
    auto* joint = static_cast<Component*>(FindRegisteredObjectById(id));
    Entity* entity = joint != nullptr ? joint->GetOwner() : nullptr;
    return entity != nullptr && entity->IsEffectivelyActive() ? joint : nullptr;
  };
  for (GlobalObjectId id : events.brokenJoints) {
    Component* joint = activeJoint(id);
    // A value is added for inactive joints too, so that forces[i] stays in step with
    // brokenJoints[i].
    forces.PushBack(joint != nullptr && gJointBreakForce != nullptr ? gJointBreakForce(joint) : 0.0f);
  }
  for (size_t i = 0; i < events.brokenJoints.size; ++i) {
    const GlobalObjectId id = events.brokenJoints[i];
    if (Component* joint = activeJoint(id)) {
      DestroyRestriction restriction(kDestroyRestrictionEntities);
      uint32_t bits;
      // The payload holds an integer, so the float travels as its bit pattern and not as a
      // converted number: 1.0f is sent as 0x3F800000, not as 1.
      std::memcpy(&bits, &forces[i], sizeof bits);
      SendMessageToEntity(joint->GetOwner(), JointBreakMessage,
                          MessagePayload{GetBuiltinValueType(kValueTypeFloat), static_cast<intptr_t>(bits), 0});
    }
    // The joint is looked up once more because the receiver may have destroyed it. A joint on an
    // inactive entity got no message but is still destroyed here.
    auto* joint = static_cast<Component*>(FindRegisteredObjectById(id));
    if (joint != nullptr && joint->GetOwner() != nullptr) {
      // Detached from its Entity and destroyed (the Entity keeps no stale component).
      DestroyRestriction restriction(0);
      DestroyObject(joint, false);
    }
  }
  forces.FreeStorage();
  events.brokenJoints.Clear();
}

// Must run when neither map is being walked, since this is where marked pairs really leave them.
void Physics3DSystem::ErasePendingTriggerPairs() {
  events.persistPairs.ErasePending();
  events.plainPairs.ErasePending();
}

// Drops everything that is queued or tracked without sending messages, so pairs that are still
// touching get no end message from here.
void Physics3DSystem::ClearPhysicsEvents() {
  events.collisions.Clear();
  events.contacts.Clear();
  events.triggers.Clear();
  events.brokenJoints.Clear();
  events.persistPairs.Clear();
  events.plainPairs.Clear();
}
