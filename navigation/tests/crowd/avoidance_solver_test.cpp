// Velocity sampling avoidance: the sampling pattern and its clamps, the records the solver keeps, the
// time to contact of walls, and that the crowd's avoidance pass takes no allocation.
#include <gtest/gtest.h>

#include <cmath>

#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/crowd/avoidance_solver.h"
#include "navigation/crowd/crowd_steering.h"
#include "navigation/tests/crowd/crowd_test_fixture.h"

namespace {

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
const float kStill[3] = {0.0f, 0.0f, 0.0f};
const float kEast[3] = {1.0f, 0.0f, 0.0f};
// Slow enough that every candidate of every pass stays within the admission limit.
const float kSlowEast[3] = {0.1f, 0.0f, 0.0f};

AvoidancePreset Preset(uint8_t divisions, uint8_t rings, uint8_t depth) {
  return AvoidancePreset{0.4f, 2.0f, 0.75f, 2.5f, divisions, rings, depth, 0};
}

// A solver for an agent at the origin with one still circle far ahead, so that sampling runs.
struct SolverTest : public ::testing::Test {
  void SetUp() override {
    solver.Reset();
    solver.Begin(kOrigin, 0.5f, 2.0f);
    const float far[3] = {10.0f, 0.0f, 0.0f};
    solver.AddAgentCircle(far, 0.5f, kCrowdPEqual, kStill);
  }
  AvoidanceSolver solver;
};

TEST_F(SolverTest, PatternClampsAndScoredCounts) {
  struct Case {
    uint8_t divisions, rings, depth;
    int32_t scored;
  };
  // Divisions clamp to 1..7 and rings to 1..3; depth is not clamped. Every candidate here is admitted.
  for (const Case c : {Case{0, 9, 1, 4}, Case{0, 9, 2, 8}, Case{7, 3, 3, 66}, Case{9, 0, 2, 16}}) {
    SCOPED_TRACE(testing::Message() << int(c.divisions) << " " << int(c.rings) << " " << int(c.depth));
    float out[3];
    EXPECT_EQ(
        solver.SampleVelocity(kStill, kSlowEast, 0.5f, 2.0f, 1.0f, out, 2.5f, Preset(c.divisions, c.rings, c.depth)),
        c.scored);
  }
  // Crowded: candidates beyond the admission limit are skipped, so the count never exceeds depth x 22.
  for (int32_t i = 0; i < 20; ++i) {
    const float p[3] = {std::cos(i * 0.3f) * 1.2f, 0.0f, std::sin(i * 0.3f) * 1.2f};
    const float v[3] = {-p[0], 0.0f, -p[2]};
    solver.AddAgentCircle(p, 0.4f, kCrowdPEqual, v);
  }
  for (uint8_t depth : {1, 4, 9}) {
    float out[3];
    const int32_t scored = solver.SampleVelocity(kEast, kEast, 0.5f, 2.0f, 1.0f, out, 2.5f, Preset(7, 3, depth));
    EXPECT_GT(scored, 0);
    EXPECT_LE(scored, depth * kAvoidanceMaxPatternPoints);
    EXPECT_LE(out[0] * out[0] + out[2] * out[2], (1.0f + kCrowdAdmitSlack) * (1.0f + kCrowdAdmitSlack));
  }
}

TEST_F(SolverTest, NothingAroundOrDepthZero) {
  // No circle and no wall: the desired velocity stands exactly, nothing is scored.
  AvoidanceSolver empty;
  empty.Reset();
  empty.Begin(kOrigin, 0.5f, 2.0f);
  const float desired[3] = {0.3f, 0.1f, -0.7f};
  float out[3];
  EXPECT_EQ(empty.SampleVelocity(kEast, desired, 0.5f, 2.0f, 1.0f, out, 2.5f, Preset(7, 3, 3)), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], desired[k]);
  // Depth 0: the first centre, leaning to the right of the desired velocity.
  const AvoidancePreset preset = Preset(7, 3, 0);
  EXPECT_EQ(solver.SampleVelocity(kStill, desired, 0.5f, 2.0f, 1.0f, out, 2.5f, preset), 0);
  EXPECT_FLOAT_EQ(out[0], preset.VelocityBias * desired[0] + kCrowdSideBias * desired[2]);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], preset.VelocityBias * desired[2] - kCrowdSideBias * desired[0]);
}

