// The 3D physics bindings called from C#, registered through the physics, vehicle and cloth modules'
// own binding callbacks: casts and overlaps over a column of boxes and a trigger, the hits' colliders
// across collections, rigid-body constraints and solver counts, surface-material codes, joint
// limits, angles and the spring band the kit gets, the character's step offset, the steady force,
// the wheel's steer angle and the cloth's stiffness, with the reports the refusals make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/characters/character_hit_script_object.h"
#include "physics/characters/steady_force_component.h"
#include "physics/cloth/cloth_component.h"
#include "physics/cloth/cloth_module.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/joints/hinge_joint.h"
#include "physics/joints/joint_constants.h"
#include "physics/joints/six_axis_joint.h"
#include "physics/joints/spring_joint.h"
#include "physics/joints/twist_swing_joint.h"
#include "physics/materials/surface_material.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "physics/vehicles/vehicle_module.h"
#include "physics/vehicles/wheel_component.h"
#include "platform/physics_sdk/px_joint.h"
#include "scripting/messages/script_messages.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Gathers three registrations into one function, because the fixture's furtherClasses holds a
// single callback.
void RegisterAllPhysicsClasses() {
  RegisterPhysicsClasses();
  RegisterClothClasses();
  RegisterVehicleClasses();
}

// Each test builds its entities through these helpers, wraps them for C# and runs a managed method
// that makes most of the checks; the C++ side then looks at engine state and captured reports.
class PhysicsBindings : public BindingTest {
 protected:
  void SetUp() override {
    // Set before the base's SetUp, which needs the physics classes along with its own.
    furtherClasses = &RegisterAllPhysicsClasses;
    BindingTest::SetUp();
    ASSERT_EQ(BindPhysicsScripts(nullptr), 0);
    ASSERT_EQ(BindVehicleScripts(nullptr), 0);
    ASSERT_EQ(BindClothScripts(nullptr), 0);
    system = static_cast<Physics3DSystem*>(
        CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(system, nullptr);
    // The system goes into its global slot before the vehicle module starts and before a test adds
    // any component.
    SetGlobalSlot(kSlotPhysics3DSystem, system);
    StartVehicleModule(nullptr);
    // What the physics module's start installs for the scripts' messages.
    InstallCharacterHitScriptView();
  }
  void TearDown() override {
    // Entities go first, newest first, while the physics system and the vehicle module are still
    // there for their components.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyEntityHierarchy(*it);
    StopVehicleModule(nullptr);
    SetCharacterHitConversion(nullptr);
    // The slot is emptied before the system is destroyed, so it does not point at a dead object in
    // between.
    SetGlobalSlot(kSlotPhysics3DSystem, nullptr);
    DestroyObjectNow(system);
    BindingTest::TearDown();
    furtherClasses = nullptr;
  }
  // With a parent, the position is local to it; without one, it is a world position. Only
  // parentless entities enter roots, since destroying a parent's hierarchy takes its children
  // along.
  Entity* NewEntity(const Float3& at, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString("physics"), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) {
      GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
      GetTransformOfEntity(entity)->SetLocalPosition(at);
    } else {
      GetTransformOfEntity(entity)->SetWorldPosition(at);
      roots.push_back(entity);
    }
    return entity;
  }
  // The class id must name T's own class, as the cast is unchecked.
  template <class T>
  T* Add(Entity* entity, ClassId classId) {
    auto* component = static_cast<T*>(AddNewComponentOfClass(entity, classId));
    EXPECT_NE(component, nullptr) << classId;
    return component;
  }
  // Five boxes at x = 0, y = 0, 2, 4, 6, 8 (the lowest returned) and a trigger box at x = 10.
  BoxCollision* Column(BoxCollision** trigger) {
    // The height is 2 * i, so the last box, i = 4, stands at y = 8. The boxes need no separate
    // cleanup, as NewEntity keeps their entities in roots.
    BoxCollision* lowest = nullptr;
    for (int i = 0; i < 5; ++i) {
      BoxCollision* box = Add<BoxCollision>(NewEntity(Float3{0.0f, 2.0f * static_cast<float>(i), 0.0f}),
                                            kClassIdBoxCollision);
      if (i == 0) lowest = box;
    }
    *trigger = Add<BoxCollision>(NewEntity(Float3{10.0f, 0.0f, 0.0f}), kClassIdBoxCollision);
    (*trigger)->SetTriggerFlag(true);
    return lowest;
  }
  // The sphere gives the body a shape; the body is what the tests go on with.
  RigidBodyComponent* Body(Entity* entity) {
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<SphereCollision>(entity, kClassIdSphereCollision);
    return body;
  }
  static ManagedObject* Wrap(Object* object) { return GetOrCreateScriptObject(object); }
  // Looks for the words anywhere in any report since the capture began, so a test does not depend
  // on the full text or on which report came last.
  static bool Reported(const ReportCapture& capture, const char* words) {
    for (const CapturedReport& report : capture.reports) {
      if (report.text.find(words) != std::string::npos) return true;
    }
    return false;
  }

