// The ground cover's costs. First the renderer's per-frame work for a camera sweeping back and forth across a
// 32 x 32-block terrain (the window of 7 x 7 blocks around it found or made, culled, and the blocks
// it left dropped; one iteration is one whole sweep of 512 frames), with its cache maps on the
// pooled node allocator against the same renderer on std::map with the general allocator. Blocks
// yield no mesh, so the frame is the cache work alone; after a warm-up sweep the allocator calls per
// frame are counted (0 for the pooled renderer).
// Then the store's gradient noise over 10^6 points against libnoise's GradientCoherentNoise3D at
// z = 0 (best quality: the same quintic fade), and one fully covered 16 x 16-cell block of a
// billboard kind built into a mesh, in vertices per second, against std::memcpy of the same output
// bytes.
#include <libnoise/noisegen.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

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
#include "foundation/math/gradient_noise.h"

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

constexpr int32_t kNoisePoints = 1000000;

float NoiseX(int32_t i) { return static_cast<float>(i) * 0.0137f; }
float NoiseY(int32_t i) { return static_cast<float>(i % 1000) * 0.0291f + 0.37f; }

void BM_GradientNoise2D(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t i = 0; i < kNoisePoints; ++i) sum += GradientNoise2D(NoiseX(i), NoiseY(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNoisePoints);
}
BENCHMARK(BM_GradientNoise2D)->Unit(benchmark::kMillisecond);

void BM_LibnoiseGradientCoherentNoise3D(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0.0;
    for (int32_t i = 0; i < kNoisePoints; ++i) {
      sum += noise::GradientCoherentNoise3D(NoiseX(i), NoiseY(i), 0.0, 0, noise::QUALITY_BEST);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNoisePoints);
}
BENCHMARK(BM_LibnoiseGradientCoherentNoise3D)->Unit(benchmark::kMillisecond);

class SlopedOwner final : public TerrainDetailOwner {
 public:
  void NotifyChanged(uint32_t) override {}
  float GetInterpolatedHeight(float u, float v) const override { return 3.0f * u + v; }
  Float3 GetInterpolatedNormal(float, float) const override { return {0.0f, 1.0f, 0.0f}; }
  int32_t GetReportObjectId() const override { return 0; }
};

// One block of 16 x 16 cells, every cell of cover 8, one billboard kind with the upright quad.
struct CoveredBlock {
  CoveredBlock() : store(&owner, nullptr) {
    Scene();  // the object system with meshes
    store.kinds.PushBack(DetailKind());
    store.kinds[0].shape = kDetailShapeBillboard;
    ResizeArrayElements(store.kindMeshes, 1, kMemoryTagDefault);
    DetailKindMesh& quad = store.kindMeshes[0];
    const Float3 positions[4] = {{-0.5f, 0, 0}, {-0.5f, 1, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}};
    const Float2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t i = 0; i < 4; ++i) {
      quad.positions.PushBack(positions[i]);
      quad.normals.PushBack(Float3{0, 1, 0});
      quad.texcoords.PushBack(uvs[i]);
      quad.colours.PushBack(Rgba8Color{0xFF, 0xFF, 0xFF, 0xFF});
    }
    for (uint16_t index : indices) quad.indices.PushBack(index);
    store.changed = 0;
    store.SetResolution(1, 16);
    std::vector<int32_t> cover(256, 8);
    store.SetCover(0, 0, 16, 16, 0, cover.data(), cover.size());
    Mesh* mesh = Build();
    vertices = mesh->GetVertexCount();
    indexCount = mesh->GetSubMesh(0).indexCount;
    DestroyObjectNow(mesh);
    // Positions, normals, colours, two texture sets and the corner records; then the indices.
    bytes = static_cast<size_t>(vertices) * (12 + 12 + 4 + 8 + 8 + 16) + static_cast<size_t>(indexCount) * 2;
  }
  Mesh* Build() { return store.BuildBlockMesh(0, 0, 256.0f, 20.0f, 256.0f, kDetailShapeBillboard, 1.0f); }

  SlopedOwner owner;
  TerrainDetailStore store;
  uint32_t vertices = 0;
  uint32_t indexCount = 0;
  size_t bytes = 0;
};

CoveredBlock& Block() {
  static CoveredBlock* block = new CoveredBlock();
  return *block;
}

void BM_BuildBlockMesh(benchmark::State& state) {
  CoveredBlock& block = Block();
  for (auto _ : state) {
    Mesh* mesh = block.Build();
    benchmark::DoNotOptimize(mesh);
    DestroyObjectNow(mesh);
  }
  state.SetItemsProcessed(state.iterations() * block.vertices);
  state.counters["vertices"] = block.vertices;
}
BENCHMARK(BM_BuildBlockMesh)->Unit(benchmark::kMicrosecond);

void BM_BlockMeshBytesMemcpy(benchmark::State& state) {
  CoveredBlock& block = Block();
  std::vector<uint8_t> from(block.bytes, 1), to(block.bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), block.bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block.vertices);
}
BENCHMARK(BM_BlockMeshBytesMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_DetailRenderPooled", "BM_DetailRenderStdMap"},
                        {"BM_GradientNoise2D", "BM_LibnoiseGradientCoherentNoise3D"},
                        {"BM_BuildBlockMesh", "BM_BlockMeshBytesMemcpy"}});
}
