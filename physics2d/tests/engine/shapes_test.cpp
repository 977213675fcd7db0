// The five shape types: hulls, mass records, point tests, ray casts, bounds, duplication.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/tests/engine/shape_test_support.h"

namespace {

// The fifth point lies inside the rectangle and must drop out. The hull starts at the largest x,
// and of the two corners with x = 2 the lower one comes first. Normal i belongs to the edge from
// vertex i to vertex i + 1, so the edge (2,0) to (2,1) has the outward normal (1,0).
TEST(PolygonShape2DTest, SetFromPointsBuildsTheCounterClockwiseHull) {
  const Float2 points[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {1, 0.5f}};
  PolygonShape2D polygon;
  polygon.SetFromPoints(points, 5);
  ASSERT_EQ(polygon.vertexCount, 4);
  const Float2 vertices[] = {{2, 0}, {2, 1}, {0, 1}, {0, 0}};
  const Float2 normals[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    ExpectPoint(polygon.vertices[i], vertices[i].x, vertices[i].y);
    ExpectPoint(polygon.normals[i], normals[i].x, normals[i].y);
  }
  ExpectPoint(polygon.centroid, 1.0f, 0.5f);
}

TEST(PolygonShape2DTest, SetFromPointsConsidersOnlyTheFirstEight) {
  // Eight points on a unit circle, then one far away that would change the hull.
  Float2 points[9];
  for (int i = 0; i < 8; ++i) points[i] = {std::cos(i * kShapeTestPi / 4), std::sin(i * kShapeTestPi / 4)};
  // Had this point been taken in, it would be a hull vertex with a squared length of 200, far over
  // the bound checked below.
  points[8] = {10, 10};
  PolygonShape2D polygon;
  polygon.SetFromPoints(points, 9);
  EXPECT_EQ(polygon.vertexCount, 8);
  for (int i = 0; i < polygon.vertexCount; ++i) EXPECT_LE(LengthSquared2D(polygon.vertices[i]), 1.0001f);
  // Starts at the largest x and winds counter-clockwise.
  ExpectPoint(polygon.vertices[0], 1, 0);
  ExpectPoint(polygon.vertices[1], std::cos(kShapeTestPi / 4), std::sin(kShapeTestPi / 4));
}

// Two outcomes are told apart. With fewer than three distinct points left after welding, the
// polygon becomes a box of half extents 1. Three distinct points on one line pass that check, but
// the hull keeps only the two outer ones.
TEST(PolygonShape2DTest, DegenerateInputGivesTheUnitBoxOrAShortHull) {
  struct Case {
    const char* name;
    std::vector<Float2> points;
    int32_t vertexCount;
    bool unitBox;
  };
  const Case cases[] = {
      {"two points", {{0, 0}, {1, 0}}, 4, true},
      {"two of three coincide", {{0, 0}, {1, 1}, {1, 1}}, 4, true},
      {"welded within the tolerance", {{0, 0}, {1, 0}, {1.001f, 0}}, 4, true},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}}, 2, false},
  };
  for (const Case& c : cases) {
    PolygonShape2D polygon;
    polygon.SetFromPoints(c.points.data(), static_cast<int32_t>(c.points.size()));
    EXPECT_EQ(polygon.vertexCount, c.vertexCount) << c.name;
    if (c.unitBox) {
      // The fallback box starts at its lower left corner, unlike a built hull, which starts at the
      // largest x; so vertex 2 is the opposite corner.
      ExpectPoint(polygon.vertices[0], -1, -1);
      ExpectPoint(polygon.vertices[2], 1, 1);
      ExpectPoint(polygon.centroid, 0, 0);
    }
  }
}

// A centroid weighted by area would divide by zero here, so the polygon takes the mean of its hull
// points instead. The mass record must reuse that centre and stay finite, even with a density of
// 3.
TEST(PolygonShape2DTest, ZeroAreaHullGetsTheMeanAsCentroidAndNoMass) {
  const Float2 points[] = {{0, 0}, {1, 0}, {2, 0}};
  PolygonShape2D polygon;
  polygon.SetFromPoints(points, 3);
  ASSERT_EQ(polygon.vertexCount, 2);
  ExpectPoint(polygon.centroid, 1, 0);  // the mean of the two hull points (2,0) and (0,0)
  MassRecord2D mass;
  polygon.ComputeMassRecord(&mass, 3.0f);
  EXPECT_EQ(mass.mass, 0.0f);
  EXPECT_EQ(mass.inertia, 0.0f);
  EXPECT_EQ(mass.area, 0.0f);
  EXPECT_TRUE(std::isfinite(mass.centre.x) && std::isfinite(mass.centre.y));
  ExpectPoint(mass.centre, 1, 0);
}

