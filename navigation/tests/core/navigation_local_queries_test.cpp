// The local queries: sliding along the surface, the ray cast, the nearby polygons, walls and the
// distance to the nearest wall; and the refusal of bad references by every query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

// Tests that build their own tiles put the blobs into the fixture's blobs_, so that the tile data
// outlives the local builder and any helper that made it.
class NavigationLocalQueryTest : public NavigationQueryFixture {
 protected:
  // One 8 x 8 square in tile 0 and, in tile 1, a 4 x 4 square covering half of their shared side.
  void AddHalfCoveredBorder(NavigationPolygonRef& big, NavigationPolygonRef& small) {
    // The big square spans 0 to 8 on both axes and the small one x 8 to 12, z 0 to 4. The border x
    // = 8 is therefore open for z 0 to 4 and a wall for z 4 to 8. A failing ASSERT leaves only
    // this helper, not the test that called it.
    blobs_.push_back(NavigationCellTile(0, 0, 1, 8.0f, {{0, 0}}));
    ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &big), kNavigationSuccess);
    NavigationTileBuilder builder(1, 0);
    NavigationTestPolygon square;
    square.vertices = {builder.AddVertex(8, 0, 0), builder.AddVertex(8, 0, 4), builder.AddVertex(12, 0, 4),
                       builder.AddVertex(12, 0, 0)};
    // Edge 0 is the one at x = 8; it is marked as a border edge facing side 4, towards tile 0.
    square.neighbours = {static_cast<uint16_t>(kNavigationBorderEdge | 4), 0, 0, 0};
    builder.AddPolygon(square);
    blobs_.push_back(builder.Build());
    ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &small), kNavigationSuccess);
  }
};

