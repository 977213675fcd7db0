// Light culling through the cells: the box and selector rules of a job range, the flood through
// open connections a light's sphere touches, and the sphere tests of polygons and rectangles.
#include "culling/lights/light_culling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/kit_query.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// A gated polygon: centre, normal, {d, inner, outer}, then a strip.
BlockWriterConnection PolygonConnection(uint32_t target, std::vector<float> floats) {
  BlockWriterConnection c{};
  c.target = target;
  c.gated = true;
  c.gates = {0};
  c.vertexFloats = std::move(floats);
  return c;
}

BlockWriterConnection RectangleConnection(uint32_t target, uint32_t axis, uint16_t position, uint16_t lo1, uint16_t hi1,
                                          uint16_t lo2, uint16_t hi2) {
  BlockWriterConnection c{};
  c.target = target;
  c.axis = axis;
  c.position = position;
  c.lower1 = lo1;
  c.upper1 = hi1;
  c.lower2 = lo2;
  c.upper2 = hi2;
  return c;
}

// Cells A (x 0..10) and B (x 10..20): B reaches A through a 2 x 2 polygon gated by portal 0 at
// x = 10 around (10, 5, 5), and through an always open rectangle at x = 10 high up (y 9..10).
BlockWriterLayout ReachPairLayout() {
  BlockWriterLayout layout = GatedPairLayout();
  layout.cells[1].connections = {
      PolygonConnection(0, {10, 5, 5, 1, 0, 0, -10, 1, 1.4143f, 10, 4, 4, 10, 6, 4, 10, 4, 6, 10, 6, 6}),
      RectangleConnection(0, 0, 32767, 58982, 65535, 0, 65535)};
  return layout;
}

const uint32_t* ConnectionWords(const VisibilityDataBlock* block, uint32_t index, uint32_t* words) {
  std::memcpy(words, BlockTable(block, kBlockWordConnections) + 16 * index, 16);
  return words;
}

// A camera's kit result over a loaded block: its context (raster never filled: boxes all show),
// the cells it sees, and the job record of a light range over the given spheres.
class LightCullingTest : public ::testing::Test {
 protected:
  void Load(const BlockWriterLayout& layout) {
    loaded = std::make_unique<LoadedVisibilityBlock>(layout);
    ASSERT_NE(loaded->block, nullptr);
    context = CreateQueryContext(loaded->block, nullptr, kMemoryTagFrame);
    ASSERT_NE(context, nullptr);
    UseKitQuery(loaded->block, context, &portalBits, parameters, kit);
  }
  void TearDown() override {
    if (context != nullptr) DestroyQueryContext(context, 1, kMemoryTagFrame);
  }
  void SeeCells(std::vector<uint32_t> cells) {
    for (size_t k = 0; k < cells.size(); ++k) context->cells->indices[k] = cells[k];
    context->cells->count = static_cast<uint32_t>(cells.size());
  }
  // Runs CullLights over every light as one range; the resulting index entries.
  std::vector<uint32_t> Cull(const std::vector<Sphere>& spheres, const std::vector<uint32_t>& selectors,
                             std::vector<uint32_t> indices) {
    LightKitCullRecord record{&parameters, &kit, spheres.data(), static_cast<int32_t>(spheres.size()), selectors.data(),
                              indices.data()};
    JobRange range{0, static_cast<int32_t>(indices.size()), 1};
    CullLights(&record, &range);
    indices.resize(static_cast<size_t>(range.count));
    return indices;
  }

  std::unique_ptr<LoadedVisibilityBlock> loaded;
  VisibilityQueryContext* context = nullptr;
  CullingParameters parameters;
  CullingVisibleLists kit;
  uint32_t portalBits = 0;  // portal 0 closed
};

