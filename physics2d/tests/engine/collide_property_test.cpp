// Random polygon-polygon and polygon-circle pairs near contact: the manifolds agree with the
// distance routine, which computes the same gap an independent way (GJK on the outlines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics2d/engine/collide.h"
#include "physics2d/engine/distance.h"

namespace {

// The pass thresholds at the end of both tests are fractions of this count, so they scale with it.
constexpr int kPairsPerSeed = 100000;

// A 64-bit linear congruential generator: a seed fixes the whole sequence, so the seed and pair
// number in a failure message are enough to replay the case. Adding, removing or reordering a draw
// changes every pair after it.
struct Random {
  uint64_t state;
  float Unit() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 24 bits, which a float holds exactly, so the result is in [0, 1) and
    // never rounds up to 1. Scaling by 64 and truncating therefore gives an index of at most 63.
    return static_cast<float>(state >> 40) / 16777216.0f;
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
};

std::vector<PolygonShape2D> RandomPolygons(Random* random, int count) {
  std::vector<PolygonShape2D> polygons(count);
  for (PolygonShape2D& polygon : polygons) {
    Float2 points[8];
    // Truncation gives 3 to 8 points: 0.99 * 6 = 5.94 becomes 5, so n is 8 and just fills the
    // array.
    const int n = 3 + static_cast<int>(random->Unit() * 6.0f);
    const float size = random->Range(0.2f, 1.5f);
    for (int i = 0; i < n; ++i) points[i] = {random->Range(-size, size), random->Range(-size, size)};
    polygon.SetFromPoints(points, n);
    // Half the polygons have no radius, so sharp and rounded outlines meet in the same run.
    polygon.radius = random->Unit() < 0.5f ? 0.0f : random->Range(0.0f, 0.05f);
  }
  return polygons;
}

// The gap between the two cores (no radii), from the distance routine.
float CoreDistance(const Shape2D& a, const Transform2D& ta, const Shape2D& b, const Transform2D& tb) {
  const DistanceResult2D result = ComputeShapeDistance(a, 0, ta, b, 0, tb, false);
  // A fatal assertion cannot be used in a function that returns a value, so a breach of the
  // iteration limit is recorded and the pair goes on.
  EXPECT_LE(result.iterations, kDistanceMaxIterations2D);
  return result.distance;
}

Transform2D RandomPose(Random* random, float spread) {
  return {{random->Range(-spread, spread), random->Range(-spread, spread)},
          Rotation2D::FromAngle(random->Range(-3.2f, 3.2f))};
}

class CollidePropertyTest : public testing::TestWithParam<uint64_t> {};

TEST_P(CollidePropertyTest, PolygonPairsAgreeWithTheDistance) {
  Random random{GetParam()};
  const std::vector<PolygonShape2D> polygons = RandomPolygons(&random, 64);
  int withPoints = 0;
  int separatedWithPoints = 0;
  for (int pair = 0; pair < kPairsPerSeed; ++pair) {
    const PolygonShape2D& a = polygons[static_cast<size_t>(random.Unit() * 64.0f)];
    const PolygonShape2D& b = polygons[static_cast<size_t>(random.Unit() * 64.0f)];
    // A stays near the origin while B ranges five times as far, which mixes deep overlaps, near
    // contacts and clear misses.
    const Transform2D ta = RandomPose(&random, 0.5f);
    const Transform2D tb = RandomPose(&random, 2.5f);
    ContactManifold2D manifold;
    CollidePolygonPolygon(&manifold, a, ta, b, tb);
    const float total = a.radius + b.radius;
    const float core = CoreDistance(a, ta, b, tb);
    if (manifold.pointCount == 0) {
      // Clearly touching outlines always collide.
      ASSERT_GE(core, total - LinearTolerance) << "seed " << GetParam() << " pair " << pair;
      continue;
    }
    ++withPoints;
    WorldContacts2D world;
    ComputeWorldContacts(&world, manifold, ta, a.radius, tb, b.radius);
    // Point 0 exists here because empty manifolds have already been skipped.
    float deepest = world.separations[0];
    for (int i = 0; i < manifold.pointCount; ++i) {
      // No point beyond the total radius.
      ASSERT_LE(world.separations[i], 1e-4f) << "seed " << GetParam() << " pair " << pair;
      deepest = std::min(deepest, world.separations[i]);
    }
    // A face axis never sees more clearance than the true gap.
    ASSERT_LE(deepest, core - total + LinearTolerance) << "seed " << GetParam() << " pair " << pair;
    // The cores are apart and only the radii overlap, a case the final check requires to have
    // occurred.
    if (core > 0.0f) ++separatedWithPoints;
  }
  // Guards against a run that passes only because hardly any pair touched: at least 5001 of 100000
  // must collide.
  EXPECT_GT(withPoints, kPairsPerSeed / 20);
  EXPECT_GT(separatedWithPoints, 0);
}

TEST_P(CollidePropertyTest, PolygonCirclePairsAgreeWithTheDistance) {
  // Derives a different sequence from the same seed, for example 38 from 1.
  Random random{GetParam() * 31 + 7};
  const std::vector<PolygonShape2D> polygons = RandomPolygons(&random, 64);
  int agreed = 0;
  for (int pair = 0; pair < kPairsPerSeed; ++pair) {
    const PolygonShape2D& a = polygons[static_cast<size_t>(random.Unit() * 64.0f)];
    CircleShape2D circle;
    circle.radius = random.Range(0.05f, 1.0f);
    // An off-origin centre makes the circle's position depend on the rotation of its pose too.
    circle.centre = {random.Range(-0.2f, 0.2f), random.Range(-0.2f, 0.2f)};
    const Transform2D ta = RandomPose(&random, 0.5f);
    const Transform2D tb = RandomPose(&random, 2.5f);
    const bool faceNormal = random.Unit() < 0.5f;
    ContactManifold2D manifold;
    CollidePolygonCircle(&manifold, a, ta, circle, tb, faceNormal ? 1 : 0);
    const float total = a.radius + circle.radius;
    const float core = CoreDistance(a, ta, circle, tb);
    if (manifold.pointCount == 0) {
      ASSERT_GE(core, total - LinearTolerance) << "seed " << GetParam() << " pair " << pair;
      continue;
    }
    ASSERT_EQ(manifold.pointCount, 1);
    // The converse of the check on empty manifolds: together they pin the collision boundary to
    // the total radius, within the tolerance on either side.
    ASSERT_LE(core, total + LinearTolerance) << "seed " << GetParam() << " pair " << pair;
    if (faceNormal) continue;  // the face normal in a vertex region is not the gap's direction
    WorldContacts2D world;
    ComputeWorldContacts(&world, manifold, ta, a.radius, tb, circle.radius);
    ASSERT_LE(world.separations[0], 1e-4f) << "seed " << GetParam() << " pair " << pair;
    // With a core gap of 0.4 and radii of 0.02 and 0.5, the separation must be near -0.12. A
    // centre inside the polygon has no positive gap to compare, so it gets only the upper bound
    // above.
    if (core > 0.0f) {
      // The centre lies outside the core: the gap is exact.
      ASSERT_NEAR(world.separations[0], core - total, LinearTolerance) << "seed " << GetParam() << " pair " << pair;
      ++agreed;
    }
  }
  // Pairs that asked for the face normal never count, so the threshold of 2000 is drawn from about
  // half the pairs.
  EXPECT_GT(agreed, kPairsPerSeed / 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CollidePropertyTest, testing::Values(1u, 20261230u, 987654321u));

}  // namespace