TEST_F(NavigationLocalQueryTest, CastRay) {
  // Three unit squares in a row along x, referred to as tile, tile | 1 and tile | 2. The middle
  // one has flag 2, which the fixture's filter does not include until the mask becomes 3.
  const NavigationPolygonRef tile = AddStrip(0, 2, -1, {1, 2, 1});
  NavigationQuery& query = Query();
  NavigationRaycastHit hit;
  NavigationPolygonRef path[4];
  int32_t count = 0;
  const float start[3] = {0.5f, 0, 0.5f}, inside[3] = {0.9f, 0, 0.2f}, far[3] = {2.5f, 0, 0.5f};
  EXPECT_EQ(query.CastRay(tile, start, inside, filter_, &hit, path, &count, 4), kNavigationSuccess);
  // T = 1 means that the end point was reached. Both references then name the square that holds
  // it, so a non-zero HitRef alone does not say that the ray was blocked.
  EXPECT_EQ(hit.T, 1.0f);
  EXPECT_EQ(hit.HitRef, tile);
  EXPECT_EQ(hit.LastRef, tile);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(path[0], tile);

  // The middle square fails the filter: stopped at x = 1 with that square as the hit.
  EXPECT_EQ(query.CastRay(tile, start, far, filter_, &hit, path, &count, 4), kNavigationSuccess);
  // The ray is 2 long and meets x = 1 after 0.5, so T = 0.25. The normal points back against the
  // ray, the cost covers only the 0.5 walked, and the refused square is not added to the path.
  EXPECT_NEAR(hit.T, 0.25f, 1e-6f);
  EXPECT_EQ(hit.HitRef, tile | 1);
  EXPECT_EQ(hit.NormalX, -1.0f);
  EXPECT_EQ(hit.NormalZ, 0.0f);
  EXPECT_NEAR(hit.PathCost, 0.5f, 1e-6f);
  EXPECT_EQ(count, 1);

  // All pass: the ray walks the strip; its cost is area cost x the walked part x the length.
  filter_.IncludeMask = 3;
  filter_.AreaCost[0] = 2.0f;
  // Room for two of the three squares. The full buffer only cuts the reported path and adds a
  // status bit; the ray still goes on to its end in the third square.
  EXPECT_EQ(query.CastRay(tile, start, far, filter_, &hit, path, &count, 2),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(hit.T, 1.0f);
  EXPECT_EQ(hit.LastRef, tile | 2);
  // Area cost 2 x walked part 1 x length 2. The third square counts too, although it found no
  // place in the path.
  EXPECT_NEAR(hit.PathCost, 4.0f, 1e-5f);
  EXPECT_EQ(count, 2);
  // Beyond the strip's end: a solid wall at x = 3.
  const float beyond[3] = {4.5f, 0, 0.5f};
  EXPECT_EQ(query.CastRay(tile, start, beyond, filter_, &hit, nullptr, nullptr, 0), kNavigationSuccess);
  // The wall is 2.5 along a ray of length 4. HitRef is 0 because nothing lies behind it, unlike
  // the edge to a filtered square above, which names that square. Passing no path buffer is not
  // reported as one that is too small.
  EXPECT_NEAR(hit.T, 0.625f, 1e-6f);
  EXPECT_EQ(hit.HitRef, 0u);
  EXPECT_EQ(hit.NormalX, -1.0f);
}

TEST_F(NavigationLocalQueryTest, CastRayAcrossAPartlyCoveredBorder) {
  NavigationPolygonRef big = 0, small = 0;
  AddHalfCoveredBorder(big, small);
  NavigationQuery& query = Query();
  NavigationRaycastHit hit;
  // At z = 2 the ray crosses the covered half of the border and ends inside the small square at x
  // = 10.
  const float startLow[3] = {4, 0, 2}, endLow[3] = {10, 0, 2};
  EXPECT_EQ(query.CastRay(big, startLow, endLow, filter_, &hit, nullptr, nullptr, 0), kNavigationSuccess);
  EXPECT_EQ(hit.T, 1.0f);
  EXPECT_EQ(hit.LastRef, small);
  // The same ray at z = 6 meets the uncovered half of the same edge. The edge has a link, but not
  // at this height in z, so it acts as a solid wall after 4 of the 6 units.
  const float startHigh[3] = {4, 0, 6}, endHigh[3] = {10, 0, 6};
  EXPECT_EQ(query.CastRay(big, startHigh, endHigh, filter_, &hit, nullptr, nullptr, 0), kNavigationSuccess);
  EXPECT_EQ(hit.HitRef, 0u);
  EXPECT_NEAR(hit.T, 4.0f / 6.0f, 1e-6f);
}

// A corrupt tile: two copies of one square, each naming the other across the same edge. The ray
// leaves each through that edge into the other; it must still end.
TEST_F(NavigationLocalQueryTest, CastRayEndsOnPolygonsThatPassItBackAndForth) {
  NavigationTileBuilder builder(0, 0);
  // Neighbour numbers count polygons from 1, with 0 for none: the first square names polygon 2 and
  // the second names polygon 1, both on edge 2 at x = 1.
  for (uint16_t other : {uint16_t{2}, uint16_t{1}}) {
    NavigationTestPolygon square;
    square.vertices = {builder.AddVertex(0, 0, 0), builder.AddVertex(0, 0, 1), builder.AddVertex(1, 0, 1),
                       builder.AddVertex(1, 0, 0)};
    square.neighbours = {0, 0, other, 0};
    builder.AddPolygon(square);
  }
  blobs_.push_back(builder.Build());
  NavigationPolygonRef tile = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &tile), kNavigationSuccess);
  NavigationQuery& query = Query();
  NavigationRaycastHit hit;
  NavigationPolygonRef path[4];
  int32_t count = 0;
  const float start[3] = {0.5f, 0, 0.5f}, end[3] = {3.0f, 0, 0.5f};
  EXPECT_EQ(query.CastRay(tile, start, end, filter_, &hit, path, &count, 4),
            kNavigationSuccess | kNavigationBufferTooSmall);
  // Each crossing happens at x = 1 again, so the ray gains no distance: T stays at 0.5 / 2.5 = 0.2
  // while the path fills up with the two squares in turn.
  EXPECT_EQ(count, 4);
  EXPECT_NEAR(hit.T, 0.2f, 1e-6f);
}

