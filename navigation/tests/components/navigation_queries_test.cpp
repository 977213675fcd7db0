/*
 * These tests put questions to the manager over small known meshes: paths and their corners, rays,
 * nearest edges and surface points, the exported triangles and the point link operations. A mesh
 * is loaded first, and positions are chosen so that the answers can be worked out by hand. Failing
 * queries matter as much as successful ones: a failed plan must leave the path alone, while a
 * failed ray or surface search writes the no-hit values.
 */
#include <cmath>

#include "navigation/core/navigation_query.h"
#include "navigation/tests/components/navigation_component_test_support.h"

namespace {

// With cost 1 for each area and the full mask, no polygon is left out or made dearer because of
// its area.
PolygonFilter AllAreas() {
  PolygonFilter filter{};
  for (float& cost : filter.AreaCost) cost = 1.0f;
  filter.IncludeMask = 0xFFFFFFFFu;
  return filter;
}

TEST_F(NavigationComponentTest, PlanningOffTheMeshLeavesThePathAsItWas) {
  LoadWalledMesh();
  NavigationPath path;
  // A complete path is planned first, so the failing calls below have contents they could spoil.
  ASSERT_GT(manager->PlanPath(path, {1.0f, 0.0f, 1.0f}, {13.0f, 0.0f, 1.0f}, AllAreas()), 0);
  EXPECT_EQ(path.status, kNavigationPathComplete);
  // The path keeps the point link version it was planned under, which allows a later change of
  // links to be noticed.
  EXPECT_EQ(path.stamp, manager->GetMesh()->PointLinkVersion);
  const size_t count = path.polygons.size;
  // A goal off the mesh and a start that is not a number both return 0, and neither touches status
  // or polygons.
  EXPECT_EQ(manager->PlanPath(path, {1.0f, 0.0f, 1.0f}, {40.0f, 0.0f, 40.0f}, AllAreas()), 0);
  EXPECT_EQ(manager->PlanPath(path, {NAN, 0.0f, 1.0f}, {13.0f, 0.0f, 1.0f}, AllAreas()), 0);
  EXPECT_EQ(path.status, kNavigationPathComplete);
  EXPECT_EQ(path.polygons.size, count);

  // Round the wall: at least one corner between start and goal, none inside the wall.
  Float3 corners[16];
  const int32_t n = manager->CalculatePathCorners(corners, 16, path);
  ASSERT_GE(n, 3);
  // The first and last corners are the start and goal and are skipped. The wall fills x from 6 to
  // 8 for z below 6.
  for (int32_t i = 1; i + 1 < n; ++i) EXPECT_FALSE(corners[i].x > 6.0f && corners[i].x < 8.0f && corners[i].z < 6.0f);
  // A path needs room for at least its start and goal, so one slot gives 0 corners, as does a null
  // buffer.
  EXPECT_EQ(manager->CalculatePathCorners(corners, 1, path), 0);
  EXPECT_EQ(manager->CalculatePathCorners(nullptr, 16, path), 0);
}

TEST_F(NavigationComponentTest, AnUnreachableTargetGivesAPartialPathEndingOnTheLastPolygon) {
  ASSERT_NE(manager->LoadAsset(TwoIslandAsset()), 0);
  NavigationPath path;
  // The goal lies on the other island. The path therefore ends at the nearest point of the last
  // polygon it could reach, x = 2, with z kept at 1.
  const int32_t count = manager->PlanPath(path, {1.0f, 0.0f, 1.0f}, {5.0f, 0.0f, 1.0f}, AllAreas());
  EXPECT_GT(count, 0);
  EXPECT_EQ(path.status, kNavigationPathPartial);
  EXPECT_NEAR(path.end.x, 2.0f, 1e-4f);
  EXPECT_NEAR(path.end.z, 1.0f, 1e-4f);
}

TEST_F(NavigationComponentTest, RaysReportTheirEndOrTheWall) {
  LoadWalledMesh();
  NavigationHit hit{};
  // Along free ground: no hit, the end point, the distance from the given start (above the mesh).
  EXPECT_FALSE(manager->CastRay(hit, {1.0f, 0.5f, 7.0f}, {13.0f, 0.0f, 7.0f}, AllAreas()));
  EXPECT_NEAR(hit.position.x, 13.0f, 1e-4f);
  EXPECT_NEAR(hit.position.z, 7.0f, 1e-4f);
  // The 0.5 height of the start counts: sqrt(144 + 0.25) is about 12.01, not 12.
  EXPECT_NEAR(hit.distance, std::sqrt(12.0f * 12.0f + 0.25f), 1e-3f);
  // Into the wall at x = 6: a hit with a horizontal normal on a solid edge.
  EXPECT_TRUE(manager->CastRay(hit, {1.0f, 0.0f, 1.0f}, {13.0f, 0.0f, 1.0f}, AllAreas()));
  EXPECT_NEAR(hit.position.x, 6.0f, 1e-3f);
  EXPECT_EQ(hit.normal.y, 0.0f);
  // The sign is left open, as only the direction along x matters here.
  EXPECT_NEAR(std::fabs(hit.normal.x), 1.0f, 1e-4f);
  EXPECT_EQ(hit.mask, 0u);
  // Off the mesh: the failure form.
  EXPECT_FALSE(manager->CastRay(hit, {40.0f, 0.0f, 40.0f}, {13.0f, 0.0f, 1.0f}, AllAreas()));
  EXPECT_EQ(hit.distance, kNoHitDistance);

  EXPECT_TRUE(manager->FindNearestBoundaryEdge(hit, {1.0f, 0.0f, 1.0f}, AllAreas()));
  EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);
  // The surface is 0.5 below the point and within the search range of 1. From a height of 5 it is
  // out of range, and the hit is set to the no-hit position.
  EXPECT_TRUE(manager->FindNearestSurfacePoint(hit, {1.0f, 0.5f, 1.0f}, AllAreas(), 1.0f));
  EXPECT_NEAR(hit.distance, 0.5f, 1e-4f);
  EXPECT_FALSE(manager->FindNearestSurfacePoint(hit, {1.0f, 5.0f, 1.0f}, AllAreas(), 1.0f));
  EXPECT_EQ(hit.position.x, kNoHitPosition.x);
}

