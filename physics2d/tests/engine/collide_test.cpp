// Pair collision: circles, polygon against circle, polygon against polygon, the world evaluation of
// manifolds and the feature keys; edges and chain children against circles and polygons.
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/collide.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/shape_test_support.h"

namespace {

PolygonShape2D Box(float hx, float hy, float radius) {
  PolygonShape2D box;
  box.MakeBox(hx, hy);
  box.radius = radius;
  return box;
}

TEST(FeatureKey2DTest, ComparesAsOneWordWithTheIndexOnAInTheLowestByte) {
  const FeatureKey2D key = FeatureKey2D::Make(3, 5, kFeatureFace2D, kFeatureVertex2D);
  EXPECT_EQ(key.Value(), 0x00010503u);
  EXPECT_EQ(key.Exchanged().Value(), 0x01000305u);
  EXPECT_FALSE(key == key.Exchanged());
}

TEST(CollideCircleCircleTest, TouchingCountsAndAMillionthFartherDoesNot) {
  const CircleShape2D a = Circle(1.0f);
  const CircleShape2D b = Circle(1.0f);
  ContactManifold2D manifold;
  CollideCircleCircle(&manifold, a, kIdentityPose, b, At(2.0f, 0.0f));
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.kind, kManifoldCircles2D);
  EXPECT_EQ(manifold.points[0].key.Value(), 0u);

  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, kIdentityPose, 1.0f, At(2.0f, 0.0f), 1.0f);
  ExpectPoint(world.normal, 1.0f, 0.0f);
  ExpectPoint(world.points[0], 1.0f, 0.0f);
  EXPECT_NEAR(world.separations[0], 0.0f, 1e-6f);

  CollideCircleCircle(&manifold, a, kIdentityPose, b, At(2.000002f, 0.0f));
  EXPECT_EQ(manifold.pointCount, 0);
}

TEST(CollideCircleCircleTest, CoincidentCentresKeepTheDefaultNormal) {
  const CircleShape2D a = Circle(1.0f, {0.5f, 0.0f});
  const CircleShape2D b = Circle(0.5f);
  ContactManifold2D manifold;
  CollideCircleCircle(&manifold, a, kIdentityPose, b, At(0.5f, 0.0f));
  ASSERT_EQ(manifold.pointCount, 1);
  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, kIdentityPose, 1.0f, At(0.5f, 0.0f), 0.5f);
  ExpectPoint(world.normal, 1.0f, 0.0f);
  EXPECT_NEAR(world.separations[0], -1.5f, 1e-6f);
}

TEST(CollidePolygonCircleTest, FaceAndVertexRegions) {
  const PolygonShape2D box = Box(1.0f, 1.0f, 0.0f);
  const CircleShape2D circle = Circle(0.5f);
  ContactManifold2D manifold;

  // Centre exactly on face 1 (x = 1): the face normal and the face midpoint.
  CollidePolygonCircle(&manifold, box, kIdentityPose, circle, At(1.0f, 0.3f), 0);
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.kind, kManifoldFaceA2D);
  ExpectPoint(manifold.localNormal, 1.0f, 0.0f);
  ExpectPoint(manifold.localPoint, 1.0f, 0.0f);

  // Face region, outside: the face normal and the face midpoint.
  CollidePolygonCircle(&manifold, box, At(0, 0, kShapeTestPi / 2), circle, At(-0.2f, 1.4f), 0);
  ASSERT_EQ(manifold.pointCount, 1);
  ExpectPoint(manifold.localPoint, 1.0f, 0.0f);
  ExpectPoint(manifold.localNormal, 1.0f, 0.0f);
  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, At(0, 0, kShapeTestPi / 2), 0.0f, At(-0.2f, 1.4f), 0.5f);
  ExpectPoint(world.normal, 0.0f, 1.0f);
  EXPECT_NEAR(world.separations[0], -0.1f, 1e-5f);

  // Vertex region of vertex (1, 1): the flag decides the normal.
  CollidePolygonCircle(&manifold, box, kIdentityPose, circle, At(1.3f, 1.3f), 1);
  ASSERT_EQ(manifold.pointCount, 1);
  ExpectPoint(manifold.localNormal, 1.0f, 0.0f);
  ExpectPoint(manifold.localPoint, 1.0f, 1.0f);
  CollidePolygonCircle(&manifold, box, kIdentityPose, circle, At(1.3f, 1.3f), 0);
  ASSERT_EQ(manifold.pointCount, 1);
  ExpectPoint(manifold.localNormal, std::sqrt(0.5f), std::sqrt(0.5f));
  ExpectPoint(manifold.localPoint, 1.0f, 1.0f);
  EXPECT_EQ(manifold.kind, kManifoldFaceA2D);

  // Beyond the vertex and beyond a face.
  CollidePolygonCircle(&manifold, box, kIdentityPose, circle, At(1.4f, 1.4f), 0);
  EXPECT_EQ(manifold.pointCount, 0);
  CollidePolygonCircle(&manifold, box, kIdentityPose, circle, At(0.0f, -1.51f), 0);
  EXPECT_EQ(manifold.pointCount, 0);
}