  Physics3DSystem* system = nullptr;
  // Holds only living entities: a test that destroys one itself takes it out first, or TearDown
  // would destroy it again.
  std::vector<Entity*> roots;
};

TEST_F(PhysicsBindings, CastsAndOverlapsOverAColumnOfBoxes) {
  BoxCollision* trigger = nullptr;
  BoxCollision* lowest = Column(&trigger);
  // The managed method gets the wrappers in the order of the list: the lowest box, then the
  // trigger.
  EXPECT_TRUE(RunManaged("PhysicsQueryTests:CastsNormaliseAndReportHits", {Wrap(lowest), Wrap(trigger)}));
  // The pair switch, in both directions; the same state twice changes nothing the second time.
  BoxCollision* other = Add<BoxCollision>(NewEntity(Float3{0.0f, 20.0f, 0.0f}), kClassIdBoxCollision);
  EXPECT_TRUE(RunManaged("PhysicsQueryTests:IgnorePair", {Wrap(lowest), Wrap(other)}));
  EXPECT_TRUE(lowest->IsPairExcluded(other));
  EXPECT_TRUE(other->IsPairExcluded(lowest));
  // The pair is restored with its colliders swapped, which shows that either order names the same
  // pair.
  EXPECT_TRUE(RunManaged("PhysicsQueryTests:RestorePair", {Wrap(other), Wrap(lowest)}));
  EXPECT_FALSE(lowest->IsPairExcluded(other));
  EXPECT_FALSE(other->IsPairExcluded(lowest));
}

TEST_F(PhysicsBindings, NonAllocHitsKeepTheirCollidersAcrossCollections) {
  BoxCollision* trigger = nullptr;
  BoxCollision* lowest = Column(&trigger);
  // The trigger stands in the scene here too but is not handed over; both managed runs query the
  // same column.
  EXPECT_TRUE(RunManaged("PhysicsQueryTests:NonAllocHitsSurviveCollections", {Wrap(lowest)}));
  EXPECT_TRUE(RunManaged("PhysicsQueryTests:NonAllocAllocatesNothing"));
}

TEST_F(PhysicsBindings, RigidBodyConstraintsSolverCountsAndRotations) {
  RigidBodyComponent* body = Body(NewEntity(Float3{0.0f, 3.0f, 0.0f}));
  // The settings are meant to reach the kit, so the body must have its actor before the managed
  // part runs.
  ASSERT_NE(body->GetActor(), nullptr);
  EXPECT_TRUE(RunManaged("RigidBodyTests:ConstraintsAndSolverSettings", {Wrap(body)}));
  // Begins after the first run, so only the refused rotation's reports are searched.
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("RigidBodyTests:ANonUnitRotationIsRefused", {Wrap(body)}));
  EXPECT_TRUE(Reported(capture, "not a unit quaternion")) << capture.Last();
}

TEST_F(PhysicsBindings, SurfaceMaterialCodesAndClamps) {
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("SurfaceMaterialTests:CombineCodesAndBounciness"));
  EXPECT_EQ(capture.Count(), 2u) << capture.Last();  // the bounciness and the friction, once each
  // The last material made holds the kit's code for the script's multiply.
  DynamicArray<Object*> materials;
  materials.tag = kMemoryTagDefault;
  // The managed run returns only pass or fail, so the material it made is found by going through
  // the objects of its class.
  CollectObjectsOfClass(&SurfaceMaterial::typeInfo, materials, 0);
  const SurfaceMaterial* rubber = nullptr;
  for (Object* object : materials) {
    // The name picks out the script's material; were there several, the last one would be taken.
    if (std::string(object->GetName()) == "Rubber") rubber = static_cast<const SurfaceMaterial*>(object);
  }
  ASSERT_NE(rubber, nullptr);
  // The two combine modes are stored separately and hold different codes, 2 for friction and 1 for
  // restitution, so a mix-up of the two would show.
  EXPECT_EQ(rubber->GetStoredFrictionCombine(), 2);
  EXPECT_EQ(rubber->GetStoredRestitutionCombine(), 1);
  EXPECT_EQ(ConvertCombineMode(7), 0);  // what a stored unknown code reads back as
  materials.FreeStorage();
  // The script-made material is in the object table once: destroyed, it leaves no entry behind.
  const GlobalObjectId id = rubber->GetObjectId();
  // The id was copied beforehand, because rubber dangles after this call.
  DestroyObjectNow(const_cast<SurfaceMaterial*>(rubber));
  EXPECT_EQ(ResolveObjectReference(&id), nullptr);
  DynamicArray<Object*> remaining;
  remaining.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&SurfaceMaterial::typeInfo, remaining, 0);
  // The lookup by id and the listing by class are checked separately, as a second entry could show
  // up in the listing alone.
  for (Object* object : remaining) EXPECT_NE(object->GetObjectId(), id);
  remaining.FreeStorage();
}

