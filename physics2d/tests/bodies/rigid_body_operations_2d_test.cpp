// The rigid body's operations on unit boxes in the scene's world, stepped with a 0.02 s fixed clock:
// pushes, velocities and spins in degrees, glides and teleports, the axis locks, mass properties,
// gravity, drags and modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRadiansPerDegree = kPi / 180.0f;

// Adds floating boxes and a warning check to the fixed-step fixture. GoogleTest builds a new
// fixture object for each test, so boxCount starts again at 0 and a test's box positions depend
// just on its own calls.
class RigidBodyOperations2DTest : public FixedStep2DTest {
 protected:
  // A unit box with its gravity off, so that it keeps its velocities between steps; each one
  // further right at height 5, far from the others.
  RigidBodyComponent2D* FloatingBox() {
    // The boxes stand at x = 0, 10, 20 and so on. At one unit wide they do not touch where they
    // are created, so no contact disturbs the velocities being compared.
    RigidBodyComponent2D* body = NewBox(Float3{10.0f * static_cast<float>(boxCount++), 5.0f, 0.0f});
    body->AssignGravityMultiplier(0.0f);
    return body;
  }
  static void ExpectOneWarning(const ReportCapture& reports, const RigidBodyComponent2D* body) {
    // A failed ASSERT returns from this helper before reports[0] is read from an empty list, but
    // the calling test goes on.
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportWarning);
    EXPECT_EQ(reports.reports[0].contextObjectId, static_cast<int32_t>(body->GetObjectId()));
  }
  int boxCount = 0;
};

TEST_F(RigidBodyOperations2DTest, PushesReachOnlyADynamicComponentsDynamicBody) {
  RigidBodyComponent2D* kinematic = FloatingBox();
  kinematic->SetBodyType(kBodyKindKinematic2D);
  RigidBodyComponent2D* fixed = FloatingBox();
  fixed->SetBodyType(kBodyKindStatic2D);
  RigidBodyComponent2D* heldKinematic = FloatingBox();
  // This component stays dynamic and just its engine body becomes kinematic, so the pushes must
  // look at both kinds.
  heldKinematic->SetEngineKinematic(true);
  ASSERT_EQ(heldKinematic->GetEngineBody()->bodyType, kBodyKinematic);
  for (RigidBodyComponent2D* body : {kinematic, fixed, heldKinematic}) {
    Body2DCore* engine = body->GetEngineBody();
    engine->velocity = Float2{0.5f, 0.0f};
    // The moving bodies keep 0.5 so that a push that wrongly cleared the velocity would show as
    // well as one that added to it. A static body has to stay at zero.
    if (engine->bodyType == kBodyStatic) engine->velocity = Float2{0.0f, 0.0f};
    const Float2 before = engine->velocity;
    for (int32_t mode : {kPushForce2D, kPushImpulse2D}) {
      body->PushAtCentre(Float2{3.0f, 4.0f}, mode);
      body->PushInBodyFrame(Float2{3.0f, 4.0f}, mode);
      body->PushAtWorldPoint(Float2{3.0f, 4.0f}, Float2{1.0f, 1.0f}, mode);
      body->TwistBody(2.0f, mode);
    }
    EXPECT_EQ(engine->velocity, before);
    EXPECT_EQ(engine->spin, 0.0f);
    EXPECT_EQ(engine->accumulatedForce, (Float2{0.0f, 0.0f}));
    EXPECT_EQ(engine->accumulatedTorque, 0.0f);
  }
  // The component's own kind was dynamic throughout, so lifting the hold gives the engine body
  // that kind back.
  heldKinematic->SetEngineKinematic(false);
  EXPECT_EQ(heldKinematic->GetEngineBody()->bodyType, kBodyDynamic);
}

