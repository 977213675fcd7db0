// Point links: snapping their ends to polygons, the links they make, reconnection when tiles come
// and go, their references and the change counter.
#include <gtest/gtest.h>

#include <cmath>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/core/navigation_mesh_fixture.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// Area, tag, user id and flags all get different values, so an accessor that reads the wrong field
// shows up. Both ends get the same snap limits, 1 and 2 units.
NavigationPointLinkParams LinkParams(float x0, float y0, float z0, float x1, float y1, float z1,
                                     bool bidirectional = false) {
  const float start[3] = {x0, y0, z0}, end[3] = {x1, y1, z1};
  NavigationPointLinkParams params = PointLinkBetween(start, end, 1.0f, 2.0f, 1u << 3);
  params.Bidirectional = bidirectional ? 1 : 0;
  params.Area = 3;
  params.Tag = 77;
  params.UserId = 1234;
  return params;
}

// A one-square tile at (tileX, 0) at the given height.
NavigationTileBlob FlatTile(int32_t tileX, float height) {
  NavigationTileBuilder builder(tileX, 0);
  // The square fills its whole 8-unit tile: tile 1 runs from x = 8 to 16. As it is the only
  // polygon, the tile's reference is also the reference of the square.
  const float x0 = 8.0f * static_cast<float>(tileX), x1 = x0 + 8.0f;
  NavigationTestPolygon square;
  square.vertices = {builder.AddVertex(x0, height, 0), builder.AddVertex(x0, height, 8),
                     builder.AddVertex(x1, height, 8), builder.AddVertex(x1, height, 0)};
  builder.AddPolygon(square);
  return builder.Build();
}

class NavigationPointLinkTest : public NavigationMeshFixture {
 protected:
  // The links of a polygon that lead to a point link.
  std::vector<NavigationLink> PointLinkLinks(NavigationPolygonRef polygon) {
    std::vector<NavigationLink> links;
    // A polygon's list mixes links to neighbouring polygons with links to point links; the kind
    // bits in the target's reference tell them apart.
    for (const NavigationLink& link : NavigationLinksOf(*mesh_, polygon))
      if (NavigationRefKind(link.Ref) == kNavigationRefKindPointLink) links.push_back(link);
    return links;
  }
};

TEST_F(NavigationPointLinkTest, NothingWithoutTilesOrWithABadArea) {
  // Without a tile there is nothing for the start to snap to, so no link is made and 0 comes back.
  // The refusal comes before any record is allocated, and the version keeps its first value, 1.
  EXPECT_EQ(mesh_->AddPointLink(LinkParams(1, 0, 1, 2, 0, 2)), 0u);
  EXPECT_EQ(mesh_->PointLinkCapacity, 0);
  EXPECT_EQ(mesh_->PointLinkVersion, 1u);
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 2);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile), kNavigationSuccess);
  NavigationPointLinkParams params = LinkParams(1, 0, 1, 2, 0, 2);
  // Areas run from 0 to 31. The ends are the same as before but now have a polygon under them, so
  // only the area can be the reason for the refusal.
  params.Area = 32;
  EXPECT_EQ(mesh_->AddPointLink(params), 0u);
  EXPECT_EQ(mesh_->PointLinkVersion, 1u);
}

