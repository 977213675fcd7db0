// The crowd's neighbour grid: rebuilding it over 4,000 moving agents and gathering each agent's eight
// soonest neighbours, against a reference that buckets the same swept rectangles in a
// std::unordered_map of std::vector and sorts each agent's candidates by time to contact. Both must
// give the same neighbour lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// Each iteration moves the agents, times the engine's rebuild and gathering, times the reference
// on the same positions and velocities, and then compares the results. Both read the agent records
// of one shared Scene; the engine leaves its neighbours in those records, while ReferenceGrid
// keeps lists of its own. The engine has to go first, because the reference takes its cell size
// from the grid that was just rebuilt. A difference ends the benchmark with an error instead of a
// timing.
constexpr int32_t kAgents = 4000;
// Sparse enough that no agent's reach holds more than the 64 ids a grid query returns, so that the
// two must agree exactly.
constexpr float kWorld = 192.0f;
constexpr float kStep = 1.0f / 30.0f;

struct Scene {
  NavigationMesh* mesh = nullptr;
  NavigationTileBlob blob;
  CrowdSimulation crowd;
  std::vector<float> velocity;

  // Move and BM_CrowdNeighbourGrid address agents as 0 to kAgents - 1, so they rely on AddAgent
  // handing out exactly those handles in order.
  Scene() {
    SetNavigationMemoryHooks(std::malloc, std::free, std::malloc, std::free, std::realloc);
    mesh = NavigationMesh::Create();
    if (mesh == nullptr || mesh->Init(NavigationTestMeshSettings(kWorld)) != kNavigationSuccess) std::abort();
    blob = NavigationSquareGridTile(0, 0, kWorld, 32);
    if (AddNavigationTestTile(*mesh, blob) != kNavigationSuccess) std::abort();
    if (!crowd.Initialise(4) || !crowd.AttachMesh(mesh, nullptr, 1.0f, 256)) std::abort();
    // The fixed seed makes each run start from the same positions and velocities with a given
    // standard library, so timings can be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(1.0f, kWorld - 1.0f), speed(-1.5f, 1.5f);
    const AgentMotionParams params{0.3f, 2.0f, 8.0f, 1.5f, 0.1f, 1u, 50, kAgentUpdateAvoidance, 0, 0};
    for (int32_t i = 0; i < kAgents; ++i) {
      const float p[3] = {where(random), 0.0f, where(random)};
      int32_t handle = -1;
      if (!crowd.AddAgent(&handle, p, params)) std::abort();
      const float v[3] = {speed(random), 0.0f, speed(random)};
      crowd.SetAgentVelocity(handle, v);
      // Three floats per agent, so component k of agent i is at i * 3 + k, which is how Move finds
      // it again.
      velocity.insert(velocity.end(), v, v + 3);
    }
    crowd.Update(kStep);  // collects the active list
  }
  // Everyone moves one step, bouncing off the world's edges.
  void Move() {
    for (int32_t i = 0; i < kAgents; ++i) {
      SimulatedAgent& agent = crowd.GetAgent(i);
      for (int k : {0, 2}) {
        float& v = velocity[static_cast<size_t>(i * 3 + k)];
        agent.Position[k] += v * kStep;
        // Only the direction turns; the position is not clamped. An agent at 1.02 with speed -1.5
        // moves 0.05 to 0.97, gets speed 1.5 and is back at 1.02 after the next step.
        if (agent.Position[k] < 1.0f || agent.Position[k] > kWorld - 1.0f) v = -v;
        // The record is overwritten from the scene's own array, so a velocity changed by the
        // crowd's update in the constructor has no effect here. The grid sees the direction after
        // the bounce.
        agent.Velocity[k] = v;
      }
    }
  }
  // The view points into the crowd's own storage and takes record 0 as the base of the agent and
  // filter arrays. It is made anew for each gathering, after the rebuild.
  CrowdSharedView View() {
    CrowdSharedView view{};
    view.Grid = crowd.Grid();
    view.Filters = &crowd.GetAgentFilter(0);
    view.Agents = &crowd.GetAgent(0);
    view.ActiveAgents = crowd.ActiveAgents();
    view.ActiveAgentCount = crowd.ActiveAgentCount();
    view.Horizon = crowd.Horizon();
    return view;
  }
};