TEST(CollidePolygonPolygonTest, SideBySideBoxesGiveTwoPointsOnTheFaceOfA) {
  const float r = ShapeSkinRadius;
  const PolygonShape2D a = Box(1.0f, 1.0f, r);
  const PolygonShape2D b = Box(1.0f, 1.0f, r);
  const Transform2D transformB = At(1.5f, 0.0f);
  ContactManifold2D manifold;
  CollidePolygonPolygon(&manifold, a, kIdentityPose, b, transformB);
  ASSERT_EQ(manifold.pointCount, 2);
  // Both separations are equal: A stays the reference.
  EXPECT_EQ(manifold.kind, kManifoldFaceA2D);
  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, kIdentityPose, r, transformB, r);
  ExpectPoint(world.normal, 1.0f, 0.0f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(world.points[i].x, 0.75f, 1e-5f);
    EXPECT_NEAR(std::fabs(world.points[i].y), 1.0f, 1e-5f);
    EXPECT_NEAR(world.separations[i], -0.5f - 2.0f * r, 1e-5f);
  }
  EXPECT_NE(world.points[0].y, world.points[1].y);
}

TEST(CollidePolygonPolygonTest, TiltedBoxOnAWideBoxUsesBsFaceAndDropsTheFarPoint) {
  const float r = ShapeSkinRadius;
  const PolygonShape2D a = Box(0.5f, 0.5f, r);
  const PolygonShape2D b = Box(2.0f, 2.0f, r);
  const Transform2D transformA = At(0.0f, 0.0f, kShapeTestPi / 4);
  const Transform2D transformB = At(0.0f, -2.6f);
  ContactManifold2D manifold;
  CollidePolygonPolygon(&manifold, a, transformA, b, transformB);
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.kind, kManifoldFaceB2D);
  ExpectPoint(manifold.localNormal, 0.0f, 1.0f);
  // The point is A's lowest corner (vertex 0) in A's frame; B's top face is face 2.
  ExpectPoint(manifold.points[0].localPoint, -0.5f, -0.5f);
  EXPECT_EQ(manifold.points[0].key.Value(), FeatureKey2D::Make(0, 2, kFeatureVertex2D, kFeatureFace2D).Value());

  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, transformA, r, transformB, r);
  ExpectPoint(world.normal, 0.0f, -1.0f);  // from A to B
  const float corner = -std::sqrt(0.5f);
  EXPECT_NEAR(world.separations[0], corner + 0.6f - 2.0f * r, 1e-5f);
  ExpectPoint(world.points[0], 0.0f, 0.5f * (corner - 0.6f));
}

TEST(CollidePolygonPolygonTest, BBecomesTheReferenceOnlyBeyondTheFaceChoiceTolerance) {
  const PolygonShape2D a = Box(1.0f, 1.0f, 0.0f);
  struct Case {
    float tilt;
    int32_t kind;
  };
  // A turned by a small angle: A's faces see B less deep than B's face sees A's corner. The
  // difference grows with the tilt; below the tolerance A keeps the reference.
  const Case cases[] = {{0.0f, kManifoldFaceA2D}, {1e-4f, kManifoldFaceA2D}, {0.05f, kManifoldFaceB2D}};
  const PolygonShape2D b = Box(3.0f, 1.0f, 0.0f);
  for (const Case& c : cases) {
    ContactManifold2D manifold;
    CollidePolygonPolygon(&manifold, a, At(0.0f, 1.9f, c.tilt), b, kIdentityPose);
    EXPECT_GT(manifold.pointCount, 0) << c.tilt;
    EXPECT_EQ(manifold.kind, c.kind) << c.tilt;
  }
}

TEST(CollidePolygonPolygonTest, SeparatedBeyondTheRadiiGivesNothing) {
  const PolygonShape2D a = Box(1.0f, 1.0f, 0.01f);
  const PolygonShape2D b = Box(1.0f, 1.0f, 0.01f);
  ContactManifold2D manifold;
  CollidePolygonPolygon(&manifold, a, kIdentityPose, b, At(2.019f, 0.0f));
  EXPECT_EQ(manifold.pointCount, 2);
  CollidePolygonPolygon(&manifold, a, kIdentityPose, b, At(2.021f, 0.0f));
  EXPECT_EQ(manifold.pointCount, 0);
}

