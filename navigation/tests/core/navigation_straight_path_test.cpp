// The straight path through corridors of unit squares: the funnel, point-link entries, a full output
// and a broken corridor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

struct Corner {
  float x, z;
  // In the table 1 marks the start, 2 the end, 4 the entry of a point link and 0 a plain corner.
  uint8_t flag;
  int32_t ref;
};

struct StraightCase {
  const char* name;
  std::vector<NavigationTestCell> cells;
  std::vector<int32_t> path;  // cell indices; -1 is the point link
  float start[2];
  float end[2];
  int32_t maxPoints;
  NavigationStatus status;
  std::vector<Corner> corners;  // ref: cell index, -1 the point link, -2 none (0)
  bool pointLink = false;       // from the centre of cell 0 to the centre of the last cell
};

class NavigationStraightPathTest : public NavigationQueryFixture {};

TEST_F(NavigationStraightPathTest, CornerTable) {
  // The straight line from the first to the last centre leaves the L, so the path bends round the
  // inner corner at (2, 1). That corner carries the square entered there, index 3 at column 2, row
  // 1.
  const std::vector<NavigationTestCell> lShape = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
  const std::vector<NavigationTestCell> strip = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  // Squares 1 and 3 of the broken corridor do not touch, so the end (4.5, 0.5) is pulled back to
  // square 1, which gives (2.0, 0.5) without the end flag. An end that falls on a corner or on a
  // link's exit yields one point, flagged as the end. A start only 0.005 away from the link's
  // entry still yields both points, because the entry carries the link's reference.
  const std::vector<StraightCase> cases = {
      {"one polygon", {{0, 0}}, {0}, {0.2f, 0.2f}, {0.7f, 0.6f}, 8, kNavigationSuccess,
       {{0.2f, 0.2f, 1, 0}, {0.7f, 0.6f, 2, -2}}},
      {"straight corridor", strip, {0, 1, 2, 3, 4}, {0.5f, 0.5f}, {4.5f, 0.5f}, 8, kNavigationSuccess,
       {{0.5f, 0.5f, 1, 0}, {4.5f, 0.5f, 2, -2}}},
      {"L corridor", lShape, {0, 1, 2, 3, 4}, {0.5f, 0.5f}, {2.5f, 2.5f}, 8, kNavigationSuccess,
       {{0.5f, 0.5f, 1, 0}, {2.0f, 1.0f, 0, 3}, {2.5f, 2.5f, 2, -2}}},
      {"L corridor, two points", lShape, {0, 1, 2, 3, 4}, {0.5f, 0.5f}, {2.5f, 2.5f}, 2,
       kNavigationSuccess | kNavigationBufferTooSmall, {{0.5f, 0.5f, 1, 0}, {2.0f, 1.0f, 0, 3}}},
      {"broken corridor", strip, {0, 1, 3, 4}, {0.5f, 0.5f}, {4.5f, 0.5f}, 8,
       kNavigationSuccess | kNavigationPartialResult, {{0.5f, 0.5f, 1, 0}, {2.0f, 0.5f, 0, 1}}},
      {"end on the last corner", lShape, {0, 1, 2, 3}, {0.5f, 0.5f}, {2.0f, 1.0f}, 8, kNavigationSuccess,
       {{0.5f, 0.5f, 1, 0}, {2.0f, 1.0f, 2, -2}}},
      {"through a point link", {{0, 0}, {0, 3}}, {0, -1, 1}, {0.2f, 0.2f}, {0.8f, 3.8f}, 8, kNavigationSuccess,
       {{0.2f, 0.2f, 1, 0}, {0.5f, 0.5f, 4, -1}, {0.5f, 3.5f, 0, 1}, {0.8f, 3.8f, 2, -2}}, true},
      {"start on the link entry", {{0, 0}, {0, 3}}, {0, -1, 1}, {0.505f, 0.5f}, {0.5f, 3.5f}, 8,
       kNavigationSuccess, {{0.505f, 0.5f, 1, 0}, {0.5f, 0.5f, 4, -1}, {0.5f, 3.5f, 2, -2}}, true},
  };
  for (const StraightCase& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationQuery::Delete(query_);
    query_ = nullptr;
    NavigationMesh::Delete(mesh_);
    mesh_ = NavigationMesh::Create();
    ASSERT_EQ(mesh_->Init(NavigationTestMeshSettings(8.0f)), kNavigationSuccess);
    const NavigationPolygonRef tile = AddCells(0, 0, c.cells);
    NavigationPolygonRef link = 0;
    if (c.pointLink) {
      const NavigationTestCell& last = c.cells.back();
      // The start is fixed at the centre of column 0, row 0, so a row with a point link must have
      // that square as its first cell.
      const float a[3] = {0.5f, 0, 0.5f}, b[3] = {last.column + 0.5f, 0, last.row + 0.5f};
      NavigationPointLinkParams params = PointLinkBetween(a, b);
      link = mesh_->AddPointLink(params);
      ASSERT_NE(link, 0u);
    }
    auto ref = [&](int32_t index) -> NavigationPolygonRef {
      return index == -1 ? link : index == -2 ? 0 : tile | static_cast<NavigationPolygonRef>(index);
    };
    std::vector<NavigationPolygonRef> path;
    for (int32_t index : c.path) path.push_back(ref(index));
    NavigationQuery& query = Query();
    const float start[3] = {c.start[0], 0, c.start[1]}, end[3] = {c.end[0], 0, c.end[1]};
    // The outputs hold 8 points, so maxPoints in the table must not exceed 8.
    float points[3 * 8];
    uint8_t flags[8];
    NavigationPolygonRef refs[8];
    int32_t count = -1;
    EXPECT_EQ(query.ExtractPathCorners(start, end, path.data(), static_cast<int32_t>(path.size()), points, flags,
                                       refs, &count, c.maxPoints),
              c.status);
    ASSERT_EQ(count, static_cast<int32_t>(c.corners.size()));
    for (int32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(points[3 * i], c.corners[i].x, 1e-5f);
      EXPECT_NEAR(points[3 * i + 2], c.corners[i].z, 1e-5f);
      EXPECT_EQ(flags[i], c.corners[i].flag);
      EXPECT_EQ(refs[i], ref(c.corners[i].ref));
    }
  }
}

TEST_F(NavigationStraightPathTest, RefusesAnEmptyStartAndOptionalOutputs) {
  const NavigationPolygonRef tile = AddStrip(0, 2);
  NavigationQuery& query = Query();
  const float start[3] = {0.5f, 0, 0.5f}, end[3] = {2.5f, 0, 0.5f};
  // An empty first reference is refused even though a valid one follows, and count is set from -1
  // to 0. The calls below show that flags and references may be null.
  const NavigationPolygonRef bad[2] = {0, tile};
  float points[12];
  int32_t count = -1;
  EXPECT_EQ(query.ExtractPathCorners(start, end, bad, 2, points, nullptr, nullptr, &count, 4),
            kNavigationFailure | kNavigationInvalidParam);
  EXPECT_EQ(count, 0);
  const NavigationPolygonRef path[3] = {tile, tile | 1, tile | 2};
  EXPECT_EQ(query.ExtractPathCorners(start, end, path, 3, points, nullptr, nullptr, &count, 4), kNavigationSuccess);
  EXPECT_EQ(count, 2);
  // With room for one point the start is written and the end is dropped, which is still a success
  // with the too-small bit.
  EXPECT_EQ(query.ExtractPathCorners(start, end, path, 3, points, nullptr, nullptr, &count, 1),
            kNavigationSuccess | kNavigationBufferTooSmall);
  EXPECT_EQ(count, 1);
}

}  // namespace
