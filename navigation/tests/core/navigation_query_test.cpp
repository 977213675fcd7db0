// The query object: its node pool and open list, the mesh queries, and the sliced path search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

using NavigationQueryTest = NavigationQueryFixture;

// The bucket is the low bits of the hash: with two buckets this key falls into 118 & 1 = 0. Keys
// 11, 12 and 13 share those two buckets, so at least two of them meet in one and the lookups must
// tell them apart.
TEST(SearchNodePoolTest, HashBucketsAndLookups) {
  CountingNavigationHooks hooks;
  EXPECT_EQ(static_cast<uint32_t>(SearchNodeHash64(0x0001000000100000ull)) & 1023u, 118u);
  SearchNodePool pool{};
  ASSERT_TRUE(pool.Construct(3, 2));
  EXPECT_EQ(pool.BucketOf(0x0001000000100000ull), 118u & 1u);
  SearchNode* a = pool.GetNode(11);
  SearchNode* b = pool.GetNode(12);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool.GetNode(11), a);
  EXPECT_EQ(pool.FindNode(12), b);
  EXPECT_EQ(pool.FindNode(13), nullptr);
  EXPECT_NE(pool.GetNode(13), nullptr);
  EXPECT_EQ(pool.GetNode(14), nullptr);  // full
  EXPECT_EQ(pool.Count, 3);
  pool.Clear();
  EXPECT_EQ(pool.FindNode(11), nullptr);
  EXPECT_EQ(pool.Count, 0);
  pool.Destroy();
  EXPECT_FALSE(pool.Construct(65535, 16));
  EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0);
}

// Totals 5, 3, 3, 8, 1, 3 go in and node 3 drops from 8 to 0.5, so the totals come out as 0.5, 1,
// 3, 3, 3, 5. The list holds pointers to the nodes, so Modify has to follow the write to Total.
TEST(SearchOpenListTest, PopsInOrderKeepsEqualTotalsAndModifies) {
  CountingNavigationHooks hooks;
  SearchOpenList list{};
  ASSERT_TRUE(list.Construct(8));
  SearchNode nodes[6]{};
  const float totals[6] = {5, 3, 3, 8, 1, 3};
  for (int i = 0; i < 6; ++i) {
    nodes[i].Total = totals[i];
    list.Push(&nodes[i]);
  }
  nodes[3].Total = 0.5f;
  list.Modify(&nodes[3]);
  std::vector<SearchNode*> order;
  while (!list.Empty()) order.push_back(list.Pop());
  // Node 1 was pushed first of the three equal totals and stays above the other two.
  const std::vector<SearchNode*> expected = {&nodes[3], &nodes[4], &nodes[1], &nodes[2], &nodes[5], &nodes[0]};
  ASSERT_EQ(order.size(), expected.size());
  EXPECT_EQ(order[0], expected[0]);
  EXPECT_EQ(order[1], expected[1]);
  EXPECT_EQ(order[2], &nodes[1]);
  // Only the totals are compared here: the order of nodes 2 and 5 is left open, although the
  // expected list names one.
  for (size_t i = 3; i < 5; ++i) EXPECT_EQ(order[i]->Total, 3.0f);
  EXPECT_EQ(order[5], &nodes[0]);
  list.Destroy();
}

TEST_F(NavigationQueryTest, InitSizesAndRefusals) {
  NavigationQuery* query = NavigationQuery::Create(mesh_, 4096);
  ASSERT_NE(query, nullptr);
  // Both bucket counts fit a quarter of the node count rounded up to a power of two: 4096 / 4 =
  // 1024, and 65534 / 4 = 16383.5 gives 16384.
  EXPECT_EQ(query->NodePool.BucketCount, 1024);
  EXPECT_EQ(query->SmallPool.MaxNodes, 64);
  EXPECT_EQ(query->SmallPool.BucketCount, 32);
  EXPECT_EQ(query->OpenList.Capacity, 4096);
  // Init runs several times on the same query, also after a refusal, and each success must replace
  // the pools of the one before. 65535 nodes are refused, 65534 are accepted.
  EXPECT_EQ(query->Init(mesh_, 65535), kNavigationFailure | kNavigationInvalidParam);
  EXPECT_EQ(query->Init(mesh_, 65534), kNavigationSuccess);
  EXPECT_EQ(query->NodePool.BucketCount, 16384);
  EXPECT_EQ(query->Init(mesh_, 0), kNavigationSuccess);
  EXPECT_EQ(query->NodePool.MaxNodes, 0);
  // Without the main pool a path search is refused.
  const NavigationPolygonRef tile = AddStrip(0, 1);
  const float p[3] = {0.5f, 0, 0.5f};
  EXPECT_TRUE(NavigationFailed(query->BeginPathSearch(tile, tile | 1, p, p, &filter_)));
  NavigationQuery::Delete(query);
  NavigationQuery::Delete(nullptr);
  // Every failed allocation gives null and leaks nothing (the fixture checks the blocks).
  // The object, three blocks of each pool and the open list.
  for (int64_t call = 0; call < 8; ++call) {
    CountingNavigationHooks::FailOnlyCall(call);
    NavigationQuery* refused = NavigationQuery::Create(mesh_, 64);
    CountingNavigationHooks::FailOnlyCall(-1);
    EXPECT_EQ(refused, nullptr) << call;
    NavigationQuery::Delete(refused);
  }
  // The object is a local here, so its own allocation drops out and call 4 is the fifth of the
  // seven blocks that Init takes. The blocks taken before the refusal must be gone after Destroy.
  NavigationQuery direct{};
  direct.Construct();
  CountingNavigationHooks::FailOnlyCall(4);
  EXPECT_EQ(direct.Init(mesh_, 64), kNavigationFailure | kNavigationOutOfMemory);
  CountingNavigationHooks::FailOnlyCall(-1);
  direct.Destroy();
}

