// A crowd over one 8 x 8 tile of unit cells (polygon i is cell (i % 8, i / 8)), with counting hooks
// and the check that the crowd gives back every block it took.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "navigation/crowd/crowd_simulation.h"
#include "navigation/tests/core/navigation_query_fixture.h"

class CrowdFixture : public NavigationQueryFixture {
 protected:
  void SetUp() override {
    NavigationQueryFixture::SetUp();
    std::vector<NavigationTestCell> cells;
    for (int32_t z = 0; z < 8; ++z)
      for (int32_t x = 0; x < 8; ++x) cells.push_back({x, z});
    std::vector<uint32_t> flags(cells.size(), 1);
    for (int32_t blocked : Blocked()) flags[static_cast<size_t>(blocked)] = 2;
    tile_ = AddCells(0, 0, cells, flags);
    crowd_ = new CrowdSimulation();
    ASSERT_TRUE(crowd_->Initialise(4));
    ASSERT_TRUE(crowd_->AttachMesh(mesh_, nullptr, 1.0f, 256));
  }
  void TearDown() override {
    delete crowd_;
    crowd_ = nullptr;
    NavigationQueryFixture::TearDown();
  }
  // Cells given flags 2 (which the agents' filters refuse).
  virtual std::vector<int32_t> Blocked() const { return {}; }

  static AgentMotionParams Params(uint8_t priority = 50, uint8_t updateFlags = kAgentUpdateAvoidance) {
    return AgentMotionParams{0.2f, 2.0f, 8.0f, 2.0f, 0.1f, 1u, priority, updateFlags, 0, 0};
  }
  int32_t Add(float x, float z, const AgentMotionParams& params = Params()) {
    int32_t handle = -1;
    const float p[3] = {x, 0.0f, z};
    EXPECT_TRUE(crowd_->AddAgent(&handle, p, params));
    return handle;
  }
  NavigationPolygonRef Cell(int32_t x, int32_t z) const { return tile_ | static_cast<NavigationPolygonRef>(z * 8 + x); }
  // Gives the agent the route along row z from its cell to the target (x, z) given in world units.
  void Walk(int32_t handle, float targetX, float targetZ) {
    const SimulatedAgent& agent = crowd_->GetAgent(handle);
    const int32_t row = static_cast<int32_t>(agent.Position[2]);
    const int32_t from = static_cast<int32_t>(agent.Position[0]), to = static_cast<int32_t>(targetX);
    std::vector<NavigationPolygonRef> path;
    for (int32_t x = from;; x += from <= to ? 1 : -1) {
      path.push_back(Cell(x, row));
      if (x == to) break;
    }
    const float target[3] = {targetX, 0.0f, targetZ};
    crowd_->SetAgentPath(handle, agent.Position, target, path.data(), static_cast<int32_t>(path.size()), false);
  }
  // One job range over every active agent, and what the jobs read (after CollectActiveAgents).
  CrowdJobRange WholeRange() const {
    return {&crowd_->GetAgent(0), &crowd_->GetPointLinkTraversal(0), crowd_->ActiveAgents(),
            crowd_->ActiveAgentCount()};
  }
  CrowdSharedView Shared() const {
    return {nullptr,
            &crowd_->GetAvoidancePreset(0),
            crowd_->Grid(),
            &crowd_->GetAgentFilter(0),
            &crowd_->GetAgent(0),
            crowd_->ActiveObstacleCount() > 0 ? &crowd_->GetObstacle(0) : nullptr,
            crowd_->ActiveAgents(),
            crowd_->ActiveObstacles(),
            crowd_->ActiveAgentCount(),
            crowd_->ActiveObstacleCount(),
            crowd_->Horizon()};
  }
  // Lists agent b among a's neighbours (ids are positions in the active list).
  void Befriend(int32_t a, int32_t id) {
    SimulatedAgent& agent = crowd_->GetAgent(a);
    agent.Neighbours[agent.NeighbourCount++] = {id, 0.0f};
  }

  NavigationPolygonRef tile_ = 0;
  CrowdSimulation* crowd_ = nullptr;
};
