// Query results in managed arrays, on the real runtime with the tests' engine assembly: collider
// overlaps stored as wrapper references survive forced collections, and the managed hit record is
// 48 bytes like the native one.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/events/collision_script_object.h"
#include "physics/queries/managed_query_results.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "physics/tests/system/physics_test_support.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// SetUp builds in layers and TearDown takes them apart in reverse: the entities and loose objects
// first, then the system, then the assembly with its managed side, and the object system last. The
// script classes are defined before StartObjectSystem runs. Keep both orders when adding a member.
class ManagedQueryResultsTest : public testing::Test {
 protected:
  void SetUp() override {
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    InstallCollisionScriptView();
    ASSERT_TRUE(StartObjectSystem(&RegisterPhysicsClasses));
    ASSERT_TRUE(assembly.Open("physics_managed_test"));
    manager = assembly.manager;
    system = static_cast<Physics3DSystem*>(
        CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // The overlap calls under test take no system argument, so the system made here is published
    // in the global slot.
    SetGlobalSlot(kSlotPhysics3DSystem, system);
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyObjectNow(entity);
    for (Object* object : loose) DestroyObjectNow(object);
    DestroyObjectNow(system);
    assembly.Close();
    StopObjectSystem();
  }
  // The entity goes into the list that TearDown destroys, so a test must not destroy the box or
  // its entity itself. The size is left at its default of 1 x 1 x 1, which is why a ray from y =
  // 10 travels 9.5 to a box at the origin.
  BoxCollision* NewBox(const Float3& at) {
    Entity* entity = NewPhysicsTestEntity();
    GetTransformOfEntity(entity)->SetWorldPosition(at);
    auto* box = static_cast<BoxCollision*>(AddNewComponentOfClass(entity, kClassIdBoxCollision));
    entities.push_back(entity);
    return box;
  }

  EngineAssemblyFolder assembly;
  ScriptManager* manager = nullptr;
  Physics3DSystem* system = nullptr;
  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};

// Twenty-four boxes stand 0.1 apart from x = 0 to x = 2.3, and each query volume covers them all:
// the sphere at x = 1 with radius 3 has its farthest centre 1.3 away. The arrays have 16 elements,
// so the count must stop at 16 and not report the 24 overlaps.
TEST_F(ManagedQueryResultsTest, OverlapArraysHoldWrapperReferencesThroughCollections) {
  std::vector<BoxCollision*> boxes;
  for (int i = 0; i < 24; ++i) boxes.push_back(NewBox(Float3{0.1f * static_cast<float>(i), 0.0f, 0.0f}));
  ManagedClass* colliderClass = FindManagedClass("GameEngine.dll", "GameEngine", "CollisionComponent");
  ASSERT_NE(colliderClass, nullptr);
  for (int round = 0; round < 3; ++round) {
    // The elements are wrapper references, so the element size is that of a pointer. Each round
    // starts from a new array, so no element can be left over from an earlier query.
    ManagedObject* array = NewManagedArray(colliderClass, sizeof(ManagedObject*), 16);
    ASSERT_NE(array, nullptr);
    // This collection runs while the array is still empty and the one after the query when it
    // holds wrappers, so both the array and what it refers to have to last through one.
    CollectAllGenerations();
    // Rounds 0 and 1 take the sphere and round 2 the capsule; both must fill the array under the
    // same rules.
    const uint32_t count =
        round == 2 ? OverlapCapsuleIntoManagedArray(Float3{0.0f, 0.0f, 0.0f}, Float3{3.0f, 0.0f, 0.0f}, 1.0f, array,
                                                    0xFFFFFFFFu, 0)
                   : OverlapSphereIntoManagedArray(Float3{1.0f, 0.0f, 0.0f}, 3.0f, array, 0xFFFFFFFFu, 0);
    EXPECT_EQ(count, 16u);
    CollectAllGenerations();
    for (uint32_t i = 0; i < count; ++i) {
      ManagedObject* element = nullptr;
      // The address is worked out from the element size and the index, so the size passed here
      // must match the one the array was created with.
      std::memcpy(&element, gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof element, i), sizeof element);
      ASSERT_NE(element, nullptr) << i;
      Object* native = GetNativeObjectOfWrapper(element);
      // The order of overlaps is not fixed, and 8 of the 24 boxes are left out, so the check asks
      // for membership and not for a certain box.
      EXPECT_NE(std::find(boxes.begin(), boxes.end(), native), boxes.end()) << i;
      // Asking for the box's wrapper again must give the very object in the array. A second
      // wrapper for the same box would fail here even though it led to the same native object.
      EXPECT_EQ(GetOrCreateScriptObject(native), element) << i;
    }
  }
}

