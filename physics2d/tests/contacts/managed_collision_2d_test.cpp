// The 2D collision's script view and its class cache on the real runtime (the engine assembly
// loaded by a script manager), on the fixed-step fixture's scene.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/text/core_string.h"
#include "physics2d/contacts/collision_script_object_2d.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Adds a loaded engine assembly to the fixed-step scene. The assembly opens after the scene is up
// and closes before it is torn down, so the components that script objects wrap exist for as long
// as the runtime is in use.
class ManagedCollision2DTest : public FixedStep2DTest {
 protected:
  void SetUp() override {
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    FixedStep2DTest::SetUp();
    // A failure here skips the test body but not TearDown, so Close also has to cope with an
    // assembly that did not open.
    ASSERT_TRUE(assembly.Open("physics2d_managed_test"));
    // Borrowed from the assembly folder; not to be used after Close.
    manager = assembly.manager;
  }
  void TearDown() override {
    assembly.Close();
    FixedStep2DTest::TearDown();
  }

  // Copies the bytes because the address is a plain position inside a managed object or array
  // element, not a known Float2 object.
  static Float2 ReadFloat2(const char* address) {
    Float2 value;
    std::memcpy(&value, address, sizeof value);
    return value;
  }
  static ManagedObject* ReadReference(const char* address) {
    ManagedObject* value;
    std::memcpy(&value, address, sizeof value);
    return value;
  }

  EngineAssemblyFolder assembly;
  ScriptManager* manager = nullptr;
};

TEST_F(ManagedCollision2DTest, TheScriptCollisionShowsTheOtherSideAndItsContactsThroughACollection) {
  RigidBodyComponent2D* bodyA = NewBox(Float3{0.0f, 20.0f, 0.0f});
  RigidBodyComponent2D* bodyB = NewBox(Float3{0.9f, 20.0f, 0.0f});
  auto* colliderA = static_cast<CollisionComponent2D*>(FindComponentOfType(bodyA->GetOwner(), &BoxCollision2D::typeInfo));
  auto* colliderB = static_cast<CollisionComponent2D*>(FindComponentOfType(bodyB->GetOwner(), &BoxCollision2D::typeInfo));
  bodyA->GetOwner()->SetName("SquareA");
  bodyB->GetOwner()->SetName("SquareB");
  // Filled by hand, so the expected script values follow from known numbers and no contact or step
  // is needed.
  ContactPairRecord2D record{};
  record.rigidBodyA = bodyA;
  record.rigidBodyB = bodyB;
  record.colliderA = colliderA;
  record.colliderB = colliderB;
  record.pointCount = 2;
  record.worldContacts.normal = Float2{1.0f, 0.0f};
  // The points differ only in y, which is why the loop below compares y to catch swapped points.
  record.worldContacts.points[0] = Float2{0.45f, 20.4f};
  record.worldContacts.points[1] = Float2{0.45f, 19.6f};
  record.relativeVelocity = Float2{-2.0f, 0.5f};
  record.contactEnabled = 1;
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(classes->collisionClass, nullptr);
  // The element holds two references: its size is the runtime's, not four-byte references'.
  EXPECT_EQ(classes->contactSize, 4 * sizeof(float) + 2 * sizeof(void*));

  struct View {
    uint8_t fromA;
    Object* body;
    Object* collider;
    Object* self;
    // The record is stored as seen from B, and A's view reverses it. The normal (1, 0) and
    // velocity (-2, 0.5) stay as they are for B and become (-1, 0) and (2, -0.5) for A.
    float sign;
  };
  for (const View& view : {View{1, bodyB, colliderB, colliderA, -1.0f}, View{0, bodyA, colliderA, colliderB, 1.0f}}) {
    SCOPED_TRACE(static_cast<int>(view.fromA));
    record.viewFromA = view.fromA;
    ManagedObject* collision = ContactPairTracker2D::BuildScriptCollision(&record);
    ASSERT_NE(collision, nullptr);
    // The handle keeps the new object reachable during the forced collection, and the pointer is
    // fetched from it again afterwards. References the collision does not properly hold would show
    // up in the checks that follow.
    const uint32_t handle = CreateScriptObjectHandle(collision);
    CollectAllGenerations();
    collision = GetScriptObjectFromHandle(handle);
    // Compares identity: the field must hold the very wrapper that the engine object already has,
    // not an equal copy.
    EXPECT_EQ(ReadManagedFieldReference(collision, classes->rigidbodyField), GetOrCreateScriptObject(view.body));
    EXPECT_EQ(ReadManagedFieldReference(collision, classes->colliderField), GetOrCreateScriptObject(view.collider));
    const Float2 velocity = ReadFloat2(ManagedFieldAddress(collision, classes->relativeVelocityField));
    EXPECT_EQ(velocity.x, -2.0f * view.sign);
    EXPECT_EQ(velocity.y, 0.5f * view.sign);
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(ManagedFieldAddress(collision, classes->contactEnabledField)), 1);
    ManagedObject* contacts = ReadManagedFieldReference(collision, classes->contactsField);
    // The length follows pointCount.
    ASSERT_EQ(GetManagedArrayLength(contacts), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const char* element = ManagedArrayElementAddress(contacts, i, classes->contactSize);
      // The runtime counts field offsets from the start of an object with its header, but array
      // elements are stored without one. A field whose offset equals the header size therefore
      // lies at byte 0 of the element.
      auto at = [element](ManagedField* field) {
        return element + gScriptRuntimeApi.RuntimeFieldGetOffset(field) - kManagedObjectHeaderSize;
      };
      EXPECT_EQ(ReadFloat2(at(classes->pointField)).y, record.worldContacts.points[i].y) << i;
      EXPECT_EQ(ReadFloat2(at(classes->normalField)).x, view.sign) << i;
      // Each contact names both sides: the other collider here, and the receiver's own collider in
      // the self field.
      EXPECT_EQ(ReadReference(at(classes->contactColliderField)), GetOrCreateScriptObject(view.collider)) << i;
      EXPECT_EQ(ReadReference(at(classes->selfField)), GetOrCreateScriptObject(view.self)) << i;
    }
    // The binding names the other collider's Entity.
    CoreString name;
    ManagedStringToCoreString(name, CollisionOtherEntityName2D(collision));
    EXPECT_STREQ(name.CStr(), view.collider == colliderB ? "SquareB" : "SquareA");
    ReleaseScriptObjectHandle(handle);
  }
}