TEST(PolygonShape2DTest, ABoxJustAboveTheWeldToleranceKeepsItsCorners) {
  // The tolerance is a squared distance, hence the root. Sides one percent longer than it are just
  // enough to keep neighbouring corners from being welded together.
  const float side = 1.01f * std::sqrt(kWeldToleranceSquared2D);
  const Float2 points[] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  PolygonShape2D polygon;
  polygon.SetFromPoints(points, 4);
  EXPECT_EQ(polygon.vertexCount, 4);
  EXPECT_LT(polygon.vertices[0].x, 1.0f);
}

TEST(Shape2DTest, MassRecordsMatchClosedForms) {
  CircleShape2D circle;
  circle.radius = 1.0f;
  MassRecord2D mass;
  circle.ComputeMassRecord(&mass, 2.0f);
  // A unit disc has area pi, so density 2 gives mass 2 pi and inertia m * r^2 / 2 = pi. The area
  // doesn't depend on the density.
  EXPECT_NEAR(mass.mass, 2 * kShapeTestPi, 1e-5f);
  EXPECT_NEAR(mass.inertia, kShapeTestPi, 1e-5f);
  EXPECT_NEAR(mass.area, kShapeTestPi, 1e-5f);
  // Off centre: the parallel-axis term.
  circle.centre = {3, 4};
  circle.ComputeMassRecord(&mass, 1.0f);
  // Inertia is taken about the shape's origin, not its centre: with mass pi and a squared distance
  // of 9 + 16 = 25, the sum is pi * (0.5 + 25).
  EXPECT_NEAR(mass.inertia, kShapeTestPi * (0.5f + 25.0f), 1e-4f);

  PolygonShape2D box;
  box.MakeBox(1.0f, 0.5f);
  box.ComputeMassRecord(&mass, 1.0f);
  EXPECT_NEAR(mass.area, 2.0f, 1e-6f);
  EXPECT_NEAR(mass.mass, 2.0f, 1e-6f);
  // MakeBox takes half extents, so this box measures 2 by 1 and its centred inertia is m * (w^2 +
  // h^2) / 12 = 2 * 5 / 12.
  EXPECT_NEAR(mass.inertia, 2.0f * (4.0f + 1.0f) / 12.0f, 1e-6f);
  ExpectPoint(mass.centre, 0, 0);
  // The same box turned and moved: inertia about the origin = centred inertia + m * |c|^2.
  box.MakeOrientedBox(1.0f, 0.5f, {3, -1}, 0.7f);
  box.ComputeMassRecord(&mass, 1.0f);
  EXPECT_NEAR(mass.mass, 2.0f, 1e-5f);
  ExpectPoint(mass.centre, 3, -1, 1e-5f);
  // The turn by 0.7 leaves the centred inertia of 2 * 5 / 12 as it was; the move adds 2 * (9 + 1)
  // = 20.
  EXPECT_NEAR(mass.inertia, 2.0f * 5.0f / 12.0f + 2.0f * 10.0f, 1e-4f);

  CapsuleShape2D capsule;
  capsule.SetEndpoints(1.0f, {1, 1}, {3, 1}, {0, 1});
  capsule.ComputeMassRecord(&mass, 1.0f);
  EXPECT_NEAR(mass.area, kShapeTestPi + 2.0f, 1e-5f);
  EXPECT_NEAR(mass.mass, kShapeTestPi + 2.0f, 1e-5f);
  ExpectPoint(mass.centre, 2, 1);

  SegmentShape2D edge;
  edge.vertex1 = {0, 0};
  edge.vertex2 = {4, 2};
  edge.ComputeMassRecord(&mass, 5.0f);
  // A segment has no area, so even a density of 5 gives it no mass; its centre is still the
  // midpoint.
  EXPECT_EQ(mass.mass, 0.0f);
  EXPECT_EQ(mass.inertia, 0.0f);
  ExpectPoint(mass.centre, 2, 1);

  const Float2 chainPoints[] = {{0, 0}, {1, 0}, {1, 1}};
  ChainShape2D chain;
  chain.SetVertices(chainPoints, 3);
  chain.ComputeMassRecord(&mass, 5.0f);
  EXPECT_EQ(mass.mass, 0.0f);
  EXPECT_EQ(mass.area, 0.0f);
}