TEST_F(NavigationPointLinkTest, OneWayAndTwoWayLinks) {
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 2);
  NavigationPolygonRef tileRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  const NavigationPolygonRef start = tileRef | 0, end = tileRef | 3;
  const NavigationPolygonRef oneWay = mesh_->AddPointLink(LinkParams(1, 0.5f, 1, 6, 0.25f, 6));
  // Salt 1 at bit 48, the point link kind at bit 16, and record index 0 in the low bits.
  EXPECT_EQ(oneWay, (uint64_t{1} << 48) | (uint64_t{1} << 16));
  EXPECT_EQ(mesh_->PointLinkVersion, 2u);
  const NavigationPointLink* link = mesh_->GetPointLink(oneWay);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->End[0].PolyRef, start);
  EXPECT_EQ(link->End[1].PolyRef, end);
  // The end keeps two positions: the one asked for, with its height of 0.25, and the one snapped
  // to the floor at 0.
  EXPECT_EQ(link->End[1].SnappedPosition[0], 6.0f);
  EXPECT_EQ(link->End[1].SnappedPosition[1], 0.0f);
  EXPECT_EQ(link->End[1].Position[1], 0.25f);
  // For a one-way link only the start's polygon leads to the point link. The point link itself
  // still has links to both polygons, so the missing way back shows only in the end polygon's
  // list.
  const std::vector<NavigationLink> fromStart = PointLinkLinks(start);
  ASSERT_EQ(fromStart.size(), 1u);
  EXPECT_EQ(fromStart[0].Ref, oneWay);
  EXPECT_EQ(fromStart[0].Edge, 0);
  EXPECT_EQ(fromStart[0].Side, kNavigationLinkNoSide);
  EXPECT_TRUE(PointLinkLinks(end).empty());
  const std::vector<NavigationLink> own = NavigationLinksOf(*mesh_, oneWay);
  // New links go to the front of a list, so the order here is the reverse of the order of
  // connection.
  ASSERT_EQ(own.size(), 2u);  // end 1 was connected last, so its link comes first
  EXPECT_EQ(own[0].Ref, end);
  EXPECT_EQ(own[0].Edge, 1);
  EXPECT_EQ(own[1].Ref, start);

  // This runs between the same points as the one-way link, which stays in place. The end's polygon
  // must list the two-way link alone, through edge 1, the number of the end it enters by.
  const NavigationPolygonRef twoWay = mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6, true));
  ASSERT_NE(twoWay, 0u);
  const std::vector<NavigationLink> fromEnd = PointLinkLinks(end);
  ASSERT_EQ(fromEnd.size(), 1u);
  EXPECT_EQ(fromEnd[0].Ref, twoWay);
  EXPECT_EQ(fromEnd[0].Edge, 1);
  float a[3], b[3];
  // The points come in the direction of travel as seen from the given polygon: coming from the
  // end's polygon, the first is x = 6 and the second x = 1.
  ASSERT_EQ(mesh_->GetPointLinkEndPoints(end, twoWay, a, b), kNavigationSuccess);
  EXPECT_EQ(a[0], 6.0f);
  EXPECT_EQ(b[0], 1.0f);
  // Square 1 exists but isn't joined to this point link, so there is no direction to report.
  EXPECT_EQ(mesh_->GetPointLinkEndPoints(tileRef | 1, twoWay, a, b), kNavigationFailure);

  // Point links answer the polygon accessors.
  EXPECT_EQ(mesh_->GetPolygonFlags(twoWay), 1u << 3);
  EXPECT_EQ(mesh_->GetPolygonArea(twoWay), 3);
  // A point link has no outline, so the vertex count is 0, and with no neighbour slots asked for
  // the table may be null.
  EXPECT_EQ(mesh_->GetPolyVerticesAndNeighbours(twoWay, a, nullptr, 0), 0);
  int32_t userId = 0;
  ASSERT_EQ(mesh_->GetPointLinkUserId(twoWay, &userId), kNavigationSuccess);
  EXPECT_EQ(userId, 1234);
  EXPECT_TRUE(mesh_->IsLivePolygonRef(twoWay));
}