TEST_F(ManagedCollision2DTest, ACastHitCarriesTheCollidersWrapperWhereTheManagedHitKeepsIt) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 20.0f, 0.0f});
  auto* collider = static_cast<CollisionComponent2D*>(FindComponentOfType(body->GetOwner(), &BoxCollision2D::typeInfo));
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(classes->castHitColliderField, nullptr);
  // On this runtime the managed hit has the engine record's layout: 40 bytes, the reference last.
  EXPECT_EQ(gScriptRuntimeApi.RuntimeFieldGetOffset(classes->castHitColliderField) - kManagedObjectHeaderSize,
            offsetof(CastHit2D, hitCollider));
  CastHit2D hit{{1.0f, 2.0f}, {3.0f, 4.0f}, {0.0f, 1.0f}, 5.0f, 0.5f, collider};
  // Works in place: the engine pointer in hitCollider is overwritten by a managed reference, so
  // the field must not be used as an engine collider afterwards.
  ConvertHitColliderToScript(hit);
  EXPECT_EQ(ReadReference(reinterpret_cast<const char*>(&hit) + offsetof(CastHit2D, hitCollider)),
            GetOrCreateScriptObject(collider));
  // The conversion leaves the other fields of the hit alone.
  EXPECT_EQ(hit.travel, 5.0f);
  // A cast that hit nothing has a null collider, which must stay null and not gain a wrapper.
  CastHit2D missed{};
  ConvertHitColliderToScript(missed);
  EXPECT_EQ(missed.hitCollider, nullptr);
}

TEST_F(ManagedCollision2DTest, TheBindingsCacheIsBuiltOnceAndAgainAfterEveryLoad) {
  using Slot = Physics2DScriptClassCacheSlot;
  // Counts how often the slot's build function is registered, not how often it has run.
  auto registrations = [] { return CountScriptClassCacheBuilds(&Slot::Build); };
  Physics2DScriptClassCache* first = GetPhysics2DBindingsClassCache();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(registrations(), 1);
  ASSERT_NE(first->contactClass, nullptr);
  // Later calls look nothing up: a mark in the record stays.
  first->contactSize = 12345;
  EXPECT_EQ(GetPhysics2DBindingsClassCache()->contactSize, 12345u);
  // The assemblies unloaded and loaded again: the registered build fills a new record.
  ASSERT_EQ(manager->LoadAssemblies(), 0);
  // Asks the slot directly, because the getter could build the record on demand and hide a build
  // that did not run after the load.
  ASSERT_NE(Slot::Current(), nullptr);
  // The mark 12345 is gone and the real size is back: with eight-byte references, 16 bytes of
  // floats and 16 of references make 32.
  EXPECT_EQ(Slot::Current()->contactSize, 4 * sizeof(float) + 2 * sizeof(void*));
  EXPECT_NE(Slot::Current()->collisionClass, nullptr);
  // The reload ran the existing registration and did not add another.
  EXPECT_EQ(registrations(), 1);
  FreePhysics2DBindingsClassCache();
  EXPECT_EQ(Slot::Current(), nullptr);
}

}  // namespace