TEST(ClipToHalfPlaneTest, KeepsTheInnerPointAndAddsTheCrossing) {
  const ClipPoint2D input[2] = {{{-1, 0}, FeatureKey2D::Make(4, 6, 1, 0)}, {{1, 0}, FeatureKey2D::Make(4, 7, 1, 0)}};
  ClipPoint2D output[2];
  ASSERT_EQ(ClipToHalfPlane(output, input, {1, 0}, 0.5f, 2), 2);
  ExpectPoint(output[0].point, -1, 0);
  ExpectPoint(output[1].point, 0.5f, 0);
  EXPECT_EQ(output[1].key.Value(), FeatureKey2D::Make(2, 6, kFeatureVertex2D, kFeatureFace2D).Value());
  EXPECT_EQ(ClipToHalfPlane(output, input, {1, 0}, -2.0f, 2), 0);
  EXPECT_EQ(ClipToHalfPlane(output, input, {1, 0}, 2.0f, 2), 2);
}

// ---- Edges and chain children.

SegmentShape2D Edge(Float2 a, Float2 b) {
  SegmentShape2D edge;
  edge.vertex1 = a;
  edge.vertex2 = b;
  edge.hasPrevious = edge.hasNext = false;
  edge.radius = 0.0f;
  return edge;
}

TEST(CollideEdgeCircleTest, InnerChainVertexBelongsToThePreviousSegment) {
  const Float2 points[] = {{-2, 0}, {0, 0}, {2, 0}};
  ChainShape2D chain;
  chain.SetVertices(points, 3);
  SegmentShape2D child0;
  SegmentShape2D child1;
  chain.ChildSegment(&child0, 0);
  chain.ChildSegment(&child1, 1);
  const CircleShape2D circle = Circle(0.5f);
  // Just before the inner vertex (0, 0), on the side of child 0.
  const Transform2D at = At(-0.1f, 0.3f);
  ContactManifold2D manifold;
  CollideEdgeCircle(&manifold, child1, kIdentityPose, circle, at);
  EXPECT_EQ(manifold.pointCount, 0);
  CollideEdgeCircle(&manifold, child0, kIdentityPose, circle, at);
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.kind, kManifoldFaceA2D);
  EXPECT_EQ(manifold.points[0].key.Value(), FeatureKey2D::Make(0, 0, kFeatureFace2D, kFeatureVertex2D).Value());
  ExpectPoint(manifold.localNormal, 0.0f, 1.0f);
  // Without the neighbour the same edge reports the vertex.
  const SegmentShape2D alone = Edge({0, 0}, {2, 0});
  CollideEdgeCircle(&manifold, alone, kIdentityPose, circle, at);
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.kind, kManifoldCircles2D);
  ExpectPoint(manifold.localPoint, 0.0f, 0.0f);
  // And the far end is vertex 1 of A, unless the next segment owns it.
  CollideEdgeCircle(&manifold, alone, kIdentityPose, circle, At(2.2f, -0.2f));
  ASSERT_EQ(manifold.pointCount, 1);
  EXPECT_EQ(manifold.points[0].key.Value(), 1u);
  ExpectPoint(manifold.localPoint, 2.0f, 0.0f);
  SegmentShape2D withNext = alone;
  withNext.hasNext = true;
  withNext.nextVertex = {4, 0};
  CollideEdgeCircle(&manifold, withNext, kIdentityPose, circle, At(2.2f, -0.2f));
  EXPECT_EQ(manifold.pointCount, 0);
}

TEST(CollideEdgePolygonTest, IsolatedEdgeCollidesOnBothSides) {
  // N1 of (-2,0)->(2,0) is (0,-1): the front is below. The box's face against the edge separates
  // exactly as well as the edge normal; within the tolerances the edge axis stays primary, so the
  // manifold is on the face of A.
  const SegmentShape2D edge = Edge({-2, 0}, {2, 0});
  const PolygonShape2D box = Box(0.5f, 0.5f, 0.0f);
  struct Case {
    float y;
    float normalY;
  };
  for (const Case& c : {Case{0.4f, 1.0f}, Case{-0.4f, -1.0f}}) {
    ContactManifold2D manifold;
    CollideEdgePolygon(&manifold, edge, kIdentityPose, box, At(0.0f, c.y));
    ASSERT_EQ(manifold.pointCount, 2) << c.y;
    EXPECT_EQ(manifold.kind, kManifoldFaceA2D);
    WorldContacts2D world;
    ComputeWorldContacts(&world, manifold, kIdentityPose, 0.0f, At(0.0f, c.y), 0.0f);
    ExpectPoint(world.normal, 0.0f, c.normalY);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(world.separations[i], -0.1f, 1e-5f);
  }
}

