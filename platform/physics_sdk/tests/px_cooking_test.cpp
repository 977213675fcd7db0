/*
 * Tests the path from raw points and triangles through cooking to a byte stream, and from that
 * stream to convex and triangle meshes. An in-memory stream takes the cooked bytes and hands them
 * to the physics object, which lets a test cut or patch them in between. Several tests note the
 * allocator's live count first and compare it after the last release, so a lost reference or a
 * leak on a refused load shows up. The last test puts both kinds of mesh into a scene and checks
 * contact, scaling, reference counts and ray hits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Writing appends at the end while reading advances its own position, which is not rewound, so the
// cooked bytes can be read through once.
class VectorStream : public PxOutputStream, public PxInputStream {
 public:
  uint32_t write(const void* source, uint32_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(source);
    data.insert(data.end(), bytes, bytes + count);
    return count;
  }
  uint32_t read(void* destination, uint32_t count) override {
    const size_t left = data.size() - position;
    // A read past the end is shortened, and the returned count tells the reader so; at the end it
    // returns 0. The truncation cases below depend on this.
    if (count > left) count = static_cast<uint32_t>(left);
    std::memcpy(destination, data.data() + position, count);
    position += count;
    return count;
  }
  std::vector<uint8_t> data;
  size_t position = 0;
};

// The description only points into the caller's vector, so the points must outlive its use. A
// temporary vector is fine within a single cook call, as it lives until the full expression ends.
PxConvexMeshDesc ConvexOf(const std::vector<PxVec3>& points, uint32_t flags = PxConvexFlag::eCOMPUTE_CONVEX) {
  PxConvexMeshDesc description;
  description.points = PxBoundedData{sizeof(PxVec3), points.data(), static_cast<uint32_t>(points.size())};
  description.flags = flags;
  return description;
}

// Bits 0, 1 and 2 of i choose the signs of x, y and z, so i = 5 gives (+, -, +). The two extra
// points are inside for a half size above 0.3, and a correct hull leaves them out.
std::vector<PxVec3> CubeWithInside(float half) {
  std::vector<PxVec3> points;
  for (int i = 0; i < 8; ++i) {
    points.emplace_back((i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half);
  }
  points.emplace_back(0.1f, 0.2f, -0.3f);
  points.emplace_back(0.0f, 0.0f, 0.0f);
  return points;
}

struct CookingFixture : PhysicsFixture {
  PxCooking* cooking = PxCreateCooking(PX_PHYSICS_VERSION, *foundation, PxCookingParams(PxTolerancesScale()));
  // The cooking object was built from the base fixture's foundation. This destructor body runs
  // before the base is destroyed, so the foundation still exists here.
  ~CookingFixture() {
    if (cooking != nullptr) cooking->release();
  }
};

TEST(PxCooking, ConvexHullKeepsCornersDropsInsidePointsAndBoundsEveryPoint) {
  CookingFixture fixture;
  // Taken after the fixture is complete, so its own allocations are not counted against the mesh.
  const int64_t baseline = fixture.allocator.live.load();
  const std::vector<PxVec3> points = CubeWithInside(1.0f);
  VectorStream stream;
  ASSERT_TRUE(fixture.cooking->cookConvexMesh(ConvexOf(points), stream));
  PxConvexMesh* mesh = fixture.physics->createConvexMesh(stream);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->getNbVertices(), 8u);
  // A cube needs six planes; more are accepted, as a face may be kept as several coplanar pieces.
  EXPECT_GE(mesh->getNbPlanes(), 6u);
  for (const PxVec3& p : points) {
    for (uint32_t f = 0; f < mesh->getNbPlanes(); ++f) {
      const PxHullPlane& plane = mesh->getPlanes()[f];
      // Normals point outward, so a point inside or on the hull gives a value of at most zero. For
      // the face x = 1 the plane is (1, 0, 0) with d = -1: a corner gives 0 and the inner point
      // with x = 0.1 gives -0.9.
      EXPECT_LE(plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z + plane.d, 1e-4f);
    }
  }
  for (uint32_t v = 0; v < mesh->getNbVertices(); ++v) EXPECT_NEAR(std::fabs(mesh->getVertices()[v].x), 1.0f, 1e-5f);
  ASSERT_NE(mesh->getBulletShape(), nullptr);
  mesh->release();
  EXPECT_EQ(fixture.allocator.live.load(), baseline);
}

TEST(PxCooking, InflationPushesThePlanesOutByTheSkinWidth) {
  CookingFixture fixture;
  PxCookingParams params = fixture.cooking->getParams();
  // The width takes effect only together with the inflate flag passed to the cook call below.
  params.skinWidth = 0.25f;
  fixture.cooking->setParams(params);
  const std::vector<PxVec3> points = CubeWithInside(1.0f);
  VectorStream stream;
  ASSERT_TRUE(fixture.cooking->cookConvexMesh(ConvexOf(points, PxConvexFlag::eCOMPUTE_CONVEX | PxConvexFlag::eINFLATE_CONVEX),
                                              stream));
  PxConvexMesh* mesh = fixture.physics->createConvexMesh(stream);
  ASSERT_NE(mesh, nullptr);
  for (uint32_t v = 0; v < mesh->getNbVertices(); ++v) {
    const PxVec3& p = mesh->getVertices()[v];
    // Moving the three planes that meet at a corner by 0.25 each takes it from 1 to 1.25 on every
    // axis. Moving the corner itself by 0.25 along its diagonal would give only about 1.144.
    EXPECT_NEAR(std::fabs(p.x), 1.25f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.y), 1.25f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.z), 1.25f, 1e-4f);
  }
  for (uint32_t f = 0; f < mesh->getNbPlanes(); ++f) EXPECT_NEAR(mesh->getPlanes()[f].d, -1.25f, 1e-4f);
  mesh->release();
}

TEST(PxCooking, HullOfManyPointsIsLimitedToTheVertexLimitAndStillHoldsThemNearly) {
  CookingFixture fixture;
  std::vector<PxVec3> points;
  for (int i = 0; i < 2000; ++i) {
    // A spiral over the unit sphere: every point is a hull vertex.
    const float y = 1.0f - 2.0f * (i + 0.5f) / 2000.0f;
    // The half-step in y keeps it between -0.9995 and 0.9995, so r does not reach zero and no
    // point falls on a pole.
    const float r = std::sqrt(1.0f - y * y);
    const float a = 2.39996323f * static_cast<float>(i);
    points.emplace_back(r * std::cos(a), y, r * std::sin(a));
  }
  VectorStream stream;
  ASSERT_TRUE(fixture.cooking->cookConvexMesh(ConvexOf(points), stream));
  PxConvexMesh* mesh = fixture.physics->createConvexMesh(stream);
  ASSERT_NE(mesh, nullptr);
  EXPECT_LE(mesh->getNbVertices(), kMaxHullVertexLimit);
  // The lower bound keeps a hull that is far too coarse from passing merely because it respects
  // the limit.
  EXPECT_GT(mesh->getNbVertices(), 200u);
  for (const PxVec3& p : points) {
    for (uint32_t f = 0; f < mesh->getNbPlanes(); ++f) {
      const PxHullPlane& plane = mesh->getPlanes()[f];
      // Points left out by the limit may stick out of the reduced hull a little, so the tolerance
      // is 0.05 here, against 1e-4 for the cube.
      EXPECT_LE(plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z + plane.d, 0.05f);
    }
  }
  mesh->release();
}

TEST(PxCooking, FlatOrTooFewPointsMakeNoHull) {
  CookingFixture fixture;
  // All five points have y = 0, so they span an area but no volume.
  const std::vector<PxVec3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0.5f, 0, 0.5f}};
  const std::vector<PxVec3> few = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const auto* points : {&flat, &few}) {
    VectorStream stream;
    fixture.errors.codes.clear();
    EXPECT_FALSE(fixture.cooking->cookConvexMesh(ConvexOf(*points), stream));
    // A refusal must come before anything is written, so the caller is not left with half a mesh
    // in the stream.
    EXPECT_TRUE(stream.data.empty());
    EXPECT_EQ(fixture.errors.codes.size(), 1u);
  }
}

// Two triangles and a degenerate one between them.
struct TriangleCase {
  std::vector<PxVec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  // The middle triangle (1, 1, 3) repeats a corner and has no area. The other two, (0, 2, 1) and
  // (1, 2, 3), are wound to face +y.
  std::vector<uint16_t> indices = {0, 2, 1, 1, 1, 3, 1, 2, 3};
  PxTriangleMeshDesc Description(uint32_t flags) const {
    PxTriangleMeshDesc description;
    description.points = PxBoundedData{sizeof(PxVec3), points.data(), static_cast<uint32_t>(points.size())};
    // One triangle takes 6 bytes, three 16-bit indices, so flags must include e16_BIT_INDICES. The
    // description points into this object, which has to stay alive and unchanged until cooking is
    // done.
    description.triangles = PxBoundedData{6, indices.data(), static_cast<uint32_t>(indices.size() / 3)};
    description.flags = flags;
    return description;
  }
};

TEST(PxCooking, TriangleMeshDropsDegenerateTrianglesKeepsTheRemapAndFlipsWhenAsked) {
  CookingFixture fixture;
  const int64_t baseline = fixture.allocator.live.load();
  TriangleCase input;
  for (const uint32_t flags : {PxMeshFlag::e16_BIT_INDICES, PxMeshFlag::e16_BIT_INDICES | PxMeshFlag::eFLIPNORMALS}) {
    VectorStream stream;
    ASSERT_TRUE(fixture.cooking->cookTriangleMesh(input.Description(flags), stream));
    PxTriangleMesh* mesh = fixture.physics->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getFlags(), flags);
    ASSERT_EQ(mesh->getNbTriangles(), 2u);
    ASSERT_NE(mesh->getTrianglesRemap(), nullptr);
    EXPECT_EQ(mesh->getTrianglesRemap()[0], 0u);
    // The remap gives the input triangle for each kept one: with input 1 dropped, kept triangle 1
    // was input 2.
    EXPECT_EQ(mesh->getTrianglesRemap()[1], 2u);
    const bool flip = (flags & PxMeshFlag::eFLIPNORMALS) != 0;
    // Flipping swaps the last two corners, so (0, 2, 1) becomes (0, 1, 2) and faces the other way.
    const std::vector<uint16_t> expected = flip ? std::vector<uint16_t>{0, 1, 2, 1, 3, 2} : std::vector<uint16_t>{0, 2, 1, 1, 2, 3};
    EXPECT_EQ(std::vector<uint16_t>(mesh->getTriangles(), mesh->getTriangles() + 6), expected);
    ASSERT_NE(mesh->getBulletShape(), nullptr);
    mesh->acquireReference();
    mesh->release();
    // The extra reference taken above makes it valid to read the mesh after one release; the next
    // release drops the last one.
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    mesh->release();
  }
  PxCookingParams params = fixture.cooking->getParams();
  params.suppressTriangleMeshRemapTable = true;
  fixture.cooking->setParams(params);
  VectorStream stream;
  ASSERT_TRUE(fixture.cooking->cookTriangleMesh(input.Description(PxMeshFlag::e16_BIT_INDICES), stream));
  PxTriangleMesh* mesh = fixture.physics->createTriangleMesh(stream);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->getTrianglesRemap(), nullptr);
  mesh->release();
  EXPECT_EQ(fixture.allocator.live.load(), baseline);
}

TEST(PxCooking, MalformedCookedDataIsRefusedWithAReportAndLeavesNothingBehind) {
  CookingFixture fixture;
  const int64_t baseline = fixture.allocator.live.load();
  VectorStream triangles;
  TriangleCase input;
  ASSERT_TRUE(fixture.cooking->cookTriangleMesh(input.Description(PxMeshFlag::e16_BIT_INDICES), triangles));
  VectorStream convex;
  ASSERT_TRUE(fixture.cooking->cookConvexMesh(ConvexOf(CubeWithInside(1.0f)), convex));
  struct Case {
    const char* what;
    const VectorStream* source;
    size_t keep;        // bytes kept (truncation)
    size_t patchAt;     // byte offset of a 32-bit word to overwrite, or SIZE_MAX
    uint32_t patch;
    bool asConvex;
  };
  // A header of 24 bytes is followed by four positions of 12 bytes each, so the indices begin at
  // byte 72.
  const size_t firstIndex = 24 + 4 * 12;
  // SIZE_MAX means no cut in keep and no overwrite in patchAt. The index patch 0x00090000, stored
  // low byte first, makes the first two indices 0 and 9, and 9 is beyond the four vertices.
  // 0x7F800000 is infinity as a float. The wrong kind case leaves the bytes whole and loads them
  // as a convex mesh.
  const Case cases[] = {
      {"empty", &triangles, 0, SIZE_MAX, 0, false},
      {"header cut", &triangles, 20, SIZE_MAX, 0, false},
      {"positions cut", &triangles, 30, SIZE_MAX, 0, false},
      {"indices cut", &triangles, firstIndex + 4, SIZE_MAX, 0, false},
      {"remap cut", &triangles, triangles.data.size() - 2, SIZE_MAX, 0, false},
      {"planes cut", &convex, convex.data.size() - 1, SIZE_MAX, 0, true},
      {"wrong tag", &triangles, SIZE_MAX, 0, 0x12345678u, false},
      {"wrong version", &triangles, SIZE_MAX, 4, 2, false},
      {"wrong kind", &triangles, SIZE_MAX, SIZE_MAX, 0, true},
      {"too many vertices", &triangles, SIZE_MAX, 16, 70000, false},
      {"index out of range", &triangles, SIZE_MAX, firstIndex, 0x00090000u, false},
      {"non-finite position", &triangles, SIZE_MAX, 24, 0x7F800000u, false},
      {"unknown flags", &triangles, SIZE_MAX, 12, 0x80000002u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VectorStream bad;
    // Only the bytes are copied, so the source stays intact for later cases and reading starts at
    // position 0.
    bad.data = c.source->data;
    if (c.keep != SIZE_MAX) bad.data.resize(c.keep);
    if (c.patchAt != SIZE_MAX) std::memcpy(bad.data.data() + c.patchAt, &c.patch, sizeof c.patch);
    fixture.errors.codes.clear();
    if (c.asConvex) {
      EXPECT_EQ(fixture.physics->createConvexMesh(bad), nullptr);
    } else {
      EXPECT_EQ(fixture.physics->createTriangleMesh(bad), nullptr);
    }
    // Comparing the whole list demands exactly one report, not merely that the right code is among
    // them.
    EXPECT_EQ(fixture.errors.codes, std::vector<uint32_t>{PxErrorCode::eINVALID_PARAMETER});
    EXPECT_EQ(fixture.allocator.live.load(), baseline);
  }
}

TEST(PxCooking, ConvexBoxComesToRestOnATriangleMeshGroundAndTheShapesKeepTheirMeshes) {
  CookingFixture fixture;
  const int64_t baseline = fixture.allocator.live.load();
  // The ground: two triangles of 20 x 20 facing up, scaled by 2 in x and z.
  TriangleCase ground;
  ground.points = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}};
  ground.indices = {0, 2, 1, 1, 2, 3};
  VectorStream groundBytes;
  ASSERT_TRUE(fixture.cooking->cookTriangleMesh(ground.Description(PxMeshFlag::e16_BIT_INDICES), groundBytes));
  PxTriangleMesh* groundMesh = fixture.physics->createTriangleMesh(groundBytes);
  ASSERT_NE(groundMesh, nullptr);
  VectorStream boxBytes;
  ASSERT_TRUE(fixture.cooking->cookConvexMesh(ConvexOf(CubeWithInside(0.5f)), boxBytes));
  PxConvexMesh* boxMesh = fixture.physics->createConvexMesh(boxBytes);
  ASSERT_NE(boxMesh, nullptr);

  PxScene* scene = fixture.MakeScene(&ContactShader);
  ASSERT_NE(scene, nullptr);
  PxRigidStatic* floor = fixture.physics->createRigidStatic(PxTransform());
  PxShape* floorShape = floor->createShape(PxTriangleMeshGeometry(groundMesh, PxVec3(2, 1, 2)), *fixture.material,
                                           PxShapeFlag::eSIMULATION_SHAPE);
  ASSERT_NE(floorShape, nullptr);
  PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(PxVec3(6.0f, 2.0f, 6.0f)));
  ASSERT_NE(box->createShape(PxConvexMeshGeometry(boxMesh, PxVec3(1, 1, 1)), *fixture.material,
                             PxShapeFlag::eSIMULATION_SHAPE),
            nullptr);
  // A moving body cannot carry a triangle mesh.
  fixture.errors.codes.clear();
  EXPECT_EQ(box->createShape(PxTriangleMeshGeometry(groundMesh, PxVec3(1, 1, 1)), *fixture.material,
                             PxShapeFlag::eSIMULATION_SHAPE),
            nullptr);
  EXPECT_EQ(fixture.errors.codes, std::vector<uint32_t>{PxErrorCode::eINVALID_PARAMETER});
  // One reference belongs to this test and one to the floor's shape; the refused shape on the box
  // must not have kept a third.
  EXPECT_EQ(groundMesh->getReferenceCount(), 2u);
  EXPECT_EQ(boxMesh->getReferenceCount(), 2u);
  // The shapes keep the meshes alive on their own.
  groundMesh->release();
  boxMesh->release();
  scene->addActor(*floor);
  scene->addActor(*box);
  // 150 steps of 0.02 s are 3 s, time for the box to drop 1.5 and settle.
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(scene->simulate(0.02f));
    ASSERT_TRUE(scene->fetchResults(true));
  }
  // x = z = 6 lies outside the unscaled ground: only the scale puts it under the box.
  EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, 0.05f);
  // A ray finds the scaled ground and names the cooked triangle it crossed.
  struct RayCase {
    float x, z;
    uint32_t triangle;
  };
  // The shared diagonal is x + z = 0. (-6, -6) lies on the negative side, in triangle 0, and (6,
  // -2) on the positive side, in triangle 1. No triangle was dropped in cooking, so these match
  // the input order.
  for (const RayCase& c : {RayCase{-6.0f, -6.0f, 0}, RayCase{6.0f, -2.0f, 1}}) {
    PxRaycastHit hit;
    // The query goes straight to the shape, which was created without the scene query flag.
    ASSERT_TRUE(PxGeometryQuery::raycast(PxVec3(c.x, 3.0f, c.z), PxVec3(0.0f, -1.0f, 0.0f), *floorShape, PxTransform(),
                                         10.0f, 0, hit));
    EXPECT_NEAR(hit.distance, 3.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(hit.faceIndex, c.triangle);
  }
  // Releasing the actors lets go of the last mesh references, so the live count can return to the
  // baseline.
  box->release();
  floor->release();
  scene->release();
  EXPECT_EQ(fixture.allocator.live.load(), baseline);
}

}  // namespace
