/*
 * Checks the 2D physics module's life cycle, its scene world, collision filtering, rotation
 * helpers and body lists. Start-up publishes a module interface that the scene record picks up, in
 * either order of module start and object system start, and shutdown takes both down again.
 * Fixture tests run on a started system, while the lifecycle tests start and stop everything
 * themselves and must leave no hooks behind. A wrapped allocator lets one of them make the
 * interface allocation fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/quaternion.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/rotation_2d.h"
#include "physics2d/tests/module/physics2d_test_support.h"

// Read by the allocator wrapper below; it is raised just around the module start, so later
// allocations go through.
bool gFailPhysics2DInterfaceAllocation = false;

// These names follow the linker's wrap option: calls to the allocator arrive at the __wrap_
// function, and __real_ reaches the genuine one. The mangled part encodes the parameter types, so
// a change to the allocator's signature has to be repeated in both names.
extern "C" void* __real__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                                   const char* file, int line);
extern "C" void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                                   const char* file, int line) {
  // Fails an allocation when the flag is up, the tag is the interface's and the request comes from
  // the module's own source file. All others are passed on unchanged.
  if (gFailPhysics2DInterfaceAllocation && tag == kMemoryTagPhysics2DModuleInterface && file != nullptr &&
      std::strstr(file, "physics2d_module") != nullptr) {
    return nullptr;
  }
  return __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
}

namespace {

TEST_F(Physics2DTest, StartUpPublishesTheInterfaceBeforeTheSceneAndSetsTheHooks) {
  Physics2DSceneState* scene = CurrentPhysics2DScene;
  ASSERT_NE(scene, nullptr);
  // The record was made by the class static init after the module start: it found the interface.
  ASSERT_NE(GetPhysics2DModuleInterface(), nullptr);
  // Had the scene record been made before the interface was published, it would have needed a
  // later update; here both views must agree from the beginning.
  EXPECT_EQ(scene->moduleInterface, GetPhysics2DModuleInterface());
  EXPECT_EQ(GetSceneModuleInterface2D(), GetPhysics2DModuleInterface());
  EXPECT_EQ(GetPhysics2DSystem(), settings);
  EXPECT_EQ(GetFrameHook(kSlotPhysics2DFixedStepHook), &Physics2DFixedStepHook);
  EXPECT_EQ(GetFrameHook(kSlotPhysics2DPostStepHook), &Physics2DPostStepHook);
  ASSERT_NE(scene->world, nullptr);
  const Body2DCore* ground = scene->groundBody;
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->bodyType, kBodyStatic);
  EXPECT_TRUE(ground->IsEnabled());
  // The shared static body belongs to no component, so code that goes from a body to its owner has
  // to expect null here.
  EXPECT_EQ(ground->owner, nullptr);
  EXPECT_EQ(scene->world->bodyList, ground);
  EXPECT_EQ(scene->world->gravity.y, DefaultGravityY);
  // The world's listeners are the record's own objects.
  EXPECT_EQ(scene->world->contacts.callbacks, &scene->contactListener);
  EXPECT_EQ(scene->world->contacts.filter, &scene->pairFilter);
}

TEST_F(Physics2DTest, TheHooksRunNothingWhileTheWorldDoesNotRunAndTheStepCounts) {
  EXPECT_FALSE(RunPhysics2DFixedStep());
  EXPECT_FALSE(RunPhysics2DPostStep());
  Physics2DModule* module = GetPhysics2DModule();
  ASSERT_NE(module, nullptr);
  // Still 0 after the hook calls, so they stopped before reaching the module. Calling the module
  // directly does run the step and counts it.
  EXPECT_EQ(module->GetFixedStepCount(), 0u);
  EXPECT_TRUE(module->RunFixedStep());
  EXPECT_TRUE(module->RunFixedStep());
  EXPECT_EQ(module->GetFixedStepCount(), 2u);
}

// Shutdown in the engine's order: the class clean-up takes the record, then the module stop the
// interface; with the interface allocation failing null is published and both go on.
TEST(Physics2DLifecycle, ShutdownTakesTheSceneBeforeTheInterfaceAndSurvivesAFailedAllocation) {
  // The same sequence runs once with a working allocation and once with a failing one; comparisons
  // with fail expect a null interface in the second round alone.
  for (bool fail : {false, true}) {
    gFailPhysics2DInterfaceAllocation = fail;
    {
      ReportCapture reports;
      StartPhysics2DModule(nullptr);
      // The failed allocation is reported once, and the normal start reports nothing.
      EXPECT_EQ(reports.Count(), fail ? 1u : 0u);
    }
    gFailPhysics2DInterfaceAllocation = false;
    EXPECT_EQ(GetPhysics2DModuleInterface() == nullptr, fail);
    ASSERT_TRUE(StartObjectSystem(&RegisterPhysics2DClasses));
    ASSERT_NE(CurrentPhysics2DScene, nullptr);
    EXPECT_EQ(CurrentPhysics2DScene->moduleInterface, GetPhysics2DModuleInterface());
    EXPECT_FALSE(RunPhysics2DFixedStep());
    // The test's objects go before the object system stops, while their classes still exist.
    DestroyPhysics2DTestObjects();
    StopObjectSystem();
    EXPECT_EQ(CurrentPhysics2DScene, nullptr);
    // The scene record is already gone here while the interface, if there was one, is still
    // published; it disappears with the module stop that follows.
    EXPECT_EQ(GetPhysics2DModuleInterface() == nullptr, fail);
    StopPhysics2DModule(nullptr);
    EXPECT_EQ(GetPhysics2DModuleInterface(), nullptr);
    ClearFrameHooks();
  }
}

// The engine's own start-up runs the class static init (with the object system) before the module
// start, and its shutdown stops the modules first: the record takes the interface late and gives
// it back early.
TEST(Physics2DLifecycle, TheRecordTakesTheInterfaceFromALaterModuleStartAndDropsItAtTheStop) {
  ASSERT_TRUE(StartObjectSystem(&RegisterPhysics2DClasses));
  ASSERT_NE(CurrentPhysics2DScene, nullptr);
  // The record exists without an interface, and the hook must cope with that by running nothing.
  EXPECT_EQ(CurrentPhysics2DScene->moduleInterface, nullptr);
  EXPECT_FALSE(RunPhysics2DFixedStep());
  StartPhysics2DModule(nullptr);
  ASSERT_NE(GetPhysics2DModuleInterface(), nullptr);
  // The module start fills in the record that is already there, so no new scene has to be made.
  EXPECT_EQ(GetSceneModuleInterface2D(), GetPhysics2DModuleInterface());
  StopPhysics2DModule(nullptr);
  // The stop clears the record's pointer too. The record lives on until the object system stops,
  // and a pointer left in it would lead to a destroyed interface.
  EXPECT_EQ(GetSceneModuleInterface2D(), nullptr);
  EXPECT_FALSE(RunPhysics2DPostStep());
  DestroyPhysics2DTestObjects();
  StopObjectSystem();
  EXPECT_EQ(CurrentPhysics2DScene, nullptr);
  ClearFrameHooks();
}

TEST_F(Physics2DTest, TheTeardownOfAWorldThatCouldNotBeMadeDoesNotTouchIt) {
  Physics2DSceneState* scene = CurrentPhysics2DScene;
  DestroySceneWorld2D(scene);
  EXPECT_EQ(scene->world, nullptr);
  EXPECT_EQ(scene->groundBody, nullptr);
  // Again on the now empty record (a failed world allocation leaves it so).
  DestroySceneWorld2D(scene);
  EXPECT_EQ(scene->world, nullptr);
  // An emptied record can be filled again, and the ground body comes with the new world.
  CreateSceneWorld2D(scene, Float2{0.0f, DefaultGravityY});
  EXPECT_NE(scene->groundBody, nullptr);
}

TEST_F(Physics2DTest, AnEmptyWorldStartsOverWithTheSettingsGravityAndAWorldWithContentStays) {
  settings->gravity = Float2{1.0f, -2.0f};
  // The world holds nothing but its ground body, so it is replaced, and the new one takes its
  // gravity from the settings, not from the old world.
  RecreateEmptySceneWorld2D();
  ASSERT_NE(World(), nullptr);
  EXPECT_EQ(World()->gravity.x, 1.0f);
  EXPECT_EQ(World()->gravity.y, -2.0f);
  ASSERT_NE(GetSceneGroundBody2D(), nullptr);
  // A shape on the ground body keeps the world and its gravity.
  CircleShape2D circle;
  circle.radius = 0.5f;
  BodyShapeDescription2D description;
  description.shape = &circle;
  ASSERT_NE(GetSceneGroundBody2D()->AddShape(description, false), nullptr);
  PhysicsWorld2D* kept = World();
  settings->gravity = Float2{0.0f, -3.0f};
  RecreateEmptySceneWorld2D();
  // The address alone would not prove much, because a new world could be allocated at the same
  // place. The gravity settles it: it is still -2 although the settings now say -3.
  EXPECT_EQ(World(), kept);
  EXPECT_EQ(World()->gravity.y, -2.0f);
  // So does a second body.
  Physics2DSceneState* scene = CurrentPhysics2DScene;
  // A fresh world gets rid of the shape on the ground body, so the second body added below is the
  // one reason left for keeping it. Its gravity of -1 again differs from the settings' -3.
  DestroySceneWorld2D(scene);
  CreateSceneWorld2D(scene, Float2{0.0f, -1.0f});
  BodyDescription2D dynamic;
  dynamic.bodyType = kBodyDynamic;
  ASSERT_NE(World()->CreateBody(dynamic), nullptr);
  RecreateEmptySceneWorld2D();
  EXPECT_EQ(World()->gravity.y, -1.0f);
}

TEST(Physics2DPairHash, MatchesTheFixedMixAndItsBucket) {
  // The low five bits of 0xE40F8370 are 0x10, which gives bucket 16 of 32. Swapping the ids gives
  // a different hash, so a pair has to be brought into one fixed order before it is looked up.
  EXPECT_EQ(HashColliderPair2D(1, 2), 0xE40F8370u);
  EXPECT_EQ(HashColliderPair2D(1, 2) & 31u, 16u);
  EXPECT_EQ(HashColliderPair2D(2, 1), 0x9832BCFCu);
}

// Compares the components with their signs, so a result that is the same rotation but negated
// fails here.
void ExpectQuat(const Quat& q, float x, float y, float z, float w) {
  EXPECT_NEAR(q.x, x, 1e-6f);
  EXPECT_NEAR(q.y, y, 1e-6f);
  EXPECT_NEAR(q.z, z, 1e-6f);
  EXPECT_NEAR(q.w, w, 1e-6f);
}

TEST(Physics2DRotation, ReplacingTheZRotationKeepsTheTilt) {
  ExpectQuat(Physics2DModule::ReplaceZRotation(kQuatIdentity, 0.5f), 0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f));
  // Tilted 0.6 about x and turned 0.4 about z: the heading becomes 1.2, the tilt stays.
  const Quat tilt{std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
  const Quat turn{0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f)};
  // The right factor acts first: the tilt about x is applied and the result is then turned about
  // z.
  const Quat turned = turn * tilt;
  const Quat replaced = Physics2DModule::ReplaceZRotation(turned, 1.2f);
  // The heading is replaced, not added to: the turn of 0.4 gives way to 1.2, whose half is 0.6,
  // where adding would have given 1.6.
  const Quat expected = Quat{0.0f, 0.0f, std::sin(0.6f), std::cos(0.6f)} * tilt;
  ExpectQuat(replaced, expected.x, expected.y, expected.z, expected.w);
  // The negated quaternion is the same rotation and gives the same answer.
  ExpectQuat(Physics2DModule::ReplaceZRotation(-turned, 1.2f), expected.x, expected.y, expected.z, expected.w);
  // The angle must come out as 0.4 from the negated quaternion as well, and not as its equivalent
  // one full turn away.
  EXPECT_NEAR(GetRotationAngle2D(-turn), 0.4f, 1e-6f);
  ExpectQuat(FlattenToZRotation(turn), 0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f));
}

TEST_F(Physics2DTest, IgnoredPairsAreOrderedByIdAndAColliderIsNeverIgnoredWithItself) {
  Physics2DModule* module = GetPhysics2DModule();
  ASSERT_NE(module, nullptr);
  // The pair list needs objects with ids and nothing of a collider, so plain system objects serve
  // as keys.
  Object* a = CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  Object* b = CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  Object* c = CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  EXPECT_FALSE(module->IgnoreCollisionPair(a, a, true));
  // The pair goes in as b, a and the next call finds it as a, b: both are sorted by id before the
  // table sees them. The return value tells whether the table changed.
  EXPECT_TRUE(module->IgnoreCollisionPair(b, a, true));
  EXPECT_FALSE(module->IgnoreCollisionPair(a, b, true));  // the entry stays
  EXPECT_TRUE(module->IgnoreCollisionPair(c, a, true));
  EXPECT_TRUE(module->IsPairIgnored(a, b));
  EXPECT_TRUE(module->IsPairIgnored(b, a));
  EXPECT_FALSE(module->IsPairIgnored(a, a));
  EXPECT_FALSE(module->IsPairIgnored(b, c));
  EXPECT_FALSE(module->IsPairIgnored(nullptr, a));
  // Drops each pair that a takes part in, on either side, which empties the table here.
  module->ForgetIgnoredPairsOf(a);
  EXPECT_FALSE(module->IsPairIgnored(a, b));
  EXPECT_FALSE(module->IsPairIgnored(a, c));
  EXPECT_EQ(module->ignoredPairs.Size(), 0u);
  EXPECT_FALSE(module->IgnoreCollisionPair(a, b, false));  // an absent pair changes nothing
}

TEST_F(Physics2DTest, ThePairFilterRejectsStillPairsWithoutTriggerAndIgnoredPairs) {
  PhysicsWorld2D* world = World();
  ASSERT_NE(world, nullptr);
  Object* colliderA = CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  Object* colliderB = CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  CircleShape2D circle;
  circle.radius = 0.5f;
  BodyDescription2D kinematic;
  kinematic.bodyType = kBodyKinematic;
  BodyDescription2D dynamic;
  dynamic.bodyType = kBodyDynamic;
  Body2DCore* still = world->CreateBody(kinematic);
  Body2DCore* moving = world->CreateBody(dynamic);
  BodyShapeDescription2D description;
  description.shape = &circle;
  description.owner = colliderA;
  BodyShape2D* groundShape = GetSceneGroundBody2D()->AddShape(description, false);
  // The description is reused and just its owner changes: the ground shape belongs to the first
  // object, and both other shapes belong to the second.
  description.owner = colliderB;
  BodyShape2D* stillShape = still->AddShape(description, false);
  BodyShape2D* movingShape = moving->AddShape(description, false);
  ASSERT_NE(groundShape, nullptr);
  // Neither a static nor a kinematic body is moved by a contact, so the pair is rejected. One
  // trigger among the two shapes is enough to let it through, since a trigger has overlaps to
  // report.
  EXPECT_FALSE(AcceptPair2D(groundShape, stillShape));
  stillShape->trigger = 1;
  EXPECT_TRUE(AcceptPair2D(groundShape, stillShape));
  EXPECT_TRUE(AcceptPair2D(groundShape, movingShape));
  ASSERT_TRUE(GetPhysics2DModule()->IgnoreCollisionPair(colliderA, colliderB, true));
  EXPECT_FALSE(AcceptPair2D(groundShape, movingShape));
  // The world's own filter gives the same answer with the shapes swapped, so ignoring does not
  // depend on the order in which the engine finds them.
  EXPECT_FALSE(world->contacts.filter->ShouldPairCollide(movingShape, groundShape));
}

TEST_F(Physics2DTest, BodiesJoinTheListOfTheirDepthAndDeepOnesShareTheLast) {
  Physics2DModule* module = GetPhysics2DModule();
  PhysicsListNode first;
  PhysicsListNode second;
  PhysicsListNode interpolation;
  // Cleared by hand so that the 1 read below is known to come from the adding.
  module->membershipChanged = 0;
  module->AddBodyByDepth(first, nullptr);
  module->AddBodyByDepth(second, nullptr);
  EXPECT_EQ(module->bodiesByDepth[0].head.next, &second);  // the newest at the front
  EXPECT_EQ(module->bodiesByDepth[0].head.next->next, &first);
  EXPECT_EQ(module->membershipChanged, 1);
  // Adding a linked node again moves it to the front instead of entering it twice. A missing
  // transform counts as depth 0.
  module->AddBodyByDepth(first, nullptr);
  EXPECT_EQ(module->bodiesByDepth[0].head.next, &first);
  module->interpolatedBodies.Append(interpolation);
  module->RemoveBodyFromLists(first, interpolation);
  EXPECT_FALSE(first.IsLinked());
  EXPECT_TRUE(module->interpolatedBodies.Empty());
  module->RemoveBodyFromLists(first, interpolation);  // not linked: nothing
  // The node is free again after its removal and can join another list; it has one pair of links
  // and so belongs to one list at a time.
  module->AddBreakableJoint(first);
  EXPECT_EQ(module->breakableJoints.head.next, &first);
  module->RemoveBreakableJoint(first);
  EXPECT_TRUE(module->breakableJoints.Empty());
  // The node is a local, so it must leave the module's list before it goes out of scope.
  second.Unlink();
}

TEST_F(Physics2DTest, ABodyJoinsTheListOfItsTransformsDepthAndDeepBodiesTheLast) {
  // A chain of 101 transforms (parent links only): the one at index i lies i levels deep.
  std::vector<TransformComponent*> chain;
  for (int32_t i = 0; i <= 100; ++i) {
    auto* transform = static_cast<TransformComponent*>(
        CreateObjectOfType(FindTypeById(kClassIdTransformComponent), 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(transform, nullptr);
    if (!chain.empty()) transform->SetParentPointer(chain.back());
    chain.push_back(transform);
  }
  Physics2DModule* module = GetPhysics2DModule();
  PhysicsListNode twelve;
  PhysicsListNode hundred;
  PhysicsListNode sixtyThree;
  module->AddBodyByDepth(twelve, chain[12]);
  module->AddBodyByDepth(hundred, chain[100]);
  module->AddBodyByDepth(sixtyThree, chain[63]);
  EXPECT_EQ(module->bodiesByDepth[12].head.next, &twelve);
  EXPECT_EQ(module->bodiesByDepth[63].head.next, &sixtyThree);
  // Depth 100 is held to 63, the last list. It was added before the body of depth 63, and new
  // nodes go to the front, so it comes second.
  EXPECT_EQ(module->bodiesByDepth[63].head.next->next, &hundred);
  // Takes back the parent links, which were set without the parents knowing of their children, and
  // then frees the local nodes from the module's lists.
  for (TransformComponent* transform : chain) transform->SetParentPointer(nullptr);
  for (PhysicsListNode* node : {&twelve, &hundred, &sixtyThree}) node->Unlink();
}

}  // namespace
