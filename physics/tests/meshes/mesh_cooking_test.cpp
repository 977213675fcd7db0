/*
 * Checks the way from a render mesh to a kit collision mesh, and the byte stream that cooking
 * writes to. Extraction turns submeshes into one triangle list, merges vertices at equal positions
 * and records in a weld map where each old vertex went. Cooking then makes a kit mesh directly or
 * by way of bytes from which the kit mesh is created later. The tests also pin down the refusals:
 * what is reported, which mesh or submesh is named and what the outputs hold afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/device_types.h"
#include "physics/meshes/cooking_stream.h"
#include "physics/meshes/mesh_cooking.h"
#include "physics/system/physics_module_interface.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_cooking.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

class MeshCookingTest : public PhysicsTest {
 protected:
  // The mesh class is defined before the physics setup and removed after the physics teardown, so
  // it exists for as long as the physics side runs.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    PhysicsTest::SetUp();
    identity.SetIdentity();
  }
  void TearDown() override {
    PhysicsTest::TearDown();
    UndefineMeshClass();
  }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // a pointer. With no points the mesh is left without vertices, which the refusal test relies on.
  Mesh* NewMesh(const std::vector<Float3>& points) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(mesh, nullptr);
    if (mesh != nullptr && !points.empty()) {
      EXPECT_TRUE(mesh->SetVertices(points.data(), static_cast<uint32_t>(points.size())));
    }
    return mesh;
  }
  // Each pair is a topology and its indices, and the position in the list is the submesh number.
  // The count is set first so that the submeshes exist when they are filled. A failing ASSERT
  // leaves only this helper, not the calling test.
  static void SetSubMeshes(Mesh* mesh, const std::vector<std::pair<int32_t, std::vector<uint16_t>>>& subMeshes) {
    ASSERT_TRUE(mesh->SetSubMeshCount(static_cast<uint32_t>(subMeshes.size()), false));
    for (uint32_t s = 0; s < subMeshes.size(); ++s) {
      const auto& [topology, indices] = subMeshes[s];
      ASSERT_TRUE(mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), s, topology, true));
    }
  }
  // A unit box's corners, each three times (as a mesh with split normals has them), and its twelve
  // triangles over the first copy.
  Mesh* NewBoxMesh() {
    std::vector<Float3> points;
    for (int copy = 0; copy < 3; ++copy) {
      for (int i = 0; i < 8; ++i) {
        // The bits of i choose the sides: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary
        // 101) is therefore (0.5, -0.5, 0.5).
        points.push_back(Float3{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
      }
    }
    Mesh* mesh = NewMesh(points);
    // Indices 8, 17 and 12 name later copies of corners 0, 1 and 4, so those triangles come out
    // right only if welding maps the copies onto one vertex. The 36 indices make 12 triangles.
    SetSubMeshes(mesh, {{kTopologyTriangles, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 8, 17, 12, 8, 1, 5,
                                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}}});
    return mesh;
  }
  struct Extracted {
    DynamicArray<Float3> positions;
    DynamicArray<uint16_t> indices;
    DynamicArray<uint16_t> weldMap;
    bool ok = false;
    // The arrays are freed by hand through FreeStorage, and doing it here covers tests that leave
    // early on a failed ASSERT.
    ~Extracted() {
      positions.FreeStorage();
      indices.FreeStorage();
      weldMap.FreeStorage();
    }
  };
  static void Extract(const Mesh& mesh, Extracted& out) {
    // The tags are set before extraction fills the arrays, so their storage is allocated under a
    // known tag.
    out.positions.tag = out.indices.tag = out.weldMap.tag = kMemoryTagDefault;
    out.ok = ExtractMeshForPhysics(mesh, out.positions, out.indices, out.weldMap);
  }

  Matrix44 identity;
  Physics3DModuleInterface physicsInterface;
};

TEST_F(MeshCookingTest, TrianglesAndStripsBecomeOneWeldedTriangleList) {
  // Vertex 4 repeats vertex 1's position (as a split normal would).
  Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 0, 0}});
  SetSubMeshes(mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangleStrip, {2, 4, 3, 5}}});
  Extracted out;
  Extract(*mesh, out);
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.positions.size, 5u);
  // New numbers are given in order of first appearance. Vertex 4 falls back on 1 and takes no
  // number, so vertex 5 moves down to 4 and six vertices become five positions.
  EXPECT_EQ(std::vector<uint16_t>(out.weldMap.begin(), out.weldMap.end()), (std::vector<uint16_t>{0, 1, 2, 3, 1, 4}));
  // The strip's triangles, as the mesh's own conversion gives them, through the weld map.
  DynamicArray<uint32_t> strip;
  strip.tag = kMemoryTagDefault;
  mesh->GetSubMeshTriangles(strip, 1);
  std::vector<uint16_t> expected = {0, 1, 2};
  // The mesh returns its own vertex numbers, so each one goes through the weld map before the
  // comparison. Taking the strip's triangles from the mesh also keeps this test from fixing their
  // winding itself.
  for (uint32_t index : strip) expected.push_back(out.weldMap[index]);
  strip.FreeStorage();
  // Three indices from the plain triangle and six from the strip, whose four indices make two
  // triangles.
  EXPECT_EQ(expected.size(), 9u);
  EXPECT_EQ(std::vector<uint16_t>(out.indices.begin(), out.indices.end()), expected);
}

TEST_F(MeshCookingTest, UnusableMeshesAreRefusedNamingTheMeshOrSubmesh) {
  struct Case {
    const char* what;
    int32_t topology;
    std::vector<const char*> mustSay;
  };
  const Case cases[] = {
      {"quads", kTopologyQuads, {"'refused'", "submesh 1", "topology 2", "quads into triangles"}},
      {"lines", kTopologyLines, {"'refused'", "submesh 1", "topology"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    mesh->SetName("refused");
    // Submesh 0 is usable on purpose: the report has to name submesh 1, the one actually at fault.
    SetSubMeshes(mesh, {{kTopologyTriangles, {0, 1, 2}}, {c.topology, {0, 1, 2, 3}}});
    ReportCapture reports;
    Extracted out;
    Extract(*mesh, out);
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(reports.Count(), 1u);
    for (const char* text : c.mustSay) EXPECT_NE(reports.Last().find(text), std::string::npos) << reports.Last();
  }
  // This capture lasts to the end of the test, so the counts add up: 0 after the empty mesh, 1
  // after the infinite position, 2 after the unreadable mesh.
  ReportCapture reports;
  Mesh* empty = NewMesh({});
  Extracted none;
  Extract(*empty, none);
  EXPECT_FALSE(none.ok);
  // A mesh without vertices is refused silently, unlike the other refusals here.
  EXPECT_EQ(reports.Count(), 0u);
  const float infinity = std::numeric_limits<float>::infinity();
  // SetVertices lets the infinite value in; it is extraction that finds it and names the vertex,
  // number 2.
  Mesh* broken = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, infinity, 0}});
  SetSubMeshes(broken, {{kTopologyTriangles, {0, 1, 2}}});
  Extracted bad;
  Extract(*broken, bad);
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("position 2"), std::string::npos) << reports.Last();
  Mesh* locked = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  locked->SetName("locked");
  SetSubMeshes(locked, {{kTopologyTriangles, {0, 1, 2}}});
  // Cleared only after vertices and indices are in place. The geometry is valid, so the flag is
  // the one reason left for refusing the mesh.
  locked->isReadable = 0;
  Extracted unreadable;
  Extract(*locked, unreadable);
  EXPECT_FALSE(unreadable.ok);
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_NE(reports.Last().find("'locked'"), std::string::npos) << reports.Last();
}

TEST_F(MeshCookingTest, SeventyThousandVerticesAreRefusedByNameAndTheMeshStillCooks) {
  // 16-bit indices cannot name them: the mesh refuses them and keeps what it had.
  Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  mesh->SetName("large");
  SetSubMeshes(mesh, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
  std::vector<Float3> points(70000);
  // Every position is different, so welding cannot bring the count down.
  for (size_t i = 0; i < points.size(); ++i) points[i] = Float3{static_cast<float>(i), 0.0f, 0.0f};
  ReportCapture reports;
  EXPECT_FALSE(mesh->SetVertices(points.data(), static_cast<uint32_t>(points.size())));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("'large'"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("70000"), std::string::npos) << reports.Last();
  Extracted out;
  Extract(*mesh, out);
  EXPECT_TRUE(out.ok);
  // The four earlier vertices are still there, so the refused call changed nothing.
  EXPECT_EQ(out.positions.size, 4u);
  // The largest mesh there can be, all positions distinct, still extracts.
  points.resize(kMaxCollisionMeshVertices);
  ASSERT_TRUE(mesh->SetVertices(points.data(), static_cast<uint32_t>(points.size())));
  Extracted largest;
  Extract(*mesh, largest);
  EXPECT_TRUE(largest.ok);
  EXPECT_EQ(largest.positions.size, kMaxCollisionMeshVertices);
  // With no two positions equal, each vertex maps to itself, up to the high end of the 16-bit
  // range.
  EXPECT_EQ(largest.weldMap[65534], 65534);
}

TEST_F(MeshCookingTest, MirroredTransformCooksFlippedTriangles) {
  Mesh* mesh = NewBoxMesh();
  Matrix44 mirror;
  mirror.SetScale(Float3{-2.0f, 1.0f, 1.0f});
  // The same mirroring matrix is passed each time and only the bits change, so the test shows what
  // the bits decide by themselves.
  for (const uint32_t bits : {0u, 1u, kTransformTypeMirrored | 1u}) {
    SCOPED_TRACE(bits);
    auto* kit = static_cast<PxTriangleMesh*>(CreateKitMeshFromMesh(*mesh, false, false, mirror, bits, 0.0f));
    ASSERT_NE(kit, nullptr);
    const bool flipped = (bits & kTransformTypeMirrored) != 0;
    // The flipped flag follows the mirrored bit, not the matrix: with bits 1 the x scale is still
    // -2, yet the flags stay at 2. The mirrored bit adds 1 to give 3.
    EXPECT_EQ(kit->getFlags(), flipped ? 3u : 2u);
    EXPECT_EQ(kit->getNbVertices(), 8u);
    // The matrix is applied only with transform bits.
    float largestX = 0.0f;
    for (uint32_t v = 0; v < kit->getNbVertices(); ++v) largestX = std::max(largestX, std::fabs(kit->getVertices()[v].x));
    // The box reaches 0.5 along x, and the scale of -2 makes that 1.0 in size. The absolute value
    // is taken because the sign changes with it.
    EXPECT_FLOAT_EQ(largestX, bits != 0 ? 1.0f : 0.5f);
    kit->release();
  }
}

TEST_F(MeshCookingTest, CookedBytesMakeTheSameMeshAndTheCookingParametersComeBack) {
  Mesh* mesh = NewBoxMesh();
  // A copy taken before any cooking, so that it can be compared at the end with whatever
  // parameters the cooking object is left with.
  const PxCookingParams before = GetPhysicsCooking()->getParams();
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  for (const bool convex : {true, false}) {
    SCOPED_TRACE(convex);
    // The same array serves both passes, so the second cooking has to replace the convex bytes and
    // not add to them.
    ASSERT_TRUE(physicsInterface.CookMeshToBytes(mesh, convex, bytes));
    ASSERT_GT(bytes.size, 24u);
    void* kit = physicsInterface.CreateKitMeshFromCookedData(convex, bytes.data, bytes.size);
    ASSERT_NE(kit, nullptr);
    if (convex) {
      // The 24 mesh vertices weld to the 8 corners of the box.
      EXPECT_EQ(static_cast<PxConvexMesh*>(kit)->getNbVertices(), 8u);
      physicsInterface.ReleaseConvexMesh(kit);
    } else {
      EXPECT_EQ(static_cast<PxTriangleMesh*>(kit)->getNbTriangles(), 12u);
      physicsInterface.ReleaseTriangleMesh(kit);
    }
    void* shared = physicsInterface.CreateKitMeshFromMesh(mesh, convex);
    ASSERT_NE(shared, nullptr);
    // The interface returns a void pointer for both kinds, so the caller has to remember which it
    // asked for and call the matching release.
    if (convex) {
      physicsInterface.ReleaseConvexMesh(shared);
    } else {
      physicsInterface.ReleaseTriangleMesh(shared);
    }
  }
  EXPECT_EQ(GetPhysicsCooking()->getParams().skinWidth, before.skinWidth);
  EXPECT_EQ(GetPhysicsCooking()->getParams().targetPlatform, before.targetPlatform);
  // Refused: bytes of another format, and a mesh that cannot be cooked (the array is emptied).
  ReportCapture reports;
  const uint8_t foreign[32] = {'N', 'X', 'S', 1};
  EXPECT_EQ(physicsInterface.CreateKitMeshFromCookedData(true, foreign, sizeof foreign), nullptr);
  EXPECT_EQ(physicsInterface.CreateKitMeshFromCookedData(false, nullptr, 0), nullptr);
  EXPECT_EQ(reports.Count(), 2u);
  // All four points have y = 0, so they enclose no volume and no convex hull can be made from
  // them.
  Mesh* flat = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}});
  SetSubMeshes(flat, {{kTopologyTriangles, {0, 1, 2, 1, 3, 2}}});
  EXPECT_FALSE(physicsInterface.CookMeshToBytes(flat, true, bytes));
  // The array still held the bytes of the last successful cooking, so size 0 proves that a failure
  // empties it and leaves no stale data to be used.
  EXPECT_EQ(bytes.size, 0u);
  EXPECT_NE(reports.Last().find("convex"), std::string::npos) << reports.Last();
  bytes.FreeStorage();
}

TEST_F(MeshCookingTest, StreamGrowsBeforeItIsFullAndReadsOnlyWhatWasWritten) {
  // Without a buffer the stream owns its storage and may grow, here from 16 bytes.
  CookingStream stream(nullptr, 16);
  uint8_t bytes[9000];
  // Neighbouring bytes differ by 7, so data lost or moved when the storage grows shows up in the
  // comparison.
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(stream.write(bytes, 10), 10u);
  EXPECT_EQ(stream.GetCapacity(), 16u);
  // Exactly up to the capacity: it grows first, by 4096.
  EXPECT_EQ(stream.write(bytes + 10, 6), 6u);
  EXPECT_EQ(stream.GetCapacity(), 16u + 4096u);
  // A write longer than 4096 grows by twice its length.
  EXPECT_EQ(stream.write(bytes + 16, 8000), 8000u);
  // 16 + 8000 = 8016 bytes do not fit into 4112, and the growth is 2 * 8000 = 16000, which gives
  // 20112.
  EXPECT_EQ(stream.GetCapacity(), 16u + 4096u + 16000u);
  EXPECT_EQ(stream.GetSize(), 8016u);
  std::vector<uint8_t> back(20000, 0xAA);
  // Reading starts at the first byte although writing has moved on, and it returns the number of
  // bytes there were, not the number asked for.
  EXPECT_EQ(stream.read(back.data(), 20000), 8016u);
  EXPECT_EQ(std::memcmp(back.data(), bytes, 8016), 0);
  // The filler just past the data is untouched, so a read that is too long leaves the rest of the
  // buffer alone.
  EXPECT_EQ(back[8016], 0xAA);
  EXPECT_EQ(stream.read(back.data(), 4), 0u);
  // Over a caller's buffer it only reads.
  uint8_t outside[4] = {1, 2, 3, 4};
  CookingStream reader(outside, sizeof outside);
  ReportCapture reports;
  EXPECT_EQ(reader.write(bytes, 1), 0u);
  EXPECT_EQ(reports.Count(), 1u);
  uint8_t got[8] = {};
  // The refused write left the buffer and the reading position alone, so all four bytes can still
  // be read.
  EXPECT_EQ(reader.read(got, 8), 4u);
  EXPECT_EQ(got[3], 4);
}

}  // namespace
