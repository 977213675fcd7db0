// The path search of the navigation query, corner to corner on a 100 x 100 grid of unit squares in
// four tiles, against two peers over the same adjacency, costs and heuristic: the Boost Graph
// Library's astar_search and a textbook A* (std::priority_queue, std::unordered_map). The engine's
// cost places a node on the portal point nearest to the node that first reached it; both peers do the
// same (Boost through a weight map that places the target on its first read). The heuristic, the
// distance from the goal to a polygon, is computed when a node needs it, as the engine does. All three
// are checked to find a path of the same cost. A second benchmark times the corner extraction of the found path.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

constexpr int32_t kGridSide = 100;
constexpr int32_t kTileSquares = 50;
constexpr float kTileSize = 50.0f;
constexpr int32_t kMaxNodes = 16384;

using Point = std::array<float, 3>;

float Distance(const Point& a, const Point& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The nearest point of a portal to p, as the engine places nodes.
Point PortalPoint(const Point& left, const Point& right, const Point& p) {
  const float d[3] = {right[0] - left[0], right[1] - left[1], right[2] - left[2]};
  const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(lengthSq > NavigationEpsilon)) return left;
  float t = ((p[0] - left[0]) * d[0] + (p[1] - left[1]) * d[1] + (p[2] - left[2]) * d[2]) / lengthSq;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return {left[0] + d[0] * t, left[1] + d[1] * t, left[2] + d[2] * t};
}

struct PortalEdge {
  int32_t to;
  Point left;
  Point right;
};

// The mesh, a query over it and the same adjacency in plain arrays for the peers.
struct World {
  std::vector<NavigationTileBlob> blobs;
  NavigationMesh* mesh = nullptr;
  NavigationQuery* query = nullptr;
  std::vector<NavigationPolygonRef> refs;
  std::unordered_map<NavigationPolygonRef, int32_t> indexOf;
  std::vector<std::vector<PortalEdge>> adjacency;
  std::vector<float> heuristic;                 // checks only: the peers compute theirs as they go
  std::vector<std::vector<Point>> polygonVerts;  // the peers' own copy of each polygon's corners
  PolygonFilter filter{};
  int32_t start = 0, goal = 0;
  Point startPos{}, endPos{};

  World() {
    SetNavigationMemoryHooks(std::malloc, std::free, std::malloc, std::free, std::realloc);
    mesh = NavigationMesh::Create();
    NavigationMeshSettings settings = NavigationTestMeshSettings(kTileSize);
    mesh->Init(settings);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x) blobs.push_back(NavigationSquareGridTile(x, y, kTileSize, kTileSquares));
    for (NavigationTileBlob& blob : blobs) {
      NavigationPolygonRef tile = 0;
      AddNavigationTestTile(*mesh, blob, 0, &tile);
      for (int32_t i = 0; i < kTileSquares * kTileSquares; ++i) {
        indexOf[tile | static_cast<NavigationPolygonRef>(i)] = static_cast<int32_t>(refs.size());
        refs.push_back(tile | static_cast<NavigationPolygonRef>(i));
      }
    }
    query = NavigationQuery::Create(mesh, kMaxNodes);
    for (float& cost : filter.AreaCost) cost = 1.0f;
    filter.IncludeMask = 1;
    startPos = {0.5f, 0.0f, 0.5f};
    endPos = {kGridSide - 0.5f, 0.0f, kGridSide - 0.5f};
    const float half[3] = {0.5f, 1.0f, 0.5f};
    NavigationPolygonRef startRef = 0, goalRef = 0;
    query->LocateNearestPolygon(startPos.data(), half, filter, &startRef, nullptr);
    query->LocateNearestPolygon(endPos.data(), half, filter, &goalRef, nullptr);
    start = indexOf.at(startRef);
    goal = indexOf.at(goalRef);
    adjacency.resize(refs.size());
    heuristic.resize(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      for (const NavigationLink* link = mesh->GetFirstLink(refs[i]); link != nullptr; link = mesh->GetLink(link->Next)) {
        PortalEdge edge{indexOf.at(link->Ref), {}, {}};
        query->GetCrossingPoints(refs[i], link->Ref, edge.left.data(), edge.right.data());
        adjacency[i].push_back(edge);
      }
      float verts[3 * 6];
      const int32_t n = mesh->GetPolyVerticesAndNeighbours(refs[i], verts, nullptr, 0);
      polygonVerts.emplace_back();
      for (int32_t k = 0; k < n; ++k) polygonVerts.back().push_back({verts[3 * k], verts[3 * k + 1], verts[3 * k + 2]});
      Point nearest;
      query->NearestPointOnPolygonBoundary(refs[i], endPos.data(), nearest.data());
      heuristic[i] = static_cast<int32_t>(i) == goal ? 0.0f : Distance(nearest, endPos) * HeuristicScale;
    }
  }
  ~World() {
    NavigationQuery::Delete(query);
    NavigationMesh::Delete(mesh);
  }

  // The cost of a polygon path as the engine counts it, with the placements the engine made.
  float EngineSearch(NavigationPolygonRef* path, int32_t& count, int32_t& expanded) {
    query->BeginPathSearch(refs[start], refs[goal], startPos.data(), endPos.data(), &filter);
    query->ContinuePathSearch(kMaxNodes * 4, &expanded);
    const SearchNode* last = query->NodePool.FindNode(refs[goal]);
    const float cost = last != nullptr ? last->Cost : -1.0f;
    query->FinishPathSearch(&count);
    query->GetSlicedPath(path, &count, kMaxNodes);
    return cost;
  }
};

