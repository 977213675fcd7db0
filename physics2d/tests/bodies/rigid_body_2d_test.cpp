#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/report_capture.h"
#include "objects/transforms/transform_change_tracking.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/tests/bodies/rigid_body_2d_test_support.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Quat AboutZ(float radians) { return Quat{0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f)}; }

struct BodySettings {
  int32_t bodyKind;
  int32_t restPolicy;
  int32_t sweepMode = 0;
  uint32_t freezeFlags = 0;
  uint8_t takesPart = 1;
};

class RigidBody2DBodies : public RigidBody2DTest {
 protected:
  // The body of an inactive entity with these settings, then the entity activated.
  static RigidBodyComponent2D* ActivatedBody(const BodySettings& settings, Entity* parent = nullptr) {
    Entity* entity = NewEntity(false, parent);
    RigidBodyComponent2D* body = AddBody(entity);
    body->bodyKind = settings.bodyKind;
    body->restPolicy = settings.restPolicy;
    body->sweepMode = settings.sweepMode;
    body->freezeFlags = settings.freezeFlags;
    body->takesPart = settings.takesPart;
    entity->SetActive(true);
    return body;
  }
  static TransformComponent* TransformOf(RigidBodyComponent2D* body) { return body->GetTransform(); }
};

TEST_F(RigidBody2DBodies, TheSettingsDescribeTheEngineBody) {
  struct Case {
    BodySettings settings;
    int32_t engineType;
    bool maySleep, awake, bullet, rotationLocked, enabled;
  };
  const Case cases[] = {
      {{0, 1}, kBodyDynamic, true, true, false, false, true},
      {{0, 0}, kBodyDynamic, false, true, false, false, true},
      {{1, 2}, kBodyKinematic, true, false, false, false, true},
      {{2, 0}, kBodyStatic, true, false, false, false, true},
      {{0, 1, 1, kFreezeRotation2D, 0}, kBodyDynamic, true, true, true, true, false},
      {{0, 1, 0, kFreezeX2D | kFreezeY2D, 1}, kBodyDynamic, true, true, false, false, true},
      // An unknown stored kind makes a static body.
      {{3, 1}, kBodyStatic, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.settings.bodyKind << " rest " << c.settings.restPolicy);
    RigidBodyComponent2D* body = ActivatedBody(c.settings);
    const Body2DCore* engine = body->GetEngineBody();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->bodyType, c.engineType);
    EXPECT_EQ((engine->flags & kBodyMaySleep) != 0, c.maySleep);
    EXPECT_EQ((engine->flags & kBodyAwake) != 0, c.awake);
    EXPECT_EQ((engine->flags & kBodyBullet) != 0, c.bullet);
    EXPECT_EQ((engine->flags & kBodyRotationLocked) != 0, c.rotationLocked);
    EXPECT_EQ(engine->IsEnabled(), c.enabled);
    EXPECT_EQ(engine->owner, static_cast<BodyMassOwner2D*>(body));
  }
}

TEST_F(RigidBody2DBodies, ActivationMakesTheBodyAtTheTransformAndDeactivationTakesItAway) {
  Physics2DModule* module = GetPhysics2DModule();
  ASSERT_NE(module, nullptr);
  Entity* parent = NewEntity(true);
  Entity* entity = NewEntity(false, parent);
  TransformComponent* transform = GetTransformOfEntity(entity);
  transform->SetWorldPositionAndRotation(Float3{3.0f, -2.0f, 7.0f}, AboutZ(kPi / 6.0f));
  RigidBodyComponent2D* body = AddBody(entity);
  const int32_t bodiesBefore = World()->bodyCount;
  EXPECT_EQ(body->GetEngineBody(), nullptr);
  EXPECT_FALSE(body->depthNode.IsLinked());
  Float2 position = body->GetPosition();
  EXPECT_FLOAT_EQ(position.x, 3.0f);
  EXPECT_FLOAT_EQ(position.y, -2.0f);

  entity->SetActive(true);
  Body2DCore* engine = body->GetEngineBody();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(World()->bodyCount, bodiesBefore + 1);
  EXPECT_NEAR(engine->transform.position.x, 3.0f, 1e-5f);
  EXPECT_NEAR(engine->transform.position.y, -2.0f, 1e-5f);
  EXPECT_NEAR(engine->motion.a, kPi / 6.0f, 1e-5f);
  // Depth 1 (one ancestor): the body heads that list.
  EXPECT_EQ(module->bodiesByDepth[1].head.next, &body->depthNode);
  EXPECT_EQ(body->poseRecord.writtenPosition.z, 7.0f);

  entity->SetActive(false);
  EXPECT_EQ(body->GetEngineBody(), nullptr);
  EXPECT_EQ(World()->bodyCount, bodiesBefore);
  EXPECT_FALSE(body->depthNode.IsLinked());
  EXPECT_FALSE(body->poseRecord.interpolationNode.IsLinked());
}

