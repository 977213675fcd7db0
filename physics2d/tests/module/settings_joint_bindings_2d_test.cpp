// The 2D settings, the layer matrix, the joint kinds and the effect rows' own clamps driven from C#
// through their bindings on the real runtime: what the getters read back against the settings,
// the engine's tunables and bodies, the joints' break list and the live contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/tests/report_capture.h"
#include "physics2d/effects/contact_surfaces_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/world.h"
#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/joints/track_elastic_axle_joints_2d.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/tests/managed/managed_bindings_2d_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class SettingsJointBindings2DTest : public ManagedBindings2DTest {
 protected:
  SettingsJointBindings2DTest() { callClass = "Physics2DSettingsCalls"; }
  // Whether the engine world holds a touching contact between the two bodies.
  static bool Touching(const RigidBodyComponent2D* a, const Body2DCore* b) {
    for (ContactLink2D* link = a->GetEngineBody()->contactLinks; link != nullptr; link = link->next) {
      if (link->other == b && link->contact->IsTouching()) return true;
    }
    return false;
  }
};

TEST_F(SettingsJointBindings2DTest, TheSolverSettingsClampAndReachTheEngine) {
  EXPECT_EQ(Call("TuneSolver"), "1 1 90 45 0.25 True False 0.25 0.5 0.75 1 False True");
  EXPECT_EQ(settings->velocityPasses, 1);
  EXPECT_EQ(settings->positionPasses, 1);
  // The quarter turn in radians and its square, from the stored degrees.
  EXPECT_FLOAT_EQ(MaxStepRotation, static_cast<float>(kPi / 2.0));
  EXPECT_FLOAT_EQ(MaxStepRotationSquared, static_cast<float>(kPi * kPi / 4.0));
  EXPECT_FLOAT_EQ(MaxAngleCorrection, static_cast<float>(kPi / 4.0));
  EXPECT_EQ(SleepDelay, 0.25f);
  EXPECT_TRUE(settings->displaySwitches[2]);
  EXPECT_EQ(settings->displayColours[1].b, 0.75f);
  EXPECT_FALSE(settings->castsReportStartOverlaps);
}

TEST_F(SettingsJointBindings2DTest, ANewGravityWakesTheSleepingBodiesThatFeelIt) {
  RigidBodyComponent2D* feels = NewBox(Float3{0.0f, 5.0f, 0.0f});
  RigidBodyComponent2D* floats = NewBox(Float3{5.0f, 5.0f, 0.0f});
  floats->AssignGravityMultiplier(0.0f);
  Body2DCore& feelsBody = EngineOf(feels);
  Body2DCore& floatsBody = EngineOf(floats);
  feelsBody.PutToRest();
  floatsBody.PutToRest();
  ASSERT_FALSE(feelsBody.IsAwake());
  ASSERT_FALSE(floatsBody.IsAwake());

  EXPECT_EQ(Call("FallSideways"), "3 -4");
  EXPECT_EQ(World()->gravity.x, 3.0f);
  EXPECT_EQ(World()->gravity.y, -4.0f);
  EXPECT_TRUE(feelsBody.IsAwake());
  EXPECT_EQ(feelsBody.sleepTimer, 0.0f);
  EXPECT_FALSE(floatsBody.IsAwake());

  // A zero gravity wakes nobody.
  feelsBody.PutToRest();
  EXPECT_EQ(Call("StopGravity"), "ok");
  EXPECT_FALSE(feelsBody.IsAwake());
}

TEST_F(SettingsJointBindings2DTest, TheLayerMatrixStaysSymmetricAndRefusesLayersOutsideIt) {
  ReportCapture reports;
  EXPECT_EQ(Call("IgnoreThreeAndFive"), "True True False FFFFFFDF FFFFFFF7");
  EXPECT_EQ(settings->layerCollisionMasks.data[3], ~(1u << 5));
  EXPECT_EQ(settings->layerCollisionMasks.data[5], ~(1u << 3));
  EXPECT_EQ(reports.Count(), 0u);

  // A replaced row leaves the others alone; each out-of-range layer, negative ones too, reports.
  EXPECT_EQ(Call("LayersOutOfRange"), "0000000F False -1 -1 False False");
  EXPECT_EQ(settings->layerCollisionMasks.data[8], 0xFFFFFFFFu);
  EXPECT_EQ(settings->layerCollisionMasks.data[2], 0xFFFFFFFFu);
  EXPECT_EQ(reports.Count(), 6u);
  EXPECT_NE(reports.Last().find("0 to 31"), std::string::npos) << reports.Last();
}