// Built on first use and never freed. The benchmark function may be called several times while the
// iteration count is settled, and the agents then carry on from where they were.
Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

// The rebuild and the gathering are timed together. The whole active list goes in as one range in
// one direct call, so no job split enters the comparison.
void EngineGrid(Scene& scene) {
  scene.crowd.RebuildNeighbourGrid();
  const CrowdSharedView view = scene.View();
  const CrowdJobRange range{view.Agents, nullptr, view.ActiveAgents, view.ActiveAgentCount};
  GatherNeighboursForRange(range, view, nullptr);
}

// The reference: the same cells and rectangles in a hash map of vectors, candidates deduplicated and
// sorted by time to contact.
struct ReferenceGrid {
  // The buckets hold positions in the active list, not agent handles; a handle is looked up
  // through active[id].
  std::unordered_map<uint64_t, std::vector<int32_t>> cells;
  std::vector<std::vector<AgentNeighbour>> lists;
  // The largest number of distinct ids found for one agent, the agent itself included. It is not
  // reset between runs, so it covers the whole benchmark call.
  size_t mostIds = 0;

  static uint64_t Key(int32_t x, int32_t z) {
    // Both halves pass through uint32_t first. Without that, a negative z would be sign-extended
    // over the x half; with it, x = 1 and z = -1 give 0x00000001FFFFFFFF.
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(z);
  }

  void Run(Scene& scene, float invX, float invZ) {
    cells.clear();
    const float h = scene.crowd.Horizon();
    const int32_t n = scene.crowd.ActiveAgentCount();
    const int32_t* active = scene.crowd.ActiveAgents();
    for (int32_t i = 0; i < n; ++i) {
      const SimulatedAgent& a = scene.crowd.GetAgent(active[i]);
      const float* p = a.Position;
      const float ex = p[0] + a.Velocity[0] * h, ez = p[2] + a.Velocity[2] * h, r = a.Params.Radius;
      // The rectangle covers the way from the present position to the one reached after the
      // horizon, widened by the radius. Floor matters below zero: -0.4 belongs to cell -1, while a
      // plain cast would put it in cell 0.
      const int32_t x0 = static_cast<int32_t>(std::floor((std::min(p[0], ex) - r) * invX));
      const int32_t x1 = static_cast<int32_t>(std::floor((std::max(p[0], ex) + r) * invX));
      const int32_t z0 = static_cast<int32_t>(std::floor((std::min(p[2], ez) - r) * invZ));
      const int32_t z1 = static_cast<int32_t>(std::floor((std::max(p[2], ez) + r) * invZ));
      for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x) cells[Key(x, z)].push_back(i);
    }
    lists.resize(static_cast<size_t>(n));
    std::vector<int32_t> ids;
    std::vector<AgentNeighbour> candidates;
    for (int32_t i = 0; i < n; ++i) {
      const SimulatedAgent& a = scene.crowd.GetAgent(active[i]);
      const float* p = a.Position;
      // The search box uses the agent's top speed in all directions and not its present velocity,
      // unlike the rectangles stored above.
      const float reach = a.Params.MaxSpeed * h + a.Params.Radius;
      ids.clear();
      for (int32_t z = static_cast<int32_t>(std::floor((p[2] - reach) * invZ));
           z <= static_cast<int32_t>(std::floor((p[2] + reach) * invZ)); ++z)
        for (int32_t x = static_cast<int32_t>(std::floor((p[0] - reach) * invX));
             x <= static_cast<int32_t>(std::floor((p[0] + reach) * invX)); ++x) {
          auto found = cells.find(Key(x, z));
          if (found != cells.end()) ids.insert(ids.end(), found->second.begin(), found->second.end());
        }
      // An agent whose rectangle spans several cells turns up once per visited cell. std::unique
      // drops only adjacent repeats, so the ids have to be sorted first.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      mostIds = std::max(mostIds, ids.size());
      candidates.clear();
      for (int32_t id : ids) {
        if (id == i) continue;
        const SimulatedAgent& o = scene.crowd.GetAgent(active[id]);
        // Only neighbours of equal or numerically higher priority count.
        if (o.Params.Priority < a.Params.Priority) continue;
        const float ox = o.Position[0] - p[0], oz = o.Position[2] - p[2];
        // Agents whose height spans do not overlap, such as one on a floor above, cannot meet.
        if (o.Position[1] > p[1] + a.Params.Height || p[1] > o.Position[1] + o.Params.Height) continue;
        const float* v = o.Velocity;
        // The gap between the two circles is closed at the other's present speed plus this agent's
        // top speed, as if both headed straight for each other. With centres 2.6 apart, radii of
        // 0.3, a speed of 1 and a top speed of 1.5, the time is 2 / 2.5 = 0.8. Overlapping agents
        // get a negative time and sort first.
        const float time = (std::sqrt(ox * ox + oz * oz) - o.Params.Radius - a.Params.Radius) /
                           (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + a.Params.MaxSpeed);
        if (time > h) continue;
        candidates.push_back({id, time});
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const AgentNeighbour& x, const AgentNeighbour& y) { return x.TimeToContact < y.TimeToContact; });
      if (candidates.size() > 8) candidates.resize(8);
      lists[static_cast<size_t>(i)] = candidates;
    }
  }
};

