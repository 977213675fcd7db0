// The carved tile writer: the blob's header, polygons, flags, border portals and detail (copied,
// fanned or cut out of the baked detail), the refusal of sets that 16-bit numbers cannot hold, and
// every stage over generated tiles and hulls, whose blobs the mesh must accept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carved_tile_writer.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/carving/carving_test_support.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// A 2 x 2 grid of 2-unit squares on tile (1, 2) of a 4-unit mesh, with area 3 and flags 7; polygon 3
// has a detail vertex in its middle and four detail triangles.
NavigationTileBlob BakedGridTile() {
  NavigationTileBuilder builder(1, 2);
  builder.AddSquareGrid(4.0f, 2);
  for (NavigationTestPolygon& polygon : builder.polygons) {
    polygon.area = 3;
    polygon.flags = 7;
  }
  NavigationTestPolygon& last = builder.polygons[3];
  last.detailVertices = {7.0f, 0.25f, 11.0f};
  last.detailTriangles.clear();  // the builder's fan
  for (uint16_t k = 0; k < 4; ++k) {
    NavigationDetailTriangle t{};
    t.Vertices[0] = k;
    t.Vertices[1] = static_cast<uint16_t>((k + 1) % 4);
    t.Vertices[2] = 4;
    t.EdgeFlags = 1;
    last.detailTriangles.push_back(t);
  }
  builder.WithTree();
  return builder.Build();
}

class CarvedTileWriterTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0); }
  CountingNavigationHooks hooks;
};

TEST_F(CarvedTileWriterTest, TheCarvedBlobKeepsTheBakedHeaderCopiedDetailAndFlagsFromAreas) {
  NavigationTileBlob baked = BakedGridTile();
  ASSERT_GT(baked.header().TreeNodeCount, 0);
  // A post in the middle of polygon 0 (world x 4..6, z 8..10).
  TestCarveOutcome outcome = TestCarveTile(baked, {TestBoxShape({5, 0.5f, 9}, {0.4f, 1, 0.4f})}, 0.2f, 0.1f, 0.01f);
  ASSERT_TRUE(outcome.cut);
  ASSERT_EQ(outcome.write, CarvedTileWrite::kWritten);
  ASSERT_NE(outcome.blob, nullptr);
  const auto& header = *reinterpret_cast<const NavigationTileHeader*>(outcome.blob);
  const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
  EXPECT_EQ(layout.TotalSize, outcome.size);
  EXPECT_EQ(outcome.size, 72u + 12u * header.VertexCount + 44u * header.PolygonCount + 12u * header.DetailVertexCount +
                              8u * header.DetailTriangleCount);
  EXPECT_TRUE(ValidateNavigationTileData(outcome.blob, layout));
  EXPECT_EQ(header.TreeNodeCount, 0);
  EXPECT_EQ(header.DetailRecordCount, header.PolygonCount);
  EXPECT_GT(header.PolygonCount, 4);
  EXPECT_EQ(header.TileX, 1);
  EXPECT_EQ(header.TileY, 2);
  EXPECT_EQ(std::memcmp(header.BoundsMin, baked.header().BoundsMin, 24), 0);
  EXPECT_EQ(header.TreeQuantScale, baked.header().TreeQuantScale);

  TileBlobView view, bakedView;
  ASSERT_TRUE(ParseTileBlob(outcome.blob, outcome.size, &view));
  ASSERT_TRUE(ParseTileBlob(baked.data(), static_cast<size_t>(baked.size()), &bakedView));
  const NavigationPolygon& bakedLast = bakedView.polygons[3];
  int32_t copies = 0;
  for (int32_t p = 0; p < header.PolygonCount; ++p) {
    const NavigationPolygon& polygon = view.polygons[p];
    EXPECT_EQ(polygon.Area, 3);
    EXPECT_EQ(polygon.Flags, 1u << 3);
    if (polygon.VertexCount != 4) continue;
    bool same = true;
    for (int32_t k = 0; k < 4; ++k)
      same = same && std::memcmp(view.vertices + 3 * polygon.Vertices[k],
                                 bakedView.vertices + 3 * bakedLast.Vertices[k], 12) == 0;
    if (!same) continue;
    ++copies;
    const NavigationDetailRecord& detail = view.details[p];
    const NavigationDetailRecord& bakedDetail = bakedView.details[3];
    ASSERT_EQ(detail.VertexCount, 1);
    ASSERT_EQ(detail.TriangleCount, 4);
    EXPECT_EQ(std::memcmp(view.detailVertices + 3 * detail.FirstVertex,
                          bakedView.detailVertices + 3 * bakedDetail.FirstVertex, 12), 0);
    EXPECT_EQ(std::memcmp(view.detailTriangles + detail.FirstTriangle,
                          bakedView.detailTriangles + bakedDetail.FirstTriangle, 32), 0);
  }
  EXPECT_EQ(copies, 1);

  NavigationMesh* mesh = NavigationMesh::Create();
  ASSERT_EQ(mesh->Init(NavigationTestMeshSettings(4.0f)), kNavigationSuccess);
  EXPECT_EQ(mesh->AddTile(outcome.blob, static_cast<int32_t>(outcome.size), 0, 0, nullptr), kNavigationSuccess);
  NavigationMesh::Delete(mesh);
  NavigationFree(outcome.blob);
}

