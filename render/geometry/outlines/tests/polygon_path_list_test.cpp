/*
 * Exercises the path list through its public calls: the default square, replacing and resizing
 * paths, generated polygons, repair of non-finite points and paths taken from a sprite outline.
 * Results are compared point by point, so starting point and direction matter as well as shape.
 * The sprite case installs a process-wide query and must remove it again. Two small geometry
 * helpers are checked at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/tests/report_capture.h"
#include "render/geometry/outlines/polygon_path_list.h"

namespace {

void ExpectPath(const std::vector<Float2>& path, const std::vector<Float2>& expected) {
  // Sizes are compared first so the loop can't index past the expected points. A failed assertion
  // here leaves this helper only, and the calling test goes on.
  ASSERT_EQ(path.size(), expected.size());
  for (size_t i = 0; i < path.size(); ++i) {
    EXPECT_NEAR(path[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(path[i].y, expected[i].y, 1e-6f) << i;
  }
}

}  // namespace

TEST(PolygonPathList, DefaultSquareAndSettingPaths) {
  PolygonPathList list;
  ASSERT_EQ(list.GetPathCount(), 1u);
  ExpectPath(list.GetPath(0), {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});

  const Float2 triangle[3] = {{0, 0}, {1, 0}, {0, 1}};
  ReportCapture capture;
  // The rejected calls must each report once and leave the default square in place.
  EXPECT_FALSE(list.SetPath(1, triangle, 3));  // one path: index 1 is out of range
  EXPECT_FALSE(list.SetPath(-1, triangle, 3));
  EXPECT_EQ(capture.Count(), 2u);
  ExpectPath(list.GetPath(0), {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});

  list.SetPathCount(0);
  EXPECT_TRUE(list.SetPath(0, triangle, 3));  // an empty list gets its first path
  ASSERT_EQ(list.GetPathCount(), 1u);
  ExpectPath(list.GetPath(0), {{0, 0}, {1, 0}, {0, 1}});
  list.SetPathCount(3);
  // Growing the list adds empty paths.
  EXPECT_TRUE(list.GetPath(2).empty());
  list.SetSinglePath(triangle, 2);
  ASSERT_EQ(list.GetPathCount(), 1u);
  ExpectPath(list.GetPath(0), {{0, 0}, {1, 0}});
}

TEST(PolygonPathList, RegularPolygonAndRepairs) {
  PolygonPathList list;
  list.SetRegularPolygonPath(4, {1, 1}, {0, 0});
  // The first point is at the top and the rest follow clockwise with y up, so point i lies at the
  // sine and cosine of its share of the turn.
  ExpectPath(list.GetPath(0), {{0, 1}, {1, 0}, {0, -1}, {-1, 0}});
  list.SetRegularPolygonPath(3, {2, 1}, {5, 5});
  // Scale is applied before the offset: 5 + 2 * 0.866 is about 6.73.
  EXPECT_NEAR(list.GetPath(0)[1].x, 5 + 2 * std::sin(kCircleTurn / 3), 1e-5f);

  const float inf = std::numeric_limits<float>::infinity();
  const Float2 bad[3] = {{inf, 1}, {2, std::numeric_limits<float>::quiet_NaN()}, {3, 4}};
  list.SetSinglePath(bad, 3);
  list.ReplaceNonFinitePoints();
  // One bad coordinate resets the whole point: (inf, 1) becomes (0, 0), not (0, 1).
  ExpectPath(list.GetPath(0), {{0, 0}, {0, 0}, {3, 4}});

  // Without the sprite side the outline paths are absent: the list is emptied.
  EXPECT_FALSE(list.SetPathsFromSpriteOutline(nullptr, {0, 0}, 0.5f, 0, false));
  EXPECT_EQ(list.GetPathCount(), 0u);
  // The query succeeds for a dilation of 0 only, so the true results below also show which
  // dilation is passed on.
  SetSpriteOutlinePathsQuery([](const void*, float, uint8_t, bool, PolygonPathList& paths, int32_t dilation) {
    const Float2 p[3] = {{0, 0}, {4, 0}, {0, 4}};
    paths.SetSinglePath(p, 3);
    return dilation == 0;
  });
  EXPECT_TRUE(list.SetPathsFromSpriteOutline(nullptr, {0, 0}, 0.5f, 0, false));
  ExpectPath(list.GetPath(0), {{0, 0}, {4, 0}, {0, 4}});
  EXPECT_TRUE(list.SetPathsFromSpriteOutline(nullptr, {1, -1}, 0.5f, 0, false));
  // The offset is added to each point: (4, 0) + (1, -1) = (5, -1).
  ExpectPath(list.GetPath(0), {{1, -1}, {5, -1}, {1, 3}});
  // The query outlives this test's list, so it is cleared for tests that run later.
  SetSpriteOutlinePathsQuery(nullptr);
}

TEST(PolygonPathList, DistancePointSegment) {
  struct Case {
    Float2 point, a, b;
    float distance;
  } cases[] = {
      {{5, 3}, {0, 0}, {10, 0}, 3},     // over the middle
      {{-3, 4}, {0, 0}, {10, 0}, 5},    // before a
      {{13, 4}, {0, 0}, {10, 0}, 5},    // beyond b
      {{3, 4}, {0, 0}, {0, 0}, 5},      // zero length: to a
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(DistancePointSegment2D(c.point, c.a, c.b), c.distance);
  // Truncation toward zero would give 0 here.
  EXPECT_EQ(FloorToFloat(-0.5f), -1.0f);
}
