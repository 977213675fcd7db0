// Terrain level of detail: select, restrict and draw (with each drawn patch's buffers brought up to
// date, as its draw item does) on a 4097 x 4097 terrain (levels 8, 87,381 nodes) for a camera that
// moves round a loop, against plain code written here of the same work: a recursive distance-only
// quadtree walk over the same nodes into an array of node states, followed by the restriction and
// the stitch masks any crack-free drawn set needs, and for the whole frame the fill of the vertices
// of the same patches the engine fills at that step of the loop (a patch coming into view must be
// filled whatever selects it); the tree passes alone (no buffers) against the restricted walk
// alone. After the warm-up loop the device buffer
// creations per second are counted (they should be about 0: the drawn set only moves buffers
// between patches and the free list).
// The terrain manager's per-camera pass (16 adjoining terrains of 129 x 129, 4 moving cameras, the
// patch draws submitted to the cameras' one-frame lists) is measured against the same renderers'
// select, restrict and draw called directly with the same draw record.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/frame_clock.h"
#include "bench/bench_support.h"
#include "foundation/system/platform_services.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture_classes.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_manager.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/terrain_patch_render_object.h"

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
  // One frame on the path: the levels selected for the view at step, restricted across neighbours,
  // then drawn through record.
  void DrawFrame(int32_t step, const PatchDrawRecord& record) {
    renderer->SelectLevels(ViewAt(step), 0, 4.0f, 100.0f);
    renderer->RestrictAcrossNeighbours();
    renderer->Draw(record);
  }
  // The leaves the last selection draws.
  int32_t DrawnLeaves() const {
    int32_t drawn = 0;
    for (const PatchNode& node : renderer->nodes) drawn += node.state == kPatchNodeDrawn ? 1 : 0;
    return drawn;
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

// A patch of the tree: its place and level.
struct PatchRef {
  int32_t x, z, level;
};

// The peer of the tree passes: the same distance walk over a plain array of node states, then what a
// drawn set needs to be free of cracks whatever selects it: no two neighbouring leaves more than one
// level apart (a leaf beside a coarser area has that area split down to one level above it) and each
// leaf's stitch mask (bit 2^i set unless the neighbour in direction i, 0 x - 1, 1 x + 1, 2 z + 1,
// 3 z - 1, lies inside the terrain and is covered by a coarser leaf).
struct PlainRestrictedTree {
  enum : uint8_t { kNone, kSplit, kLeaf };
  PlainRestrictedTree(const PatchRenderer& layout, const std::vector<AABB>& nodeBoxes, float splitFactor)
      : boxes(nodeBoxes), levels(layout.levels), k(splitFactor) {
    for (int32_t level = 0, count = 0; level <= levels; ++level) {
      offsets[level] = count;
      count += (1 << (levels - level)) * (1 << (levels - level));
    }
    state.assign(boxes.size(), kNone);
  }
  int32_t Index(int32_t x, int32_t z, int32_t level) const { return offsets[level] + z * (1 << (levels - level)) + x; }
  void Mark(int32_t index, uint8_t value) {
    if (state[static_cast<size_t>(index)] == kNone) marked.push_back(index);
    state[static_cast<size_t>(index)] = value;
  }
  void Walk(int32_t x, int32_t z, int32_t level, const Float3& camera) {
    const int32_t index = Index(x, z, level);
    const AABB& box = boxes[static_cast<size_t>(index)];
    const float dx = std::fabs(camera.x - box.center.x) - box.extent.x;
    const float dy = std::fabs(camera.y - box.center.y) - box.extent.y;
    const float dz = std::fabs(camera.z - box.center.z) - box.extent.z;
    const float d = std::sqrt((dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0) + (dz > 0 ? dz * dz : 0));
    if (level == 0 || d > k * box.extent.x) {
      Mark(index, kLeaf);
      leaves.push_back({x, z, level});
      return;
    }
    Mark(index, kSplit);
    for (int32_t i = 0; i < 4; ++i) Walk(2 * x + (i & 1), 2 * z + (i >> 1), level - 1, camera);
  }
  // Gives the node a state by splitting its parent (forced first when it has none).
  void Force(int32_t x, int32_t z, int32_t level) {
    if (state[static_cast<size_t>(Index(x, z, level))] != kNone || level == levels) return;
    const int32_t px = x >> 1, pz = z >> 1, parent = Index(px, pz, level + 1);
    if (state[static_cast<size_t>(parent)] == kNone) Force(px, pz, level + 1);
    if (state[static_cast<size_t>(parent)] != kLeaf) return;
    Mark(parent, kSplit);
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t cx = 2 * px + (i & 1), cz = 2 * pz + (i >> 1);
      Mark(Index(cx, cz, level), kLeaf);
      leaves.push_back({cx, cz, level});
    }
  }
  // The frame: walk, restrict every leaf (forced leaves too), then the masks of the leaves left.
  int32_t Frame(const Float3& camera) {
    for (int32_t index : marked) state[static_cast<size_t>(index)] = kNone;
    marked.clear();
    leaves.clear();
    masks.clear();
    Walk(0, 0, levels, camera);
    static constexpr int32_t kStepX[4] = {-1, 1, 0, 0};
    static constexpr int32_t kStepZ[4] = {0, 0, 1, -1};
    for (size_t i = 0; i < leaves.size(); ++i) {
      const PatchRef leaf = leaves[i];
      if (state[static_cast<size_t>(Index(leaf.x, leaf.z, leaf.level))] != kLeaf || leaf.level == levels) continue;
      const int32_t side = 1 << (levels - leaf.level);
      for (int32_t direction = 0; direction < 4; ++direction) {
        if ((Siblings(leaf) >> direction & 1) != 0) continue;
        const int32_t x = leaf.x + kStepX[direction], z = leaf.z + kStepZ[direction];
        if (x < 0 || z < 0 || x >= side || z >= side) continue;
        if (state[static_cast<size_t>(Index(x, z, leaf.level))] == kNone) Force(x >> 1, z >> 1, leaf.level + 1);
      }
    }
    int32_t drawn = 0;
    for (const PatchRef& leaf : leaves) {
      if (state[static_cast<size_t>(Index(leaf.x, leaf.z, leaf.level))] != kLeaf) continue;
      int32_t mask = Siblings(leaf);
      const int32_t side = 1 << (levels - leaf.level);
      for (int32_t direction = 0; direction < 4; ++direction) {
        if ((mask >> direction & 1) != 0) continue;
        const int32_t x = leaf.x + kStepX[direction], z = leaf.z + kStepZ[direction];
        const bool outside = x < 0 || z < 0 || x >= side || z >= side;
        if (outside || state[static_cast<size_t>(Index(x, z, leaf.level))] != kNone) mask |= 1 << direction;
      }
      masks.push_back(mask);
      ++drawn;
    }
    return drawn;
  }
  int32_t Siblings(const PatchRef& leaf) const {
    if (leaf.level == levels) return 0;
    return ((leaf.x & 1) != 0 ? 1 : 2) | ((leaf.z & 1) != 0 ? 8 : 4);
  }

  const std::vector<AABB>& boxes;
  int32_t levels;
  float k;
  int32_t offsets[15] = {};
  std::vector<uint8_t> state;
  std::vector<int32_t> marked;
  std::vector<PatchRef> leaves;
  std::vector<int32_t> masks;
};

