// Adding and removing navigation tiles: AddTile with border linking of a 32 x 32 grid of tiles (8 x 8
// squares each), then RemoveTile of all, against a reference that joins the same polygons by exact
// shared edge endpoints through a std::unordered_map (less work than sampling the border edges). A
// second benchmark compares the time per tile at 1,024 tiles with that at 256: the link pool and the
// tile table must not grow quadratically.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// Tiles are built once per grid size, then added to and removed from a fresh mesh in every timed
// run. The reference does the same with a fresh ExactEdgeLinker, which finds neighbours by looking
// up each polygon edge in a hash map. BM_NavigationAddRemoveTiles sets the two against each other,
// while BM_NavigationTileScaling sets the engine against itself at two grid sizes.
constexpr float kTileSize = 8.0f;
constexpr int32_t kSquaresPerSide = 8;

const std::vector<NavigationTileBlob>& Grid(int32_t side) {
  static std::vector<NavigationTileBlob> grids[2];
  // There is one slot for side 32 and one for every other side, so callers may use only one other
  // size, here 16.
  std::vector<NavigationTileBlob>& grid = grids[side == 32 ? 1 : 0];
  if (grid.empty())
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) grid.push_back(NavigationSquareGridTile(x, y, kTileSize, kSquaresPerSide));
  return grid;
}

// Both benchmarks call this before they create a mesh.
void InstallHooks() {
  SetNavigationMemoryHooks(std::malloc, std::free, std::malloc, std::free, std::realloc);
}

// The engine: every tile added (interior links, border sampling and matching), then every tile removed.
size_t AddAndRemoveTiles(std::vector<NavigationTileBlob>& tiles) {
  NavigationMesh* mesh = NavigationMesh::Create();
  NavigationMeshSettings settings{};
  settings.TileSize = kTileSize;
  settings.StepHeight = 0.4f;
  mesh->Init(settings);
  std::vector<NavigationPolygonRef> refs(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i)
    mesh->AddTile(tiles[i].data(), tiles[i].size(), 0, 0, &refs[i]);
  // Read before the mesh is deleted. It is the size of the link pool after all tiles were added,
  // not the number of links in use.
  const size_t links = static_cast<size_t>(mesh->LinkCapacity);
  for (NavigationPolygonRef ref : refs) mesh->RemoveTile(ref, nullptr, nullptr);
  NavigationMesh::Delete(mesh);
  return links;
}

// The reference: each polygon edge keyed by its two endpoints (in either order); an edge whose key is
// already held by another polygon joins the two. Removal clears the polygon's joins and its keys.
struct EdgeKey {
  uint32_t a[3];
  uint32_t b[3];
  // Comparing raw bytes works because six uint32_t leave no padding. Coordinates must match bit
  // for bit; even 0.0 and -0.0 would make different keys.
  bool operator==(const EdgeKey& other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }
};
struct EdgeKeyHash {
  size_t operator()(const EdgeKey& key) const {
    uint64_t hash = 1469598103934665603ull;
    // Each word is mixed in by xor and multiply, in the manner of FNV-1a but 32 bits at a time.
    // The order of the words counts, so ForEachEdge has to put the endpoints in a fixed order
    // first.
    for (uint32_t word : key.a) hash = (hash ^ word) * 1099511628211ull;
    for (uint32_t word : key.b) hash = (hash ^ word) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};
struct EdgeOwner {
  uint32_t polygon;
  uint32_t edge;
};

class ExactEdgeLinker {
 public:
  // Each polygon has six slots, and the neighbour across edge e of polygon p is at p * 6 + e. The
  // vector keeps its size from here on, so references into it stay valid.
  explicit ExactEdgeLinker(size_t polygons) : neighbours_(polygons * 6, kNone) { edges_.reserve(polygons * 4); }

  void AddTile(const NavigationTileBlob& blob, uint32_t firstPolygon) {
    ForEachEdge(blob, firstPolygon, [&](uint32_t polygon, uint32_t edge, const EdgeKey& key) {
      // The first polygon to bring an edge becomes its owner. A second one with the same key finds
      // that entry, and each is written into the other's slot; the owner stays as it was.
      auto [at, inserted] = edges_.try_emplace(key, EdgeOwner{polygon, edge});
      if (!inserted) {
        neighbours_[polygon * 6 + edge] = at->second.polygon;
        neighbours_[at->second.polygon * 6 + at->second.edge] = polygon;
      }
    });
  }

  void RemoveTile(const NavigationTileBlob& blob, uint32_t firstPolygon) {
    ForEachEdge(blob, firstPolygon, [&](uint32_t polygon, uint32_t edge, const EdgeKey& key) {
      uint32_t& neighbour = neighbours_[polygon * 6 + edge];
      auto at = edges_.find(key);
      if (neighbour != kNone) {
        for (uint32_t k = 0; k < 6; ++k)
          if (neighbours_[neighbour * 6 + k] == polygon) {
            neighbours_[neighbour * 6 + k] = kNone;
            // If the polygon being removed owned the key, the neighbour takes it over, so a tile
            // added later can still join there. Say P and Q share an edge and P owns it: removing
            // P clears Q's slot and makes Q the owner, and removing Q then takes the branch below
            // and erases the key.
            if (at != edges_.end() && at->second.polygon == polygon) at->second = EdgeOwner{neighbour, k};
          }
        neighbour = kNone;
      } else if (at != edges_.end() && at->second.polygon == polygon) {
        edges_.erase(at);
      }
    });
  }