// Boundary points count as inside for circles, polygons and capsules, so a change from <= to < in
// one of them shows up here. Segments are the exception and contain nothing.
TEST(Shape2DTest, PointTestsCountTheBoundaryAsInside) {
  CircleShape2D circle;
  circle.radius = 1.0f;
  circle.centre = {1, 0};
  const Transform2D moved = {{1, 2}, Rotation2D::FromAngle(0.5f * kShapeTestPi)};
  // The centre lands at (1, 3); (2, 3) lies on the boundary, (2.01, 3) outside.
  EXPECT_TRUE(circle.ContainsPoint(moved, {1, 4}));
  // The rotation is stored sine first, so {0, 1} is no turn. The circle then spans x from 0 to 2,
  // and (2, 0) lies exactly on its edge.
  EXPECT_TRUE(circle.ContainsPoint({{0, 0}, {0, 1}}, {2, 0}));
  EXPECT_FALSE(circle.ContainsPoint({{0, 0}, {0, 1}}, {2.01f, 0}));

  PolygonShape2D box;
  box.MakeBox(1, 1);
  EXPECT_TRUE(box.ContainsPoint(kIdentityPose, {1, 0.5f}));
  EXPECT_FALSE(box.ContainsPoint(kIdentityPose, {1.001f, 0.5f}));
  EXPECT_TRUE(box.ContainsPoint(moved, {1, 2}));

  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(0.5f, 2.0f);
  // The length of 2 runs between the cap centres at y = -1 and y = 1, so the top of the capsule is
  // at y = 1.5.
  EXPECT_TRUE(capsule.ContainsPoint(kIdentityPose, {0, 1.5f}));
  EXPECT_TRUE(capsule.ContainsPoint(kIdentityPose, {0.5f, 0}));
  // This point is inside the capsule's bounds but outside its round cap: it lies about 0.57 from
  // the cap centre (0, 1), more than the radius of 0.5.
  EXPECT_FALSE(capsule.ContainsPoint(kIdentityPose, {0.4f, 1.4f}));

  SegmentShape2D edge;
  edge.vertex2 = {1, 0};
  EXPECT_FALSE(edge.ContainsPoint(kIdentityPose, {0.5f, 0}));
}