TEST_F(LightCullingTest, PortalDecidesWhetherALightBehindItIsKept) {
  Load(ReachPairLayout());
  SeeCells({0});
  // In B, touching the polygon (1 away) and not the high rectangle.
  const std::vector<Sphere> spheres = {{{11, 5, 5}, 1.5f}};
  EXPECT_TRUE(Cull(spheres, {1}, {0}).empty());
  portalBits = 1;
  EXPECT_EQ(Cull(spheres, {1}, {0}), std::vector<uint32_t>{0});
  // Too small to touch the open polygon: culled again.
  EXPECT_TRUE(Cull({{{11, 5, 5}, 0.5f}}, {1}, {0}).empty());
  // Closed again, but large enough to reach the always open rectangle.
  portalBits = 0;
  EXPECT_EQ(Cull({{{11, 8.5f, 5}, 1.2f}}, {1}, {0}), std::vector<uint32_t>{0});
}

TEST_F(LightCullingTest, SelectorZeroLightsSkipTheFloodAndFollowTheKeptOnes) {
  Load(ReachPairLayout());
  SeeCells({0});
  // 0: unselected in B (would be culled); 1: selected in visible A; 2: selected, culled in B;
  // 3: selected outside the data; 4: unselected in A.
  const std::vector<Sphere> spheres = {{{15, 5, 5}, 0.5f}, {{5, 5, 5}, 0.5f}, {{15, 5, 5}, 0.5f},
                                       {{30, 5, 5}, 0.5f}, {{2, 2, 2}, 0.5f}};
  EXPECT_EQ(Cull(spheres, {0, 1, 1, 1, 0}, {0, 1, 2, 3, 4}), (std::vector<uint32_t>{1, 3, 0, 4}));
  // A range that starts later keeps the entries before it.
  std::vector<uint32_t> indices = {9, 9, 2, 0, 1};
  const std::vector<uint32_t> selectors = {0, 1, 1, 1, 0};
  LightKitCullRecord record{&parameters, &kit, spheres.data(), 5, selectors.data(), indices.data()};
  JobRange range{2, 3, 1};
  CullLights(&record, &range);
  EXPECT_EQ(range.count, 2);
  EXPECT_EQ(indices, (std::vector<uint32_t>{9, 9, 1, 0, 1}));
}

TEST_F(LightCullingTest, CameraWithoutKitResultLeavesTheRange) {
  Load(ReachPairLayout());
  SeeCells({0});
  kit.kitUse = 0;
  EXPECT_EQ(Cull({{{15, 5, 5}, 0.5f}, {{5, 5, 5}, 0.5f}}, {1, 0}, {1, 0}), (std::vector<uint32_t>{1, 0}));
}

TEST_F(LightCullingTest, LightsTheDataCannotPlaceAreKept) {
  BlockWriterLayout layout = ReachPairLayout();
  layout.tiles[0].hasDescriptors = false;
  Load(layout);
  SeeCells({0});
  // In B by position, but the tile names no cells: kept like a light outside the data.
  EXPECT_EQ(Cull({{{15, 5, 5}, 0.5f}, {{-5, 5, 5}, 0.5f}}, {1, 1}, {0, 1}), (std::vector<uint32_t>{0, 1}));
}

