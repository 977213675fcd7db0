// The movement steps of the crowd: desired velocity with separation and arrival, integration under the
// acceleration limit, collision resolution between agents and against obstacles, and the crossing
// of point links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/crowd/crowd_steering.h"
#include "navigation/crowd/navigation_crowd_constants.h"
#include "navigation/tests/crowd/crowd_test_fixture.h"

namespace {

using CrowdSteeringTest = CrowdFixture;

AgentMotionParams Slow(uint8_t priority, float stopping = 0.1f) {
  return AgentMotionParams{0.2f, 2.0f, 8.0f, 1.0f, stopping, 1u, priority, kAgentUpdateAvoidance, 0, 0};
}

TEST_F(CrowdSteeringTest, SeparationScalesByTheSquaredRatioAndStopsWithTheAgent) {
  // A walks east at speed 1; B, of higher priority, stands right behind it at the distance where the
  // separation push is exactly 1, so the desired velocity becomes twice the desired speed.
  const float reach = 0.2f * kCrowdSeparationRangeFactor;
  const float t = std::sqrt(1.0f - 1.0f / (kCrowdPHigher * kCrowdKH * kCrowdPushWeight));
  const int32_t a = Add(2.5f, 2.5f, Slow(10));
  const int32_t b = Add(2.5f - t * reach, 2.5f, Slow(20));
  Walk(a, 6.5f, 2.5f);
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    crowd_->SetAgentStopped(a, stopped);
    ASSERT_TRUE(crowd_->CollectActiveAgents());
    crowd_->GetAgent(a).NeighbourCount = 0;
    Befriend(a, 1);
    const CrowdJobRange range = WholeRange();
    UpdateCornersForRange(range, Shared(), crowd_->CrowdQuery());
    ComputeDesiredVelocities(range, Shared(), 0.1f);
    SeparateDesiredVelocities(range, Shared());
    const float* dv = crowd_->GetAgent(a).DesiredVelocity;
    if (!stopped) {
      EXPECT_NEAR(dv[0], 0.5f, 1e-4f);
      EXPECT_NEAR(dv[2], 0.0f, 1e-5f);
    } else {
      EXPECT_EQ(dv[0], 0.0f);
      EXPECT_EQ(dv[1], 0.0f);
      EXPECT_EQ(dv[2], 0.0f);
    }
    // B has no route: it stands still.
    EXPECT_EQ(crowd_->GetAgent(b).DesiredSpeed, 0.0f);
  }
}

TEST_F(CrowdSteeringTest, StoppingDistanceBeyondTheRemainingWayGivesNoSpeed) {
  for (float stopping : {3.0f, 5.0f}) {
    SCOPED_TRACE(stopping);
    const int32_t a = Add(1.5f, 4.5f, Slow(10, stopping));
    Walk(a, 5.5f, 4.5f);
    ASSERT_TRUE(crowd_->CollectActiveAgents());
    const CrowdJobRange range = WholeRange();
    UpdateCornersForRange(range, Shared(), crowd_->CrowdQuery());
    ComputeDesiredVelocities(range, Shared(), 0.1f);
    EXPECT_NEAR(crowd_->GetAgent(a).RemainingDistance, 4.0f, 1e-4f);
    EXPECT_EQ(crowd_->GetAgent(a).DesiredSpeed, stopping > 4.0f ? 0.0f : 1.0f);
    int32_t handle = a;
    crowd_->RemoveAgent(&handle);
  }
}

