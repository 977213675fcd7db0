/*
 * Checks ray, sweep and overlap queries, then the contact points and bounces that stepping a scene
 * produces. The `QueryScene` fixture builds a new scene for each test and releases the actors
 * registered with it, and `StaticBox` places the fixed geometry, so expected distances follow from
 * box centres and half sizes. The query tests never step the scene; the last two simulate it and
 * rely on `PointsShader` for both collision response and contact reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Gives every pair the same flags, whatever its attributes or filter data. The contact default
// makes shapes collide; the notify flags request the callbacks and the point data that
// `extractContacts` reads.
PxFilterFlags PointsShader(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData,
                           PxPairFlags& pairFlags, const void*, uint32_t) {
  pairFlags = PxPairFlag::eCONTACT_DEFAULT | PxPairFlag::eNOTIFY_TOUCH_FOUND | PxPairFlag::eNOTIFY_TOUCH_PERSISTS |
              PxPairFlag::eNOTIFY_CONTACT_POINTS;
  return PxFilterFlag::eDEFAULT;
}

struct QueryScene : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(fixture.physics, nullptr);
    scene = fixture.MakeScene(&PointsShader);
    ASSERT_NE(scene, nullptr);
  }
  // Actors go before the scene that holds them. Whatever is in `actors` is released here, so a
  // test that releases a body itself must leave it out, as the bounce test does with its balls.
  void TearDown() override {
    for (PxRigidActor* actor : actors) actor->release();
    scene->release();
  }
  PxRigidActor* StaticBox(const PxVec3& at, const PxVec3& half) {
    PxRigidStatic* actor = fixture.physics->createRigidStatic(PxTransform(at));
    actor->createShape(PxBoxGeometry(half), *fixture.material,
                       PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    scene->addActor(*actor);
    actors.push_back(actor);
    return actor;
  }
  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  std::vector<PxRigidActor*> actors;
};

TEST_F(QueryScene, RaysHitTheNearestFaceAndMissFromInside) {
  StaticBox(PxVec3(0.0f, 0.0f, 0.0f), PxVec3(1.0f, 1.0f, 1.0f));
  PxRaycastBuffer hit;
  ASSERT_TRUE(scene->raycast(PxVec3(0.0f, 10.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), FLT_MAX, hit, 15));
  ASSERT_TRUE(hit.hasBlock);
  EXPECT_FLOAT_EQ(hit.block.distance, 9.0f);
  EXPECT_FLOAT_EQ(hit.block.position.y, 1.0f);
  EXPECT_FLOAT_EQ(hit.block.normal.y, 1.0f);
  // Too short a ray, and one from inside (distance 0, which a post-filter can refuse).
  EXPECT_FALSE(scene->raycast(PxVec3(0.0f, 10.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), 8.0f, hit, 15));
  ASSERT_TRUE(scene->raycast(PxVec3(0.0f, 0.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), 5.0f, hit, 15));
  EXPECT_EQ(hit.block.distance, 0.0f);
}

TEST_F(QueryScene, TouchesComeInBatchesUntilTheCallbackStops) {
  // The boxes are centred at y = 0, 3, 6, 9 and 12, and the ray runs from y = 20 to -20, so it
  // crosses all five.
  for (int i = 0; i < 5; ++i) StaticBox(PxVec3(0.0f, 3.0f * static_cast<float>(i), 0.0f), PxVec3(1.0f, 1.0f, 1.0f));
  // Reports every shape as a touch. A blocking hit would end the ray at the nearest box and leave
  // no series to batch.
  struct Touching : PxQueryFilterCallback {
    uint32_t preFilter(const PxFilterData&, const PxShape*, const PxRigidActor*, uint32_t&) override {
      return PxQueryHitType::eTOUCH;
    }
    uint32_t postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eTOUCH; }
  } touching;
  struct Batches : PxRaycastCallback {
    Batches(PxRaycastHit* buffer, uint32_t capacity) : PxRaycastCallback(buffer, capacity) {}
    bool processTouches(const PxRaycastHit*, uint32_t count) override {
      sizes.push_back(count);
      // The current batch is already counted, so a limit of 1 gives 1 < 1 and stops after the
      // first, while three batches never reach 100.
      return sizes.size() < limit;
    }
    std::vector<uint32_t> sizes;
    size_t limit = 100;
  };
  PxRaycastHit buffer[2];
  const PxQueryFilterData filter(PxFilterData(), PxQueryFlag::eSTATIC | PxQueryFlag::ePREFILTER);
  Batches all(buffer, 2);
  EXPECT_TRUE(scene->raycast(PxVec3(0.0f, 20.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), 40.0f, all, 15, filter, &touching));
  EXPECT_EQ(all.sizes, (std::vector<uint32_t>{2, 2, 1}));
  Batches first(buffer, 2);
  first.limit = 1;
  scene->raycast(PxVec3(0.0f, 20.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), 40.0f, first, 15, filter, &touching);
  EXPECT_EQ(first.sizes, (std::vector<uint32_t>{2}));
  // Without the static flag nothing is a candidate.
  Batches none(buffer, 2);
  EXPECT_FALSE(scene->raycast(PxVec3(0.0f, 20.0f, 0.0f), PxVec3(0.0f, -1.0f, 0.0f), 40.0f, none, 15,
                              PxQueryFilterData(PxFilterData(), PxQueryFlag::eDYNAMIC), nullptr));
}

TEST_F(QueryScene, SweepsAndOverlapsOfPlacedShapes) {
  StaticBox(PxVec3(0.0f, 0.0f, 0.0f), PxVec3(1.0f, 1.0f, 1.0f));
  PxSweepBuffer hit;
  // The sphere's lowest point starts at 5 - 0.5 = 4.5 and the top face is at 1, so it travels 3.5.
  ASSERT_TRUE(scene->sweep(PxSphereGeometry(0.5f), PxTransform(PxVec3(0.0f, 5.0f, 0.0f)), PxVec3(0.0f, -1.0f, 0.0f),
                           10.0f, hit, 7));
  EXPECT_NEAR(hit.block.distance, 3.5f, 1e-3f);
  EXPECT_NEAR(hit.block.normal.y, 1.0f, 1e-3f);
  // Starting inside: distance 0 (with the depth flag, minus the depth).
  ASSERT_TRUE(scene->sweep(PxSphereGeometry(0.5f), PxTransform(PxVec3(0.0f, 1.2f, 0.0f)), PxVec3(0.0f, -1.0f, 0.0f),
                           10.0f, hit, 7));
  EXPECT_EQ(hit.block.distance, 0.0f);
  // From 1.2 the sphere reaches down to 0.7, which is 0.3 below the face, hence -0.3.
  ASSERT_TRUE(scene->sweep(PxSphereGeometry(0.5f), PxTransform(PxVec3(0.0f, 1.2f, 0.0f)), PxVec3(0.0f, -1.0f, 0.0f),
                           10.0f, hit, 0x203));
  EXPECT_NEAR(hit.block.distance, -0.3f, 1e-3f);
  EXPECT_NEAR(hit.block.normal.y, 1.0f, 1e-3f);
  PxOverlapHit touches[4];
  PxOverlapBuffer overlaps(touches, 4);
  // The capsule's 0.25 radius alone reaches down to 0.95, under the face at 1; the 0.1 sphere ends
  // at 1.1 and stays clear.
  EXPECT_TRUE(scene->overlap(PxCapsuleGeometry(0.25f, 1.0f), PxTransform(PxVec3(0.0f, 1.2f, 0.0f)), overlaps));
  EXPECT_FALSE(scene->overlap(PxSphereGeometry(0.1f), PxTransform(PxVec3(0.0f, 1.2f, 0.0f)), overlaps));
}

TEST_F(QueryScene, ContactPointsCarryNormalsSeparationAndImpulses) {
  // The ground's top is at y = 0 and the box's underside starts at 0.1, so the ten steps must
  // cover a short fall before it lands.
  StaticBox(PxVec3(0.0f, -0.5f, 0.0f), PxVec3(5.0f, 0.5f, 5.0f));
  struct Points : PxSimulationEventCallback {
    void onConstraintBreak(PxConstraint**, uint32_t) override {}
    void onWake(PxRigidActor**, uint32_t) override {}
    void onSleep(PxRigidActor**, uint32_t) override {}
    void onTrigger(PxTriggerPair*, uint32_t) override {}
    void onContact(const PxContactPairHeader&, const PxContactPair* pairs, uint32_t count) override {
      for (uint32_t i = 0; i < count; ++i) {
        PxContactPairPoint buffer[8];
        const uint32_t n = pairs[i].extractContacts(buffer, 8);
        for (uint32_t k = 0; k < n; ++k) points.push_back(buffer[k]);
      }
    }
    std::vector<PxContactPairPoint> points;
  } events;
  scene->setSimulationEventCallback(&events);
  PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.6f, 0.0f)));
  box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material,
                   PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  scene->addActor(*box);
  actors.push_back(box);
  StepScene(scene, 10);
  ASSERT_FALSE(events.points.empty());
  float impulse = 0.0f;
  for (const PxContactPairPoint& point : events.points) {
    // The normal may point up or down depending on which shape comes first in the pair, so only
    // its size along Y is checked.
    EXPECT_NEAR(std::fabs(point.normal.y), 1.0f, 1e-3f);
    EXPECT_LT(point.separation, 0.05f);
    impulse += point.impulse.magnitude();
  }
  EXPECT_GT(impulse, 0.0f);
}

TEST_F(QueryScene, CombinedRestitutionBouncesOnlyAboveTheThreshold) {
  StaticBox(PxVec3(0.0f, -0.5f, 0.0f), PxVec3(5.0f, 0.5f, 5.0f));
  PxMaterial* bouncy = fixture.physics->createMaterial(0.5f, 0.5f, 1.0f);
  bouncy->setRestitutionCombineMode(PxCombineMode::eMAX);
  // Drops a fresh ball and returns its greatest upward speed; starting from 0 hides the downward
  // speeds of the fall. The ball is released before returning, so the next drop meets only the
  // ground.
  auto drop = [&](float height, float threshold) {
    scene->setBounceThresholdVelocity(threshold);
    PxRigidDynamic* ball = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, height, 0.0f)));
    ball->createShape(PxSphereGeometry(0.25f), *bouncy, PxShapeFlag::eSIMULATION_SHAPE);
    scene->addActor(*ball);
    float fastestUp = 0.0f;
    // A 1 m fall takes about 0.45 s, so 100 steps of 0.01 s leave time for the rebound.
    for (int i = 0; i < 100; ++i) {
      scene->simulate(0.01f);
      scene->fetchResults(true);
      fastestUp = std::fmax(fastestUp, ball->getLinearVelocity().y);
    }
    ball->release();
    return fastestUp;
  };
  // The maximum of 0 and 1 bounces back at nearly the speed it came with (about 4.4 from 1 m).
  EXPECT_GT(drop(1.25f, 0.5f), 3.0f);
  // Slower than the threshold: no bounce (what is left is the solver pushing it out of the ground).
  EXPECT_LT(drop(1.25f, 10.0f), 1.5f);
  bouncy->release();
}

}  // namespace