TEST(Shape2DTest, RayCastsHitTheFacingSurface) {
  // The ray is 6 long from x = -3, so a surface at x is hit at the fraction (x + 3) / 6. The last
  // member limits the fraction that still counts as a hit.
  const RayInput2D across = {{-3, 0}, {3, 0}, 1.0f};
  RayHit2D hit;

  CircleShape2D circle;
  circle.radius = 1.0f;
  ASSERT_TRUE(circle.CastRay(&hit, across, kIdentityPose, 0));
  EXPECT_NEAR(hit.fraction, 1.0f / 3.0f, 1e-6f);
  ExpectPoint(hit.normal, -1, 0);
  // With the limit at 0.3 the ray ends at x = -1.2, short of the circle's edge at x = -1.
  EXPECT_FALSE(circle.CastRay(&hit, {{-3, 0}, {3, 0}, 0.3f}, kIdentityPose, 0));  // stops short
  EXPECT_FALSE(circle.CastRay(&hit, {{-3, 0}, {-3, 0}, 1.0f}, kIdentityPose, 0));  // no length

  // A thin box turned a quarter: its x face looks down the ray as its y face did.
  PolygonShape2D box;
  box.MakeBox(0.5f, 1.0f);
  const Transform2D turned = {{0, 0}, Rotation2D::FromAngle(0.5f * kShapeTestPi)};
  ASSERT_TRUE(box.CastRay(&hit, across, turned, 0));
  // After the quarter turn the half extent of 1 lies along x, so the face is met at x = -1. The
  // normal must come back in world space, not in the box's own frame.
  EXPECT_NEAR(hit.fraction, 2.0f / 6.0f, 1e-6f);
  ExpectPoint(hit.normal, -1, 0);
  // Starting inside, a thin polygon is never hit.
  EXPECT_FALSE(box.CastRay(&hit, {{0, 0}, {3, 0}, 1.0f}, kIdentityPose, 0));

  // A thick (rounded) polygon is hit its rounding (less the skin) before the face.
  PolygonShape2D rounded;
  rounded.MakeBox(1.0f, 1.0f);
  // The skin is taken off the radius again in the cast, which leaves a rounding of exactly 0.5.
  // The surface is then at x = -1.5, a distance of 1.5 along the ray.
  rounded.radius = ShapeSkinRadius + 0.5f;
  ASSERT_TRUE(rounded.CastRay(&hit, across, kIdentityPose, 0));
  EXPECT_NEAR(hit.fraction, 1.5f / 6.0f, 1e-5f);
  ExpectPoint(hit.normal, -1, 0, 1e-4f);

  // Segment: two-sided, the normal faces the start.
  SegmentShape2D edge;
  edge.vertex1 = {1, -1};
  edge.vertex2 = {1, 1};
  ASSERT_TRUE(edge.CastRay(&hit, across, kIdentityPose, 0));
  EXPECT_NEAR(hit.fraction, 4.0f / 6.0f, 1e-6f);
  ExpectPoint(hit.normal, -1, 0);
  ASSERT_TRUE(edge.CastRay(&hit, {{3, 0}, {-3, 0}, 1.0f}, kIdentityPose, 0));
  ExpectPoint(hit.normal, 1, 0);
  // The ray crosses the line through the segment at y = 2, beyond its end at y = 1.
  EXPECT_FALSE(edge.CastRay(&hit, {{-3, 2}, {3, 2}, 1.0f}, kIdentityPose, 0));
}

TEST(CapsuleShape2DTest, RayCastsTrySideFacesThenTheNearerCap) {
  CapsuleShape2D capsule;
  capsule.SetEndpoints(0.5f, {-1, 0}, {1, 0}, {0, 0.5f});
  RayHit2D hit;
  // From above the side: the top face at y = 0.5.
  ASSERT_TRUE(capsule.CastRay(&hit, {{0, 3}, {0, -3}, 1.0f}, kIdentityPose, 0));
  EXPECT_NEAR(hit.fraction, 2.5f / 6.0f, 1e-6f);
  ExpectPoint(hit.normal, 0, 1);
  // Along the axis (within the radius of its line): the caps only, the nearer first.
  ASSERT_TRUE(capsule.CastRay(&hit, {{-4, 0.2f}, {4, 0.2f}, 1.0f}, kIdentityPose, 0));
  // The ray runs at y = 0.2 and meets the left cap, centred at (-1, 0), where (x + 1)^2 = 0.25 -
  // 0.04. That gives x of about -1.458 and a fraction of about 0.318.
  const float x = -1.0f - std::sqrt(0.25f - 0.04f);
  EXPECT_NEAR(hit.fraction, (x + 4.0f) / 8.0f, 1e-5f);
  EXPECT_LT(hit.normal.x, 0.0f);
  ASSERT_TRUE(capsule.CastRay(&hit, {{4, 0}, {-4, 0}, 1.0f}, kIdentityPose, 0));
  EXPECT_NEAR(hit.fraction, 2.5f / 8.0f, 1e-6f);
  ExpectPoint(hit.normal, 1, 0);
  // A start inside misses, although the ray leaves through the far cap.
  EXPECT_FALSE(capsule.CastRay(&hit, {{0.5f, 0}, {4, 0}, 1.0f}, kIdentityPose, 0));
  // This start lies in the straight middle part rather than in a cap, 0.1 below the top face, and
  // must miss as well.
  EXPECT_FALSE(capsule.CastRay(&hit, {{0, 0.4f}, {0, 3}, 1.0f}, kIdentityPose, 0));
  // Passing beside it misses.
  EXPECT_FALSE(capsule.CastRay(&hit, {{-4, 0.6f}, {4, 0.6f}, 1.0f}, kIdentityPose, 0));
}