struct SlicedCase {
  const char* name;
  int32_t skip;         // column left out of the strip of 8, -1 none
  uint32_t startFlags;  // flags of column 0
  int32_t startColumn;
  int32_t goalColumn;
  int32_t maxNodes;
  // Capacity passed to GetSlicedPath; at most 16, the size of the array the test reads into.
  int32_t maxPath;
  NavigationStatus begin;
  NavigationStatus finish;  // 0: not called
  NavigationStatus sliced;
  std::vector<int32_t> path;  // columns
};

TEST_F(NavigationQueryTest, SlicedSearchOnAStrip) {
  // A search that starts and ends in one polygon already succeeds in BeginPathSearch, so that row
  // has no finish. Eight polygons in a buffer of 8 report kNavigationBufferTooSmall though all are
  // written: an exactly filled buffer counts as too small, and the row that expects plain success
  // has room for 16. Without column 4 the goal is cut off, and the partial path ends at column 3.
  const std::vector<SlicedCase> cases = {
      {"one polygon", -1, 1, 2, 2, 64, 8, kNavigationSuccess, 0, kNavigationSuccess, {2}},
      {"whole strip", -1, 1, 0, 7, 64, 16, kNavigationInProgress, kNavigationSuccess, kNavigationSuccess,
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"removed square", 4, 1, 0, 7, 64, 16, kNavigationInProgress, kNavigationSuccess | kNavigationPartialResult,
       kNavigationSuccess | kNavigationPartialResult, {0, 1, 2, 3}},
      {"path fills maxPath", -1, 1, 0, 7, 64, 8, kNavigationInProgress, kNavigationSuccess,
       kNavigationSuccess | kNavigationBufferTooSmall, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"path cut at maxPath", -1, 1, 0, 7, 64, 3, kNavigationInProgress, kNavigationSuccess,
       kNavigationSuccess | kNavigationBufferTooSmall, {0, 1, 2}},
      {"start fails the filter", -1, 2, 0, 7, 64, 8, kNavigationFailure, 0, kNavigationFailure, {}},
  };
  for (const SlicedCase& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationMesh::Delete(mesh_);
    mesh_ = NavigationMesh::Create();
    ASSERT_EQ(mesh_->Init(NavigationTestMeshSettings(8.0f)), kNavigationSuccess);
    // Query() creates a query only when query_ is null, so without this the row would run with the
    // mesh and node count of the row before.
    NavigationQuery::Delete(query_);
    query_ = nullptr;
    std::vector<uint32_t> flags(8, 1);
    flags[0] = c.startFlags;
    const NavigationPolygonRef tile = AddStrip(0, 7, c.skip, flags);
    // Polygons are numbered in the order AddStrip adds them, so a gap moves the columns behind it
    // down by one: with column 4 skipped, column 7 is polygon 6.
    auto ref = [&](int32_t column) {
      return tile | static_cast<NavigationPolygonRef>(c.skip >= 0 && column > c.skip ? column - 1 : column);
    };
    NavigationQuery& query = Query(c.maxNodes);
    const float start[3] = {c.startColumn + 0.5f, 0, 0.5f}, goal[3] = {c.goalColumn + 0.5f, 0, 0.5f};
    EXPECT_EQ(query.BeginPathSearch(ref(c.startColumn), ref(c.goalColumn), start, goal, &filter_), c.begin);
    if (c.finish != 0) {
      NavigationStatus status = c.begin;
      int32_t slices = 0;
      // One step per call; the cap ends the loop if the search stays in progress.
      while (NavigationInProgress(status) && slices < 100) {
        int32_t done = 0;
        status = query.ContinuePathSearch(1, &done);
        EXPECT_EQ(done, 1);
        ++slices;
      }
      EXPECT_GT(slices, 1);
      EXPECT_TRUE(NavigationSucceeded(status));
      if (c.skip >= 0) {
        // That the goal cannot be reached is known only when nothing is left to expand.
        EXPECT_TRUE(query.OpenList.Empty());
      }
      int32_t count = 0;
      EXPECT_EQ(query.FinishPathSearch(&count), c.finish);
      // This is the length of the found path, whatever maxPath is: the row cut to 3 polygons still
      // counts 8 here.
      EXPECT_EQ(count, c.skip >= 0 ? 4 : 8);
    }
    NavigationPolygonRef path[16] = {};
    int32_t count = -1;
    EXPECT_EQ(query.GetSlicedPath(path, &count, c.maxPath), c.sliced);
    ASSERT_EQ(count, static_cast<int32_t>(c.path.size()));
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(path[i], ref(c.path[i])) << i;
    EXPECT_EQ(query.Search.Status, 0u);  // cleared
  }
}

