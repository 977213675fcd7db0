// Shape pairs are filtered one by one: the shader runs once per new pair of shapes, its flags are
// kept, suppressed pairs never collide, and new simulation data on a shape refilters only its pairs.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Word 0 names the shape; word 2 set to 1 suppresses every pair the shape is in.
std::map<std::pair<uint32_t, uint32_t>, int> gShaderRuns;

PxFilterFlags CountingShader(PxFilterObjectAttributes, PxFilterData d0, PxFilterObjectAttributes, PxFilterData d1,
                             PxPairFlags& pairFlags, const void*, uint32_t) {
  ++gShaderRuns[{std::min(d0.word0, d1.word0), std::max(d0.word0, d1.word0)}];
  if (d0.word2 == 1 || d1.word2 == 1) return PxFilterFlag::eSUPPRESS;
  pairFlags = PxPairFlag::eCONTACT_DEFAULT;
  return PxFilterFlag::eDEFAULT;
}

class PxFiltering : public ::testing::Test {
 protected:
  void SetUp() override {
    gShaderRuns.clear();
    ASSERT_NE(fixture.physics, nullptr);
    scene = fixture.MakeScene(&CountingShader);
    // A ground of two shapes side by side (ids 1 and 2) and a body of two shapes (ids 3 and 4),
    // one over each half of the ground.
    ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
    for (uint32_t id : {1u, 2u}) {
      PxShape* shape = ground->createShape(PxBoxGeometry(PxVec3(2.0f, 0.5f, 2.0f)), *fixture.material,
                                           PxShapeFlag::eSIMULATION_SHAPE);
      shape->setLocalPose(PxTransform(PxVec3(id == 1 ? -2.0f : 2.0f, 0.0f, 0.0f)));
      shape->setSimulationFilterData(PxFilterData(id, 0, 0, 0));
    }
    body = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
    for (uint32_t id : {3u, 4u}) {
      PxShape* shape = body->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material,
                                         PxShapeFlag::eSIMULATION_SHAPE);
      shape->setLocalPose(PxTransform(PxVec3(id == 3 ? -2.0f : 2.0f, 0.0f, 0.0f)));
      shape->setSimulationFilterData(PxFilterData(id, 0, 0, 0));
    }
    scene->addActor(*ground);
    scene->addActor(*body);
  }
  void TearDown() override {
    body->release();
    ground->release();
    scene->release();
  }
  void Step(int count) { StepScene(scene, count); }

  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  PxRigidStatic* ground = nullptr;
  PxRigidDynamic* body = nullptr;
};

TEST_F(PxFiltering, ShaderRunsOncePerShapePairAndNewDataRefiltersOnlyThatShape) {
  Step(20);
  const std::map<std::pair<uint32_t, uint32_t>, int> once = {{{1, 3}, 1}, {{1, 4}, 1}, {{2, 3}, 1}, {{2, 4}, 1}};
  EXPECT_EQ(gShaderRuns, once);
  EXPECT_NEAR(body->getGlobalPose().p.y, 1.0f, 0.05f) << "both shapes rest on the ground";

  PxShape* shape3 = body->getShape(0);
  shape3->setSimulationFilterData(shape3->getSimulationFilterData());
  Step(1);
  const std::map<std::pair<uint32_t, uint32_t>, int> refiltered = {{{1, 3}, 2}, {{1, 4}, 1}, {{2, 3}, 2}, {{2, 4}, 1}};
  EXPECT_EQ(gShaderRuns, refiltered);
}

TEST_F(PxFiltering, SuppressedPairsNeverCollide) {
  for (uint32_t i = 0; i < 2; ++i) {
    PxShape* shape = body->getShape(i);
    PxFilterData data = shape->getSimulationFilterData();
    data.word2 = 1;
    shape->setSimulationFilterData(data);
  }
  Step(25);
  EXPECT_LT(body->getGlobalPose().p.y, 0.0f) << "the body falls through the ground";
}

}  // namespace