  // Each join is counted from both sides, so two squares sharing one edge give 2.
  size_t Links() const {
    size_t count = 0;
    for (uint32_t neighbour : neighbours_) count += neighbour != kNone ? 1 : 0;
    return count;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  template <typename Visit>
  static void ForEachEdge(const NavigationTileBlob& blob, uint32_t firstPolygon, Visit&& visit) {
    const NavigationTileLayout layout = blob.Layout();
    const auto* header = reinterpret_cast<const NavigationTileHeader*>(blob.data());
    const auto* polygons = reinterpret_cast<const NavigationPolygon*>(blob.data() + layout.Polygons);
    const auto* vertices = reinterpret_cast<const float*>(blob.data() + layout.Vertices);
    for (int32_t p = 0; p < header->PolygonCount; ++p) {
      const NavigationPolygon& polygon = polygons[p];
      for (uint32_t e = 0; e < polygon.VertexCount; ++e) {
        const float* va = vertices + 3 * polygon.Vertices[e];
        // The modulo closes the polygon: with four vertices, edge 3 runs from vertex 3 back to
        // vertex 0.
        const float* vb = vertices + 3 * polygon.Vertices[(e + 1) % polygon.VertexCount];
        // Two neighbours may run along their shared edge in opposite directions. Ordering the
        // endpoints by their bytes gives both the same key; this is not numeric order, but it only
        // has to be consistent.
        if (std::memcmp(va, vb, 12) > 0) std::swap(va, vb);
        EdgeKey key;
        std::memcpy(key.a, va, 12);
        std::memcpy(key.b, vb, 12);
        visit(firstPolygon + static_cast<uint32_t>(p), e, key);
      }
    }
  }

  std::unordered_map<EdgeKey, EdgeOwner, EdgeKeyHash, std::equal_to<EdgeKey>,
                     PeerAllocator<std::pair<const EdgeKey, EdgeOwner>>>
      edges_;
  std::vector<uint32_t, PeerAllocator<uint32_t>> neighbours_;
};

size_t ExactLinkAndUnlink(const std::vector<NavigationTileBlob>& tiles) {
  // Tile i owns the polygon numbers from i * 64 on, so tile 3 has 192 to 255. A tile with more
  // than 64 polygons would run into the next one's numbers.
  const uint32_t perTile = kSquaresPerSide * kSquaresPerSide;
  ExactEdgeLinker linker(tiles.size() * perTile);
  for (size_t i = 0; i < tiles.size(); ++i) linker.AddTile(tiles[i], static_cast<uint32_t>(i) * perTile);
  const size_t links = linker.Links();
  for (size_t i = 0; i < tiles.size(); ++i) linker.RemoveTile(tiles[i], static_cast<uint32_t>(i) * perTile);
  // The second count is 0 once every join has been cleared; adding it makes the result depend on
  // the removal too.
  return links + linker.Links();
}

void BM_NavigationAddRemoveTiles(benchmark::State& state) {
  InstallHooks();
  const int32_t side = static_cast<int32_t>(state.range(0));
  // A copy, since AddAndRemoveTiles hands the mesh writable tile data and the cached grid should
  // stay as built.
  std::vector<NavigationTileBlob> tiles = Grid(side);
  size_t engineLinks = 0, peerLinks = 0;
  RunPaired(state, "unordered_map", static_cast<double>(tiles.size()),
            [&] { engineLinks = AddAndRemoveTiles(tiles); }, [&] { peerLinks = ExactLinkAndUnlink(tiles); });
  benchmark::DoNotOptimize(engineLinks);
  benchmark::DoNotOptimize(peerLinks);
  state.counters["link_capacity"] = static_cast<double>(engineLinks);
  state.counters["exact_links"] = static_cast<double>(peerLinks);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tiles.size()));
}
BENCHMARK(BM_NavigationAddRemoveTiles)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// Time per tile at 1,024 tiles over the time per tile at 256, taken in turn in every iteration.
void BM_NavigationTileScaling(benchmark::State& state) {
  InstallHooks();
  std::vector<NavigationTileBlob> small = Grid(16), large = Grid(32);
  double smallTime = 0, largeTime = 0;
  // Both sizes are timed in every iteration, so a slow drift in machine speed affects them alike.
  for (auto _ : state) {
    largeTime += TimeNanoseconds([&] { benchmark::DoNotOptimize(AddAndRemoveTiles(large)); });
    smallTime += TimeNanoseconds([&] { benchmark::DoNotOptimize(AddAndRemoveTiles(small)); });
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_tile_1024"] = largeTime / (1024.0 * iterations);
  state.counters["ns_per_tile_256"] = smallTime / (256.0 * iterations);
  // 1 means that the time grows in step with the tile count. Fully quadratic growth would take 16
  // times as long for 4 times the tiles and show as 4.
  state.counters["x_256_tiles"] = smallTime > 0 ? (largeTime / 1024.0) / (smallTime / 256.0) : 0;
}
BENCHMARK(BM_NavigationTileScaling)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
