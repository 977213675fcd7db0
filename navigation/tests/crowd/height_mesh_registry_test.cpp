#include "navigation/crowd/height_mesh_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "navigation/tests/crowd/crowd_test_fixture.h"
#include "navigation/tests/navigation_asset_test_support.h"
#include "objects/interfaces/terrain_module_interface.h"

namespace {

// Terrains that are the plane y = height; counts the samples it gives.
class PlaneTerrains final : public TerrainModuleInterface {
 public:
  void* GetHeightField(Object*) override { return nullptr; }
  Float3 GetTerrainSize(Object*) override { return {0, 0, 0}; }
  bool DescribeTerrain(Object*, TerrainCollisionSource&) override { return false; }
  bool SampleNavigationHeight(Object* terrain, const Float3&, GlobalObjectId terrainId, const Float3&,
                              float* out) override {
    // The object handed over is the live one of the id (a freed one would trip the sanitizers here).
    if (terrain == nullptr || terrain->GetObjectId() != terrainId) return false;
    samples.fetch_add(1, std::memory_order_relaxed);
    *out = height;
    return true;
  }
  float height = 0.0f;
  std::atomic<int64_t> samples{0};
};

struct HeightMeshes {
  RecordArray<NavigationHeightMesh> meshes{kMemoryTagDefault};
  DynamicArray<NavigationTerrainReference> terrains;
  HeightMeshes() { terrains.tag = kMemoryTagDefault; }
  ~HeightMeshes() { DestroyArrayElements(terrains); }
  NavigationHeightMesh& AddMesh() {
    EXPECT_TRUE(ResizeArrayElements(meshes, meshes.size + 1, kMemoryTagDefault));
    return meshes.data[meshes.size - 1];
  }
  void AddTerrain(GlobalObjectId id) {
    EXPECT_TRUE(ResizeArrayElements(terrains, terrains.size + 1, kMemoryTagDefault));
    terrains.data[terrains.size - 1] = {{0, 0, 0}, id};
  }
};

// Floors at the given heights, each the flat unit square at (x0, z0), one mesh holding them all:
// a root node over everything and, per floor, an inner node over one leaf of its two triangles.
void StackedFloors(NavigationHeightMesh& mesh, const std::vector<Float3>& floors) {
  const size_t n = floors.size();
  ASSERT_TRUE(ResizeArrayElements(mesh.vertices, 4 * n, kMemoryTagDefault));
  ASSERT_TRUE(ResizeArrayElements(mesh.indices, 6 * n, kMemoryTagDefault));
  ASSERT_TRUE(ResizeArrayElements(mesh.nodes, 1 + 2 * n, kMemoryTagDefault));
  Float3 low = floors[0], high = floors[0];
  for (size_t f = 0; f < n; ++f) {
    const Float3 o = floors[f];
    const Float3 corners[4] = {{o.x, o.y, o.z}, {o.x + 1, o.y, o.z}, {o.x + 1, o.y, o.z + 1}, {o.x, o.y, o.z + 1}};
    std::memcpy(mesh.vertices.data + 4 * f, corners, sizeof corners);
    const uint32_t base = static_cast<uint32_t>(4 * f);
    const uint32_t indices[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    std::memcpy(mesh.indices.data + 6 * f, indices, sizeof indices);
    const Float3 top = {o.x + 1, o.y, o.z + 1};
    mesh.nodes.data[1 + 2 * f] = {o, top, -2, 0};
    mesh.nodes.data[2 + 2 * f] = {o, top, static_cast<int32_t>(2 * f), 2};
    low = {std::fmin(low.x, o.x), std::fmin(low.y, o.y), std::fmin(low.z, o.z)};
    high = {std::fmax(high.x, top.x), std::fmax(high.y, top.y), std::fmax(high.z, top.z)};
  }
  mesh.nodes.data[0] = {low, high, -static_cast<int32_t>(1 + 2 * n), 0};
  mesh.bounds = {{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2},
                 {(high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2}};
}

class HeightRegistryTest : public NavigationAssetTest {
 protected:
  void TearDown() override {
    SetTerrainModuleInterface(nullptr);
    NavigationAssetTest::TearDown();
  }
  // A registered object to stand for a terrain.
  GlobalObjectId NewTerrainObject() { return NewAsset()->GetObjectId(); }
  HeightMeshRegistry registry;
  PlaneTerrains terrains;
};

TEST_F(HeightRegistryTest, AProbeTakesTheHighestFloorStrictlyBelowIt) {
  HeightMeshes data;
  StackedFloors(data.AddMesh(), {{0, 0, 0}, {0, 2, 0}, {0, 5, 0}});
  ASSERT_TRUE(registry.AddMeshData(3, &data.meshes, &data.terrains));
  registry.SetParameters(1.0f, 0.2f);
  struct Case {
    float y;
    bool snapped;
    float expected;
  };
  // The probe starts 1 above the position; a floor at the probe's own height does not count.
  for (const Case& c : {Case{2.5f, true, 2.0f}, Case{1.0f, true, 0.0f}, Case{6.5f, true, 5.0f},
                        Case{-1.0f, false, -1.0f}, Case{4.0f, true, 2.0f}}) {
    float p[3] = {0.5f, c.y, 0.5f};
    EXPECT_EQ(registry.SnapHeight(p), c.snapped) << c.y;
    EXPECT_EQ(p[1], c.expected) << c.y;
  }
  // Beside the floors (square edge included) nothing answers.
  float beside[3] = {1.2f + 0.2f, 3.0f, 0.5f};
  EXPECT_FALSE(registry.SnapHeight(beside));
  EXPECT_EQ(beside[1], 3.0f);
}

TEST_F(HeightRegistryTest, TrianglesTouchingTheSquareOnlyAlongAnEdgeOrCornerGiveNothing) {
  const Float3 probe = {0, 10, 0};
  const float r = 1.0f;
  struct Case {
    Float3 a, b, c;
    bool found;
    float height;
  };
  const Case cases[] = {
      {{1, 0, -1}, {1, 3, 1}, {2, 0, 0}, false, 0},       // edge on x = +r, outside beyond it
      {{-1, 0, 1}, {1, 0, 1}, {0, 4, 3}, false, 0},       // edge on z = +r
      {{1, 2, 1}, {2, 0, 1}, {2, 0, 2}, false, 0},        // one corner only
      {{-3, 0, -3}, {3, 6, -3}, {0, 0, 3}, true, 3.0f},   // y = x - z / 2 + 1.5 clipped: highest at (1, -1)
      {{-0.5f, 1, 0}, {0.5f, 2, 0}, {0, 3, 0.5f}, true, 3.0f},  // inside
      {{2, 0, 2}, {3, 0, 2}, {2, 0, 3}, false, 0},        // apart
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    float h = -1.0f;
    EXPECT_EQ(MaxTriangleHeightInSquare(cases[i].a, cases[i].b, cases[i].c, probe, r, &h), cases[i].found) << i;
    if (cases[i].found) {
      EXPECT_NEAR(h, cases[i].height, 1e-5f) << i;
    }
  }
  // The clip itself: a square cut in half keeps its front half.
  const Float3 square[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  Float3 out[5];
  ASSERT_EQ(ClipPolygonByPlaneKeepFront({1, 0, 0}, 0.0f, square, 4, out), 4);
  for (const Float3& p : std::vector<Float3>(out, out + 4)) EXPECT_GE(p.x, 0.0f);
}

TEST_F(HeightRegistryTest, MeshFloorAndTerrainNearerWinsAndATieTakesTheTerrain) {
  SetTerrainModuleInterface(&terrains);
  HeightMeshes data;
  StackedFloors(data.AddMesh(), {{0, 0, 0}});
  data.AddTerrain(NewTerrainObject());
  ASSERT_TRUE(registry.AddMeshData(1, &data.meshes, &data.terrains));
  registry.SetParameters(1.0f, 0.2f);
  struct Case {
    float terrain;
    float expected;
  };
  // The probe is at y = 1.5. A terrain above the probe does not answer.
  for (const Case& c : {Case{0.5f, 0.5f}, Case{-0.5f, 0.0f}, Case{1.7f, 0.0f}}) {
    terrains.height = c.terrain;
    float p[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(registry.SnapHeight(p));
    EXPECT_EQ(p[1], c.expected) << c.terrain;
  }
  // Equal distance: the floor is +0 and the terrain answers -0; the terrain's sign comes through.
  terrains.height = -0.0f;
  float p[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(registry.SnapHeight(p));
  EXPECT_EQ(p[1], 0.0f);
  EXPECT_TRUE(std::signbit(p[1]));
  // Without the terrain module only the mesh answers.
  SetTerrainModuleInterface(nullptr);
  p[1] = 0.5f;
  EXPECT_TRUE(registry.SnapHeight(p));
  EXPECT_FALSE(std::signbit(p[1]));
}

TEST_F(HeightRegistryTest, EmptyDataIsNotRegisteredAndParametersFallBack) {
  HeightMeshes data;
  EXPECT_TRUE(registry.AddMeshData(1, &data.meshes, &data.terrains));
  EXPECT_TRUE(registry.AddMeshData(2, nullptr, nullptr));
  EXPECT_EQ(registry.EntryCount(), 0u);
  float p[3] = {0, 0, 0};
  EXPECT_FALSE(registry.SnapHeight(p));
  registry.SetParameters(0.5f, 0.0f);
  EXPECT_EQ(registry.ProbeRange(), kHeightProbeDefaultRange);
  EXPECT_EQ(registry.ProbeOffset(), 0.5f);
  registry.SetParameters(0.5f, 0.3f);
  EXPECT_EQ(registry.ProbeRange(), 0.3f);
  // Surfaces in and out again.
  StackedFloors(data.AddMesh(), {{0, 0, 0}});
  ASSERT_TRUE(registry.AddMeshData(5, &data.meshes, nullptr));
  ASSERT_TRUE(registry.AddMeshData(4, &data.meshes, nullptr));
  ASSERT_TRUE(registry.AddMeshData(5, &data.meshes, nullptr));
  EXPECT_EQ(registry.EntryCount(), 2u);
  registry.RemoveMeshData(5);
  registry.RemoveMeshData(9);
  EXPECT_EQ(registry.EntryCount(), 1u);
  registry.RemoveMeshData(4);
  EXPECT_TRUE(registry.Empty());
}

TEST_F(HeightRegistryTest, AnInnerNodeOutsideTheProbeSkipsItsSubtree) {
  HeightMeshes data;
  NavigationHeightMesh& mesh = data.AddMesh();
  StackedFloors(mesh, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  ASSERT_TRUE(registry.AddMeshData(1, &data.meshes, nullptr));
  registry.SetParameters(1.0f, 0.2f);
  HeightSampleCounters counters;
  float p[3] = {10.5f, 0.5f, 0.5f};
  EXPECT_TRUE(registry.SnapHeight(p, &counters));
  EXPECT_EQ(counters.TrianglesTested, 2u);  // the two of the floor below; the other subtrees skipped
  // Without the tree every triangle is tested, with the same answer.
  mesh.nodes.size = 0;
  counters = {};
  p[1] = 0.5f;
  EXPECT_TRUE(registry.SnapHeight(p, &counters));
  EXPECT_EQ(p[1], 0.0f);
  EXPECT_EQ(counters.TrianglesTested, 6u);
}

TEST_F(HeightRegistryTest, BrokenHeightMeshesAreRefusedAndRegisterNothing) {
  HeightMeshes data;
  StackedFloors(data.AddMesh(), {{0, 0, 0}, {0, 2, 0}});  // 8 vertices, 12 indices, 5 nodes
  NavigationHeightMesh& mesh = data.meshes.data[0];
  ASSERT_TRUE(registry.AddMeshData(1, &data.meshes, nullptr));
  registry.RemoveMeshData(1);
  struct Case {
    const char* what;
    void (*breakIt)(NavigationHeightMesh&);
    void (*mendIt)(NavigationHeightMesh&);
  };
  const Case cases[] = {
      {"index 9 on 8 vertices", [](NavigationHeightMesh& m) { m.indices.data[4] = 9; },
       [](NavigationHeightMesh& m) { m.indices.data[4] = 2; }},
      {"7 indices", [](NavigationHeightMesh& m) { m.indices.size = 7; },
       [](NavigationHeightMesh& m) { m.indices.size = 12; }},
      {"a leaf past the triangles", [](NavigationHeightMesh& m) { m.nodes.data[4].b = 3; },
       [](NavigationHeightMesh& m) { m.nodes.data[4].b = 2; }},
      {"a negative leaf count", [](NavigationHeightMesh& m) { m.nodes.data[2].c = -1; },
       [](NavigationHeightMesh& m) { m.nodes.data[2].c = 2; }},
      {"an escape past the nodes", [](NavigationHeightMesh& m) { m.nodes.data[3].b = -3; },
       [](NavigationHeightMesh& m) { m.nodes.data[3].b = -2; }},
  };
  for (const Case& c : cases) {
    c.breakIt(mesh);
    EXPECT_FALSE(registry.AddMeshData(1, &data.meshes, nullptr)) << c.what;
    EXPECT_EQ(registry.EntryCount(), 0u) << c.what;
    c.mendIt(mesh);
    EXPECT_TRUE(ValidateHeightMesh(mesh)) << c.what;
  }
}

// The crowd snaps through the registry when agents are added and moved, and in its update.
class CrowdHeightTest : public CrowdFixture {};

TEST_F(CrowdHeightTest, AddMoveAndUpdateSnapAgentsOntoTheHeightMesh) {
  HeightMeshes data;
  StackedFloors(data.AddMesh(), {{2, 0.25f, 2}});
  HeightMeshRegistry registry;
  registry.SetParameters(1.0f, 0.1f);
  ASSERT_TRUE(registry.AddMeshData(1, &data.meshes, nullptr));
  ASSERT_TRUE(crowd_->AttachMesh(mesh_, &registry, 1.0f, 256));
  const int32_t on = Add(2.5f, 2.5f);
  const int32_t off = Add(5.5f, 5.5f);
  EXPECT_EQ(crowd_->GetAgent(on).Position[1], 0.25f);
  EXPECT_EQ(crowd_->GetAgent(off).Position[1], 0.0f);
  const float onto[3] = {2.5f, 0.0f, 2.7f}, away[3] = {6.5f, 0.0f, 5.5f};
  EXPECT_TRUE(crowd_->MoveAgentAlongSurface(on, onto));
  EXPECT_EQ(crowd_->GetAgent(on).Position[1], 0.25f);
  EXPECT_FALSE(crowd_->MoveAgentAlongSurface(off, away));
  crowd_->GetAgent(on).Position[1] = 0.0f;
  crowd_->Update(0.1f);
  EXPECT_EQ(crowd_->GetAgent(on).Position[1], 0.25f);
}

// Terrain objects destroyed between updates while the height phase runs on 16 jobs: the snap stops
// finding the terrain and never reads the freed object.
class TerrainDestroyedTest : public CrowdFixture {
 protected:
  void SetUp() override {
    CrowdFixture::SetUp();
    ASSERT_TRUE(StartObjectSystem(&RegisterNavigationTestClasses));
    ASSERT_TRUE(CreateGlobalJobScheduler("heights", "heights", 4));
    SetTerrainModuleInterface(&terrains);
  }
  void TearDown() override {
    SetTerrainModuleInterface(nullptr);
    DestroyGlobalJobScheduler();
    StopObjectSystem();
    CrowdFixture::TearDown();
  }
  PlaneTerrains terrains;
};

TEST_F(TerrainDestroyedTest, TheSnapFindsNoTerrainOnceItsObjectIsGone) {
  auto* terrain = static_cast<NavigationMeshAsset*>(
      CreateObjectOfType(&NavigationMeshAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(terrain, nullptr);
  HeightMeshes data;
  data.AddTerrain(terrain->GetObjectId());
  HeightMeshRegistry registry;
  registry.SetParameters(1.0f, 0.1f);
  ASSERT_TRUE(registry.AddMeshData(1, nullptr, &data.terrains));
  ASSERT_TRUE(crowd_->AttachMesh(mesh_, &registry, 1.0f, 256));
  crowd_->ForceJobCount(16);
  terrains.height = 0.5f;
  std::vector<int32_t> handles;
  for (int32_t i = 0; i < 16 * 50; ++i) handles.push_back(Add(0.5f + static_cast<float>(i % 8), 0.5f + static_cast<float>(i / 8 % 8)));
  auto lower = [&] {
    for (int32_t h : handles) crowd_->GetAgent(h).Position[1] = 0.0f;
  };
  lower();
  crowd_->Update(0.1f);
  for (int32_t h : handles) ASSERT_EQ(crowd_->GetAgent(h).Position[1], 0.5f);
  const int64_t before = terrains.samples.load();
  EXPECT_GE(before, static_cast<int64_t>(handles.size()));
  DestroyObjectNow(terrain);
  lower();
  crowd_->Update(0.1f);
  for (int32_t h : handles) ASSERT_EQ(crowd_->GetAgent(h).Position[1], 0.0f);
  EXPECT_EQ(terrains.samples.load(), before);
}

}  // namespace
