/*
 * Tests the interface through which other modules use physics, and the view of a collision that
 * scripts receive. The first test pins the virtual table positions that outside callers depend on
 * and needs no running physics. The fixture tests then call the operations on live components and
 * read the results back. The last one builds a collision record by hand and reads it from both
 * sides, which shows what is swapped or negated for each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/virtual_slot.h"
#include "physics/events/collision_script_object.h"
#include "physics/system/physics_module_interface.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

class ModuleInterfaceTest : public PhysicsTest {
 protected:
  Physics3DModuleInterface physics;
};

// Every operation with a fixed place is in it, callers built against the table reaching the right
// one; our own operations fill the free places or follow the table.
TEST(ModuleInterfaceTable, OperationsWithAFixedPlaceAreInIt) {
  using I = Physics3DModuleInterface;
  // Slots are numbered in declaration order, so a virtual method inserted ahead of one of these
  // raises its slot by one and fails that row by name.
  const struct {
    const char* name;
    long slot, expected;
  } rows[] = {
      {"SetRigidBodyState", VirtualSlot(&I::SetRigidBodyState), 3},
      {"GetRigidBodyState", VirtualSlot(&I::GetRigidBodyState), 4},
      {"GetRigidBodyVelocity", VirtualSlot(&I::GetRigidBodyVelocity), 5},
      {"IsRigidBodyKinematic", VirtualSlot(&I::IsRigidBodyKinematic), 7},
      {"SetCapsuleHeight", VirtualSlot(&I::SetCapsuleHeight), 8},
      {"MakeCollisionScriptObject", VirtualSlot(&I::MakeCollisionScriptObject), 9},
      {"CreateKitMeshFromMesh", VirtualSlot(&I::CreateKitMeshFromMesh), 12},
      {"CreateHeightField", VirtualSlot(&I::CreateHeightField), 15},
      {"ReleaseConvexMesh", VirtualSlot(&I::ReleaseConvexMesh), 16},
      {"ReleaseTriangleMesh", VirtualSlot(&I::ReleaseTriangleMesh), 17},
      {"CreateKitMeshFromCookedData", VirtualSlot(&I::CreateKitMeshFromCookedData), 18},
  };
  for (const auto& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
  // CookMesh has no fixed place; it only has to come after the last fixed slot, 18.
  EXPECT_GT(VirtualSlot(&I::CookMesh), 18);
}

TEST_F(ModuleInterfaceTest, DescribesPrimitiveCollidersInWorldTerms) {
  Entity* entity = NewNode();
  GetTransformOfEntity(entity)->SetLocalScale(Float3{1.0f, 2.0f, 3.0f});
  auto* sphere = Add<SphereCollision>(entity, kClassIdSphereCollision);
  ColliderDescription out{};
  ASSERT_TRUE(physics.DescribeColliderGeometry(sphere, out));
  EXPECT_EQ(out.kind, kColliderKindSphere);
  // A sphere cannot be stretched, so the largest axis scale counts for all three sizes: scales of
  // 1, 2 and 3 give 3 each.
  EXPECT_FLOAT_EQ(out.size.x, 3.0f);
  EXPECT_FLOAT_EQ(out.size.y, 3.0f);
  EXPECT_FLOAT_EQ(out.size.z, 3.0f);
  Entity* other = NewNode();
  auto* box = Add<BoxCollision>(other, kClassIdBoxCollision);
  box->SetSize(Float3{2.0f, 4.0f, 6.0f});
  ASSERT_TRUE(physics.DescribeColliderGeometry(box, out));
  EXPECT_EQ(out.kind, kColliderKindBox);
  // The size is the full edge length, not half of it: 6 set, 6 described.
  EXPECT_FLOAT_EQ(out.size.z, 6.0f);
  Entity* third = NewNode();
  auto* capsule = Add<CapsuleCollision>(third, kClassIdCapsuleCollision);
  capsule->SetRadius(0.5f);
  capsule->SetHeight(3.0f);
  ASSERT_TRUE(physics.DescribeColliderGeometry(capsule, out));
  EXPECT_EQ(out.kind, kColliderKindCapsule);
  // x is the diameter, twice the radius of 0.5, and y is the full height.
  EXPECT_NEAR(out.size.x, 1.0f, 1e-5f);
  EXPECT_NEAR(out.size.y, 3.0f, 1e-5f);
  EXPECT_FALSE(physics.DescribeColliderGeometry(nullptr, out));
  // A component that is not a collider is refused in the same way as null.
  EXPECT_FALSE(physics.DescribeColliderGeometry(GetTransformOfEntity(entity), out));
}

TEST_F(ModuleInterfaceTest, BodyStateCapsuleHeightAndCollectedColliders) {
  Entity* root = NewNode();
  RigidBodyComponent* body = NewBody(root, PxVec3(1.0f, 2.0f, 3.0f));
  RigidBodyStateRecord state{Float3{4.0f, 5.0f, 6.0f}, Quat{0.0f, 0.0f, 0.0f, 1.0f}, Float3{1.0f, 0.0f, 0.0f},
                             Float3{0.0f, 0.0f, 0.0f}};
  // Moves the body from its starting point (1, 2, 3). The state is read back with no step in
  // between, so the write must take effect at once.
  physics.SetRigidBodyState(body, state);
  RigidBodyStateRecord read{};
  physics.GetRigidBodyState(body, read);
  EXPECT_FLOAT_EQ(read.position.y, 5.0f);
  EXPECT_FLOAT_EQ(read.linearVelocity.x, 1.0f);
  Float3 velocity;
  EXPECT_FLOAT_EQ(physics.GetRigidBodyVelocity(velocity, body).x, 1.0f);
  EXPECT_FALSE(physics.IsRigidBodyKinematic(body));
  Entity* child = NewNode(root);
  auto* capsule = Add<CapsuleCollision>(child, kClassIdCapsuleCollision);
  physics.SetCapsuleHeight(capsule, 2.0f);
  EXPECT_EQ(capsule->GetHeight(), 2.0f);
  auto* disabled = Add<BoxCollision>(child, kClassIdBoxCollision);
  disabled->SetEnabled(false);
  DynamicArray<Component*> colliders;
  colliders.tag = kMemoryTagDefault;
  physics.CollectColliders(root, false, true, colliders);
  // The search goes down from the root into its child. With the last argument true, the disabled
  // box is counted along with the capsule; the third collider is not added in this test but comes
  // with the helpers' nodes.
  EXPECT_EQ(colliders.size, 3u);
  colliders.Clear();
  physics.CollectColliders(root, false, false, colliders);
  // One fewer: the disabled box is left out.
  EXPECT_EQ(colliders.size, 2u);
  colliders.FreeStorage();
  Float3 gravity;
  physics.GetGravity(gravity);
  EXPECT_FLOAT_EQ(gravity.y, system->GetGravity().y);
}

TEST_F(ModuleInterfaceTest, TheScriptViewSwapsSidesOfACollisionRecord) {
  Entity* a = NewNode();
  auto* first = Add<BoxCollision>(a, kClassIdBoxCollision);
  Entity* b = NewNode();
  auto* second = Add<BoxCollision>(b, kClassIdBoxCollision);
  // The normal is stored as side 0 sees it.
  const ContactPointRecord contact{{first, second}, Float3{1.0f, 2.0f, 3.0f}, Float3{0.0f, 1.0f, 0.0f}, -0.25f};
  CollisionRecord record{};
  record.colliders[0] = first;
  record.colliders[1] = second;
  record.relativeVelocity = Float3{0.0f, -3.0f, 0.0f};
  // The record only points at the contact, so the contact must outlive each read through it.
  record.contacts = &contact;
  record.contactCount = 1;
  record.side = 0;
  ManagedContactPoint own = ContactForSide(record, 0);
  EXPECT_EQ(own.thisColliderId, first->GetObjectId());
  EXPECT_EQ(own.otherColliderId, second->GetObjectId());
  EXPECT_EQ(own.normal.y, 1.0f);
  // The stored velocity is as side 1 sees it, the opposite of the normal: side 0 gets -3 negated
  // to 3, and side 1 gets -3 as stored.
  EXPECT_EQ(RelativeVelocityForSide(record).y, 3.0f);
  record.side = 1;
  own = ContactForSide(record, 0);
  EXPECT_EQ(own.thisColliderId, second->GetObjectId());
  EXPECT_EQ(own.otherColliderId, first->GetObjectId());
  // For side 1 the ids trade places and the normal turns round, while the separation is the same
  // from both sides.
  EXPECT_EQ(own.normal.y, -1.0f);
  EXPECT_EQ(own.separation, -0.25f);
  EXPECT_EQ(RelativeVelocityForSide(record).y, -3.0f);
  // The managed layout: point 0-11, normal 12-23, own id 24-27, other id 28-31, separation 32-35.
  EXPECT_EQ(offsetof(ManagedContactPoint, normal), 12u);
  EXPECT_EQ(offsetof(ManagedContactPoint, thisColliderId), 24u);
  EXPECT_EQ(offsetof(ManagedContactPoint, otherColliderId), 28u);
  EXPECT_EQ(offsetof(ManagedContactPoint, separation), 32u);
  // A null collider gives id 0.
  const ContactPointRecord lone{{first, nullptr}, Float3{}, Float3{}, 0.0f};
  record.contacts = &lone;
  EXPECT_EQ(ContactForSide(record, 0).thisColliderId, 0);
}

}  // namespace
