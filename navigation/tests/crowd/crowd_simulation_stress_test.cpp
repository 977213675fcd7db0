// The crowd's parallel phases on the job workers: the agent records after many updates do not depend
// on how the agents were split into jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

// The agent's record with its pointers taken out, then its route polygons.
void AppendRecord(const CrowdSimulation& crowd, int32_t handle, std::vector<uint8_t>* bytes) {
  SimulatedAgent copy;
  std::memcpy(&copy, &crowd.GetAgent(handle), sizeof(copy));
  copy.Route.Polygons = nullptr;
  copy.Route.Mesh = nullptr;
  const auto* raw = reinterpret_cast<const uint8_t*>(&copy);
  bytes->insert(bytes->end(), raw, raw + sizeof(copy));
  const auto* polys = reinterpret_cast<const uint8_t*>(crowd.GetAgent(handle).Route.Polygons);
  bytes->insert(bytes->end(), polys, polys + sizeof(NavigationPolygonRef) * crowd.GetAgent(handle).Route.Count);
}

// The stress tests' mesh and workers: a job scheduler of four, and TilesPerSide() x TilesPerSide()
// tiles of 8 x 8 unit cells, each cell's flags given by its place in its tile (0: no cell there).
class CrowdStressFixture : public NavigationQueryFixture {
 protected:
  void SetUp() override {
    NavigationQueryFixture::SetUp();
    ASSERT_TRUE(CreateGlobalJobScheduler("crowd", "crowd", 4));
    for (int32_t ty = 0; ty < TilesPerSide(); ++ty)
      for (int32_t tx = 0; tx < TilesPerSide(); ++tx) {
        std::vector<NavigationTestCell> cells;
        std::vector<uint32_t> flags;
        for (int32_t z = 0; z < 8; ++z)
          for (int32_t x = 0; x < 8; ++x) {
            const uint32_t cellFlags = CellFlags(x, z);
            if (cellFlags == 0) continue;
            cells.push_back({tx * 8 + x, ty * 8 + z});
            flags.push_back(cellFlags);
          }
        AddCells(tx, ty, cells, flags);
      }
  }
  void TearDown() override {
    DestroyGlobalJobScheduler();
    NavigationQueryFixture::TearDown();
  }
  virtual int32_t TilesPerSide() const = 0;
  virtual uint32_t CellFlags(int32_t x, int32_t z) const = 0;
};

class CrowdStressTest : public CrowdStressFixture {
 protected:
  // Four tiles; a few cells refused by the filter so that routes need repair.
  int32_t TilesPerSide() const override { return 2; }
  uint32_t CellFlags(int32_t x, int32_t z) const override { return (x == 4 && z > 1 && z < 6) ? 2u : 1u; }

