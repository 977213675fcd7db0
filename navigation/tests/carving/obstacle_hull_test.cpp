// Obstacle hulls: sample points of boxes and cylinders, the grown outline's side planes, the bottom,
// top and tilt caps, and the 2D outline operations under them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "navigation/carving/carving_constants.h"
#include "navigation/carving/hull_2d.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/obstacle_hull.h"
#include "navigation/tests/carving/carving_test_support.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

constexpr Float3 kOrigin = {0, 0, 0};

float MaxDistance(const ObstacleHull& hull, int32_t planes, const Float3& p) {
  float worst = -1e30f;
  for (int32_t k = 0; k < planes; ++k) worst = std::fmax(worst, PlaneDistance(hull[k], p));
  return worst;
}

bool SamePoint(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class ObstacleHullTest : public ::testing::Test {
 protected:
  void TearDown() override { hull.Free(); }
  CountingNavigationHooks hooks;
  ObstacleHull hull;
};

TEST_F(ObstacleHullTest, AxisAlignedBoxProjectsToFourPointsAndItsSidesEncloseTheGrownBox) {
  const CarvingShape box = TestBoxShape({1, 0.5f, -2}, {1, 0.5f, 0.75f});
  Float3 corners[8];
  BoxHullPoints(box, kOrigin, corners);
  HullPoint2D projected[8], outline[9];
  for (int i = 0; i < 8; ++i) projected[i] = {corners[i].x, corners[i].z};
  EXPECT_EQ(ConvexHull2D(outline, projected, 8), 4);

  const float radius = 0.3f, height = 0.2f;
  ASSERT_TRUE(BuildBoxHull(box, kOrigin, height, radius, hull));
  // An upright box: four sides, then only the bottom and the top.
  ASSERT_EQ(hull.size, 6);
  EXPECT_FLOAT_EQ(hull[4].ny, -1.0f);
  EXPECT_NEAR(hull[4].d, 0.0f - height, 1e-6f);  // bottom at y = -height
  EXPECT_FLOAT_EQ(hull[5].ny, 1.0f);
  EXPECT_NEAR(hull[5].d, -1.0f, 1e-6f);  // top at y = 1
  // Every point of the box grown by the radius in x and z is inside the side planes.
  for (int i = 0; i < 8; ++i)
    for (int a = 0; a < 16; ++a) {
      const float angle = static_cast<float>(a) * 0.3926991f;
      const Float3 p = corners[i] + Float3{radius * std::cos(angle), 0, radius * std::sin(angle)};
      EXPECT_LE(MaxDistance(hull, 4, p), 1e-5f);
    }
  // And a point just beyond the grown side is outside.
  EXPECT_GT(MaxDistance(hull, 4, Float3{2.0f + radius + 0.01f, 0.5f, -2.0f}), 0.0f);
}

TEST_F(ObstacleHullTest, OnlyAShapeLeaningPastTheTiltAngleGetsWorldCaps) {
  struct Case {
    float degrees;
    int32_t extraPlanes;
  };
  // A post (thin and tall): its up axis weighs the post's wide sides, so leaning it 10 or 30 degrees
  // brings |W.U| to about 0.64, below cos 45 degrees; 3 degrees leaves it at about 0.91.
  for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{10, 2}, Case{30, 2}}) {
    const float r = c.degrees * 0.017453292f;
    const Float3 a0 = {std::cos(r), std::sin(r), 0}, a1 = {-std::sin(r), std::cos(r), 0};
    const CarvingShape post = TestBoxShape({0, 1, 0}, {0.2f, 2, 0.2f}, a0, a1, {0, 0, 1});
    ASSERT_TRUE(BuildBoxHull(post, kOrigin, 0.1f, 0.1f, hull)) << c.degrees;
    int32_t sides = 0;
    while (sides < hull.size && hull[sides].ny == 0.0f) ++sides;
    EXPECT_EQ(hull.size - sides - 2, c.extraPlanes) << c.degrees;
    if (c.extraPlanes == 2) {
      EXPECT_FLOAT_EQ(hull[hull.size - 2].ny, -1.0f);
      EXPECT_NEAR(hull[hull.size - 2].d, post.boundsMin.y - 0.1f, 1e-5f);
      EXPECT_FLOAT_EQ(hull[hull.size - 1].ny, 1.0f);
      EXPECT_NEAR(hull[hull.size - 1].d, -post.boundsMax.y, 1e-5f);
    }
  }
}

TEST_F(ObstacleHullTest, CylinderSamplesThirtyFourPointsThatCollapseWhenItIsNotTallerThanWide) {
  Float3 tall[34], flat[34];
  CylinderHullPoints(TestCylinderShape({0, 0, 0}, 1.0f, 3.0f), kOrigin, tall);
  CylinderHullPoints(TestCylinderShape({0, 0, 0}, 1.0f, 0.5f), kOrigin, flat);
  auto distinct = [](const Float3* points) {
    int32_t n = 0;
    for (int i = 0; i < 34; ++i) {
      bool seen = false;
      for (int j = 0; j < i; ++j) seen = seen || SamePoint(points[i], points[j]);
      n += seen ? 0 : 1;
    }
    return n;
  };
  EXPECT_EQ(distinct(tall), 34);
  // Half segment 0: the two side points of each direction coincide on one ring at the centre height,
  // the end points lie on two rings, and the tips sit one outer radius above and below.
  EXPECT_EQ(distinct(flat), 26);
  const float outer = 1.0f / std::cos(kCarvingCylinderHalfAngle);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(SamePoint(flat[4 * i], flat[4 * i + 1]));
    EXPECT_NEAR(std::hypot(flat[4 * i].x, flat[4 * i].z), outer, 1e-5f);
    EXPECT_FLOAT_EQ(flat[4 * i].y, 0.0f);
    EXPECT_FLOAT_EQ(flat[4 * i + 2].y, -flat[4 * i + 3].y);
  }
  EXPECT_NEAR(flat[32].y, -outer, 1e-5f);
  EXPECT_NEAR(flat[33].y, outer, 1e-5f);
  // The upright cylinder's outline is the octagon: eight sides, bottom, top.
  ASSERT_TRUE(BuildCylinderHull(hull, TestCylinderShape({0, 0, 0}, 1.0f, 3.0f), kOrigin, 0.1f, 0.2f));
  EXPECT_EQ(hull.size, 10);
  EXPECT_NEAR(hull[9].d, -(3.0f + outer - 1.0f) - 0.0f, 1e-4f);
}