// Equal times may come in either order (and at the eighth place either of them may be kept): the
// lists are compared by (time, id), and at a tie with the last kept time only the times must agree.
bool SameLists(Scene& scene, const ReferenceGrid& reference) {
  const auto byTime = [](const AgentNeighbour& x, const AgentNeighbour& y) {
    return x.TimeToContact < y.TimeToContact || (x.TimeToContact == y.TimeToContact && x.Id < y.Id);
  };
  for (int32_t i = 0; i < scene.crowd.ActiveAgentCount(); ++i) {
    const SimulatedAgent& a = scene.crowd.GetAgent(scene.crowd.ActiveAgents()[i]);
    std::vector<AgentNeighbour> engine(a.Neighbours, a.Neighbours + a.NeighbourCount);
    std::vector<AgentNeighbour> expected = reference.lists[static_cast<size_t>(i)];
    std::sort(engine.begin(), engine.end(), byTime);
    std::sort(expected.begin(), expected.end(), byTime);
    // Comparing the sizes first also keeps the loop below from indexing past the shorter list.
    bool same = engine.size() == expected.size();
    for (size_t k = 0; same && k < engine.size(); ++k) {
      same = engine[k].TimeToContact == expected[k].TimeToContact;
      // With times 0.1, 0.2, 0.2 the ids 4, 7, 9 and 4, 7, 12 count as the same, because 0.2 is
      // the last kept time. A different id at 0.1 would fail.
      if (same && engine[k].TimeToContact != engine.back().TimeToContact) same = engine[k].Id == expected[k].Id;
    }
    if (!same) {
      std::fprintf(stderr, "agent %d: engine", i);
      for (const AgentNeighbour& n : engine) std::fprintf(stderr, " %d/%g", n.Id, n.TimeToContact);
      std::fprintf(stderr, "; reference");
      for (const AgentNeighbour& n : expected) std::fprintf(stderr, " %d/%g", n.Id, n.TimeToContact);
      std::fprintf(stderr, "\n");
      return false;
    }
  }
  return true;
}

void BM_CrowdNeighbourGrid(benchmark::State& state) {
  Scene& scene = TheScene();
  ReferenceGrid reference;
  double engineTime = 0, referenceTime = 0;
  int64_t neighbours = 0;
  for (auto _ : state) {
    scene.Move();
    engineTime += TimeNanoseconds([&] { EngineGrid(scene); });
    const NeighbourHashGrid& grid = *scene.crowd.Grid();
    referenceTime += TimeNanoseconds([&] { reference.Run(scene, grid.InverseCellSizeX, grid.InverseCellSizeZ); });
    if (!SameLists(scene, reference)) {
      state.SkipWithError("the engine's neighbour lists differ from the reference's");
      return;
    }
    // Counted outside both timed sections; the sum runs over all iterations and is divided by them
    // below.
    for (int32_t i = 0; i < kAgents; ++i) neighbours += scene.crowd.GetAgent(i).NeighbourCount;
  }
  state.counters["agents"] = kAgents;
  state.counters["most_candidates"] = static_cast<double>(reference.mostIds);
  state.counters["neighbours_per_agent"] =
      static_cast<double>(neighbours) / static_cast<double>(state.iterations()) / kAgents;
  // Below 1 the engine is faster than the reference.
  state.counters["x_unordered_map_grid"] = engineTime / referenceTime;
}
BENCHMARK(BM_CrowdNeighbourGrid)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