TEST_F(CarvedTileWriterTest, PiecesWithoutARecordAreFannedWithOutlineEdgeFlags) {
  NavigationDetailTriangle triangles[3];
  FanDetailTriangles(triangles, 3);
  EXPECT_EQ(triangles[0].Vertices[0], 0);
  EXPECT_EQ(triangles[0].Vertices[1], 1);
  EXPECT_EQ(triangles[0].Vertices[2], 2);
  EXPECT_EQ(triangles[0].EdgeFlags, 21);
  FanDetailTriangles(triangles, 5);
  EXPECT_EQ(triangles[0].EdgeFlags, 5);
  EXPECT_EQ(triangles[1].EdgeFlags, 4);
  EXPECT_EQ(triangles[2].EdgeFlags, 20);
  // The outline edges a piece's detail vertex lies on: one edge, a corner (two), none inside.
  const Float3 outline[4] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}};
  EXPECT_EQ(OutlineEdgeBits({0.005f, 3, 1}, outline, 4), 1u);
  EXPECT_EQ(OutlineEdgeBits({2, 0, 0}, outline, 4), (1u << 2) | (1u << 3));
  EXPECT_EQ(OutlineEdgeBits({1, 0, 1}, outline, 4), 0u);
  EXPECT_EQ(OutlineEdgeBits({0.02f, 0, 1}, outline, 4), 0u);

  // Through the writer: a triangle piece of a triangle polygon has as many vertices as its source's
  // range, so it gets no record and one fanned triangle.
  NavigationTileBlob baked = TestTriangleTile();
  TileBlobView view;
  ASSERT_TRUE(ParseTileBlob(baked.data(), static_cast<size_t>(baked.size()), &view));
  const Float3 centre = TestTileCentre(*view.header);
  TileDetailIndex index;
  CarvedPolygonSet set;
  PieceDetailList records;
  ASSERT_TRUE(BuildTileDetailIndex(index, view, centre));
  ASSERT_TRUE(set.Init(0.01f) && LoadTileIntoSet(centre, view, set));
  set.polygons[0].pieceFlag = 1;
  ASSERT_TRUE(set.Cleanup() && BuildPieceDetail(records, set, index, centre, 0.01f));
  EXPECT_EQ(records[0], nullptr);
  size_t size = 0;
  CarvedTileWrite result;
  uint8_t* blob = WriteCarvedTile(centre, set, &size, records, view, &result);
  ASSERT_NE(blob, nullptr);
  TileBlobView written;
  ASSERT_TRUE(ParseTileBlob(blob, size, &written));
  ASSERT_EQ(written.header->DetailTriangleCount, 1);
  EXPECT_EQ(written.details[0].VertexCount, 0);
  EXPECT_EQ(written.detailTriangles[0].Vertices[2], 2);
  EXPECT_EQ(written.detailTriangles[0].EdgeFlags, 21);
  NavigationFree(blob);
  DestroyPieceDetail(records);
  set.Destroy();
  index.Destroy();
}