TEST_F(NavigationPointLinkTest, EndsBeyondTheSnapBoxStayUnconnected) {
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 2);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile), kNavigationSuccess);
  // The floor covers 0 to 8 both ways at height 0. The first end hovers 3 units above it and the
  // last lies 4 units east of it. The second is off by 0.9 on each axis, within the box of
  // half-width 1, yet its distance is sqrt(0.81 + 0.81), about 1.27.
  const struct {
    float end[3];
  } cases[] = {{{6, 3, 6}}, {{8.9f, 0, 8.9f}} /* inside the box, but farther than R */, {{12, 0, 4}}};
  for (const auto& c : cases) {
    const NavigationPolygonRef ref = mesh_->AddPointLink(LinkParams(1, 0, 1, c.end[0], c.end[1], c.end[2]));
    // An end that finds no polygon doesn't refuse the link: the record is made with its start
    // connected and the other end left at 0.
    ASSERT_NE(ref, 0u);
    EXPECT_NE(mesh_->GetPointLink(ref)->End[0].PolyRef, 0u);
    EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, 0u) << c.end[0];
  }
}

TEST_F(NavigationPointLinkTest, TilesComingAndGoingReconnectEnds) {
  NavigationTileBlob west = FlatTile(0, 0.0f);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, west), kNavigationSuccess);
  // The end at x = 12 falls in column 1, where there is no tile yet, so it stays open until one
  // arrives.
  const NavigationPolygonRef ref = mesh_->AddPointLink(LinkParams(1, 0, 1, 12, 0.2f, 4));
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, 0u);

  NavigationTileBlob east = FlatTile(1, 0.0f);
  NavigationPolygonRef eastRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, east, 0, &eastRef), kNavigationSuccess);
  // Adding the tile connects the waiting end without any call on the point link itself.
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, eastRef);
  EXPECT_EQ(NavigationLinksOf(*mesh_, ref).size(), 2u);

  ASSERT_EQ(mesh_->RemoveTile(eastRef, nullptr, nullptr), kNavigationSuccess);
  // The end must be cleared together with its link, because the old polygon reference is now
  // stale. The start is in another tile and keeps its connection.
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, 0u);
  EXPECT_NE(mesh_->GetPointLink(ref)->End[0].PolyRef, 0u);
  EXPECT_EQ(NavigationLinksOf(*mesh_, ref).size(), 1u);

  // The same position with the floor at 0.5. The end was placed at 0.2, so it is still within
  // reach, and its snapped height must be worked out anew and not kept from the first tile.
  NavigationTileBlob higher = FlatTile(1, 0.5f);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, higher, 0, &eastRef), kNavigationSuccess);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, eastRef);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].SnappedPosition[1], 0.5f);

  // The start's tile: its polygon's link to the point link goes and end 0 is free again.
  const NavigationPolygonRef westRef = mesh_->FindTileRef(0, 0, 0);
  ASSERT_EQ(mesh_->RemoveTile(westRef, nullptr, nullptr), kNavigationSuccess);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[0].PolyRef, 0u);
  // What remains is the link to the eastern polygon: the two ends are cleared independently.
  EXPECT_EQ(NavigationLinksOf(*mesh_, ref).size(), 1u);
}