TEST(CollideEdgePolygonTest, PolygonFaceAxisIsPrimaryWhenClearlyBetter) {
  // A box to the right of the edge's end, its left face (normal -x) 0.01 past the end: that face
  // separates far better than the edge normal, which sees the box 0.3 deep.
  const SegmentShape2D edge = Edge({-2, 0}, {0, 0});
  const PolygonShape2D box = Box(0.5f, 0.5f, 0.0f);
  const Transform2D at = At(0.49f, 0.2f);
  ContactManifold2D manifold;
  CollideEdgePolygon(&manifold, edge, kIdentityPose, box, at);
  ASSERT_GT(manifold.pointCount, 0);
  EXPECT_EQ(manifold.kind, kManifoldFaceB2D);
  ExpectPoint(manifold.localNormal, -1.0f, 0.0f);
  // After the exchange the key names the polygon's face 3 on the A side and a vertex on the B side.
  EXPECT_EQ(manifold.points[0].key.indexA, 3);
  EXPECT_EQ(manifold.points[0].key.kindA, kFeatureFace2D);
  EXPECT_EQ(manifold.points[0].key.kindB, kFeatureVertex2D);
  WorldContacts2D world;
  ComputeWorldContacts(&world, manifold, kIdentityPose, 0.0f, at, 0.0f);
  ExpectPoint(world.normal, 1.0f, 0.0f);
}

TEST(CollideEdgePolygonTest, PolygonAxisMustBeatTheEdgeAxisByTheTolerances) {
  // A box resting on a short edge, turned a little: its bottom face separates a little better than
  // the edge normal (which sees the lower corner). Barely better loses; clearly better wins.
  const SegmentShape2D edge = Edge({-0.2f, 0}, {0.2f, 0});
  const PolygonShape2D box = Box(0.5f, 0.5f, 0.0f);
  struct Case {
    float tilt;
    int32_t kind;
  };
  for (const Case& c : {Case{0.0005f, kManifoldFaceA2D}, Case{0.05f, kManifoldFaceB2D}}) {
    EdgeVersusPolygon2D collider;
    collider.Prepare(edge, kIdentityPose, box, At(0.0f, 0.45f, c.tilt));
    const SeparationAxis2D edgeAxis = collider.EdgeAxisSeparation();
    const SeparationAxis2D polygonAxis = collider.PolygonAxisSeparation();
    ASSERT_EQ(polygonAxis.kind, kAxisEdgeB2D);
    EXPECT_EQ(polygonAxis.index, 0);
    EXPECT_GT(polygonAxis.separation, edgeAxis.separation) << c.tilt;
    ContactManifold2D manifold;
    collider.Collide(&manifold);
    EXPECT_GT(manifold.pointCount, 0) << c.tilt;
    EXPECT_EQ(manifold.kind, c.kind) << c.tilt;
  }
}