TEST_F(CrowdSteeringTest, ArrivalPlacesTheAgentOnTheTargetAndSlowsAtOnce) {
  AgentMotionParams params = Params(50, kAgentUpdateArrival);
  params.MaxAcceleration = 2.0f;
  // Passing the end within the step: placed exactly on the target, at rest.
  const int32_t a = Add(4.2f, 2.5f, params);
  Walk(a, 4.5f, 2.5f);
  const float fast[3] = {2.0f, 0.0f, 0.0f};
  crowd_->SetAgentVelocity(a, fast);
  crowd_->Update(0.2f);
  const SimulatedAgent& arrived = crowd_->GetAgent(a);
  EXPECT_EQ(std::memcmp(arrived.Position, arrived.Route.Target, sizeof(float) * 3), 0);
  EXPECT_EQ(arrived.Position[0], 4.5f);
  for (float v : arrived.Velocity) EXPECT_EQ(v, 0.0f);

  // Inside the slow-down radius but not arriving: the slower speed is taken at once, not at the
  // acceleration limit (which would allow only 2 x 0.01 of change).
  const int32_t b = Add(4.2f, 5.5f, params);
  Walk(b, 4.5f, 5.5f);
  crowd_->SetAgentVelocity(b, fast);
  crowd_->Update(0.01f);
  const SimulatedAgent& slowed = crowd_->GetAgent(b);
  EXPECT_NEAR(slowed.Velocity[0], 2.0f - 4.0f * 0.01f / (0.3f * kCrowdKH), 1e-4f);
  EXPECT_NEAR(slowed.Velocity[2], 0.0f, 1e-5f);

  // Speeding up obeys the limit: from rest towards (5.5, 0, 0.5) with acceleration 2 and dt 0.1.
  const int32_t c = Add(1.5f, 0.5f, params);
  Walk(c, 5.5f, 0.5f);
  crowd_->Update(0.1f);
  EXPECT_NEAR(crowd_->GetAgent(c).Velocity[0], 0.2f, 1e-6f);
  EXPECT_EQ(crowd_->GetAgent(c).Velocity[1], 0.0f);
  EXPECT_NEAR(crowd_->GetAgent(c).Velocity[2], 0.0f, 1e-6f);
}

class CrowdCollisionTest : public CrowdFixture {
 protected:
  // Two agents 0.6 apart with radius 0.5, in either slot order: west x, west z, east x, east z after
  // the four passes.
  std::vector<float> PushApart(bool reversed) {
    const AgentMotionParams params{0.5f, 2.0f, 8.0f, 2.0f, 0.1f, 1u, 50, kAgentUpdateAvoidance, 0, 0};
    const float x0 = 2.5f, x1 = 3.1f;
    int32_t first = Add(reversed ? x1 : x0, 2.5f, params);
    int32_t second = Add(reversed ? x0 : x1, 2.5f, params);
    crowd_->CollectActiveAgents();
    // Every slot is active, in slot order: the active index is the slot.
    Befriend(first, second);
    Befriend(second, first);
    crowd_->ResolveCollisions();
    const SimulatedAgent& west = crowd_->GetAgent(reversed ? second : first);
    const SimulatedAgent& east = crowd_->GetAgent(reversed ? first : second);
    std::vector<float> out = {west.Position[0], west.Position[2], east.Position[0], east.Position[2]};
    crowd_->RemoveAgent(&first);
    crowd_->RemoveAgent(&second);
    return out;
  }
};

TEST_F(CrowdCollisionTest, EqualPrioritiesMoveApartEquallyInEitherOrder) {
  const std::vector<float> forward = PushApart(false);
  const std::vector<float> backward = PushApart(true);
  EXPECT_EQ(forward, backward);
  const float westMove = 2.5f - forward[0], eastMove = forward[2] - 3.1f;
  EXPECT_GT(westMove, 0.05f);
  EXPECT_NEAR(westMove, eastMove, 1e-5f);
  EXPECT_EQ(forward[1], 2.5f);
  EXPECT_EQ(forward[3], 2.5f);
}

TEST_F(CrowdCollisionTest, CoincidentAgentsTakeOppositeSidesBySlotOrder) {
  const int32_t a = Add(3.5f, 3.5f), b = Add(3.5f, 3.5f);
  ASSERT_TRUE(crowd_->CollectActiveAgents());
  Befriend(a, 1);
  Befriend(b, 0);
  const float east[3] = {1.0f, 0.0f, 0.0f};
  std::memcpy(crowd_->GetAgent(a).DesiredVelocity, east, sizeof(east));
  std::memcpy(crowd_->GetAgent(b).DesiredVelocity, east, sizeof(east));
  crowd_->ResolveCollisions(1);
  // Slot 0 goes to the right of east (-z), slot 1 to the left (+z), by the push magnitude.
  EXPECT_FLOAT_EQ(crowd_->GetAgent(a).Position[2], 3.5f - kCrowdCoincidencePush);
  EXPECT_FLOAT_EQ(crowd_->GetAgent(b).Position[2], 3.5f + kCrowdCoincidencePush);
  EXPECT_EQ(crowd_->GetAgent(a).Position[0], 3.5f);
  EXPECT_EQ(crowd_->GetAgent(b).Position[0], 3.5f);
}