TEST_F(LightCullingTest, StatusRulesOfTheCellTest) {
  Load(ReachPairLayout());
  SeeCells({1});
  const std::vector<Sphere> spheres = {{{15, 5, 5}, 0.5f}, {{5, 5, 5}, 0.5f}};
  QueryWorkArea* area = CreateWorkArea(loaded->block, &portalBits, nullptr);
  ASSERT_NE(area, nullptr);
  uint32_t storage[4] = {0, 1, 0, 7};
  // Candidate 7 is out of range: the two decided before it stand (A is culled: closed portal and
  // A has no way to B), the rest is dropped.
  VisibleIndexList candidates{storage, 4, 4}, output = candidates;
  EXPECT_EQ(CullLightsByCells(area, &output, spheres.data(), 2, context->cells, &candidates), kCullingStatusInvalidRequest);
  EXPECT_EQ(output.count, 2u);
  EXPECT_EQ(storage[0], 0u);
  EXPECT_EQ(storage[1], 0u);
  // An output too short keeps counting and says so.
  uint32_t small[1];
  VisibleIndexList shortOutput{small, 0, 1};
  EXPECT_EQ(CullLightsByCells(area, &shortOutput, spheres.data(), 2, context->cells, nullptr), kCullingStatusOk);
  EXPECT_EQ(shortOutput.count, 1u);
  SeeCells({0, 1});
  EXPECT_EQ(CullLightsByCells(area, &shortOutput, spheres.data(), 2, context->cells, nullptr), kCullingStatusOutOfScratch);
  EXPECT_EQ(shortOutput.count, 2u);
  DestroyWorkArea(area);
  // No data bound: the output stays as it was, every candidate kept.
  QueryWorkArea* unbound = CreateWorkArea(nullptr, nullptr, nullptr);
  ASSERT_NE(unbound, nullptr);
  VisibleIndexList kept{storage, 3, 4};
  EXPECT_EQ(CullLightsByCells(unbound, &kept, spheres.data(), 2, context->cells, nullptr), kCullingStatusNoData);
  EXPECT_EQ(kept.count, 3u);
  DestroyWorkArea(unbound);
}

TEST_F(LightCullingTest, FloodListsTheCellsItReachesAndStopsWhenTooDeep) {
  // Cell 0 opens on 2,100 cells at once: the stack cannot hold them all.
  BlockWriterLayout layout;
  layout.cells.resize(2101);
  for (uint32_t k = 1; k <= 2100; ++k) layout.cells[0].connections.push_back(RectangleConnection(k, 0, 0, 0, 1, 0, 1));
  layout.cells[5].connections.push_back(RectangleConnection(6, 0, 0, 0, 1, 0, 1));
  LoadedVisibilityBlock block(layout);
  ASSERT_NE(block.block, nullptr);
  QueryWorkArea* area = CreateWorkArea(block.block, nullptr, nullptr);
  ASSERT_NE(area, nullptr);
  QueryScratch scratch;
  BeginQueryScratch(&scratch, area, 0);
  LightReachTraversal traversal;
  ASSERT_TRUE(BeginLightReachTraversal(&traversal, &scratch));
  std::vector<uint32_t> target((2101 + 31) / 32, 0u);
  const float centre[3] = {0, 0, 0};
  // A start that is a target is reached without a flood: nothing listed.
  target[0] = 1u << 6;
  std::vector<uint32_t> cells(8);
  VisibleIndexList reached{cells.data(), 0, 8};
  EXPECT_TRUE(Reachable(&traversal, &reached, target.data(), 6, centre, 0.0f));
  EXPECT_EQ(reached.count, 0u);
  EXPECT_TRUE(Reachable(&traversal, &reached, target.data(), 5, centre, 0.0f));
  EXPECT_EQ(reached.count, 1u);
  EXPECT_EQ(cells[0], 5u);
  EXPECT_FALSE(Reachable(&traversal, nullptr, target.data(), 7, centre, 0.0f));
  EXPECT_EQ(scratch.status, kCullingStatusOk);
  target[0] = 0;
  EXPECT_TRUE(Reachable(&traversal, nullptr, target.data(), 0, centre, 0.0f));
  EXPECT_EQ(scratch.status, kCullingStatusOutOfScratch);
  EndQueryScratch(&scratch);
  DestroyWorkArea(area);
}