// Ignoring the pair re-filters the contacts that exist: the resting box falls through the ground.
TEST_F(SettingsJointBindings2DTest, IgnoringALayerPairDropsTheContactsThatExist) {
  NewGround(20.0f);
  RigidBodyComponent2D* box = NewBox(Float3{0.0f, 0.49f, 0.0f});
  box->GetOwner()->SetLayer(8);
  Steps(5);
  ASSERT_TRUE(Touching(box, GetSceneGroundBody2D()));
  EXPECT_EQ(Call("IgnoreLayersZeroAndEight"), "True");
  Step();
  EXPECT_FALSE(Touching(box, GetSceneGroundBody2D()));
  Steps(30);
  EXPECT_LT(PositionOf(box).y, 0.0f);
}

TEST_F(SettingsJointBindings2DTest, BreakLimitsBelowZeroStoreZeroAndInfinityLeavesTheBreakList) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  auto* span = static_cast<SpanJointComponent2D*>(AddNewComponentOfClass(body->GetOwner(), kClassIdSpanJointComponent2D));
  ASSERT_NE(span->GetConstraint(), nullptr);
  EXPECT_EQ(Call("BreakLimits", {span}), "0 True True False 0 True 0 0 0");
  EXPECT_EQ(span->forceToBreak, std::numeric_limits<float>::infinity());
  EXPECT_EQ(span->torqueToBreak, 0.0f);
  EXPECT_TRUE(span->IsBreakable());

  RigidBodyComponent2D* other = NewBox(Float3{3.0f, 0.0f, 0.0f});
  EXPECT_EQ(Call("ConnectAndCollide", {span, other}), "True True");
  EXPECT_EQ(span->otherBody, other->GetObjectId());
  EXPECT_EQ(span->bodiesCollide, 1);
}

TEST_F(SettingsJointBindings2DTest, TheTrackRangeKeepsItsOrderAndItsSpeedIsLinear) {
  settings->SetGravity(Float2{0.0f, 0.0f});
  RigidBodyComponent2D* sled = NewBox(Float3{0.0f, 5.0f, 0.0f});
  auto* track = static_cast<TrackJointComponent2D*>(AddNewComponentOfClass(sled->GetOwner(), kClassIdTrackJointComponent2D));
  ASSERT_NE(track->GetConstraint(), nullptr);
  EXPECT_EQ(Call("RangeUpsideDown", {track}), "3 3");
  track->SetTravelRangeOn(false);
  track->SetMotorOn(false);
  // The travel runs from the sled to the track's other end (the static body): the sled moving back
  // along the axis makes it grow at 2 units a second, and the speed is that rate, not scaled.
  const float radians = track->trackAngle * static_cast<float>(kPi / 180.0);
  sled->AssignVelocity(Float2{-2.0f * std::cos(radians), -2.0f * std::sin(radians)});
  Step();
  const float before = track->GetTravel();
  Step();
  const float rate = (track->GetTravel() - before) / kFixedStep2D;
  const std::string speed = Call("TravelSpeed", {track});
  EXPECT_NEAR(std::stof(speed), 2.0f, 1e-3f) << speed;
  EXPECT_NEAR(rate, 2.0f, 1e-2f);
}