// Circles and capsules count their radius whatever the last argument says, because it is part of
// their form. For polygons and segments the radius is added only when that argument is true.
TEST(Shape2DTest, BoundsIncludeTheRadiusWhereTheTypeSaysSo) {
  Bounds2D box;
  CircleShape2D circle;
  circle.radius = 1.0f;
  circle.centre = {2, 0};
  circle.ComputeBounds(&box, kIdentityPose, 0, false);
  ExpectPoint(box.lower, 1, -1);
  ExpectPoint(box.upper, 3, 1);

  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(0.5f, 2.0f);
  // The capsule stands upright around (1, 1): the half length of 1 plus the radius of 0.5 gives y
  // from -0.5 to 2.5.
  capsule.ComputeBounds(&box, {{1, 1}, {0, 1}}, 0, false);
  ExpectPoint(box.lower, 0.5f, -0.5f);
  ExpectPoint(box.upper, 1.5f, 2.5f);

  PolygonShape2D polygon;
  polygon.MakeBox(1, 1);
  polygon.radius = 0.25f;
  polygon.ComputeBounds(&box, kIdentityPose, 0, false);
  ExpectPoint(box.upper, 1, 1);
  polygon.ComputeBounds(&box, kIdentityPose, 0, true);
  ExpectPoint(box.upper, 1.25f, 1.25f);

  SegmentShape2D edge;
  edge.vertex1 = {0, 0};
  edge.vertex2 = {2, -1};
  edge.radius = 0.1f;
  edge.ComputeBounds(&box, kIdentityPose, 0, true);
  ExpectPoint(box.lower, -0.1f, -1.1f);
  ExpectPoint(box.upper, 2.1f, 0.1f);
}

// A radius no greater than the skin makes the chain a row of bare lines, while a larger one gives
// each child the form of a capsule. Child 1, the upright piece from (2,0) to (2,2), serves for the
// bounds and rays of both kinds.
TEST(ChainShape2DTest, ThinAndThickChainsDifferInPointsBoundsAndRays) {
  const Float2 points[] = {{0, 0}, {2, 0}, {2, 2}, {4, 2}};
  ChainShape2D chain;
  chain.SetVertices(points, 4);
  EXPECT_EQ(chain.CountChildren(), 3);
  chain.radius = ShapeSkinRadius;  // thin: not above the skin radius
  Bounds2D box;
  // The radius is asked for, yet a thin chain's bounds stay those of the bare line.
  chain.ComputeBounds(&box, kIdentityPose, 1, true);
  ExpectPoint(box.lower, 2, 0);
  ExpectPoint(box.upper, 2, 2);
  EXPECT_FALSE(chain.ContainsPoint(kIdentityPose, {1, 0}));
  RayHit2D hit;
  ASSERT_TRUE(chain.CastRay(&hit, {{1, 1}, {3, 1}, 1.0f}, kIdentityPose, 1));
  EXPECT_NEAR(hit.fraction, 0.5f, 1e-6f);

  chain.radius = 0.5f;  // thick
  // A thick chain does the reverse: its bounds grow by 0.5 on each side although the argument is
  // false.
  chain.ComputeBounds(&box, kIdentityPose, 1, false);
  ExpectPoint(box.lower, 1.5f, -0.5f);
  ExpectPoint(box.upper, 2.5f, 2.5f);
  // Point tests take no child index. This point is 0.4 away from child 0, the piece along y = 0;
  // at 0.6 it is out of reach of that child and of its neighbours.
  EXPECT_TRUE(chain.ContainsPoint(kIdentityPose, {1, 0.4f}));
  EXPECT_FALSE(chain.ContainsPoint(kIdentityPose, {1, 0.6f}));
  // The ray meets the capsule of radius 0.5 - skin.
  ASSERT_TRUE(chain.CastRay(&hit, {{0, 1}, {2, 1}, 1.0f}, kIdentityPose, 1));
  // Child 1 stands at x = 2, so its surface facing the ray is at 2 - (0.5 - skin) = 1.5 + skin,
  // and the ray is 2 long.
  EXPECT_NEAR(hit.fraction, (1.5f + ShapeSkinRadius) / 2.0f, 1e-5f);
}