// A component that outlives the scene's world (the world goes with the class clean-up) keeps no
// pointer into it.
TEST_F(RigidBody2DBodies, ABodyWhoseWorldGoesFirstIsForgotten) {
  RigidBodyComponent2D* body = ActivatedBody({0, 1});
  ASSERT_NE(body->GetEngineBody(), nullptr);
  DestroySceneWorld2D(CurrentPhysics2DScene);
  EXPECT_EQ(body->GetEngineBody(), nullptr);
  EXPECT_FALSE(body->depthNode.IsLinked());
  body->GetOwner()->SetActive(false);
  body->OnTransformChanged(kTransformChangedPosition);
  CreateSceneWorld2D(CurrentPhysics2DScene, Float2{0.0f, DefaultGravityY});
}

TEST_F(RigidBody2DBodies, DeepHierarchiesShareTheLastDepthList) {
  Entity* parent = NewEntity(true);
  for (int i = 0; i < 70; ++i) parent = NewEntity(true, parent);
  RigidBodyComponent2D* body = ActivatedBody({0, 1}, parent);
  ASSERT_NE(body->GetEngineBody(), nullptr);
  EXPECT_EQ(GetPhysics2DModule()->bodiesByDepth[kDepthListCount2D - 1].head.next, &body->depthNode);
}

// While the module writes poses back, only bodies that the step does not move follow their transform.
TEST_F(RigidBody2DBodies, WhileThePosesAreWrittenOnlySleepingAndKinematicBodiesFollowTheTransform) {
  struct Case {
    BodySettings settings;
    bool follows;
  };
  const Case cases[] = {{{2, 1}, false}, {{0, 1}, false}, {{0, 2}, true}, {{1, 1}, true}};
  GetPhysics2DModule()->SetWritingPoses(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.settings.bodyKind << " rest " << c.settings.restPolicy);
    RigidBodyComponent2D* body = ActivatedBody(c.settings);
    Body2DCore* engine = body->GetEngineBody();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->IsAwake(), c.settings.restPolicy != 2 && c.settings.bodyKind != 2);
    TransformOf(body)->SetWorldPositionAndRotation(Float3{1.5f, 4.0f, 0.0f}, AboutZ(kPi / 2.0f));
    EXPECT_EQ(std::fabs(engine->transform.position.x - 1.5f) < 1e-5f, c.follows);
    EXPECT_EQ(std::fabs(engine->transform.position.y - 4.0f) < 1e-5f, c.follows);
    EXPECT_EQ(std::fabs(engine->motion.a - kPi / 2.0f) < 1e-5f, c.follows);
    // Its own write-back is never followed.
    const Float2 before = engine->transform.position;
    body->poseRecord.writingPose = 1;
    TransformOf(body)->SetWorldPosition(Float3{-8.0f, -8.0f, 0.0f});
    body->poseRecord.writingPose = 0;
    EXPECT_EQ(engine->transform.position.x, before.x);
  }
  GetPhysics2DModule()->SetWritingPoses(false);
}

TEST_F(RigidBody2DBodies, AMoveRequestGlidesTheBodyOverTheNextStepInsteadOfSettingItsPose) {
  for (int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    RigidBodyComponent2D* body = ActivatedBody({kind, 1});
    Body2DCore* engine = body->GetEngineBody();
    ASSERT_NE(engine, nullptr);
    engine->velocity = Float2{0.5f, 0.0f};
    TransformOf(body)->SetWorldPositionAndRotationWithoutNotify(Float3{1.0f, 2.0f, 0.0f}, AboutZ(0.2f));
    body->OnTransformChanged(kTransformChangedPosition | kTransformChangedRotation | kTransformChangedUseMove);
    EXPECT_EQ(engine->transform.position.x, 0.0f);
    EXPECT_EQ(engine->motion.a, 0.0f);
    EXPECT_NEAR(engine->velocity.x, 1.0f / 0.02f, 1e-3f);
    EXPECT_NEAR(engine->velocity.y, 2.0f / 0.02f, 1e-3f);
    EXPECT_NEAR(engine->spin, 0.2f / 0.02f, 1e-3f);
    EXPECT_EQ(body->poseRecord.positionGlidePending, 1);
    // The velocity the script and the module see is the one from before the glide.
    EXPECT_EQ(body->CurrentVelocity().x, 0.5f);
    Float2 seen{0.0f, 0.0f};
    EXPECT_EQ(GetPhysics2DModule()->GetRigidBodyVelocity(seen, body).x, 0.5f);
    // A plain change afterwards ends the glide: the body jumps and gets its velocity back.
    TransformOf(body)->SetWorldPosition(Float3{5.0f, 5.0f, 0.0f});
    EXPECT_EQ(engine->transform.position.x, 5.0f);
    EXPECT_EQ(body->poseRecord.positionGlidePending, 0);
    EXPECT_EQ(engine->velocity.x, 0.5f);
  }
}