TEST_F(RigidBodyOperations2DTest, ImpulsesChangeTheVelocitiesAtOnceAndForcesLastOneStep) {
  RigidBodyComponent2D* body = FloatingBox();
  // A mass of 2 gives an inverse mass of 0.5, the factor in the expected velocities below: an
  // impulse of 2 adds 1.
  body->AssignMass(2.0f);
  Body2DCore* engine = body->GetEngineBody();
  // WakeBody(true) puts the body to rest, which the next line confirms, so that the impulse has a
  // resting body to rouse.
  body->WakeBody(true);
  ASSERT_TRUE(body->IsBodyResting());
  body->PushAtCentre(Float2{2.0f, 0.0f}, kPushImpulse2D);
  EXPECT_FALSE(body->IsBodyResting());
  EXPECT_EQ(engine->velocity, (Float2{1.0f, 0.0f}));

  // One unit to the right of the centre, an upward impulse turns the body by its inverse inertia.
  const Float2 centre = body->WorldMassCentre();
  const float inertiaInverse = engine->inertiaInverse;
  ASSERT_GT(inertiaInverse, 0.0f);
  // The arm (1, 0) crossed with the impulse (0, 1) is 1 * 1 - 0 * 0 = 1, so the spin gained equals
  // the inverse inertia. The same push adds 1 * 0.5 to the upward velocity.
  body->PushAtWorldPoint(Float2{0.0f, 1.0f}, Float2{centre.x + 1.0f, centre.y}, kPushImpulse2D);
  EXPECT_FLOAT_EQ(engine->spin, inertiaInverse);
  EXPECT_FLOAT_EQ(engine->velocity.y, 0.5f);
  // The opposite twist takes the spin back to about 0, leaving the linear velocity at (1, 0.5) for
  // the next push.
  body->TwistBody(-1.0f, kPushImpulse2D);
  EXPECT_NEAR(engine->spin, 0.0f, 1e-6f);

  // In the body's frame: turned a quarter, its x axis points up.
  body->TeleportToAngle(90.0f);
  // The body's (2, 0) is (0, 2) in the world after the quarter turn. Times 0.5 it adds 1 to y,
  // giving 1.5, and x stays at 1.
  body->PushInBodyFrame(Float2{2.0f, 0.0f}, kPushImpulse2D);
  EXPECT_NEAR(engine->velocity.x, 1.0f, 1e-6f);
  EXPECT_NEAR(engine->velocity.y, 1.5f, 1e-6f);

  // Starts the force part from standstill, so that the velocity after the step comes from the
  // forces alone.
  engine->velocity = Float2{0.0f, 0.0f};
  body->PushAtCentre(Float2{3.0f, 0.0f}, kPushForce2D);
  body->PushAtCentre(Float2{1.0f, 0.0f}, kPushForce2D);
  // The forces add up to (3 + 1, 2). The two pushes at the centre give no torque, and this one
  // gives 1 * 2 = 2 from its arm of one unit.
  body->PushAtWorldPoint(Float2{0.0f, 2.0f}, Float2{body->WorldMassCentre().x + 1.0f, body->WorldMassCentre().y},
                         kPushForce2D);
  EXPECT_EQ(engine->accumulatedForce, (Float2{4.0f, 2.0f}));
  EXPECT_EQ(engine->accumulatedTorque, 2.0f);
  EXPECT_EQ(engine->velocity, (Float2{0.0f, 0.0f}));
  Step();
  EXPECT_EQ(engine->accumulatedForce, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(engine->accumulatedTorque, 0.0f);
  // Force 4 times inverse mass 0.5 times 0.02 s is 0.04. The accumulators are cleared by the step,
  // so a lasting force has to be pushed again before the next one.
  EXPECT_NEAR(engine->velocity.x, 4.0f * 0.5f * kFixedStep2D, 1e-5f);
  const float speedAfterOne = engine->velocity.x;
  Step();
  EXPECT_NEAR(engine->velocity.x, speedAfterOne, 1e-6f);  // the force is gone
}

TEST_F(RigidBodyOperations2DTest, PointVelocitiesAndSpinsAreInDegreesAtTheBoundary) {
  RigidBodyComponent2D* body = FloatingBox();
  body->AssignVelocity(Float2{1.0f, -2.0f});
  body->AssignSpinDegrees(180.0f);
  Body2DCore* engine = body->GetEngineBody();
  EXPECT_NEAR(engine->spin, kPi, 1e-6f);
  EXPECT_NEAR(body->CurrentSpinDegrees(), 180.0f, 1e-4f);
  const Float2 centre = body->WorldMassCentre();
  EXPECT_EQ(body->VelocityAtWorldPoint(centre), (Float2{1.0f, -2.0f}));
  // A point's velocity is the centre's plus spin times the arm turned a quarter. The arm (1, 0)
  // adds (0, pi), so y becomes -2 + pi, about 1.14.
  const Float2 right = body->VelocityAtWorldPoint(Float2{centre.x + 1.0f, centre.y});
  EXPECT_NEAR(right.x, 1.0f, 1e-6f);
  EXPECT_NEAR(right.y, -2.0f + kPi, 1e-5f);
  // The point is given in the body's frame, which is still unturned here. The arm (0, 1) adds
  // (-pi, 0), so x becomes 1 - pi, about -2.14.
  const Float2 atLocal = body->VelocityAtBodyPoint(Float2{0.0f, 1.0f});
  EXPECT_NEAR(atLocal.x, 1.0f - kPi, 1e-5f);
  EXPECT_NEAR(atLocal.y, -2.0f, 1e-6f);

  // A static component warns once and keeps everything as it was.
  RigidBodyComponent2D* fixed = FloatingBox();
  fixed->SetBodyType(kBodyKindStatic2D);
  {
    ReportCapture reports;
    fixed->AssignVelocity(Float2{3.0f, 3.0f});
    ExpectOneWarning(reports, fixed);
  }
  EXPECT_EQ(fixed->GetEngineBody()->velocity, (Float2{0.0f, 0.0f}));
  // The refused velocity must not reach the saved one either, since a glide's end hands that to
  // the engine body.
  EXPECT_EQ(fixed->poseRecord.savedVelocity, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(fixed->VelocityAtWorldPoint(Float2{1.0f, 1.0f}), (Float2{0.0f, 0.0f}));
  {
    // A capture of its own, because ExpectOneWarning wants exactly one report and the first
    // capture would hold two by now.
    ReportCapture reports;
    fixed->AssignSpinDegrees(45.0f);
    ExpectOneWarning(reports, fixed);
  }
  EXPECT_EQ(fixed->RotationalInertia(), 0.0f);

  // A spin set during a turning glide is what the body has after the step.
  RigidBodyComponent2D* turning = FloatingBox();
  turning->GlideToAngle(10.0f);
  turning->AssignSpinDegrees(90.0f);
  // Read while the glide is still pending: the getter gives the assigned spin, not the one that
  // carries the body to 10 degrees.
  EXPECT_NEAR(turning->CurrentSpinDegrees(), 90.0f, 1e-4f);
  Step();
  EXPECT_EQ(turning->poseRecord.angleGlidePending, 0);
  EXPECT_NEAR(turning->GetEngineBody()->spin, 90.0f * kRadiansPerDegree, 1e-6f);
  EXPECT_NEAR(turning->CurrentSpinDegrees(), 90.0f, 1e-4f);
  // Taken after the glide has ended, so the angle gained in the next step comes from the assigned
  // spin alone.
  const float angle = turning->GetEngineBody()->motion.a;
  Step();
  // 1.8 degrees per step, less the spin drag's share.
  EXPECT_NEAR(turning->GetEngineBody()->motion.a - angle, 90.0f * kRadiansPerDegree * kFixedStep2D, 1e-4f);

  // A body whose rotation is frozen keeps its spin at 0.
  RigidBodyComponent2D* held = FloatingBox();
  held->AssignFreezeFlags(kFreezeRotation2D);
  held->AssignSpinDegrees(90.0f);
  EXPECT_EQ(held->GetEngineBody()->spin, 0.0f);
}

TEST_F(RigidBodyOperations2DTest, ATeleportEndsAPendingGlideAtOnce) {
  RigidBodyComponent2D* body = FloatingBox();
  body->AssignPoseSmoothing(1);
  Step();
  body->AssignVelocity(Float2{2.0f, 1.0f});
  body->AssignVelocityDrag(0.5f);
  // The glide covers 0.5 units in one step of 0.02 s, so the engine body runs at 25 units a
  // second. The getter below still gives the assigned (2, 1), and damping is 0 because drag would
  // leave the body short of its target.
  body->GlideToPosition(Float2{0.5f, 5.0f});
  Body2DCore* engine = body->GetEngineBody();
  EXPECT_EQ(engine->velocityDamping, 0.0f);
  body->AssignVelocityDrag(0.25f);  // waits for the glide's end
  EXPECT_EQ(engine->velocityDamping, 0.0f);
  EXPECT_EQ(body->CurrentVelocity(), (Float2{2.0f, 1.0f}));
  // Set by hand so that the teleport has something to clear: a stored pose from before the jump
  // must not be used after it.
  body->poseRecord.poseValid = 1;
  body->TeleportToPosition(Float2{-3.0f, 2.0f});
  EXPECT_EQ(body->poseRecord.positionGlidePending, 0);
  EXPECT_EQ(body->poseRecord.poseValid, 0);
  EXPECT_EQ(engine->velocity, (Float2{2.0f, 1.0f}));
  // The drag assigned during the glide is the one that arrives, not the 0.5 in force when the
  // glide began.
  EXPECT_EQ(engine->velocityDamping, 0.25f);
  EXPECT_EQ(engine->transform.position, (Float2{-3.0f, 2.0f}));
  // Beyond the physics range a coordinate is held at its bound; not a number leaves it as it was.
  body->TeleportToPosition(Float2{1e9f, std::numeric_limits<float>::quiet_NaN()});
  // The two coordinates are treated separately: x is clamped while y keeps the 2 from the teleport
  // before.
  EXPECT_EQ(engine->transform.position, (Float2{MaximumPhysicsValue.replacement, 2.0f}));

  body->GlideToAngle(30.0f);
  body->poseRecord.poseValid = 1;
  body->TeleportToAngle(-45.0f);
  EXPECT_EQ(body->poseRecord.angleGlidePending, 0);
  EXPECT_EQ(body->poseRecord.poseValid, 0);
  EXPECT_NEAR(engine->motion.a, -45.0f * kRadiansPerDegree, 1e-6f);
  EXPECT_EQ(engine->spinDamping, body->spinDrag);
}

// The stored settings pushed again to the live body (set-up mode 0) leave a pending glide to its
// step: its velocity stays, undamped, and the drag comes in only when it ends.
TEST_F(RigidBodyOperations2DTest, SettingUpAgainKeepsAPendingGlideAndItsZeroDamping) {
  RigidBodyComponent2D* body = FloatingBox();
  Step();
  body->AssignVelocity(Float2{2.0f, 1.0f});
  // The two drags differ, so one put in the other's place would fail the checks after the step.
  body->AssignVelocityDrag(0.5f);
  body->AssignSpinDrag(0.75f);
  Body2DCore* engine = body->GetEngineBody();
  const Float2 start = engine->transform.position;
  body->GlideToPosition(Float2{start.x + 0.5f, start.y});
  body->GlideToAngle(30.0f);
  const Float2 glide = engine->velocity;
  const float glideSpin = engine->spin;
  // Setting up pushes the stored values to the engine body. Were the drags or the saved velocity
  // among them while a glide is pending, the body would miss its target.
  body->CompleteSetup(0);
  EXPECT_EQ(body->poseRecord.positionGlidePending, 1);
  EXPECT_EQ(body->poseRecord.angleGlidePending, 1);
  EXPECT_EQ(engine->velocityDamping, 0.0f);
  EXPECT_EQ(engine->spinDamping, 0.0f);
  EXPECT_EQ(engine->velocity, glide);
  EXPECT_EQ(engine->spin, glideSpin);
  Step();
  EXPECT_EQ(body->poseRecord.positionGlidePending, 0);
  EXPECT_NEAR(engine->transform.position.x, start.x + 0.5f, 1e-4f);
  // The saved velocity comes back exactly, without the drag's share, because the drags are
  // restored along with it at the glide's end.
  EXPECT_EQ(engine->velocity, (Float2{2.0f, 1.0f}));
  EXPECT_EQ(engine->velocityDamping, 0.5f);
  EXPECT_EQ(engine->spinDamping, 0.75f);
}

TEST_F(RigidBodyOperations2DTest, AnAngleGlideTakesTheShorterWayRound) {
  struct Case {
    float startDegrees, targetDegrees, turnDegrees;
  };
  // Start, target and expected turn. From 0 to 350 the difference loses a full turn and is -10;
  // from 170 to -170 the difference -340 gains one and is 20. Two whole turns, 30 to 750, come
  // down to 0.
  const Case cases[] = {
      {0.0f, 90.0f, 90.0f},      {0.0f, 350.0f, -10.0f},  {0.0f, -350.0f, 10.0f},
      {170.0f, -170.0f, 20.0f},  {-170.0f, 170.0f, -20.0f}, {30.0f, 30.0f + 720.0f, 0.0f},
      {0.0f, 179.0f, 179.0f},    {0.0f, 181.0f, -179.0f},
  };
  RigidBodyComponent2D* body = FloatingBox();
  Body2DCore* engine = body->GetEngineBody();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startDegrees << " to " << c.targetDegrees);
    body->TeleportToAngle(c.startDegrees);
    // Cleared before the glide saves it, so the spin given back after the step is exactly 0 in
    // every case.
    engine->spin = 0.0f;
    body->GlideToAngle(c.targetDegrees);
    // The glide's spin is the turn divided by the step, so multiplying by the step gives back the
    // angle chosen: 90 degrees is pi / 2, or about 78.5 radians a second over 0.02 s.
    const float turn = engine->spin * kFixedStep2D;
    // The range is open at -pi and closed at pi, so a half turn has one answer, the positive one.
    EXPECT_GT(turn, -kPi);
    EXPECT_LE(turn, kPi);
    EXPECT_NEAR(turn, c.turnDegrees * kRadiansPerDegree, 1e-4f);
    EXPECT_EQ(engine->spinDamping, 0.0f);
    Step();
    // A step turns a body by at most the settings' largest rotation (a quarter turn).
    if (std::fabs(c.turnDegrees) < 90.0f) {
      // The turns of 90, 179 and -179 degrees are left out, since they are at or beyond what one
      // step allows. Their chosen spin has already been checked above.
      EXPECT_NEAR(engine->motion.a, (c.startDegrees + c.turnDegrees) * kRadiansPerDegree, 1e-4f);
    }
    EXPECT_EQ(engine->spin, 0.0f);  // the saved spin is back
  }
  // A frozen rotation keeps its spin, but the glide still ends with the step.
  body->AssignFreezeFlags(kFreezeRotation2D);
  body->GlideToAngle(90.0f);
  EXPECT_EQ(engine->spin, 0.0f);
  EXPECT_EQ(body->poseRecord.angleGlidePending, 1);
  Step();
  EXPECT_EQ(body->poseRecord.angleGlidePending, 0);
}