TEST_F(NavigationPointLinkTest, ChangesAndRemoval) {
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 2);
  NavigationPolygonRef tileRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  const NavigationPolygonRef ref = mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6, true));
  ASSERT_NE(ref, 0u);
  uint32_t version = mesh_->PointLinkVersion;
  // A negative cost or NaN means that the area's cost applies, while 0 is a real cost and is kept.
  // NaN needs its own case because comparisons with it are false, so a plain test for less than 0
  // would let it through.
  const struct {
    float cost;
    float stored;
  } costs[] = {{-1.0f, UseAreaCost}, {3.5f, 3.5f}, {0.0f, 0.0f}, {-0.5f, UseAreaCost}, {NAN, UseAreaCost}};
  for (const auto& c : costs) {
    ASSERT_EQ(mesh_->SetPointLinkCost(ref, c.cost), kNavigationSuccess);
    EXPECT_EQ(mesh_->GetPointLink(ref)->Cost, c.stored);
    // Each call counts as a change, even the last one, which stores UseAreaCost over UseAreaCost.
    EXPECT_EQ(mesh_->PointLinkVersion, ++version);
  }
  ASSERT_EQ(mesh_->SetPointLinkFlags(ref, 0), kNavigationSuccess);
  EXPECT_EQ(mesh_->PointLinkVersion, ++version);
  EXPECT_EQ(mesh_->GetPolygonFlags(ref), 0u);
  // Set by hand to the largest value so that the next change wraps. It must land on 1 and skip 0.
  mesh_->PointLinkVersion = 0xFFFFFFFFu;
  ASSERT_EQ(mesh_->SetPointLinkFlags(ref, 8), kNavigationSuccess);
  EXPECT_EQ(mesh_->PointLinkVersion, 1u);

  ASSERT_EQ(mesh_->RemovePointLink(ref), kNavigationSuccess);
  EXPECT_EQ(mesh_->PointLinkVersion, 2u);
  EXPECT_TRUE(PointLinkLinks(tileRef | 0).empty());
  EXPECT_TRUE(PointLinkLinks(tileRef | 3).empty());
  // Stale and malformed references change nothing.
  const NavigationPolygonRef bad[] = {ref, tileRef, ref + 1, EncodeNavigationRef(1, 0, 1, 4)};
  for (NavigationPolygonRef stale : bad) {
    EXPECT_EQ(mesh_->RemovePointLink(stale), 0x80000008u);
    EXPECT_EQ(mesh_->SetPointLinkCost(stale, 1.0f), 0x80000008u);
    EXPECT_EQ(mesh_->SetPointLinkFlags(stale, 1), 0x80000008u);
    EXPECT_EQ(mesh_->GetPointLink(stale), nullptr);
  }
  EXPECT_EQ(mesh_->PointLinkVersion, 2u);
  EXPECT_EQ(mesh_->PointLinkCapacity, 4);  // index 4 above was the capacity itself
  // The new link takes over record 0 with salt 2, which is why the old reference stays dead even
  // though its record is in use again.
  const NavigationPolygonRef next = mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6));
  EXPECT_EQ(NavigationRefSalt(next), 2u);
  EXPECT_EQ(NavigationRefIndex(next), 0u);
}

TEST_F(NavigationPointLinkTest, LinkPoolGrowthKeepsEveryLink) {
  // Enough point links to grow the link pool several times while tiles and links are in use.
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 4);
  NavigationPolygonRef tileRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  std::vector<NavigationPolygonRef> refs;
  // The 40 links share eight x positions, five on each, and run from the south row to the north
  // row. Each two-way link takes four link records, two of its own and one from each end's
  // polygon: 160 on top of the 48 interior ones.
  for (int i = 0; i < 40; ++i) {
    const float x = 0.5f + static_cast<float>(i % 8);
    refs.push_back(mesh_->AddPointLink(LinkParams(x, 0, 0.5f, x, 0, 7.5f, true)));
    ASSERT_NE(refs.back(), 0u);
  }
  for (NavigationPolygonRef ref : refs) {
    const NavigationPointLink* link = mesh_->GetPointLink(ref);
    ASSERT_EQ(NavigationLinksOf(*mesh_, ref).size(), 2u);
    for (int end = 0; end < 2; ++end) {
      bool found = false;
      // Growing the pool moves or extends storage that existing lists refer to, so both directions
      // are followed: from the point link to its end's polygon and back from there.
      for (const NavigationLink& back : PointLinkLinks(link->End[end].PolyRef)) found = found || back.Ref == ref;
      EXPECT_TRUE(found);
    }
  }
  // Removing every second link first means that the tile's removal meets lists with gaps as well
  // as live links.
  for (size_t i = 0; i < refs.size(); i += 2) ASSERT_EQ(mesh_->RemovePointLink(refs[i]), kNavigationSuccess);
  ASSERT_EQ(mesh_->RemoveTile(tileRef, nullptr, nullptr), kNavigationSuccess);
  for (size_t i = 1; i < refs.size(); i += 2) {
    // The other half outlive the tile: their records and references stay valid, with both ends
    // open and no links left.
    EXPECT_EQ(mesh_->GetPointLink(refs[i])->End[0].PolyRef, 0u);
    EXPECT_TRUE(NavigationLinksOf(*mesh_, refs[i]).empty());
  }
}