TEST_F(ManagedQueryResultsTest, TheManagedHitIsTheNativeRecord) {
  BoxCollision* box = NewBox(Float3{0.0f, 0.0f, 0.0f});
  const DynamicArray<SceneQueryHit>& hits =
      system->CastRayAll(Float3{0.0f, 10.0f, 0.0f}, Float3{0.0f, -1.0f, 0.0f}, 100.0f, 0xFFFFFFFFu, 0);
  ASSERT_EQ(hits.size, 1u);
  ManagedObject* array = HitsToManagedArray(hits);
  ASSERT_NE(array, nullptr);
  // Both records are laid out alike: the hit of 48 bytes, the contact point of 36.
  ASSERT_NE(GetPhysics3DScriptClassCache(), nullptr);
  ManagedClass* hitClass = GetPhysics3DScriptClassCache()->hitClass;
  ASSERT_NE(hitClass, nullptr);
  // The reads below step by sizeof(SceneQueryHit) and use native field offsets on managed memory.
  // That holds as long as the two sizes and layouts agree, so a field added to one record has to
  // be added to the other.
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(hitClass), static_cast<int32_t>(sizeof(SceneQueryHit)));
  ManagedClass* contactClass = FindManagedClass("GameEngine.dll", "GameEngine.Physics", "ContactSample");
  ASSERT_NE(contactClass, nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(contactClass),
            static_cast<int32_t>(sizeof(ManagedContactPoint)));
  CollectAllGenerations();
  const char* element = gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(SceneQueryHit), 0);
  float distance = 0.0f;
  std::memcpy(&distance, element + offsetof(SceneQueryHit, distance), sizeof distance);
  // The ray starts at y = 10 and the top of the default box is at y = 0.5, which gives 9.5.
  EXPECT_FLOAT_EQ(distance, 9.5f);
  ManagedObject* collider = nullptr;
  // The native hit keeps a collider pointer at this offset, while the managed element keeps a
  // wrapper reference there. It therefore has to be turned back into the native object before it
  // is compared.
  std::memcpy(&collider, element + offsetof(SceneQueryHit, collider), sizeof collider);
  EXPECT_EQ(GetNativeObjectOfWrapper(collider), box);
}

}  // namespace

namespace {

TEST_F(ManagedQueryResultsTest, ThePhysicsClassCacheIsBuiltOnceAndAgainAfterEveryLoad) {
  using Slot = Physics3DScriptClassCacheSlot;
  // Counts how often the cache's build function is registered. It must stay at 1 after the reload
  // too, or one load would build the record several times.
  auto registrations = [] { return CountScriptClassCacheBuilds(&Slot::Build); };
  // The first call builds the record. This pointer is good until the assemblies are loaded again;
  // after that the test reads through Slot::Current().
  Physics3DScriptClassCache* first = GetPhysics3DScriptClassCache();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(registrations(), 1);
  // The reported lookups found theirs; the method comes with the class that declares it.
  EXPECT_NE(first->collisionClass, nullptr);
  EXPECT_NE(first->hitClass, nullptr);
  EXPECT_NE(first->contactClass, nullptr);
  ASSERT_NE(first->otherEntityNameMethod.method, nullptr);
  EXPECT_EQ(first->otherEntityNameClass, first->collisionClass);
  // Later calls look nothing up: a mark in the record stays.
  first->characterHitClass = first->hitClass;
  EXPECT_EQ(GetPhysics3DScriptClassCache()->characterHitClass, first->hitClass);
  // The assemblies unloaded and loaded again: the registered build fills a new record.
  ASSERT_EQ(manager->LoadAssemblies(), 0);
  // Current() hands out the record without building one, so a non-null answer here shows that the
  // load itself ran the registered build.
  ASSERT_NE(Slot::Current(), nullptr);
  // The new record holds the class looked up again, not the mark.
  EXPECT_NE(Slot::Current()->characterHitClass, nullptr);
  // The mark had made these two classes equal, so a difference proves that the lookups were done
  // anew.
  EXPECT_NE(Slot::Current()->characterHitClass, Slot::Current()->hitClass);
  EXPECT_NE(Slot::Current()->collisionClass, nullptr);
  EXPECT_EQ(registrations(), 1);
  FreePhysics3DScriptClassCache();
  EXPECT_EQ(Slot::Current(), nullptr);
}

}  // namespace