TEST_F(SettingsJointBindings2DTest, TheJointKindsSettersKeepTheirLimits) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  auto* span = static_cast<SpanJointComponent2D*>(AddNewComponentOfClass(a->GetOwner(), kClassIdSpanJointComponent2D));
  EXPECT_EQ(Call("TuneSpan", {span}), "0.5 0 False True True");
  EXPECT_EQ(span->bodyPoint.x, 0.5f);

  RigidBodyComponent2D* b = NewBox(Float3{4.0f, 0.0f, 0.0f});
  auto* swivel =
      static_cast<SwivelJointComponent2D*>(AddNewComponentOfClass(b->GetOwner(), kClassIdSwivelJointComponent2D));
  EXPECT_EQ(Call("TuneSwivel", {swivel}), "60 -30 True 90 5 True 0");

  RigidBodyComponent2D* c = NewBox(Float3{8.0f, 0.0f, 0.0f});
  auto* brake = static_cast<BrakeJointComponent2D*>(AddNewComponentOfClass(c->GetOwner(), kClassIdBrakeJointComponent2D));
  RigidBodyComponent2D* d = NewBox(Float3{12.0f, 0.0f, 0.0f});
  auto* bond = static_cast<BondJointComponent2D*>(AddNewComponentOfClass(d->GetOwner(), kClassIdBondJointComponent2D));
  EXPECT_EQ(Call("TuneBrakeAndBond", {brake, bond}), "0 3 1 0");

  RigidBodyComponent2D* e = NewBox(Float3{16.0f, 0.0f, 0.0f});
  auto* offset =
      static_cast<OffsetJointComponent2D*>(AddNewComponentOfClass(e->GetOwner(), kClassIdOffsetJointComponent2D));
  RigidBodyComponent2D* f = NewBox(Float3{20.0f, 0.0f, 0.0f});
  auto* drag = static_cast<DragJointComponent2D*>(AddNewComponentOfClass(f->GetOwner(), kClassIdDragJointComponent2D));
  EXPECT_EQ(Call("TuneOffsetAndDrag", {offset, drag}), "False 1 2 45 1 0 False 4 -1 1 7");
  EXPECT_EQ(drag->goalPoint.x, 4.0f);
}

TEST_F(SettingsJointBindings2DTest, TheFieldJittersStayAtLeastZeroAndTheConveyorScaleAtMostOne) {
  auto* directional = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D,
                                                                 Float3{0.0f, 0.0f, 0.0f}, Float2{2.0f, 2.0f}, true);
  auto* radial = NewEffectArea<RadialFieldComponent2D>(kClassIdRadialFieldComponent2D, Float3{10.0f, 0.0f, 0.0f},
                                                       Float2{2.0f, 2.0f}, true);
  auto* conveyor = NewEffectArea<ConveyorSurfaceComponent2D>(kClassIdConveyorSurfaceComponent2D,
                                                             Float3{20.0f, 0.0f, 0.0f}, Float2{2.0f, 2.0f}, false);
  EXPECT_EQ(Call("NegativeJitters", {directional, radial, conveyor}), "0 0 1 True False");
  EXPECT_EQ(directional->pushJitter, 0.0f);
  EXPECT_EQ(radial->pushJitter, 0.0f);
  EXPECT_EQ(conveyor->pushScale, 1.0f);
}

// A top arc of 180 set from C#: a body rising from below passes, one falling from above stops on top.
TEST_F(SettingsJointBindings2DTest, AOneWaySurfaceOpenedFromAScriptLetsOnlyRisingBodiesThrough) {
  auto* surface = NewEffectArea<OneWaySurfaceComponent2D>(kClassIdOneWaySurfaceComponent2D, Float3{0.0f, 0.0f, 0.0f},
                                                          Float2{10.0f, 0.2f}, false);
  EXPECT_EQ(Call("OpenTopHalf", {surface}), "180");
  RigidBodyComponent2D* above = NewBox(Float3{-3.0f, 2.0f, 0.0f});
  RigidBodyComponent2D* below = NewBox(Float3{3.0f, -1.0f, 0.0f});
  below->AssignVelocity(Float2{0.0f, 8.0f});
  for (int i = 0; i < 100 && PositionOf(below).y < 0.7f; ++i) Step();
  EXPECT_GE(PositionOf(below).y, 0.7f);
  Steps(60);
  // Both now rest on the surface's top (at 0.1, a unit box's centre half a unit above it).
  EXPECT_NEAR(PositionOf(above).y, 0.6f, 0.05f);
  EXPECT_NEAR(PositionOf(below).y, 0.6f, 0.05f);
}

}  // namespace