  // The records after 50 updates, with the pointers taken out and the route polygons appended.
  std::vector<uint8_t> Run(int32_t jobs, CrowdPhaseRunner runner = nullptr, int32_t agents = 300) {
    std::vector<uint8_t> bytes;
    CrowdSimulation crowd;
    EXPECT_TRUE(crowd.Initialise(4));
    EXPECT_TRUE(crowd.AttachMesh(mesh_, nullptr, 1.0f, 512));
    crowd.ForceJobCount(jobs);
    crowd.SetPhaseRunner(runner, nullptr);
    crowd.SetIterationBudget(400);
    const AgentMotionParams params{0.25f, 2.0f, 8.0f, 1.5f, 0.1f, 1u, 50, 0x0F, 0, 0};
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < agents; ++i) {
      const float p[3] = {0.3f + static_cast<float>(i % 30) * 0.5f, 0.0f, 0.3f + static_cast<float>(i / 30) * 1.5f};
      int32_t handle = -1;
      EXPECT_TRUE(crowd.AddAgent(&handle, p, params));
      handles.push_back(handle);
    }
    for (int32_t frame = 0; frame < 50; ++frame) {
      for (size_t k = 0; k < handles.size(); ++k) {
        const int32_t h = handles[k];
        if ((static_cast<int32_t>(k) + frame) % 17 == 0) {
          const float goal[3] = {15.5f - static_cast<float>((k * 7 + frame) % 16), 0.0f,
                                 static_cast<float>((k * 3 + frame) % 16) + 0.5f};
          crowd.RequestDestination(h, goal);
        }
        const SimulatedAgent& agent = crowd.GetAgent(h);
        const float v[3] = {static_cast<float>(k % 5) * 0.3f - 0.6f, 0.0f, static_cast<float>(k % 3) * 0.4f - 0.4f};
        crowd.SetAgentVelocity(h, v);
        float moved[3] = {agent.Position[0] + v[0] * 0.05f, agent.Position[1], agent.Position[2] + v[2] * 0.05f};
        crowd.MoveAgentAlongSurface(h, moved);
      }
      crowd.Update(1.0f / 30.0f);
    }
    // The phases did work: routes were searched and repaired, neighbours and walls gathered.
    int32_t routed = 0, social = 0, walled = 0;
    for (int32_t h : handles) {
      routed += crowd.GetAgent(h).Route.Count > 1 ? 1 : 0;
      social += crowd.GetAgent(h).NeighbourCount > 0 ? 1 : 0;
      walled += crowd.GetAgent(h).Walls.Count > 0 ? 1 : 0;
    }
    if (agents >= 300) {
      EXPECT_GT(routed, 30);
      EXPECT_GT(social, 100);
      EXPECT_GT(walled, 10);
    }
    for (int32_t h : handles) AppendRecord(crowd, h, &bytes);
    return bytes;
  }
};

// The jobs of a phase one after the other, the last range first: a step that read what another job
// of the same phase writes would see the later ranges' results where the ranges in order do not.
void RunJobsLastFirst(void*, void (*phase)(void*, uint32_t), void* data, int32_t jobs) {
  for (int32_t j = jobs - 1; j >= 0; --j) phase(data, static_cast<uint32_t>(j));
}

TEST_F(CrowdStressTest, RecordsDoNotDependOnTheJobSplit) {
  const std::vector<uint8_t> one = Run(1);
  for (int32_t jobs : {2, 4, 16}) {
    SCOPED_TRACE(jobs);
    const std::vector<uint8_t> other = Run(jobs);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_TRUE(other == one);
  }
  const std::vector<uint8_t> reversed = Run(16, RunJobsLastFirst);
  ASSERT_EQ(reversed.size(), one.size());
  EXPECT_TRUE(reversed == one);
}

// The four workers and the waiting thread take ranges as they come free: crowds that leave some
// threads nothing to do (more ranges than agents, a single agent, none) or ranges of unequal sizes.
TEST_F(CrowdStressTest, SmallCrowdsDoNotDependOnTheJobSplit) {
  for (int32_t agents : {0, 1, 3, 7}) {
    SCOPED_TRACE(agents);
    const std::vector<uint8_t> one = Run(1, nullptr, agents);
    for (int32_t jobs : {2, 5, 9, 16}) {
      SCOPED_TRACE(jobs);
      EXPECT_TRUE(Run(jobs, nullptr, agents) == one);
    }
  }
}

// Free movement: 300 agents walking to random goals on 4 x 4 tiles, steered, avoiding each other and
// pushed apart, with nothing set from outside between updates.
class CrowdWalkStressTest : public CrowdStressFixture {
 protected:
  // A wall of cells left out in every tile.
  int32_t TilesPerSide() const override { return 4; }
  uint32_t CellFlags(int32_t x, int32_t z) const override { return (x == 3 && z > 1 && z < 7) ? 0u : 1u; }

