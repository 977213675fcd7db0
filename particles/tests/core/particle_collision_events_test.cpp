/*
 * Checks how recorded collisions and triggers reach entities as messages and how scripts read them
 * back. The fixture registers one recording handler on the transform component, which its entities
 * all have, so each delivery lands in gReceived with its receiver and payload. Tests add collision
 * records straight to the buffer or emit real particles, run the delivery, then count the
 * messages. The query tests surround the expected output with a fill pattern to catch writes past
 * the reported count.
 */
#include "particles/core/particle_collision_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/transforms/transform.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/modules/collision_response_module.h"

namespace {

// One delivered message: the entity whose transform handled it and the entity named in the
// payload, which is null for trigger messages.
struct Received {
  Entity* receiver;
  Entity* payload;
  int32_t messageId;
};
// The handler is a plain function with no context argument, so it records into a global, which
// SetUp clears for each test.
std::vector<Received> gReceived;

void RecordMessage(Object* receiver, int32_t messageId, const MessagePayload& payload) {
  // The cast to Component holds because the handler is registered for TransformComponent only. The
  // payload carries its entity as a pointer stored in an integer value.
  gReceived.push_back(Received{static_cast<Component*>(receiver)->GetOwner(), reinterpret_cast<Entity*>(payload.value),
                               messageId});
}

class ParticleEventDeliveryTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    gReceived.clear();
    // The messages need their ids before handlers can be registered under them.
    ASSERT_NE(ParticleCollisionMessage.messageId, kMessageIdNone);
    ASSERT_NE(ParticleTriggerMessage.messageId, kMessageIdNone);
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(&TransformComponent::typeInfo, ParticleCollisionMessage, &RecordMessage, nullptr);
    messages.RegisterHandler(&TransformComponent::typeInfo, ParticleTriggerMessage, &RecordMessage, nullptr);
    // Built after both registrations, so that the table of handled messages includes them.
    messages.BuildHandledMatrix();
    system = NewSystem();
    colliderA = NewCollider();
    colliderB = NewCollider();
  }
  Entity* NewCollider() {
    Entity* entity = CreateEntityWithComponents(CoreString("collider"), "TransformComponent", nullptr);
    entities.push_back(entity);
    return entity;
  }
  // Collision records name a collider by its transform's id, whereas the queries below are asked
  // with the entity's id.
  static GlobalObjectId IdOf(Entity* entity) { return GetTransformOfEntity(entity)->GetObjectId(); }
  // The x value marks the record in both position and velocity. The 7 is the collider's instance
  // value, which the query test looks for in the output.
  void AddRecord(GlobalObjectId collider, float x) {
    const float position[3] = {x, 0.0f, 0.0f}, normal[3] = {0.0f, 1.0f, 0.0f}, velocity[3] = {0.0f, -x, 0.0f};
    ASSERT_TRUE(AppendCollisionEvent(*system->GetBuffer(),
                                     ParticleCollisionEvent::Construct(position, normal, velocity, 7, collider)));
  }
  int32_t CountReceived(Entity* receiver, Entity* payload) const {
    int32_t n = 0;
    for (const Received& r : gReceived) n += r.receiver == receiver && r.payload == payload ? 1 : 0;
    return n;
  }

  ParticleEffectComponent* system = nullptr;
  Entity* colliderA = nullptr;
  Entity* colliderB = nullptr;
};

TEST_F(ParticleEventDeliveryTest, EachColliderIsToldOnceAndAMissingOneBlocksNothing) {
  // Unsorted, with a collider that does not exist ahead of both.
  const GlobalObjectId a = IdOf(colliderA), b = IdOf(colliderB);
  // An id below both real ones sorts first, so delivery meets the missing collider before it
  // reaches the others.
  const GlobalObjectId gone = std::min(a, b) - 1000;
  AddRecord(b, 1.0f);
  AddRecord(a, 2.0f);
  AddRecord(gone, 3.0f);
  AddRecord(a, 4.0f);
  AddRecord(b, 5.0f);
  AddRecord(a, 6.0f);
  auto* collision = static_cast<CollisionResponseModule*>(system->ModuleAt(kParticleSlotCollision));
  collision->enabled = true;
  collision->recordCollisionEvents = true;
  RunPostStepCallbacks(*system);
  Entity* self = system->GetOwner();
  // Six records shrink to two existing colliders, each with one message in either direction: 2 x 2
  // = 4. The missing collider adds none.
  EXPECT_EQ(gReceived.size(), 4u);
  EXPECT_EQ(CountReceived(self, colliderA), 1);
  EXPECT_EQ(CountReceived(self, colliderB), 1);
  EXPECT_EQ(CountReceived(colliderA, self), 1);
  EXPECT_EQ(CountReceived(colliderB, self), 1);
  int32_t count = 0;
  const ParticleCollisionEvent* events = CollisionEventsOf(*system->GetBuffer(), count);
  ASSERT_EQ(count, 6);
  // Delivery leaves the records sorted by collider, which puts equal ids side by side; all six are
  // still there, including the one whose collider is missing.
  for (int32_t i = 1; i < count; ++i) EXPECT_LE(events[i - 1].colliderId, events[i].colliderId);
  // Without the message byte nothing is told.
  gReceived.clear();
  collision->recordCollisionEvents = false;
  RunPostStepCallbacks(*system);
  EXPECT_TRUE(gReceived.empty());
}