// The peers' heuristic, computed when a node needs it as the engine does: the distance from the goal
// point to the polygon (0 inside, else to its nearest edge) in x/z, times the same scale.
float PeerHeuristic(const World& world, int32_t v) {
  if (v == world.goal) return 0.0f;
  const std::vector<Point>& poly = world.polygonVerts[static_cast<size_t>(v)];
  const Point& p = world.endPos;
  bool inside = false;
  float best = 3.4e38f;
  Point nearest = p;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point& a = poly[j];
    const Point& b = poly[i];
    if (((a[2] > p[2]) != (b[2] > p[2])) && (p[0] < (b[0] - a[0]) * (p[2] - a[2]) / (b[2] - a[2]) + a[0]))
      inside = !inside;
    const float ex = b[0] - a[0], ez = b[2] - a[2];
    const float lengthSq = ex * ex + ez * ez;
    float t = lengthSq > 0.0f ? ((p[0] - a[0]) * ex + (p[2] - a[2]) * ez) / lengthSq : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float qx = a[0] + ex * t - p[0], qz = a[2] + ez * t - p[2];
    if (qx * qx + qz * qz < best) {
      best = qx * qx + qz * qz;
      nearest = {a[0] + ex * t, a[1] + (b[1] - a[1]) * t, a[2] + ez * t};
    }
  }
  if (inside) return 0.0f;
  return Distance(nearest, p) * HeuristicScale;
}

World& TheWorld() {
  static World* world = new World();
  return *world;
}

// Textbook A*: a binary heap of (total, node) with stale entries skipped, and the node records in a
// hash map; a closed node is opened again when a cheaper way reaches it, as the engine does.
float TextbookSearch(const World& world, int32_t& expanded, std::vector<int32_t>& path) {
  struct Record {
    Point pos;
    float cost = 0, total = 0;
    int32_t parent = -1;
    bool open = false;
  };
  std::unordered_map<int32_t, Record> records;
  using Entry = std::pair<float, int32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  Record& first = records[world.start];
  first.pos = world.startPos;
  first.total = PeerHeuristic(world, world.start);
  first.open = true;
  open.push({first.total, world.start});
  expanded = 0;
  float found = -1.0f;
  while (!open.empty()) {
    const auto [total, u] = open.top();
    open.pop();
    Record& current = records[u];
    if (!current.open || total != current.total) continue;
    current.open = false;
    ++expanded;
    if (u == world.goal) {
      found = current.cost;
      break;
    }
    for (const PortalEdge& edge : world.adjacency[static_cast<size_t>(u)]) {
      if (edge.to == current.parent) continue;
      auto [it, inserted] = records.try_emplace(edge.to);
      Record& next = it->second;
      if (inserted) next.pos = PortalPoint(edge.left, edge.right, current.pos);
      float cost = current.cost + Distance(next.pos, current.pos);
      if (edge.to == world.goal) cost += Distance(world.endPos, next.pos);
      // The textbook order: a node already reached keeps its way unless this one costs less.
      if (!inserted && cost >= next.cost) continue;
      const float nextTotal = cost + PeerHeuristic(world, edge.to);
      if (!inserted && nextTotal >= next.total) continue;
      next.cost = cost;
      next.total = nextTotal;
      next.parent = u;
      next.open = true;
      open.push({nextTotal, edge.to});
    }
  }
  path.clear();
  for (int32_t at = found >= 0 ? world.goal : -1; at != -1; at = records[at].parent) path.push_back(at);
  return found;
}

