// Joining tiles across their borders: edges sampled with their detail vertices, matched along the
// edge within the border and height tolerances, and the part of the edge each neighbour covers.
#include <gtest/gtest.h>

#include <cmath>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/core/navigation_mesh_fixture.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

constexpr uint16_t Border(int side) { return static_cast<uint16_t>(kNavigationBorderEdge | side); }

// A rectangle x0..x1, z0..z1 at height y; its edges 0..3 lie at x0, z1, x1, z0.
NavigationTestPolygon Rectangle(NavigationTileBuilder& builder, float x0, float x1, float z0, float z1, float y,
                      std::vector<uint16_t> neighbours) {
  NavigationTestPolygon polygon;
  polygon.vertices = {builder.AddVertex(x0, y, z0), builder.AddVertex(x0, y, z1), builder.AddVertex(x1, y, z1),
                      builder.AddVertex(x1, y, z0)};
  polygon.neighbours = std::move(neighbours);
  return polygon;
}

// Adds a detail vertex to a polygon and triangulates it as a fan around that vertex.
void WithDetailVertex(NavigationTestPolygon& polygon, float x, float y, float z) {
  polygon.detailVertices = {x, y, z};
  polygon.detailTriangles = {{{0, 1, 4}, 0}, {{1, 2, 4}, 0}, {{2, 3, 4}, 0}, {{3, 0, 4}, 0}};
}

class NavigationBorderTest : public NavigationMeshFixture {
 protected:
  NavigationPolygonRef Add(NavigationTileBlob& blob) {
    NavigationPolygonRef ref = 0;
    EXPECT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
    return ref;
  }
  std::vector<NavigationLink> BorderLinks(NavigationPolygonRef polygon) {
    std::vector<NavigationLink> links;
    for (const NavigationLink& link : NavigationLinksOf(*mesh_, polygon))
      if (link.Side != kNavigationLinkNoSide) links.push_back(link);
    return links;
  }

};

TEST_F(NavigationBorderTest, NeighbouringTilesJoinWithinTheTolerances) {
  // Tile (0, 0) has its east edge at x = 8 with a detail vertex raised on it; the neighbour's west
  // edge lies dx further and its detail vertex dy higher or lower.
  const struct {
    float dx;
    float detailHeight;
    float neighbourHeight;
    bool joined;
  } cases[] = {
      {0.0f, 0.1f, 0.0f, true},
      {0.004f, 0.1f, 0.05f, true},      // border vertices differ by less than the tolerance
      {-0.009f, 0.25f, 0.1f, true},
      {0.05f, 0.1f, 0.0f, false},       // border lines too far apart
      {0.0f, 0.1f, 1.0f, false},        // too high a step
  };
  for (const auto& c : cases) {
    NavigationTileBuilder west(0, 0);
    NavigationTestPolygon a = Rectangle(west, 0, 8, 0, 8, 0, {0, 0, Border(0), 0});
    WithDetailVertex(a, 8.0f, c.detailHeight, 3.0f);
    west.AddPolygon(a);
    NavigationTileBuilder east(1, 0);
    NavigationTestPolygon b = Rectangle(east, 8 + c.dx, 16, 0, 8, c.neighbourHeight, {Border(4), 0, 0, 0});
    WithDetailVertex(b, 8 + c.dx, c.neighbourHeight + 0.05f, 5.0f);
    east.AddPolygon(b);
    NavigationTileBlob westBlob = west.Build(), eastBlob = east.Build();
    const NavigationPolygonRef westRef = Add(westBlob);
    const NavigationPolygonRef eastRef = Add(eastBlob);
    const std::vector<NavigationLink> out = BorderLinks(westRef), back = BorderLinks(eastRef);
    ASSERT_EQ(out.size(), c.joined ? 1u : 0u) << c.dx << " " << c.neighbourHeight;
    ASSERT_EQ(back.size(), out.size());
    if (c.joined) {
      EXPECT_EQ(out[0].Ref, eastRef);
      EXPECT_EQ(out[0].Side, 0);
      EXPECT_EQ(out[0].Edge, 2);
      EXPECT_EQ(back[0].Ref, westRef);
      EXPECT_EQ(back[0].Side, 4);
      EXPECT_EQ(back[0].Edge, 0);
      EXPECT_LE(out[0].RangeMin, 1);
      EXPECT_GE(out[0].RangeMax, 254);
    }
    // Removing either side takes the links that lead to it away from the other.
    ASSERT_EQ(mesh_->RemoveTile(eastRef, nullptr, nullptr), kNavigationSuccess);
    EXPECT_TRUE(BorderLinks(westRef).empty());
    ASSERT_EQ(mesh_->RemoveTile(westRef, nullptr, nullptr), kNavigationSuccess);
  }
}

