/*
 * These tests cover the per-frame work of the manager: splitting agents into write-back jobs,
 * running the crowd, telling entities about changed transforms and keeping obstacles in the crowd.
 * The split is checked on plain arrays without a mesh. The others call the frame hooks directly,
 * with the clock's step deciding whether a frame counts as paused, and read the results from the
 * manager, the crowd and a global probe filled by a message handler.
 */
#include <vector>

#include "navigation/navigation_obstacle.h"
#include "objects/entities/component_messages.h"

#include "navigation/tests/components/navigation_component_test_support.h"

namespace {

TEST(NavigationWriteBackSplit, RangesTakeTheRemainderLastAndCoverEveryAgent) {
  struct Case {
    int32_t agents;
    int32_t jobs;
    // Expected range sizes: 25 agents over 3 jobs give 8 each with 1 left for the last job, and
    // 200 over 16 give 12 each with 8 left, so the last eight jobs take 13.
    std::vector<int32_t> sizes;
  } const cases[] = {
      {0, 1, {0}},
      {9, 1, {9}},
      {25, 3, {8, 8, 9}},
      {200, 16, {12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13}},
      {1000, 16, {62, 62, 62, 62, 62, 62, 62, 62, 63, 63, 63, 63, 63, 63, 63, 63}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteBackJobCount(c.agents), c.jobs) << c.agents;
    // One element more than needed, so that the case of 0 agents still has a real array to point
    // into.
    std::vector<NavigationAgent*> agents(static_cast<size_t>(c.agents) + 1);
    std::vector<TransformComponent*> transforms(agents.size());
    std::vector<int32_t> flags(agents.size());
    AgentJobRange ranges[kMaxWriteBackJobs];
    SplitAgentJobRanges(c.agents, ranges, 0.5f, c.jobs, agents.data(), transforms.data(), flags.data());
    int32_t first = 0;
    for (int32_t k = 0; k < c.jobs; ++k) {
      EXPECT_EQ(ranges[k].count, c.sizes[static_cast<size_t>(k)]) << c.agents << " job " << k;
      // Each range must begin where the one before it ended; together with the sum below, this
      // rules out gaps and overlaps.
      EXPECT_EQ(ranges[k].agents, agents.data() + first);
      EXPECT_EQ(ranges[k].flagsOut, flags.data() + first);
      EXPECT_EQ(ranges[k].timeStep, 0.5f);
      first += ranges[k].count;
    }
    EXPECT_EQ(first, c.agents);
  }
}

TEST_F(NavigationComponentTest, TheAgentStepSkipsPausedFramesAndEmptyRegistries) {
  LoadWalledMesh();
  // The mesh is loaded but no agent is registered, so the hook starts no job.
  GetFrameHook(kNavigationAgentsFrameHookSlot)();
  EXPECT_EQ(manager->GetLastWriteBackJobCount(), 0);
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->SetGoal({3.0f, 0.0f, 3.0f}));
  clock->current.delta = kNoTimeStep;
  GetFrameHook(kNavigationAgentsFrameHookSlot)();
  EXPECT_EQ(manager->GetLastWriteBackJobCount(), 0);
  // The crowd did not run: the request is still waiting.
  EXPECT_NE(CrowdAgentOf(agent).Flags & kAgentTargetPending, 0);
  clock->current.delta = 0.04f;
  GetFrameHook(kNavigationAgentsFrameHookSlot)();
  EXPECT_EQ(manager->GetLastWriteBackJobCount(), 1);
  EXPECT_EQ(CrowdAgentOf(agent).Flags & kAgentTargetPending, 0);
}

// A transform-changed handler on a second component of each agent's entity: which entities were
// told, and whether the agent class still handled the message while they were.
struct NotificationProbe {
  std::vector<Entity*> told;
  bool agentBitWhileTold = false;
};
NotificationProbe gProbe;

uint32_t AgentClassIndex() {
  // Handled messages are looked up by a class's position in the type tree, not by its class id.
  return static_cast<uint32_t>(GetTypeRegistry()->GetClassRange(kClassIdNavigationAgent).firstTreeIndex);
}