// The Boost graph over the same adjacency; edge property: the portal's index in the node's list.
struct BoostEdge {
  int32_t portal;
};
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, BoostEdge>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;
using BoostEdgeDescriptor = boost::graph_traits<BoostGraph>::edge_descriptor;

struct BoostSearchState {
  const World* world;
  const BoostGraph* graph;
  std::vector<Point> pos;
  std::vector<char> placed;
  int32_t expanded = 0;
};

// The weight of an edge; the first read of an edge into an unplaced node places that node.
struct PlacingWeightMap {
  using value_type = float;
  using reference = float;
  using key_type = BoostEdgeDescriptor;
  using category = boost::readable_property_map_tag;
  BoostSearchState* state;
};

float get(const PlacingWeightMap& map, const BoostEdgeDescriptor& e) {
  BoostSearchState& s = *map.state;
  const size_t u = boost::source(e, *s.graph), v = boost::target(e, *s.graph);
  if (!s.placed[v]) {
    const PortalEdge& edge = s.world->adjacency[u][static_cast<size_t>((*s.graph)[e].portal)];
    s.pos[v] = PortalPoint(edge.left, edge.right, s.pos[u]);
    s.placed[v] = 1;
  }
  float weight = Distance(s.pos[v], s.pos[u]);
  if (static_cast<int32_t>(v) == s.world->goal) weight += Distance(s.world->endPos, s.pos[v]);
  return weight;
}

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
 public:
  GoalVisitor(BoostVertex goal, BoostSearchState* state) : goal_(goal), state_(state) {}
  void examine_vertex(BoostVertex u, const BoostGraph&) {
    ++state_->expanded;
    if (u == goal_) throw FoundGoal{};
  }

 private:
  BoostVertex goal_;
  BoostSearchState* state_;
};

class PolygonHeuristic : public boost::astar_heuristic<BoostGraph, float> {
 public:
  explicit PolygonHeuristic(const World& world) : world_(&world) {}
  float operator()(BoostVertex v) const { return PeerHeuristic(*world_, static_cast<int32_t>(v)); }

 private:
  const World* world_;
};

BoostGraph& TheBoostGraph() {
  static BoostGraph* graph = [] {
    const World& world = TheWorld();
    auto* g = new BoostGraph(world.refs.size());
    for (size_t u = 0; u < world.adjacency.size(); ++u)
      for (size_t k = 0; k < world.adjacency[u].size(); ++k)
        boost::add_edge(u, static_cast<size_t>(world.adjacency[u][k].to), BoostEdge{static_cast<int32_t>(k)}, *g);
    return g;
  }();
  return *graph;
}

