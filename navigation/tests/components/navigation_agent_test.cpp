/*
 * Drives navigation agents on small test meshes and checks both the component's own values and the
 * crowd's copy of them. Most tests load a mesh first and then make an agent, because an agent
 * joins the crowd when it is placed and only if a mesh lies under it. From there, settings flow
 * from the component into the crowd agent's parameters, and velocity flows back through
 * WriteBackTransform into the entity's transform. Calling the agents' frame hook runs a whole
 * step, while tests that set the velocity by hand call WriteBackTransform alone. ReportCapture
 * objects count reports, so their scopes decide which calls a count covers.
 */
#include <cmath>

#include "foundation/tests/report_capture.h"
#include "navigation/navigation_area_table.h"
#include "navigation/tests/components/navigation_component_test_support.h"

namespace {

constexpr float kPi = 3.14159265358979f;

TEST_F(NavigationComponentTest, SettingsAreClampedAndReachTheCrowdScaled) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  agent->SetPriority(150);
  EXPECT_EQ(agent->GetPriority(), 99);
  // The crowd's scale runs the other way, as 99 minus the component's priority: 150 is clamped to
  // 99 and arrives as 0, and -5 is clamped to 0 and arrives as 99.
  EXPECT_EQ(CrowdAgentOf(agent).Params.Priority, 0);
  agent->SetPriority(-5);
  EXPECT_EQ(agent->GetPriority(), 0);
  EXPECT_EQ(CrowdAgentOf(agent).Params.Priority, 99);

  agent->SetTopSpeed(-1.0f);
  agent->SetTurnRate(-2.0f);
  agent->SetAcceleration(-3.0f);
  agent->SetArrivalDistance(-4.0f);
  EXPECT_EQ(agent->GetTopSpeed(), 0.0f);
  EXPECT_EQ(agent->GetTurnRate(), 0.0f);
  EXPECT_EQ(agent->GetAcceleration(), 0.0f);
  EXPECT_EQ(agent->GetArrivalDistance(), 0.0f);
  EXPECT_EQ(CrowdAgentOf(agent).Params.MaxSpeed, 0.0f);
  // Sizes have a positive floor, unlike the speeds and distances above, which may be exactly 0.
  agent->SetRadius(0.0f);
  agent->SetHeight(0.0f);
  EXPECT_EQ(agent->GetRadius(), kMinimumSize);
  EXPECT_EQ(agent->GetHeight(), kMinimumSize);

  agent->SetRadius(0.25f);
  agent->SetHeight(1.5f);
  // No setter is called after the scale changes, so the new sizes must reach the crowd through the
  // transform. The radius takes the magnitude of the z scale, 4 x 0.25 = 1, and the height takes
  // the y scale, 3 x 1.5 = 4.5.
  TransformOf(agent->GetOwner())->SetLocalScale({2.0f, 3.0f, -4.0f});
  EXPECT_FLOAT_EQ(CrowdAgentOf(agent).Params.Radius, 4.0f * 0.25f);
  EXPECT_FLOAT_EQ(CrowdAgentOf(agent).Params.Height, 3.0f * 1.5f);

  agent->SetAvoidanceLevel(0);
  EXPECT_EQ(CrowdAgentOf(agent).Params.UpdateFlags & kAgentUpdateAvoidance, 0);
  EXPECT_EQ(CrowdAgentOf(agent).Params.PresetIndex, 0);
  // Level 0 clears only the avoidance bit; replanning must stay on.
  EXPECT_NE(CrowdAgentOf(agent).Params.UpdateFlags & kAgentUpdateReplan, 0);
}