TEST_F(RigidBodyOperations2DTest, AFrozenAxisHoldsTheCentreOnItsLine) {
  // A plain box with its gravity on, unlike FloatingBox, because it has to fall along the free
  // axis.
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 5.0f, 0.0f});
  Body2DCore* engine = body->GetEngineBody();
  body->AssignVelocity(Float2{5.0f, 0.0f});
  Step();
  // The body has already slid from x = 0 at 5 units a second. The lock must hold it where it is at
  // the time of freezing, and against that remaining speed.
  const float frozenX = body->WorldMassCentre().x;
  const int32_t constraintsBefore = World()->constraintCount;
  body->AssignFreezeFlags(kFreezeX2D);
  ASSERT_NE(body->xAxisLock, nullptr);
  EXPECT_EQ(body->yAxisLock, nullptr);
  EXPECT_EQ(body->xAxisLock->kind, kConstraintSuspension);
  // The lock ties the body to the scene's ground body, which gives it a fixed line to hold to.
  EXPECT_EQ(body->xAxisLock->firstBody, GetSceneGroundBody2D());
  EXPECT_EQ(body->xAxisLock->secondBody, engine);
  EXPECT_EQ(World()->constraintCount, constraintsBefore + 1);
  const float startY = engine->motion.c.y;
  for (int i = 0; i < 25; ++i) {
    Step();
    EXPECT_NEAR(body->WorldMassCentre().x, frozenX, LinearTolerance);
  }
  EXPECT_LT(engine->motion.c.y, startY - 1.0f);  // half a second of falling

  // A new mass centre moves the lock with it.
  body->AssignMassCentre(Float2{0.25f, 0.0f});
  ASSERT_NE(body->xAxisLock, nullptr);
  // The lock's anchor on the body must lie at the new centre. Left at the old one, it would hold a
  // different point of the body on the line.
  const Float2 anchor = body->xAxisLock->WorldAnchorB();
  EXPECT_NEAR(anchor.x, engine->motion.c.x, 1e-5f);
  EXPECT_NEAR(anchor.y, engine->motion.c.y, 1e-5f);

  body->AssignFreezeFlags(kFreezeX2D | kFreezeY2D);
  EXPECT_NE(body->xAxisLock, nullptr);
  EXPECT_NE(body->yAxisLock, nullptr);
  // One more than before: the x lock is not doubled when the y axis is added to the flags.
  EXPECT_EQ(World()->constraintCount, constraintsBefore + 2);
  body->AssignFreezeFlags(0);
  EXPECT_EQ(body->xAxisLock, nullptr);
  EXPECT_EQ(body->yAxisLock, nullptr);
  EXPECT_EQ(World()->constraintCount, constraintsBefore);
  // The body's own list must be empty as well as the world's count, or it would still point at a
  // destroyed lock.
  EXPECT_EQ(engine->constraintLinks, nullptr);

  // Outside play the pending moves are dropped with the locks' change.
  RigidBodyComponent2D* other = NewBox(Float3{4.0f, 5.0f, 0.0f});
  other->TeleportToPosition(Float2{4.0f, 8.0f});
  // Makes sure that the teleport left a move pending, without which the zero below would prove
  // nothing.
  ASSERT_GT(World()->contacts.broadPhase.MoveCount(), 0);
  SetGlobalModeFlag(false);
  other->AssignFreezeFlags(kFreezeY2D);
  // Play mode is switched back on before the result is checked, so that the rest of the test runs
  // in it.
  SetGlobalModeFlag(true);
  EXPECT_EQ(World()->contacts.broadPhase.MoveCount(), 0);

  // A static component stores the flags, warns and gets no lock.
  RigidBodyComponent2D* fixed = NewBox(Float3{-4.0f, 5.0f, 0.0f});
  fixed->SetBodyType(kBodyKindStatic2D);
  const int32_t constraintsNow = World()->constraintCount;
  ReportCapture reports;
  fixed->AssignFreezeFlags(kFreezeX2D | kFreezeY2D);
  ExpectOneWarning(reports, fixed);
  EXPECT_EQ(fixed->freezeFlags, kFreezeX2D | kFreezeY2D);
  EXPECT_EQ(fixed->xAxisLock, nullptr);
  EXPECT_EQ(World()->constraintCount, constraintsNow);
  // The same capture is still open, so a second warning would raise its count to 2.
  fixed->AssignFreezeFlags(kFreezeX2D | kFreezeY2D);  // unchanged: nothing, not even a warning
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(RigidBodyOperations2DTest, TheMassPropertiesComeFromTheComponent) {
  RigidBodyComponent2D* body = FloatingBox();
  Body2DCore* engine = body->GetEngineBody();
  body->AssignMass(3.0f);
  EXPECT_FLOAT_EQ(engine->mass, 3.0f);
  EXPECT_EQ(body->LocalMassCentre(), (Float2{0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(body->RotationalInertia(), engine->inertia);

  // The centre moved while spinning: the body keeps the motion of its points, the centre's
  // velocity changes by spin x shift.
  body->TeleportToAngle(90.0f);
  body->AssignVelocity(Float2{1.0f, 0.0f});
  body->AssignSpinDegrees(180.0f);
  const Float2 oldCentre = body->WorldMassCentre();
  // Turned a quarter, the local shift (0.5, 0.25) is (-0.25, 0.5) in the world. With a spin of pi
  // the centre's velocity becomes (1 - 0.5 * pi, -0.25 * pi), about (-0.57, -0.79).
  body->AssignMassCentre(Float2{0.5f, 0.25f});
  EXPECT_EQ(body->customCentreSet, 1);
  EXPECT_EQ(body->LocalMassCentre(), (Float2{0.5f, 0.25f}));
  const Float2 newCentre = body->WorldMassCentre();
  EXPECT_NEAR(newCentre.x - oldCentre.x, -0.25f, 1e-5f);  // turned a quarter
  EXPECT_NEAR(newCentre.y - oldCentre.y, 0.5f, 1e-5f);
  const float spin = engine->spin;
  EXPECT_NEAR(engine->velocity.x, 1.0f - spin * (newCentre.y - oldCentre.y), 1e-5f);
  EXPECT_NEAR(engine->velocity.y, spin * (newCentre.x - oldCentre.x), 1e-5f);

  body->AssignRotationalInertia(2.5f);
  EXPECT_EQ(body->RotationalInertia(), 2.5f);
  EXPECT_FLOAT_EQ(engine->inertia, 2.5f);
  // A negative inertia is raised to the smallest allowed value and not refused, so the 2.5 set
  // before is lost.
  body->AssignRotationalInertia(-1.0f);
  EXPECT_EQ(body->RotationalInertia(), MinimumShapeSize.replacement);

  // Under automatic mass the colliders' densities decide and a mass of its own is refused.
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagDefault;
  ASSERT_EQ(body->CollectAttachedColliders(colliders), 1);
  // The unit box has an area of 1, so a density of 4 gives a mass of 4. The collider is reached
  // through the array, so this comes before its storage is freed.
  colliders.data[0]->density = 4.0f;
  colliders.FreeStorage();
  body->AssignMassFromColliders(true);
  EXPECT_FLOAT_EQ(body->mass, 4.0f);
  EXPECT_FLOAT_EQ(engine->mass, 4.0f);
  {
    ReportCapture reports;
    body->AssignMass(9.0f);
    ExpectOneWarning(reports, body);
  }
  EXPECT_FLOAT_EQ(body->mass, 4.0f);
  // Automatic mass has to be off again, or the assignments below would be refused before their
  // limits are applied.
  body->AssignMassFromColliders(false);
  body->AssignMass(1e9f);
  EXPECT_EQ(body->mass, MaximumPhysicsValue.replacement);
  body->AssignMass(std::numeric_limits<float>::quiet_NaN());
  // Not a number becomes the smallest mass and does not keep the value before, unlike the gravity
  // multiplier.
  EXPECT_EQ(body->mass, MinimumShapeSize.replacement);

  RigidBodyComponent2D* fixed = FloatingBox();
  fixed->SetBodyType(kBodyKindStatic2D);
  EXPECT_EQ(fixed->RotationalInertia(), 0.0f);
  EXPECT_EQ(fixed->LocalMassCentre(), (Float2{0.0f, 0.0f}));
  // The box stands at (10, 5), so this zero is the fixed answer for a static component and not its
  // position.
  EXPECT_EQ(fixed->WorldMassCentre(), (Float2{0.0f, 0.0f}));
}

TEST_F(RigidBodyOperations2DTest, GravityChangesWakeOnlyWhenThereIsGravityToFeel) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 5.0f, 0.0f});
  Body2DCore* engine = body->GetEngineBody();
  body->WakeBody(true);
  // Taking gravity away gives a resting body nothing to react to, so it must stay at rest.
  body->AssignGravityMultiplier(0.0f);
  EXPECT_TRUE(body->IsBodyResting());
  EXPECT_EQ(engine->gravityFactor, 0.0f);
  body->AssignGravityMultiplier(0.000001f);  // within the epsilon: nothing changes
  EXPECT_TRUE(body->IsBodyResting());
  EXPECT_EQ(engine->gravityFactor, 0.0f);
  body->AssignGravityMultiplier(2.0f);
  EXPECT_FALSE(body->IsBodyResting());
  EXPECT_EQ(engine->gravityFactor, 2.0f);

  struct Case {
    float given, stored;
  };
  const Case cases[] = {{-3.0f, -3.0f},
                        {1e9f, MaximumPhysicsValue.replacement},
                        {-1e9f, MinimumPhysicsValue.replacement},
                        // Not a number keeps the value before.
                        {std::numeric_limits<float>::quiet_NaN(), MinimumPhysicsValue.replacement}};
  // The order matters: the last case expects the value that the case before it stored.
  for (const Case& c : cases) {
    body->AssignGravityMultiplier(c.given);
    EXPECT_EQ(body->gravityMultiplier, c.stored) << c.given;
    EXPECT_EQ(engine->gravityFactor, c.stored) << c.given;
  }
}