// The patches whose vertices the engine fills at each step of the path (recorded over one loop after
// the warm-up loop; the loop repeats), so that the peer fills the same patches.
struct FillLog {
  std::vector<std::vector<PatchRef>> atStep = std::vector<std::vector<PatchRef>>(kPathSteps);
  int32_t step = 0;
  const CountingDevice* device = nullptr;
};

void RecordFillsOnSubmit(const PatchDrawRecord& record, PatchRenderer& renderer, PatchNode& node, Material*,
                         const Float3&) {
  auto* log = static_cast<FillLog*>(record.context);
  const int64_t before = log->device->buffersFilled;
  renderer.PrepareNodeBuffers(node);
  if (log->device->buffersFilled != before) {
    log->atStep[log->step].push_back({node.patchX, node.patchZ, node.patchLevel});
  }
}

// The peer's vertex fill of a patch, as any terrain renderer must fill a patch that comes into view:
// 17 x 17 vertices of position, normal (the 3 x 3 Sobel kernel of the samples, clamped at the edges)
// and texture coordinate from a plain copy of the same samples, copied into the patch's buffer.
struct PlainFill {
  explicit PlainFill(const LodScene& scene) {
    const Heightmap& map = scene.asset->heightmap;
    resolution = map.GetResolutionX();
    scale = map.GetScale();
    const DynamicArray<HeightSample>& heights = map.GetHeights();
    samples.assign(heights.data, heights.data + heights.size);  // x-major: column x holds z = 0 ..
  }
  float Height(int32_t x, int32_t z) const {
    x = x < 0 ? 0 : (x >= resolution ? resolution - 1 : x);
    z = z < 0 ? 0 : (z >= resolution ? resolution - 1 : z);
    return static_cast<float>(samples[static_cast<size_t>(x) * resolution + z]) * (scale.y / kHeightSampleScale);
  }
  void Fill(const PatchRef& patch) {
    const int32_t s = 1 << patch.level;
    const float toUv = 1.0f / static_cast<float>(resolution - 1);
    for (int32_t r = 0; r < kPatchSamplesPerSide; ++r) {
      for (int32_t c = 0; c < kPatchSamplesPerSide; ++c) {
        const int32_t x = (patch.x * 16 + r) * s, z = (patch.z * 16 + c) * s;
        float h[3][3];
        for (int32_t i = 0; i < 3; ++i) {
          for (int32_t j = 0; j < 3; ++j) h[i][j] = Height(x + i - 1, z + j - 1);
        }
        const float gx = ((h[2][0] + 2.0f * h[2][1] + h[2][2]) - (h[0][0] + 2.0f * h[0][1] + h[0][2])) / scale.x;
        const float gz = ((h[0][2] + 2.0f * h[1][2] + h[2][2]) - (h[0][0] + 2.0f * h[1][0] + h[2][0])) / scale.z;
        const float inverse = 1.0f / std::sqrt(gx * gx + 64.0f + gz * gz);
        float* v = &scratch[static_cast<size_t>(r * kPatchSamplesPerSide + c) * 8];
        v[0] = static_cast<float>(x) * scale.x;
        v[1] = h[1][1];
        v[2] = static_cast<float>(z) * scale.z;
        v[3] = -gx * inverse;
        v[4] = 8.0f * inverse;
        v[5] = -gz * inverse;
        v[6] = static_cast<float>(x) * toUv;
        v[7] = static_cast<float>(z) * toUv;
      }
    }
    std::memcpy(buffer, scratch, sizeof(scratch));
    ++fills;
  }