TEST_F(NavigationComponentTest, JoiningTheCrowdNeedsTheRunningWorldAndAMesh) {
  LoadWalledMesh();
  SetGlobalModeFlag(false);
  {
    // With the mode flag off even an explicit join is refused without a report, yet the agent
    // still gets its place in the registry. The inner scope keeps this capture apart from the one
    // that counts the off-mesh warning.
    ReportCapture capture;
    NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
    agent->JoinCrowd();
    EXPECT_FALSE(agent->InCrowd());
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(agent->registryIndex, 0);
  }
  SetGlobalModeFlag(true);
  ReportCapture capture;
  // The walled mesh spans x 0 to 16 and z 0 to 8, so this position has no polygon nearby and
  // placing the agent gives one warning that names it.
  NavigationAgent* offMesh = NewAgent({50.0f, 0.0f, 50.0f});
  EXPECT_FALSE(offMesh->InCrowd());
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportWarning);
  EXPECT_EQ(static_cast<GlobalObjectId>(capture.reports[0].contextObjectId), offMesh->GetObjectId());
}

TEST_F(NavigationComponentTest, TurningFollowsTheVelocityWithoutOvershoot) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  TransformComponent* transform = nullptr;
  float previous = 0.0f;
  for (int32_t step = 0; step < 60; ++step) {
    // No simulation step runs here, so the velocity is written straight into the crowd agent.
    // Motion along +x means a heading of pi / 2, which the yaw must approach from 0 without
    // passing it.
    float* v = CrowdAgentOf(agent).Velocity;
    v[0] = 2.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
    // The result is a set of bits: 1 for the position and 2 for the rotation. It drops to 1 once
    // rotation is switched off and to 0 once the crowd agent is released.
    EXPECT_EQ(agent->WriteBackTransform(0.1f, &transform), 3);
    const float yaw = agent->GetYaw();
    EXPECT_GE(yaw, previous);
    EXPECT_LE(yaw, kPi / 2.0f + 1e-6f);
    const Quat q = transform->GetWorldRotation();
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.y, std::sin(yaw / 2.0f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(yaw / 2.0f), 1e-5f);
    previous = yaw;
  }
  EXPECT_GT(previous, kPi / 2.0f - 0.01f);
  // Below the turn threshold the heading is kept.
  float* v = CrowdAgentOf(agent).Velocity;
  v[0] = 0.0f;
  v[2] = -0.001f;
  agent->WriteBackTransform(0.1f, &transform);
  EXPECT_EQ(agent->GetYaw(), previous);

  // Switching rotation on when it is on keeps the heading.
  agent->SetDrivesRotation(true);
  EXPECT_EQ(agent->GetYaw(), previous);
  agent->SetDrivesRotation(false);
  EXPECT_EQ(agent->WriteBackTransform(0.1f, &transform), 1);
  agent->ReleaseCrowdAgent();
  EXPECT_EQ(agent->WriteBackTransform(0.1f, &transform), 0);
}

TEST_F(NavigationComponentTest, TheHeadingDifferenceLiesInTheHalfOpenCircle) {
  // Differences wrap into (-pi, pi]. From 0.9 pi to -0.9 pi the plain difference is -1.8 pi, which
  // becomes 0.2 pi; exactly pi keeps its positive sign, and the two whole turns in 4 pi drop out.
  struct Case {
    float yaw, target, expected;
  } const cases[] = {{0.0f, kPi / 2.0f, kPi / 2.0f},
                     {0.0f, -kPi / 2.0f, -kPi / 2.0f},
                     {kPi * 0.9f, -kPi * 0.9f, kPi * 0.2f},
                     {0.0f, kPi, kPi},
                     {4.0f * kPi, 0.5f, 0.5f}};
  for (const Case& c : cases) EXPECT_NEAR(SignedAngleDifference(c.yaw, c.target), c.expected, 1e-4f) << c.yaw;
  // The turn rate (degrees per second) caps the step; the remaining angle caps it too.
  EXPECT_NEAR(TurnYawTowards(0.0f, 1.0f, 0.0f, 90.0f, 0.5f), kPi / 4.0f, 1e-5f);
  // The rate would allow 1,000,000 degrees here, but only the 90 degrees to the +x heading remain.
  EXPECT_NEAR(TurnYawTowards(0.0f, 1.0f, 0.0f, 100000.0f, 10.0f), kPi / 2.0f, 1e-5f);
}