TEST_F(NavigationBorderTest, RowsJoinOnSidesTwoAndSix) {
  NavigationTileBlob south = NavigationSquareGridTile(0, 0, 8.0f, 1);
  NavigationTileBlob north = NavigationSquareGridTile(0, 1, 8.0f, 1);
  const NavigationPolygonRef southRef = Add(south), northRef = Add(north);
  const std::vector<NavigationLink> up = BorderLinks(southRef), down = BorderLinks(northRef);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(up[0].Side, 2);
  EXPECT_EQ(up[0].Ref, northRef);
  EXPECT_EQ(down[0].Side, 6);
  EXPECT_EQ(down[0].Ref, southRef);
}

TEST_F(NavigationBorderTest, RangeBytesGiveTheCoveredPart) {
  // The west tile's east edge runs from (8, 8) to (8, 0); the neighbour covers z 0..4, the half
  // nearer the edge's second vertex.
  NavigationTileBuilder west(0, 0);
  west.AddPolygon(Rectangle(west, 0, 8, 0, 8, 0, {0, 0, Border(0), 0}));
  NavigationTileBuilder east(1, 0);
  east.AddPolygon(Rectangle(east, 8, 16, 0, 4, 0, {Border(4), 0, 0, 0}));
  NavigationTileBlob westBlob = west.Build(), eastBlob = east.Build();
  const NavigationPolygonRef westRef = Add(westBlob), eastRef = Add(eastBlob);
  const std::vector<NavigationLink> out = BorderLinks(westRef), back = BorderLinks(eastRef);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].RangeMin, static_cast<uint8_t>(std::trunc(0.5f * PortalRangeToByte)));
  EXPECT_EQ(out[0].RangeMax, static_cast<uint8_t>(std::trunc(PortalRangeToByte)));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].RangeMin, 0);
  EXPECT_EQ(back[0].RangeMax, 255);
}

TEST_F(NavigationBorderTest, AtMostFourNeighboursPerEdge) {
  NavigationTileBuilder west(0, 0);
  west.AddPolygon(Rectangle(west, 0, 8, 0, 8, 0, {0, 0, Border(0), 0}));
  NavigationTileBuilder east(1, 0);
  for (int i = 0; i < 5; ++i)
    east.AddPolygon(Rectangle(east, 8, 16, 1.6f * static_cast<float>(i), 1.6f * static_cast<float>(i + 1), 0,
                              {Border(4), 0, 0, 0}));
  NavigationTileBlob westBlob = west.Build(), eastBlob = east.Build();
  const NavigationPolygonRef westRef = Add(westBlob), eastRef = Add(eastBlob);
  const std::vector<NavigationLink> out = BorderLinks(westRef);
  ASSERT_EQ(out.size(), 4u);
  std::vector<uint32_t> targets;
  for (const NavigationLink& link : out) targets.push_back(NavigationRefIndex(link.Ref));
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<uint32_t>{0, 1, 2, 3}));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(BorderLinks(eastRef | i).size(), 1u) << i;
  // Removing the west tile leaves none of the five with a link to it.
  ASSERT_EQ(mesh_->RemoveTile(westRef, nullptr, nullptr), kNavigationSuccess);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(NavigationLinksOf(*mesh_, eastRef | i).empty()) << i;
}

TEST_F(NavigationBorderTest, DiagonalSidesNeverJoin) {
  NavigationTileBuilder corner(0, 0);
  corner.AddPolygon(Rectangle(corner, 0, 8, 0, 8, 0, {0, 0, Border(1), 0}));
  NavigationTileBuilder east(1, 0);
  east.AddPolygon(Rectangle(east, 8, 16, 0, 8, 0, {Border(4), 0, 0, 0}));
  NavigationTileBuilder diagonal(1, 1);
  diagonal.AddPolygon(Rectangle(diagonal, 8, 16, 8, 16, 0, {Border(5), 0, 0, 0}));
  NavigationTileBlob cornerBlob = corner.Build(), eastBlob = east.Build(), diagonalBlob = diagonal.Build();
  const NavigationPolygonRef cornerRef = Add(cornerBlob), eastRef = Add(eastBlob), diagonalRef = Add(diagonalBlob);
  EXPECT_TRUE(NavigationLinksOf(*mesh_, cornerRef).empty());
  EXPECT_TRUE(NavigationLinksOf(*mesh_, eastRef).empty());
  EXPECT_TRUE(NavigationLinksOf(*mesh_, diagonalRef).empty());
}

}  // namespace