  int32_t resolution = 0;
  Float3 scale{};
  std::vector<HeightSample> samples;
  float scratch[kPatchSamplesPerSide * kPatchSamplesPerSide * 8];
  float buffer[kPatchSamplesPerSide * kPatchSamplesPerSide * 8];
  int64_t fills = 0;
};

// The peer's split distance: it draws as many leaves as selection does at the start of the path.
float MatchedSplitFactor(LodScene& scene, const std::vector<AABB>& boxes) {
  scene.renderer->SelectLevels(scene.ViewAt(0), 0, 4.0f, 100.0f);
  scene.renderer->RestrictAcrossNeighbours();
  const int32_t drawn = scene.DrawnLeaves();
  float low = 0.01f, high = 1000.0f;
  for (int i = 0; i < 40; ++i) {
    const float k = std::sqrt(low * high);
    const int32_t leaves = PlainWalk(boxes, *scene.renderer, 0, 0, scene.renderer->levels, scene.ViewAt(0).position, k);
    (leaves < drawn ? low : high) = k;
  }
  return std::sqrt(low * high);
}

std::vector<AABB> NodeBoxes(const LodScene& scene) {
  std::vector<AABB> boxes;
  for (const PatchNode& node : scene.renderer->nodes) boxes.push_back(node.bounds);
  return boxes;
}

