// Shadow-caster culling of 100,000 renderers for one shadowed directional light on 1 and 4 job
// workers (the light's range jobs: the caster planes four at a time, the entry and caster rules,
// in-place filtering), against a plain scalar loop over the same boxes and the same planes (a plane
// at a time with an early exit). Both are timed in turn in each iteration. Goals: at least 2x the
// loop on one worker and 3x on four.
//
// The kit case: static caster culling of the grid city (20,736 objects) for one directional light
// through the visibility culling kit (the camera query and the light's workspace prepared once,
// then the static casters of one job), against the plane-volume caster culling of the same object
// boxes (the caster planes of the same camera, far plane at the kit's shadow range, and the box
// test against them). The casters each keeps are printed. Goal: within 2x of the planes' time per
// object.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/query/view_state.h"
#include "culling/shadows/shadow_casters.h"
#include "culling/shadows/shadow_workspace.h"
#include "culling/tests/support/grid_city.h"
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

// The grid city seen from its first room along the diagonal (far plane 150), its query run once and
// the light's workspace prepared from it.
struct KitCasterCity {
  std::vector<uint8_t> bytes;
  VisibilityDataBlock* block = nullptr;
  uint32_t portalBits = 0x5;
  CullingParameters parameters{};
  VisibilityQueryContext* context = nullptr;
  ShadowWorkspace* workspace = nullptr;
  std::vector<AABB> boxes;
  Plane planes[kMaxCullingPlanes];
  int32_t planeCount = 0;
  CullingKitInterface kit;

  KitCasterCity() : bytes(WriteVisibilityBlock(GridCityLayout(GridCityShape{6, 8, 9}))) {
    block = LoadVisibilityData(bytes.data(), bytes.size());
    const float eye[3] = {5, 5, 5};
    const float s = 0.70710678f, nearDistance = 0.1f, farDistance = 150.0f;
    const float a = farDistance / (farDistance - nearDistance);
    const float rows[16] = {s, -s, 0, 0, 0, 0, 1, -5, a * s, a * s, 0, -a * 10 * s - a * nearDistance, s, s, 0, -10 * s};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = rows[r * 4 + c];
    }
    parameters.planeCount = 6;
    parameters.kitDataSet = block;
    parameters.portalStateBits = &portalBits;
    parameters.position = Float3{eye[0], eye[1], eye[2]};
    context = CreateQueryContext(block, nullptr, kMemoryTagFrame);
    kit.QueryCameraVisibility(context, parameters, 0, 0, 1);
    workspace = CreateShadowWorkspace();
    const Float3 forward = Normalize(Float3{0.3f, 0.2f, -1.0f});
    const float direction[3] = {forward.x, forward.y, forward.z};
    std::vector<AABB> receivers;
    PrepareShadowWorkspace(workspace, context, &parameters, direction, receivers.data(), 0);

    const int32_t objects = GetBlockStaticObjectCount(block);
    const float* table = static_cast<const float*>(static_cast<const void*>(BlockTable(block, kBlockWordObjectBoxes)));
    for (int32_t o = 0; o < objects; ++o) {
      const float* b = table + 6 * o;
      boxes.push_back({{(b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f},
                       {(b[3] - b[0]) * 0.5f, (b[4] - b[1]) * 0.5f, (b[5] - b[2]) * 0.5f}});
    }
    // The planes of the same camera, in the plane builder's order and clip convention (depth -1..1),
    // the far plane moved to the kit's shadow range.
    ViewState view;
    BuildViewStateFromMatrix(&view, rows, eye);
    const int32_t order[6] = {3, 2, 5, 4, 0, 1};
    Plane frustum[6];
    for (int32_t k = 0; k < 6; ++k) {
      const float* p = view.planes[order[k]];
      const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      frustum[k] = {{p[0] / length, p[1] / length, p[2] / length}, p[3] / length};
    }
    const float* range = workspace->matrices[2];
    frustum[5] = {{range[0], range[1], range[2]}, range[3]};
    const float rangeDistance = std::fabs(range[0] * eye[0] + range[1] * eye[1] + range[2] * eye[2] + range[3]);
    float symmetric[16], inverse[16];
    std::memcpy(symmetric, rows, sizeof(symmetric));
    for (int c = 0; c < 4; ++c) symmetric[8 + c] = 2.0f * rows[8 + c] - rows[12 + c];
    Inverse4x4(symmetric, inverse);
    Matrix44 inverseViewProjection;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) inverseViewProjection.m[c * 4 + r] = inverse[r * 4 + c];
    }
    planeCount = BuildCasterCullingPlanes(false, frustum, inverseViewProjection, {eye[0], eye[1], eye[2]}, 1.0f,
                                          rangeDistance / (farDistance * 1.0f), kLightTypeDirectional, forward, planes,
                                          kWholeLightSkipMask);
  }
};

void BM_KitStaticCasters(benchmark::State& state) {
  static KitCasterCity* city = new KitCasterCity();
  const auto objects = static_cast<uint32_t>(city->boxes.size());
  std::vector<uint32_t> kitIndices(objects), planeIndices(objects);
  uint32_t kitKept = 0, planeKept = 0;
  RunPaired(state, "plane_volume", objects,
            [&] {
              ShadowCasterKitJob job{&city->parameters, nullptr, city->workspace, nullptr, ~0u, 0, kitIndices.data()};
              JobRange range{0, static_cast<int32_t>(objects), 1};
              kitKept = static_cast<uint32_t>(CullShadowCasters(&job, &range, 0));
              benchmark::DoNotOptimize(kitIndices.data());
            },
            [&] {
              planeKept = 0;
              for (uint32_t i = 0; i < objects; ++i) {
                if (IntersectAABBPlanes(city->boxes[i], city->planes, city->planeCount)) planeIndices[planeKept++] = i;
              }
              benchmark::DoNotOptimize(planeIndices.data());
            });
  // Kit casters the plane volume drops (both lists ascending).
  uint32_t outside = 0;
  for (uint32_t k = 0, p = 0; k < kitKept; ++k) {
    while (p < planeKept && planeIndices[p] < kitIndices[k]) ++p;
    outside += p < planeKept && planeIndices[p] == kitIndices[k] ? 0u : 1u;
  }
  state.counters["kit_only_casters"] = outside;
  state.counters["kit_casters"] = kitKept;
  state.counters["plane_casters"] = planeKept;
  state.counters["camera_objects"] = city->context->objects->count;
  state.counters["kit_planes"] = city->workspace->view.activePlaneCount;
  state.counters["volume_planes"] = city->planeCount;
  std::printf("static casters kept of %u: kit %u, plane volume %u, kit casters outside the volume %u (camera sees %u, "
              "workspace prepared %d)\n",
              objects, kitKept, planeKept, outside, city->context->objects->count, city->workspace->preparing[0]);
}
BENCHMARK(BM_KitStaticCasters)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