TEST_F(RigidBodyOperations2DTest, TheModesReachTheEngineBody) {
  RigidBodyComponent2D* body = FloatingBox();
  Body2DCore* engine = body->GetEngineBody();
  body->AssignSweepMode(1);
  EXPECT_NE(engine->flags & kBodyBullet, 0);
  body->AssignSweepMode(0);
  EXPECT_EQ(engine->flags & kBodyBullet, 0);
  // Put to rest first, to show that a policy which forbids sleep also rouses a body that is
  // already resting.
  body->WakeBody(true);
  body->AssignRestPolicy(0);
  EXPECT_EQ(engine->flags & kBodyMaySleep, 0);
  EXPECT_FALSE(body->IsBodyResting());
  body->AssignRestPolicy(2);
  EXPECT_NE(engine->flags & kBodyMaySleep, 0);
  body->AssignTakesPart(false);
  EXPECT_FALSE(engine->IsEnabled());
  EXPECT_EQ(body->takesPart, 0);
  body->AssignTakesPart(true);
  EXPECT_TRUE(engine->IsEnabled());
  body->AssignSpinDrag(-1.0f);
  EXPECT_EQ(engine->spinDamping, 0.0f);
  body->AssignSpinDrag(1e9f);
  // The component's field holds the clamped value too, so setting the body up again later would
  // push the same drag.
  EXPECT_EQ(body->spinDrag, MaximumPhysicsValue.replacement);
  EXPECT_EQ(engine->spinDamping, MaximumPhysicsValue.replacement);

  // Inside a step (the world locked) neither the proxies nor the rotation lock and axis locks change.
  World()->worldFlags |= kWorldLocked;
  {
    ReportCapture reports;
    body->AssignTakesPart(false);
    ExpectOneWarning(reports, body);
  }
  body->AssignFreezeFlags(kFreezeX2D | kFreezeRotation2D);
  EXPECT_TRUE(engine->IsEnabled());
  EXPECT_EQ(engine->flags & kBodyRotationLocked, 0);
  EXPECT_EQ(body->xAxisLock, nullptr);
  World()->worldFlags &= ~kWorldLocked;
  // Both settings are given again once the world is unlocked, so the rest of the test starts from
  // a body that takes part and has no frozen axis.
  body->AssignTakesPart(true);
  body->AssignFreezeFlags(0);

  // The particle system's queries through the module interface.
  Physics2DModuleInterface* module = GetPhysics2DModuleInterface();
  ASSERT_NE(module, nullptr);
  body->SetKinematicContactsOn(true);
  EXPECT_EQ(module->GetKinematicPairsFlag(body), 1);
  body->AssignVelocity(Float2{0.5f, 0.25f});
  Float2 seen{0.0f, 0.0f};
  EXPECT_EQ(module->GetRigidBodyVelocity(seen, body), (Float2{0.5f, 0.25f}));

  // Waking a static body puts it to rest.
  body->SetBodyType(kBodyKindStatic2D);
  body->RouseBody();
  EXPECT_TRUE(body->IsBodyResting());
  body->WakeBody(false);
  EXPECT_TRUE(body->IsBodyResting());
  // The engine's kind follows only a dynamic component.
  body->SetEngineKinematic(true);
  // The component is static by now, so the request that made a dynamic one's engine body kinematic
  // earlier has no effect here.
  EXPECT_EQ(engine->bodyType, kBodyStatic);
}