TEST_F(PhysicsBindings, ACollidersOwnMaterialIsMadeOnce) {
  auto* box = Add<BoxCollision>(NewEntity(Float3{0.0f, 0.0f, 0.0f}), kClassIdBoxCollision);
  auto* shared = static_cast<SurfaceMaterial*>(
      CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(shared, nullptr);
  // The object comes straight from the type factory, so its fields are given their defaults before
  // it is named and used.
  shared->ResetToDefaults();
  shared->SetName("Ice");
  EXPECT_TRUE(RunManaged("ColliderTests:TheOwnMaterialIsOnePrivateCopy", {Wrap(box), Wrap(shared)}));
  // Read after the managed run, the box's material is no longer the shared one but a copy whose
  // owner is the box.
  const GlobalObjectId own = box->GetMaterial();
  EXPECT_NE(own, shared->GetObjectId());
  Object* copy = ResolveObjectReference(&own);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<SurfaceMaterial*>(copy)->GetOwnerId(), box->GetObjectId());
  // Neither material belongs to an entity in roots, so TearDown would not reach them and both are
  // destroyed here.
  DestroyObjectNow(copy);
  DestroyObjectNow(shared);
}

TEST_F(PhysicsBindings, JointLimitsAnglesAndTheSpringBand) {
  // The four joints stand 5 apart along x, at 0, 5, -5 and -10, so their bodies keep clear of each
  // other. Each entity gets its body before its joint.
  Entity* hinged = NewEntity(Float3{0.0f, 5.0f, 0.0f});
  RigidBodyComponent* body = Body(hinged);
  auto* hinge = Add<HingeJointComponent>(hinged, kClassIdHingeJointComponent);
  EXPECT_TRUE(RunManaged("JointTests:HingeLimitsAreOrdered", {Wrap(hinge)}));
  EXPECT_TRUE(RunManaged("JointTests:HingeAngleIsSigned", {Wrap(hinge), Wrap(body)}));
  {
    // The capture lives only in this block, so it records nothing but the attempt to connect the
    // hinge to its own body.
    ReportCapture capture;
    EXPECT_TRUE(RunManaged("JointTests:TheOwnBodyIsNoOtherBody", {Wrap(hinge), Wrap(body)}));
    EXPECT_TRUE(Reported(capture, "cannot connect its own rigid body")) << capture.Last();
  }

  Entity* sprung = NewEntity(Float3{5.0f, 5.0f, 0.0f});
  Body(sprung);
  auto* spring = Add<SpringJointComponent>(sprung, kClassIdSpringJointComponent);
  EXPECT_TRUE(RunManaged("JointTests:SpringBandKeepsItsOrder", {Wrap(spring)}));
  // The spring joint rests on the kit's distance joint, which is what makes this cast valid.
  auto* kit = static_cast<PxDistanceJoint*>(spring->GetKitJoint());
  ASSERT_NE(kit, nullptr);
  // Reads the band from the kit's joint rather than the component, so it proves that the settings
  // were passed on. Both values are whole numbers, which floats hold exactly.
  EXPECT_EQ(kit->getMinDistance(), 2.0f);
  EXPECT_EQ(kit->getMaxDistance(), 5.0f);

  Entity* swung = NewEntity(Float3{-5.0f, 5.0f, 0.0f});
  Body(swung);
  auto* twist = Add<TwistSwingJointComponent>(swung, kClassIdTwistSwingJointComponent);
  EXPECT_TRUE(RunManaged("JointTests:ProjectionAngleIsAtMostAHalfTurn", {Wrap(twist)}));

  Entity* six = NewEntity(Float3{-10.0f, 5.0f, 0.0f});
  Body(six);
  auto* sixAxis = Add<SixAxisJointComponent>(six, kClassIdSixAxisJointComponent);
  EXPECT_TRUE(RunManaged("JointTests:SixAxisSettings", {Wrap(sixAxis)}));
}