TEST_F(CarvedTileWriterTest, OnlyAnEdgeRunningMinusZOnTheMaxXBorderGetsSideZero) {
  const float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {4, 0, 4};
  struct Case {
    float x;        // of both ends
    bool minusZ;    // the edge runs from z = 2 to z = 0
    uint16_t side;  // what edge 0 gets
  };
  // On the border, within the carving tolerance of it, and 0.02 off; each both ways.
  for (const Case& c : {Case{4, true, 0x8000}, Case{4, false, 0}, Case{3.995f, true, 0x8000},
                        Case{3.995f, false, 0}, Case{3.98f, true, 0}}) {
    const float vertices[] = {c.x, 0, 0, c.x, 0, 2, 2, 0, 1};
    NavigationPolygon polygon{};
    polygon.VertexCount = 3;
    const uint16_t down[3] = {1, 0, 2}, up[3] = {0, 1, 2};
    std::memcpy(polygon.Vertices, c.minusZ ? down : up, sizeof(down));
    MarkTileBorderEdges(&polygon, 1, vertices, boundsMin, boundsMax);
    EXPECT_EQ(polygon.Neighbours[0], c.side) << c.x << " " << c.minusZ;
  }
}

// More vertices or polygons than the blob's 16-bit and 15-bit numbers hold: the writer refuses, so
// the carving keeps the baked tile instead of writing wrapped indices.
TEST_F(CarvedTileWriterTest, ASetBeyondSixteenBitNumbersIsRefused) {
  NavigationTileBlob baked = NavigationSquareGridTile(0, 0, 4.0f, 1);
  TileBlobView view;
  ASSERT_TRUE(ParseTileBlob(baked.data(), static_cast<size_t>(baked.size()), &view));
  struct Case {
    int32_t vertices;
    int32_t polygons;
    int32_t lastVertex;
  };
  for (const Case& c : {Case{70000, 1, 2}, Case{3, 1, 69999}, Case{3, 32768, 2}}) {
    CarvedPolygonSet set;
    ASSERT_TRUE(set.Init(0.01f));
    for (int32_t v = 0; v < c.vertices; ++v) ASSERT_NE(set.AddVertex({static_cast<float>(v % 97), 0, v * 0.01f}), -1);
    const int32_t numbers[3] = {0, 1, c.lastVertex};
    for (int32_t p = 0; p < c.polygons; ++p) ASSERT_TRUE(set.AddPolygon(numbers, 3, 1, 0));
    PieceDetailList records;
    size_t size = 99;
    CarvedTileWrite result = CarvedTileWrite::kWritten;
    EXPECT_EQ(WriteCarvedTile({0, 0, 0}, set, &size, records, view, &result), nullptr) << c.vertices;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(result, CarvedTileWrite::kTooLarge);
    set.Destroy();
  }
}

// Memory running out at any allocation of the stages: the carving reports it, and nothing leaks.
TEST_F(CarvedTileWriterTest, RunningOutOfMemoryAnywhereIsReportedAndLeaksNothing) {
  NavigationTileBlob baked = BakedGridTile();
  const std::vector<CarvingShape> shapes = {TestBoxShape({5, 0.5f, 9}, {0.4f, 1, 0.4f}),
                                            TestCylinderShape({7, 0.5f, 11}, 0.5f, 1.0f)};
  const int64_t before = CountingNavigationHooks::Calls();
  TestCarveOutcome full = TestCarveTile(baked, shapes, 0.2f, 0.1f, 0.01f);
  const int64_t calls = CountingNavigationHooks::Calls() - before;
  ASSERT_NE(full.blob, nullptr);
  NavigationFree(full.blob);
  for (int64_t failing = 0; failing < calls; ++failing) {
    CountingNavigationHooks::FailOnlyCall(failing);
    TestCarveOutcome outcome = TestCarveTile(baked, shapes, 0.2f, 0.1f, 0.01f);
    CountingNavigationHooks::FailOnlyCall(-1);
    // A hull that cannot be built skips its shape, which may leave the tile uncut.
    if (outcome.blob == nullptr && outcome.cut) {
      EXPECT_EQ(outcome.write, CarvedTileWrite::kOutOfMemory) << failing;
      EXPECT_EQ(outcome.size, 0u);
    }
    NavigationFree(outcome.blob);
    EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0) << failing;
  }
}