TEST_F(RigidBodyOperations2DTest, TheSpaceConversionsUseTheEngineBodysPose) {
  RigidBodyComponent2D* body = FloatingBox();
  body->TeleportToPosition(Float2{2.0f, 3.0f});
  body->TeleportToAngle(90.0f);
  // The quarter turn takes (1, 0) to (0, 1), and the position (2, 3) is added: (2, 4).
  const Float2 world = body->BodyToWorldPoint(Float2{1.0f, 0.0f});
  EXPECT_NEAR(world.x, 2.0f, 1e-6f);
  EXPECT_NEAR(world.y, 4.0f, 1e-6f);
  const Float2 back = body->WorldToBodyPoint(world);
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);
  // A vector is turned but not moved, so (0, 2) becomes (-2, 0) whatever the body's position.
  const Float2 vector = body->BodyToWorldVector(Float2{0.0f, 2.0f});
  EXPECT_NEAR(vector.x, -2.0f, 1e-6f);
  EXPECT_NEAR(vector.y, 0.0f, 1e-6f);
  const Float2 local = body->WorldToBodyVector(vector);
  EXPECT_NEAR(local.x, 0.0f, 1e-6f);
  EXPECT_NEAR(local.y, 2.0f, 1e-6f);

  // An inactive entity's component has no engine body, so the queries must answer with zeros and
  // false without reading a pose.
  Entity* loose = NewEntity(false);
  RigidBodyComponent2D* withoutBody = AddBody(loose);
  ASSERT_EQ(withoutBody->GetEngineBody(), nullptr);
  EXPECT_EQ(withoutBody->BodyToWorldPoint(Float2{1.0f, 1.0f}), (Float2{0.0f, 0.0f}));
  EXPECT_EQ(withoutBody->VelocityAtBodyPoint(Float2{1.0f, 1.0f}), (Float2{0.0f, 0.0f}));
  EXPECT_EQ(withoutBody->CurrentSpinDegrees(), 0.0f);
  EXPECT_FALSE(withoutBody->IsBodyResting());
}

}  // namespace