TEST_F(CrowdCollisionTest, AgentIsPushedOutOfABoxAlongTheCentreLine) {
  AgentMotionParams params{0.5f, 2.0f, 8.0f, 2.0f, 0.1f, 1u, 50, kAgentUpdateAvoidance, 0, 0};
  const int32_t a = Add(2.5f, 2.5f, params);
  int32_t box = -1;
  ASSERT_TRUE(crowd_->AddObstacle(&box));
  const float centre[3] = {3.2f, 1.0f, 2.9f}, still[3] = {0.0f, 0.0f, 0.0f};
  const float extents[3] = {0.5f, 1.5f, 0.5f};
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  crowd_->SetObstacleMotion(box, centre, still);
  crowd_->SetObstacleBox(box, extents, x, y, z);
  ASSERT_TRUE(crowd_->CollectActiveAgents());
  crowd_->CollectActiveObstacles();
  Befriend(a, crowd_->ActiveAgentCount());
  float corners[24];
  OrientedBoxCorners(centre, extents, x, y, z, corners);
  float depth = 0.0f;
  const float p[3] = {2.5f, 0.0f, 2.5f};
  ASSERT_TRUE(BoxSeparation(corners, 8, p, 0.5f, 0.0f, 2.0f, &depth));
  ASSERT_GT(depth, 0.0f);
  crowd_->ResolveCollisions(1);
  const float dx = 2.5f - 3.2f, dz = 2.5f - 2.9f, length = std::sqrt(dx * dx + dz * dz);
  EXPECT_NEAR(crowd_->GetAgent(a).Position[0], 2.5f + dx / length * depth * kCrowdPushWeight, 1e-5f);
  EXPECT_NEAR(crowd_->GetAgent(a).Position[2], 2.5f + dz / length * depth * kCrowdPushWeight, 1e-5f);
  // Four passes push it further out, never back in.
  crowd_->ResolveCollisions();
  EXPECT_LT(crowd_->GetAgent(a).Position[0], 2.5f + dx / length * depth * kCrowdPushWeight);
}

}  // namespace