TEST_F(SolverTest, WallsBehindAreDroppedAndATouchingWallStopsTime) {
  AvoidanceSolver walls;
  walls.Reset();
  walls.Begin(kOrigin, 0.5f, 2.0f);
  // Front side is where (p - s) x (e - s) is not negative: for a wall running along +x at z = 1 the
  // origin is in front; the same wall reversed faces away and is dropped.
  const float s[3] = {-1.0f, 0.0f, 1.0f}, e[3] = {1.0f, 0.0f, 1.0f};
  walls.AddWallSegment(e, s);
  EXPECT_EQ(walls.WallCount, 0);
  walls.AddWallSegment(s, e);
  ASSERT_EQ(walls.WallCount, 1);
  EXPECT_EQ(walls.Walls[0].Touching, 0);
  EXPECT_EQ(walls.Walls[0].Weight, kCrowdPEqual);
  // Through the agent: touching, kept from either side.
  const float ts[3] = {-1.0f, 0.0f, 0.0f}, te[3] = {1.0f, 0.0f, 0.0f};
  walls.AddWallSegment(ts, te);
  ASSERT_EQ(walls.WallCount, 2);
  EXPECT_EQ(walls.Walls[1].Touching, 1);

  // Time term alone: into the touching wall (towards +z, its back) tmin is 0; away, the wall ahead is
  // met at z = 1 after 1 / weight seconds.
  AvoidancePreset timeOnly{0.4f, 0.0f, 0.0f, 2.5f, 7, 3, 3, 0};
  walls.Prepare(1.0f, 2.5f, timeOnly);
  const float zero[2] = {0.0f, 0.0f};
  const float into[2] = {0.0f, 1.0f}, away[2] = {0.0f, -1.0f};
  EXPECT_FLOAT_EQ(walls.EvaluateSample(into, zero, zero, zero), 2.5f / kCrowdTimePenaltyBias);
  EXPECT_FLOAT_EQ(walls.EvaluateSample(away, zero, zero, zero), 2.5f / (1.0f + kCrowdTimePenaltyBias));
  AvoidanceSolver front;
  front.Reset();
  front.Begin(kOrigin, 0.5f, 2.0f);
  front.AddWallSegment(s, e);
  front.Prepare(1.0f, 2.5f, timeOnly);
  EXPECT_FLOAT_EQ(front.EvaluateSample(into, zero, zero, zero),
                  2.5f / ((1.0f / kCrowdPEqual) / 2.5f + kCrowdTimePenaltyBias));
}

TEST_F(SolverTest, CirclesOverlapAndRecordCapacity) {
  // A circle met head on at relative speed 1 after 10 - 1 = 9 units, beyond the horizon; at speed 5
  // after 1.8 s.
  AvoidancePreset timeOnly{0.4f, 0.0f, 0.0f, 1.0f, 7, 3, 3, 0};
  solver.Prepare(1.0f, 2.5f, timeOnly);
  const float zero[2] = {0.0f, 0.0f};
  const float slow[2] = {1.0f, 0.0f}, fast[2] = {5.0f, 0.0f};
  EXPECT_FLOAT_EQ(solver.EvaluateSample(slow, zero, zero, zero), 1.0f / (1.0f + kCrowdTimePenaltyBias));
  EXPECT_NEAR(solver.EvaluateSample(fast, zero, zero, zero), 1.0f / (1.8f / 2.5f + kCrowdTimePenaltyBias), 1e-4f);
  // Records beyond the capacity are dropped.
  for (int32_t i = 0; i < 2 * kAvoidanceMaxRecords; ++i) solver.AddAgentCircle(kEast, 0.1f, kCrowdPEqual, kStill);
  EXPECT_EQ(solver.CircleCount, kAvoidanceMaxRecords);
}