TEST_F(NavigationLocalQueryTest, CollectPolygonWallsOfAHalfCoveredBorderEdge) {
  NavigationPolygonRef big = 0, small = 0;
  AddHalfCoveredBorder(big, small);
  NavigationQuery& query = Query();
  // Each segment takes six floats, its two end points, and refs holds the polygon behind it or 0
  // for a wall.
  float segments[6 * 8];
  NavigationPolygonRef refs[8];
  int32_t count = 0;
  EXPECT_EQ(query.CollectPolygonWalls(big, filter_, segments, refs, &count, 8), kNavigationSuccess);
  int32_t portals = 0, wallsOnSide = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float* s = segments + 6 * i;
    // Segments that do not lie on x = 8 belong to the other three sides, which have no neighbour.
    if (s[0] != 8.0f || s[3] != 8.0f) {
      EXPECT_EQ(refs[i], 0u);
      continue;
    }
    // The order of a segment's end points is left open here, so the z values are sorted before the
    // comparison.
    const float zLow = std::fmin(s[2], s[5]), zHigh = std::fmax(s[2], s[5]);
    if (refs[i] == small) {
      ++portals;
      // A link stores the covered part of its edge in bytes. One step on an edge of 8 is about
      // 0.03, so the ends are only compared within 0.05.
      EXPECT_NEAR(zLow, 0.0f, 0.05f);
      EXPECT_NEAR(zHigh, 4.0f, 0.05f);
    } else {
      EXPECT_EQ(refs[i], 0u);
      ++wallsOnSide;
      EXPECT_NEAR(zLow, 4.0f, 0.05f);
      EXPECT_NEAR(zHigh, 8.0f, 0.05f);
    }
  }
  EXPECT_EQ(portals, 1);
  EXPECT_EQ(wallsOnSide, 1);
  // Three plain sides, the portal to the small square and the wall left over beside it.
  EXPECT_EQ(count, 5);
  // Without portals: the four walls; a full output is marked.
  EXPECT_EQ(query.CollectPolygonWalls(big, filter_, segments, nullptr, &count, 8), kNavigationSuccess);
  // With no output for references, portals are left out and only walls are returned, including the
  // uncovered half of the border.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(query.CollectPolygonWalls(big, filter_, segments, nullptr, &count, 2),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(count, 2);
}

TEST_F(NavigationLocalQueryTest, InteriorWallsFollowTheFilter) {
  const NavigationPolygonRef tile = AddStrip(0, 2, -1, {1, 2, 1});
  NavigationQuery& query = Query();
  float segments[6 * 8];
  NavigationPolygonRef refs[8];
  int32_t count = 0;
  EXPECT_EQ(query.CollectPolygonWalls(tile, filter_, segments, nullptr, &count, 8), kNavigationSuccess);
  EXPECT_EQ(count, 4);  // the neighbour fails the filter: its edge is a wall too
  filter_.IncludeMask = 3;
  EXPECT_EQ(query.CollectPolygonWalls(tile, filter_, segments, nullptr, &count, 8), kNavigationSuccess);
  // The neighbour now passes the filter, so the edge to it is open. It is dropped when no
  // references are asked for, and comes back as a portal in the next call, which makes four again.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(query.CollectPolygonWalls(tile, filter_, segments, refs, &count, 8), kNavigationSuccess);
  EXPECT_EQ(count, 4);
  int32_t linked = 0;
  for (int32_t i = 0; i < count; ++i) linked += refs[i] == (tile | 1) ? 1 : 0;
  EXPECT_EQ(linked, 1);
}