float BoostSearch(const World& world, int32_t& expanded, std::vector<int32_t>& path) {
  const BoostGraph& graph = TheBoostGraph();
  const size_t n = world.refs.size();
  BoostSearchState state{&world, &graph, std::vector<Point>(n), std::vector<char>(n, 0), 0};
  state.pos[static_cast<size_t>(world.start)] = world.startPos;
  state.placed[static_cast<size_t>(world.start)] = 1;
  std::vector<BoostVertex> predecessor(n);
  std::vector<float> distance(n);
  float found = -1.0f;
  try {
    boost::astar_search(graph, static_cast<BoostVertex>(world.start), PolygonHeuristic(world),
                        boost::predecessor_map(predecessor.data())
                            .distance_map(distance.data())
                            .weight_map(PlacingWeightMap{&state})
                            .visitor(GoalVisitor(static_cast<BoostVertex>(world.goal), &state)));
  } catch (const FoundGoal&) {
    found = distance[static_cast<size_t>(world.goal)];
  }
  expanded = state.expanded;
  path.clear();
  if (found >= 0) {
    for (size_t at = static_cast<size_t>(world.goal);; at = predecessor[at]) {
      path.push_back(static_cast<int32_t>(at));
      if (at == predecessor[at]) break;
    }
  }
  return found;
}

void BM_NavigationPathSearch(benchmark::State& state) {
  World& world = TheWorld();
  // The peers' heuristic is the engine's.
  for (size_t v = 0; v < world.heuristic.size(); ++v) {
    if (std::fabs(PeerHeuristic(world, static_cast<int32_t>(v)) - world.heuristic[v]) > 1e-4f) {
      state.SkipWithError("the peers' heuristic differs from the engine's");
      return;
    }
  }
  std::vector<NavigationPolygonRef> path(kMaxNodes);
  std::vector<int32_t> peerPath;
  int32_t count = 0, engineExpanded = 0, boostExpanded = 0, textbookExpanded = 0;
  float engineCost = 0, boostCost = 0, textbookCost = 0;
  double engineTime = 0, boostTime = 0, textbookTime = 0;
  for (auto _ : state) {
    engineTime += TimeNanoseconds([&] { engineCost = world.EngineSearch(path.data(), count, engineExpanded); });
    boostTime += TimeNanoseconds([&] { boostCost = BoostSearch(world, boostExpanded, peerPath); });
    textbookTime += TimeNanoseconds([&] { textbookCost = TextbookSearch(world, textbookExpanded, peerPath); });
  }
  // The three must agree on the cost (placements can differ only by the order of equal totals).
  const auto agree = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * std::fabs(b); };
  if (engineCost < 0 || !agree(engineCost, boostCost) || !agree(engineCost, textbookCost)) {
    state.SkipWithError("the searches disagree on the path cost");
    std::fprintf(stderr, "costs: engine %f boost %f textbook %f\n", engineCost, boostCost, textbookCost);
    return;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["path_cost"] = engineCost;
  state.counters["path_polygons"] = count;
  state.counters["expanded"] = engineExpanded;
  state.counters["boost_expanded"] = boostExpanded;
  state.counters["textbook_expanded"] = textbookExpanded;
  state.counters["nodes_per_ms"] = engineExpanded / (engineTime / iterations / 1e6);
  state.counters["boost_nodes_per_ms"] = boostExpanded / (boostTime / iterations / 1e6);
  state.counters["textbook_nodes_per_ms"] = textbookExpanded / (textbookTime / iterations / 1e6);
  state.counters["x_boost_astar"] = engineTime / boostTime;
  state.counters["x_textbook_astar"] = engineTime / textbookTime;
  state.counters["x_faster_peer"] = engineTime / std::fmin(boostTime, textbookTime);
}
BENCHMARK(BM_NavigationPathSearch)->Unit(benchmark::kMicrosecond);

// The straight path of the corner-to-corner corridor.
void BM_NavigationCornerPath(benchmark::State& state) {
  World& world = TheWorld();
  std::vector<NavigationPolygonRef> path(kMaxNodes);
  int32_t count = 0, expanded = 0;
  world.EngineSearch(path.data(), count, expanded);
  std::vector<float> points(3 * 256);
  std::vector<uint8_t> flags(256);
  std::vector<NavigationPolygonRef> refs(256);
  int32_t corners = 0;
  for (auto _ : state) {
    world.query->ExtractPathCorners(world.startPos.data(), world.endPos.data(), path.data(), count, points.data(),
                                    flags.data(), refs.data(), &corners, 256);
    benchmark::DoNotOptimize(corners);
  }
  state.counters["path_polygons"] = count;
  state.counters["corners"] = corners;
}
BENCHMARK(BM_NavigationCornerPath)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
