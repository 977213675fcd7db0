/*
 * Builds mesh colliders inside a running physics module and checks which kit mesh each one ends up
 * with: the one cached on the Mesh, a private one, or none. Most tests make a small mesh, attach a
 * collider to a node and read the kit shape back through its geometry, flags and reference count.
 * The collisionCache of the Mesh is the shared state: colliders that need no baking take their kit
 * mesh from it, and a change or release of the mesh empties it. Reports are counted by a
 * ReportCapture that must be in place before the call expected to report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/device_types.h"
#include "objects/core/object_ids.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_module_interface.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cooking.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

// The half angle makes this a unit quaternion, provided axis has length 1; angle is in radians.
// For 0.6 about Z it gives z = sin 0.3 = 0.296 and w = cos 0.3 = 0.955, and an angle of 0 gives
// the identity.
Quat TurnAbout(const Float3& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

class MeshCollisionTest : public PhysicsTest {
 protected:
  void SetUp() override {
    // The mesh class is defined before the base fixture and the module start, and TearDown undoes
    // the three steps in reverse. If this assertion fails, SetUp returns here and the test body is
    // skipped.
    ASSERT_TRUE(DefineMeshClass());
    PhysicsTest::SetUp();
    StartPhysicsModule(nullptr);
  }
  void TearDown() override {
    StopPhysicsModule(nullptr);
    PhysicsTest::TearDown();
    UndefineMeshClass();
  }
  // A unit box of eight corners and twelve triangles.
  Mesh* NewBoxMesh() {
    std::vector<Float3> points;
    for (int i = 0; i < 8; ++i) {
      // The three low bits of i choose the signs of x, y and z, so corner 5 (binary 101) is (0.5,
      // -0.5, 0.5) and corner 0 is (-0.5, -0.5, -0.5).
      points.push_back(Float3{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    }
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_TRUE(mesh->SetVertices(points.data(), static_cast<uint32_t>(points.size())));
    // Two triangles per face, wound so that the right-hand normal points outward: 0, 2, 1 lies on
    // the z = -0.5 side and its normal is -z. Twelve triangles of three corners make the 36
    // indices passed below.
    const uint16_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    EXPECT_TRUE(mesh->SetSubMeshCount(1, false));
    EXPECT_TRUE(mesh->SetIndices16(indices, 36, 0, kTopologyTriangles, true));
    return mesh;
  }
  static GlobalObjectId IdOf(Mesh* mesh) { return static_cast<GlobalObjectId>(mesh->GetObjectId()); }

  MeshCollision* NewCollider(Entity* entity, Mesh* mesh, bool convex) {
    auto* collider = Add<MeshCollision>(entity, kClassIdMeshCollision);
    EXPECT_NE(collider, nullptr);
    // The convex flag goes in before the mesh, so that when the mesh arrives the collider already
    // knows which kind of geometry it has to make.
    collider->SetConvex(convex);
    collider->SetMesh(IdOf(mesh));
    return collider;
  }
  // Null stands for no shape as well as for a shape that is not convex, so one check covers both.
  // The caller's scale is written only on success.
  static PxConvexMesh* ConvexOf(const MeshCollision* collider, PxVec3* scale = nullptr) {
    PxConvexMesh* mesh = nullptr;
    PxVec3 s;
    if (collider->GetShape() == nullptr || !collider->GetShape()->getConvexMeshGeometry(mesh, s)) return nullptr;
    if (scale != nullptr) *scale = s;
    return mesh;
  }
};

TEST_F(MeshCollisionTest, CollidersUnderAxisScalesShareTheMeshsKitMeshWhichOutlivesEachOfThem) {
  Mesh* mesh = NewBoxMesh();
  Entity* first = NewNode();
  Entity* second = NewNode();
  GetTransformOfEntity(first)->SetLocalScale(Float3{2.0f, 2.0f, 2.0f});
  // Rotation and scale sit on the same node, so the scale acts along the mesh's own axes before
  // the turn and no shear arises. Sheared axes need a scale on a parent, as in the next test.
  GetTransformOfEntity(second)->SetLocalRotation(TurnAbout(Float3{0, 1, 0}, 0.7f));
  GetTransformOfEntity(second)->SetLocalScale(Float3{1.0f, 3.0f, 2.0f});
  MeshCollision* a = NewCollider(first, mesh, true);
  MeshCollision* b = NewCollider(second, mesh, true);
  PxVec3 scaleA;
  PxVec3 scaleB;
  PxConvexMesh* kitA = ConvexOf(a, &scaleA);
  ASSERT_NE(kitA, nullptr);
  EXPECT_EQ(ConvexOf(b, &scaleB), kitA);
  // The same pointer in both shapes and in the cache proves that the second collider did not cook
  // again.
  EXPECT_EQ(mesh->collisionCache.convexShape, kitA);
  EXPECT_TRUE(a->UsesSharedKitMesh());
  EXPECT_TRUE(b->UsesSharedKitMesh()) << "a rotated axis scale is no shear: the geometry carries it";
  EXPECT_NEAR(scaleA.x, 2.0f, 1e-5f);
  EXPECT_NEAR(scaleB.y, 3.0f, 1e-5f);
  EXPECT_NEAR(scaleB.z, 2.0f, 1e-5f);
  EXPECT_EQ(kitA->getReferenceCount(), 3u) << "the mesh's own and one per shape";

  DestroyComponentNow(a);
  // The shape of the destroyed collider gives back its one reference, 3 to 2, while the cache and
  // the other shape keep theirs.
  EXPECT_EQ(kitA->getReferenceCount(), 2u);
  EXPECT_EQ(ConvexOf(b), kitA);
  // A data change drops the mesh's copy; the shape keeps its own until it is rebuilt.
  const Float3 moved[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  ASSERT_TRUE(mesh->SetVertices(moved, 8));
  EXPECT_EQ(mesh->collisionCache.convexShape, nullptr);
  EXPECT_EQ(kitA->getReferenceCount(), 1u);
  // Changing the vertices only marks the collider dirty. Its old shape is now the sole owner of
  // the old kit mesh, hence the count of 1 above.
  EXPECT_TRUE(b->IsDirty());
  // Setting the same mesh again is enough to rebuild a dirty collider, which fills the cache with
  // a new kit mesh.
  b->SetMesh(IdOf(mesh));
  ASSERT_NE(ConvexOf(b), nullptr);
  EXPECT_EQ(ConvexOf(b), mesh->collisionCache.convexShape);
  // Squaring x drops its sign, since cooking a hull need not keep the corner order. Each new
  // corner has x of 1 or -1 and so gives 1, where the old box would give 0.25.
  EXPECT_NEAR(ConvexOf(b)->getVertices()[0].x * ConvexOf(b)->getVertices()[0].x, 1.0f, 1e-4f);
}

TEST_F(MeshCollisionTest, ShearedMirroredOrInflatedCollidersCookPrivateMeshesReleasedWithTheShape) {
  // One way to need baked vertices. The child hangs under the parent, childTurn is in radians
  // about Z, and triangles picks a triangle mesh instead of a convex one.
  struct Case {
    const char* what;
    Float3 parentScale;
    Float3 childScale;
    float childTurn;
    bool inflate;
    bool triangles;
  };
  const Case cases[] = {
      {"rotated under a non-uniform scale", {2, 1, 1}, {1, 1, 1}, 0.6f, false, false},
      {"mirrored", {1, 1, 1}, {-1, 1, 1}, 0.0f, false, true},
      {"inflated", {1, 1, 1}, {1, 1, 1}, 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh* mesh = NewBoxMesh();
    Entity* parent = NewNode();
    Entity* child = NewNode(parent);
    GetTransformOfEntity(parent)->SetLocalScale(c.parentScale);
    GetTransformOfEntity(child)->SetLocalRotation(TurnAbout(Float3{0, 0, 1}, c.childTurn));
    GetTransformOfEntity(child)->SetLocalScale(c.childScale);
    auto* collider = Add<MeshCollision>(child, kClassIdMeshCollision);
    collider->SetConvex(!c.triangles);
    collider->SetInflate(c.inflate);
    collider->SetMesh(IdOf(mesh));
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->UsesSharedKitMesh());
    // A private mesh must not enter the cache, or a plain collider on the same mesh would pick up
    // vertices baked for another transform.
    EXPECT_EQ(mesh->collisionCache.convexShape, nullptr);
    EXPECT_EQ(mesh->collisionCache.triangleMeshShape, nullptr);
    PxVec3 scale;
    if (c.triangles) {
      PxTriangleMesh* kit = nullptr;
      ASSERT_TRUE(collider->GetShape()->getTriangleMeshGeometry(kit, scale));
      // Mirroring one axis reverses the winding of each triangle, so the kit is told to flip the
      // normals. Eight corners fit 16-bit indices.
      EXPECT_EQ(kit->getFlags(), PxMeshFlag::eFLIPNORMALS | PxMeshFlag::e16_BIT_INDICES);
      EXPECT_EQ(kit->getReferenceCount(), 2u);
      // Corner 0 starts at x = -0.5, and the scale of -1 takes it to 0.5.
      EXPECT_NEAR(kit->getVertices()[0].x, 0.5f, 1e-5f) << "the mirror is baked in";
    } else {
      PxConvexMesh* kit = ConvexOf(collider, &scale);
      ASSERT_NE(kit, nullptr);
      EXPECT_EQ(kit->getReferenceCount(), 2u);
      float widest = 0.0f;
      for (uint32_t i = 0; i < kit->getNbVertices(); ++i) widest = std::max(widest, std::fabs(kit->getVertices()[i].x));
      // Unbaked corners reach exactly 0.5 in x, so anything beyond the small margin must come from
      // the baking.
      EXPECT_GT(widest, 0.5f + 1e-3f) << "sheared wider or inflated";
    }
    // The transform's scale is already in the vertices; passing it to the geometry as well would
    // apply it twice.
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
    DestroyComponentNow(collider);
  }
}

TEST_F(MeshCollisionTest, TriangleMeshOnAMovingBodyWaitsWithOneWarningUntilTheBodyTurnsKinematic) {
  // Messages that are reported once are remembered across tests, so an earlier test could
  // otherwise swallow the warning counted here.
  ClearReportedMessageSet();
  Mesh* mesh = NewBoxMesh();
  Entity* entity = NewNode();
  // The body comes first, so the collider meets a moving body from the start and has to wait.
  auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
  MeshCollision* collider = NewCollider(entity, mesh, false);
  EXPECT_EQ(collider->GetShape(), nullptr);
  // Being linked in the pending list is what lets the next step find the collider and warn about
  // it.
  EXPECT_TRUE(collider->GetPendingWarning().node.IsLinked());
  {
    ReportCapture reports;
    SimulatePhysicsStep(system, 0.02f);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find("not kinematic"), std::string::npos);
    // A second step adds no report: the count stays at 1 although the collider still has no shape.
    SimulatePhysicsStep(system, 0.02f);
    EXPECT_EQ(reports.Count(), 1u);
  }
  body->SetKinematic(true);
  // The switch to kinematic builds the shape at once, with no step in between.
  ASSERT_NE(collider->GetShape(), nullptr);
  EXPECT_EQ(collider->GetShape()->getGeometryType(), PxGeometryType::eTRIANGLEMESH);
  EXPECT_EQ(collider->GetOwningBody(), body);
  EXPECT_NE(collider->GetShape()->getFlags() & PxShapeFlag::eSIMULATION_SHAPE, 0u);
  // Back to moving: the shape goes before the switch.
  body->SetKinematic(false);
  EXPECT_EQ(collider->GetShape(), nullptr);
  EXPECT_TRUE(collider->GetPendingWarning().node.IsLinked());
  // Only the shape is gone; the cooked triangle mesh stays in the mesh's cache.
  EXPECT_NE(mesh->collisionCache.triangleMeshShape, nullptr);
}

TEST_F(MeshCollisionTest, TriggerNeedsConvexAndTheMeshsUnloadingRemovesTheShape) {
  Mesh* mesh = NewBoxMesh();
  Entity* entity = NewNode();
  MeshCollision* collider = NewCollider(entity, mesh, false);
  // With no body on the entity the collider is static, so a triangle mesh is allowed here without
  // waiting.
  ASSERT_NE(collider->GetShape(), nullptr) << "a static triangle mesh";
  {
    ReportCapture reports;
    // A trigger on a triangle mesh is refused: one report, and the flag stays false.
    collider->SetTriggerFlag(true);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_FALSE(collider->GetTriggerFlag());
  }
  collider->SetConvex(true);
  collider->SetTriggerFlag(true);
  EXPECT_TRUE(collider->GetTriggerFlag());
  {
    ReportCapture reports;
    // The rule holds from the other side too. While the collider is a trigger, leaving convex is
    // refused, so the two flags never reach the forbidden pair in either order.
    collider->SetConvex(false);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(collider->GetConvex());
  }
  // A width below the minimum is raised to kMinSkinWidth, not rejected.
  collider->SetSkinWidth(-3.0f);
  EXPECT_EQ(collider->GetSkinWidth(), kMinSkinWidth);
  ASSERT_NE(collider->GetShape(), nullptr);
  // Releasing the mesh's resources also reaches the colliders that use it: the shape goes, and
  // then nothing is left in the cache.
  mesh->ReleaseDeviceResources();
  EXPECT_EQ(collider->GetShape(), nullptr);
  EXPECT_EQ(mesh->collisionCache.convexShape, nullptr);
}

TEST_F(MeshCollisionTest, TheModuleInterfaceNamesTheMeshOfAMeshCollider) {
  Mesh* mesh = NewBoxMesh();
  Entity* entity = NewNode();
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{1.0f, 2.0f, 3.0f});
  GetTransformOfEntity(entity)->SetLocalScale(Float3{2.0f, -1.0f, 1.0f});
  MeshCollision* collider = NewCollider(entity, mesh, true);
  Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
  ASSERT_NE(physics, nullptr);
  EXPECT_EQ(physics->GetMeshColliderMeshReference(collider), IdOf(mesh));
  // A component that is not a mesh collider yields id 0 instead of being misread as one.
  EXPECT_EQ(physics->GetMeshColliderMeshReference(GetTransformOfEntity(entity)), 0);
  ColliderDescription description{};
  ASSERT_TRUE(physics->DescribeColliderGeometry(collider, description));
  EXPECT_EQ(description.kind, kColliderKindMesh);
  EXPECT_EQ(description.meshReference, IdOf(mesh));
  EXPECT_FLOAT_EQ(description.centre.y, 2.0f);
  // The size is free of the mirror's sign: a box of height 1 under a y scale of -1 is still 1
  // high. The centre is the node's position, as the box is centred on its origin.
  EXPECT_FLOAT_EQ(description.size.y, 1.0f);
}

TEST_F(MeshCollisionTest, AnUnreadableMeshThatNeedsBakingIsReportedAndMakesNoShape) {
  Mesh* mesh = NewBoxMesh();
  // Cleared only after NewBoxMesh has filled in the vertices and indices.
  mesh->isReadable = 0;
  Entity* entity = NewNode();
  // The negative scale forces baking, which has to read the vertices. A plain positive scale would
  // not put the collider on this path.
  GetTransformOfEntity(entity)->SetLocalScale(Float3{1.0f, -2.0f, 1.0f});
  ReportCapture reports;
  MeshCollision* collider = NewCollider(entity, mesh, true);
  EXPECT_EQ(collider->GetShape(), nullptr);
  ASSERT_GE(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("not readable"), std::string::npos);
}

// Cooking drops triangles without area, so the kit numbers the rest anew: hits name the source
// mesh's triangle through the cooked mesh's remap table, both in scene queries and in the
// collider's own ray test.
TEST_F(MeshCollisionTest, TriangleMeshHitsNameTheSourceTriangleAfterADroppedOne) {
  // Corner 4 sits on corner 0 (welded), so triangle 0 has no area; 1 and 2 make a unit quad at y 0.
  const Float3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 0, 0}};
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_TRUE(mesh->SetVertices(points, 5));
  // Triangle 0 uses corners 0, 4 and 1, two of them at the same point. Triangles 1 and 2 split the
  // quad along the line x + z = 1 and face up, towards the rays.
  const uint16_t indices[] = {0, 4, 1, 0, 2, 1, 1, 2, 3};
  ASSERT_TRUE(mesh->SetSubMeshCount(1, false));
  ASSERT_TRUE(mesh->SetIndices16(indices, 9, 0, kTopologyTriangles, true));
  MeshCollision* collider = NewCollider(NewNode(), mesh, false);
  ASSERT_NE(collider->GetShape(), nullptr);
  PxTriangleMesh* kit = nullptr;
  PxVec3 scale;
  ASSERT_TRUE(collider->GetShape()->getTriangleMeshGeometry(kit, scale));
  // Two of three triangles remain, so the kit's own numbers are 0 and 1 where the source has 1 and
  // 2.
  ASSERT_EQ(kit->getNbTriangles(), 2u);
  struct Case {
    float x, z;
    int32_t face;
  };
  // At (0.2, 0.2) the sum x + z is 0.4, on corner 0's side of the diagonal and so in source
  // triangle 1. At (0.8, 0.8) it is 1.6, in triangle 2. Without the remap the answers could only
  // be 0 and 1.
  for (const Case& c : {Case{0.2f, 0.2f, 1}, Case{0.8f, 0.8f, 2}}) {
    const Float3 origin{c.x, 5.0f, c.z};
    SceneQueryHit hit{};
    ASSERT_TRUE(system->CastRay(origin, Float3{0, -1, 0}, 100.0f, hit, 0xFFFFFFFFu, 0));
    EXPECT_EQ(hit.faceIndex, c.face) << c.x;
    SceneQueryHit own{};
    ASSERT_TRUE(collider->IntersectRay(origin, Float3{0, -1, 0}, 100.0f, own));
    EXPECT_EQ(own.faceIndex, c.face) << c.x;
  }
  DestroyComponentNow(collider);
}

}  // namespace