TEST_F(NavigationLocalQueryTest, SlideAlongSurface) {
  const NavigationPolygonRef tile = AddStrip(0, 2);
  NavigationQuery& query = Query();
  float result[3];
  NavigationPolygonRef visited[8];
  int32_t count = 0;
  const float start[3] = {0.5f, 0, 0.5f}, inside[3] = {0.8f, 0, 0.7f};
  EXPECT_EQ(query.SlideAlongSurface(tile, start, inside, filter_, result, visited, &count, 8), kNavigationSuccess);
  // A target inside the start square is returned unchanged, hence the exact comparison.
  EXPECT_EQ(result[0], 0.8f);
  EXPECT_EQ(result[2], 0.7f);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(visited[0], tile);
  // Beyond the strip's end wall: the nearest point of that wall, reached through the strip.
  const float beyond[3] = {5.0f, 0, 0.25f};
  EXPECT_EQ(query.SlideAlongSurface(tile, start, beyond, filter_, result, visited, &count, 8), kNavigationSuccess);
  EXPECT_NEAR(result[0], 3.0f, 1e-6f);
  EXPECT_NEAR(result[2], 0.25f, 1e-6f);
  // The visited squares are listed from the start to the one where the move ended, so a caller can
  // follow the move from square to square.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(visited[0], tile);
  EXPECT_EQ(visited[2], tile | 2);
  // As with the ray, the limit cuts the list of visited squares and adds a status bit; it does not
  // turn the move into a failure.
  EXPECT_EQ(query.SlideAlongSurface(tile, start, beyond, filter_, result, visited, &count, 2),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(count, 2);
  // A target outside the search circle's reach stops at the start square's wall.
  const float sideways[3] = {0.5f, 0, -3.0f};
  EXPECT_EQ(query.SlideAlongSurface(tile, start, sideways, filter_, result, visited, &count, 8), kNavigationSuccess);
  // The wall at z = 0 stops the move at x = 0.5, and no other square is entered.
  EXPECT_NEAR(result[2], 0.0f, 1e-6f);
  EXPECT_EQ(count, 1);
  // A copy, so that filter_ keeps its mask. With nothing included the call fails, but without the
  // invalid parameter bit that a bad reference gives.
  PolygonFilter none = filter_;
  none.IncludeMask = 0;
  EXPECT_EQ(query.SlideAlongSurface(tile, start, beyond, none, result, visited, &count, 8), kNavigationFailure);
}

TEST_F(NavigationLocalQueryTest, MeasureDistanceToWall) {
  blobs_.push_back(NavigationCellTile(0, 0, 1, 10.0f, {{0, 0}}));
  NavigationPolygonRef square = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &square), kNavigationSuccess);
  NavigationQuery& query = Query();
  const float centre[3] = {1.5f, 0, 4.0f};
  float distance = 0, hitPos[3], normal[3];
  // Starts at 0, so the 1 expected below must have been written by the call.
  uint32_t flags = 0;
  EXPECT_EQ(query.MeasureDistanceToWall(square, centre, filter_, &distance, hitPos, normal, &flags),
            kNavigationSuccess);
  // The walls are 1.5 (x = 0), 8.5 (x = 10), 4 (z = 0) and 6 (z = 10) away. The normal points from
  // the nearest one towards the centre.
  EXPECT_NEAR(distance, 1.5f, 1e-6f);
  EXPECT_NEAR(hitPos[0], 0.0f, 1e-6f);
  EXPECT_NEAR(hitPos[2], 4.0f, 1e-6f);
  EXPECT_NEAR(normal[0], 1.0f, 1e-6f);
  EXPECT_NEAR(normal[2], 0.0f, 1e-6f);
  EXPECT_EQ(flags, 1u);
}

TEST_F(NavigationLocalQueryTest, MeasureDistanceToWallAcrossPolygons) {
  // Nine unit cells form a 3 x 3 block; index 4 is the middle cell, whose four edges all lead to
  // other cells. The search has to pass through a neighbour to find a wall at all.
  const NavigationPolygonRef tile = AddCells(0, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2},
                                                   {2, 2}});
  NavigationQuery& query = Query();
  const float centre[3] = {1.5f, 0, 1.2f};
  float distance = 0, hitPos[3], normal[3];
  EXPECT_EQ(query.MeasureDistanceToWall(tile | 4, centre, filter_, &distance, hitPos, normal, nullptr),
            kNavigationSuccess);
  // The outer wall at z = 0 is 1.2 away, nearer than x = 0 and x = 3 at 1.5 and z = 3 at 1.8.
  EXPECT_NEAR(distance, 1.2f, 1e-6f);
  EXPECT_NEAR(hitPos[2], 0.0f, 1e-6f);
  EXPECT_NEAR(normal[2], 1.0f, 1e-6f);
}

