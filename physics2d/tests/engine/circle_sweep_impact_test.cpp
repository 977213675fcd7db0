// The closed-form impact of a moving circle against the iterative time of impact: both must stop
// where the circle's centre first comes within the impact target (give or take the search's band)
// of the other outline, judged by the distance search at the fractions they report.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "physics2d/engine/circle_sweep_impact.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/shape_test_support.h"

namespace {

struct Obstacle {
  std::string name;
  const Shape2D* shape;
  Transform2D pose;
};

struct Sweep {
  Float2 from;
  Float2 to;
  float radius;
};

struct Outcome {
  bool answered;  // false: the closed form left the pair to the iterative search
  ImpactResult2D closed;
  ImpactResult2D iterative;
  float target;
};

const Float2* NormalsOf(const Shape2D& shape) {
  return shape.type == kShapePolygon2D ? static_cast<const PolygonShape2D&>(shape).normals : nullptr;
}

Outcome RunBoth(const Obstacle& obstacle, const Sweep& sweep) {
  CircleShape2D circle = Circle(sweep.radius);
  ImpactQuery2D query;
  MakeDistanceOutline(&query.outlineA, circle, 0);
  MakeDistanceOutline(&query.outlineB, *obstacle.shape, 0);
  query.motionA = {{0, 0}, sweep.from, sweep.to, 0.0f, 0.0f, 0.0f};
  const Float2 at = obstacle.pose.position;
  const float angle = std::atan2(obstacle.pose.rotation.s, obstacle.pose.rotation.c);
  query.motionB = {{0, 0}, at, at, angle, angle, 0.0f};
  query.maxFraction = 1.0f;
  Outcome outcome{};
  ComputeTimeOfImpact(&outcome.iterative, query);
  outcome.answered = ComputeCircleSweepImpact(&outcome.closed, sweep.from, sweep.to, sweep.radius, query.outlineB,
                                              NormalsOf(*obstacle.shape), obstacle.pose, 1.0f);
  outcome.target = std::fmax(sweep.radius + query.outlineB.radius - kImpactTargetMargin2D, LinearTolerance);
  return outcome;
}

// The distance between the circle's centre at fraction t and the obstacle's outline points.
float CoreDistanceAt(const Obstacle& obstacle, const Sweep& sweep, float t) {
  DistanceQuery2D query;
  const CircleShape2D point = Circle(0.0f);
  MakeDistanceOutline(&query.outlineA, point, 0);
  MakeDistanceOutline(&query.outlineB, *obstacle.shape, 0);
  query.transformA = {(1.0f - t) * sweep.from + t * sweep.to, Rotation2D::FromAngle(0.0f)};
  query.transformB = obstacle.pose;
  query.useRadii = 0;
  DistanceWarmStart2D warmStart = {};
  DistanceResult2D result;
  ComputeDistance(&result, &warmStart, query);
  return result.distance;
}

// Single precision along the path: an error of a few units in the last place of its coordinates.
float Slack(const Sweep& sweep) {
  const float reach = std::fmax(Length2D(sweep.from), Length2D(sweep.to));
  return 2e-4f + 4e-7f * reach;
}

// Whether t is where the path first comes within the band: inside it there, and nowhere nearer
// than the band's inner edge before.
void ExpectFirstWithinBand(const Obstacle& obstacle, const Sweep& sweep, float target, float t,
                           const std::string& label) {
  const float slack = Slack(sweep);
  const float distance = CoreDistanceAt(obstacle, sweep, t);
  EXPECT_LE(distance, target + kImpactAdvanceTolerance2D + slack) << label;
  EXPECT_GE(distance, target - kImpactAdvanceTolerance2D - slack) << label;
  for (int step = 0; step < 32; ++step) {
    const float earlier = t * static_cast<float>(step) / 32.0f;
    EXPECT_GE(CoreDistanceAt(obstacle, sweep, earlier), target - kImpactAdvanceTolerance2D - slack)
        << label << " at " << earlier;
  }
}

// The two methods agree, or one of them sits on the edge of the band where either answer is right.
void ExpectAgreement(const Obstacle& obstacle, const Sweep& sweep, const std::string& label) {
  const Outcome o = RunBoth(obstacle, sweep);
  if (!o.answered) {
    // Only a start close to the outline is left to the iterative search.
    EXPECT_LT(CoreDistanceAt(obstacle, sweep, 0.0f), 4.0f * (o.target + kImpactAdvanceTolerance2D)) << label;
    return;
  }
  const float band = o.target + kImpactAdvanceTolerance2D;
  if (o.closed.state != o.iterative.state) {
    const ImpactResult2D& touched = o.closed.state == kImpactTouching2D ? o.closed : o.iterative;
    ASSERT_EQ(touched.state, kImpactTouching2D) << label;
    EXPECT_NEAR(CoreDistanceAt(obstacle, sweep, touched.fraction), band, Slack(sweep)) << label << " (grazing)";
    return;
  }
  if (o.closed.state != kImpactTouching2D) {
    EXPECT_EQ(o.closed.state, kImpactSeparated2D) << label;
    EXPECT_EQ(o.closed.fraction, 1.0f) << label;
    return;
  }
  ExpectFirstWithinBand(obstacle, sweep, o.target, o.closed.fraction, label + " (closed form)");
  ExpectFirstWithinBand(obstacle, sweep, o.target, o.iterative.fraction, label + " (iterative)");
}

struct Shapes {
  Shapes() {
    box.MakeBox(0.5f, 0.5f);
    slab.MakeOrientedBox(2.0f, 0.25f, {0.5f, -0.3f}, 0.4f);
    const Float2 hexagonPoints[] = {{1, 0}, {0.5f, 0.87f}, {-0.5f, 0.87f}, {-1, 0}, {-0.5f, -0.87f}, {0.5f, -0.87f}};
    hexagon.SetFromPoints(hexagonPoints, 6);
    const Float2 trianglePoints[] = {{-1, -0.5f}, {1.5f, -0.5f}, {0, 1}};
    triangle.SetFromPoints(trianglePoints, 3);
    capsule.SetOriented(0.3f, 2.0f, {0.2f, 0.1f}, 0.7f);
    edge.vertex1 = {-1.5f, 0.2f};
    edge.vertex2 = {1.0f, -0.4f};
    ball = Circle(0.75f, {0.3f, -0.2f});
  }
  PolygonShape2D box, slab, hexagon, triangle;
  CapsuleShape2D capsule;
  SegmentShape2D edge;
  CircleShape2D ball;

