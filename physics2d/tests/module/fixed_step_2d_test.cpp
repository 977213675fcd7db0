/*
 * Runs the module's fixed step and its pose interpolation on a hand-driven clock and checks what
 * reaches the transforms and in which order. Step advances the fixed time and runs the module,
 * which moves the engine bodies and writes their poses back. Between steps the tests set the frame
 * time a fraction of a fixed delta ahead and call InterpolatePoses. Small effector, joint and
 * tracker types are hooked into the module's lists to record when and with what values the step
 * calls them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/math/quaternion.h"
#include "objects/core/object.h"
#include "physics2d/module/step_participants_2d.h"
#include "physics2d/rotation_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"

namespace {

// The sign of the dot product brings b to a's side before the components are compared: for a w of
// 1 against a w of -1 the dot product is -1, b is flipped and the two match.
void ExpectQuatNear(const Quat& a, const Quat& b, float tolerance) {
  // q and -q are the same rotation.
  const float sign = QuaternionDot(a, b) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, tolerance);
  EXPECT_NEAR(a.y, sign * b.y, tolerance);
  EXPECT_NEAR(a.z, sign * b.z, tolerance);
  EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

TEST_F(FixedStep2DTest, AFallingBodyIsWrittenEveryStepKeepingItsDepthAndTilt) {
  // A quaternion holds half the turn, so a tilt of 30 degrees about x uses the sine and cosine of
  // 15 degrees.
  const float half = static_cast<float>(0.5 * 30.0 * DegreesToRadians);
  const Quat tilt{std::sin(half), 0.0f, 0.0f, std::cos(half)};
  RigidBodyComponent2D* body = NewBox(Float3{1.0f, 5.0f, 3.0f});
  body->GetTransform()->SetWorldRotation(tilt);
  const Body2DCore* engine = body->GetEngineBody();
  ASSERT_NE(engine, nullptr);
  float previousY = 5.0f;
  for (int i = 0; i < 50; ++i) {
    Step();
    const Float3 position = PositionOf(body);
    // Position x and y must equal the engine's exactly, since the write-back copies them. Depth
    // and tilt have no counterpart in the 2D engine; they have to be carried over from the
    // transform, and rounding is allowed there.
    EXPECT_EQ(position.x, engine->transform.position.x);
    EXPECT_EQ(position.y, engine->transform.position.y);
    EXPECT_LT(position.y, previousY) << "step " << i;
    EXPECT_NEAR(position.z, 3.0f, 1e-5f);
    ExpectQuatNear(body->GetTransform()->GetWorldRotation(), tilt, 1e-5f);
    previousY = position.y;
  }
  // One second of free fall from rest under 9.81: about 4.9 down (semi-implicit steps fall a little more).
  EXPECT_NEAR(5.0f - previousY, 0.5f * 9.81f, 0.15f);
}

TEST_F(FixedStep2DTest, AStaticBodyIsWrittenOnlyUnderAParentAndASleepingBodyNotAtAll) {
  RigidBodyComponent2D* root = NewBox(Float3{1.0f, 1.0f, 0.0f});
  root->SetBodyType(kBodyKindStatic2D);
  Entity* parent = NewEntity(true);
  RigidBodyComponent2D* child = NewBox(Float3{2.0f, 2.0f, 0.0f}, parent);
  child->SetBodyType(kBodyKindStatic2D);
  RigidBodyComponent2D* sleeper = NewBox(Float3{3.0f, 3.0f, 0.0f});
  sleeper->poseSmoothing = 1;
  Step();
  Step();
  // With true the call leaves the body resting, as the assertion below confirms. An awake body
  // would be written by the step and spoil the sleeper's part of the test.
  sleeper->WakeBody(true);
  ASSERT_TRUE(sleeper->IsBodyResting());
  // Taken after the two steps, because the sleeper was awake during them and may have left its
  // starting place.
  const Float3 sleeperAt = PositionOf(sleeper);
  for (int i = 0; i < 3; ++i) {
    // The engine poses move behind the transforms' backs; only the written ones show it.
    root->GetEngineBody()->SetPose(Float2{10.0f + i, 0.0f}, 0.0f);
    child->GetEngineBody()->SetPose(Float2{20.0f + i, 0.0f}, 0.0f);
    sleeper->GetEngineBody()->SetPose(Float2{30.0f + i, 0.0f}, 0.0f);
    Step();
    // Half a fixed delta ahead is where a blend would differ from both fixed poses, so this also
    // shows that interpolation leaves the sleeper alone although its smoothing is on.
    clock->frame.time = clock->fixed.time + 0.5 * kFixedStep2D;
    module->InterpolatePoses();
    EXPECT_EQ(PositionOf(root).x, 1.0f);
    // The child follows its engine pose through 20, 21 and 22, while the parentless static body
    // stays at 1 even though its engine pose went to 10 and beyond.
    EXPECT_EQ(PositionOf(child).x, 20.0f + i);
    EXPECT_EQ(PositionOf(sleeper).x, sleeperAt.x);
    EXPECT_EQ(PositionOf(sleeper).y, sleeperAt.y);
  }
}

TEST_F(FixedStep2DTest, ANonFiniteEnginePoseIsResetBeforeItReachesTheTransform) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One case spoils x with a value that is not a number, the other spoils y with an infinity. The
  // finite 4 beside it must not survive: one bad coordinate resets the whole pose.
  for (const Float2& bad : {Float2{nan, 4.0f}, Float2{4.0f, inf}}) {
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{4.0f, 4.0f, 2.0f});
    RigidBodyComponent2D* body = AddBody(entity);
    body->GetEngineBody()->SetPose(bad, 1.0f);
    body->GetEngineBody()->velocity = Float2{3.0f, 3.0f};
    Step();
    const Float3 position = PositionOf(body);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    // The reset covers what the engine owns, which is position, angle, velocity and spin. The
    // transform's depth of 2 is kept.
    EXPECT_NEAR(position.z, 2.0f, 1e-6f);
    EXPECT_NEAR(GetRotationAngle2D(body->GetTransform()->GetWorldRotation()), 0.0f, 1e-6f);
    EXPECT_EQ(body->GetEngineBody()->velocity.x, 0.0f);
    EXPECT_EQ(body->GetEngineBody()->spin, 0.0f);
    // Retires this round's body so that the next round's step deals with the new one.
    body->GetOwner()->SetActive(false);
  }
}

TEST_F(FixedStep2DTest, WritingBackPosesRebuildsNoColliderButMovingTheGroundDoes) {
  BoxCollision2D* ground = NewGround(400.0f);
  std::vector<RigidBodyComponent2D*> boxes;
  std::vector<BoxCollision2D*> colliders;
  for (int i = 0; i < 100; ++i) {
    // The boxes stand 4 apart from x -198 to 198, so they neither touch each other nor miss the
    // ground, which reaches from -200 to 200. The seven start heights from 1.0 to 1.6 spread the
    // landings over several steps.
    boxes.push_back(NewBox(Float3{-198.0f + 4.0f * i, 1.0f + 0.1f * (i % 7), 0.0f}));
    colliders.push_back(static_cast<BoxCollision2D*>(FindComponentOfType(boxes.back()->GetOwner(), &BoxCollision2D::typeInfo)));
  }
  // Sums the build counters of all the boxes, so a rebuild of any one of them changes the total.
  auto builds = [&] {
    uint64_t total = 0;
    for (const BoxCollision2D* box : colliders) total += box->buildCount;
    return total;
  };
  const uint64_t before = builds();
  const uint32_t groundBefore = ground->buildCount;
  // Sixty steps are 1.2 seconds. The longest fall is 1.1 units, which takes about 0.47 seconds, so
  // the run covers falling, landing and resting.
  for (int i = 0; i < 60; ++i) Step();
  EXPECT_EQ(builds(), before);
  EXPECT_EQ(ground->buildCount, groundBefore);
  // They landed: the write-back moved every one of them.
  EXPECT_LT(PositionOf(boxes[0]).y, 0.6f);
  // Moving a box that has a rigid body moves the body and leaves its shape as built. The ground
  // collider has no body of its own and sits on the shared static one, so its shape must be built
  // again at the new place, once and without waiting for a step.
  boxes[3]->GetTransform()->SetWorldPosition(Float3{7.0f, 9.0f, 0.0f});
  EXPECT_EQ(builds(), before);
  GetTransformOfEntity(ground->GetOwner())->SetWorldPosition(Float3{0.0f, -0.75f, 0.0f});
  EXPECT_EQ(ground->buildCount, groundBefore + 1);
}

TEST_F(FixedStep2DTest, AGlideEndsWithTheStepThatMadeItKeepingTheFirstSavedVelocity) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 5.0f, 0.0f});
  // Without gravity the height after the step comes from the glide alone.
  body->AssignGravityMultiplier(0.0f);
  body->GetEngineBody()->velocity = Float2{1.0f, 0.0f};
  // Set on the component's field and not on the engine body, so the 0.25 read from the engine at
  // the end shows the damping being put back from here when the glide finishes.
  body->velocityDrag = 0.25f;
  // Short glides: a step moves a body at most the settings' largest translation.
  body->GlideToPosition(Float2{0.2f, 5.0f});
  // A second glide before the step replaces the target but must not save the velocity again.
  // Otherwise the body would come out with the velocity of the first glide instead of its own (1,
  // 0).
  body->GlideToPosition(Float2{0.3f, 5.1f});
  Step();
  EXPECT_NEAR(PositionOf(body).x, 0.3f, 1e-4f);
  EXPECT_NEAR(PositionOf(body).y, 5.1f, 1e-4f);
  EXPECT_EQ(body->poseRecord.positionGlidePending, 0);
  EXPECT_EQ(body->GetEngineBody()->velocity.x, 1.0f);
  EXPECT_EQ(body->GetEngineBody()->velocity.y, 0.0f);
  EXPECT_EQ(body->GetEngineBody()->velocityDamping, 0.25f);
}

TEST_F(FixedStep2DTest, InterpolationBlendsTheLastTwoFixedPosesAndStopsAtTheCurrentOne) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 10.0f, 0.0f});
  body->AssignPoseSmoothing(1);
  body->GetEngineBody()->velocity = Float2{2.0f, 0.0f};
  Step();
  Step();
  // The poses after two successive steps are the two ends of the blend checked below.
  const Float3 previous = PositionOf(body);
  Step();
  const Float3 current = PositionOf(body);
  // If the body had not moved between them, each of the cases below would pass whatever the blend
  // did.
  ASSERT_NE(previous.y, current.y);
  struct Case {
    double ahead;  // frame time past the fixed clock, in fixed deltas
    Float3 expected;
  };
  const Float3 middle{0.5f * (previous.x + current.x), 0.5f * (previous.y + current.y), 0.0f};
  // The picture runs one step behind: at 0 ahead the previous pose shows, at 0.5 the midpoint, and
  // at 1 the current pose. At 3 the factor is held at 1, so a late step does not push the body
  // past its last known pose.
  for (const Case& c : {Case{0.0, previous}, Case{0.5, middle}, Case{1.0, current}, Case{3.0, current}}) {
    clock->frame.time = clock->fixed.time + c.ahead * kFixedStep2D;
    EXPECT_TRUE(module->InterpolatePoses());
    const Float3 shown = PositionOf(body);
    EXPECT_NEAR(shown.x, c.expected.x, 1e-5f) << c.ahead;
    EXPECT_NEAR(shown.y, c.expected.y, 1e-5f) << c.ahead;
  }
  // The body stays at the last fixed pose, and the next step starts from there, not from the blend
  // shown.
  clock->frame.time = clock->fixed.time + 0.5 * kFixedStep2D;
  module->InterpolatePoses();
  EXPECT_EQ(body->GetEngineBody()->transform.position.y, current.y);
  Step();
  EXPECT_EQ(body->poseRecord.previousPosition.y, current.y);
}

TEST_F(FixedStep2DTest, ExtrapolationRunsAheadWithTheVelocityAndTheSpin) {
  RigidBodyComponent2D* still = NewBox(Float3{0.0f, 10.0f, 0.0f});
  RigidBodyComponent2D* spinning = NewBox(Float3{5.0f, 10.0f, 0.0f});
  for (RigidBodyComponent2D* body : {still, spinning}) {
    body->AssignGravityMultiplier(0.0f);
    body->AssignPoseSmoothing(2);
    // Spin damping is cleared on the component and on the engine body, so the spin stays at 90
    // degrees per second and the expected angle is a plain product.
    body->spinDrag = 0.0f;
    body->GetEngineBody()->spinDamping = 0.0f;
    body->GetEngineBody()->velocity = Float2{1.0f, 0.0f};
  }
  const float spin = static_cast<float>(90.0 * DegreesToRadians);
  spinning->GetEngineBody()->spin = spin;
  Step();
  Step();
  const Float3 stillAt = PositionOf(still);
  const Quat stillTurn = still->GetTransform()->GetWorldRotation();
  const float spinningAngle = GetRotationAngle2D(spinning->GetTransform()->GetWorldRotation());
  // Half a fixed delta ahead: at 1 unit per second the bodies are shown 0.01 further on, and the
  // spinning one is turned by a further 0.9 degrees, about 0.0157 radians.
  clock->frame.time = clock->fixed.time + 0.01;
  EXPECT_TRUE(module->InterpolatePoses());
  EXPECT_NEAR(PositionOf(still).x, stillAt.x + 0.01f, 1e-5f);
  EXPECT_NEAR(PositionOf(still).y, stillAt.y, 1e-6f);
  // Without spin the rotation must come through practically untouched, hence the much tighter
  // tolerance.
  ExpectQuatNear(still->GetTransform()->GetWorldRotation(), stillTurn, 1e-7f);
  EXPECT_NEAR(GetRotationAngle2D(spinning->GetTransform()->GetWorldRotation()), spinningAngle + spin * 0.01f, 1e-5f);
}

TEST_F(FixedStep2DTest, ARelinkedBodyTakesItsDepthPlaceInTheInterpolatedList) {
  Entity* parent = NewEntity(true);
  Entity* grandparent = NewEntity(true);
  GetTransformOfEntity(parent)->SetParent(GetTransformOfEntity(grandparent), 0);
  RigidBodyComponent2D* first = NewBox(Float3{0.0f, 0.0f, 0.0f});
  // The second body hangs under the grandparent at depth 1 and the first has no parent, depth 0.
  // The list is ordered from shallow to deep, so the first comes before it.
  RigidBodyComponent2D* second = NewBox(Float3{3.0f, 0.0f, 0.0f}, grandparent);
  for (RigidBodyComponent2D* body : {first, second}) body->AssignPoseSmoothing(1);
  // Walks the module's list from front to back and turns each node into the body that owns it.
  auto order = [this] {
    std::vector<RigidBodyComponent2D*> bodies;
    module->interpolatedBodies.ForEach(
        [&bodies](PhysicsListNode& node) { bodies.push_back(node.Owner<RigidBodyComponent2D>()); });
    return bodies;
  };
  Step();
  EXPECT_EQ(order(), (std::vector<RigidBodyComponent2D*>{first, second}));
  // The first body moves two levels down, below the second's depth.
  first->GetTransform()->SetParent(GetTransformOfEntity(parent), kSetParentKeepWorldPose);
  // Reparenting just marks the lists as out of date; the new order, with the first body now at
  // depth 2, appears after the next step, which also clears the mark.
  EXPECT_TRUE(module->membershipChanged);
  Step();
  EXPECT_FALSE(module->membershipChanged);
  EXPECT_EQ(order(), (std::vector<RigidBodyComponent2D*>{second, first}));
}

// Reports as many colliders as its field says and logs the delta of each StepEffector call. The
// node is built from a pointer of the interface type, not of this struct.
struct CountingEffector : SteppedEffector2D {
  CountingEffector() : node(static_cast<SteppedEffector2D*>(this)) {}
  int32_t GetColliderCount() const override { return colliders; }
  void StepEffector(float delta) override { deltas.push_back(delta); }
  PhysicsListNode node;
  int32_t colliders = 0;
  std::vector<float> deltas;
};

TEST_F(FixedStep2DTest, OnlyEffectorsWithCollidersAreSteppedOncePerStepWithTheFixedDelta) {
  CountingEffector idle;
  CountingEffector busy;
  // The idle effector keeps its count of 0, so the pair differs in this number alone.
  busy.colliders = 2;
  module->AddSteppedEffector(idle.node);
  module->AddSteppedEffector(busy.node);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(idle.deltas.empty());
  EXPECT_EQ(busy.deltas, (std::vector<float>{kFixedStep2D, kFixedStep2D, kFixedStep2D}));
}

// Has a torque limit of 10 and no force limit while it reports a force of 1000 on both axes, so a
// break can come from the torque alone. The delta it is asked with is kept for the test to
// compare.
struct TorqueJoint : BreakableJoint2D {
  TorqueJoint() : node(static_cast<BreakableJoint2D*>(this)) {}
  float GetForceToBreak() const override { return kNoLimit; }
  float GetTorqueToBreak() const override { return 10.0f; }
  Float2 GetConstraintForce(float) override { return Float2{1000.0f, 1000.0f}; }
  float GetConstraintTorque(float delta) override {
    askedDelta = delta;
    return torque;
  }
  Component* GetJointComponent() override { return component; }
  TypeInfo* GetAbstractJointType() const override { return nullptr; }
  PhysicsListNode node;
  float torque = 0.0f;
  float askedDelta = 0.0f;
  Component* component = nullptr;
};

TEST_F(FixedStep2DTest, AJointBreaksOnlyOnATorqueAboveItsLimitAndIsDestroyed) {
  // The torque is compared signed; an unlimited force is never asked for.
  struct Case {
    float torque;
    bool breaks;
  };
  // At -11 the size exceeds the limit but the signed value does not, so the joint holds; 10 equals
  // the limit and holds too; 11 is above it and breaks.
  for (const Case& c : {Case{-11.0f, false}, Case{10.0f, false}, Case{11.0f, true}}) {
    TorqueJoint joint;
    joint.torque = c.torque;
    joint.component = AddBox(NewEntity(true));
    // The id is taken before the step because the component may be destroyed in it; afterwards a
    // lookup by id tells whether it still exists without touching the pointer.
    const GlobalObjectId id = joint.component->GetObjectId();
    module->AddBreakableJoint(joint.node);
    Step();
    EXPECT_EQ(joint.askedDelta, kFixedStep2D);
    EXPECT_EQ(FindRegisteredObjectById(id) == nullptr, c.breaks) << c.torque;
    EXPECT_EQ(GetObjectDestroyRestriction(), 0u);
    // The joint lives for one round of the loop, so its node leaves the module's list here whether
    // it broke or not.
    joint.node.Unlink();
  }
}

// Records, when the step sends its collision messages, the destruction restriction and where the
// falling body's transform is.
struct SpyTracker : ContactPairTracker2D {
  void DispatchMessages() override {
    restrictions.push_back(GetObjectDestroyRestriction());
    // The gap is 0 once this step's pose has been written back. If messages went out earlier, the
    // transform of the falling body would still show the previous, greater height and the gap
    // would be positive.
    if (body != nullptr) heights.push_back(body->GetTransform()->GetWorldPosition().y - body->GetPosition().y);
  }
  std::vector<uint32_t> restrictions;
  std::vector<float> heights;
  RigidBodyComponent2D* body = nullptr;
};

TEST_F(FixedStep2DTest, MessagesGoOutAfterTheWriteBackUnderRestrictionOneAndTheLevelIsRestored) {
  SpyTracker spy;
  spy.body = NewBox(Float3{0.0f, 5.0f, 0.0f});
  module->messageTracker = &spy;
  // Starts from a level other than 0 and other than the one the step sets, so the check after the
  // steps proves that the former level is restored and not merely cleared.
  const uint32_t outer = SetObjectDestroyRestriction(kDestroyRestrictionActivatingLoad);
  Step();
  Step();
  EXPECT_EQ(GetObjectDestroyRestriction(), kDestroyRestrictionActivatingLoad);
  SetObjectDestroyRestriction(outer);
  // The module holds a plain pointer to a local object, so it is taken back before the tracker
  // goes out of scope.
  module->messageTracker = nullptr;
  EXPECT_EQ(spy.restrictions, (std::vector<uint32_t>{kDestroyRestrictionEntities, kDestroyRestrictionEntities}));
  // The transform already showed the stepped body.
  EXPECT_EQ(spy.heights, (std::vector<float>{0.0f, 0.0f}));
}

}  // namespace