  // With a goal reach, each goal lies within that distance of the agent's start, so that most agents
  // arrive, and are placed on their goals, among neighbours of other ranges.
  std::vector<uint8_t> Run(int32_t jobs, CrowdPhaseRunner runner = nullptr, float goalReach = 0.0f) {
    CrowdSimulation crowd;
    EXPECT_TRUE(crowd.Initialise(4));
    EXPECT_TRUE(crowd.AttachMesh(mesh_, nullptr, 1.0f, 1024));
    crowd.ForceJobCount(jobs);
    crowd.SetPhaseRunner(runner, nullptr);
    crowd.SetIterationBudget(2000);
    uint32_t seed = 12345u;
    auto next = [&seed]() {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return static_cast<float>(seed % 3100u) / 100.0f + 0.45f;
    };
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < 300; ++i) {
      const float p[3] = {next(), 0.0f, next()};
      const uint8_t preset = static_cast<uint8_t>(i % 5);
      const AgentMotionParams params{0.25f, 2.0f, 6.0f, 1.5f, 0.1f, 1u, static_cast<uint8_t>(40 + i % 3), 0x0F,
                                     preset, 0};
      int32_t handle = -1;
      if (!crowd.AddAgent(&handle, p, params)) continue;
      float goal[3] = {next(), 0.0f, next()};
      if (goalReach > 0.0f)
        for (int k : {0, 2})
          goal[k] = std::fmin(std::fmax(p[k] + (goal[k] - 15.95f) / 15.5f * goalReach, 0.45f), 31.45f);
      crowd.RequestDestination(handle, goal);
      handles.push_back(handle);
    }
    EXPECT_GT(handles.size(), 250u);
    float travelled = 0.0f;
    int32_t arrivals = 0;
    for (int32_t frame = 0; frame < 100; ++frame) {
      crowd.Update(1.0f / 30.0f);
      for (int32_t h : handles) {
        const SimulatedAgent& agent = crowd.GetAgent(h);
        const float* v = agent.ObservedVelocity;
        travelled += std::sqrt(v[0] * v[0] + v[2] * v[2]) / 30.0f;
        if ((agent.Flags & kAgentArrivalChangedSpeed) != 0 && agent.DesiredSpeed == 0.0f) ++arrivals;
      }
    }
    if (goalReach > 0.0f) {
      // Many were placed on their goals while others still walked around them.
      EXPECT_GT(arrivals, 50);
    } else {
      // They walked: on average more than a unit each.
      EXPECT_GT(travelled, static_cast<float>(handles.size()));
    }
    std::vector<uint8_t> bytes;
    for (int32_t h : handles) AppendRecord(crowd, h, &bytes);
    return bytes;
  }
};

TEST_F(CrowdWalkStressTest, WalkingCrowdDoesNotDependOnTheOrderOfTheJobs) {
  const std::vector<uint8_t> one = Run(1);
  const std::vector<uint8_t> reversed = Run(16, RunJobsLastFirst);
  ASSERT_EQ(reversed.size(), one.size());
  EXPECT_TRUE(reversed == one);
}

// An agent placed on its goal while steering moves, and neighbour gathering of every range reads the
// positions: whatever the order of the ranges, each sees the positions from before the step's steering.
TEST_F(CrowdWalkStressTest, ArrivalsAmongNeighboursDoNotDependOnTheJobs) {
  const std::vector<uint8_t> one = Run(1, nullptr, 2.0f);
  for (CrowdPhaseRunner runner : {static_cast<CrowdPhaseRunner>(nullptr), RunJobsLastFirst}) {
    SCOPED_TRACE(runner == nullptr ? "workers" : "last range first");
    const std::vector<uint8_t> other = Run(16, runner, 2.0f);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_TRUE(other == one);
  }
}

TEST_F(CrowdWalkStressTest, WalkingCrowdDoesNotDependOnTheJobSplit) {
  const std::vector<uint8_t> one = Run(1);
  for (int32_t jobs : {4, 16}) {
    SCOPED_TRACE(jobs);
    const std::vector<uint8_t> other = Run(jobs);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_TRUE(other == one);
  }
}

}  // namespace
