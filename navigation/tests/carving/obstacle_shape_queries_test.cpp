// Obstacle shapes: the 2D hull, bounds, capsule sections in a height band, box outlines, walls and
// the depth of an agent's circle inside them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "navigation/carving/hull_2d.h"
#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/core/navigation_geometry.h"

namespace {

constexpr float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

std::vector<float> BoxCorners(const float* centre, const float* half, const float* a0 = kX, const float* a1 = kY,
                              const float* a2 = kZ) {
  std::vector<float> corners(24);
  OrientedBoxCorners(centre, half, a0, a1, a2, corners.data());
  return corners;
}

TEST(ConvexHull2DTest, DropsInteriorCollinearAndDuplicatePointsAndRunsClockwise) {
  std::vector<HullPoint2D> points = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 0}};
  std::vector<HullPoint2D> hull(points.size() + 1);
  const int32_t n = ConvexHull2D(hull.data(), points.data(), static_cast<int32_t>(points.size()));
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < n; ++i) {
    const HullPoint2D& a = hull[i];
    const HullPoint2D& b = hull[(i + 1) % n];
    // (-dz, dx) points away from the centre (1, 1).
    const float nx = -(b.z - a.z), nz = b.x - a.x;
    const float mx = (a.x + b.x) * 0.5f - 1.0f, mz = (a.z + b.z) * 0.5f - 1.0f;
    EXPECT_GT(nx * mx + nz * mz, 0.0f) << "edge " << i;
  }
  EXPECT_TRUE(ComparePoints2D({0, 0}, {0, 1}));
  EXPECT_FALSE(ComparePoints2D({1, 0}, {0, 5}));
}

TEST(ObstacleShapeTest, BoundsOfBoxAndShortCylinder) {
  const float ext[3] = {1.0f, 2.0f, 3.0f};
  float out[3];
  BoxBoundsExtents(ext, kX, kY, kZ, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
  // Half height 0.8 not above radius 1: a sphere of radius 1, whatever the tilt.
  const float cylinder[3] = {1.0f, 0.8f, 0.5f};
  const float s = std::sqrt(0.5f);
  const float tilted[3] = {s, s, 0.0f};
  CapsuleBoundsExtents(cylinder, kX, tilted, kZ, out);
  for (float v : out) EXPECT_FLOAT_EQ(v, 1.0f);
  // A tall one adds its half segment along the axis.
  const float tall[3] = {1.0f, 3.0f, 1.0f};
  CapsuleBoundsExtents(tall, kX, kY, kZ, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 3.0f);
}

TEST(ObstacleShapeTest, CapsuleBandSections) {
  // Upright capsule: radius 1, half height 3 (segment y from 3 to 7 around centre y 5).
  const float centre[3] = {2.0f, 5.0f, -1.0f};
  const float ext[3] = {1.0f, 3.0f, 1.0f};
  const float down[3] = {0.0f, -1.0f, 0.0f};
  // The band lies 0.6 below the bottom end: its hemisphere reaches in, a circle of sqrt(1 - 0.36).
  CapsuleSection s = CapsuleBandSection(centre, ext, down, 0.0f, 2.4f);
  EXPECT_EQ(s.Kind, 1);
  EXPECT_NEAR(s.Radius, 0.8f, 1e-5f);
  EXPECT_FLOAT_EQ(s.First.x, 2.0f);
  EXPECT_FLOAT_EQ(s.First.z, -1.0f);
  // Missing by more than r, below and above.
  EXPECT_EQ(CapsuleBandSection(centre, ext, kY, 0.0f, 1.9f).Kind, 0);
  EXPECT_EQ(CapsuleBandSection(centre, ext, kY, 8.1f, 9.0f).Kind, 0);
  // A lying capsule (axis x) in a band through it: the whole segment, radius r.
  const float lying[3] = {0.0f, 0.0f, 0.0f};
  s = CapsuleBandSection(lying, ext, kX, -0.5f, 0.5f);
  EXPECT_EQ(s.Kind, 2);
  EXPECT_FLOAT_EQ(s.Radius, 1.0f);
  EXPECT_FLOAT_EQ(std::fabs(s.First.x - s.Second.x), 4.0f);
  float depth = 0.0f;
  const float agent[3] = {0.5f, 0.0f, 1.25f};
  EXPECT_TRUE(CapsuleSeparation(lying, ext, kX, agent, 0.5f, -0.5f, 0.5f, &depth));
  EXPECT_NEAR(depth, 0.25f, 1e-5f);
  const float far[3] = {0.5f, 0.0f, 3.0f};
  EXPECT_FALSE(CapsuleSeparation(lying, ext, kX, far, 0.5f, -0.5f, 0.5f, &depth));
}

TEST(ObstacleShapeTest, BoxWithoutAnAreaInTheBandGivesNothing) {
  // Zero size in x and z: every outline point is the same spot.
  const float centre[3] = {0, 1, 0}, half[3] = {0.0f, 1.0f, 0.0f};
  const std::vector<float> corners = BoxCorners(centre, half);
  float walls[13][4];
  HullPoint2D outline[13];
  EXPECT_EQ(BoxBandWalls(corners.data(), 8, -1.0f, 3.0f, 0.1f, walls, outline), 0);
  float depth = 1.0f;
  const float agent[3] = {0, 1, 0};
  EXPECT_FALSE(BoxSeparation(corners.data(), 8, agent, 0.5f, -1.0f, 3.0f, &depth));
  EXPECT_EQ(depth, 0.0f);
  // Not eight corners: no outline at all.
  HullPoint2D points[12];
  EXPECT_EQ(BoxBandOutline(corners.data(), 7, -1.0f, 3.0f, points), 0);
}

TEST(ObstacleShapeTest, BoxSeparationDepthsAndWalls) {
  const float centre[3] = {0, 1, 0}, half[3] = {1.0f, 1.0f, 1.0f};
  const std::vector<float> corners = BoxCorners(centre, half);
  struct Case {
    float x, z, radius;
    bool contact;
    float depth;
  };
  const Case cases[] = {
      {0.6f, 0.1f, 0.5f, true, 0.4f + 0.5f},  // centre inside: distance to the crossed edge + radius
      {1.2f, 0.0f, 0.5f, true, 0.3f},         // outside, overlapping
      {2.0f, 0.0f, 0.5f, false, 0.0f},        // clear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    float depth = -1.0f;
    const float agent[3] = {c.x, 1.0f, c.z};
    EXPECT_EQ(BoxSeparation(corners.data(), 8, agent, c.radius, 0.5f, 1.5f, &depth), c.contact);
    EXPECT_NEAR(depth, c.depth, 1e-5f);
  }
  // The band cuts the box through its vertical edges: a square, its walls pushed out by the offset.
  float walls[13][4];
  HullPoint2D outline[13];
  ASSERT_EQ(BoxBandWalls(corners.data(), 8, 0.5f, 1.5f, 0.25f, walls, outline), 4);
  for (int i = 0; i < 4; ++i) {
    float t;
    const float p[3] = {0, 0, 0};
    const float a[3] = {walls[i][0], 0, walls[i][1]}, b[3] = {walls[i][2], 0, walls[i][3]};
    EXPECT_NEAR(std::sqrt(DistancePointSegmentSquared2D(p, a, b, t)), 1.25f, 1e-5f) << i;
    EXPECT_NEAR(std::fabs(outline[i].x), 1.0f, 1e-6f);
  }
}

}  // namespace
