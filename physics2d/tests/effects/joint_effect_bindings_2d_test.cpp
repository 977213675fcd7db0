// The track, elastic and axle joints and the effect components driven from C# through their
// bindings on the real runtime, on the effect tests' scene: what the getters read back, the
// components' own state (their clamps, the live constraint) and every binding's refusal on a
// wrapper whose object is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "app/modules/module_registry.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/managed_method_call.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/effects/contact_surfaces_2d.h"
#include "physics2d/effects/effect_component_2d.h"
#include "physics2d/effects/fluid_volume_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/joints/track_elastic_axle_joints_2d.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/physics2d_constants.h"
#include "physics2d/tests/effects/effects_2d_test_support.h"
#include "physics2d/tests/managed/managed_bindings_2d_test_support.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);

using JointEffectBindings2DTest = ManagedBindings2DTest;

TEST_F(JointEffectBindings2DTest, TheJointsSettersClampAndReachTheLiveConstraint) {
  RigidBodyComponent2D* sled = NewBox(Float3{0.0f, 0.0f, 0.0f});
  auto* track = static_cast<TrackJointComponent2D*>(AddNewComponentOfClass(sled->GetOwner(), kClassIdTrackJointComponent2D));
  // Makes sure a constraint exists before the script runs, so that its setters have something live
  // to reach.
  ASSERT_NE(track->GetConstraint(), nullptr);
  // The script sets the properties and returns what its getters read, joined by spaces. The rail
  // checks below find the same 5, 5, 1.5 and 0 on the native side.
  EXPECT_EQ(Call("DriveTrack", {track}), "5 5 True True 1.5 0 30 False 0");
  // The new angle rebuilt the constraint along it, with the range and the drive set before.
  auto* rail = static_cast<RailConstraint2D*>(track->GetConstraint());
  ASSERT_NE(rail, nullptr);
  // The slide axis is the unit vector at the track's angle: 30 degrees gives about (0.866, 0.5).
  // The constraint is fetched only after the call, since a pointer taken before the rebuild would
  // no longer be the joint's.
  EXPECT_NEAR(rail->slideAxis.x, std::cos(30.0f * kRadiansPerDegree), 1e-5f);
  EXPECT_NEAR(rail->slideAxis.y, std::sin(30.0f * kRadiansPerDegree), 1e-5f);
  EXPECT_EQ(rail->limitOn, 1);
  // Equal limits are a valid range: the track is then held at a single position.
  EXPECT_EQ(rail->lowerLimit, 5.0f);
  EXPECT_EQ(rail->upperLimit, 5.0f);
  EXPECT_EQ(rail->driveOn, 1);
  EXPECT_EQ(rail->driveSpeed, 1.5f);
  EXPECT_EQ(rail->driveForceLimit, 0.0f);

  RigidBodyComponent2D* weight = NewBox(Float3{3.0f, 0.0f, 0.0f});
  auto* elastic =
      static_cast<ElasticJointComponent2D*>(AddNewComponentOfClass(weight->GetOwner(), kClassIdElasticJointComponent2D));
  ASSERT_NE(elastic->GetConstraint(), nullptr);
  EXPECT_EQ(Call("TuneElastic", {elastic}), "False True 1 0");
  auto* spring = static_cast<SpanConstraint2D*>(elastic->GetConstraint());
  // The constraint follows the component's own distance, whatever the joint settled on, so no
  // fixed number is expected here.
  EXPECT_EQ(spring->restLength, elastic->distance);
  EXPECT_EQ(spring->springDamping, 1.0f);
  EXPECT_EQ(spring->springFrequency, 0.0f);

  // Without a connected body the axle has no constraint: its getters answer 0.
  RigidBodyComponent2D* wheel = NewBox(Float3{-3.0f, 0.0f, 0.0f});
  auto* axle = static_cast<AxleJointComponent2D*>(AddNewComponentOfClass(wheel->GetOwner(), kClassIdAxleJointComponent2D));
  // The last three zeros are the answers that need a constraint. The values before them come from
  // the component's settings, which can be set and read without one.
  EXPECT_EQ(Call("TuneAxle", {axle}), "0.25 3 90 True 45 7 0 0 0");
  EXPECT_EQ(axle->GetConstraint(), nullptr);
  // The setting is kept on the component even though there is no constraint to pass it to.
  EXPECT_EQ(axle->suspension.angle, 90.0f);
}