TEST_F(RigidBody2DBodies, AnInterpolatedBodyIgnoresATransformStillAtItsWrittenPose) {
  RigidBodyComponent2D* body = ActivatedBody({1, 1});
  body->poseSmoothing = 1;
  body->poseRecord.poseValid = 1;
  Body2DCore* engine = body->GetEngineBody();
  engine->SetPose(Float2{0.25f, 0.0f}, 0.0f);
  // The transform reports a change but stands where the body was written: no pose is set.
  TransformOf(body)->SetWorldPositionWithoutNotify(Float3{0.0f, 0.0f, 0.0f});
  body->OnTransformChanged(kTransformChangedPosition);
  EXPECT_EQ(engine->transform.position.x, 0.25f);
  EXPECT_EQ(body->poseRecord.poseValid, 1);
  TransformOf(body)->SetWorldPosition(Float3{1.0f, 0.0f, 0.0f});
  EXPECT_EQ(engine->transform.position.x, 1.0f);
  EXPECT_EQ(body->poseRecord.poseValid, 0);
}

TEST_F(RigidBody2DBodies, RootMotionTeleportsAKinematicBodyOnceAndIsMarkedHandled) {
  RigidBodyComponent2D* body = ActivatedBody({1, 1});
  Body2DCore* engine = body->GetEngineBody();
  engine->SetPose(Float2{1.0f, 1.0f}, 0.0f);
  RootMotionRecord record{Float3{0.5f, -0.25f, 3.0f}, AboutZ(0.75f), 0.0f, 0};
  ASSERT_TRUE(body->SendMessageToEntity(RootMotionMessage,
                                        MessagePayload{nullptr, reinterpret_cast<intptr_t>(&record), 0}));
  EXPECT_NEAR(engine->transform.position.x, 1.5f, 1e-6f);
  EXPECT_NEAR(engine->transform.position.y, 0.75f, 1e-6f);
  EXPECT_NEAR(engine->motion.a, 0.75f, 1e-6f);
  EXPECT_EQ(record.handled, 1);
  // Handled already: nothing changes.
  body->OnRootMotion(record);
  EXPECT_NEAR(engine->transform.position.x, 1.5f, 1e-6f);
  // A static body takes no root motion.
  RigidBodyComponent2D* fixed = ActivatedBody({2, 1});
  RootMotionRecord other{Float3{1.0f, 1.0f, 0.0f}, AboutZ(0.0f), 0.0f, 0};
  fixed->OnRootMotion(other);
  EXPECT_EQ(other.handled, 0);
  EXPECT_EQ(fixed->GetEngineBody()->transform.position.x, 0.0f);
}