// The maximum and the number of matching records both limit the result, so collider A with 3
// records gives 1, 3 and 3 for maxima of 1, 3 and 0x7FFFFFFF. A negative maximum gives 0.
TEST_F(ParticleEventDeliveryTest, CollisionQueriesKeepToTheirOutput) {
  AddRecord(IdOf(colliderA), 2.0f);
  AddRecord(IdOf(colliderA), 4.0f);
  AddRecord(IdOf(colliderA), 6.0f);
  AddRecord(IdOf(colliderB), 1.0f);
  // Records are sorted as delivery would leave them, so those of one collider lie together.
  SortCollisionEvents(*system->GetBuffer());
  const ParticleBuffer& buffer = *system->GetBuffer();
  struct Case {
    GlobalObjectId entity;
    int32_t maximum;
    int32_t expected;
  };
  const Case cases[] = {
      {system->GetOwner()->GetObjectId(), 8, 0}, {colliderA->GetObjectId(), 1, 1}, {colliderA->GetObjectId(), 3, 3},
      {colliderA->GetObjectId(), 0x7FFFFFFF, 3}, {colliderA->GetObjectId(), -4, 0}, {colliderB->GetObjectId(), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum);
    // Room for every record of one collider, then a guard that must stay untouched.
    uint8_t out[5 * kScriptCollisionEventSize];
    std::memset(out, 0xA5, sizeof(out));
    EXPECT_EQ(GetCollisionEvents(buffer, c.entity, out, c.maximum), c.expected);
    // Everything past the returned records must still hold the pattern, even when the maximum was
    // far larger than the array.
    for (size_t i = static_cast<size_t>(c.expected) * kScriptCollisionEventSize; i < sizeof(out); ++i) {
      ASSERT_EQ(out[i], 0xA5) << i;
    }
    if (c.expected > 0) {
      // A script record starts with nine floats: position, normal and velocity. Index 1 is thus
      // the position's y and index 4 the normal's y, and the instance value follows at byte 9 x 4
      // = 36.
      float first[10];
      std::memcpy(first, out, sizeof(first));
      EXPECT_EQ(first[1], 0.0f);
      EXPECT_EQ(first[4], 1.0f);  // the normal
      EXPECT_EQ(std::memcmp(out + 36, "\x07\0\0\0", 4), 0);  // the collider's instance value
    }
  }
  // A null output gives 0 even though records match.
  EXPECT_EQ(GetCollisionEvents(buffer, colliderA->GetObjectId(), nullptr, 4), 0);
}

TEST_F(ParticleEventDeliveryTest, TriggerMessageLimitsAgesAndTheQueryKeepsToItsOutput) {
  ParticleBuffer& buffer = *system->GetBuffer();
  for (int i = 0; i < 6; ++i) {
    ScriptParticle p{};
    // Each particle's x equals its slot number, so a record read back later tells which slot it
    // came from.
    p.position[0] = static_cast<float>(i);
    p.size[0] = p.size[1] = p.size[2] = 1.0f;
    p.remainingLifetime = p.startLifetime = 1.0f;
    system->EmitParticle(p);
  }
  ASSERT_EQ(buffer.Count(), 6);
  // The ages lie below, exactly at, slightly above and far above the limit, so the clamp is tested
  // on both sides of its edge.
  const float ages[6] = {0.5f, 5.0f, kTriggerAgeLimit, 1e30f, 0.0f, kTriggerAgeLimit + 0.5f};
  for (int i = 0; i < 6; ++i) buffer.normalizedAge.data[i] = ages[i];
  DeliverTriggerMessage(*system, buffer);
  // However many particles there are, the system's own entity gets a single message, and it has no
  // payload.
  EXPECT_EQ(CountReceived(system->GetOwner(), nullptr), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer.normalizedAge.data[i], std::min(ages[i], kTriggerAgeLimit)) << i;

  for (int32_t slot : {4, 1, 3}) buffer.eventLists[2].PushBack(slot);
  struct Case {
    int32_t list, maximum, expected;
  };
  // List 2 holds three slots, so even the largest maximum gives 3. List 0 has no entries, and
  // lists 4 and -1 also give 0.
  const Case cases[] = {{2, 2, 2}, {2, 3, 3}, {2, 0x7FFFFFFF, 3}, {2, -1, 0}, {0, 5, 0}, {4, 5, 0}, {-1, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "list " << c.list << " maximum " << c.maximum);
    ScriptParticle out[4];
    std::memset(out, 0xA5, sizeof(out));
    EXPECT_EQ(GetTriggerEventParticles(buffer, c.list, out, c.maximum), c.expected);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out);
    for (size_t i = static_cast<size_t>(c.expected) * sizeof(ScriptParticle); i < sizeof(out); ++i) {
      ASSERT_EQ(bytes[i], 0xA5) << i;
    }
    if (c.expected >= 2) {
      // Records follow the order in which slots were pushed, 4 before 1, not the order of the
      // buffer.
      EXPECT_EQ(out[0].position[0], 4.0f);
      EXPECT_EQ(out[1].position[0], 1.0f);
    }
  }
}

}  // namespace
