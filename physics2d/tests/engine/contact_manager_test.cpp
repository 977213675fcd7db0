// The contact manager: waking on new pairs, discarded moves, sleeping pairs left alone and
// trigger pairs, driven through GatherNewPairs and UpdateContacts as a step would.
#include <gtest/gtest.h>

#include <vector>

#include "physics2d/tests/engine/world_fixture.h"

namespace {

using ContactManagerTest = WorldFixture2D;

TEST_F(ContactManagerTest, ATriggerWakesOnlyWhenItIsOnAStaticBody) {
  for (int32_t triggerBody : {kBodyStatic, kBodyKinematic}) {
    SetUp();
    Body2DCore* sensor = MakeBody(triggerBody, {0.0f, 5.0f}, nullptr, false);
    AddBox(sensor, 1.0f, 1.0f, 0.0f, true);
    Body2DCore* box = MakeBody(kBodyDynamic, {0.5f, 5.0f}, nullptr, false);
    AddBox(box, 0.5f, 0.5f);
    world->contacts.GatherNewPairs();
    SCOPED_TRACE(triggerBody == kBodyStatic ? "static trigger" : "kinematic trigger");
    ASSERT_EQ(world->contacts.contactCount, 1);
    EXPECT_EQ(box->IsAwake(), triggerBody == kBodyStatic);
    EXPECT_FALSE(sensor->IsAwake());
    EXPECT_TRUE(world->contacts.contactList->contactFlags & kContactFromPair);
  }
  // Without a trigger both bodies wake.
  Body2DCore* a = MakeBody(kBodyDynamic, {0.0f, 9.0f}, nullptr, false);
  AddBox(a, 0.5f, 0.5f);
  Body2DCore* b = MakeBody(kBodyKinematic, {0.5f, 9.0f}, nullptr, false);
  AddBox(b, 0.5f, 0.5f);
  world->contacts.GatherNewPairs();
  EXPECT_TRUE(a->IsAwake());
  EXPECT_TRUE(b->IsAwake());
}

TEST_F(ContactManagerTest, DiscardedMovesComeBackWhenAProxyMovesAgain) {
  Body2DCore* a = MakeBody(kBodyDynamic, {0.0f, 5.0f});
  AddBox(a, 0.5f, 0.5f);
  Body2DCore* b = MakeBody(kBodyDynamic, {0.8f, 5.0f});
  AddBox(b, 0.5f, 0.5f);
  EXPECT_GT(world->contacts.broadPhase.MoveCount(), 0);
  world->contacts.DiscardMoves();
  EXPECT_EQ(world->contacts.broadPhase.MoveCount(), 0);
  EXPECT_EQ(world->contacts.contactCount, 0);
  EXPECT_FALSE(world->contacts.suppressNewPairs);
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 0);
  // A move within the fat box queues nothing; one that leaves it brings the pair back, once.
  b->SetPose({0.81f, 5.0f}, 0.0f);
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 0);
  b->SetPose({0.6f, 5.0f}, 0.0f);
  a->SetPose({-0.2f, 5.0f}, 0.0f);
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 1);
  world->contacts.GatherNewPairs();
  EXPECT_EQ(world->contacts.contactCount, 1);
  EXPECT_EQ(listener.events.size(), 0u);  // SetPose and pair gathering make no callbacks
}

// A pair found again is known by its contact whichever of its two bodies has the longer list: a
// large trigger area holding many contacts, and a box holding two with it, each met again.
TEST_F(ContactManagerTest, APairFoundAgainKeepsItsOneContactWhateverTheListLengths) {
  Body2DCore* area = MakeBody(kBodyStatic, {0.0f, 20.0f}, nullptr, false);
  AddBox(area, 10.0f, 10.0f, 0.0f, true);
  std::vector<Body2DCore*> boxes;
  for (int i = 0; i < 6; ++i) {
    boxes.push_back(MakeBody(kBodyDynamic, {-7.5f + 3.0f * static_cast<float>(i), 20.0f}));
    AddBox(boxes.back(), 0.5f, 0.5f);
  }
  AddBox(boxes.front(), 0.25f, 0.25f);  // the first box touches the area twice
  world->contacts.GatherNewPairs();
  ASSERT_EQ(world->contacts.contactCount, 7);
  // Every box leaves its fat box: each pair is met again from the box's side and the area's.
  for (int round = 1; round <= 2; ++round) {
    for (Body2DCore* box : boxes) {
      box->SetPose({box->transform.position.x, 20.0f + 0.5f * static_cast<float>(round)}, 0.0f);
    }
    area->SetPose({0.0f, 20.0f + 0.01f * static_cast<float>(round)}, 0.0f);
    world->contacts.GatherNewPairs();
    EXPECT_EQ(world->contacts.contactCount, 7) << round;
  }
}

TEST_F(ContactManagerTest, SleepingPairsAreNeitherRefreshedNorDestroyed) {
  Body2DCore* a = MakeBody(kBodyDynamic, {0.0f, 5.0f});
  AddBox(a, 0.5f, 0.5f);
  Body2DCore* b = MakeBody(kBodyDynamic, {0.9f, 5.0f});
  AddBox(b, 0.5f, 0.5f);
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  Contact2D* contact = world->contacts.contactList;
  ASSERT_TRUE(contact->IsTouching());
  EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", "before"}));
  a->PutToRest();
  b->PutToRest();
  b->SetPose({10.0f, 5.0f}, 0.0f);
  listener.events.clear();
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 1);
  EXPECT_TRUE(contact->IsTouching());
  EXPECT_TRUE(listener.events.empty());
  // Once a body wakes the separated pair goes, with its end reported and both bodies woken.
  b->Wake();
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 0);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"end"}));
  EXPECT_TRUE(a->IsAwake());
}

TEST_F(ContactManagerTest, TriggerPairsBeginAndEndWithoutPointsOrSolving) {
  Body2DCore* sensor = MakeBody(kBodyKinematic, {0.0f, 5.0f});
  AddBox(sensor, 1.0f, 1.0f, 0.0f, true);
  Body2DCore* box = MakeBody(kBodyDynamic, {1.2f, 5.0f});
  AddBox(box, 0.5f, 0.5f);
  UpdateLocked();
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  Contact2D* contact = world->contacts.contactList;
  EXPECT_TRUE(contact->IsTouching());
  EXPECT_EQ(contact->geometry.manifold.pointCount, 0);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"begin"}));
  // Still within the fat boxes but apart: the trigger pair ends.
  box->SetPose({1.55f, 5.0f}, 0.0f);
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 1);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", "end"}));
  // Callbacks can be silenced.
  world->SetContactCallbacks(nullptr);
  box->SetPose({1.2f, 5.0f}, 0.0f);
  UpdateLocked();
  EXPECT_TRUE(contact->IsTouching());
  EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(ContactManagerTest, AFilterDecidesNewPairsAndRefilteredContacts) {
  struct Refuse : CollisionFilter2D {
    bool ShouldPairCollide(BodyShape2D*, BodyShape2D*) override { return allow; }
    bool allow = false;
  } filter;
  world->SetCollisionFilter(&filter);
  Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 0.45f});
  BodyShape2D* shape = AddBox(box, 0.5f, 0.5f);
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 0);
  filter.allow = true;
  shape->Refilter();
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  filter.allow = false;
  shape->Refilter();
  EXPECT_TRUE(world->contacts.contactList->contactFlags & kContactRefilter);
  UpdateLocked();
  EXPECT_EQ(world->contacts.contactCount, 0);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", "before", "end"}));
}

}  // namespace