TEST_F(NavigationComponentTest, OperationsOutsideTheCrowdGiveTheirFallbacks) {
  // No mesh is loaded, so placing the agent leaves it outside the crowd.
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_FALSE(agent->InCrowd());
  {
    ReportCapture capture;
    const Float3 goal = agent->GetGoal();
    EXPECT_EQ(goal.x, kNoHitPosition.x);
    const Float3 desired = agent->GetDesiredVelocity();
    EXPECT_EQ(desired.x, kDefaultVector.x);
    EXPECT_EQ(agent->GetObservedVelocity().y, 0.0f);
    EXPECT_EQ(agent->GetRouteStatus(), kNavigationPathInvalid);
    NavigationPath path;
    // Goals that are not finite must give 0 like any other failed plan, without a report.
    EXPECT_EQ(agent->PlanRouteTo({NAN, 0.0f, 0.0f}, path), 0);
    EXPECT_EQ(agent->PlanRouteTo({INFINITY, 0.0f, 0.0f}, path), 0);
    EXPECT_EQ(agent->CopyRoute(path), kNavigationPathInvalid);
    EXPECT_EQ(capture.Count(), 0u);
  }
  // These two calls do report, once each, in contrast to the silent ones above.
  ReportCapture capture;
  EXPECT_EQ(agent->GetRemainingDistance(), kUnsetMarker);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports.back().flags & kReportError, kReportError);
  EXPECT_FALSE(agent->SetGoal({3.0f, 0.0f, 3.0f}));
  EXPECT_EQ(capture.Count(), 2u);
}