TEST_F(NavigationPointLinkTest, FailedAllocations) {
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 1);
  NavigationPolygonRef tileRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  // No record: nothing is added and nothing counts as a change.
  CountingNavigationHooks::FailFromCall(0);
  // The single square has a polygon in reach, so the 0 is caused by the failed record allocation
  // alone.
  EXPECT_EQ(mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6)), 0u);
  CountingNavigationHooks::FailFromCall(-1);
  EXPECT_EQ(mesh_->PointLinkVersion, 1u);
  // A record but no links: both ends snap, no link is made.
  ASSERT_EQ(mesh_->PointLinkCapacity, 0);
  CountingNavigationHooks::FailFromCall(1);
  const NavigationPolygonRef ref = mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6));
  CountingNavigationHooks::FailFromCall(-1);
  ASSERT_NE(ref, 0u);
  // Both ends lie on the same square. The references are kept although no link could be made, so a
  // connected end is no proof of a link.
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[0].PolyRef, tileRef);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, tileRef);
  EXPECT_TRUE(NavigationLinksOf(*mesh_, ref).empty());
  EXPECT_TRUE(PointLinkLinks(tileRef).empty());
  // Removing the tile frees both ends all the same, so that the tile added again connects them.
  ASSERT_EQ(mesh_->RemoveTile(tileRef, nullptr, nullptr), kNavigationSuccess);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[0].PolyRef, 0u);
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, 0u);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  // The tile's reference has a new salt by now, so this match can't be left over from the first
  // connection. With memory available again, both links are made.
  EXPECT_EQ(mesh_->GetPointLink(ref)->End[1].PolyRef, tileRef);
  EXPECT_EQ(NavigationLinksOf(*mesh_, ref).size(), 2u);
}

TEST_F(NavigationPointLinkTest, LinkMadeOnOneSideOnly) {
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 2);
  NavigationPolygonRef tileRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, tile, 0, &tileRef), kNavigationSuccess);
  // The record pool grows, the link pool refuses once (end 0's own link) and then grows for the
  // polygon's link to the point link: removing the point link must take that one away too.
  ASSERT_EQ(mesh_->LinkCapacity, 8);  // full with the tile's interior links
  ASSERT_EQ(mesh_->FreeLink, -1);
  // Call 0 grows the record pool, call 1 is the refused growth for end 0's own link, and call 2
  // succeeds for the link from the polygon.
  CountingNavigationHooks::FailOnlyCall(1);
  const NavigationPolygonRef lopsided = mesh_->AddPointLink(LinkParams(1, 0, 1, 6, 0, 6));
  CountingNavigationHooks::FailOnlyCall(-1);
  ASSERT_NE(lopsided, 0u);
  ASSERT_EQ(PointLinkLinks(tileRef).size(), 1u);
  // The point link's own list names only the polygon of end 1, while polygon 0 still leads to the
  // point link.
  ASSERT_EQ(NavigationLinksOf(*mesh_, lopsided)[0].Ref, tileRef | 3);
  ASSERT_EQ(NavigationLinksOf(*mesh_, lopsided).size(), 1u);
  // Removal can't rely on the point link's own list to find the polygons that lead to it, as that
  // list no longer mentions polygon 0. A link left there would point to a dead reference.
  ASSERT_EQ(mesh_->RemovePointLink(lopsided), kNavigationSuccess);
  EXPECT_TRUE(PointLinkLinks(tileRef).empty());
  EXPECT_TRUE(PointLinkLinks(tileRef | 3).empty());
}

}  // namespace
