// Distance between outlines, the warm start, overlap, and the time of impact with its root search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/time_of_impact.h"
#include "physics2d/tests/engine/shape_test_support.h"

namespace {

TEST(ComputeDistanceTest, CirclesWithRadii) {
  const CircleShape2D a = Circle(1.0f);
  const CircleShape2D b = Circle(1.0f);
  DistanceResult2D result = ComputeShapeDistance(a, 0, kIdentityPose, b, 0, At(3, 0), true);
  EXPECT_NEAR(result.distance, 1.0f, 1e-6f);
  ExpectPoint(result.pointA, 1, 0);
  ExpectPoint(result.pointB, 2, 0);
  // Overlapping outlines: both points at the midpoint of the centres, distance 0.
  result = ComputeShapeDistance(a, 0, kIdentityPose, b, 0, At(1.5f, 0.5f), true);
  EXPECT_EQ(result.distance, 0.0f);
  ExpectPoint(result.pointA, 0.75f, 0.25f);
  ExpectPoint(result.pointB, 0.75f, 0.25f);
  // Without radii the centres.
  result = ComputeShapeDistance(a, 0, kIdentityPose, b, 0, At(3, 0), false);
  EXPECT_NEAR(result.distance, 3.0f, 1e-6f);
}

TEST(ComputeDistanceTest, CapsuleIsItsSegmentInflated) {
  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(0.25f, 2.0f);
  CircleShape2D point = Circle(0.0f);
  // From the middle of the core segment straight out, and beyond an end.
  const float r = capsule.radius;
  const Float2 mid = 0.5f * (capsule.point1 + capsule.point2);
  const Float2 axis = NormalizeOrKeep2D(capsule.point2 - capsule.point1);
  const Float2 side = {-axis.y, axis.x};
  const Float2 targets[] = {mid + (r + 1.0f) * side, capsule.point2 + (r + 1.0f) * axis};
  for (const Float2& target : targets) {
    const DistanceResult2D result =
        ComputeShapeDistance(capsule, 0, kIdentityPose, point, 0, At(target.x, target.y), true);
    EXPECT_NEAR(result.distance, 1.0f, 1e-5f);
  }
}

TEST(ComputeDistanceTest, BoxesAndTheirClosestFeatures) {
  PolygonShape2D a;
  a.MakeBox(1, 1);
  a.radius = 0.0f;
  PolygonShape2D b;
  b.MakeBox(1, 1);
  b.radius = 0.0f;
  struct Case {
    Transform2D tb;
    float distance;
  };
  const Case cases[] = {
      {At(3, 0.5f), 1.0f},                       // face to face
      {At(3, 3), std::sqrt(2.0f)},               // corner to corner
      {At(1.5f + std::sqrt(2.0f), 0, kShapeTestPi / 4), 0.5f},  // corner to face
      {At(1, 1), 0.0f},                          // overlap
  };
  for (const Case& c : cases) {
    const DistanceResult2D result = ComputeShapeDistance(a, 0, kIdentityPose, b, 0, c.tb, false);
    EXPECT_NEAR(result.distance, c.distance, 1e-5f) << c.tb.position.x << "," << c.tb.position.y;
    EXPECT_LE(result.iterations, kDistanceMaxIterations2D);
    EXPECT_NEAR(Length2D(result.pointB - result.pointA), result.distance, 1e-5f);
  }
}

TEST(ComputeDistanceTest, ChainChildAtTheLastIndexWrapsToVertexZero) {
  const Float2 points[] = {{0, 0}, {4, 0}, {4, 4}};
  ChainShape2D chain;
  chain.SetVertices(points, 3);
  DistanceOutline2D outline;
  MakeDistanceOutline(&outline, chain, 2);
  ASSERT_EQ(outline.count, 2);
  ExpectPoint(outline.points[0], 4, 4);
  ExpectPoint(outline.points[1], 0, 0);
  // The copy reads its own buffer.
  DistanceOutline2D copy = outline;
  EXPECT_EQ(copy.points, copy.buffer);
  // The closing child (4,4)->(0,0) lies on the diagonal x = y, sqrt(2) from (1, 3).
  const CircleShape2D point = Circle(0.0f);
  const DistanceResult2D result = ComputeShapeDistance(chain, 2, kIdentityPose, point, 0, At(1, 3), true);
  EXPECT_NEAR(result.distance, std::sqrt(2.0f) - chain.radius, 1e-5f);
}

TEST(ComputeDistanceTest, WarmStartIsKeptOrDiscardedByItsMetric) {
  PolygonShape2D a;
  a.MakeBox(1, 1);
  PolygonShape2D b;
  b.MakeBox(1, 1);
  DistanceQuery2D query;
  MakeDistanceOutline(&query.outlineA, a, 0);
  MakeDistanceOutline(&query.outlineB, b, 0);
  query.transformA = kIdentityPose;
  query.transformB = At(3, 0.2f);
  query.useRadii = 0;
  DistanceWarmStart2D warmStart = {};
  DistanceResult2D result;
  ComputeDistance(&result, &warmStart, query);
  ASSERT_EQ(warmStart.count, 2);  // face to face: a segment simplex
  const float metric = warmStart.metric;
  EXPECT_GT(metric, 0.0f);
  const int32_t coldIterations = result.iterations;

  // Restarting from the cache at the same pose takes fewer steps.
  DistanceWarmStart2D kept = warmStart;
  ComputeDistance(&result, &kept, query);
  EXPECT_NEAR(result.distance, 1.0f, 1e-5f);
  EXPECT_LT(result.iterations, coldIterations);

  // A cache whose metric no longer fits (the new one is below half or above twice the cached one)
  // starts cold, from point 0 of each outline, and needs more steps.
  GjkSimplex2D simplex;
  for (const float cached : {metric * 2.01f, metric * 0.49f, metric}) {
    DistanceWarmStart2D start = warmStart;
    start.metric = cached;
    simplex.ReadWarmStart(start, query.outlineA, query.transformA, query.outlineB, query.transformB);
    if (cached == metric) {
      EXPECT_EQ(simplex.count, 2);
    } else {
      EXPECT_EQ(simplex.count, 1) << cached;
      EXPECT_EQ(simplex.vertices[0].indexA, 0);
      EXPECT_EQ(simplex.vertices[0].indexB, 0);
      EXPECT_EQ(simplex.vertices[0].weight, 1.0f);
    }
  }
}

TEST(GjkSimplex2DTest, TriangleRegionsInTheirOrder) {
  // Each case places the origin in one region of the triangle w1, w2, w3 and names the vertices
  // that remain, in slot order.
  struct Case {
    Float2 w[3];
    int32_t count;
    int32_t kept[3];
  };
  const Case cases[] = {
      {{{1, 1}, {3, 1}, {1, 3}}, 1, {0}},         // vertex 1
      {{{-1, 1}, {1, 1}, {0, 3}}, 2, {0, 1}},     // segment 1-2
      {{{-1, 1}, {0, 3}, {1, 1}}, 2, {0, 2}},     // segment 1-3
      {{{3, 1}, {1, 1}, {1, 3}}, 1, {1}},         // vertex 2
      {{{3, 1}, {1, 3}, {1, 1}}, 1, {2}},         // vertex 3
      {{{0, 3}, {-1, 1}, {1, 1}}, 2, {2, 1}},     // segment 2-3: vertex 3 moves into slot 1
      {{{-1, -1}, {1, -1}, {0, 2}}, 3, {0, 1, 2}},  // inside
  };
  for (const Case& c : cases) {
    GjkSimplex2D simplex;
    simplex.count = 3;
    for (int i = 0; i < 3; ++i) {
      simplex.vertices[i] = {{0, 0}, c.w[i], c.w[i], 0.0f, i, i};
    }
    simplex.SolveTriangle();
    ASSERT_EQ(simplex.count, c.count);
    float total = 0.0f;
    Float2 closest = {0, 0};
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(simplex.vertices[i].indexA, c.kept[i]);
      total += simplex.vertices[i].weight;
      closest += simplex.vertices[i].weight * simplex.vertices[i].w;
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    if (c.count == 2) {
      // The weighted point is the origin's projection: perpendicular to the segment.
      const Float2 e = simplex.vertices[1].w - simplex.vertices[0].w;
      EXPECT_NEAR(Dot2D(closest, e), 0.0f, 1e-5f);
    }
  }
}

TEST(ShapesOverlapTest, TouchingWithinTheThresholdOverlaps) {
  const CircleShape2D a = Circle(1.0f);
  PolygonShape2D box;
  box.MakeBox(1, 1);
  box.radius = 0.0f;
  EXPECT_TRUE(ShapesOverlap(a, 0, box, 0, kIdentityPose, At(1.9f, 0)));
  EXPECT_TRUE(ShapesOverlap(a, 0, box, 0, kIdentityPose, At(2.0f, 0)));
  EXPECT_FALSE(ShapesOverlap(a, 0, box, 0, kIdentityPose, At(2.001f, 0)));
}

// ---- Time of impact.

Motion2D Still(float x, float y, float angle = 0.0f) { return {{0, 0}, {x, y}, {x, y}, angle, angle, 0.0f}; }
Motion2D Moving(Float2 from, Float2 to, float a0 = 0.0f, float a = 0.0f) { return {{0, 0}, from, to, a0, a, 0.0f}; }

ImpactQuery2D CircleAgainstBox(const CircleShape2D& circle, const PolygonShape2D& box, const Motion2D& circleMotion,
                               const Motion2D& boxMotion) {
  ImpactQuery2D query;
  MakeDistanceOutline(&query.outlineA, circle, 0);
  MakeDistanceOutline(&query.outlineB, box, 0);
  query.motionA = circleMotion;
  query.motionB = boxMotion;
  query.maxFraction = 1.0f;
  return query;
}

TEST(ComputeTimeOfImpactTest, FastCircleStopsTouchingTheBox) {
  const CircleShape2D circle = Circle(0.5f);
  PolygonShape2D box;
  box.MakeBox(0.5f, 0.5f);
  box.radius = ShapeSkinRadius;
  const ImpactQuery2D query = CircleAgainstBox(circle, box, Moving({-10, 0}, {10, 0}), Still(0, 0));
  ImpactResult2D result;
  ComputeTimeOfImpact(&result, query);
  EXPECT_EQ(result.state, kImpactTouching2D);
  const float expected = (9.0f - box.radius + kImpactTargetMargin2D) / 20.0f;
  EXPECT_NEAR(result.fraction, expected, kImpactAdvanceTolerance2D);
  EXPECT_NEAR(result.fraction, 0.45f, 0.001f);
}

TEST(ComputeTimeOfImpactTest, StatesAtTheEdgesOfTheInterval) {
  const CircleShape2D circle = Circle(0.5f);
  PolygonShape2D box;
  box.MakeBox(0.5f, 0.5f);
  box.radius = 0.0f;
  const float target = 0.5f - kImpactTargetMargin2D;
  struct Case {
    const char* name;
    Motion2D motion;
    float maxFraction;
    int32_t state;
    float fraction;
  };
  const Case cases[] = {
      {"never approaches", Moving({-10, 3}, {10, 3}), 0.8f, kImpactSeparated2D, 0.8f},
      {"overlapping at the start", Moving({0.2f, 0}, {10, 0}), 1.0f, kImpactOverlapped2D, 0.0f},
      {"touching within the band at the start", Moving({-0.5f - target, 0}, {-10, 0}), 1.0f, kImpactTouching2D, 0.0f},
  };
  for (const Case& c : cases) {
    ImpactQuery2D query = CircleAgainstBox(circle, box, c.motion, Still(0, 0));
    query.maxFraction = c.maxFraction;
    ImpactResult2D result;
    ComputeTimeOfImpact(&result, query);
    EXPECT_EQ(result.state, c.state) << c.name;
    EXPECT_EQ(result.fraction, c.fraction) << c.name;
  }
}

TEST(ComputeTimeOfImpactTest, ManyTurnsGiveTheResultOfTheFirstTurn) {
  PolygonShape2D bar;
  bar.MakeBox(2.0f, 0.1f);
  bar.radius = ShapeSkinRadius;
  PolygonShape2D block;
  block.MakeBox(0.5f, 0.5f);
  block.radius = ShapeSkinRadius;
  auto run = [&](float a0) {
    ImpactQuery2D query;
    MakeDistanceOutline(&query.outlineA, bar, 0);
    MakeDistanceOutline(&query.outlineB, block, 0);
    query.motionA = Moving({0, 0}, {1, 0}, a0, a0 + 2.0f);
    query.motionB = Still(1.5f, 1.6f);
    query.maxFraction = 1.0f;
    ImpactResult2D result;
    ComputeTimeOfImpact(&result, query);
    return result;
  };
  const float a = 0.3f;
  const ImpactResult2D first = run(a);
  const ImpactResult2D spun = run(a + 10.0f * kShapeTestPi);
  EXPECT_EQ(first.state, kImpactTouching2D);
  EXPECT_GT(first.fraction, 0.0f);
  EXPECT_LT(first.fraction, 1.0f);
  EXPECT_EQ(spun.state, first.state);
  EXPECT_NEAR(spun.fraction, first.fraction, 1e-4f);
}

TEST(ImpactRootSearchTest, AlternatesBisectionAndFalsePosition) {
  // s(t) = 1 - t - t^2 on [0, 1], target 0 (root 0.618...). Worked by hand:
  //   step 0 bisects: 0.5 (s 0.25);  step 1 false position: 0.6 (s 0.04);
  //   step 2 bisects [0.6, 1]: 0.8 (s -0.44);  step 3 false position: 0.616667 (s 0.00306);
  //   step 4 bisects [0.616667, 0.8]: 0.708333;  step 5 false position: 0.617981 (s 0.00012).
  struct Trace {
    std::vector<float> times;
  } trace;
  auto evaluate = [](const void* context, float t) {
    static_cast<Trace*>(const_cast<void*>(context))->times.push_back(t);
    return 1.0f - t - t * t;
  };
  int32_t evaluations = 0;
  const float root = ImpactRootSearch(0.0f, 0.0f, 1.0f, 1.0f, -1.0f, evaluate, &trace, &evaluations);
  const float expected[] = {0.5f, 0.6f, 0.8f, 0.616667f, 0.708333f, 0.617981f};
  ASSERT_EQ(evaluations, 6);
  ASSERT_EQ(trace.times.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(trace.times[i], expected[i], 2e-6f) << i;
  EXPECT_EQ(root, trace.times.back());
  EXPECT_LT(std::fabs(1.0f - root - root * root), kImpactRootTolerance2D);

  // No root within the tolerance in 50 steps (a jump): the end of the interval is kept.
  auto step = [](const void*, float t) { return t < 0.3f ? 1.0f : -1.0f; };
  evaluations = 0;
  EXPECT_EQ(ImpactRootSearch(0.0f, 0.0f, 1.0f, 1.0f, -1.0f, step, nullptr, &evaluations), 1.0f);
  EXPECT_EQ(evaluations, kImpactMaxRootSteps2D);
}

}  // namespace