// Inner children find both neighbours among the chain's own vertices. The first and last child
// depend on the chain's previous and next vertex and their flags; only the previous one is set
// here.
TEST(ChainShape2DTest, ChildSegmentsTakeNeighboursFromTheChainAtItsEnds) {
  const Float2 points[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  ChainShape2D chain;
  chain.SetVertices(points, 4);
  chain.previousVertex = {-1, 1};
  chain.hasPrevious = true;
  SegmentShape2D edge;
  chain.ChildSegment(&edge, 0);
  ExpectPoint(edge.vertex1, 0, 0);
  ExpectPoint(edge.vertex2, 1, 0);
  EXPECT_TRUE(edge.hasPrevious);
  ExpectPoint(edge.previousVertex, -1, 1);
  EXPECT_TRUE(edge.hasNext);
  ExpectPoint(edge.nextVertex, 2, 0);
  chain.ChildSegment(&edge, 1);
  EXPECT_TRUE(edge.hasPrevious && edge.hasNext);
  ExpectPoint(edge.previousVertex, 0, 0);
  ExpectPoint(edge.nextVertex, 3, 0);
  // The same record is reused on purpose: child 1 left hasNext true in it, so the last child has
  // to clear the flag rather than leave it alone.
  chain.ChildSegment(&edge, 2);
  EXPECT_FALSE(edge.hasNext);
  ExpectPoint(edge.vertex2, 3, 0);
  // The child has to carry the chain's radius along, since collision with one child works on this
  // record instead of the chain.
  EXPECT_EQ(edge.radius, chain.radius);
}

// One shape of each type is copied into the pool and compared with its source. The sources live on
// the stack and free themselves; the copies belong to the pool and must be handed back to it.
TEST(Shape2DTest, DuplicatesAreIndependentPoolRecords) {
  BlockPool2D pool;
  CircleShape2D circle;
  circle.radius = 2.0f;
  circle.centre = {1, 2};
  SegmentShape2D edge;
  edge.vertex2 = {1, 0};
  edge.hasNext = true;
  PolygonShape2D polygon;
  polygon.MakeBox(1, 2);
  polygon.radius = 0.3f;
  const Float2 points[] = {{0, 0}, {1, 0}, {1, 1}};
  ChainShape2D chain;
  chain.SetVertices(points, 3);
  // The flag hasNext is not set here, so this checks that the neighbour is copied as it stands,
  // whatever the flag says.
  chain.nextVertex = {5, 5};
  CapsuleShape2D capsule;
  capsule.SetOriented(0.5f, 3.0f, {1, 1}, 0.3f);

  const Shape2D* sources[] = {&circle, &edge, &polygon, &chain, &capsule};
  for (const Shape2D* source : sources) {
    Shape2D* copy = source->Duplicate(&pool);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, source->type);
    EXPECT_EQ(copy->radius, source->radius);
    EXPECT_EQ(copy->CountChildren(), source->CountChildren());
    MassRecord2D a, b;
    source->ComputeMassRecord(&a, 1.0f);
    copy->ComputeMassRecord(&b, 1.0f);
    // Exact comparison is right here: the same values put through the same calculation give the
    // same bits, so a difference means a field was not copied.
    EXPECT_EQ(a.mass, b.mass);
    EXPECT_EQ(a.inertia, b.inertia);
    Bounds2D boxA, boxB;
    source->ComputeBounds(&boxA, kIdentityPose, 0, true);
    copy->ComputeBounds(&boxB, kIdentityPose, 0, true);
    EXPECT_EQ(boxA.lower, boxB.lower);
    EXPECT_EQ(boxA.upper, boxB.upper);
    if (source->type == kShapeChain2D) {
      const ChainShape2D* chainCopy = static_cast<const ChainShape2D*>(copy);
      // The chain keeps its vertices in an array of its own. A shared array would leave one chain
      // pointing at freed memory once the other is destroyed.
      EXPECT_NE(chainCopy->vertices, chain.vertices);
      ExpectPoint(chainCopy->nextVertex, 5, 5);
    }
    if (source->type == kShapeCapsule2D) {
      const CapsuleShape2D* capsuleCopy = static_cast<const CapsuleShape2D*>(copy);
      // The capsule holds a whole polygon inside it, which must arrive in the copy complete and
      // with its own type.
      EXPECT_EQ(capsuleCopy->innerPolygon.vertexCount, 4);
      EXPECT_EQ(capsuleCopy->innerPolygon.type, kShapePolygon2D);
    }
    DestroyShape2D(copy, &pool);
  }
  // No shape has the type 7, and such a type must give a size of zero.
  EXPECT_EQ(ShapeRecordSize2D(7), 0);
}