TEST_F(ObstacleHullTest, ShapesWithoutWidthFailAndLeaveTheHullEmpty) {
  hull.Push(HullPlane{1, 0, 0, 0});
  EXPECT_FALSE(BuildBoxHull(TestBoxShape({0, 0, 0}, {0, 1, 1}), kOrigin, 0.1f, 0.3f, hull));
  EXPECT_EQ(hull.size, 0);
  EXPECT_FALSE(BuildBoxHull(TestBoxShape({0, 0, 0}, {1, 1, 0}), kOrigin, 0.1f, 0.3f, hull));
  EXPECT_FALSE(BuildCylinderHull(hull, TestCylinderShape({0, 0, 0}, 0.0f, 1.0f), kOrigin, 0.1f, 0.3f));
  EXPECT_EQ(hull.size, 0);
}

TEST_F(ObstacleHullTest, CoincidentAndCollinearSamplePointsDoNotChangeTheHull) {
  const CarvingShape box = TestBoxShape({0, 0.5f, 0}, {1, 0.5f, 1});
  Float3 corners[8];
  BoxHullPoints(box, kOrigin, corners);
  std::vector<Float3> noisy(corners, corners + 8);
  for (int i = 0; i < 8; ++i) noisy.push_back(corners[i]);                                  // coincident
  for (int i = 0; i < 4; ++i) noisy.push_back((corners[i] + corners[(i + 1) % 4]) * 0.5f);  // on edges or inside
  ObstacleHull clean;
  ASSERT_TRUE(BuildHullPlanes(clean, box, kOrigin, 0.1f, 0.2f, corners, 8));
  ASSERT_TRUE(BuildHullPlanes(hull, box, kOrigin, 0.1f, 0.2f, noisy.data(), static_cast<int32_t>(noisy.size())));
  ASSERT_EQ(hull.size, clean.size);
  for (int32_t k = 0; k < hull.size; ++k) {
    EXPECT_FLOAT_EQ(hull[k].nx, clean[k].nx);
    EXPECT_FLOAT_EQ(hull[k].nz, clean[k].nz);
    EXPECT_FLOAT_EQ(hull[k].d, clean[k].d);
  }
  clean.Free();
}

TEST(OutlineOperationsTest, SimplificationDropsPointsNearTheirNeighboursSegment) {
  std::vector<HullPoint2D> points = {{0, 0}, {0, 3}, {2, 3}, {2.005f, 1.5f}, {2, 0}};
  // (2.005, 1.5) lies 0.005 off the segment (2, 3)-(2, 0); every other point is a real corner.
  EXPECT_EQ(SimplifyPolygon2D(points.data(), 5, 0.01f), 4);
  EXPECT_EQ(points[3].x, 2.0f);
  EXPECT_EQ(points[3].z, 0.0f);
  // Collinear points: the walk stops once 2 are left.
  std::vector<HullPoint2D> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(SimplifyPolygon2D(line.data(), 4, 0.01f), 2);
}

// The offset of random convex outlines stays convex and contains the outline grown by the distance,
// sharp corners (bevelled) included.
TEST(OutlineOperationsTest, OffsetOutlineIsConvexAndContainsTheGrownOutline) {
  std::mt19937 random(235);
  std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f), distance(0.05f, 1.0f);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<HullPoint2D> points(3 + trial % 12);
    for (HullPoint2D& p : points) p = {coordinate(random), coordinate(random) * (trial % 3 == 0 ? 0.05f : 1.0f)};
    std::vector<HullPoint2D> outline(points.size() + 1), grown(2 * points.size() + 2);
    const int32_t n = ConvexHull2D(outline.data(), points.data(), static_cast<int32_t>(points.size()));
    if (n < 3) continue;
    const float x = distance(random);
    const int32_t m = OffsetConvexPolygon2D(grown.data(), outline.data(), n, x);
    std::vector<HullPlane> planes(m);
    EdgePlanesOfOutline2D(planes.data(), grown.data(), m, 0.0f);
    for (int32_t k = 0; k < m; ++k) {
      const HullPoint2D& a = grown[k];
      const HullPoint2D& b = grown[(k + 1) % m];
      const HullPoint2D& c = grown[(k + 2) % m];
      EXPECT_GE((b.z - a.z) * (c.x - a.x) - (c.z - a.z) * (b.x - a.x), -1e-4f) << trial;  // right turn
    }
    for (int32_t i = 0; i < n; ++i)
      for (int a = 0; a < 32; ++a) {
        const float angle = static_cast<float>(a) * 0.19634954f;
        const Float3 p = {outline[i].x + x * std::cos(angle), 0, outline[i].z + x * std::sin(angle)};
        for (const HullPlane& plane : planes) ASSERT_LE(PlaneDistance(plane, p), 1e-4f) << trial;
      }
  }
}

}  // namespace