TEST_F(NavigationQueryTest, TooFewNodesMarksOutOfNodes) {
  const NavigationPolygonRef tile = AddStrip(0, 7);
  // Four nodes cover squares 0 to 3 of the eight, so square 7 gets none. The search still ends as
  // a success, with the out-of-nodes bit set, and yields the path of 4 squares that it has.
  NavigationQuery& query = Query(4);
  const float start[3] = {0.5f, 0, 0.5f}, goal[3] = {7.5f, 0, 0.5f};
  EXPECT_EQ(query.BeginPathSearch(tile, tile | 7, start, goal, &filter_), kNavigationInProgress);
  const NavigationStatus status = query.ContinuePathSearch(100, nullptr);
  EXPECT_TRUE(NavigationSucceeded(status));
  EXPECT_TRUE((status & kNavigationOutOfNodes) != 0);
  int32_t count = 0;
  const NavigationStatus finish = query.FinishPathSearch(&count);
  EXPECT_TRUE((finish & kNavigationOutOfNodes) != 0);
  EXPECT_TRUE((finish & kNavigationPartialResult) != 0);
  EXPECT_EQ(count, 4);
}

TEST_F(NavigationQueryTest, TileRemovedMidSearchFailsAndTheNextSearchStartsCleanly) {
  const NavigationPolygonRef first = AddStrip(0, 7);
  const NavigationPolygonRef second = AddStrip(8, 15);
  NavigationQuery& query = Query(64);
  const float start[3] = {0.5f, 0, 0.5f}, goal[3] = {15.5f, 0, 0.5f};
  // The goal, column 15, is polygon 7 of the second tile. Three steps stay inside the first tile,
  // so the removal invalidates the goal and not a polygon already expanded.
  ASSERT_EQ(query.BeginPathSearch(first, second | 7, start, goal, &filter_), kNavigationInProgress);
  EXPECT_EQ(query.ContinuePathSearch(3, nullptr), kNavigationInProgress);
  ASSERT_EQ(mesh_->RemoveTile(second, nullptr, nullptr), kNavigationSuccess);
  EXPECT_EQ(query.ContinuePathSearch(3, nullptr), kNavigationFailure);
  int32_t count = 5;
  EXPECT_EQ(query.FinishPathSearch(&count), kNavigationFailure);
  EXPECT_EQ(count, 0);

  // The same query is used again without a new Init, so nothing of the failed search may remain in
  // its nodes, open list or status.
  const float near[3] = {7.5f, 0, 0.5f};
  ASSERT_EQ(query.BeginPathSearch(first, first | 7, start, near, &filter_), kNavigationInProgress);
  EXPECT_EQ(query.ContinuePathSearch(100, nullptr), kNavigationSuccess);
  EXPECT_EQ(query.FinishPathSearch(&count), kNavigationSuccess);
  EXPECT_EQ(count, 8);
}

