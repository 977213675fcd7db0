// Shadow-caster culling of 100,000 renderers for one shadowed directional light on 1 and 4 job
// workers (the light's range jobs: the caster planes four at a time, the entry and caster rules,
// in-place filtering), against a plain scalar loop over the same boxes and the same planes (a plane
// at a time with an early exit). Both are timed in turn in each iteration. Goals: at least 2x the
// loop on one worker and 3x on four.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/culling/shadow_caster_culling.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {

constexpr uint32_t kRenderers = 100000;

class CastingDrawable : public Renderable {
 public:
  CastingDrawable() { block.flags = 1u << kRenderableShadowCastingShift; }
};

struct CasterScene {
  CastingDrawable drawable;
  std::vector<AABB> bounds;
  std::vector<RendererListEntry> entries;
  CullingParameters parameters{};
  CameraViewRecord view{};
  Plane planes[kMaxCullingPlanes];
  int32_t planeCount = 0;
  Matrix44 lightToWorld;

  CasterScene() {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> side(-150.0f, 150.0f), depth(-200.0f, 50.0f), size(0.2f, 2.0f);
    for (uint32_t i = 0; i < kRenderers; ++i) {
      bounds.push_back({{side(random), side(random) * 0.3f, depth(random)}, {size(random), size(random), size(random)}});
      entries.push_back({&drawable, static_cast<int32_t>(random() % 32), -1, 0, 0, 0, 0});
    }
    // A camera at the origin looking down -z, far 100, shadows to 60.
    Matrix44 worldToClip;
    worldToClip.SetPerspective(60.0f, 1.6f, 0.3f, 100.0f);
    FrustumPlanes frustum;
    ExtractFrustumPlanes(worldToClip, frustum);
    std::memcpy(view.view.shadowFrustumPlanes, frustum.planes, sizeof frustum.planes);
    view.view.shadowFrustumPlanes[kFrustumPlaneFar] = {{0.0f, 0.0f, 1.0f}, 60.0f};
    std::memcpy(view.view.frustumPlanes, view.view.shadowFrustumPlanes, sizeof frustum.planes);
    InvertMatrixFull(worldToClip, view.view.inverseShadowViewProjection);
    view.view.shadowDistance = 60.0f;
    view.view.effectiveFar = 100.0f;
    view.view.cullingMask = ~0u;
    // The light comes from above, slanted across the view.
    const Float3 forward = Normalize(Float3{0.4f, -0.8f, -0.45f});
    const Float3 right = Normalize(Cross(Float3{0, 1, 0}, forward));
    lightToWorld.SetColumnsAndTranslation({0, 0, 0}, right, Cross(forward, right), forward);
    planeCount = BuildCasterCullingPlanes(false, view.view.shadowFrustumPlanes, view.view.inverseShadowViewProjection,
                                          {0, 0, 0}, 1.0f, 0.6f, kLightTypeDirectional, forward, planes,
                                          kWholeLightSkipMask);
    parameters.cullingMask = ~0u;
    parameters.shadowCasting = 1;
    parameters.lists[1] = {bounds.data(), entries.data(), kRenderers};
  }
};

CasterScene& Scene() {
  static CasterScene* scene = new CasterScene();
  return *scene;
}

// The peer: one thread, one box at a time against the same planes.
uint32_t ScalarCull(const CasterScene& scene, uint32_t* out) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < kRenderers; ++i) {
    if (IntersectAABBPlanes(scene.bounds[i], scene.planes, scene.planeCount)) out[count++] = i;
  }
  return count;
}

void BM_CullShadowCasters(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  if (!CreateGlobalJobScheduler("bench", "bench.worker", workers)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  CasterScene& scene = Scene();
  std::vector<uint32_t> peerIndices(kRenderers);
  PairedTimes times;
  uint32_t engineCount = 0, peerCount = 0;
  for (auto _ : state) {
    CullingOutput output;
    output.Construct();
    output.viewRecord = scene.view;
    LightRenderData* light = LightRenderData::Create(kMemoryTagFrame);
    light->type = kLightTypeDirectional;
    light->shadows.type = 1;
    light->lightToWorld = scene.lightToWorld;
    VisibleLightRecord* record = output.lights.AppendRecord();
    *record = VisibleLightRecord{};
    record->lightData = light;
    record->shadowCandidate = 1;
    times.engine += TimeNanoseconds([&] {
      CullLightShadowCasters(1, scene.parameters, output);
      LightCullingRecord* casters = FindLightCullingRecord(output, 0);
      WaitForJob(&casters->handle);
      engineCount = casters->lists[1].count;
    });
    times.peer += TimeNanoseconds([&] { peerCount = ScalarCull(scene, peerIndices.data()); });
    benchmark::DoNotOptimize(peerIndices.data());
    output.Destroy();
    MemoryFrameMaintenance(false);
  }
  if (engineCount != peerCount) state.SkipWithError("the jobs and the loop disagree");
  times.Report(state, "scalar", kRenderers);
  state.counters["planes"] = scene.planeCount;
  state.counters["caster_fraction"] = static_cast<double>(engineCount) / kRenderers;
  state.SetItemsProcessed(state.iterations() * kRenderers);
  DestroyGlobalJobScheduler();
}

BENCHMARK(BM_CullShadowCasters)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
