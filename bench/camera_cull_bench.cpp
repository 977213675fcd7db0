// A camera's whole cull (parameters, the scene lists on the culling jobs, the renderer-kind sort,
// the notifications) of 100,000 renderers with 64 lights in the scene, on 1 and 4 job workers,
// against a plain single-threaded loop testing the same boxes against the same six planes. Goal:
// at most 0.5x the loop's time on 4 workers, and no system allocation per cull once the heaps are
// warm (counted through the system allocator's hook).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "platform/os/system_allocator.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/nodes/scene_renderer_set.h"

namespace {

constexpr int32_t kRenderers = 100000;
constexpr int32_t kLights = 64;

bool Display1280x720(int32_t* width, int32_t* height) {
  *width = 1280;
  *height = 720;
  return true;
}

struct CullScene {
  std::vector<std::unique_ptr<Renderable>> drawables;
  Camera* camera = nullptr;
  std::vector<Float4> lightSpheres;

  CullScene() {
    DefineCameraClass();
    StartObjectSystem();
    SetDisplaySizeSource(&Display1280x720);
    SceneRendererSet& scene = CreateSceneRendererSet();
    std::mt19937 random(42);
    std::uniform_real_distribution<float> side(-120.0f, 120.0f), size(0.2f, 2.0f);
    for (int32_t i = 0; i < kRenderers; ++i) {
      drawables.push_back(std::make_unique<Renderable>(1));
      const AABB box{{side(random), side(random), side(random)}, {size(random), size(random), size(random)}};
      drawables.back()->sceneIndex = scene.AddEntry(drawables.back().get(), 0, box);
    }
    // The lights are in the scene; light gathering is not part of the cull yet.
    for (int32_t i = 0; i < kLights; ++i) lightSpheres.push_back({side(random), side(random), side(random), 5.0f});
    Entity* entity = CreateEntityWithComponents("bench camera", "TransformComponent", "Camera", nullptr);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    camera->SetFarClip(150.0f);
  }
};

CullScene& Scene() {
  static CullScene* scene = new CullScene();
  return *scene;
}

// The peer: one thread, one box at a time, a plane at a time with an early exit.
uint32_t PlainCull(const AABB* bounds, const Plane* planes, uint32_t* out) {
  uint32_t count = 0;
  for (int32_t i = 0; i < kRenderers; ++i) {
    const AABB& box = bounds[i];
    bool inside = true;
    for (int32_t p = 0; p < 6 && inside; ++p) {
      const Plane& plane = planes[p];
      const float s = plane.normal.x * box.center.x + plane.normal.y * box.center.y + plane.normal.z * box.center.z +
                      plane.distance;
      const float r = box.extent.x * std::fabs(plane.normal.x) + box.extent.y * std::fabs(plane.normal.y) +
                      box.extent.z * std::fabs(plane.normal.z);
      inside = s + r >= 0.0f;
    }
    if (inside) out[count++] = static_cast<uint32_t>(i);
  }
  return count;
}

size_t gSystemAllocations = 0;
bool CountAllocation(size_t, void*) {
  ++gSystemAllocations;
  return false;
}

void BM_CameraCull(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  if (!CreateGlobalJobScheduler("bench", "bench.worker", workers)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  CullScene& scene = Scene();
  const AABB* bounds = GetSceneRendererSetInstance()->GetBounds();
  std::vector<uint32_t> peerIndices(kRenderers);
  PairedTimes times;
  uint32_t engineCount = 0, peerCount = 0;
  size_t allocations = 0;
  int64_t culls = 0;
  for (auto _ : state) {
    CullingOutput output;
    output.Construct();
    const size_t before = gSystemAllocations;
    SetSystemAllocationFailureHook(&CountAllocation, nullptr);
    times.engine += TimeNanoseconds([&] { scene.camera->Cull(output, 0); });
    SetSystemAllocationFailureHook(nullptr, nullptr);
    // The first culls warm the frame heap.
    if (culls++ >= 3) allocations += gSystemAllocations - before;
    engineCount = output.GetVisibleList(1).count;
    const Plane* planes = output.parameters.cullingPlanes;
    times.peer += TimeNanoseconds([&] { peerCount = PlainCull(bounds, planes, peerIndices.data()); });
    benchmark::DoNotOptimize(peerIndices.data());
    output.Destroy();
    MemoryFrameMaintenance(false);
  }
  if (engineCount != peerCount) state.SkipWithError("the cull and the loop disagree");
  times.Report(state, "plain_loop", kRenderers);
  state.counters["visible_fraction"] = static_cast<double>(engineCount) / kRenderers;
  state.counters["system_allocations_per_cull"] =
      culls > 3 ? static_cast<double>(allocations) / static_cast<double>(culls - 3) : 0.0;
  DestroyGlobalJobScheduler();
}

BENCHMARK(BM_CameraCull)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