TEST_F(NavigationQueryTest, PartialFinishAgainstAnExistingPath) {
  const NavigationPolygonRef tile = AddStrip(0, 7);
  NavigationQuery& query = Query(64);
  const float start[3] = {0.5f, 0, 0.5f}, goal[3] = {7.5f, 0, 0.5f};
  ASSERT_EQ(query.BeginPathSearch(tile, tile | 7, start, goal, &filter_), kNavigationInProgress);
  query.ContinuePathSearch(3, nullptr);
  // A route with gaps, as a caller might hold from before. Three steps expand squares 0, 1 and 2,
  // so 6 is not reached and the path ends at 2, the furthest entry the search knows. The path
  // itself comes from the search, passes through 1 and so has at least 3 polygons.
  const NavigationPolygonRef existing[3] = {tile | 0, tile | 2, tile | 6};
  int32_t count = 0;
  // An empty route is refused but does not end the search: the next call still finishes it.
  EXPECT_EQ(query.FinishPartialPathSearch(&count, existing, 0), kNavigationFailure);
  const NavigationStatus status = query.FinishPartialPathSearch(&count, existing, 3);
  EXPECT_TRUE(NavigationSucceeded(status));
  EXPECT_TRUE((status & kNavigationPartialResult) != 0);
  NavigationPolygonRef path[8];
  EXPECT_TRUE(NavigationSucceeded(query.GetSlicedPath(path, &count, 8)));
  ASSERT_GE(count, 3);
  EXPECT_EQ(path[0], tile);
  EXPECT_EQ(path[count - 1], tile | 2);
}

TEST_F(NavigationQueryTest, NearestPolygonPointsAndHeights) {
  // A ramp square (height = x) beside a flat one, and a point link between two flat squares.
  NavigationTileBuilder builder(0, 0);
  NavigationTestPolygon ramp;
  ramp.vertices = {builder.AddVertex(0, 0, 0), builder.AddVertex(0, 0, 1), builder.AddVertex(1, 1, 1),
                   builder.AddVertex(1, 1, 0)};
  // Neighbour entries are one-based, 0 for none. Edge 2 of the ramp, at x = 1, leads to polygon 1
  // and stores 2; edge 0 of the flat square leads back to polygon 0 and stores 1.
  ramp.neighbours = {0, 0, 2, 0};
  ramp.area = 3;
  builder.AddPolygon(ramp);
  NavigationTestPolygon flat;
  flat.vertices = {builder.AddVertex(1, 1, 0), builder.AddVertex(1, 1, 1), builder.AddVertex(2, 1, 1),
                   builder.AddVertex(2, 1, 0)};
  flat.neighbours = {1, 0, 0, 0};
  builder.AddPolygon(flat);
  blobs_.push_back(builder.Build());
  NavigationPolygonRef tile = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &tile), kNavigationSuccess);
  NavigationQuery& query = Query();

  float height = 0;
  const float onRamp[3] = {0.25f, 5, 0.5f}, beyond[3] = {-1, 5, 0.5f};
  EXPECT_EQ(query.SamplePolygonHeight(tile, onRamp, &height), kNavigationSuccess);
  EXPECT_NEAR(height, 0.25f, 1e-5f);
  EXPECT_EQ(query.SamplePolygonHeight(tile, beyond, &height), kNavigationSuccess);
  EXPECT_NEAR(height, 0.0f, 1e-5f);  // the nearest edge, at x = 0

  float point[3];
  EXPECT_EQ(query.NearestPointOnPolygon(tile, beyond, point), kNavigationSuccess);
  EXPECT_NEAR(point[0], 0.0f, 1e-6f);
  EXPECT_NEAR(point[1], 0.0f, 1e-5f);
  EXPECT_EQ(query.NearestPointOnPolygonBoundary(tile, onRamp, point), kNavigationSuccess);
  EXPECT_EQ(point[1], 5.0f);  // inside: the point itself, height untouched

  NavigationPolygonRef nearest = 0;
  const float centre[3] = {0.5f, 0.6f, 0.5f}, half[3] = {2, 2, 2};
  EXPECT_EQ(query.LocateNearestPolygon(centre, half, filter_, &nearest, point), kNavigationSuccess);
  EXPECT_EQ(nearest, tile);
  EXPECT_NEAR(point[1], 0.5f, 1e-5f);
  // On the shared edge both are at distance 0: the first visited stays.
  const float edge[3] = {1.0f, 1.0f, 0.5f};
  // Qualified because the query fixture's own Query hides this one, which returns the polygons in
  // the order of the visit.
  std::vector<NavigationPolygonRef> visited = NavigationMeshFixture::Query(1, 1, 0.5f, 2, 2, 2);
  ASSERT_FALSE(visited.empty());
  EXPECT_EQ(query.LocateNearestPolygon(edge, half, filter_, &nearest, nullptr), kNavigationSuccess);
  EXPECT_EQ(nearest, visited[0]);
  PolygonFilter none = filter_;
  none.IncludeMask = 0;
  // Finding nothing is a success with reference 0; nearest still held the last hit, so the 0 has
  // to be written.
  EXPECT_EQ(query.LocateNearestPolygon(centre, half, none, &nearest, point), kNavigationSuccess);
  EXPECT_EQ(nearest, 0u);
  const float far[3] = {50, 0, 50};
  EXPECT_EQ(query.LocateNearestPolygon(far, half, filter_, &nearest, nullptr), kNavigationSuccess);
  EXPECT_EQ(nearest, 0u);

  float costs[32];
  for (int i = 0; i < 32; ++i) costs[i] = static_cast<float>(i) + 0.5f;
  EXPECT_EQ(query.GetCostMultiplier(tile, costs), 3.5f);
  EXPECT_EQ(query.GetCostMultiplier(tile | 1, costs), 0.5f);

  float left[3], right[3];
  EXPECT_EQ(query.GetCrossingPoints(tile, tile | 1, left, right), kNavigationSuccess);
  EXPECT_EQ(left[0], 1.0f);
  EXPECT_EQ(left[2], 1.0f);
  EXPECT_EQ(right[2], 0.0f);
}

