// One-frame drawables: 10,000 mesh drawables made from their pool into the scene's one-frame list and
// destroyed by one truncation, per frame, against the same objects made with new and kept in a
// std::vector that deletes them. Both are timed in turn in each iteration (one frame each). Goal: at
// least 2x faster than the peer, and no allocation from the C library's heap per frame after the
// first, counted by a malloc hook in this program (the peer's own calls are not counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/c_heap_call_counter.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/pipeline/nodes/scene_renderer_set.h"

namespace {
std::atomic<bool>& gCounting = c_heap_counter::counting;
std::atomic<size_t>& gMallocCalls = c_heap_counter::calls;
}  // namespace

namespace {

constexpr int kDrawables = 10000;

// The peer: the same drawable, made with the C library's heap.
class PlainDrawable final : public Kind9Renderable {};

struct Fixture {
  NullRenderDevice device;
  SceneRendererSet* scene = nullptr;
  Matrix44 matrix;
  const AABB bounds{{0, 0, 0}, {1, 1, 1}};

  Fixture() {
    StartObjectSystem();
    SetCurrentRenderDevice(&device);
    scene = &CreateSceneRendererSet();
    CreateOneFrameRenderablePools();
    matrix.SetIdentity();
  }
  void EngineFrame() {
    for (int i = 0; i < kDrawables; ++i) {
      matrix.m[12] = static_cast<float>(i);
      MeshRenderable::Create(matrix, nullptr, bounds, 0, i & 31, 1, 1, 0, nullptr);
    }
    scene->GetTemporaryRenderers().Truncate(0);
  }
  void PeerFrame() {
    std::vector<PlainDrawable*> list;
    for (int i = 0; i < kDrawables; ++i) {
      matrix.m[12] = static_cast<float>(i);
      auto* drawable = new PlainDrawable();
      drawable->SetTransformAndBounds(matrix, bounds, 0, i & 31, 1, 1);
      list.push_back(drawable);
    }
    for (PlainDrawable* drawable : list) delete drawable;
    benchmark::DoNotOptimize(list.data());
  }
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void BM_TemporaryRenderers(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  fixture.EngineFrame();  // the first frame sizes the pool and the list
  gMallocCalls = 0;
  PairedTimes times;
  for (auto _ : state) {
    gCounting = true;
    times.engine += TimeNanoseconds([&] { fixture.EngineFrame(); });
    gCounting = false;
    times.peer += TimeNanoseconds([&] { fixture.PeerFrame(); });
  }
  if (gMallocCalls.load() != 0) state.SkipWithError("the one-frame drawables allocated from the C library's heap");
  times.Report(state, "new_delete_vector", kDrawables);
  state.counters["heap_allocations_per_frame"] =
      static_cast<double>(gMallocCalls.load()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDrawables);
}

BENCHMARK(BM_TemporaryRenderers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
