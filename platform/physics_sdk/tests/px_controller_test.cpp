/*
 * Tests capsule character controllers in a physics scene: landing, walls, steps, slopes, overlap
 * recovery, contact between two controllers and refusal of bad descriptions. The fixture builds a
 * scene with a ground box and a controller manager; tests add static boxes with Box, make a
 * capsule with Character and drive it by move or Walk. Contacts come back through the report
 * callback in the description and collect in one shared log. The actor list owns what Box makes,
 * so a test that releases a box early must also take it off the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_controller.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// The pointers are borrowed, and one log serves the controllers made by Character, so a test that
// counts hits after earlier moves has to clear it first.
struct HitLog : PxUserControllerHitReport {
  void onShapeHit(const PxControllerShapeHit& hit) override { shapes.push_back(hit.shape); }
  void onControllerHit(const PxControllersHit& hit) override { controllers.push_back(hit.other); }
  std::vector<PxShape*> shapes;
  std::vector<PxController*> controllers;
};

constexpr float kSkin = 0.02f;

// A capsule of full height 2 and radius 0.5 standing on a ground box whose top is y = 0.
struct ControllerScene : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(fixture.physics, nullptr);
    scene = fixture.MakeScene(&ContactShader);
    ASSERT_NE(scene, nullptr);
    manager = PxCreateControllerManager(*scene);
    ASSERT_NE(manager, nullptr);
    ground = Box(PxVec3(0, -0.5f, 0), PxVec3(50, 0.5f, 50));
  }
  void TearDown() override {
    // The manager was created on the scene, so it goes while the scene still exists.
    manager->release();
    for (PxRigidActor* actor : actors) actor->release();
    scene->release();
  }
  PxShape* Box(const PxVec3& at, const PxVec3& half, const PxQuat& q = PxQuat()) {
    PxRigidStatic* actor = fixture.physics->createRigidStatic(PxTransform(at, q));
    PxShape* shape = actor->createShape(PxBoxGeometry(half), *fixture.material,
                                        PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    scene->addActor(*actor);
    actors.push_back(actor);
    return shape;
  }
  // slopeCosine is the cosine of the steepest walkable angle, so a smaller value allows steeper
  // ground; the default is cos 45° ≈ 0.707. The description's height is only the straight part: 1
  // + 2 × 0.5 gives the full height of 2, hence a centre at y = 1 plus the skin.
  PxCapsuleController* Character(float stepOffset, float slopeCosine = std::cos(45.0f * 3.14159265f / 180.0f),
                                 PxVec3 at = PxVec3(0, 1.0f + kSkin, 0)) {
    PxCapsuleControllerDesc description;
    description.radius = 0.5f;
    description.height = 1.0f;
    description.contactOffset = kSkin;
    description.stepOffset = stepOffset;
    description.slopeLimit = slopeCosine;
    description.material = fixture.material;
    description.reportCallback = &hits;
    description.climbingMode = PxCapsuleClimbingMode::eCONSTRAINED;
    description.position = PxExtendedVec3{at.x, at.y, at.z};
    return manager->createController(description);
  }
  // Walks along +x in steps of 0.1 m; returns the flags of the last move.
  uint32_t Walk(PxController& controller, float distance) {
    uint32_t flags = 0;
    PxControllerFilters filters;
    // The downward part keeps the character on the ground while it walks. The loop counts the
    // distance asked for, about 30 moves for 3 m, even when the character is blocked.
    for (float done = 0.0f; done < distance; done += 0.1f) flags = controller.move(PxVec3(0.1f, -0.05f, 0), 0.0f, 0.02f, filters);
    return flags;
  }

  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  PxControllerManager* manager = nullptr;
  PxShape* ground = nullptr;
  std::vector<PxRigidActor*> actors;
  HitLog hits;
};

TEST_F(ControllerScene, FallingOntoTheGroundReportsDownAndAWallReportsSidesAndStopsWithinTheSkin) {
  PxCapsuleController* controller = Character(0.3f);
  ASSERT_NE(controller, nullptr);
  PxControllerFilters filters;
  // The whole flag word is compared, so a stray side or up bit would fail too.
  EXPECT_EQ(controller->move(PxVec3(0, -1, 0), 0.0f, 0.02f, filters), PxControllerCollisionFlag::eCOLLISION_DOWN);
  EXPECT_NEAR(controller->getPosition().y, 1.0 + kSkin, 2e-3);
  ASSERT_EQ(hits.shapes.size(), 1u);
  EXPECT_EQ(hits.shapes[0], ground);
  // A wall whose face is at x = 2.
  Box(PxVec3(2.5f, 2, 0), PxVec3(0.5f, 2, 2));
  const uint32_t flags = controller->move(PxVec3(5, 0, 0), 0.0f, 0.02f, filters);
  EXPECT_NE(flags & PxControllerCollisionFlag::eCOLLISION_SIDES, 0u);
  // The capsule's front is its centre plus the radius. A stop at x = 1.48 leaves a gap of 0.02,
  // exactly the skin; a negative gap would mean the capsule had entered the wall.
  const double gap = 2.0 - (controller->getPosition().x + 0.5);
  EXPECT_GE(gap, 0.0);
  EXPECT_LE(gap, kSkin + 1e-3);
  // The actor follows the controller.
  EXPECT_NEAR(controller->getActor()->getGlobalPose().p.x, controller->getPosition().x, 1e-4);
}

TEST_F(ControllerScene, AStepIsClimbedOnlyWhenTheStepOffsetReachesIt) {
  struct Case {
    float stepOffset;
    bool climbs;
  };
  for (const Case& c : {Case{0.4f, true}, Case{0.2f, false}}) {
    SCOPED_TRACE(c.stepOffset);
    PxShape* step = Box(PxVec3(2.5f, 0.15f, 0), PxVec3(1.0f, 0.15f, 2));  // top at 0.3, face at x = 1.5
    PxCapsuleController* controller = Character(c.stepOffset);
    Walk(*controller, 3.0f);
    if (c.climbs) {
      EXPECT_GT(controller->getPosition().x, 1.6);
      EXPECT_NEAR(controller->getPosition().y, 1.3 + kSkin, 0.01);
    } else {
      // With the lower sphere's centre at 0.52 and the edge at 0.3, a radius of 0.5 reaches
      // sqrt(0.25 - 0.0484) ≈ 0.45 sideways, so the centre may come to about 1.05 instead of 1.0.
      EXPECT_LT(controller->getPosition().x, 1.1);  // the rounded feet reach under the edge
      EXPECT_NEAR(controller->getPosition().y, 1.0 + kSkin, 0.01);
    }
    controller->release();
    // The step is the last entry because Character adds nothing to the list. Without the pop,
    // TearDown would release it a second time.
    actors.back()->release();
    actors.pop_back();
    (void)step;
  }
}

TEST_F(ControllerScene, ASlopeSteeperThanTheLimitIsNotWalkedButAGentleOneIs) {
  struct Case {
    float degrees;
    bool climbs;
  };
  // Against the default limit of 0.707, cos 60° = 0.5 is too steep and cos 30° ≈ 0.866 is
  // walkable.
  for (const Case& c : {Case{60.0f, false}, Case{30.0f, true}}) {
    SCOPED_TRACE(c.degrees);
    const float angle = c.degrees * 3.14159265f / 180.0f;
    // A thick slab turned about z, its upper face rising along +x from about x = 2.
    const PxQuat q(0, 0, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
    const PxVec3 half(4, 1, 3);
    // The slab is 4 long from its middle to its end, so this centre puts the low edge of the face
    // at (2, 0). The box centre then lies one half thickness, 1, behind the face along its turned
    // normal.
    const PxVec3 faceCentre(2.0f + 4.0f * std::cos(angle), 4.0f * std::sin(angle), 0.0f);
    Box(faceCentre - q.rotate(PxVec3(0, 1, 0)), half, q);
    PxCapsuleController* controller = Character(0.3f);
    Walk(*controller, 4.0f);
    if (c.climbs) {
      EXPECT_GT(controller->getPosition().y, 1.5);
    } else {
      // The step offset of 0.3 may still lift a blocked character a little, hence that much room
      // plus 0.01.
      EXPECT_LT(controller->getPosition().y, 1.0 + kSkin + 0.31);
      EXPECT_LT(controller->getPosition().x, 2.5);
    }
    controller->release();
    actors.back()->release();
    actors.pop_back();
  }
}

TEST_F(ControllerScene, OverlapsArePushedOutAndTwoControllersMeetUnlessTheirFilterSaysNo) {
  PxCapsuleController* a = Character(0.3f);
  // Sunk 0.2 m into the ground: recovery lifts it out before the move.
  PxCapsuleController* b = Character(0.3f, 0.7f, PxVec3(5, 0.8f, 0));
  PxControllerFilters filters;
  // No displacement is asked for, so any change of height comes from the recovery alone.
  b->move(PxVec3(0, 0, 0), 0.0f, 0.02f, filters);
  EXPECT_GE(b->getPosition().y, 1.0 - 1e-3);
  manager->setOverlapRecoveryModule(false);
  b->setPosition(PxExtendedVec3{5, 0.8, 0});
  b->move(PxVec3(0, 0, 0), 0.0f, 0.02f, filters);
  EXPECT_NEAR(b->getPosition().y, 0.8, 1e-6);
  manager->setOverlapRecoveryModule(true);
  b->setPosition(PxExtendedVec3{3, 1.0 + kSkin, 0});
  hits.controllers.clear();
  a->move(PxVec3(5, 0, 0), 0.0f, 0.02f, filters);
  // b stands at x = 3 and the two radii add up to 1, so a cannot get beyond x = 2.
  EXPECT_LT(a->getPosition().x, 2.0 + 1e-3);
  ASSERT_EQ(hits.controllers.size(), 1u);
  EXPECT_EQ(hits.controllers[0], b);
  struct Never : PxControllerFilterCallback {
    bool filter(const PxController&, const PxController&) override { return false; }
  } never;
  PxControllerFilters apart(nullptr, nullptr, &never);
  a->move(PxVec3(5, 0, 0), 0.0f, 0.02f, apart);
  EXPECT_GT(a->getPosition().x, 6.0);
}

TEST_F(ControllerScene, AnInvalidDescriptionMakesNoController) {
  PxCapsuleControllerDesc description;
  description.material = fixture.material;
  description.radius = 0.5f;
  description.height = 1.0f;
  EXPECT_TRUE(description.isValid());
  // The unary plus turns each lambda into a plain function pointer; lambdas have distinct types
  // and could not share one braced list otherwise. Each spoils a single field of a description
  // just shown to be valid, so the refusal can only come from that field.
  for (auto spoil : {+[](PxCapsuleControllerDesc& d) { d.radius = 0.0f; },
                     +[](PxCapsuleControllerDesc& d) { d.height = -1.0f; },
                     +[](PxCapsuleControllerDesc& d) { d.contactOffset = 0.0f; },
                     +[](PxCapsuleControllerDesc& d) { d.material = nullptr; },
                     +[](PxCapsuleControllerDesc& d) { d.position.y = NAN; }}) {
    PxCapsuleControllerDesc bad = description;
    spoil(bad);
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(manager->createController(bad), nullptr);
  }
  EXPECT_EQ(manager->getNbControllers(), 0u);
}

}  // namespace
