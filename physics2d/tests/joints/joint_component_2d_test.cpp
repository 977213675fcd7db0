/*
 * Checks what joint components share, mostly through the swivel: break limits, the choice of the
 * other body, automatic attach points, rebuilding and release with bodies and worlds, break
 * messages and stored data. Adding a joint to a boxed body builds an engine constraint at once,
 * and the tests compare the component's fields with that constraint. The break tests write a
 * reaction into a constraint, run one step and look at the messages the shared sink recorded. The
 * storage tests use loose components that are never attached to a body.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "objects/destruction/object_destruction.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/tests/joints/joint_2d_test_support.h"

namespace {

TEST_F(Joint2DTest, BreakValuesStartUnlimitedAndDecideTheBreakListMembership) {
  SwivelJointComponent2D* joint = AddSwivel(NewBox(Float3{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(joint->forceToBreak, kNoLimit);
  EXPECT_EQ(joint->torqueToBreak, kNoLimit);
  EXPECT_FALSE(joint->IsBreakable());
  joint->SetForceToBreak(5.0f);
  EXPECT_TRUE(joint->IsBreakable());
  // The list link is embedded in the joint, so membership shows as the head pointing at this
  // joint's own link.
  EXPECT_EQ(module->breakableJoints.head.next, &joint->breakListLink);
  joint->SetForceToBreak(kNoLimit);
  EXPECT_FALSE(joint->IsBreakable());
  joint->SetTorqueToBreak(3.0f);
  EXPECT_TRUE(joint->IsBreakable());
  joint->SetTorqueToBreak(kNoLimit);
  EXPECT_FALSE(joint->IsBreakable());
  // A negative limit is stored as 0. That is still a finite limit, so the joint stays breakable.
  joint->SetForceToBreak(-5.0f);
  EXPECT_EQ(joint->forceToBreak, 0.0f);
  EXPECT_TRUE(joint->IsBreakable());
}

TEST_F(Joint2DTest, TheOwnRigidBodyAsOtherBodyWarnsAndBuildsNothing) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  SwivelJointComponent2D* joint = AddSwivel(body);
  // With no other body named the swivel joins the scene's static body, so a constraint exists
  // before the refusal. Without this check the null below could come from a joint that was never
  // built.
  ASSERT_NE(joint->GetConstraint(), nullptr);
  // Capturing starts after the joint is built, so the count covers SetOtherBody alone.
  ReportCapture capture;
  joint->SetOtherBody(body->GetObjectId());
  EXPECT_EQ(joint->GetConstraint(), nullptr);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].flags & kReportWarning, kReportWarning);
  EXPECT_EQ(capture.reports[0].contextObjectId, static_cast<int32_t>(joint->GetObjectId()));
  // A static own body still joins the scene's static body: they are different engine bodies.
  RigidBodyComponent2D* still = NewBox(Float3{4.0f, 0.0f, 0.0f});
  still->SetBodyType(kBodyKindStatic2D);
  EXPECT_NE(AddSwivel(still)->GetConstraint(), nullptr);
}

TEST_F(Joint2DTest, AutomaticOtherPointMakesBothAttachPointsMeetAndIsStored) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{3.0f, 1.0f, 0.0f});
  // The scale has to be set before the bodies are connected, because the automatic point is worked
  // out while connecting.
  GetTransformOfEntity(b->GetOwner())->SetLocalScale(Float3{2.0f, 2.0f, 1.0f});
  SwivelJointComponent2D* joint = AddSwivel(a);
  joint->SetBodyPoint(Float2{0.5f, 0.25f});
  joint->SetOtherBody(b->GetObjectId());
  ASSERT_NE(joint->GetConstraint(), nullptr);
  const Float2 worldA = joint->GetConstraint()->WorldAnchorA();
  const Float2 worldB = joint->GetConstraint()->WorldAnchorB();
  EXPECT_NEAR(worldA.x, 0.5f, 1e-5f);
  EXPECT_NEAR(worldA.y, 0.25f, 1e-5f);
  EXPECT_NEAR(worldB.x, worldA.x, 1e-5f);
  EXPECT_NEAR(worldB.y, worldA.y, 1e-5f);
  // Stored unscaled by the other transform: (0.5 - 3, 0.25 - 1) / 2.
  EXPECT_NEAR(joint->otherBodyPoint.x, -1.25f, 1e-5f);
  EXPECT_NEAR(joint->otherBodyPoint.y, -0.375f, 1e-5f);
  // Against the static body the stored point is the attach point's world position.
  SwivelJointComponent2D* grounded = AddSwivel(NewBox(Float3{-2.0f, 1.0f, 0.0f}));
  grounded->SetBodyPoint(Float2{0.5f, 0.0f});
  // The body stands at (-2, 1) and its point is (0.5, 0), which gives (-1.5, 1).
  EXPECT_NEAR(grounded->otherBodyPoint.x, -1.5f, 1e-5f);
  EXPECT_NEAR(grounded->otherBodyPoint.y, 1.0f, 1e-5f);
}

TEST_F(Joint2DTest, AFlatOtherScaleLeavesTheStoredOtherPointAsItWas) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{3.0f, 1.0f, 0.0f});
  // A zero x scale leaves nothing to divide by when the world point is turned into a local one.
  // The whole stored point is then kept, y included, although the y scale is 1, and the constraint
  // is still built.
  GetTransformOfEntity(b->GetOwner())->SetLocalScale(Float3{0.0f, 1.0f, 1.0f});
  SwivelJointComponent2D* joint = AddSwivel(a);
  // Written to the field directly, as a recognisable value that no calculation here would produce.
  joint->otherBodyPoint = Float2{7.0f, 8.0f};
  joint->SetOtherBody(b->GetObjectId());
  EXPECT_NE(joint->GetConstraint(), nullptr);
  EXPECT_EQ(joint->otherBodyPoint.x, 7.0f);
  EXPECT_EQ(joint->otherBodyPoint.y, 8.0f);
}

TEST_F(Joint2DTest, DestroyingABodyReleasesEveryJointOnItFirst) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{2.0f, 0.0f, 0.0f});
  SwivelJointComponent2D* own = AddSwivel(a);
  SwivelJointComponent2D* other = AddSwivel(b);
  // This makes body a the second end of one joint and the first end of the other, so both
  // directions of the lookup are covered.
  other->SetOtherBody(a->GetObjectId());
  ASSERT_NE(own->GetConstraint(), nullptr);
  ASSERT_NE(other->GetConstraint(), nullptr);
  // A changed body rebuilds every joint on it, whichever end it is.
  a->RecreateAttachedJoints();
  ASSERT_NE(own->GetConstraint(), nullptr);
  ASSERT_NE(other->GetConstraint(), nullptr);
  EXPECT_EQ(other->GetConstraint()->firstBody, b->GetEngineBody());
  EXPECT_EQ(other->GetConstraint()->secondBody, a->GetEngineBody());
  a->DestroyEngineBody(0);
  EXPECT_EQ(own->GetConstraint(), nullptr);
  EXPECT_EQ(other->GetConstraint(), nullptr);
  // The list may be empty. What matters is that no constraint left in it still points back to a
  // component.
  for (Constraint2D* c = World()->constraintList; c != nullptr; c = c->nextConstraint) EXPECT_EQ(c->owner, nullptr);
  // Activation builds them again on the new body.
  a->EnsureEngineBody();
  own->RecreateConstraint(false);
  other->RecreateConstraint(false);
  EXPECT_NE(own->GetConstraint(), nullptr);
  EXPECT_EQ(other->GetConstraint()->secondBody, a->GetEngineBody());
}

TEST_F(Joint2DTest, AWorldTornDownUnderALiveJointLeavesItWithoutAConstraint) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  SwivelJointComponent2D* joint = AddSwivel(body);
  ASSERT_NE(joint->GetConstraint(), nullptr);
  Physics2DSceneState* scene = CurrentPhysics2DScene;
  DestroySceneWorld2D(scene);
  EXPECT_EQ(joint->GetConstraint(), nullptr);
  EXPECT_EQ(body->GetEngineBody(), nullptr);
  // Puts a world back into the scene before the fixture's teardown runs.
  CreateSceneWorld2D(scene, Float2{0.0f, DefaultGravityY});
}

// A swivel between a static body and the scene's static body is never solved: the step leaves the
// reaction the test writes, which the break pass then reads.
SwivelJointComponent2D* StaticSwivel(Joint2DTest* test, RigidBodyComponent2D* body, float torque) {
  // The body is made static before the joint is added, so the constraint is built between two
  // static bodies from the start.
  body->SetBodyType(kBodyKindStatic2D);
  auto* joint = static_cast<SwivelJointComponent2D*>(AddNewComponentOfClass(body->GetOwner(), kClassIdSwivelJointComponent2D));
  (void)test;
  // A finite limit puts the joint on the break list; an unlimited joint would not be looked at.
  joint->SetTorqueToBreak(10.0f);
  // The constraint stores an impulse, which is torque times step time. A torque of 11 is written
  // as 11 * kFixedStep2D and compares as 11 against the limit of 10.
  static_cast<PivotConstraint2D*>(joint->GetConstraint())->pointImpulse.z = torque * kFixedStep2D;
  return joint;
}

// The comparison is signed: with a limit of 10 a torque of 11 breaks the joint, while -11 leaves
// it whole although its size is the same.
TEST_F(Joint2DTest, ASwivelBreaksOnATorqueAboveItsLimitOnly) {
  for (const float torque : {11.0f, -11.0f}) {
    SCOPED_TRACE(torque);
    JointBreakSink2D::received.clear();
    RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
    AddNewComponentOfClass(body->GetOwner(), kClassIdJointBreakSink2D);
    SwivelJointComponent2D* joint = StaticSwivel(this, body, torque);
    // The joint may be destroyed during the step, so afterwards it is looked up by id and the
    // pointer is used only if it survived.
    const GlobalObjectId id = joint->GetObjectId();
    bool aliveAtMessage = false;
    // The message has to arrive while the joint can still be found, because the handler is given a
    // pointer to it.
    JointBreakSink2D::onBreak = [&](Component* broken) { aliveAtMessage = FindRegisteredObjectById(id) == broken; };
    Step();
    const bool breaks = torque > 0.0f;
    EXPECT_EQ(FindRegisteredObjectById(id) == nullptr, breaks);
    ASSERT_EQ(JointBreakSink2D::received.size(), breaks ? 1u : 0u);
    if (breaks) {
      EXPECT_TRUE(aliveAtMessage);
      EXPECT_EQ(JointBreakSink2D::received[0].type, &JointComponent2D::typeInfo);
      EXPECT_EQ(JointBreakSink2D::received[0].type, JointBreak2DMessage.parameterType)
          << "the argument a script handler of the 2D break message is checked against";
    } else {
      // Lifting the limit takes the surviving joint off the break list again.
      joint->SetTorqueToBreak(kNoLimit);
    }
  }
}

TEST_F(Joint2DTest, AHandlerCannotDestroyItsJointWhichIsDestroyedOnceAfterwards) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  AddNewComponentOfClass(body->GetOwner(), kClassIdJointBreakSink2D);
  SwivelJointComponent2D* joint = StaticSwivel(this, body, 11.0f);
  const GlobalObjectId id = joint->GetObjectId();
  // A second joint whose break value the handler changes, which moves it in the list.
  SwivelJointComponent2D* second = StaticSwivel(this, NewBox(Float3{3.0f, 0.0f, 0.0f}), 0.0f);
  bool survived = false;
  JointBreakSink2D::onBreak = [&](Component* broken) {
    // Destruction is refused while the message is being delivered, so the lookup on the next line
    // must still find the joint. The break pass destroys it afterwards, within the same step.
    DestroyObject(broken, false);
    survived = FindRegisteredObjectById(id) == broken;
    // This relinks a neighbour while the break pass is at work, so the pass must not depend on the
    // list staying unchanged across a message.
    second->SetTorqueToBreak(20.0f);
  };
  ReportCapture capture;
  Step();
  EXPECT_TRUE(survived);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  EXPECT_EQ(JointBreakSink2D::received.size(), 1u);
  EXPECT_TRUE(second->IsBreakable());
  // The restriction that held during the message must be lifted again, or later destructions would
  // be refused too.
  EXPECT_EQ(GetObjectDestroyRestriction(), 0u);
}

// The stored form of version 3 kept the automatic other point switched on by default.
struct OlderPointPair {
  static constexpr int16_t kTransferVersion = 3;
  uint8_t autoOtherBodyPoint = 1;
  uint8_t autoSpan = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(autoOtherBodyPoint, "autoOtherBodyPoint", kFieldBool);
    archive.Transfer(autoSpan, "autoSpan", kFieldBool);
    archive.Align();
  }
};

TEST_F(Joint2DTest, VersionThreeDataLoadsWithoutAutomaticValues) {
  OlderPointPair old;
  StoredObject stored;
  // Stored under the component's name, so that the component can be read from it.
  stored.Store(old, "SpanJointComponent2D");
  auto* read = NewLooseAtDefaults<SpanJointComponent2D>();
  // Preset to 1, so that a 0 afterwards can only come from the load. The stored data says 1 as
  // well, and the version rule overrides it.
  read->autoOtherBodyPoint = 1;
  stored.ReadNamed(*read, "SpanJointComponent2D");
  EXPECT_EQ(read->autoOtherBodyPoint, 0);
  EXPECT_EQ(read->autoSpan, 0);
}

// The collide switch under its earlier key.
struct FormerCollideKey {
  static constexpr int16_t kTransferVersion = 4;
  uint8_t collideConnected = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(collideConnected, "collideConnected", kFieldBool);
    archive.Align();
  }
};

TEST_F(Joint2DTest, StoredFormsRoundTripAndTheOlderCollideKeyLoads) {
  auto* joint = NewLooseAtDefaults<SwivelJointComponent2D>();
  joint->bodiesCollide = 1;
  joint->forceToBreak = 4.0f;
  joint->bodyPoint = Float2{1.0f, 2.0f};
  joint->turnRange = TurnRange2D{-10.0f, 20.0f};
  // Only a number here: no object with this id is created, and the test just checks that it
  // survives storing.
  joint->otherBody = 33;
  StoredObject stored;
  stored.Store(*joint, "SwivelJointComponent2D");
  auto* read = NewLooseAtDefaults<SwivelJointComponent2D>();
  stored.ReadNamed(*read, "SwivelJointComponent2D");
  EXPECT_EQ(read->bodiesCollide, 1);
  EXPECT_EQ(read->forceToBreak, 4.0f);
  EXPECT_EQ(read->bodyPoint.y, 2.0f);
  EXPECT_EQ(read->turnRange.highest, 20.0f);
  EXPECT_EQ(read->otherBody, 33);
  auto* binary = NewLooseAtDefaults<SwivelJointComponent2D>();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(binary->turnRange.lowest, -10.0f);
  EXPECT_EQ(binary->forceToBreak, 4.0f);

  FormerCollideKey former;
  // The rename registry is passed in so that the value under collideConnected reaches
  // bodiesCollide.
  auto* bond = ReadLooseNamed<BondJointComponent2D>(former, "BondJointComponent2D", &GetFieldRenameRegistry());
  EXPECT_EQ(bond->bodiesCollide, 1);
}

}  // namespace