TEST_F(NavigationLocalQueryTest, CollectNearbyPolygonsRejectsOverlapsNotLinkedToTheirParent) {
  // A strip A - B - D at height 0, and C above A (same x/z) reached from D's far side.
  NavigationTileBuilder builder(0, 0);
  // Every square gets its own vertices, so two squares are connected only through the neighbour
  // numbers, which count from 1 in the order of adding.
  auto square = [&](float x0, float y, std::vector<uint16_t> neighbours) {
    NavigationTestPolygon p;
    p.vertices = {builder.AddVertex(x0, y, 0), builder.AddVertex(x0, y, 1), builder.AddVertex(x0 + 1, y, 1),
                  builder.AddVertex(x0 + 1, y, 0)};
    p.neighbours = std::move(neighbours);
    builder.AddPolygon(std::move(p));
  };
  square(0, 0, {0, 0, 2, 0});  // A
  square(1, 0, {1, 0, 3, 0});  // B
  square(2, 0, {2, 4, 0, 0});  // D, its z = 1 edge leads to C
  square(0, 3, {0, 0, 0, 0});  // C
  blobs_.push_back(builder.Build());
  NavigationPolygonRef tile = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &tile), kNavigationSuccess);
  NavigationQuery& query = Query();
  const float centre[3] = {0.5f, 0, 0.5f};
  NavigationPolygonRef refs[8], parents[8];
  int32_t count = 0;
  EXPECT_EQ(query.CollectNearbyPolygons(tile, centre, 10.0f, filter_, refs, parents, &count, 8), kNavigationSuccess);
  // C is within the radius and linked to D, but it covers the same x/z area as A and has no link
  // with it. The height of 3 between them does not count, so C is left out.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(refs[1], tile | 1);
  EXPECT_EQ(parents[1], tile);
  EXPECT_EQ(refs[2], tile | 2);
  EXPECT_EQ(parents[2], tile | 1);
  // A small radius keeps only what the portals reach.
  EXPECT_EQ(query.CollectNearbyPolygons(tile, centre, 0.6f, filter_, refs, nullptr, &count, 8), kNavigationSuccess);
  // The portal from A to B at x = 1 is 0.5 from the centre and within 0.6; the one from B to D at
  // x = 2 is 1.5 away.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(query.CollectNearbyPolygons(tile, centre, 10.0f, filter_, refs, nullptr, &count, 2),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(count, 2);
  // A capacity of 0 is allowed: nothing is written, the count is 0 and the status says that the
  // buffer was too small.
  EXPECT_EQ(query.CollectNearbyPolygons(tile, centre, 10.0f, filter_, refs, nullptr, &count, 0),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(count, 0);
}

