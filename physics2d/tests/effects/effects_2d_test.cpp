/*
 * Builds small scenes of bodies and effect components, steps them, and compares the engine's own
 * state with values worked out by hand. Step() advances the whole world and gives an effect area
 * its records, one for each contact; the component's own Step or ApplyStep then acts alone, so a
 * test can measure a single push without the world moving. Forces add up in a body's
 * accumulatedForce, so tests clear it just before the push they measure. The random generator test
 * and the stored data test need no scene: they check fixed sequences, upgrades and the limits that
 * CheckConsistency applies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/shared_random_state.h"
#include "physics2d/effects/contact_surfaces_2d.h"
#include "physics2d/effects/effect_component_2d.h"
#include "physics2d/effects/fluid_volume_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/tests/effects/effects_2d_test_support.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_bytes.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Component settings are in degrees while the engine works in radians: a torque of 90 reaches the
// body as about 1.5708.
constexpr float kRadiansPerDegree = kPi / 180.0f;

// Pins the generator to exact words, because any change to its seeding or mixing changes the
// sequence a given seed produces. The draws are order dependent, since each one advances the
// state. With x at 0 the first draw is w ^ (w >> 19): 0x714ACB3F ^ 0xE29 = 0x714AC516.
TEST(SharedRandomState2D, SeedZeroHoldsTheKnownWordsAndDraws) {
  SharedRandomState state;
  state.Seed(0);
  EXPECT_EQ(state.x, 0u);
  EXPECT_EQ(state.y, 1u);
  EXPECT_EQ(state.z, 0x6C078966u);
  EXPECT_EQ(state.w, 0x714ACB3Fu);
  EXPECT_EQ(state.Draw(), 0x714AC516u);
  EXPECT_EQ(state.Draw(), 0x714AC336u);
  EXPECT_EQ(state.Draw(), 0x215638C0u);
}

TEST_F(Effects2DTest, ASteadyForcePushesOnlyARigidBodyAndOnlyWhileLive) {
  // An entity without a rigid body: the component still joins the fixed step list, so ApplyStep
  // has to cope with finding no body. Being listed depends on being enabled, not on having
  // something to push.
  Entity* bare = NewEntity(true);
  auto* lone = static_cast<SteadyForceComponent2D*>(AddNewComponentOfClass(bare, kClassIdSteadyForceComponent2D));
  lone->SetForce(Float2{1.0f, 0.0f});
  EXPECT_TRUE(lone->IsInFixedStepList());
  lone->ApplyStep();  // nothing to push, nothing reported
  lone->SetEnabled(false);
  EXPECT_FALSE(lone->IsInFixedStepList());

  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  // The pose is set straight on the engine body, so the quarter turn is in place without a world
  // step.
  EngineOf(body).SetPose(Float2{0.0f, 0.0f}, kPi / 2.0f);
  auto* steady =
      static_cast<SteadyForceComponent2D*>(AddNewComponentOfClass(body->GetOwner(), kClassIdSteadyForceComponent2D));
  steady->SetForce(Float2{2.0f, 0.0f});
  steady->SetLocalForce(Float2{1.0f, 0.0f});
  steady->SetTorque(90.0f);
  // Both accumulators are cleared so that the checks below see only what the one ApplyStep call
  // adds.
  EngineOf(body).accumulatedForce = Float2{0.0f, 0.0f};
  EngineOf(body).accumulatedTorque = 0.0f;
  steady->ApplyStep();
  // The body-frame force turns with the body: a quarter turn sends +x to +y.
  EXPECT_NEAR(EngineOf(body).accumulatedForce.x, 2.0f, 1e-5f);
  // The local force (1, 0) turned by 90 degrees is (0, 1). Added to the world force (2, 0) it
  // gives (2, 1), so x shows that the world force was not turned.
  EXPECT_NEAR(EngineOf(body).accumulatedForce.y, 1.0f, 1e-5f);
  EXPECT_NEAR(EngineOf(body).accumulatedTorque, 90.0f * kRadiansPerDegree, 1e-5f);
  steady->SetForce(Float2{NAN, 0.0f});
  steady->SetTorque(INFINITY);
  // A value that is not finite becomes 0 here and not the nearest limit, so an infinite torque
  // ends up as no torque at all.
  steady->CheckConsistency();
  EXPECT_EQ(steady->force.x, 0.0f);
  EXPECT_EQ(steady->torque, 0.0f);
}

// All three boxes lie well inside the 10 by 10 area, so a missing record can only come from the
// filter or the body kind, not from distance.
TEST_F(Effects2DTest, TheMaskDecidesWhichBodiesTouchAnEffectArea) {
  auto* field = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D,
                                                           Float3{0.0f, 0.0f, 0.0f}, Float2{10.0f, 10.0f}, true);
  RigidBodyComponent2D* outside = NewBox(Float3{-2.0f, 0.0f, 0.0f});
  outside->GetOwner()->SetLayer(3);
  RigidBodyComponent2D* inside = NewBox(Float3{2.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* moving = NewBox(Float3{0.0f, 2.0f, 0.0f});
  // A kinematic body on a layer the mask lets through still gets no record here; with the filter
  // switched off it does, as the test of bodies not moved by forces shows.
  moving->SetBodyType(kBodyKindKinematic2D);
  // Clears bit 3 alone: a body on layer 3 is shut out and the other layers stay in. It is set
  // before the first step, so the contacts are judged with this mask from the start.
  field->SetLayerFilter(~(1u << 3));
  Step();
  ASSERT_EQ(field->records.size, 1u);
  EXPECT_EQ(field->records.data[0].otherBody, inside->GetEngineBody());
  // In a record ownCollider is the effect's side of the contact and otherBody the side being
  // pushed; the collider points back to the effect that uses it.
  EXPECT_EQ(field->records.data[0].ownCollider->attachedEffector, field);
}

// Records are kept per contact, not per body: one body with two colliders in the area has two.
// Removing a record by its body would drop both and lose a contact that still exists.
TEST_F(Effects2DTest, EndingOneOfTwoContactsWithABodyLeavesOneRecord) {
  auto* field = NewEffectArea<RadialFieldComponent2D>(kClassIdRadialFieldComponent2D, Float3{0.0f, 0.0f, 0.0f},
                                                      Float2{10.0f, 10.0f}, true);
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  BoxCollision2D* second = AddBox(body->GetOwner());
  second->SetOffset(Float2{0.5f, 0.0f});
  Step();
  ASSERT_EQ(field->records.size, 2u);
  // Disabling the collider ends its contact at once. There is no Step before the next check, so
  // the record must be gone by the time this call returns.
  second->SetEnabled(false);
  ASSERT_EQ(field->records.size, 1u);
  EXPECT_NE(field->records.data[0].otherShape->owner, second);
}

TEST_F(Effects2DTest, ADirectionalFieldInTheWorldIgnoresItsEntitysTurn) {
  auto* field = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D,
                                                           Float3{0.0f, 0.0f, 0.0f}, Float2{10.0f, 10.0f}, true);
  // A quaternion holds the half angle, so sin and cos of 45 degrees make a turn of 90 degrees
  // about z.
  GetTransformOfEntity(field->GetOwner())->SetWorldRotation(Quat{0.0f, 0.0f, std::sin(kPi / 4), std::cos(kPi / 4)});
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  Step();
  ASSERT_EQ(field->records.size, 1u);
  // Both passes reuse the records from the one world step above. Only the field is stepped inside
  // the loop, so the body stays put and the angle mode is the only thing that differs.
  for (int world = 0; world < 2; ++world) {
    field->SetAngleInWorld(world == 1);
    EngineOf(body).accumulatedForce = Float2{0.0f, 0.0f};
    field->Step(kFixedStep2D);
    const Float2 force = EngineOf(body).accumulatedForce;
    // Turned a quarter with the entity, along x in the world.
    EXPECT_NEAR(force.x, world == 1 ? kDefaultFieldStrength : 0.0f, 1e-3f);
    EXPECT_NEAR(force.y, world == 1 ? 0.0f : kDefaultFieldStrength, 1e-3f);
  }
}

// Within a distance of 1 the push keeps its full strength in every mode; dividing by a smaller
// distance would make it grow without bound near the source. The near body starts at 0.5 and must
// therefore always get 6, while the far one at 4 gets 6, 1.5 or 0.375.
TEST_F(Effects2DTest, RadialFalloffStartsBeyondTheUnitDistance) {
  auto* field = NewEffectArea<RadialFieldComponent2D>(kClassIdRadialFieldComponent2D, Float3{0.0f, 0.0f, 0.0f},
                                                      Float2{20.0f, 20.0f}, true);
  field->SetPushStrength(6.0f);
  RigidBodyComponent2D* near = NewBox(Float3{0.5f, 0.0f, 0.0f});
  RigidBodyComponent2D* far = NewBox(Float3{0.0f, 4.0f, 0.0f});
  Step();
  ASSERT_EQ(field->records.size, 2u);
  struct Case {
    // 0 keeps the push constant, 1 divides it by the distance and 2 by the distance squared.
    int32_t falloff;
    float farMagnitude;
  };
  for (const Case& c : {Case{1, 6.0f / 4.0f}, Case{2, 6.0f / 16.0f}, Case{0, 6.0f}}) {
    field->SetFalloff(c.falloff);
    EngineOf(near).accumulatedForce = EngineOf(far).accumulatedForce = Float2{0.0f, 0.0f};
    // The centres are read back and not taken from the starting positions, because the world step
    // above has already let the bodies move a little.
    const Float2 nearCentre = EngineOf(near).motion.c;
    const Float2 farCentre = EngineOf(far).motion.c;
    field->Step(kFixedStep2D);
    // Away from the source along the line through each centre.
    const float nearDistance = std::sqrt(nearCentre.x * nearCentre.x + nearCentre.y * nearCentre.y);
    const float farDistance = std::sqrt(farCentre.x * farCentre.x + farCentre.y * farCentre.y);
    // Worked out from the measured distance, so the force can be held to a tight tolerance even
    // though the body is no longer exactly 4 away.
    const float farExpected = c.falloff == 0   ? 6.0f
                              : c.falloff == 1 ? 6.0f / farDistance
                                               : 6.0f / (farDistance * farDistance);
    // The push has length 6 and points along the unit vector from the source at the origin to the
    // body's centre. No falloff term appears, whatever the mode.
    EXPECT_NEAR(EngineOf(near).accumulatedForce.x, 6.0f * nearCentre.x / nearDistance, 1e-3f) << c.falloff;
    EXPECT_NEAR(EngineOf(far).accumulatedForce.y, farExpected * farCentre.y / farDistance, 1e-3f) << c.falloff;
    // Guards the test itself: the drift must stay small enough that the result is within 5 percent
    // of the round figure, for example 1.5 give or take 0.075.
    EXPECT_NEAR(farExpected, c.farMagnitude, 0.05f * c.farMagnitude);
  }
}

TEST_F(Effects2DTest, FieldsLeaveBodiesThatDoNotMoveByForcesAlone) {
  auto* field = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D,
                                                           Float3{0.0f, 0.0f, 0.0f}, Float2{10.0f, 10.0f}, true);
  // Without the filter the kinematic body does get a record, so the field meets it and has to skip
  // it by itself. The damping set next gives the field a second way in which it could wrongly
  // change the body.
  field->SetLayerFilterOn(false);
  field->SetLinearDamping(5.0f);
  RigidBodyComponent2D* moving = NewBox(Float3{0.0f, 0.0f, 0.0f});
  moving->SetBodyType(kBodyKindKinematic2D);
  moving->AssignVelocity(Float2{1.0f, 0.0f});
  Step();
  ASSERT_EQ(field->records.size, 1u);
  EngineOf(moving).accumulatedForce = Float2{0.0f, 0.0f};
  field->Step(kFixedStep2D);
  EXPECT_EQ(EngineOf(moving).accumulatedForce.x, 0.0f);
  // Damping would show up here as a speed below 1.
  EXPECT_EQ(EngineOf(moving).velocity.x, 1.0f);
}

// The lift and current on a unit box whose centre lies on the surface: half of it is under.
TEST_F(Effects2DTest, AFluidCountsItsCurrentOnceScaledByTheSubmergedArea) {
  auto* fluid = NewEffectArea<FluidVolumeComponent2D>(kClassIdFluidVolumeComponent2D, Float3{0.0f, -5.0f, 0.0f},
                                                      Float2{20.0f, 10.0f}, true);
  // The level is measured from the entity's height: -5 + 5 puts the surface at y = 0, which is
  // also the top edge of the 10 high box.
  fluid->SetSurfaceLevel(5.0f);
  // With both dampings at 0, only the lift and the current are left in the accumulated force.
  fluid->SetLinearDamping(0.0f);
  fluid->SetSpinDamping(0.0f);
  fluid->SetCurrentStrength(2.0f);
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  Step();
  ASSERT_EQ(fluid->records.size, 1u);
  Body2DCore& engine = EngineOf(body);
  // The world step has moved the body, so it is put back with its centre exactly on the surface
  // and at rest. Otherwise the submerged area would not be one half.
  engine.SetPose(Float2{0.0f, 0.0f}, 0.0f);
  engine.velocity = Float2{0.0f, 0.0f};
  engine.spin = 0.0f;
  engine.accumulatedForce = Float2{0.0f, 0.0f};
  fluid->Step(kFixedStep2D);
  const float area = 0.5f;
  // The current counts per unit of submerged area: 2 * 0.5 = 1. Adding it a second time would give
  // 2.
  EXPECT_NEAR(engine.accumulatedForce.x, 2.0f * area, 1e-4f);
  // Gravity's y is negative, so the minus sign makes the lift point up.
  EXPECT_NEAR(engine.accumulatedForce.y, -kDefaultFluidDensity * area * engine.world->gravity.y, 1e-4f);
  // A new density wakes the floating body.
  engine.PutToRest();
  // The wake check below means something only if the body is really asleep first.
  ASSERT_FALSE(engine.IsAwake());
  fluid->SetDensity(2.0f);
  EXPECT_TRUE(engine.IsAwake());
}

TEST_F(Effects2DTest, AOneWaySurfaceHoldsABodyFromAboveAndLetsOneFromBelowPass) {
  // Not a trigger, so the surface makes solid contacts that can hold a body. It spans y from -0.1
  // to 0.1, and a unit box resting on it has its centre near 0.6.
  auto* surface = NewEffectArea<OneWaySurfaceComponent2D>(kClassIdOneWaySurfaceComponent2D, Float3{0.0f, 0.0f, 0.0f},
                                                          Float2{10.0f, 0.2f}, false);
  RigidBodyComponent2D* above = NewBox(Float3{-3.0f, 1.0f, 0.0f});
  RigidBodyComponent2D* below = NewBox(Float3{3.0f, -1.0f, 0.0f});
  below->AssignVelocity(Float2{0.0f, 8.0f});
  // The loop stops as soon as the rising body's centre is clearly above the surface while its
  // lower half still overlaps it: at 0.3 the box reaches down to -0.2. The limit of 60 steps keeps
  // a blocked body from looping forever, and the check after it reports that case.
  for (int i = 0; i < 60 && PositionOf(below).y < 0.3f; ++i) Step();
  ASSERT_GE(PositionOf(below).y, 0.3f);
  // Inside the surface now with its centre above it: the contact's normal has turned, yet the
  // body keeps passing as it falls back.
  below->AssignVelocity(Float2{0.0f, -2.0f});
  Steps(40);
  EXPECT_GT(PositionOf(above).y, 0.5f);
  // Below -0.6 the whole box is under the surface, since its top is then lower than -0.1.
  EXPECT_LT(PositionOf(below).y, -0.6f);

  // With no arc on top every contact is disabled: the resting body falls through.
  surface->SetTopArc(0.0f);
  Steps(40);
  EXPECT_LT(PositionOf(above).y, -0.6f);
}

// Runs the same scene with grouping off and on. The runs sit 20 apart along x so that the entities
// left from the first cannot touch those of the second.
TEST_F(Effects2DTest, GroupedPassingCarriesOverToTheSurfacesOtherColliders) {
  for (int grouped = 0; grouped < 2; ++grouped) {
    BoxCollision2D* first = nullptr;
    auto* surface = NewEffectArea<OneWaySurfaceComponent2D>(
        kClassIdOneWaySurfaceComponent2D, Float3{20.0f * grouped, 0.0f, 0.0f}, Float2{4.0f, 0.2f}, false, &first);
    surface->SetGroupedPassThrough(grouped == 1);
    BoxCollision2D* second = AddBox(surface->GetOwner());
    second->size = Float2{4.0f, 0.2f};
    // The second box spans y from -0.4 to -0.2, below the first. It starts disabled so that the
    // body begins its pass against the first box only.
    second->SetOffset(Float2{0.0f, -0.3f});
    // Without this flag the collider would not hand its contacts to the surface, and no record
    // could name it.
    second->SetEffectorFlag(true);
    second->SetEnabled(false);
    RigidBodyComponent2D* body = NewBox(Float3{20.0f * grouped, -1.0f, 0.0f});
    body->AssignVelocity(Float2{0.0f, 8.0f});
    for (int i = 0; i < 60 && PositionOf(body).y < 0.1f; ++i) Step();
    ASSERT_GE(PositionOf(body).y, 0.1f);
    ASSERT_EQ(surface->records.size, 1u);
    // The second collider appears under a body already passing the first, its centre above it.
    second->SetEnabled(true);
    // By itself the new contact looks like a body resting from above, which the surface would
    // hold. Only the pass already under way on the first collider can tell it otherwise.
    Step();
    int heldSecond = 0, seenSecond = 0;
    for (const EffectContact2D& record : surface->records) {
      if (record.ownCollider != second) continue;
      ++seenSecond;
      if ((record.contact->contactFlags & kContactHeldDisabled) != 0) ++heldSecond;
    }
    EXPECT_EQ(seenSecond, 1) << grouped;
    // The loop value doubles as the expected count: ungrouped, the second contact stays enabled
    // (0); grouped, it is held disabled (1).
    EXPECT_EQ(heldSecond, grouped) << grouped;
  }
}

TEST_F(Effects2DTest, AConveyorChangesItsLiveContactsAndDrivesARestingBody) {
  auto* belt = NewEffectArea<ConveyorSurfaceComponent2D>(kClassIdConveyorSurfaceComponent2D,
                                                         Float3{0.0f, -0.5f, 0.0f}, Float2{10.0f, 1.0f}, false);
  // The belt's top is at y = 0 and the box reaches down to -0.01, so the two touch from the first
  // step.
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.49f, 0.0f});
  Steps(3);
  ASSERT_GE(belt->records.size, 1u);
  Contact2D* contact = belt->records.data[0].contact;
  EXPECT_GT(contact->friction, 0.0f);
  // The setter must change contacts that already exist. No step runs before the check, and the
  // pointer taken above stays usable for the same reason.
  belt->SetFrictionOn(false);
  EXPECT_EQ(contact->friction, 0.0f);
  belt->SetFrictionOn(true);
  EXPECT_GT(contact->friction, 0.0f);

  belt->SetSpeed(3.0f);
  // At the upper limit of the scale a single belt step brings the body from rest to the full belt
  // speed. The velocity is cleared first so that the 3 comes from this step alone.
  belt->SetPushScale(UnitLimit);
  Body2DCore& engine = EngineOf(body);
  engine.velocity = Float2{0.0f, 0.0f};
  engine.spin = 0.0f;
  belt->Step(kFixedStep2D);
  EXPECT_NEAR(engine.velocity.x, 3.0f, 1e-4f);
}

// The directional field's first stored form always measured its angle in the world.
struct FirstDirectionalField {
  // Marks the data as the first version, which is what makes the component's reader take its
  // upgrade path.
  static constexpr int16_t kTransferVersion = 1;
  // Stored as 0 on purpose: the upgrade must still give angleInWorld as 1, so the stored flag
  // cannot be what decides it.
  uint8_t worldAngle = 0;
  float pushAngle = 30.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(worldAngle, "worldAngle", kFieldBool);
    // The bool takes one byte, so padding follows to bring the float to its boundary. Dropping it
    // would change the stored layout being imitated.
    archive.Align();
    archive.Transfer(pushAngle, "pushAngle");
  }
};

TEST_F(Effects2DTest, StoredEffectsUpgradeRoundTripAndAreLimited) {
  FirstDirectionalField first;
  auto* field =
      ReadLooseNamed<DirectionalFieldComponent2D>(first, "DirectionalFieldComponent2D", &GetFieldRenameRegistry());
  EXPECT_EQ(field->angleInWorld, 1);
  EXPECT_EQ(field->pushAngle, 30.0f);

  auto* surface = NewLooseAtDefaults<OneWaySurfaceComponent2D>();
  surface->topArc = 90.0f;
  surface->useColliderMask = 0;
  // Bits 1 and 4. The mask is stored even though its use is switched off, so switching it on again
  // later brings back the same layers.
  surface->colliderMask.bits = 0x12u;
  auto* read = ReadLooseBinary<OneWaySurfaceComponent2D>(*surface, "OneWaySurfaceComponent2D");
  EXPECT_EQ(read->topArc, 90.0f);
  EXPECT_EQ(read->useColliderMask, 0);
  EXPECT_EQ(read->colliderMask.bits, 0x12u);

  read->topArc = NAN;
  read->flankArc = 500.0f;
  read->arcRotation = INFINITY;
  // Two rules meet here: values that are not finite become 0, while a finite one beyond its range,
  // such as 500, stops at the limit.
  read->CheckConsistency();
  EXPECT_EQ(read->topArc, 0.0f);
  EXPECT_EQ(read->flankArc, kLargestFlankArc);
  EXPECT_EQ(read->arcRotation, 0.0f);
  auto* radial = NewLooseAtDefaults<RadialFieldComponent2D>();
  radial->distanceFactor = 0.0f;
  radial->falloff = 9;
  radial->source = 4;
  // Choices out of range are not all treated alike: falloff 9 goes to the highest mode, 2, while
  // source 4 falls back to 0. The distance factor may not be 0 and is raised to its minimum.
  radial->CheckConsistency();
  EXPECT_EQ(radial->distanceFactor, kMinimumDistanceFactor.replacement);
  EXPECT_EQ(radial->falloff, 2);
  EXPECT_EQ(radial->source, 0);
  auto* fluid = NewLooseAtDefaults<FluidVolumeComponent2D>();
  fluid->density = -3.0f;
  fluid->currentAngle = NAN;
  fluid->CheckConsistency();
  EXPECT_EQ(fluid->density, 0.0f);
  EXPECT_EQ(fluid->currentAngle, 0.0f);

  // Stored data cut anywhere loads to values within the limits.
  fluid->ResetToDefaults();
  fluid->surfaceLevel = 3.0f;
  fluid->currentStrength = -2.0f;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*fluid);
  // Starts with no bytes at all and moves on three at a time, so cuts fall between fields as well
  // as inside them. The cut is always shorter than the whole data.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    auto* cutShort = NewLooseAtDefaults<FluidVolumeComponent2D>();
    ReportCapture reports;
    ReadStoredBytes<BinaryReader>(*cutShort, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    // Reading alone does not promise values in range; the limits hold only after this call.
    cutShort->CheckConsistency();
    for (float value : {cutShort->surfaceLevel, cutShort->density, cutShort->linearDamping, cutShort->spinDamping,
                        cutShort->currentAngle, cutShort->currentStrength, cutShort->currentJitter}) {
      EXPECT_TRUE(std::isfinite(value)) << cut;
      // The absolute value is used because settings such as the current's strength may be
      // negative; density alone is also checked against 0 below.
      EXPECT_LE(std::fabs(value), MaximumPhysicsValue.replacement) << cut;
    }
    EXPECT_GE(cutShort->density, 0.0f) << cut;
  }
}

}  // namespace