TEST(ConnectionSphereTest, GatedSquareOfSideTwo) {
  BlockWriterLayout layout;
  layout.cells.resize(2);
  layout.portalUserIndices = {0};
  layout.cells[0].connections = {
      PolygonConnection(1, {0, 0, 0, 0, 0, 1, 0, 1, 1.4143f, -1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0})};
  LoadedVisibilityBlock block(layout);
  ASSERT_NE(block.block, nullptr);
  uint32_t words[4];
  ConnectionWords(block.block, 0, words);
  struct Case {
    float centre[3];
    float radius;
    bool touches;
  };
  const Case cases[] = {
      {{0, 0, 0.4f}, 0.5f, true},       // in front of the centre
      {{2.5f, 0, 0.4f}, 0.5f, false},   // in front of a point 1.5 beyond an edge
      {{1.3f, 1.3f, 0.1f}, 0.45f, true},   // between the discs, reaching the corner
      {{1.3f, 0, 0.05f}, 0.25f, false},  // between the discs, short of the edge
      {{0.5f, -0.2f, -0.3f}, 0.31f, true},  // behind the polygon
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectionTouchesSphere(words, block.block, c.centre, c.radius), c.touches)
        << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
  }
}

TEST(ConnectionSphereTest, RectangleAnswersTheClampedDistance) {
  BlockWriterLayout layout;
  layout.worldMin[0] = -4;
  layout.worldMax[0] = 12;
  layout.worldMax[1] = 8;
  layout.worldMax[2] = 2;
  layout.cells.resize(2);
  layout.cells[0].connections = {RectangleConnection(1, 1, 30000, 1000, 40000, 20000, 60000)};  // y plane
  LoadedVisibilityBlock block(layout);
  ASSERT_NE(block.block, nullptr);
  uint32_t words[4];
  ConnectionWords(block.block, 0, words);
  // The rectangle dequantised here: y fixed, z then x bounds.
  const float lo[3] = {-4 + 16 * 20000 / 65535.0f, 8 * 30000 / 65535.0f, 2 * 1000 / 65535.0f};
  const float hi[3] = {-4 + 16 * 60000 / 65535.0f, 8 * 30000 / 65535.0f, 2 * 40000 / 65535.0f};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> x(-6, 14), y(-2, 10), z(-2, 4), r(0, 3);
  int touching = 0;
  for (int k = 0; k < 500; ++k) {
    const float c[3] = {x(random), y(random), z(random)};
    const float radius = r(random);
    double d = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double nearest = std::fmin(std::fmax(c[axis], lo[axis]), hi[axis]);
      d += (c[axis] - nearest) * (c[axis] - nearest);
    }
    const double r2 = static_cast<double>(radius) * radius;
    if (std::fabs(d - r2) < 1e-3) continue;  // too close to call in float
    EXPECT_EQ(ConnectionTouchesSphere(words, block.block, c, radius), d <= r2) << k;
    touching += d <= r2 ? 1 : 0;
  }
  EXPECT_GT(touching, 50);
}

TEST(ConnectionSphereTest, TriangleDistanceMatchesDenseSampling) {
  const float a[3] = {0, 0, 0}, b[3] = {3, 0.5f, 0}, c[3] = {1, 2, 1};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-3, 5);
  for (int k = 0; k < 100; ++k) {
    const float p[3] = {u(random), u(random), u(random)};
    double best = 1e30;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
      for (int j = 0; i + j <= steps; ++j) {
        const double s = static_cast<double>(i) / steps, t = static_cast<double>(j) / steps;
        double d = 0;
        for (int axis = 0; axis < 3; ++axis) {
          const double q = a[axis] + (b[axis] - a[axis]) * s + (c[axis] - a[axis]) * t;
          d += (p[axis] - q) * (p[axis] - q);
        }
        best = std::fmin(best, d);
      }
    }
    const double got = PointTriangleDistanceSquared(p, a, b, c);
    EXPECT_LE(got, best + 1e-4) << k;
    EXPECT_GT(std::sqrt(got), std::sqrt(best) - 0.03) << k;
  }
  const float line[3] = {2, 0, 0};
  EXPECT_EQ(PointTriangleDistanceSquared(a, a, b, b), std::numeric_limits<float>::infinity());
  const float onLine[3] = {5, 0, 0};
  EXPECT_EQ(PointTriangleDistanceSquared(b, a, line, onLine), std::numeric_limits<float>::infinity());
}

}  // namespace