TEST_F(NavigationQueryTest, PointLinkHeightsCostsAndCrossings) {
  const NavigationPolygonRef tile = AddCells(0, 0, {{0, 0}, {4, 0}});
  const float a[3] = {0.5f, 0, 0.5f}, b[3] = {4.5f, 0, 0.5f};
  NavigationPointLinkParams params = PointLinkBetween(a, b, 1.0f, UseAreaCost);
  params.Area = 5;
  const NavigationPolygonRef link = mesh_->AddPointLink(params);
  ASSERT_NE(link, 0u);
  NavigationQuery& query = Query();
  float costs[32] = {};
  // With UseAreaCost the link takes the entry of its area, 5, from the table; a cost set on the
  // link itself takes its place.
  costs[5] = 7;
  EXPECT_EQ(query.GetCostMultiplier(link, costs), 7.0f);
  ASSERT_EQ(mesh_->SetPointLinkCost(link, 2.5f), kNavigationSuccess);
  EXPECT_EQ(query.GetCostMultiplier(link, costs), 2.5f);
  float height = -1;
  const float quarter[3] = {1.5f, 0, 0.5f};
  EXPECT_EQ(query.SamplePolygonHeight(link, quarter, &height), kNavigationSuccess);
  EXPECT_EQ(height, 0.0f);
  float left[3], right[3];
  // A link has no edge to cross, so the crossing narrows to the link's end: x = 0.5 on entering,
  // 4.5 on leaving at the far side.
  EXPECT_EQ(query.GetCrossingPoints(tile, link, left, right), kNavigationSuccess);
  EXPECT_EQ(left[0], 0.5f);
  EXPECT_EQ(right[0], 0.5f);
  EXPECT_EQ(query.GetCrossingPoints(link, tile | 1, left, right), kNavigationSuccess);
  EXPECT_EQ(left[0], 4.5f);
  // The two squares are not neighbours.
  EXPECT_EQ(query.GetCrossingPoints(tile, tile | 1, left, right), kNavigationFailure | kNavigationInvalidParam);
  float point[3];
  // The result is an end of the link, not a point along it: x = 1.5 is 1 from the start and 3 from
  // the far end, which gives 0.5.
  EXPECT_EQ(query.NearestPointOnPolygon(link, quarter, point), kNavigationSuccess);
  EXPECT_EQ(point[0], 0.5f);
  // The search goes through the link.
  ASSERT_EQ(query.BeginPathSearch(tile, tile | 1, a, b, &filter_), kNavigationInProgress);
  EXPECT_EQ(query.ContinuePathSearch(10, nullptr), kNavigationSuccess);
  int32_t count = 0;
  EXPECT_EQ(query.FinishPathSearch(&count), kNavigationSuccess);
  NavigationPolygonRef path[4];
  // Room for 4 with a path of 3, since an exactly filled buffer would add
  // kNavigationBufferTooSmall.
  EXPECT_EQ(query.GetSlicedPath(path, &count, 4), kNavigationSuccess);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(path[1], link);
  ASSERT_EQ(mesh_->RemovePointLink(link), kNavigationSuccess);
  EXPECT_EQ(query.NearestPointOnPolygon(link, quarter, point), kNavigationFailure);
  EXPECT_EQ(query.NearestPointOnPolygonBoundary(link, quarter, point), kNavigationFailure | kNavigationInvalidParam);
}

}  // namespace
