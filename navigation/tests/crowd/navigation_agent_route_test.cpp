// The agent route: the two merges, growth of the polygon array, corners, moves along the surface,
// shortcuts and point-link entry.
#include <gtest/gtest.h>

#include <vector>

#include "navigation/crowd/navigation_agent_route.h"
#include "navigation/crowd/navigation_crowd_constants.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

// Plain numbers suffice here, since the merges work on arrays of references and take neither a
// mesh nor a query.
constexpr NavigationPolygonRef A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, X = 9;

struct MergeCase {
  const char* name;
  // True runs MergeRouteStartShortcut, false MergeRouteStartMoved.
  bool shortcut;
  std::vector<NavigationPolygonRef> path;
  // Limit on the merged length. With 4, {C, B, A} goes in front of {D, E, F} and only D still
  // fits.
  int32_t capacity;
  std::vector<NavigationPolygonRef> visited;
  std::vector<NavigationPolygonRef> expected;
};

// A move merge puts the visited polygons in front in reverse, from the last one back to the
// furthest route polygon they share; a shortcut merge keeps them in forward order. For route {A,
// B, D} and visited {B, C, B} the shared polygon is B; matching its first place in visited gives
// {B, C, B, D}, whereas matching its last would give {B, D}.
TEST(AgentRouteMergeTest, Table) {
  const std::vector<MergeCase> cases = {
      {"moved back over A", false, {A, D, E}, 8, {A, B, C}, {C, B, A, D, E}},
      {"moved along the route", false, {A, B, C, D}, 8, {A, B, C}, {C, D}},
      {"moved, no common polygon", false, {A, D, E}, 8, {X, B}, {A, D, E}},
      {"moved, tail clamped to the capacity", false, {A, D, E, F}, 4, {A, B, C}, {C, B, A, D}},
      {"moved, furthest common uses the smallest j", false, {A, B, D}, 8, {B, C, B}, {B, C, B, D}},
      {"shortcut", true, {A, B, C, D, E}, 8, {A, X, D}, {A, X, D, E}},
      {"shortcut at the first polygon only", true, {A, B, C}, 8, {A, X}, {A, B, C}},
      {"shortcut clamped", true, {A, B, C, D, E}, 3, {A, X, D}, {A, X, D}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NavigationPolygonRef> path = c.path;
    // The merge writes in place, so the buffer must hold the capacity. Where the route is longer
    // than that (5 against 3), it keeps its own length so that no input is cut off.
    path.resize(static_cast<size_t>(c.capacity) > path.size() ? static_cast<size_t>(c.capacity) : path.size(), 0);
    const int32_t n = static_cast<int32_t>(c.path.size()), v = static_cast<int32_t>(c.visited.size());
    const int32_t count = c.shortcut ? MergeRouteStartShortcut(path.data(), n, c.capacity, c.visited.data(), v)
                                     : MergeRouteStartMoved(path.data(), n, c.capacity, c.visited.data(), v);
    // Only the returned count is meaningful; what lies beyond it would spoil the comparison.
    path.resize(static_cast<size_t>(count));
    EXPECT_EQ(path, c.expected);
  }
}

class AgentRouteTest : public NavigationQueryFixture {
 protected:
  void SetUp() override {
    NavigationQueryFixture::SetUp();
    route_.Construct();
  }
  void TearDown() override {
    route_.Release();
    NavigationQueryFixture::TearDown();
  }
  AgentRoute route_{};
};

TEST_F(AgentRouteTest, ResetAndStamps) {
  ASSERT_TRUE(route_.Initialise(mesh_, 32));
  EXPECT_EQ(route_.Capacity, 32);
  EXPECT_TRUE(route_.Valid());
  EXPECT_FALSE(route_.IsStale());
  const float p[3] = {1, 2, 3};
  // Even a reset to no polygon leaves one entry, so Count alone does not tell a usable route from
  // an unusable one; Valid does.
  route_.Reset(0, p);
  EXPECT_EQ(route_.Count, 1);
  EXPECT_EQ(route_.Polygons[0], 0u);
  EXPECT_FALSE(route_.Valid());
  const NavigationPolygonRef tile = AddStrip(0, 3);
  route_.Reset(tile, p);
  EXPECT_TRUE(route_.Valid());
  EXPECT_EQ(route_.Target[2], 3.0f);
  EXPECT_TRUE(route_.MoveTargetWithinLastPoly(tile, p));
  // The route holds one polygon, tile, so a target in another polygon is refused.
  EXPECT_FALSE(route_.MoveTargetWithinLastPoly(tile | 1, p));
  // Passing true marks the route stale without any change to the mesh; passing false takes the
  // mesh's present stamp again.
  route_.RefreshStamp(true);
  EXPECT_TRUE(route_.IsStale());
  route_.RefreshStamp(false);
  EXPECT_FALSE(route_.IsStale());
  const float a[3] = {0.5f, 0, 0.5f}, b[3] = {2.5f, 0, 0.5f};
  ASSERT_NE(mesh_->AddPointLink(PointLinkBetween(a, b, 1.0f, 0.0f)), 0u);
  EXPECT_TRUE(route_.IsStale());  // the mesh's point links changed
  // The same call succeeded above; only the outdated stamp makes it fail now.
  EXPECT_FALSE(route_.MoveTargetWithinLastPoly(tile, p));
  route_.ResetInvalid();
  EXPECT_EQ(route_.Count, 1);
  EXPECT_FALSE(route_.IsStale());
  // Makes the allocation in Initialise fail, which must come back as false. The -1 below turns the
  // failure off again.
  CountingNavigationHooks::FailOnlyCall(0);
  AgentRoute refused{};
  refused.Construct();
  EXPECT_FALSE(refused.Initialise(mesh_, 32));
  CountingNavigationHooks::FailOnlyCall(-1);
  refused.Release();
}

TEST_F(AgentRouteTest, SetPathGrowsByStepsAndKeepsWithinItsCapacity) {
  const NavigationPolygonRef tile = AddStrip(0, 7);
  NavigationQuery& query = Query();
  ASSERT_TRUE(route_.Initialise(mesh_, 32));
  std::vector<NavigationPolygonRef> path(40);
  // The strip has eight polygons, number i covering x from i to i + 1. The last of the 40 entries
  // is 39 % 8 = 7, the polygon under the target at x 7.5.
  for (size_t i = 0; i < path.size(); ++i) path[i] = tile | (i % 8);
  const float target[3] = {7.5f, 3.0f, 0.5f};
  EXPECT_EQ(route_.SetPath(target, query, path.data(), 40, false), kNavigationSuccess);
  // Capacity grows in steps of the initial 32, so 40 polygons need 64, and 70 would need 96.
  EXPECT_EQ(route_.Capacity, 64);
  EXPECT_EQ(route_.Count, 40);
  EXPECT_EQ(route_.Flags, kAgentRouteValid);
  EXPECT_EQ(route_.Target[1], 0.0f);  // snapped to the last polygon's surface
  // Growing to 96 fails: the route keeps its 64 and the first 64 polygons, marked partial.
  path.resize(70, tile);
  CountingNavigationHooks::FailOnlyCall(0);
  const NavigationStatus status = route_.SetPath(target, query, path.data(), 70, false);
  CountingNavigationHooks::FailOnlyCall(-1);
  // A cut route still counts as a success; the detail bit and the partial flag are what tell the
  // caller that its end is missing.
  EXPECT_TRUE(NavigationSucceeded(status));
  EXPECT_TRUE((status & kNavigationBufferTooSmall) != 0);
  EXPECT_EQ(route_.Capacity, 64);
  EXPECT_EQ(route_.Count, 64);
  EXPECT_EQ(route_.Flags, kAgentRouteValid | kAgentRoutePartial);
  EXPECT_EQ(route_.SetPath(target, query, path.data(), 0, false), kNavigationFailure | kNavigationInvalidParam);
  // The refused empty path left the route alone, so its last polygon is still path[63], which is
  // tile | 7 because 63 % 8 = 7. The position jumps to the target.
  route_.CollapseToTarget();
  EXPECT_EQ(route_.Count, 1);
  EXPECT_EQ(route_.Polygons[0], path[63]);
  EXPECT_EQ(route_.Position[0], 7.5f);
}

TEST_F(AgentRouteTest, AdvanceAndShortcuts) {
  const NavigationPolygonRef tile = AddStrip(0, 7);
  NavigationQuery& query = Query();
  ASSERT_TRUE(route_.Initialise(mesh_, 32));
  const float start[3] = {0.5f, 0, 0.5f}, target[3] = {4.5f, 0, 0.5f};
  route_.Reset(tile, start);
  const NavigationPolygonRef path[5] = {tile, tile | 1, tile | 2, tile | 3, tile | 4};
  ASSERT_EQ(route_.SetPath(target, query, path, 5, false), kNavigationSuccess);

  // The same horizontal position: no query at all (the small pool keeps what it held).
  query.SmallPool.Count = 7;
  // Only the height differs from the start, and that is ignored: the position keeps its own y of
  // 0.
  const float above[3] = {0.5f, 9.0f, 0.5f};
  route_.AdvancePosition(above, query, filter_);
  EXPECT_EQ(query.SmallPool.Count, 7);
  EXPECT_EQ(route_.Position[1], 0.0f);
  EXPECT_EQ(route_.Count, 5);

  // Crossing from tile into tile | 1 makes the visited list {tile, tile | 1}. The merge drops the
  // polygon left behind, so five become four.
  const float moved[3] = {1.5f, 0, 0.25f};
  route_.AdvancePosition(moved, query, filter_);
  EXPECT_EQ(route_.Count, 4);
  EXPECT_EQ(route_.First(), tile | 1);
  EXPECT_EQ(route_.Position[0], 1.5f);

  // A two-polygon route makes no search: the node pool is left as it was.
  AgentRoute shortRoute{};
  shortRoute.Construct();
  ASSERT_TRUE(shortRoute.Initialise(mesh_, 32));
  ASSERT_EQ(shortRoute.SetPath(target, query, path, 2, false), kNavigationSuccess);
  query.NodePool.Count = 3;
  EXPECT_FALSE(shortRoute.ShortcutBySearch(query, filter_));
  EXPECT_EQ(query.NodePool.Count, 3);
  // A status of 0 shows that the search was not even started.
  EXPECT_EQ(query.Search.Status, 0u);
  shortRoute.Release();

  // A longer route through a detour shortens to the direct way.
  const NavigationPolygonRef detour[6] = {tile | 1, tile | 2, tile | 3, tile | 2, tile | 3, tile | 4};
  // The agent still stands at x 1.5, so each path set from here on has to begin with tile | 1.
  ASSERT_EQ(route_.SetPath(target, query, detour, 6, false), kNavigationSuccess);
  EXPECT_TRUE(route_.ShortcutBySearch(query, filter_));
  const std::vector<NavigationPolygonRef> direct = {tile | 1, tile | 2, tile | 3, tile | 4};
  EXPECT_EQ(std::vector<NavigationPolygonRef>(route_.Polygons, route_.Polygons + route_.Count), direct);

  // The ray from the first polygon towards the next corner merges what it crossed.
  const NavigationPolygonRef zigzag[4] = {tile | 1, tile | 5, tile | 2, tile | 3};
  ASSERT_EQ(route_.SetPath(target, query, zigzag, 4, false), kNavigationSuccess);
  const float next[3] = {3.5f, 0, 0.5f};
  // From x 1.5 to 3.5 the ray passes from tile | 1 straight into tile | 2, so the tile | 5 between
  // them drops out and four polygons become three.
  route_.ShortcutByRay(next, query, filter_);
  ASSERT_EQ(route_.Count, 3);
  EXPECT_EQ(route_.Polygons[1], tile | 2);
  EXPECT_EQ(route_.Polygons[2], tile | 3);

  // A failed slide clears the valid bit and moves nothing.
  PolygonFilter none = filter_;
  // With an empty include mask the filter accepts no polygon, which makes the slide fail. It is
  // set on a copy, leaving filter_ as it was.
  none.IncludeMask = 0;
  const float there[3] = {3.0f, 0, 0.5f};
  route_.AdvancePosition(there, query, none);
  EXPECT_FALSE(route_.Valid());
  EXPECT_EQ(route_.Position[0], 1.5f);
}

TEST_F(AgentRouteTest, CornersKeepANearPointLinkEntryAndEnterIt) {
  // Two separate cells, z 0 to 1 and z 3 to 4. The point link is the one connection between them,
  // so the route has to pass through it.
  const NavigationPolygonRef tile = AddCells(0, 0, {{0, 0}, {0, 3}});
  const float a[3] = {0.5f, 0, 0.5f}, b[3] = {0.5f, 0, 3.5f};
  NavigationPointLinkParams params = PointLinkBetween(a, b);
  const NavigationPolygonRef link = mesh_->AddPointLink(params);
  ASSERT_NE(link, 0u);
  NavigationQuery& query = Query();
  ASSERT_TRUE(route_.Initialise(mesh_, 32));
  // 0.05 from the entry: within the drop threshold.
  const float start[3] = {0.5f, 0, 0.45f}, target[3] = {0.8f, 0, 3.8f};
  // Guards the premise of the test: the entry must be near enough to be dropped if it were an
  // ordinary corner.
  ASSERT_LT(0.05f * 0.05f, kCrowdCornerDropDistanceSq);
  route_.Reset(tile, start);
  const NavigationPolygonRef path[3] = {tile, link, tile | 1};
  ASSERT_EQ(route_.SetPath(target, query, path, 3, false), kNavigationSuccess);
  float corners[3 * 4];
  uint8_t flags[4];
  NavigationPolygonRef refs[4];
  int32_t count = 0;
  // Corners this close to the agent are normally left out. The link entry stays, because without
  // it the caller would not learn that a link comes next.
  EXPECT_EQ(route_.CollectCorners(corners, flags, refs, &count, 4, query), kNavigationSuccess);
  ASSERT_EQ(count, 1);  // the start is dropped, the entry kept and the list cut after it
  EXPECT_EQ(flags[0], kPathCornerPointLink);
  EXPECT_EQ(refs[0], link);
  EXPECT_EQ(corners[2], 0.5f);

  float linkStart[3], linkEnd[3];
  // A reference that is not on the route is refused, and the route stays whole: the next call
  // still finds the link.
  EXPECT_FALSE(route_.EnterPointLink(tile | 5, linkStart, linkEnd, query));
  // Everything before the link is removed, so three polygons become two with the link first, and
  // the position moves on to the far end at z 3.5.
  EXPECT_TRUE(route_.EnterPointLink(link, linkStart, linkEnd, query));
  EXPECT_EQ(route_.Count, 2);
  EXPECT_EQ(route_.First(), link);
  EXPECT_EQ(linkStart[2], 0.5f);
  EXPECT_EQ(linkEnd[2], 3.5f);
  EXPECT_EQ(route_.Position[2], 3.5f);
}

}  // namespace
