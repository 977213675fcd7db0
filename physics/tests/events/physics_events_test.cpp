/*
 * Checks which collision and trigger messages reach which entities, how often and in what order.
 * Contacts reported by the kit wait in system->events.collisions until they are dispatched, while
 * overlapping trigger pairs are kept in plainPairs and, if an entity asks for persist messages, in
 * persistPairs too. An entity's messages are seen only if Listen gave it a recorder; the recorders
 * write to one common log, which Received filters by entity and message. Most tests run real
 * steps, but one feeds the contact callback by hand to get an exact mix of events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/destruction/object_destruction.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_actor.h"

namespace {

class PhysicsEventsTest : public PhysicsTest {
 protected:
  // Storing the flags on the component is not enough: the entity's combined flags have to be
  // refreshed before the system can act on them. Called during an overlap, this changes how the
  // existing pair is treated.
  void SetFlags(Entity* entity, uint32_t flags) {
    auto* component = Add<FlagsComponent>(entity, kClassIdFlagsComponent);
    component->flags = flags;
    entity->UpdateCombinedComponentFlags();
  }
  static void Listen(Entity* entity) { Add<EventRecorderComponent>(entity, kClassIdEventRecorderComponent); }
  void Step(int count) {
    for (int i = 0; i < count; ++i) SimulatePhysicsStep(system, 0.02f);
  }
  // Returns copies in log order, so a result taken earlier does not grow with later steps.
  static std::vector<RecordedPhysicsMessage> Received(const Entity* entity, const MessageDescriptor& message) {
    std::vector<RecordedPhysicsMessage> found;
    for (const RecordedPhysicsMessage& entry : EventRecorderComponent::log()) {
      if (entry.entity == entity && entry.messageId == message.messageId) found.push_back(entry);
    }
    return found;
  }
};

TEST_F(PhysicsEventsTest, TwoBoxesMeetingBeginOnceWithTheNormalAlongTheAxis) {
  Entity* ground = NewNode();
  // Half of the 1 m thickness below zero puts the top of the ground at y = 0.
  GetTransformOfEntity(ground)->SetWorldPosition(Float3{0.0f, -0.5f, 0.0f});
  Add<BoxCollision>(ground, kClassIdBoxCollision)->SetSize(Float3{10.0f, 1.0f, 10.0f});
  Listen(ground);
  Entity* falling = NewNode();
  GetTransformOfEntity(falling)->SetWorldPosition(Float3{0.0f, 1.5f, 0.0f});
  SetFlags(falling, 0x2);
  Add<RigidBodyComponent>(falling, kClassIdRigidBodyComponent);
  Add<BoxCollision>(falling, kClassIdBoxCollision);
  Listen(falling);
  // 100 steps of 0.02 s are 2 s. Falling even the full 1.5 m takes about 0.55 s, so the rest of
  // the time is spent in contact and would show a repeated begin.
  Step(100);
  for (Entity* entity : {ground, falling}) {
    const std::vector<RecordedPhysicsMessage> begins = Received(entity, CollisionBeginMessage);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_NE(begins[0].events & 0x4, 0u);
    // Without a contact firstNormal would have no meaning, so the test stops here. The normal is
    // then compared by size alone, because its sign is not fixed.
    ASSERT_GE(begins[0].contactCount, 1u);
    // Within 5 degrees of the separation axis (y).
    EXPECT_GE(std::fabs(begins[0].firstNormal.y), std::cos(5.0f * 3.14159265f / 180.0f));
    // Found and lost only: no persist message.
    EXPECT_TRUE(Received(entity, CollisionPersistMessage).empty());
  }
  // Which entity is listed first in the pair is left open; only that the two get different sides
  // is required.
  EXPECT_NE(Received(ground, CollisionBeginMessage)[0].side, Received(falling, CollisionBeginMessage)[0].side);
}

TEST_F(PhysicsEventsTest, APairThatBeginsAndEndsInOneStepSendsBeginThenEndSideBySide) {
  Entity* first = NewNode();
  Listen(first);
  BoxCollision* a = Add<BoxCollision>(first, kClassIdBoxCollision);
  Entity* second = NewNode();
  Listen(second);
  // Five metres apart and never stepped, so the hand-made report is the only source of contacts.
  GetTransformOfEntity(second)->SetWorldPosition(Float3{5.0f, 0.0f, 0.0f});
  BoxCollision* b = Add<BoxCollision>(second, kClassIdBoxCollision);
  PxContactPairHeader header{{a->GetShape()->getActor(), b->GetShape()->getActor()}, 0};
  // One pair carries three event bits at once, as when a contact starts and stops within a step.
  PxContactPair pair{{a->GetShape(), b->GetShape()}, 0x4 | 0x8 | 0x10, 0};
  system->onContact(header, &pair, 1);
  // A report naming a removed actor is ignored whole; a pair naming a removed shape is dropped.
  PxContactPairHeader removed = header;
  removed.flags = PxContactPairHeaderFlag::eREMOVED_ACTOR_1;
  system->onContact(removed, &pair, 1);
  PxContactPair gone = pair;
  gone.flags = PxContactPairFlag::eREMOVED_SHAPE_0;
  system->onContact(header, &gone, 1);
  // Three reports went in and one entry is queued: the header with a removed actor and the pair
  // with a removed shape left nothing behind.
  ASSERT_EQ(system->events.collisions.size, 1u);
  system->DispatchCollisionMessages();
  const std::vector<RecordedPhysicsMessage>& log = EventRecorderComponent::log();
  // The order is begin, end, persist, and within each kind side 0 before side 1. Three kinds for
  // two entities give the six entries.
  const struct {
    const MessageDescriptor* message;
    Entity* entity;
    uint8_t side;
  } expected[] = {{&CollisionBeginMessage, first, 0},   {&CollisionBeginMessage, second, 1},
                  {&CollisionEndMessage, first, 0},     {&CollisionEndMessage, second, 1},
                  {&CollisionPersistMessage, first, 0}, {&CollisionPersistMessage, second, 1}};
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log[i].messageId, expected[i].message->messageId) << i;
    EXPECT_EQ(log[i].entity, expected[i].entity) << i;
    EXPECT_EQ(log[i].side, expected[i].side) << i;
  }
  // Dispatching empties the queue, so the same contacts are not sent again at the next step.
  EXPECT_EQ(system->events.collisions.size, 0u);
}

TEST_F(PhysicsEventsTest, TriggerPairsBeginPersistOnRequestAndEndWithADestroyedCollider) {
  Entity* zone = NewNode();
  Listen(zone);
  BoxCollision* trigger = Add<BoxCollision>(zone, kClassIdBoxCollision);
  trigger->SetSize(Float3{2.0f, 2.0f, 2.0f});
  trigger->SetTriggerFlag(true);
  Entity* visitor = NewNode();
  Listen(visitor);
  RigidBodyComponent* body = NewBody(visitor, PxVec3(0.0f, 0.0f, 0.0f));
  // Without gravity the body stays at the origin, inside the trigger, for as long as the test
  // runs.
  body->SetGravityEnabled(false);
  // NewBody adds the sphere collider last. The type is checked before the cast, so a change in
  // that helper fails here and not through a wrong pointer.
  Component* last = visitor->GetComponentAt(visitor->GetComponentCount() - 1);
  ASSERT_EQ(last->GetTypeInfo(), &SphereCollision::typeInfo);
  auto* sphere = static_cast<CollisionComponent*>(last);
  Step(1);
  // Both entities: begin once, each with the other collider.
  const std::vector<RecordedPhysicsMessage> zoneBegins = Received(zone, TriggerBeginMessage);
  const std::vector<RecordedPhysicsMessage> visitorBegins = Received(visitor, TriggerBeginMessage);
  ASSERT_EQ(zoneBegins.size(), 1u);
  ASSERT_EQ(visitorBegins.size(), 1u);
  // The payload is the address of the other entity's collider: the zone is told of the sphere and
  // the visitor of the trigger.
  EXPECT_EQ(zoneBegins[0].payload, reinterpret_cast<intptr_t>(sphere));
  EXPECT_EQ(visitorBegins[0].payload, reinterpret_cast<intptr_t>(trigger));
  // Two begin messages went out, but the overlap is stored as one pair.
  EXPECT_EQ(system->events.plainPairs.GetCount(), 1u);
  Step(5);
  EXPECT_TRUE(Received(zone, TriggerPersistMessage).empty());
  // An entity that asks for it gets one persist message a step from then on.
  SetFlags(visitor, kTriggerPersistFlag);
  // The pair that already overlaps is taken into persistPairs as soon as the flags change, before
  // the next step.
  EXPECT_EQ(system->events.persistPairs.GetCount(), 1u);
  Step(3);
  // Three steps give three messages on each side. The zone gets them too, although only the
  // visitor asked.
  EXPECT_EQ(Received(zone, TriggerPersistMessage).size(), 3u);
  EXPECT_EQ(Received(visitor, TriggerPersistMessage).size(), 3u);
  // The other collider destroyed while overlapping: the pair leaves both maps without an end,
  // since the collider has no shape any more.
  DestroyObject(sphere, true);
  Step(2);
  EXPECT_EQ(system->events.persistPairs.GetCount(), 0u);
  EXPECT_EQ(system->events.plainPairs.GetCount(), 0u);
  EXPECT_TRUE(Received(zone, TriggerEndMessage).empty());
  // Still the three from before: the steps after the destruction send no persist message.
  EXPECT_EQ(Received(zone, TriggerPersistMessage).size(), 3u);
}

// A reset of the system forgets every trigger pair, plain and persisting, and what waits to be erased.
TEST_F(PhysicsEventsTest, AResetOfTheSystemEmptiesBothTriggerPairMaps) {
  Entity* zone = NewNode();
  BoxCollision* trigger = Add<BoxCollision>(zone, kClassIdBoxCollision);
  trigger->SetSize(Float3{2.0f, 2.0f, 2.0f});
  trigger->SetTriggerFlag(true);
  Entity* visitor = NewNode();
  NewBody(visitor, PxVec3(0.0f, 0.0f, 0.0f))->SetGravityEnabled(false);
  Step(1);
  SetFlags(visitor, kTriggerPersistFlag);
  ASSERT_EQ(system->events.plainPairs.GetCount(), 1u);
  // The pair now stands in both maps, as persistPairs adds to plainPairs and does not replace it.
  // A reset therefore has to clear both.
  ASSERT_EQ(system->events.persistPairs.GetCount(), 1u);
  system->ResetToDefaults();
  EXPECT_EQ(system->events.plainPairs.GetCount(), 0u);
  EXPECT_EQ(system->events.persistPairs.GetCount(), 0u);
  // Erasures still pending must go as well, or they would be applied to pairs found after the
  // reset.
  EXPECT_EQ(system->events.plainPairs.GetPendingCount(), 0u);
  EXPECT_EQ(system->events.persistPairs.GetPendingCount(), 0u);
}

TEST_F(PhysicsEventsTest, ATriggerPairThatEndsSendsTheEndToBoth) {
  Entity* zone = NewNode();
  Listen(zone);
  BoxCollision* trigger = Add<BoxCollision>(zone, kClassIdBoxCollision);
  trigger->SetTriggerFlag(true);
  Entity* visitor = NewNode();
  Listen(visitor);
  RigidBodyComponent* body = NewBody(visitor, PxVec3(0.0f, 0.0f, 0.0f));
  body->SetGravityEnabled(false);
  Step(1);
  ASSERT_EQ(Received(zone, TriggerBeginMessage).size(), 1u);
  // Moves the body 10 m away with both colliders alive. That is the difference from a destroyed
  // collider, whose pair is dropped without an end message.
  body->SetPosition(Float3{10.0f, 0.0f, 0.0f});
  Step(2);
  EXPECT_EQ(Received(zone, TriggerEndMessage).size(), 1u);
  EXPECT_EQ(Received(visitor, TriggerEndMessage).size(), 1u);
  EXPECT_EQ(system->events.plainPairs.GetCount(), 0u);
}

}  // namespace
