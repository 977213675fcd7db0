// Binding the renderer references of four scenes (25,000 each) into the visibility renderer table,
// as the scene renderer set does at a rebuild, against a memcpy of the same 100,000 ids.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "render/lighting/visibility/visibility_data.h"

namespace {

// Builds four scenes with known renderer ids once, then times two ways of filling the same table:
// CopySceneVisibilityRenderers scene by scene, and a single memcpy of the ids laid end to end.
// Both benchmarks share the scenes and the table through Shared(), and the bind benchmark compares
// its result with the flat copy after its loop.
constexpr int32_t kScenes = 4;
constexpr int32_t kPerScene = 25000;

struct Scenes {
  VisibilityDataAsset asset{kMemoryTagDefault, 0};
  std::vector<SceneVisibilitySettings*> settings;
  DynamicArray<GlobalObjectId> table;
  std::vector<GlobalObjectId> flat;

  Scenes() {
    for (int32_t s = 0; s < kScenes; ++s) {
      const SceneVisibilityKey key{{static_cast<uint32_t>(s), 7, 7, 7}};
      // The record and the scene carry the same key, and the record gives the scene's first slot
      // and its count. Scene 2 starts at slot 50,000, where its first id is 51,000.
      asset.records.PushBack({s * kPerScene, kPerScene, 0, 0, key});
      auto* scene = new SceneVisibilitySettings(kMemoryTagDefault, 0);
      scene->key = key;
      if (!ResizeArrayElements(scene->renderers, kPerScene, kMemoryTagDefault)) std::abort();
      for (int32_t i = 0; i < kPerScene; ++i) {
        scene->renderers[static_cast<size_t>(i)] = 1000 + s * kPerScene + i;
        flat.push_back(scene->renderers[static_cast<size_t>(i)]);
      }
      settings.push_back(scene);
    }
    table.tag = kMemoryTagDefault;
    if (!ResizeArrayElements(table, static_cast<size_t>(asset.GetTotalRendererCount()), kMemoryTagDefault)) {
      std::abort();
    }
  }
};

Scenes& Shared() {
  // Allocated once and not deleted, so no destructor of the scenes runs at program exit.
  static Scenes* scenes = new Scenes();
  return *scenes;
}

void BM_BindSceneRenderers(benchmark::State& state) {
  Scenes& scenes = Shared();
  for (auto _ : state) {
    for (SceneVisibilitySettings* scene : scenes.settings) CopySceneVisibilityRenderers(*scene, scenes.asset, scenes.table);
    benchmark::DoNotOptimize(scenes.table.data);
    benchmark::ClobberMemory();
  }
  // Checked outside the timed loop: every id must sit where the flat array has it, or the program
  // aborts rather than report a time.
  if (std::memcmp(scenes.table.data, scenes.flat.data(), scenes.flat.size() * sizeof(GlobalObjectId)) != 0) std::abort();
  state.SetItemsProcessed(state.iterations() * kScenes * kPerScene);
}
BENCHMARK(BM_BindSceneRenderers);

void BM_MemcpyIds(benchmark::State& state) {
  Scenes& scenes = Shared();
  for (auto _ : state) {
    std::memcpy(scenes.table.data, scenes.flat.data(), scenes.flat.size() * sizeof(GlobalObjectId));
    benchmark::DoNotOptimize(scenes.table.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kScenes * kPerScene);
}
BENCHMARK(BM_MemcpyIds);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_BindSceneRenderers", "BM_MemcpyIds"}});
}