void BM_TerrainLod(benchmark::State& state) {
  LodScene& scene = Scene();
  PatchDrawRecord record;
  record.submit = &PrepareOnSubmit;
  // Warm-up: one whole loop, so every patch the path draws has been seen once.
  for (int32_t step = 0; step < kPathSteps; ++step) {
    scene.DrawFrame(step, record);
  }
  const int64_t madeBefore = scene.device.vertexBuffersMade;
  const int64_t filledBefore = scene.device.buffersFilled;
  const size_t allocationsBefore = GetEngineAllocationCount();
  const double start = ProcessCpuNanoseconds();
  int32_t step = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    scene.DrawFrame(step, record);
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
  state.counters["leaves"] = scene.DrawnLeaves();
}
BENCHMARK(BM_TerrainLod)->Unit(benchmark::kMicrosecond);

// The same three passes without buffer preparation: the tree work alone.
void BM_TerrainLodTreeOnly(benchmark::State& state) {
  LodScene& scene = Scene();
  const PatchDrawRecord record;
  int32_t step = 0;
  for (auto _ : state) {
    scene.DrawFrame(step, record);
    step = (step + 1) % kPathSteps;
  }
}
BENCHMARK(BM_TerrainLodTreeOnly)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadtreeWalk(benchmark::State& state) {
  LodScene& scene = Scene();
  const std::vector<AABB> boxes = NodeBoxes(scene);
  const float k = MatchedSplitFactor(scene, boxes);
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

void BM_PlainRestrictedQuadtree(benchmark::State& state) {
  LodScene& scene = Scene();
  const std::vector<AABB> boxes = NodeBoxes(scene);
  PlainRestrictedTree tree(*scene.renderer, boxes, MatchedSplitFactor(scene, boxes));
  int32_t step = 0;
  int64_t leaves = 0;
  for (auto _ : state) {
    leaves += tree.Frame(scene.ViewAt(step).position);
    step = (step + 1) % kPathSteps;
  }
  benchmark::DoNotOptimize(leaves);
  state.counters["leaves"] = tree.Frame(scene.ViewAt(0).position);
}
BENCHMARK(BM_PlainRestrictedQuadtree)->Unit(benchmark::kMicrosecond);

// The peer of the whole frame: the restricted walk with its stitch masks, then the plain fill of the
// patches the engine fills at the same step of the path (recorded over one loop after the warm-up
// loop).
void BM_PlainQuadtreeWalkAndFill(benchmark::State& state) {
  LodScene& scene = Scene();
  const std::vector<AABB> boxes = NodeBoxes(scene);
  FillLog log;
  log.device = &scene.device;
  PatchDrawRecord record;
  record.submit = &RecordFillsOnSubmit;
  record.context = &log;
  for (int32_t loop = 0; loop < 2; ++loop) {
    for (log.step = 0; log.step < kPathSteps; ++log.step) {
      if (loop == 1) log.atStep[log.step].clear();
      scene.DrawFrame(log.step, record);
    }
  }
  PlainRestrictedTree tree(*scene.renderer, boxes, MatchedSplitFactor(scene, boxes));
  auto fill = std::make_unique<PlainFill>(scene);
  int32_t step = 0;
  int64_t frames = 0;
  int64_t leaves = 0;
  for (auto _ : state) {
    leaves += tree.Frame(scene.ViewAt(step).position);
    for (const PatchRef& patch : log.atStep[step]) fill->Fill(patch);
    step = (step + 1) % kPathSteps;
    ++frames;
  }
  benchmark::DoNotOptimize(leaves);
  benchmark::DoNotOptimize(fill->buffer[0]);
  state.counters["fills_per_frame"] = frames > 0 ? static_cast<double>(fill->fills) / frames : 0;
}
BENCHMARK(BM_PlainQuadtreeWalkAndFill)->Unit(benchmark::kMicrosecond);

constexpr int32_t kGridSide = 4;
constexpr int32_t kManagerCameras = 4;
constexpr float kTileSize = 256.0f;

bool Display1280x720(int32_t* width, int32_t* height) {
  *width = 1280;
  *height = 720;
  return true;
}

// 16 terrain entities in a 4 x 4 grid with the manager, and 4 cameras that circle over them.
struct ManagerScene {
  ManagerScene() {
    DefineCameraClass();
    DefineMeshClass();
    DefineMaterialClass();
    DefineTextureClasses();  // each terrain makes its base map once
    StartObjectSystem(&RegisterTerrainClasses);
    SetCurrentRenderDevice(&device);
    SetMainRenderDevice(&device);
    SetDisplaySizeSource(&Display1280x720);
    manager = new TerrainManager();
    SetTerrainModuleInterface(manager);
    constexpr int32_t kSide = 129;
    std::vector<float> values(static_cast<size_t>(kSide) * kSide);
    TerrainComponent* grid[kGridSide][kGridSide] = {};
    for (int32_t j = 0; j < kGridSide; ++j) {
      for (int32_t i = 0; i < kGridSide; ++i) {
        auto* asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(&TerrainAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
        asset->heightmap.SetResolution(kSide);
        asset->heightmap.SetSize({kTileSize, 120.0f, kTileSize});
        for (int32_t z = 0; z < kSide; ++z) {
          for (int32_t x = 0; x < kSide; ++x) {
            const float wx = i * kTileSize + x * 2.0f, wz = j * kTileSize + z * 2.0f;
            values[static_cast<size_t>(z) * kSide + x] = 0.5f + 0.3f * std::sin(wx * 0.01f) * std::cos(wz * 0.013f);
          }
        }
        asset->heightmap.WriteHeightRect(0, 0, kSide, kSide, values.data(), false);
        Entity* entity =
            CreateEntityWithComponents(CoreString("terrain"), "TransformComponent", "TerrainComponent", nullptr);
        GetTransformOfEntity(entity)->SetWorldPosition({i * kTileSize, 0.0f, j * kTileSize});
        auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
        terrain->SetAsset(asset->GetObjectId());
        terrain->patchErrorTolerance = 4.0f;
        // Every patch draws with the base-map material: one draw item each.
        terrain->fullMaterialDistance = 0.0f;
        grid[j][i] = terrain;
      }
    }
    const auto at = [&](int32_t i, int32_t j) { return i >= 0 && j >= 0 && i < kGridSide && j < kGridSide ? grid[j][i] : nullptr; };
    for (int32_t j = 0; j < kGridSide; ++j) {
      for (int32_t i = 0; i < kGridSide; ++i) grid[j][i]->SetNeighbours(at(i - 1, j), at(i, j + 1), at(i + 1, j), at(i, j - 1));
    }
    for (int32_t c = 0; c < kManagerCameras; ++c) {
      Entity* entity = CreateEntityWithComponents(CoreString("eye"), "TransformComponent", "Camera", nullptr);
      cameras[c] = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    }
  }
  void MoveCameras(int32_t step) {
    for (int32_t c = 0; c < kManagerCameras; ++c) {
      const float angle = 6.2831853f * static_cast<float>(step + c * kPathSteps / kManagerCameras) / kPathSteps;
      GetTransformOfEntity(cameras[c]->GetOwner())
          ->SetWorldPosition({512.0f + 300.0f * std::cos(angle), 80.0f, 512.0f + 300.0f * std::sin(angle)});
    }
  }
  static void EndFrame(Camera* camera) { camera->temporaryRenderers->Truncate(0); }

  NullRenderDevice device;
  TerrainManager* manager = nullptr;
  Camera* cameras[kManagerCameras] = {};
};

ManagerScene& Managed() {
  static ManagerScene* scene = new ManagerScene();
  return *scene;
}

void BM_TerrainManagerPass(benchmark::State& state) {
  ManagerScene& scene = Managed();
  size_t draws = 0;
  // One iteration is the whole loop of the cameras' path, so that both cases do the same frames.
  for (auto _ : state) {
    for (int32_t step = 0; step < kPathSteps; ++step) {
      scene.MoveCameras(step);
      for (Camera* camera : scene.cameras) {
        scene.manager->PrepareCamera(camera, nullptr);
        draws += camera->temporaryRenderers->renderers.size;
        ManagerScene::EndFrame(camera);
      }
    }
  }
  state.counters["draws_per_frame"] =
      static_cast<double>(draws) / static_cast<double>(state.iterations() * kPathSteps);
}
BENCHMARK(BM_TerrainManagerPass)->Unit(benchmark::kMillisecond);

// The peer: every terrain's camera entry, selected, restricted and drawn straight.
void BM_TerrainRenderersDirect(benchmark::State& state) {
  ManagerScene& scene = Managed();
  scene.MoveCameras(0);
  struct Pass {
    Camera* camera;
    std::vector<std::pair<TerrainComponent*, PatchRenderer*>> terrains;
  };
  std::vector<Pass> passes;
  for (Camera* camera : scene.cameras) {
    scene.manager->PrepareCamera(camera, nullptr);  // makes the entries and links the neighbours
    ManagerScene::EndFrame(camera);
    Pass pass{camera, {}};
    for (const TerrainListNode* node = scene.manager->GetTerrainList()->next; node != scene.manager->GetTerrainList();
         node = node->next) {
      pass.terrains.push_back({node->value, node->value->GetCameraEntry(camera, false)->patchRenderer});
    }
    passes.push_back(pass);
  }
  size_t draws = 0;
  for (auto _ : state) {
    for (int32_t step = 0; step < kPathSteps; ++step) {
      scene.MoveCameras(step);
      for (Pass& pass : passes) {
        for (auto& [terrain, renderer] : pass.terrains) {
          renderer->SelectLevels(*pass.camera, terrain->patchLevelLimit, terrain->patchErrorTolerance,
                                 terrain->fullMaterialDistance);
        }
        for (auto& [terrain, renderer] : pass.terrains) renderer->RestrictAcrossNeighbours();
        for (auto& [terrain, renderer] : pass.terrains) {
          PatchDrawRecord record;
          record.camera = pass.camera;
          record.layer = terrain->GetOwner()->GetLayer();
          record.shadowCasting = terrain->patchShadowCasting != 0;
          record.renderMode = terrain->patchRenderMode;
          record.transform = GetTransformOfEntity(terrain->GetOwner());
          record.submit = &SubmitTerrainPatchRenderObject;
          renderer->Draw(record);
        }
        draws += pass.camera->temporaryRenderers->renderers.size;
        ManagerScene::EndFrame(pass.camera);
      }
    }
  }
  state.counters["draws_per_frame"] =
      static_cast<double>(draws) / static_cast<double>(state.iterations() * kPathSteps);
}
BENCHMARK(BM_TerrainRenderersDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_TerrainLod", "BM_PlainQuadtreeWalkAndFill"},
                        {"BM_TerrainLodTreeOnly", "BM_PlainRestrictedQuadtree"},
                        {"BM_TerrainManagerPass", "BM_TerrainRenderersDirect"}});
}