TEST_F(JointEffectBindings2DTest, TheEffectSettersKeepTheComponentsLimits) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 8.0f, 0.0f});
  auto* steady =
      static_cast<SteadyForceComponent2D*>(AddNewComponentOfClass(body->GetOwner(), kClassIdSteadyForceComponent2D));
  // Reads back force (2, -1), local force (0.5, 0.25) and torque 90. The fields are also checked
  // directly, so a getter and setter that agree with each other but miss the component would still
  // fail.
  EXPECT_EQ(Call("PushSteadily", {steady}), "2 -1 0.5 0.25 90");
  EXPECT_EQ(steady->force.x, 2.0f);
  EXPECT_EQ(steady->localForce.y, 0.25f);

  // The effect areas are 2 wide and their centres 10 apart, so none of them can touch another or
  // the body at the origin's column.
  auto* directional = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D,
                                                                 Float3{20.0f, 0.0f, 0.0f}, Float2{2.0f, 2.0f}, true);
  EXPECT_EQ(Call("TuneDirectional", {directional}), "FFFFFFF7 True 90 4 0.5 0 2 1 True");
  // Every bit is set but bit 3. The script prints the mask in hexadecimal, and the top bit has to
  // survive the trip through C# as an unsigned value.
  EXPECT_EQ(directional->colliderMask.bits, 0xFFFFFFF7u);

  auto* radial = NewEffectArea<RadialFieldComponent2D>(kClassIdRadialFieldComponent2D, Float3{30.0f, 0.0f, 0.0f},
                                                       Float2{2.0f, 2.0f}, true);
  EXPECT_EQ(Call("TuneRadial", {radial}), "-3 1 True 0.5 0 1 1 2");

  // The entity stands at y = 2, so a level of 1.5 must read back as a surface height of 3.5, the
  // second number in the string.
  auto* fluid = NewEffectArea<FluidVolumeComponent2D>(kClassIdFluidVolumeComponent2D, Float3{40.0f, 2.0f, 0.0f},
                                                      Float2{2.0f, 2.0f}, true);
  // The surface height is the Entity's height plus the level.
  EXPECT_EQ(Call("TuneFluid", {fluid}), "1.5 3.5 3 0.25 0.5 180 2 0.125");

  auto* oneWay = NewEffectArea<OneWaySurfaceComponent2D>(kClassIdOneWaySurfaceComponent2D, Float3{50.0f, 0.0f, 0.0f},
                                                         Float2{2.0f, 2.0f}, false);
  EXPECT_EQ(Call("TuneOneWay", {oneWay}), "True True False False 0 180 45");
  // The arc ends exactly on its largest allowed value, so the limit in the component holds for
  // values coming from scripts too.
  EXPECT_EQ(oneWay->flankArc, kLargestFlankArc);

  auto* conveyor = NewEffectArea<ConveyorSurfaceComponent2D>(kClassIdConveyorSurfaceComponent2D,
                                                             Float3{60.0f, 0.0f, 0.0f}, Float2{2.0f, 2.0f}, false);
  EXPECT_EQ(Call("TuneConveyor", {conveyor}), "3 0.5 1 True False False");
  EXPECT_EQ(conveyor->pushScale, 1.0f);
}

// A body set down on a conveyor from C# with its friction switched off there: the live contact
// loses its friction at once, not only the next contact.
TEST_F(JointEffectBindings2DTest, SwitchingTheConveyorsFrictionFromAScriptChangesItsLiveContact) {
  auto* conveyor = NewEffectArea<ConveyorSurfaceComponent2D>(kClassIdConveyorSurfaceComponent2D,
                                                             Float3{0.0f, -0.5f, 0.0f}, Float2{10.0f, 1.0f}, false);
  NewBox(Float3{0.0f, 0.49f, 0.0f});
  // The box starts 0.01 inside the belt's top edge; a few steps let the contact form and its
  // friction be worked out before the script runs.
  Steps(3);
  ASSERT_EQ(conveyor->records.size, 1u);
  ASSERT_NE(conveyor->records.data[0].contact, nullptr);
  // Friction must be above 0 beforehand, or the check for 0 after the call would prove nothing.
  EXPECT_GT(conveyor->records.data[0].contact->friction, 0.0f);
  EXPECT_EQ(Call("TuneConveyor", {conveyor}), "3 0.5 1 True False False");
  EXPECT_EQ(conveyor->records.data[0].contact->friction, 0.0f);
}