TEST_F(NavigationComponentTest, OwnAreaCostsStayWithTheAgentUntilTheTableSetsThem) {
  auto* table = static_cast<NavigationAreaTable*>(
      CreateObjectOfType(&NavigationAreaTable::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(table, nullptr);
  table->ResetToDefaults();
  table->SetCost(30, 4.0f);
  // The table goes into its slot before any agent exists, so that the agents start from its costs,
  // such as 4 for area 30.
  SetGlobalSlot(kSlotNavigationAreaTable, table);
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  NavigationAgent* other = NewAgent({3.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  EXPECT_EQ(agent->GetOwnAreaCost(30), 4.0f);
  const float tableCost = table->GetCost(31);
  agent->SetOwnAreaCost(31, 7.0f);
  EXPECT_EQ(agent->GetOwnAreaCost(31), 7.0f);
  EXPECT_EQ(agent->GetOwnAreaCost(30), table->GetCost(30));
  EXPECT_EQ(other->GetOwnAreaCost(31), tableCost);
  EXPECT_EQ(table->GetCost(31), tableCost);
  // Setting a cost in the table overwrites the agent's own value for that area: 7 becomes 9.
  table->SetCost(31, 9.0f);
  EXPECT_EQ(agent->GetOwnAreaCost(31), 9.0f);
  ReportCapture capture;
  // Valid areas are 0 to 31. Both the write to 32 and the read of 0xFFFFFFFF report, and the read
  // gives 0.
  agent->SetOwnAreaCost(32, 1.0f);
  EXPECT_EQ(agent->GetOwnAreaCost(0xFFFFFFFFu), 0.0f);
  EXPECT_EQ(capture.Count(), 2u);
  // The slot is cleared before the table is destroyed, since the fixture tears the agents down
  // later and must not find a dead table there.
  SetGlobalSlot(kSlotNavigationAreaTable, nullptr);
  DestroyObjectNow(table);
}

TEST_F(NavigationComponentTest, ProbingWithNoDistanceIsAMissOnTheCurrentPolygon) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->SetGoal({13.0f, 0.0f, 1.0f}));
  // One frame has to run after SetGoal so that the route has corners for the probe to follow.
  GetFrameHook(kNavigationAgentsFrameHookSlot)();
  ASSERT_GT(agent->GetCornerCount(), 0);
  NavigationHit hit{};
  EXPECT_FALSE(agent->ProbeRoute(0xFFFFFFFFu, 0.0f, hit));
  EXPECT_EQ(hit.distance, 0.0f);
  EXPECT_EQ(hit.hit, 0);
  EXPECT_EQ(hit.mask, agent->GetCurrentPolyFlags());
  EXPECT_NE(hit.mask, 0u);
  // A probe along the route's first leg, shorter than it, spends its budget without a hit.
  EXPECT_FALSE(agent->ProbeRoute(0xFFFFFFFFu, 1.0f, hit));
  EXPECT_FLOAT_EQ(hit.distance, 1.0f);
  // A mask that excludes the agent's own polygon is an immediate hit.
  EXPECT_TRUE(agent->ProbeRoute(0u, 1.0f, hit));
  EXPECT_EQ(hit.distance, 0.0f);
}

TEST_F(NavigationComponentTest, ARouteAcrossAPointLinkDescribesTheLinkAhead) {
  ASSERT_NE(manager->LoadAsset(TwoIslandAsset()), 0);
  // The islands cover x 0 to 2 and x 4 to 6, so the link from 1.5 to 4.5 is the only way across
  // the gap.
  const NavigationPolygonRef link = manager->AddPointLink({1.5f, 0.0f, 1.0f}, {4.5f, 0.0f, 1.0f}, 4242, true, 2);
  ASSERT_NE(link, 0u);
  NavigationAgent* agent = NewAgent({0.5f, 0.0f, 1.0f});
  PointLinkInfo info{};
  EXPECT_FALSE(agent->GetNextPointLinkInfo(&info));
  NavigationPath path;
  ASSERT_GT(agent->PlanRouteTo({5.5f, 0.0f, 1.0f}, path), 0);
  EXPECT_EQ(path.status, kNavigationPathComplete);
  ASSERT_TRUE(agent->AssignRoute(path));
  ASSERT_TRUE(agent->GetNextPointLinkInfo(&info));
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.active, 1);
  EXPECT_EQ(info.userId, 4242u);
  EXPECT_NEAR(info.start[0], 1.5f, 0.6f);
  EXPECT_NEAR(info.end[0], 4.5f, 0.6f);
  NavigationPath copy;
  EXPECT_EQ(agent->CopyRoute(copy), kNavigationPathComplete);
  EXPECT_EQ(copy.polygons.size, path.polygons.size);
  // The agent has not moved, so it is still ahead of the link and not on it. The call also has to
  // clear info, which holds the valid result of the earlier query.
  EXPECT_FALSE(agent->GetCurrentPointLinkInfo(&info));
  EXPECT_EQ(info.valid, 0);
}

TEST_F(NavigationComponentTest, TheWalkerRoundsTheWallToItsGoal) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  agent->SetRadius(0.4f);
  agent->SetTopSpeed(5.0f);
  agent->SetAcceleration(20.0f);
  NavigationPath path;
  EXPECT_GT(agent->PlanRouteTo({13.0f, 0.0f, 1.0f}, path), 0);
  EXPECT_EQ(path.status, kNavigationPathComplete);
  ASSERT_TRUE(agent->SetGoal({13.0f, 0.0f, 1.0f}));
  TransformComponent* transform = TransformOf(agent->GetOwner());
  // Around the wall's corners (6, 6) and (8, 6) the way is about 7.1 + 2 + 7.1 = 16.1 m, or 3.2 s
  // at 5 m/s. With the fixture clock's 0.04 s per frame that is some 81 frames, which leaves room
  // for speeding up and slowing down within the limit of 150.
  int32_t frame = 0;
  bool arrived = false;
  for (; frame < 200 && !arrived; ++frame) {
    GetFrameHook(kNavigationAgentsFrameHookSlot)();
    const Float3 p = transform->GetWorldPosition();
    // Never inside the wall squares x 6..8, z 0..6.
    EXPECT_FALSE(p.x > 6.0f && p.x < 8.0f && p.z < 6.0f) << "frame " << frame << " at " << p.x << ", " << p.z;
    arrived = std::hypot(p.x - 13.0f, p.z - 1.0f) < 0.5f;
  }
  EXPECT_TRUE(arrived);
  EXPECT_LT(frame, 150);
}

}  // namespace