void RecordNotification(Object* receiver, int32_t, const MessagePayload&) {
  gProbe.told.push_back(static_cast<Component*>(receiver)->GetOwner());
  // The result is gathered with |=, so a single notification sent while the agent class still
  // handled the message is enough to fail the test.
  gProbe.agentBitWhileTold |= GetMessageRegistry().IsHandled(TransformChangedMessage.messageId, AgentClassIndex());
}

TEST_F(NavigationComponentTest, TwentyFiveAgentsAreWrittenBackByThreeJobsAndOnlyChangedOnesNotified) {
  LoadWalledMesh();
  // The handler goes on the link class because each entity below carries a link beside its agent.
  // The handled matrix is built again afterwards so that it includes the new handler.
  GetMessageRegistry().RegisterHandler(&NavigationLinkComponent::typeInfo, TransformChangedMessage, &RecordNotification,
                                       nullptr);
  GetMessageRegistry().BuildHandledMatrix();
  std::vector<NavigationAgent*> agents;
  for (int32_t i = 0; i < 25; ++i) {
    Entity* entity = CreateEntityWithComponents(CoreString("agent"), "TransformComponent", "NavigationAgent",
                                                "NavigationLinkComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    entities.push_back(entity);
    auto* agent = static_cast<NavigationAgent*>(FindComponentOfType(entity, &NavigationAgent::typeInfo));
    // The agents stand on a grid of 5 by 5, spaced 0.5 apart, with x and z running from 1 to 3.
    agent->PlaceAt({1.0f + 0.5f * static_cast<float>(i % 5), 0.0f, 1.0f + 0.5f * static_cast<float>(i / 5)});
    ASSERT_TRUE(agent->InCrowd());
    agents.push_back(agent);
  }
  // The first agent drives neither position nor rotation, so its transform is not written and its
  // entity must not be told: 24 of 25 remain.
  agents[0]->SetDrivesPosition(false);
  agents[0]->SetDrivesRotation(false);
  // The probe is global and may have recorded notifications from placing the agents, so it is
  // cleared just before the frame.
  gProbe = {};
  GetFrameHook(kNavigationAgentsFrameHookSlot)();
  EXPECT_EQ(manager->GetLastWriteBackJobCount(), 3);
  EXPECT_EQ(gProbe.told.size(), 24u);
  for (Entity* entity : gProbe.told) EXPECT_NE(entity, agents[0]->GetOwner());
  // The agent class is taken out of the message's receivers while its own results are announced,
  // so agents do not react to them. The next check shows that it is put back afterwards.
  EXPECT_FALSE(gProbe.agentBitWhileTold);
  EXPECT_TRUE(GetMessageRegistry().IsHandled(TransformChangedMessage.messageId, AgentClassIndex()));
}

TEST_F(NavigationComponentTest, AnObstacleThatDoesNotCarveIsAvoidedByTheCrowd) {
  NavigationObstacle obstacle(kMemoryTagDefault, 0);
  obstacle.SetShape(kObstacleShapeCylinder);
  int32_t index = -1;
  // The manager writes the registry index through the pointer, and unregistering below needs that
  // same index.
  manager->RegisterObstacle(&obstacle, &index);
  // Without a crowd the hook only keeps the obstacle's carving state.
  GetFrameHook(kNavigationObstaclesFrameHookSlot)();
  EXPECT_EQ(manager->GetObstacles().data[0].crowdHandle, -1);
  LoadWalledMesh();
  GetFrameHook(kNavigationObstaclesFrameHookSlot)();
  const int32_t handle = manager->GetObstacles().data[0].crowdHandle;
  ASSERT_NE(handle, -1);
  EXPECT_EQ(Crowd().GetObstacle(handle).Kind, kObstacleCylinder);
  GetFrameHook(kNavigationObstaclesFrameHookSlot)();
  // A second frame must update the existing crowd obstacle and not add another, so the handle
  // stays the same.
  EXPECT_EQ(manager->GetObstacles().data[0].crowdHandle, handle);
  // Unregistering also frees the obstacle's slot in the crowd, so agents no longer avoid it.
  manager->UnregisterObstacle(&index);
  EXPECT_EQ(Crowd().GetObstacle(handle).Kind, kObstacleFree);
}

}  // namespace