// Temporary-heap hooks that remember which thread took each block and count frees on another one.
struct ThreadCheckedHeap {
  static std::mutex mutex;
  static std::unordered_map<void*, std::thread::id> owners;
  static int64_t foreignFrees;
  static void* Allocate(size_t size) {
    void* block = std::malloc(size);
    std::lock_guard<std::mutex> lock(mutex);
    owners[block] = std::this_thread::get_id();
    return block;
  }
  static void Free(void* block) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto owner = owners.find(block);
      if (owner == owners.end() || owner->second != std::this_thread::get_id()) ++foreignFrees;
      if (owner != owners.end()) owners.erase(owner);
    }
    std::free(block);
  }
};
std::mutex ThreadCheckedHeap::mutex;
std::unordered_map<void*, std::thread::id> ThreadCheckedHeap::owners;
int64_t ThreadCheckedHeap::foreignFrees = 0;

// Tiles carved on four threads at once share nothing, and every temporary block is freed on the
// thread that took it.
TEST(CarvingThreadsTest, TilesCarveOnSeveralThreadsAndFreeTheirBlocksWhereTheyTookThem) {
  SetNavigationMemoryHooks(std::malloc, std::free, ThreadCheckedHeap::Allocate, ThreadCheckedHeap::Free, std::realloc);
  NavigationTileBlob baked = BakedGridTile();
  std::vector<size_t> sizes(4, 0);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 20; ++i) {
        const float x = 4.5f + 0.15f * static_cast<float>(i);
        TestCarveOutcome outcome =
            TestCarveTile(baked, {TestCylinderShape({x, 0.5f, 9.5f}, 0.6f, 1.0f)}, 0.2f, 0.1f, 0.01f);
        sizes[t] += outcome.size;
        NavigationFree(outcome.blob);
      }
    });
  for (std::thread& thread : threads) thread.join();
  SetNavigationMemoryHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
  // The same 20 obstacles on every thread: the same blobs.
  for (size_t size : sizes) EXPECT_EQ(size, sizes[0]);
  EXPECT_GT(sizes[0], 0u);
  EXPECT_EQ(ThreadCheckedHeap::foreignFrees, 0);
  EXPECT_TRUE(ThreadCheckedHeap::owners.empty());
}

