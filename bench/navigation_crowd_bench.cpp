// One crowd update (route checks, path requests, neighbours, steering, avoidance, integration,
// collisions, surface moves) for 100, 1,000 and 4,000 agents walking to random goals on 16 x 16 tiles,
// with 1, 4, 8 and 16 job workers, against the same phases over the same ranges run by oneTBB's
// parallel_for on an arena of the same concurrency: the peer runs the crowd's own phase functions
// (neighbour gathering and steering one of them), so both split the same work the same way. Two
// crowds that start alike stay alike (the records do not depend on who runs the jobs), so both runs
// do the same work every frame.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

constexpr int32_t kTiles = 16;
constexpr int32_t kTileCells = 8;
constexpr float kWorld = static_cast<float>(kTiles * kTileCells);
constexpr float kStep = 1.0f / 30.0f;
constexpr float kGoalRange = 24.0f;

struct Mesh {
  NavigationMesh* mesh = nullptr;
  std::deque<NavigationTileBlob> blobs;
  Mesh() {
    SetNavigationMemoryHooks(std::malloc, std::free, std::malloc, std::free, std::realloc);
    mesh = NavigationMesh::Create();
    if (mesh == nullptr || mesh->Init(NavigationTestMeshSettings(static_cast<float>(kTileCells))) != kNavigationSuccess)
      std::abort();
    for (int32_t ty = 0; ty < kTiles; ++ty)
      for (int32_t tx = 0; tx < kTiles; ++tx) {
        std::vector<NavigationTestCell> cells;
        for (int32_t z = 0; z < kTileCells; ++z)
          for (int32_t x = 0; x < kTileCells; ++x)
            // A short wall in every tile, so that routes turn corners and walls are near.
            if (!(x == 3 && z > 1 && z < 6)) cells.push_back({tx * kTileCells + x, ty * kTileCells + z});
        blobs.push_back(NavigationCellTile(tx, ty, kTileCells, 1.0f, cells));
        if (AddNavigationTestTile(*mesh, blobs.back()) != kNavigationSuccess) std::abort();
      }
  }
};

Mesh& TheMesh() {
  static Mesh* mesh = new Mesh();
  return *mesh;
}

struct Walkers {
  CrowdSimulation crowd;
  std::vector<int32_t> handles;
  uint32_t seed = 2463534242u;

  float Next() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed % 100000u) / 100000.0f;
  }
  void Goal(int32_t handle) {
    const float* p = crowd.GetAgent(handle).Position;
    float goal[3] = {p[0] + (Next() * 2.0f - 1.0f) * kGoalRange, 0.0f, p[2] + (Next() * 2.0f - 1.0f) * kGoalRange};
    goal[0] = std::fmin(std::fmax(goal[0], 0.5f), kWorld - 0.5f);
    goal[2] = std::fmin(std::fmax(goal[2], 0.5f), kWorld - 0.5f);
    crowd.RequestDestination(handle, goal);
  }
  explicit Walkers(int32_t agents) {
    Mesh& mesh = TheMesh();
    if (!crowd.Initialise(4) || !crowd.AttachMesh(mesh.mesh, nullptr, 1.0f, 2048)) std::abort();
    const AgentMotionParams params{0.3f, 2.0f, 6.0f, 1.5f, 0.1f, 1u, 50, 0x0F, 0, 0};
    while (static_cast<int32_t>(handles.size()) < agents) {
      const float p[3] = {Next() * kWorld, 0.0f, Next() * kWorld};
      int32_t handle = -1;
      if (crowd.AddAgent(&handle, p, params)) handles.push_back(handle);
    }
    for (int32_t h : handles) Goal(h);
    // Every agent gets its route before measuring; then the budget of a game frame.
    crowd.SetIterationBudget(1 << 30);
    crowd.Update(kStep);
    crowd.SetIterationBudget(100);
  }
  // New goals for those that arrived, outside the timed update.
  void Regoal() {
    for (int32_t h : handles) {
      const SimulatedAgent& agent = crowd.GetAgent(h);
      if (agent.State == kAgentIdle || (agent.RemainingDistance >= 0.0f && agent.RemainingDistance < 0.5f)) Goal(h);
    }
  }
};

void TbbRunner(void* user, void (*phase)(void*, uint32_t), void* data, int32_t jobs) {
  static_cast<tbb::task_arena*>(user)->execute([&] {
    tbb::parallel_for(0, jobs, [&](int32_t j) { phase(data, static_cast<uint32_t>(j)); });
  });
}

// Per agent count, the one-worker time per update, for the scaling lines printed at the end.
std::map<std::pair<int32_t, int32_t>, double> gEngineNs;

void BM_CrowdUpdate(benchmark::State& state) {
  const int32_t agents = static_cast<int32_t>(state.range(0));
  const int32_t workers = static_cast<int32_t>(state.range(1));
  if (!CreateGlobalJobScheduler("crowd", "crowd.bench", workers)) {
    state.SkipWithError("no scheduler");
    return;
  }
  tbb::task_arena arena(workers + 1);
  Walkers engine(agents), peer(agents);
  // The same split for both: the crowd's rule over this worker count.
  const int32_t jobs = CrowdJobCount(agents, workers);
  engine.crowd.ForceJobCount(jobs);
  peer.crowd.ForceJobCount(jobs);
  peer.crowd.SetPhaseRunner(TbbRunner, &arena);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { engine.crowd.Update(kStep); });
    times.peer += TimeNanoseconds([&] { peer.crowd.Update(kStep); });
    engine.Regoal();
    peer.Regoal();
  }
  times.Report(state, "tbb", 1.0);
  const double perUpdate = times.engine / static_cast<double>(state.iterations());
  gEngineNs[{agents, workers}] = perUpdate;
  state.counters["ms_per_update"] = perUpdate * 1e-6;
  state.counters["jobs"] = jobs;
  DestroyGlobalJobScheduler();
}

}  // namespace

BENCHMARK(BM_CrowdUpdate)
    ->ArgsProduct({{100, 1000, 4000}, {1, 4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

int main(int argc, char** argv) {
  SetUpGameHeaps();
  const int result = RunWithRatios(argc, argv);
  for (int32_t agents : {100, 1000, 4000}) {
    auto one = gEngineNs.find({agents, 1}), eight = gEngineNs.find({agents, 8});
    if (one != gEngineNs.end() && eight != gEngineNs.end() && eight->second > 0)
      std::printf("speedup %d agents 8 workers over 1: %.2f (goal at least %.1f)\n", agents,
                  one->second / eight->second, 0.6 * 8);
  }
  auto small = gEngineNs.find({1000, 1}), large = gEngineNs.find({4000, 1});
  if (small != gEngineNs.end() && large != gEngineNs.end() && small->second > 0)
    std::printf("ratio BM_CrowdUpdate_per_agent_4000 BM_CrowdUpdate_per_agent_1000 %.3f\n",
                (large->second / 4000.0) / (small->second / 1000.0));
  return result;
}
