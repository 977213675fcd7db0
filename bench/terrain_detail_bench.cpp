// The ground-cover renderer's per-frame work for a camera sweeping back and forth across a
// 32 x 32-block terrain (the window of 7 x 7 blocks around it found or made, culled, and the blocks
// it left dropped; one iteration is one whole sweep of 512 frames), with its cache maps on the
// pooled node allocator against the same renderer on std::map with the general allocator. Blocks
// yield no mesh, so the frame is the cache work alone; after a warm-up sweep the allocator calls per
// frame are counted (0 for the pooled renderer).
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/detail_renderer.h"

namespace {

constexpr int32_t kBlocks = 32;
constexpr float kSide = 256.0f;
constexpr float kReach = 20.0f;  // 3 blocks either way
constexpr int32_t kSweepFrames = 512;

// Every block has cover; none yields a mesh.
class NoMeshBuilder final : public TerrainDetailMeshBuilder {
 public:
  bool IsBlockEmpty(const TerrainDetailStore&, int32_t, int32_t) override { return false; }
  Mesh* BuildBlockMesh(TerrainDetailStore&, int32_t, int32_t, const Float3&, int32_t, float) override {
    return nullptr;
  }
  void RefreshKindsIfChanged(TerrainDetailStore&) override {}
};

struct DetailScene {
  DetailScene() {
    DefineCameraClass();
    DefineShaderClass();
    DefineMaterialClass();
    DefineMeshClass();
    StartObjectSystem(&RegisterTerrainClasses);
    SetTerrainDetailMeshBuilder(&builder);
    asset = static_cast<TerrainAsset*>(CreateObjectOfType(&TerrainAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->heightmap.SetResolution(33);
    asset->heightmap.SetSize({kSide, 20.0f, kSide});
    asset->detailDatabase.blocksPerSide = kBlocks;
    Entity* entity = CreateEntityWithComponents(CoreString("eye"), "TransformComponent", "Camera", nullptr);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    transform = GetTransformOfEntity(entity);
    transform->SetWorldRotation(Quat{-0.38268343f, 0.0f, 0.0f, 0.92387953f});
  }
  // Back and forth along the diagonal and across, never standing still.
  void PlaceAt(int32_t frame) {
    const float t = static_cast<float>(frame % kSweepFrames) / kSweepFrames;
    const float s = 0.5f - 0.5f * std::cos(6.2831853f * t);
    transform->SetWorldPosition({s * kSide, 8.0f, (0.25f + 0.5f * std::sin(6.2831853f * t * 3.0f) * 0.5f + 0.25f * s) * kSide});
  }

  NoMeshBuilder builder;
  TerrainAsset* asset = nullptr;
  Camera* camera = nullptr;
  TransformComponent* transform = nullptr;
};

DetailScene& Scene() {
  static DetailScene* scene = new DetailScene();
  return *scene;
}

template <class Renderer>
void RunSweep(benchmark::State& state) {
  DetailScene& scene = Scene();
  Renderer renderer(*scene.asset, Float3{0.0f, 0.0f, 0.0f});
  for (int32_t frame = 0; frame < kSweepFrames; ++frame) {
    scene.PlaceAt(frame);
    renderer.Render(*scene.camera, kReach, 0, 1.0f, true);
  }
  // One iteration is the whole sweep, so that both cases render the same frames.
  int64_t frames = 0;
  size_t allocations = 0;
  for (auto _ : state) {
    for (int32_t frame = 0; frame < kSweepFrames; ++frame) {
      scene.PlaceAt(frame);
      const size_t before = GetEngineAllocationCount();
      renderer.Render(*scene.camera, kReach, 0, 1.0f, true);
      allocations += GetEngineAllocationCount() - before;
      ++frames;
    }
  }
  state.counters["allocations_per_frame"] = frames > 0 ? static_cast<double>(allocations) / frames : 0.0;
  size_t cached = 0;
  for (const auto& map : renderer.meshCaches) cached += map.size();
  state.counters["cached_entries"] = static_cast<double>(cached);
}

void BM_DetailRenderPooled(benchmark::State& state) { RunSweep<DetailRenderer>(state); }
BENCHMARK(BM_DetailRenderPooled)->Unit(benchmark::kMillisecond);

void BM_DetailRenderStdMap(benchmark::State& state) { RunSweep<DetailRendererOver<std::allocator>>(state); }
BENCHMARK(BM_DetailRenderStdMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_DetailRenderPooled", "BM_DetailRenderStdMap"}});
}
