// Frustum corners and slices, the slice sphere, polygon clipping with its cap list, the projected
// bounds of clipped polygons, and a slice clipped to a box and extruded along a light direction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/frustum_clipping.h"

namespace {

void ExpectNear(const Float3& a, const Float3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(FrustumClipping, CornersOfAnInverseOrthographicProjectionAreABoxAndAZeroWIsTheOrigin) {
  Matrix44 projection;
  projection.SetOrtho(-2, 2, -1, 1, 1, 11);
  Matrix44 inverse;
  ASSERT_TRUE(InvertMatrixFull(projection, inverse));
  Float3 corners[8];
  CalculateFrustumCorners(inverse, corners);
  ExpectNear(corners[0], {-2, -1, -1});
  ExpectNear(corners[2], {2, 1, -1});
  ExpectNear(corners[6], {2, 1, -11}, 1e-4f);
  ExpectNear(corners[7], {-2, 1, -11}, 1e-4f);
  Float3 same[8];
  InterpolateFrustumCorners(corners, 0, 1, same);
  for (int i = 0; i < 8; ++i) ExpectNear(same[i], corners[i]);
  Float3 half[8];
  InterpolateFrustumCorners(corners, 0.5f, 1, half);
  ExpectNear(half[0], {-2, -1, -6}, 1e-4f);

  // A fourth row of zeros: w is 0 for every corner, which becomes the origin.
  Matrix44 zeroW;
  zeroW.SetIdentity();
  zeroW.m[15] = 0;
  zeroW.m[11] = 0;
  Float3 flat[8];
  CalculateFrustumCorners(zeroW, flat);
  for (const Float3& corner : flat) ExpectNear(corner, {0, 0, 0});
}

TEST(FrustumClipping, PolygonsKeepTheirInsideFromTheSuccessorOfVertexZeroWithEveryCrossingCapped) {
  const Plane plane = {{-1, 0, 0}, 1};  // inside: x <= 1
  uint8_t count = 0;
  uint8_t capCount = 0;
  Float3 out[16];
  Float3 caps[16];
  // A square with two vertices on the plane keeps its four, starting from vertex 1.
  const Float3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ASSERT_TRUE(ClipPolygonByPlane(4, square, plane, &count, out, &capCount, caps));
  ASSERT_EQ(count, 4);
  ExpectNear(out[0], square[1]);
  ExpectNear(out[3], square[0]);
  EXPECT_EQ(capCount, 0);
  const Float3 outside[4] = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
  EXPECT_FALSE(ClipPolygonByPlane(4, outside, plane, &count, out, &capCount, caps));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(ClipPolygonByPlane(2, square, plane, &count, out, &capCount, caps));

  // Vertex 2 beyond: v1, the crossing on 1-2, the crossing on 2-0, v0.
  const Float3 triangle[3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
  capCount = 0;
  ASSERT_TRUE(ClipPolygonByPlane(3, triangle, plane, &count, out, &capCount, caps));
  ASSERT_EQ(count, 4);
  ExpectNear(out[0], triangle[1]);
  ExpectNear(out[1], {1, 1, 0});
  ExpectNear(out[2], {1, 0, 0});
  ExpectNear(out[3], triangle[0]);
  ASSERT_EQ(capCount, 2);
  ExpectNear(caps[0], {1, 1, 0});
  ExpectNear(caps[1], {1, 0, 0});
  // Vertex 1 beyond: the crossing on 0-1, the crossing on 1-2, v2, v0.
  const Float3 other[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  capCount = 0;
  ASSERT_TRUE(ClipPolygonByPlane(3, other, plane, &count, out, &capCount, caps));
  ASSERT_EQ(count, 4);
  ExpectNear(out[0], {1, 0, 0});
  ExpectNear(out[1], {1, 1, 0});
  ExpectNear(out[2], other[2]);
  ExpectNear(out[3], other[0]);
  EXPECT_EQ(capCount, 2);
}

TEST(FrustumClipping, SliceSpheresHoldTheirCorners) {
  // The far face's diagonal sphere holds the near corners 0 and 3, which lie on its surface.
  const Float3 slice[8] = {{-1, -1, -3}, {1, -1, -3}, {1, 1, -3}, {-1, 1, -3},
                           {-3, -3, 1},  {3, -3, 1},  {3, 3, 1},  {-3, 3, 1}};
  Float3 center;
  float radius = 0;
  CalculateSliceBoundingSphere(slice, &center, &radius);
  ExpectNear(center, {0, 0, 1});
  EXPECT_NEAR(radius, std::sqrt(18.0f), 1e-5f);
  // A long thin slice: neither diagonal sphere holds the other face, so the sphere through the four.
  const Float3 thin[8] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                          {-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, {-1, 1, 10}};
  CalculateSliceBoundingSphere(thin, &center, &radius);
  for (int i : {0, 3, 5, 7}) EXPECT_NEAR((thin[i] - center).Magnitude(), radius, 1e-3f) << i;
  const Float3 points[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  CircumscribedSphere(points, &center, &radius);
  ExpectNear(center, {0, 0, 0});
  EXPECT_NEAR(radius, 1.0f, 1e-5f);

  Matrix44 apex;
  apex.SetTranslate({0, 0, 5});
  Float3 pyramid[5];
  CalculateSpotPyramidPoints(4, 2, apex, pyramid);
  ExpectNear(pyramid[0], {0, 0, 5});
  ExpectNear(pyramid[1], {-2, -2, 9});
  ExpectNear(pyramid[3], {2, 2, 9});
}

TEST(FrustumClipping, ProjectedBoundsAreClampedOnScreenAndPolygonsBehindThePlaneLeaveTheBoxEmpty) {
  Matrix44 identity;
  identity.SetIdentity();
  const Float3 wide[4] = {{-5, -5, 0.5f}, {5, -5, 0.5f}, {5, 5, 3}, {-5, 5, 3}};
  const uint8_t counts[1] = {4};
  const Plane keepAll = {{0, 0, 1}, 10};
  MinMaxBox box = EmptyMinMaxBox();
  CalculateClippedPolygonsProjectedBounds(wide, counts, 1, keepAll, identity, &box);
  EXPECT_EQ(box.minimum.x, -1.0f);
  EXPECT_EQ(box.maximum.y, 1.0f);
  EXPECT_FLOAT_EQ(box.minimum.z, 0.5f);
  EXPECT_FLOAT_EQ(box.maximum.z, 3.0f);
  const Plane behind = {{0, 0, -1}, -20};
  MinMaxBox empty = EmptyMinMaxBox();
  CalculateClippedPolygonsProjectedBounds(wide, counts, 1, behind, identity, &empty);
  EXPECT_GT(empty.minimum.x, empty.maximum.x);
  EXPECT_GT(empty.minimum.z, empty.maximum.z);
}

TEST(FrustumClipping, ASliceInsideTheBoxGivesEachFaceCornerWithItsExitAndOneOutsideGivesNothing) {
  const Float3 slice[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const MinMaxBox box = {{-4, -4, -4}, {4, 4, 4}};
  DynamicArray<Float3> points;
  ASSERT_TRUE(ClipAndExtrudeFrustumSlice(slice, {0, 0, 1}, box, points));
  ASSERT_EQ(points.size, 48u);
  for (size_t i = 0; i < points.size; i += 2) {
    // The exit along -direction lies on the box's z = -4 face, straight below the vertex.
    ExpectNear(points[i + 1], {points[i].x, points[i].y, -4});
  }
  DynamicArray<Float3> none;
  const MinMaxBox far = {{10, 10, 10}, {12, 12, 12}};
  ASSERT_TRUE(ClipAndExtrudeFrustumSlice(slice, {0, 0, 1}, far, none));
  EXPECT_EQ(none.size, 0u);
  // Cut in half by the box: every vertex lies within the box.
  const MinMaxBox halfBox = {{-4, -4, 0}, {4, 4, 4}};
  DynamicArray<Float3> cut;
  ASSERT_TRUE(ClipAndExtrudeFrustumSlice(slice, {0, 0, 1}, halfBox, cut));
  ASSERT_GT(cut.size, 0u);
  for (const Float3& p : cut) EXPECT_GE(p.z, -1e-5f);
  points.FreeStorage();
  cut.FreeStorage();
}

}  // namespace
