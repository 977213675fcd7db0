// The geometric primitives against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_tile_format.h"

namespace {

// The unit square in the mesh's winding (x, y, z triples; the first edge runs along +z).
constexpr float kSquare[] = {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
// The same four corners as kSquare in the opposite order, so tests that depend on the winding see
// a negative area here.
constexpr float kSquareReversed[] = {1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0};

TEST(NavigationGeometry, SegmentDistances) {
  const float a[3] = {1, 5, 1}, p[3] = {4, 0, 5};
  // A value no result can have, so the check of t also proves that the call writes it.
  float t = -1;
  // Zero-length segment: t = 0 and the distance to its start (x/z only, then all three axes).
  EXPECT_FLOAT_EQ(DistancePointSegmentSquared2D(p, a, a, t), 25.0f);
  EXPECT_EQ(t, 0.0f);
  t = -1;
  // p lies 3 away in x, 4 in z and 5 in y: 9 + 16 = 25 without the height, as above, and 25 + 25 =
  // 50 with it.
  EXPECT_FLOAT_EQ(DistancePointSegmentSquared(p, a, a, t), 50.0f);
  EXPECT_EQ(t, 0.0f);
  const float b[3] = {1, 5, 11};
  // The segment runs 10 along z, and p is 4 further than a in z, so t = 0.4. What remains is the x
  // offset of 3, squared.
  EXPECT_FLOAT_EQ(DistancePointSegmentSquared2D(p, a, b, t), 9.0f);
  EXPECT_FLOAT_EQ(t, 0.4f);
  const float beyond[3] = {1, 0, 20};
  // The projection would fall at t = 1.9. It is clamped to 1, so the distance is measured from b:
  // 20 - 11 = 9, squared 81.
  EXPECT_FLOAT_EQ(DistancePointSegmentSquared2D(beyond, a, b, t), 81.0f);
  EXPECT_EQ(t, 1.0f);
}

TEST(NavigationGeometry, PointInPolygonAndEdges) {
  const struct {
    float p[3];
    bool inside;
  } cases[] = {{{0.5f, 0, 0.5f}, true}, {{0, 0, 0.5f}, true} /* on an edge */, {{1, 0, 1}, true} /* corner */,
               {{1.5f, 0, 0.5f}, false}, {{0.5f, 0, -0.01f}, false}};
  for (const auto& c : cases) EXPECT_EQ(PointInPolygon2D(c.p, kSquare, 4), c.inside) << c.p[0] << "," << c.p[2];
  const float anywhere[3] = {9, 9, 9};
  // With no vertices there is no edge to lie outside of, so even a far point counts as inside.
  EXPECT_TRUE(PointInPolygon2D(anywhere, kSquare, 0));

  float distanceSq[4], t[4];
  const float outside[3] = {0.25f, 0, 3};
  EXPECT_FALSE(DistancePointPolygonEdges2D(outside, kSquare, 4, distanceSq, t));
  // Entry i belongs to the edge that starts at vertex i. The point is 2 beyond z = 1, hence 4, and
  // a quarter of the way along that edge.
  EXPECT_FLOAT_EQ(distanceSq[1], 4.0f);  // edge 1 runs from (0, 1) to (1, 1)
  EXPECT_FLOAT_EQ(t[1], 0.25f);
  const float inside[3] = {0.5f, 0, 0.25f};
  EXPECT_TRUE(DistancePointPolygonEdges2D(inside, kSquare, 4, distanceSq, t));
  // Edge 3 closes the polygon from the last vertex (1, 0) back to the first (0, 0). The point is
  // 0.25 from it, and the distance is given although the point is inside.
  EXPECT_FLOAT_EQ(distanceSq[3], 0.0625f);
}

TEST(NavigationGeometry, ClosestPointOnPolygonOfATile) {
  NavigationPolygon polygon{};
  polygon.VertexCount = 4;
  for (uint16_t i = 0; i < 4; ++i) polygon.Vertices[i] = i;
  float closest[3];
  const float inside[3] = {0.5f, 3, 0.5f};
  ClosestPointOnPolygon2D(inside, kSquare, polygon, closest);
  // A point inside comes back as it is, with its own height of 3. Only a point outside is moved to
  // an edge and takes the height of that edge, as the next case shows.
  EXPECT_EQ(closest[1], 3.0f);
  const float outside[3] = {2, 3, 0.25f};
  ClosestPointOnPolygon2D(outside, kSquare, polygon, closest);
  EXPECT_FLOAT_EQ(closest[0], 1.0f);
  EXPECT_FLOAT_EQ(closest[1], 0.0f);
  EXPECT_FLOAT_EQ(closest[2], 0.25f);
}

TEST(NavigationGeometry, SegmentAgainstConvexPolygon) {
  float tmin, tmax;
  int32_t segMin, segMax;
  const float in0[3] = {0.25f, 0, 0.25f}, in1[3] = {0.75f, 0, 0.75f};
  EXPECT_TRUE(IntersectSegmentPolygon2D(in0, in1, kSquare, 4, tmin, tmax, segMin, segMax));
  EXPECT_EQ(tmin, 0.0f);
  EXPECT_EQ(tmax, 1.0f);
  // An edge index of -1 means that no edge was crossed: the segment starts and ends inside, so t
  // keeps its full range of 0 to 1.
  EXPECT_EQ(segMin, -1);
  EXPECT_EQ(segMax, -1);
  // Parallel to the edge x = 0 and outside it.
  const float parallel0[3] = {-1, 0, 0}, parallel1[3] = {-1, 0, 1};
  EXPECT_FALSE(IntersectSegmentPolygon2D(parallel0, parallel1, kSquare, 4, tmin, tmax, segMin, segMax));
  // Through the square along x: enters on edge 0 (x = 0) at t = 0.25, leaves on edge 2 at 0.75.
  const float across0[3] = {-1, 0, 0.5f}, across1[3] = {3, 0, 0.5f};
  EXPECT_TRUE(IntersectSegmentPolygon2D(across0, across1, kSquare, 4, tmin, tmax, segMin, segMax));
  // The segment is 4 long in x. It reaches x = 0 after 1 and x = 1 after 2, so the part inside
  // runs from t = 0.25 to t = 0.5.
  EXPECT_FLOAT_EQ(tmin, 0.25f);
  EXPECT_FLOAT_EQ(tmax, 0.5f);
  EXPECT_EQ(segMin, 0);
  EXPECT_EQ(segMax, 2);
  // Here no edge is parallel to the segment. It starts at x = 2 and moves further away, so x <= 1
  // would need a t of -1 or less.
  const float miss0[3] = {2, 0, -1}, miss1[3] = {3, 0, 2};
  EXPECT_FALSE(IntersectSegmentPolygon2D(miss0, miss1, kSquare, 4, tmin, tmax, segMin, segMax));
}

TEST(NavigationGeometry, PolygonOverlapAndShapeTests) {
  const float right[] = {1, 0, 0, 1, 0, 1, 2, 0, 1, 2, 0, 0};  // shares the edge x = 1
  const float shifted[] = {0.5f, 0, 0.5f, 0.5f, 0, 1.5f, 1.5f, 0, 1.5f, 1.5f, 0, 0.5f};
  // Touching along an edge is no overlap; neighbouring polygons would otherwise always be
  // reported. The shifted square shares the area from 0.5 to 1 on both axes.
  EXPECT_FALSE(PolygonsOverlap2D(kSquare, 4, right, 4));
  EXPECT_TRUE(PolygonsOverlap2D(kSquare, 4, shifted, 4));
  EXPECT_TRUE(IsConvexPolygon2D(kSquare, 4));
  EXPECT_FALSE(IsConvexPolygon2D(kSquareReversed, 4));
  EXPECT_TRUE(IsConvexPolygon2D(kSquare, 0));
  // Vertices 3, 0 and 1 are consecutive corners in the mesh's winding, which is the order that
  // gives a positive area.
  EXPECT_GT(TriangleArea2D(kSquare + 9, kSquare, kSquare + 3), 0.0f);

  const int32_t order[] = {0, 1, 2, 3};
  EXPECT_FALSE(IsPolygonThin2D(kSquare, order, 4, 0.1f));
  EXPECT_TRUE(IsPolygonThin2D(kSquareReversed, order, 4, 0.1f));  // clockwise: no positive area
  // Ten long but only 0.01 wide, against the limit of 0.1.
  const float sliver[] = {0, 0, 0, 0, 0, 10, 0.01f, 0, 10, 0.01f, 0, 0};
  EXPECT_TRUE(IsPolygonThin2D(sliver, order, 4, 0.1f));
  // Two vertices enclose no area, so the size of the square does not matter.
  EXPECT_TRUE(IsPolygonThin2D(kSquare, order, 2, 0.1f));

  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2}, d[3] = {1, 0, 0};
  EXPECT_TRUE(IsDegenerateTriangle(a, b, c));
  EXPECT_FALSE(IsDegenerateTriangle(a, b, d));
  EXPECT_TRUE(PointsCoincide(a, a));
  EXPECT_FALSE(PointsCoincide(a, d));
}

TEST(NavigationGeometry, TriangleClosestPointAndHeight) {
  const float a[3] = {0, 0, 0}, b[3] = {0, 1, 2}, c[3] = {2, 2, 0};
  const struct {
    float p[3];
    float expected[3];
  } cases[] = {
      {{-1, 0, -1}, {0, 0, 0}},       // vertex a's region
      {{0, 5, 4}, {0, 1, 2}},         // vertex b's region
      {{4, 2, -1}, {2, 2, 0}},        // vertex c's region
      {{-1, 0.5f, 1}, {0, 0.5f, 1}},  // edge ab
      {{1, 1, -1}, {1, 1, 0}},        // edge ac
  };
  for (const auto& item : cases) {
    float closest[3];
    ClosestPointOnTriangle(item.p, a, b, c, closest);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(closest[axis], item.expected[axis], 1e-5f);
  }
  float height = 0;
  const float centre[3] = {0.5f, 9, 0.5f};
  // Only x and z of the point are used: its height of 9 has no effect, and 0.5 + 0.5 * 0.5 = 0.75.
  ASSERT_TRUE(ClosestHeightOnTriangle(centre, a, b, c, height));
  EXPECT_NEAR(height, 0.75f, 1e-5f);  // the triangle's plane is y = x + 0.5 z
  const float out[3] = {3, 0, 3};
  EXPECT_FALSE(ClosestHeightOnTriangle(out, a, b, c, height));
}

TEST(NavigationGeometry, OrientedBoxCornersFollowTheBits) {
  const float centre[3] = {10, 20, 30}, half[3] = {1, 2, 3};
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  float corners[24];
  OrientedBoxCorners(centre, half, x, y, z, corners);
  // Bit 0 of the corner's index picks the side along the x axis, bit 1 along y and bit 2 along z.
  // Corner 5 has bits 0 and 2 set and lies at (11, 18, 33).
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(corners[3 * i], (i & 1) ? 11.0f : 9.0f);
    EXPECT_EQ(corners[3 * i + 1], (i & 2) ? 22.0f : 18.0f);
    EXPECT_EQ(corners[3 * i + 2], (i & 4) ? 33.0f : 27.0f);
  }
}

}  // namespace