  std::vector<Obstacle> All() const {
    return {{"box", &box, At(0, 0)},           {"turned box", &box, At(1.0f, 2.0f, 0.6f)},
            {"slab", &slab, At(-0.5f, 0.5f)},  {"hexagon", &hexagon, At(0.3f, -0.2f, 1.1f)},
            {"triangle", &triangle, At(0, 0)}, {"capsule", &capsule, At(0.4f, 0.0f, -0.3f)},
            {"edge", &edge, At(0, 0.5f, 0.2f)}, {"circle", &ball, At(-0.2f, 0.1f, 2.0f)}};
  }
};

TEST(CircleSweepImpactTest, HeadOnStopsAtTheTargetLikeTheIterativeSearch) {
  const Shapes shapes;
  const Obstacle box = {"box", &shapes.box, At(0, 0)};
  // The circle of 0.5 from x -10 to 10 at y 0: its centre reaches the target at
  // x = -(0.5 + 0.5 + skin - margin).
  const Outcome o = RunBoth(box, {{-10, 0}, {10, 0}, 0.5f});
  ASSERT_TRUE(o.answered);
  EXPECT_EQ(o.closed.state, kImpactTouching2D);
  const float expected = (9.0f - ShapeSkinRadius + kImpactTargetMargin2D) / 20.0f;
  EXPECT_NEAR(o.closed.fraction, expected, 1e-6f);
  EXPECT_NEAR(o.iterative.fraction, expected, kImpactAdvanceTolerance2D / 20.0f);
}

TEST(CircleSweepImpactTest, AgreesWithTheIterativeSearchOverShapesAndMotions) {
  const Shapes shapes;
  const float tol = kImpactAdvanceTolerance2D;
  for (const Obstacle& obstacle : shapes.All()) {
    struct Motion {
      const char* name;
      Sweep sweep;
    };
    const Motion motions[] = {
        {"from the left", {{-6, 0.1f}, {6, 0.3f}, 0.4f}},
        {"from above, slanted", {{2, 7}, {-1, -5}, 0.25f}},
        {"stops short", {{-6, 0}, {-4, 0}, 0.4f}},
        {"passes wide", {{-6, 4}, {6, 4}, 0.4f}},
        {"zero length, far", {{5, 5}, {5, 5}, 0.4f}},
        {"very long", {{-3.0e4f, 1.0e3f}, {3.0e4f, -1.0e3f}, 0.5f}},
        {"tiny circle", {{-3, -3}, {3, 3}, 0.001f}},
        {"big circle", {{9, -1}, {-9, 1}, 3.0f}},
    };
    for (const Motion& m : motions) ExpectAgreement(obstacle, m.sweep, obstacle.name + ", " + m.name);
  }
  // Grazing a box's face and its corner, inside and just outside the band, and along a face.
  const Obstacle box = {"box", &shapes.box, At(0, 0)};
  const float radius = 0.4f;
  const float target = radius + ShapeSkinRadius - kImpactTargetMargin2D;
  for (const float over : {0.5f * tol, 2.0f * tol}) {
    const float y = 0.5f + target + over;
    ExpectAgreement(box, {{-5, y}, {5, y}, radius}, "along the top face, " + std::to_string(over));
    const float d = 1.0f + 1.41421356f * (target + over);
    ExpectAgreement(box, {{-5.0f + d, 5.0f}, {5.0f + d, -5.0f}, radius}, "past the corner, " + std::to_string(over));
  }
}

TEST(CircleSweepImpactTest, LeavesStartsInContactToTheIterativeSearch) {
  const Shapes shapes;
  const Obstacle box = {"box", &shapes.box, At(0, 0)};
  const float radius = 0.4f;
  const float target = radius + ShapeSkinRadius - kImpactTargetMargin2D;
  const Sweep starts[] = {
      {{0.1f, 0.0f}, {5.0f, 0.0f}, radius},                   // centre inside the box
      {{0.5f + target, 0.0f}, {5.0f, 0.0f}, radius},          // on the target, moving away
      {{0.5f + target * 0.5f, 0.0f}, {-5.0f, 0.0f}, radius},  // overlapping, moving in
      {{0.5f + target, 0.2f}, {0.5f + target, 0.2f}, radius},  // touching and still
  };
  for (const Sweep& sweep : starts) {
    const Outcome o = RunBoth(box, sweep);
    EXPECT_FALSE(o.answered) << sweep.from.x << ", " << sweep.from.y;
  }
}

TEST(CircleSweepImpactTest, AgreesOnRandomSweeps) {
  const Shapes shapes;
  const std::vector<Obstacle> obstacles = shapes.All();
  std::mt19937 engine(29);
  std::uniform_real_distribution<float> place(-4.0f, 4.0f), size(0.02f, 1.5f);
  int answered = 0;
  for (int i = 0; i < 600; ++i) {
    const Obstacle& obstacle = obstacles[static_cast<size_t>(i) % obstacles.size()];
    const Sweep sweep = {{place(engine), place(engine)}, {place(engine), place(engine)}, size(engine)};
    if (RunBoth(obstacle, sweep).answered) ++answered;
    ExpectAgreement(obstacle, sweep, obstacle.name + " #" + std::to_string(i));
  }
  // Starting in contact is the exception, not the rule.
  EXPECT_GT(answered, 300);
}

}  // namespace