TEST_F(SolverTest, ObstaclesBecomeCirclesAndEdges) {
  AvoidanceSolver obstacles;
  obstacles.Reset();
  const float agent[3] = {0.0f, 0.0f, -3.0f};
  obstacles.Begin(agent, 0.5f, 2.0f);
  // A cylinder: each point of its band section a circle of the section radius plus the agent's, an
  // edge between two points.
  const float centre[3] = {0.0f, 1.0f, 0.0f}, cylinder[3] = {0.5f, 1.0f, 0.5f};
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const CapsuleSection section = CapsuleBandSection(centre, cylinder, y, 0.0f, 2.0f);
  ASSERT_NE(section.Kind, 0);
  obstacles.AddCylinderObstacle(centre, cylinder, y, kStill);
  ASSERT_EQ(obstacles.CircleCount, section.Kind);
  EXPECT_FLOAT_EQ(obstacles.Circles[0].Radius, 0.5f + section.Radius);
  EXPECT_EQ(obstacles.Circles[0].Weight, kCrowdPHigher);
  EXPECT_EQ(obstacles.EdgeCount, section.Kind == 2 ? 1 : 0);
  obstacles.Begin(agent, 0.5f, 2.0f);
  // A box seen from -z: only the face towards the agent is an edge, with its two corners.
  const float box[3] = {1.0f, 1.5f, 1.0f};
  obstacles.AddBoxObstacle(centre, box, x, y, z, kStill);
  ASSERT_EQ(obstacles.EdgeCount, 1);
  EXPECT_FLOAT_EQ(obstacles.Edges[0].StartZ, -1.0f);
  EXPECT_FLOAT_EQ(obstacles.Edges[0].EndZ, -1.0f);
  EXPECT_FLOAT_EQ(std::fabs(obstacles.Edges[0].StartX - obstacles.Edges[0].EndX), 2.0f);
  EXPECT_EQ(obstacles.CircleCount, 2);
  // Heading straight for the face: contact when the agent's circle reaches it, 1.5 units at speed 1,
  // and at the middle of the edge the time counts half.
  AvoidancePreset timeOnly{0.4f, 0.0f, 0.0f, 1.0f, 7, 3, 3, 0};
  obstacles.Begin(agent, 0.5f, 2.0f);
  obstacles.AddBoxObstacle(centre, box, x, y, z, kStill);
  obstacles.CircleCount = 0;
  obstacles.Prepare(1.0f, 2.5f, timeOnly);
  const float north[2] = {0.0f, 1.0f}, zero[2] = {0.0f, 0.0f}, from[2] = {0.0f, -3.0f};
  EXPECT_NEAR(obstacles.EvaluateSample(north, from, zero, zero), 1.0f / (0.75f / 2.5f + kCrowdTimePenaltyBias), 1e-4f);
}

using CrowdAvoidanceTest = CrowdFixture;

TEST_F(CrowdAvoidanceTest, TheAvoidancePassTakesNoAllocation) {
  // A tight group heading east, so that every agent has neighbours and walls.
  std::vector<int32_t> agents;
  for (int32_t i = 0; i < 12; ++i) {
    agents.push_back(Add(0.5f + static_cast<float>(i % 4) * 0.45f, 0.5f + static_cast<float>(i / 4) * 0.45f));
    const float goal[3] = {7.5f, 0.0f, 0.5f + static_cast<float>(i / 4)};
    crowd_->RequestDestination(agents.back(), goal);
  }
  for (int32_t frame = 0; frame < 3; ++frame) crowd_->Update(0.05f);
  ASSERT_TRUE(crowd_->CollectActiveAgents());
  const CrowdJobRange range = WholeRange();
  int32_t withNeighbours = 0;
  for (int32_t h : agents) withNeighbours += crowd_->GetAgent(h).NeighbourCount > 0 ? 1 : 0;
  ASSERT_GT(withNeighbours, 6);
  AvoidanceSolver solver;
  const int64_t before = CountingNavigationHooks::Calls();
  AvoidForRange(range, Shared(), solver);
  EXPECT_EQ(CountingNavigationHooks::Calls(), before);
  int32_t changed = 0;
  for (int32_t h : agents) {
    const SimulatedAgent& agent = crowd_->GetAgent(h);
    changed += (agent.NewVelocity[0] != agent.DesiredVelocity[0] || agent.NewVelocity[2] != agent.DesiredVelocity[2]);
  }
  EXPECT_GT(changed, 0);
}

}  // namespace
