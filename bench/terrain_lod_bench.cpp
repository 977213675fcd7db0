// Terrain level of detail: select, restrict and draw (with each drawn patch's buffers brought up to
// date, as its draw item does) on a 4097 x 4097 terrain (levels 8, 87,381 nodes) for a camera that
// moves round a loop, against a plain recursive distance-only quadtree walk over the same nodes
// written here. After the warm-up loop the device buffer creations per second are counted (they
// should be about 0: the drawn set only moves buffers between patches and the free list).
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/null_render_device.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"

namespace {

constexpr int32_t kResolution = 4097;
// A slow loop: about 7 world units a frame on a 4000-unit terrain.
constexpr int32_t kPathSteps = 1024;

class CountingDevice final : public NullRenderDevice {
 public:
  DeviceBuffer* CreateVertexBuffer() override {
    ++vertexBuffersMade;
    return NullRenderDevice::CreateVertexBuffer();
  }
  void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data,
                    int32_t dataStaysValid) override {
    ++buffersFilled;
    NullRenderDevice::UpdateBuffer(buffer, usage, hint, size, data, dataStaysValid);
  }
  int64_t vertexBuffersMade = 0;
  int64_t buffersFilled = 0;
};

struct LodScene {
  LodScene() {
    void* memory = AllocateTagged(sizeof(TerrainAsset), 16, kMemoryTagDefault, 0, __FILE__, __LINE__);
    asset = new (memory) TerrainAsset(kMemoryTagDefault, 0);
    Heightmap& map = asset->heightmap;
    map.SetResolution(kResolution);
    map.SetSize({4000.0f, 600.0f, 4000.0f});
    std::vector<float> values(static_cast<size_t>(kResolution) * kResolution);
    for (int32_t z = 0; z < kResolution; ++z) {
      for (int32_t x = 0; x < kResolution; ++x) {
        values[static_cast<size_t>(z) * kResolution + x] =
            0.5f + 0.3f * std::sin(x * 0.004f) * std::cos(z * 0.0031f) + 0.05f * std::sin(x * 0.05f + z * 0.03f);
      }
    }
    map.WriteHeightRect(0, 0, kResolution, kResolution, values.data(), false);
    renderer = new PatchRenderer(asset, {0, 0, 0}, &device);
  }
  ~LodScene() {
    delete renderer;
    asset->~TerrainAsset();
    FreeTagged(asset, kMemoryTagDefault);
  }
  PatchLodView ViewAt(int32_t step) const {
    const float angle = 6.2831853f * static_cast<float>(step) / kPathSteps;
    return {{2000.0f + 1200.0f * std::cos(angle), 120.0f, 2000.0f + 1200.0f * std::sin(angle)}, 1080.0f, 60.0f};
  }

  CountingDevice device;
  TerrainAsset* asset = nullptr;
  PatchRenderer* renderer = nullptr;
};

void PrepareOnSubmit(const PatchDrawRecord&, PatchRenderer& renderer, PatchNode& node, Material*, const Float3&) {
  renderer.PrepareNodeBuffers(node);
}

// The peer: split while the distance to the box is below k times the box's size.
int32_t PlainWalk(const std::vector<AABB>& boxes, const PatchRenderer& layout, int32_t x, int32_t z, int32_t level,
                  const Float3& camera, float k) {
  const int32_t side = 1 << (layout.levels - level);
  const AABB& box = boxes[static_cast<size_t>(layout.GetNodeIndex(x, z, level))];
  (void)side;
  const float dx = std::fabs(camera.x - box.center.x) - box.extent.x;
  const float dy = std::fabs(camera.y - box.center.y) - box.extent.y;
  const float dz = std::fabs(camera.z - box.center.z) - box.extent.z;
  const float d = std::sqrt((dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0) + (dz > 0 ? dz * dz : 0));
  if (level == 0 || d > k * box.extent.x) return 1;
  int32_t leaves = 0;
  for (int32_t i = 0; i < 4; ++i) leaves += PlainWalk(boxes, layout, 2 * x + (i & 1), 2 * z + (i >> 1), level - 1, camera, k);
  return leaves;
}

LodScene& Scene() {
  static LodScene* scene = new LodScene();
  return *scene;
}