// A move into a wall sends the hit to the character's script as its managed hit object.
TEST_F(PhysicsBindings, ACharactersHitReachesItsScript) {
  // Walker and wall are made without NewEntity because they need names of their own, so the test
  // adds them to roots itself.
  Entity* walker = CreateEntityWithFlags(CoreString("Walker"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(walker, nullptr);
  roots.push_back(walker);
  GetTransformOfEntity(walker)->SetWorldPosition(Float3{0.0f, 1.0f, 0.0f});
  auto* character = Add<CharacterCapsuleComponent>(walker, kClassIdCharacterCapsuleComponent);
  // The listener has to be on the same entity as the character before the move, or there would be
  // no script to receive the hit.
  ASSERT_NE(AddComponentWithRequirements(walker, kClassIdScriptComponent, ScriptClass("CharacterHitListener"), nullptr),
            nullptr);
  Entity* wall = CreateEntityWithFlags(CoreString("Wall"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(wall, nullptr);
  roots.push_back(wall);
  GetTransformOfEntity(wall)->SetWorldPosition(Float3{2.0f, 1.0f, 0.0f});
  // Centred on its entity at x = 2, a box 1 wide has its near face at x = 1.5, in the way of a
  // walker that starts at x = 0.
  Add<BoxCollision>(wall, kClassIdBoxCollision)->SetSize(Float3{1.0f, 4.0f, 4.0f});
  EXPECT_TRUE(RunManaged("CharacterTests:AMoveIntoAWallSendsTheHit", {Wrap(character)}));
}

TEST_F(PhysicsBindings, CharacterStepOffsetAndSteadyForce) {
  Entity* walker = NewEntity(Float3{0.0f, 1.0f, 0.0f});
  auto* character = Add<CharacterCapsuleComponent>(walker, kClassIdCharacterCapsuleComponent);
  // Covers the step offset run, whose refusal must leave a report about the character's height.
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("CharacterTests:StepOffsetFitsTheHeight", {Wrap(character)}));
  EXPECT_TRUE(Reported(capture, "must not exceed its height")) << capture.Last();

  Entity* pushed = NewEntity(Float3{3.0f, 1.0f, 0.0f});
  Body(pushed);
  auto* force = Add<SteadyForceComponent>(pushed, kClassIdSteadyForceComponent);
  EXPECT_TRUE(RunManaged("CharacterTests:SteadyForceValues", {Wrap(force)}));
  // Read from the engine's component, so the value the script set has crossed the binding and
  // landed on the right axis of the right vector.
  EXPECT_EQ(force->GetForces().relativeTorque.y, 2.0f);
}

TEST_F(PhysicsBindings, WheelSteerAndClothStiffness) {
  Entity* car = NewEntity(Float3{0.0f, 2.0f, 0.0f});
  // The body, its box and its mass come before the wheel, so the wheel finds a complete vehicle
  // above it.
  auto* body = Add<RigidBodyComponent>(car, kClassIdRigidBodyComponent);
  Add<BoxCollision>(car, kClassIdBoxCollision)->SetSize(Float3{2.0f, 0.5f, 4.0f});
  body->SetMass(1000.0f);
  // The position is local to the car. With a box of half extents (1, 0.25, 2), the wheel sits at
  // its side face, 0.05 below its underside.
  auto* wheel = Add<WheelComponent>(NewEntity(Float3{1.0f, -0.3f, 1.5f}, car), kClassIdWheelComponent);
  // An index of zero or more shows that the wheel has joined a vehicle; without that, the steering
  // run would test nothing.
  ASSERT_GE(wheel->GetWheelIndex(), 0);
  EXPECT_TRUE(RunManaged("WheelClothTests:SteerAngleOfNaNIsZero", {Wrap(wheel)}));

  auto* cloth = Add<ClothComponent>(NewEntity(Float3{0.0f, 10.0f, 0.0f}), kClassIdClothComponent);
  // Starts after the wheel's run, so the report searched for can come only from the cloth.
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("WheelClothTests:StretchingStiffnessOfZero", {Wrap(cloth)}));
  EXPECT_TRUE(Reported(capture, "stretching stiffness")) << capture.Last();
  // This entity has neither a parent nor a rigid body, so its wheel belongs to no vehicle.
  auto* loose = Add<WheelComponent>(NewEntity(Float3{20.0f, 2.0f, 0.0f}), kClassIdWheelComponent);
  EXPECT_TRUE(RunManaged("WheelClothTests:SwitchesAsFloatsAndAWheelWithoutAVehicle", {Wrap(cloth), Wrap(loose)}));
}

// The cloth's collider lists through their managed arrays; the class cache is freed with the
// assemblies and found again after they load anew.
TEST_F(PhysicsBindings, ClothColliderListsResolveOnRead) {
  auto* cloth = Add<ClothComponent>(NewEntity(Float3{0.0f, 10.0f, 0.0f}), kClassIdClothComponent);
  Entity* capsuleEntity = NewEntity(Float3{0.0f, 5.0f, 0.0f});
  auto* capsule = Add<CapsuleCollision>(capsuleEntity, kClassIdCapsuleCollision);
  auto* a = Add<SphereCollision>(NewEntity(Float3{1.0f, 5.0f, 0.0f}), kClassIdSphereCollision);
  auto* b = Add<SphereCollision>(NewEntity(Float3{2.0f, 5.0f, 0.0f}), kClassIdSphereCollision);
  // The capsule and the two spheres go in as wrappers and are stored by the cloth as object ids,
  // which the checks below read.
  EXPECT_TRUE(RunManaged("WheelClothTests:ColliderListsGoInAndComeBack", {Wrap(cloth), Wrap(capsule), Wrap(a), Wrap(b)}));
  ASSERT_EQ(cloth->GetCapsuleColliders().size, 2u);
  EXPECT_EQ(cloth->GetCapsuleColliders()[0], capsule->GetObjectId());
  // An empty place in the managed array is kept as id 0 and not dropped, so the list still has two
  // entries.
  EXPECT_EQ(cloth->GetCapsuleColliders()[1], 0);
  // Taken out of roots first, since the entity is destroyed here and TearDown must not meet it
  // again.
  roots.erase(std::find(roots.begin(), roots.end(), capsuleEntity));
  DestroyEntityHierarchy(capsuleEntity);
  LoadAll();
  // The cloth is wrapped again after the reload rather than keeping its earlier wrapper. Its list
  // still holds the destroyed capsule's id, which finds no object and so reads as null.
  EXPECT_TRUE(RunManaged("WheelClothTests:ADestroyedCapsuleReadsNull", {Wrap(cloth)}));
}

// Each physics component (and a surface material) whose engine object is gone refuses every call of
// its class's bindings and of its bases' with the null-reference exception.
TEST_F(PhysicsBindings, GoneObjectsRefuseEveryCall) {
  // The same managed method runs for each class; the class id streamed into the assertions tells
  // which one failed.
  for (const ClassId classId :
       {kClassIdRigidBodyComponent, kClassIdBoxCollision, kClassIdSphereCollision, kClassIdCapsuleCollision,
        kClassIdMeshCollision, kClassIdHingeJointComponent, kClassIdSpringJointComponent,
        kClassIdTwistSwingJointComponent, kClassIdSixAxisJointComponent, kClassIdCharacterCapsuleComponent,
        kClassIdSteadyForceComponent, kClassIdWheelComponent, kClassIdClothComponent}) {
    Entity* entity = NewEntity(Float3{0.0f, 0.0f, 0.0f});
    Component* component = AddNewComponentOfClass(entity, classId);
    ASSERT_NE(component, nullptr) << classId;
    // On this frame's stack, so the collector keeps it while its object goes.
    ManagedObject* gone = Wrap(component);
    // NewEntity has just added this entity at the end, so removing the last entry removes exactly
    // this one before it is destroyed.
    roots.pop_back();
    // The wrapper was made while the component lived. From here on it refers to an engine object
    // that no longer exists, the state under test.
    DestroyEntityHierarchy(entity);
    EXPECT_TRUE(RunManaged("GonePhysicsObjectTests:EveryCallIsRefused", {gone})) << classId;
  }
  auto* material = static_cast<SurfaceMaterial*>(
      CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(material, nullptr);
  // A material hangs on no entity, so it is wrapped and then destroyed directly, with no entry in
  // roots to remove.
  ManagedObject* gone = Wrap(material);
  DestroyObjectNow(material);
  EXPECT_TRUE(RunManaged("GonePhysicsObjectTests:EveryCallIsRefused", {gone}));
}

}  // namespace