TEST_F(NavigationLocalQueryTest, BadReferencesAreRefused) {
  const NavigationPolygonRef removedTile = AddStrip(8, 9);
  const NavigationPolygonRef tile = AddStrip(0, 3);
  // Removed only after the second strip is in. Both were in the mesh at once, so the stale
  // reference cannot name the record that tile uses.
  ASSERT_EQ(mesh_->RemoveTile(removedTile, nullptr, nullptr), kNavigationSuccess);
  const float a[3] = {0.5f, 0, 0.5f}, b[3] = {3.5f, 0, 0.5f};
  NavigationPointLinkParams params = PointLinkBetween(a, b);
  const NavigationPolygonRef link = mesh_->AddPointLink(params);
  ASSERT_NE(link, 0u);
  // Both links exist at once and so have different references. The second is removed to get a
  // stale one, while the first stays for the check that ground operations refuse a live link.
  const NavigationPolygonRef removedLink = mesh_->AddPointLink(params);
  ASSERT_EQ(mesh_->RemovePointLink(removedLink), kNavigationSuccess);
  NavigationQuery& query = Query();
  // Both points lie on the strip, in its first and third squares, so the reference is the only bad
  // argument in the calls below.
  const float p[3] = {0.5f, 0, 0.5f}, q[3] = {2.5f, 0, 0.5f};
  // The operations share these outputs. The 24 floats hold eight points but only four wall
  // segments of six floats, which is why CollectPolygonWalls is given a limit of 4.
  float out[3 * 8], distance = 0, normal[3], height = 0;
  NavigationPolygonRef refs[8];
  uint8_t flags[8];
  int32_t count = 0;
  NavigationRaycastHit hit;
  const NavigationStatus invalid = kNavigationFailure | kNavigationInvalidParam;
  // Each entry fixes all arguments but the reference under test, so one loop can run every
  // operation against every bad reference. Those that take two references appear twice, once for
  // each position.
  const std::vector<std::pair<const char*, std::function<NavigationStatus(NavigationPolygonRef)>>> ops = {
      {"NearestPointOnPolygonBoundary", [&](NavigationPolygonRef r) { return query.NearestPointOnPolygonBoundary(r, p, out); }},
      {"NearestPointOnPolygon", [&](NavigationPolygonRef r) { return query.NearestPointOnPolygon(r, p, out); }},
      {"SamplePolygonHeight", [&](NavigationPolygonRef r) { return query.SamplePolygonHeight(r, p, &height); }},
      {"GetCrossingPoints from", [&](NavigationPolygonRef r) { return query.GetCrossingPoints(r, tile, out, out + 3); }},
      {"GetCrossingPoints to", [&](NavigationPolygonRef r) { return query.GetCrossingPoints(tile, r, out, out + 3); }},
      {"BeginPathSearch start", [&](NavigationPolygonRef r) { return query.BeginPathSearch(r, tile, p, q, &filter_); }},
      {"BeginPathSearch end", [&](NavigationPolygonRef r) { return query.BeginPathSearch(tile, r, p, q, &filter_); }},
      {"ExtractPathCorners", [&](NavigationPolygonRef r) {
         const NavigationPolygonRef path[2] = {r, tile};
         return query.ExtractPathCorners(p, q, path, r == 0 ? 2 : 1, out, flags, refs, &count, 8);
       }},
  };
  // Operations that need a ground polygon refuse a live point link too.
  const std::vector<std::pair<const char*, std::function<NavigationStatus(NavigationPolygonRef)>>> groundOps = {
      {"SlideAlongSurface", [&](NavigationPolygonRef r) { return query.SlideAlongSurface(r, p, q, filter_, out, refs, &count, 8); }},
      {"CastRay", [&](NavigationPolygonRef r) { return query.CastRay(r, p, q, filter_, &hit, refs, &count, 8); }},
      {"CollectNearbyPolygons", [&](NavigationPolygonRef r) { return query.CollectNearbyPolygons(r, p, 2, filter_, refs, nullptr, &count, 8); }},
      {"CollectPolygonWalls", [&](NavigationPolygonRef r) { return query.CollectPolygonWalls(r, filter_, out, refs, &count, 4); }},
      {"MeasureDistanceToWall", [&](NavigationPolygonRef r) { return query.MeasureDistanceToWall(r, p, filter_, &distance, out, normal, nullptr); }},
  };
  // The strip has four squares, so index 9 is past its last polygon. The last entry keeps the
  // polygon index and moves the tile part of the reference 40 records on.
  const std::vector<std::pair<const char*, NavigationPolygonRef>> badRefs = {
      {"zero", 0}, {"removed tile", removedTile}, {"removed point link", removedLink},
      {"beyond the tile's polygons", tile | 9}, {"unknown tile record", tile + (uint64_t{40} << 20)}};
  for (const auto& [name, op] : ops) {
    for (const auto& [refName, ref] : badRefs) {
      // A point link that is gone is a plain failure for the nearest point (the mesh queries say so).
      const bool plain = std::strcmp(name, "NearestPointOnPolygon") == 0 && ref == removedLink;
      EXPECT_EQ(op(ref), plain ? kNavigationFailure : invalid) << name << " / " << refName;
    }
  }
  for (const auto& [name, op] : groundOps) {
    for (const auto& [refName, ref] : badRefs) EXPECT_EQ(op(ref), invalid) << name << " / " << refName;
    EXPECT_EQ(op(link), invalid) << name << " / point link";
    // The same call with the good tile must succeed, which shows that it was the reference that
    // was refused and not another argument.
    EXPECT_FALSE(NavigationFailed(op(tile))) << name;
  }
}

}  // namespace