namespace {

// Column 4 is refused by the agents' filter; one point link crosses it in row 3.
class CrowdPointLinkTest : public CrowdFixture {
 protected:
  std::vector<int32_t> Blocked() const override {
    std::vector<int32_t> cells;
    for (int32_t z = 0; z < 8; ++z) cells.push_back(z * 8 + 4);
    return cells;
  }
  void SetUp() override {
    CrowdFixture::SetUp();
    const float start[3] = {3.5f, 0.0f, 3.5f}, end[3] = {5.5f, 0.0f, 3.5f};
    link_ = mesh_->AddPointLink(PointLinkBetween(start, end));
    ASSERT_NE(link_, 0u);
  }
  static AgentMotionParams Jumper(uint8_t flags = kAgentUpdatePointLinks) {
    return AgentMotionParams{0.2f, 2.0f, 8.0f, 2.0f, 0.1f, 1u, 50, flags, 0, 0};
  }
  NavigationPolygonRef link_ = 0;
};

TEST_F(CrowdPointLinkTest, OneAgentAtATimeTheSecondWaitsThenEnters) {
  const int32_t a = Add(3.35f, 3.5f, Jumper()), b = Add(3.5f, 3.65f, Jumper());
  const float goal[3] = {7.5f, 0.0f, 3.5f};
  ASSERT_TRUE(crowd_->RequestDestination(a, goal));
  ASSERT_TRUE(crowd_->RequestDestination(b, goal));
  crowd_->Update(0.1f);
  ASSERT_EQ(crowd_->GetAgent(a).State, kAgentOnPointLink);
  EXPECT_EQ(crowd_->GetAgent(b).State, kAgentWaitingForPointLink);
  EXPECT_TRUE(crowd_->IsPointLinkBusy(link_));
  EXPECT_EQ(crowd_->GetPointLinkTraversal(a).LinkRef, link_);
  int32_t frames = 0;
  while (crowd_->GetAgent(a).State == kAgentOnPointLink && frames < 100) {
    EXPECT_EQ(crowd_->GetAgent(b).State, kAgentWaitingForPointLink);
    crowd_->Update(0.1f);
    ++frames;
  }
  ASSERT_LT(frames, 100);
  // The first is across, on ground again, its route still good; the second enters next.
  EXPECT_EQ(crowd_->GetAgent(a).State, kAgentMoving);
  EXPECT_GT(crowd_->GetAgent(a).Position[0], 5.0f);
  EXPECT_TRUE(crowd_->GetAgent(a).Route.Valid());
  EXPECT_NE(crowd_->GetAgent(a).Route.First(), link_);
  crowd_->Update(0.1f);
  EXPECT_EQ(crowd_->GetAgent(b).State, kAgentOnPointLink);
  EXPECT_EQ(crowd_->GetPointLinkTraversal(b).LinkRef, link_);
}

TEST_F(CrowdPointLinkTest, WithoutAutomaticTraversalTheComponentEndsIt) {
  const int32_t a = Add(3.35f, 3.5f, Jumper(0));
  const float goal[3] = {7.5f, 0.0f, 3.5f};
  ASSERT_TRUE(crowd_->RequestDestination(a, goal));
  for (int32_t frame = 0; frame < 10; ++frame) crowd_->Update(0.1f);
  EXPECT_EQ(crowd_->GetAgent(a).State, kAgentOnPointLink);
  EXPECT_EQ(crowd_->GetPointLinkTraversal(a).Travelled, 0.0f);
  crowd_->CompleteLinkTraversal(a, true);
  EXPECT_EQ(crowd_->GetAgent(a).State, kAgentMoving);
  EXPECT_FALSE(crowd_->IsPointLinkBusy(link_));
  EXPECT_EQ(crowd_->GetAgent(a).Position[0], crowd_->GetPointLinkTraversal(a).LinkEnd[0]);
}

// The phases of a traversal, on a link set by hand: from (0, 0, 0) to the link start (1, 0, 0), then
// across to (1, 0, 4). Maximum speed 1 moves kCrowdKH units a second along the way.
TEST_F(CrowdSteeringTest, TraversalLeadInThenCrossingAndPause) {
  struct Case {
    float radius;
    float leadIn;  // min(4 x KA, radius x KT)
  };
  for (const Case c : {Case{0.5f, std::fmin(4.0f * kCrowdLinkLeadInFactor, 0.5f * kCrowdLinkTriggerFactor)},
                       Case{8.0f, std::fmin(4.0f * kCrowdLinkLeadInFactor, 8.0f * kCrowdLinkTriggerFactor)}}) {
    SCOPED_TRACE(c.radius);
    AgentMotionParams params{c.radius, 2.0f, 8.0f, 1.0f, 0.1f, 1u, 50, kAgentUpdatePointLinks, 0, 0};
    int32_t a = Add(0.5f, 0.5f, params);
    SimulatedAgent& agent = crowd_->GetAgent(a);
    PointLinkTraversal& traversal = crowd_->GetPointLinkTraversal(a);
    const float start[3] = {0, 0, 0}, linkStart[3] = {1, 0, 0}, linkEnd[3] = {1, 0, 4};
    std::memcpy(traversal.StartPosition, start, sizeof(start));
    std::memcpy(traversal.LinkStart, linkStart, sizeof(start));
    std::memcpy(traversal.LinkEnd, linkEnd, sizeof(start));
    traversal.LinkRef = 0x77;
    traversal.Travelled = 0.0f;
    traversal.Length = 4.0f;
    agent.State = kAgentOnPointLink;
    ASSERT_TRUE(crowd_->CollectActiveAgents());
    // Half the lead-in.
    crowd_->AdvancePointLinkTraversals(c.leadIn * 0.5f / kCrowdKH);
    EXPECT_NEAR(agent.Position[0], 0.5f, 1e-5f);
    EXPECT_NEAR(agent.Position[2], 0.0f, 1e-6f);
    EXPECT_NEAR(agent.Velocity[0], 1.0f, 1e-6f);
    // Stopped: nothing moves.
    crowd_->SetAgentStopped(a, true);
    crowd_->AdvancePointLinkTraversals(1.0f);
    EXPECT_FLOAT_EQ(traversal.Travelled, c.leadIn * 0.5f);
    crowd_->SetAgentStopped(a, false);
    // Resumed: the lead-in ends and a quarter of the rest of the link is crossed.
    const float rest = 4.0f - c.leadIn;
    crowd_->AdvancePointLinkTraversals((c.leadIn * 0.5f + rest * 0.25f) / kCrowdKH);
    EXPECT_NEAR(agent.Position[0], 1.0f, 1e-5f);
    EXPECT_NEAR(agent.Position[2], 1.0f, 1e-4f);
    EXPECT_NEAR(agent.Velocity[2], 1.0f, 1e-6f);
    EXPECT_EQ(agent.State, kAgentOnPointLink);
    traversal.LinkRef = 0;
    agent.State = kAgentIdle;
    crowd_->RemoveAgent(&a);
  }
}

}  // namespace