// For each class, makes a component, keeps its C# wrapper, destroys the native object and lets a
// script call the bindings on what is left. A binding that used the gone object without checking
// it would break here instead of raising.
TEST_F(JointEffectBindings2DTest, EveryBindingRaisesTheNullExceptionOnAGoneObject) {
  struct Case {
    ClassId classId;
    // The count is part of the expected text, so adding or removing a binding means updating its
    // row here. A change in a shared base class moves the count of every class that inherits from
    // it.
    const char* expected;  // the binding rows of the class and of its bases
  };
  for (const Case& entry : {Case{kClassIdTrackJointComponent2D, "all 36"}, Case{kClassIdElasticJointComponent2D, "all 25"},
                            Case{kClassIdAxleJointComponent2D, "all 29"}, Case{kClassIdSpanJointComponent2D, "all 23"},
                            Case{kClassIdSwivelJointComponent2D, "all 31"}, Case{kClassIdBrakeJointComponent2D, "all 21"},
                            Case{kClassIdBondJointComponent2D, "all 22"}, Case{kClassIdOffsetJointComponent2D, "all 24"},
                            Case{kClassIdDragJointComponent2D, "all 22"}, Case{kClassIdSteadyForceComponent2D, "all 6"},
                            Case{kClassIdRigidBodyComponent2D, "all 61"},
                            Case{kClassIdCircleCollision2D, "all 21"}, Case{kClassIdBoxCollision2D, "all 21"},
                            Case{kClassIdCapsuleCollision2D, "all 23"}, Case{kClassIdEdgeCollision2D, "all 23"}, Case{kClassIdPolygonCollision2D, "all 26"},
                            Case{kClassIdDirectionalFieldComponent2D, "all 20"},
                            Case{kClassIdRadialFieldComponent2D, "all 22"}, Case{kClassIdFluidVolumeComponent2D, "all 21"},
                            Case{kClassIdOneWaySurfaceComponent2D, "all 20"},
                            Case{kClassIdConveyorSurfaceComponent2D, "all 18"}}) {
    // Adds the class id to a failure message, since all rows run through the same checks.
    SCOPED_TRACE(entry.classId);
    Entity* entity = NewEntity(true);
    Component* component = AddNewComponentOfClass(entity, entry.classId);
    ASSERT_NE(component, nullptr);
    // The wrapper must be made while the component is alive, because it is made from the
    // component.
    ManagedObject* wrapper = GetOrCreateScriptObject(component);
    ASSERT_NE(wrapper, nullptr);
    // The handle keeps the wrapper reachable for the garbage collector while the native side is
    // destroyed. Without it the script could have nothing left to call.
    const uint32_t handle = CreateScriptObjectHandle(wrapper);
    // Destroys the component along with its entity, leaving a wrapper with no native object behind
    // it.
    DestroyEntityHierarchy(entity);
    ManagedMethodRef found = FindMethodByName(
        FindManagedClass(kScriptsAssembly2D, "Physics2DBindingScripts", "Physics2DBindingCalls"),
        "EveryBindingRaisesOnAGoneObject");
    ManagedMethodCall call;
    call.Construct(found.method, found.IsInstance());
    // The wrapper is taken from the handle again and not from the earlier pointer.
    call.AddManagedObject(GetScriptObjectFromHandle(handle));
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    // The script catches the expected exceptions itself and counts them, so one that gets out to
    // this call is a failure.
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(std::string(ManagedStringToUtf8(result).CStr()), entry.expected);
    // Each pass makes its own handle and gives it back, so wrappers do not pile up over the rows.
    ReleaseScriptObjectHandle(handle);
  }
}

}  // namespace
