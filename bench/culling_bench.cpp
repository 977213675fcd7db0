// Culling 100,000 renderers (about a third of them visible) with the renderer-list jobs on 0, 4
// and 8 job workers, against a plain scalar loop over the same entries and boxes (the same entry
// tests, then the scalar six-plane box test). Both are timed in turn in each iteration. Goals: at
// least 2x the loop single-threaded (four planes at a time, in-place filtering) and 4x on 8 workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/culling/renderer_culling.h"

namespace {

constexpr uint32_t kRenderers = 100000;
Renderable* const kDrawable = reinterpret_cast<Renderable*>(uintptr_t{0x1000});

struct CullingScene {
  std::vector<AABB> bounds;
  std::vector<RendererListEntry> entries;
  CullingParameters parameters{};

  CullingScene() {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> side(-40.0f, 40.0f), depth(-90.0f, 10.0f), size(0.2f, 2.0f);
    for (uint32_t i = 0; i < kRenderers; ++i) {
      bounds.push_back({{side(random), side(random), depth(random)}, {size(random), size(random), size(random)}});
      entries.push_back({kDrawable, static_cast<int32_t>(random() % 32), -1, 0, 0, 0, 0});
    }
    // A camera at the origin looking down -z, 90 degrees wide, far plane at 60.
    const float s = std::sqrt(0.5f);
    const Plane planes[6] = {{{s, 0, -s}, 0}, {{-s, 0, -s}, 0}, {{0, s, -s}, 0},
                             {{0, -s, -s}, 0}, {{0, 0, -1}, -0.3f}, {{0, 0, 1}, 60.0f}};
    parameters.SetCullingPlanes(planes, 6, ~0u);
    parameters.lists[1] = {bounds.data(), entries.data(), kRenderers};
  }
};

CullingScene& Scene() {
  static CullingScene* scene = new CullingScene();
  return *scene;
}

// The peer: one thread, one renderer at a time, the scalar six-plane test (a plane at a time with an
// early exit).
uint32_t ScalarCull(const CullingScene& scene, uint32_t* out) {
  const CullingParameters& p = scene.parameters;
  uint32_t count = 0;
  for (uint32_t i = 0; i < kRenderers; ++i) {
    const RendererListEntry& e = scene.entries[i];
    if ((p.cullingMask >> e.layer & 1u) == 0 || e.drawable == nullptr || (e.flags & 0x6) != 0) continue;
    if (IntersectAABBFrustum(scene.bounds[i], p.cullingPlanes)) out[count++] = i;
  }
  return count;
}

void BM_CullRenderers(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  if (!CreateGlobalJobScheduler("bench", "bench.worker", workers)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  CullingScene& scene = Scene();
  std::vector<uint32_t> engineIndices(kRenderers), peerIndices(kRenderers);
  PairedTimes times;
  uint32_t engineCount = 0, peerCount = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      CullingVisibleLists output{};
      output.lists[1] = {engineIndices.data(), 0, kRenderers};
      JobHandle handle;
      CullRendererLists(&handle, JobHandle{}, scene.parameters, &output);
      WaitForJob(&handle);
      engineCount = output.lists[1].count;
    });
    times.peer += TimeNanoseconds([&] { peerCount = ScalarCull(scene, peerIndices.data()); });
    benchmark::DoNotOptimize(engineIndices.data());
    benchmark::DoNotOptimize(peerIndices.data());
    MemoryFrameMaintenance(false);  // the end of the game's frame
  }
  if (engineCount != peerCount) state.SkipWithError("the jobs and the loop disagree");
  times.Report(state, "scalar", kRenderers);
  state.counters["visible_fraction"] = static_cast<double>(engineCount) / kRenderers;
  state.SetItemsProcessed(state.iterations() * kRenderers);
  DestroyGlobalJobScheduler();
}

BENCHMARK(BM_CullRenderers)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