TEST_F(NavigationComponentTest, OneHexagonExportsSixVerticesAndFourTriangles) {
  NavigationTileBuilder builder(0, 0);
  NavigationTestPolygon hexagon;
  for (int32_t k = 0; k < 6; ++k) {
    // The corners lie 60 degrees apart on a circle of radius 2 about (4, 4). Subtracting the sine
    // for z fixes the order in which they run round the polygon.
    const float a = static_cast<float>(k) * 3.14159265f / 3.0f;
    hexagon.vertices.push_back(builder.AddVertex(4.0f + 2.0f * std::cos(a), 0.0f, 4.0f - 2.0f * std::sin(a)));
    hexagon.neighbours.push_back(0);
  }
  hexagon.area = 5;
  builder.AddPolygon(hexagon);
  const NavigationTileBlob blob = builder.Build();
  NavigationMeshAsset* asset = NewAsset();
  asset->buildSettings = NavigationTestBuildSettings();
  ASSERT_TRUE(ResizeArrayElements(asset->tiles, 1, kMemoryTagDefault));
  SetTileBytes(asset->tiles.data[0], blob.data(), static_cast<size_t>(blob.size()));
  ASSERT_NE(manager->LoadAsset(asset), 0);
  NavigationTriangulation out;
  manager->ExportTriangulation(out);
  EXPECT_EQ(out.vertices.size, 6u);
  // A polygon of n corners gives n - 2 triangles, so six corners give 4 triangles, 12 indices and
  // one area per triangle.
  EXPECT_EQ(out.indices.size, 12u);
  ASSERT_EQ(out.areas.size, 4u);
  EXPECT_EQ(out.areas.data[0], 5);
  // The triangles fan out from vertex 0, so the second one is 0, 2, 3.
  EXPECT_EQ(out.indices.data[3], 0);
  EXPECT_EQ(out.indices.data[4], 2);
  EXPECT_EQ(out.indices.data[5], 3);
}

TEST_F(NavigationComponentTest, PointLinkOperationsChangeTheMeshOnlyOnARealChange) {
  LoadWalledMesh();
  const NavigationPolygonRef ref = manager->AddPointLink({1.0f, 0.0f, 1.0f}, {13.0f, 0.0f, 1.0f}, 77, true, 3);
  ASSERT_NE(ref, 0u);
  const uint32_t version = manager->GetMesh()->PointLinkVersion;
  // The link is already active, so this call must leave the version alone; a needless rise would
  // look like a change of links.
  manager->SetPointLinkActive(ref, true);
  EXPECT_EQ(manager->GetMesh()->PointLinkVersion, version);
  manager->SetPointLinkActive(ref, false);
  EXPECT_NE(manager->GetMesh()->PointLinkVersion, version);
  EXPECT_EQ(manager->GetMesh()->GetPolygonFlags(ref), 0u);
  manager->SetPointLinkActive(ref, true);
  // The link was added with area 3, so its flag is bit 3, the value 8.
  EXPECT_EQ(manager->GetMesh()->GetPolygonFlags(ref), 1u << 3);
  Float3 start{}, end{};
  float width = 0.0f;
  ASSERT_TRUE(manager->GetPointLinkData(ref, &start, &end, &width));
  EXPECT_EQ(end.x, 13.0f);
  EXPECT_EQ(width, NavigationTestBuildSettings().settings[2]);
  EXPECT_FALSE(manager->IsPointLinkOccupied(ref));
  manager->RemovePointLink(ref);
  // The removed link's reference no longer resolves, so the query fails.
  EXPECT_FALSE(manager->GetPointLinkData(ref, &start, &end, &width));
  // Areas name one of 32 costs and flag bits.
  EXPECT_EQ(manager->AddPointLink({1.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f}, 0, true, 32), 0u);
  EXPECT_EQ(manager->AddPointLink({1.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f}, 0, true, 40), 0u);
}

}  // namespace