// A dynamic body gets the animation's velocity in the transform's frame (here turned by 90° about z,
// so local x is world y); with gravity weight 1 the local vertical is the body's own.
TEST_F(RigidBody2DBodies, RootMotionGivesADynamicBodyTheAnimationVelocity) {
  struct Case {
    float weight;
    Float2 expected;  // world velocity
  };
  // delta (0.1, 0.2) over 0.02 s is (5, 10); the body moves at (3, -4): local (-4, -3).
  // weight 0: world (5, 10). weight 1: local A = (T*·(5,10)).x = 10, local y = -3 → world (3, 10).
  const Case cases[] = {{0.0f, {5.0f, 10.0f}}, {1.0f, {3.0f, 10.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    RigidBodyComponent2D* body = ActivatedBody({0, 1});
    TransformOf(body)->SetWorldRotation(AboutZ(kPi / 2.0f));
    Body2DCore* engine = body->GetEngineBody();
    engine->velocity = Float2{3.0f, -4.0f};
    engine->accumulatedForce = Float2{0.0f, 0.0f};
    RootMotionRecord record{Float3{0.1f, 0.2f, 0.0f}, AboutZ(kPi / 4.0f), c.weight, 0};
    body->OnRootMotion(record);
    EXPECT_NEAR(engine->velocity.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(engine->velocity.y, c.expected.y, 1e-4f);
    EXPECT_EQ(record.handled, 1);
    // Gravity is held off in the share the animation takes over.
    EXPECT_NEAR(engine->accumulatedForce.y, -DefaultGravityY * (1.0f - c.weight) * body->mass, 1e-4f);
    // The turn is a glide towards the record's angle.
    EXPECT_NEAR(engine->spin, (kPi / 4.0f - engine->motion.a) / 0.02f, 1e-3f);
    EXPECT_TRUE(engine->IsAwake());
  }
}

TEST_F(RigidBody2DBodies, TheLayerMessageWakesASleepingBody) {
  RigidBodyComponent2D* body = ActivatedBody({0, 2});
  ASSERT_FALSE(body->GetEngineBody()->IsAwake());
  body->SendMessageToEntity(LayerOrTagChangedMessage, MessagePayload{nullptr, 0, 0});
  EXPECT_TRUE(body->GetEngineBody()->IsAwake());
}

TEST_F(RigidBody2DBodies, RetypingAndTheMassOwnerReachTheEngineBody) {
  RigidBodyComponent2D* body = ActivatedBody({0, 1});
  Body2DCore* engine = body->GetEngineBody();
  body->AssignMass(3.0f);
  EXPECT_FLOAT_EQ(engine->mass, 3.0f);
  engine->velocity = Float2{2.0f, 1.0f};
  body->SetBodyType(kBodyKindStatic2D);
  EXPECT_EQ(engine->bodyType, kBodyStatic);
  EXPECT_EQ(engine->velocity.x, 0.0f);
  body->SetBodyType(kBodyKindKinematic2D);
  EXPECT_EQ(engine->bodyType, kBodyKinematic);
  // Static bodies refuse glides with a report.
  body->SetBodyType(kBodyKindStatic2D);
  ReportCapture reports;
  body->GlideToPosition(Float2{1.0f, 1.0f});
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(engine->velocity.x, 0.0f);
}

TEST_F(RigidBody2DBodies, TheHoldRotationSwitchLocksTheEngineBody) {
  RigidBodyComponent2D* body = ActivatedBody({0, 1});
  body->SetHoldRotation(true);
  EXPECT_EQ(body->freezeFlags, kFreezeRotation2D);
  EXPECT_NE(body->GetEngineBody()->flags & kBodyRotationLocked, 0);
  body->SetHoldRotation(false);
  EXPECT_EQ(body->GetEngineBody()->flags & kBodyRotationLocked, 0);
}

TEST_F(RigidBody2DBodies, TheNearestActiveBodyUpTheHierarchyIsFound) {
  RigidBodyComponent2D* top = ActivatedBody({0, 1});
  Entity* middle = NewEntity(true, top->GetOwner());
  Entity* leaf = NewEntity(true, middle);
  EXPECT_EQ(FindAttachedRigidBody(leaf, nullptr), top);
  EXPECT_EQ(FindAttachedRigidBody(leaf, top), nullptr);
  RigidBodyComponent2D* own = AddBody(leaf);
  EXPECT_EQ(FindAttachedRigidBody(leaf, nullptr), own);
  EXPECT_EQ(FindAttachedRigidBody(leaf, own), top);
  EXPECT_EQ(FindAttachedRigidBody(nullptr, nullptr), nullptr);
}

TEST_F(RigidBody2DBodies, TheAttachedCollidersAreTheDistinctShapeOwners) {
  RigidBodyComponent2D* body = ActivatedBody({0, 1});
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagDefault;
  EXPECT_EQ(body->CollectAttachedColliders(colliders), 0);
  PolygonShape2D box;
  box.MakeBox(0.5f, 0.5f);
  int owners[2];
  for (void* owner : {static_cast<void*>(&owners[1]), static_cast<void*>(&owners[0]), static_cast<void*>(&owners[1])}) {
    BodyShapeDescription2D description;
    description.shape = &box;
    description.owner = owner;
    description.density = 1.0f;
    body->GetEngineBody()->AddShape(description, true);
  }
  EXPECT_EQ(body->CollectAttachedColliders(colliders), 2);
  ASSERT_EQ(colliders.size, 2u);
  EXPECT_EQ(static_cast<void*>(colliders.data[0]), &owners[0]);
  EXPECT_EQ(static_cast<void*>(colliders.data[1]), &owners[1]);
  colliders.FreeStorage();
  // The mass stays the component's whatever the shapes weigh.
  EXPECT_FLOAT_EQ(body->GetEngineBody()->mass, body->mass);
  // The stand-in owners are no colliders: their shapes go before the body's teardown moves them.
  Body2DCore* engine = body->GetEngineBody();
  while (engine->shapeList != nullptr) engine->RemoveShape(engine->shapeList, false);
}

}  // namespace