// Every row of the front table: the neighbours and corners, then each combination of offset signs
// against the row's rule, and the normal and limits the side gives.
TEST(EdgeVersusPolygon2DTest, FrontAndLimitsFollowTheNeighbourTable) {
  enum Limit { kN0, kN1, kN2, kMinusN0, kMinusN1, kMinusN2 };
  struct Row {
    const char* name;
    bool has0;
    bool convex1;
    bool has3;
    bool convex2;
    bool (*front)(bool o0, bool o1, bool o2);
    Limit frontLower, frontUpper, backLower, backUpper;
  };
  const Row rows[] = {
      {"both, both convex", true, true, true, true, [](bool a, bool b, bool c) { return a || b || c; }, kN0, kN2,
       kMinusN1, kMinusN1},
      {"both, convex1 only", true, true, true, false, [](bool a, bool b, bool c) { return a || (b && c); }, kN0, kN1,
       kMinusN2, kMinusN1},
      {"both, convex2 only", true, false, true, true, [](bool a, bool b, bool c) { return c || (a && b); }, kN1, kN2,
       kMinusN1, kMinusN0},
      {"both, neither convex", true, false, true, false, [](bool a, bool b, bool c) { return a && b && c; }, kN1, kN1,
       kMinusN2, kMinusN0},
      {"previous, convex", true, true, false, false, [](bool a, bool b, bool) { return a || b; }, kN0, kMinusN1, kN1,
       kMinusN1},
      {"previous, not convex", true, false, false, false, [](bool a, bool b, bool) { return a && b; }, kN1, kMinusN1,
       kN1, kMinusN0},
      {"next, convex", false, false, true, true, [](bool, bool b, bool c) { return b || c; }, kMinusN1, kN2, kMinusN1,
       kN1},
      {"next, not convex", false, false, true, false, [](bool, bool b, bool c) { return b && c; }, kMinusN1, kN1,
       kMinusN2, kN1},
      {"none", false, false, false, false, [](bool, bool b, bool) { return b; }, kMinusN1, kMinusN1, kN1, kN1},
  };
  // The edge runs (0,0)->(1,0), N1 = (0,-1). Previous vertex (-1, 1) gives e0 x e1 > 0 (convex),
  // (-1,-1) < 0; next vertex (2, 1) gives e1 x e2 > 0 (convex), (2,-1) < 0.
  const PolygonShape2D tiny = Box(0.01f, 0.01f, 0.0f);
  int combinations = 0;
  for (const Row& row : rows) {
    SegmentShape2D edge = Edge({0, 0}, {1, 0});
    edge.hasPrevious = row.has0;
    edge.previousVertex = row.convex1 ? Float2{-1, 1} : Float2{-1, -1};
    edge.hasNext = row.has3;
    edge.nextVertex = row.convex2 ? Float2{2, 1} : Float2{2, -1};
    bool seen[8] = {};
    for (float x = -3.0f; x <= 4.0f; x += 0.25f) {
      for (float y = -3.0f; y <= 3.0f; y += 0.25f) {
        EdgeVersusPolygon2D collider;
        collider.Prepare(edge, kIdentityPose, tiny, At(x, y));
        const Float2 c = {x, y};
        // Normals by hand: a quarter turn clockwise of each unit direction.
        const Float2 d0 = NormalizeOrKeep2D(Float2{0, 0} - edge.previousVertex);
        const Float2 d2 = NormalizeOrKeep2D(edge.nextVertex - Float2{1, 0});
        const Float2 N0 = {d0.y, -d0.x};
        const Float2 N1 = {0, -1};
        const Float2 N2 = {d2.y, -d2.x};
        const bool o0 = row.has0 && Dot2D(N0, c - edge.previousVertex) >= 0.0f;
        const bool o1 = Dot2D(N1, c) >= 0.0f;
        const bool o2 = row.has3 && Dot2D(N2, c - Float2{1, 0}) >= 0.0f;
        seen[(o0 ? 4 : 0) | (o1 ? 2 : 0) | (o2 ? 1 : 0)] = true;
        const bool front = row.front(o0, o1, o2);
        ASSERT_EQ(collider.front != 0, front) << row.name << " at " << x << "," << y;
        const Float2 limits[] = {N0, N1, N2, -N0, -N1, -N2};
        ExpectPoint(collider.normal, front ? N1.x : -N1.x, front ? N1.y : -N1.y);
        const Float2 lower = limits[front ? row.frontLower : row.backLower];
        const Float2 upper = limits[front ? row.frontUpper : row.backUpper];
        ExpectPoint(collider.lowerLimit, lower.x, lower.y);
        ExpectPoint(collider.upperLimit, upper.x, upper.y);
      }
    }
    for (bool s : seen) combinations += s ? 1 : 0;
  }
  // The grid reaches many sign combinations of every row (not all exist for every shape).
  EXPECT_GE(combinations, 9 * 2);
}

TEST(EdgeVersusPolygon2DTest, ConcaveCornerIsFrontOnlyWhenAllOffsetsAgree) {
  // A valley: (-1,-1) -> (0,0) -> (1,0) -> (2,-1); neither corner convex. Front is below (N1 = (0,-1)).
  SegmentShape2D edge = Edge({0, 0}, {1, 0});
  edge.hasPrevious = edge.hasNext = true;
  edge.previousVertex = {-1, -1};
  edge.nextVertex = {2, -1};
  const PolygonShape2D box = Box(0.3f, 0.3f, 0.0f);
  struct Case {
    Float2 centre;
    bool front;
  };
  // Straight below the edge all three offsets are >= 0; below but left of the valley's left wall
  // offset 0 is negative.
  const Case cases[] = {{{0.5f, -0.2f}, true}, {{-1.5f, -0.2f}, false}, {{0.5f, 0.2f}, false}};
  for (const Case& c : cases) {
    EdgeVersusPolygon2D collider;
    collider.Prepare(edge, kIdentityPose, box, At(c.centre.x, c.centre.y));
    EXPECT_EQ(collider.front != 0, c.front) << c.centre.x << "," << c.centre.y;
  }
}

}  // namespace