// Each setter rebuilds the end points and the rectangle between them, so a capsule can be set
// again and again. The calls follow each other on one object to show that nothing of the earlier
// form remains.
TEST(CapsuleShape2DTest, SettersBuildTheInnerPolygon) {
  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(0.5f, 2.0f);
  ExpectPoint(capsule.point1, 0, -1);
  ExpectPoint(capsule.point2, 0, 1);
  ASSERT_EQ(capsule.innerPolygon.vertexCount, 4);
  ExpectPoint(capsule.innerPolygon.vertices[2], 0.5f, 1);

  capsule.SetEndpoints(0.5f, {0, 0}, {0, 0.001f}, {0.5f, 0});
  // Unlike SetFromPoints, which falls back to a unit box, the capsule leaves its inner polygon
  // empty when its ends are too close, and so acts as a plain circle.
  EXPECT_EQ(capsule.innerPolygon.vertexCount, 0);  // the points weld into one

  capsule.SetEndpoints(0.5f, {0, 0}, {2, 0}, {0, 0.5f});
  ASSERT_EQ(capsule.innerPolygon.vertexCount, 4);
  ExpectPoint(capsule.innerPolygon.centroid, 1, 0);

  capsule.SetOriented(0.5f, 2.0f, {3, 3}, 0.5f * kShapeTestPi);
  // The turn takes the lower end (0, -1) to (1, 0), and adding the centre (3, 3) gives (4, 3).
  ExpectPoint(capsule.point1, 4, 3);
  ExpectPoint(capsule.point2, 2, 3);
  ExpectPoint(capsule.innerPolygon.centroid, 3, 3);
}

TEST(Shape2DTest, HelpersClampToTheSegmentAndSeeOnlyTheFrontFace) {
  ExpectPoint(ClosestPointOnSegment({5, 3}, {0, 0}, {2, 0}), 2, 0);
  ExpectPoint(ClosestPointOnSegment({-5, 3}, {0, 0}, {2, 0}), 0, 0);
  ExpectPoint(ClosestPointOnSegment({1, 3}, {0, 0}, {2, 0}), 1, 0);
  // Both ends coincide, so there is no length to divide by, and the shared end itself must be
  // returned.
  ExpectPoint(ClosestPointOnSegment({1, 3}, {1, 1}, {1, 1}), 1, 1);

  RayHit2D hit;
  // The face (0,0) -> (2,0) looks down (-y): rays from below hit it, rays from above do not.
  ASSERT_TRUE(CastRayOneSidedSegment(&hit, {{1, -2}, {1, 2}, 1.0f}, {0, 0}, {2, 0}));
  EXPECT_NEAR(hit.fraction, 0.5f, 1e-6f);
  // The front lies to the right of the direction from the first point to the second. That matches
  // the counter-clockwise hulls, whose edges have their outward side on the right.
  ExpectPoint(hit.normal, 0, -1);
  EXPECT_FALSE(CastRayOneSidedSegment(&hit, {{1, 2}, {1, -2}, 1.0f}, {0, 0}, {2, 0}));
  EXPECT_FALSE(CastRayOneSidedSegment(&hit, {{3, -2}, {3, 2}, 1.0f}, {0, 0}, {2, 0}));
  // A ray parallel to the face has no crossing point and must be turned down before any division
  // by the zero slope.
  EXPECT_FALSE(CastRayOneSidedSegment(&hit, {{-1, -1}, {3, -1}, 1.0f}, {0, 0}, {2, 0}));
}

}  // namespace