void BM_TerrainLod(benchmark::State& state) {
  LodScene& scene = Scene();
  PatchDrawRecord record;
  record.submit = &PrepareOnSubmit;
  // Warm-up: one whole loop, so every patch the path draws has been seen once.
  for (int32_t step = 0; step < kPathSteps; ++step) {
    scene.renderer->SelectLevels(scene.ViewAt(step), 0, 4.0f, 100.0f);
    scene.renderer->RestrictAcrossNeighbours();
    scene.renderer->Draw(record);
  }
  const int64_t madeBefore = scene.device.vertexBuffersMade;
  const int64_t filledBefore = scene.device.buffersFilled;
  const size_t allocationsBefore = GetEngineAllocationCount();
  const double start = ProcessCpuNanoseconds();
  int32_t step = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    scene.renderer->SelectLevels(scene.ViewAt(step), 0, 4.0f, 100.0f);
    scene.renderer->RestrictAcrossNeighbours();
    scene.renderer->Draw(record);
    step = (step + 1) % kPathSteps;
    ++frames;
  }
  const double seconds = (ProcessCpuNanoseconds() - start) * 1e-9;
  const size_t allocations = GetEngineAllocationCount() - allocationsBefore;
  const double made = static_cast<double>(scene.device.vertexBuffersMade - madeBefore);
  state.counters["buffer_creations_per_s"] = seconds > 0 ? made / seconds : 0;
  state.counters["fills_per_frame"] =
      frames > 0 ? static_cast<double>(scene.device.buffersFilled - filledBefore) / frames : 0;
  state.counters["allocations_per_frame"] = frames > 0 ? static_cast<double>(allocations) / frames : 0;
  state.counters["nodes"] = static_cast<double>(scene.renderer->nodes.size);
  int32_t drawn = 0;
  for (const PatchNode& node : scene.renderer->nodes) drawn += node.state == kPatchNodeDrawn ? 1 : 0;
  state.counters["leaves"] = drawn;
}
BENCHMARK(BM_TerrainLod)->Unit(benchmark::kMicrosecond);

// The same three passes without buffer preparation: the tree work alone.
void BM_TerrainLodTreeOnly(benchmark::State& state) {
  LodScene& scene = Scene();
  const PatchDrawRecord record;
  int32_t step = 0;
  for (auto _ : state) {
    scene.renderer->SelectLevels(scene.ViewAt(step), 0, 4.0f, 100.0f);
    scene.renderer->RestrictAcrossNeighbours();
    scene.renderer->Draw(record);
    step = (step + 1) % kPathSteps;
  }
}
BENCHMARK(BM_TerrainLodTreeOnly)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadtreeWalk(benchmark::State& state) {
  LodScene& scene = Scene();
  std::vector<AABB> boxes;
  for (const PatchNode& node : scene.renderer->nodes) boxes.push_back(node.bounds);
  // The peer's split distance is chosen so that it draws as many leaves as selection does at the
  // start of the path.
  scene.renderer->SelectLevels(scene.ViewAt(0), 0, 4.0f, 100.0f);
  scene.renderer->RestrictAcrossNeighbours();
  int32_t drawn = 0;
  for (const PatchNode& node : scene.renderer->nodes) drawn += node.state == kPatchNodeDrawn ? 1 : 0;
  float low = 0.01f, high = 1000.0f;
  for (int i = 0; i < 40; ++i) {
    const float k = std::sqrt(low * high);
    const int32_t leaves = PlainWalk(boxes, *scene.renderer, 0, 0, scene.renderer->levels, scene.ViewAt(0).position, k);
    (leaves < drawn ? low : high) = k;
  }
  const float k = std::sqrt(low * high);
  int32_t step = 0;
  int64_t leaves = 0;
  for (auto _ : state) {
    leaves += PlainWalk(boxes, *scene.renderer, 0, 0, scene.renderer->levels, scene.ViewAt(step).position, k);
    step = (step + 1) % kPathSteps;
  }
  benchmark::DoNotOptimize(leaves);
  state.counters["leaves"] = static_cast<double>(PlainWalk(boxes, *scene.renderer, 0, 0, scene.renderer->levels,
                                                           scene.ViewAt(0).position, k));
}
BENCHMARK(BM_PlainQuadtreeWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, {{"BM_TerrainLod", "BM_PlainQuadtreeWalk"}, {"BM_TerrainLodTreeOnly", "BM_PlainQuadtreeWalk"}}); }
