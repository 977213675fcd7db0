// Mesh-tree culling: 10^5 trees on a 1025 x 1025 terrain seen by a camera moving round a loop,
// walked through the tree hierarchy (far leaves drawn as one billboard batch each, built when a leaf
// comes into view and re-sorted only when the camera enters another region around it) against a
// brute-force loop that tests every tree's distance and box against the same frustum. Counters:
// batch draws per frame (one per visible leaf), re-sorts per frame on region changes and batches
// built per frame.
#include <cmath>
#include <unordered_map>
#include <utility>

#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_renderer.h"
#include "terrain/tests/rendering/tree_test_support.h"

namespace {

constexpr int32_t kTrees = 100000;
constexpr float kTerrainSide = 1024.0f;  // 1025 x 1025 samples, one unit apart
constexpr int32_t kPathSteps = 512;
constexpr float kBillboardDistance = 60.0f;
constexpr float kCullDistance = 400.0f;

float HeightAt(float x, float z) { return 0.3f + 0.1f * std::sin(x * 7.0f) * std::cos(z * 5.0f); }

struct TreeScene {
  TreeScene() {
    DefineMeshClass();
    StartObjectSystem(&RegisterTerrainClasses);
    ResizeArrayElements(database.prototypeRenderData, 1, kMemoryTagDefault);
    MakeMeshTreePrototype(database.prototypeRenderData[0], 2.0f, 4.0f, 2.0f);
    ResizeArrayElements(database.instances, kTrees, kMemoryTagDefault);
    uint32_t seed = 12345u;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (PlacedTree& tree : database.instances) {
      const float x = next(), z = next();
      tree.position = {x, HeightAt(x, z), z};
      tree.horizontalScale = 0.8f + 0.4f * next();
      tree.verticalScale = tree.horizontalScale;
      tree.color = {255, 255, 255, 255};
      tree.shadeColor = {200, 220, 200, 255};
    }
    placement.database = &database;
    placement.terrainSize = {kTerrainSide, 100.0f, kTerrainSide};
  }
  ~TreeScene() { StopObjectSystem(); }
  // A camera circling the middle, looking along its path with a 90-degree view.
  void ViewAt(int32_t step, Float3& camera, Plane planes[6]) const {
    const float angle = 6.2831853f * static_cast<float>(step) / kPathSteps;
    camera = {512.0f + 300.0f * std::cos(angle), 50.0f, 512.0f + 300.0f * std::sin(angle)};
    const Float3 forward{-std::sin(angle), 0.0f, std::cos(angle)};
    const Float3 right{forward.z, 0.0f, -forward.x};
    const float h = 0.70710678f;
    auto plane = [&camera](Float3 n) { return Plane{n, -Dot(n, camera)}; };
    planes[0] = plane({(forward.x + right.x) * h, 0.0f, (forward.z + right.z) * h});
    planes[1] = plane({(forward.x - right.x) * h, 0.0f, (forward.z - right.z) * h});
    planes[2] = plane({0.0f, 1.0f, 0.0f});
    planes[2].distance = 1000.0f;
    planes[3] = plane({0.0f, -1.0f, 0.0f});
    planes[3].distance = 1000.0f;
    planes[4] = plane(forward);
    planes[4].distance += 10.0f;  // a little behind the eye, as a near plane's box test allows
    planes[5] = plane({-forward.x, 0.0f, -forward.z});
    planes[5].distance += kCullDistance;
  }

  TreeDatabase database{nullptr};
  TreePlacement placement;
};

// The renderer's pass, with what changed in it counted from the outside.
struct CountedPasses {
  explicit CountedPasses(const TreePlacement& where) : renderer(where, 0) { nearBillboards.tag = kMemoryTagDefault; }
  ~CountedPasses() { nearBillboards.FreeStorage(); }
  void Pass(const TreeCullView& view) {
    before.clear();
    for (TreeHierarchyNode* leaf : renderer.visibleLeaves) before[leaf] = {leaf->batchMesh, leaf->sortRegion};
    renderer.CullMeshTrees(view, 0, nearBillboards);
    for (TreeHierarchyNode* leaf : renderer.visibleLeaves) {
      auto seen = before.find(leaf);
      if (seen == before.end() || seen->second.first != leaf->batchMesh) {
        ++built;
        ++resorts;
      } else if (seen->second.second != leaf->sortRegion) {
        ++resorts;
      }
    }
    draws += static_cast<int64_t>(renderer.visibleLeaves.size);
  }
  TreeRenderer renderer;
  DynamicArray<uint32_t> nearBillboards;
  std::unordered_map<TreeHierarchyNode*, std::pair<Mesh*, int32_t>> before;
  int64_t built = 0, resorts = 0, draws = 0;
};

TreeScene& Scene() {
  static TreeScene* scene = new TreeScene();
  return *scene;
}

void BM_TreeHierarchyCull(benchmark::State& state) {
  TreeScene& scene = Scene();
  CountedPasses cull(scene.placement);
  Plane planes[6];
  TreeCullView view;
  view.planes = planes;
  view.billboardDistanceSq = kBillboardDistance * kBillboardDistance;
  view.maxDistanceSq = kCullDistance * kCullDistance;
  // One lap first: every batch the loop needs exists, so the timed frames show the steady state.
  for (int32_t step = 0; step < kPathSteps; ++step) {
    scene.ViewAt(step, view.camera, planes);
    cull.Pass(view);
  }
  cull.built = cull.resorts = cull.draws = 0;
  int64_t frames = 0;
  int32_t step = 0;
  for (auto _ : state) {
    scene.ViewAt(step, view.camera, planes);
    step = (step + 1) % kPathSteps;
    cull.Pass(view);
    ++frames;
    benchmark::DoNotOptimize(cull.renderer.meshCandidates.size);
  }
  state.counters["batch_draws_per_frame"] = static_cast<double>(cull.draws) / static_cast<double>(frames);
  state.counters["resorts_per_frame"] = static_cast<double>(cull.resorts) / static_cast<double>(frames);
  state.counters["batches_built_per_frame"] = static_cast<double>(cull.built) / static_cast<double>(frames);
  state.counters["mesh_candidates"] = static_cast<double>(cull.renderer.meshCandidates.size);
  state.counters["near_billboards"] = static_cast<double>(cull.nearBillboards.size);
}
BENCHMARK(BM_TreeHierarchyCull)->Unit(benchmark::kMicrosecond);

// Every tree on its own: its distance, then its box against the frustum.
void BM_BruteForceTreeCull(benchmark::State& state) {
  TreeScene& scene = Scene();
  Plane planes[6];
  Float3 camera;
  int32_t step = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    scene.ViewAt(step, camera, planes);
    step = (step + 1) % kPathSteps;
    drawn = 0;
    for (PlacedTree& tree : scene.database.instances) {
      const Float3 w = scene.placement.WorldPosition(tree);
      const float dx = w.x - camera.x, dz = w.z - camera.z;
      const float d2 = dx * dx + dz * dz;
      tree.cameraDistanceSq = d2;
      if (d2 >= kCullDistance * kCullDistance) continue;
      MinMaxBox box;
      if (!scene.placement.WorldBox(tree, box)) continue;
      const Float3 centre{(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                          (box.minimum.z + box.maximum.z) * 0.5f};
      const Float3 half{box.maximum.x - centre.x, box.maximum.y - centre.y, box.maximum.z - centre.z};
      if (IntersectAABBFrustum(AABB{centre, half}, planes)) ++drawn;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["trees_drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_BruteForceTreeCull)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_TreeHierarchyCull", "BM_BruteForceTreeCull"}});
}