// Generated valid tiles (grids of 1 to 4 squares a side, uneven heights, some with detail) under
// seeded random boxes and cylinders: every stage runs, and every blob written passes the mesh's
// validation and is accepted by AddTile.
TEST_F(CarvedTileWriterTest, EveryStageOverGeneratedTilesGivesBlobsTheMeshAccepts) {
  std::mt19937 random(235235);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  NavigationMesh* mesh = NavigationMesh::Create();
  ASSERT_EQ(mesh->Init(NavigationTestMeshSettings(4.0f)), kNavigationSuccess);
  int32_t written = 0, emptied = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    const int32_t n = 1 + trial % 4;
    const int32_t tileX = static_cast<int32_t>(random() % 5) - 2, tileY = static_cast<int32_t>(random() % 5) - 2;
    NavigationTileBuilder builder(tileX, tileY);
    builder.AddSquareGrid(4.0f, n);
    for (size_t v = 1; v < builder.vertices.size(); v += 3) builder.vertices[v] = (unit(random) - 0.5f) * 0.3f;
    if (trial % 3 == 0) builder.AddMiddleDetail([&] { return (unit(random) - 0.5f) * 0.2f; });
    NavigationTileBlob baked = builder.Build();
    std::vector<CarvingShape> shapes;
    const int32_t shapeCount = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t s = 0; s < shapeCount; ++s) {
      const Float3 centre = {(static_cast<float>(tileX) + unit(random) * 1.2f - 0.1f) * 4.0f, unit(random) - 0.3f,
                             (static_cast<float>(tileY) + unit(random) * 1.2f - 0.1f) * 4.0f};
      const float r = unit(random) * 6.2831853f, lean = unit(random) < 0.2f ? unit(random) : 0.0f;
      const Float3 a0 = {std::cos(r), 0, std::sin(r)}, a2 = {-std::sin(r), 0, std::cos(r)};
      const Float3 a1 = Float3{lean * a0.x, 1, lean * a0.z} * (1.0f / std::sqrt(1 + lean * lean));
      const Float3 a0t = Float3{a0.x, -lean, a0.z} * (1.0f / std::sqrt(1 + lean * lean));
      if (random() % 2 == 0) {
        shapes.push_back(TestBoxShape(centre, {unit(random) * 1.5f, 0.2f + unit(random), unit(random) * 1.5f}, a0t,
                                      a1, a2));
      } else {
        shapes.push_back(TestCylinderShape(centre, unit(random) * 1.5f, 0.1f + unit(random) * 2.0f));
      }
    }
    const float weld = trial % 5 == 0 ? 0.05f : (trial % 5 == 1 ? 0.001f : 0.01f);
    TestCarveOutcome outcome = TestCarveTile(baked, shapes, 0.1f + unit(random) * 0.3f, unit(random) * 0.5f, weld);
    ASSERT_TRUE(outcome.parsed);
    ASSERT_NE(outcome.write, CarvedTileWrite::kOutOfMemory) << trial;
    if (outcome.cut && outcome.polygonsLeft == 0) ++emptied;
    if (outcome.blob == nullptr) continue;
    ++written;
    TileBlobView view;
    ASSERT_TRUE(ParseTileBlob(outcome.blob, outcome.size, &view)) << trial;
    // Each polygon's detail triangles cover the polygon (in x/z), whichever way they were made, up to
    // what welding moves: points within the weld tolerance of the outline.
    for (int32_t p = 0; p < view.header->PolygonCount; ++p) {
      const NavigationPolygon& polygon = view.polygons[p];
      const NavigationDetailRecord& detail = view.details[p];
      auto point = [&](uint16_t v) {
        return v < polygon.VertexCount ? view.vertices + 3 * polygon.Vertices[v]
                                       : view.detailVertices + 3 * (detail.FirstVertex + v - polygon.VertexCount);
      };
      double area = 0.0, covered = 0.0, perimeter = 0.0;
      for (int32_t k = 2; k < polygon.VertexCount; ++k) area += TriangleArea2D(point(0), point(k - 1), point(k));
      for (int32_t k = 0; k < polygon.VertexCount; ++k) {
        const float* a = point(static_cast<uint16_t>(k));
        const float* b = point(static_cast<uint16_t>((k + 1) % polygon.VertexCount));
        perimeter += std::hypot(b[0] - a[0], b[2] - a[2]);
      }
      for (int32_t t = 0; t < detail.TriangleCount; ++t) {
        const NavigationDetailTriangle& triangle = view.detailTriangles[detail.FirstTriangle + t];
        covered += TriangleArea2D(point(triangle.Vertices[0]), point(triangle.Vertices[1]), point(triangle.Vertices[2]));
      }
      // Both are twice the area.
      EXPECT_NEAR(covered, area, 0.02 + 0.02 * area + 4.0 * weld * perimeter) << trial << " polygon " << p;
    }
    NavigationPolygonRef ref = 0;
    EXPECT_EQ(mesh->AddTile(outcome.blob, static_cast<int32_t>(outcome.size), 0, 0, &ref), kNavigationSuccess)
        << trial;
    if (ref != 0) {
      EXPECT_EQ(mesh->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
    }
    NavigationFree(outcome.blob);
  }
  EXPECT_GT(written, 500);
  NavigationMesh::Delete(mesh);
  (void)emptied;
}

}  // namespace
