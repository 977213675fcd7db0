// Sphere visibility groups: 100,000 spheres in 10 groups (bands against a reference point, the frustum
// test for the target camera) through one camera's pass on 8 job workers, against a single-threaded
// scalar loop of the same plane and band tests over the same spheres. Goal: at least 4 times faster,
// with identical states (checked after the run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/culling/sphere_visibility_group.h"

namespace {

constexpr int kGroups = 10;
constexpr int kSpheresPerGroup = 10000;
Camera* const kCamera = reinterpret_cast<Camera*>(0x1000);

struct SphereScene {
  std::vector<Sphere> spheres[kGroups];
  std::vector<uint8_t> reference[kGroups];
  SphereVisibilityGroup groups[kGroups];
  std::vector<Plane> planes;
  CullingParameters parameters{};
  float bandSquares[3];

  SphereScene() {
    const Plane frustum[6] = {{{1, 0, 0}, 40},  {{-1, 0, 0}, 40}, {{0, 1, 0}, 30},
                              {{0, -1, 0}, 30}, {{0, 0, -1}, 60}, {{0, 0, 1}, 0.5f}};
    planes.assign(frustum, frustum + 6);
    parameters.SetCullingPlanes(frustum, 6, 0x7FFFFFFFu);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-80.0f, 80.0f);
    std::uniform_real_distribution<float> radius(0.2f, 3.0f);
    const float bands[3] = {15, 40, 90};
    for (int b = 0; b < 3; ++b) bandSquares[b] = bands[b] * bands[b];
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        spheres[g].push_back({{position(random), position(random), position(random)}, radius(random)});
      }
      reference[g].assign(kSpheresPerGroup, 0);
      groups[g].SetSpheres(nullptr, spheres[g].data(), kSpheresPerGroup);
      groups[g].SetBandDistances(bands, 3);
      groups[g].SetReferencePoint({0, 0, 0});
      groups[g].targetCamera = kCamera;
    }
  }
  // The same tests, one sphere after another.
  void RunPlainLoop() {
    for (int g = 0; g < kGroups; ++g) {
      const Sphere* s = spheres[g].data();
      uint8_t* out = reference[g].data();
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        const Float3 c = s[i].center;
        const float q = c.x * c.x + c.y * c.y + c.z * c.z - s[i].radius * s[i].radius;
        uint8_t band = 0;
        for (float square : bandSquares) band += square < q ? 1 : 0;
        bool visible = band < 3;
        for (const Plane& plane : planes) visible = visible && plane.DistanceTo(c) > -s[i].radius;
        out[i] = static_cast<uint8_t>(band | (visible ? kSphereVisibleBit : 0));
      }
    }
  }
  bool StatesMatch() const {
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        if (groups[g].current[static_cast<size_t>(i)] != reference[g][static_cast<size_t>(i)]) return false;
      }
    }
    return true;
  }
};

void BM_SphereGroupPass(benchmark::State& state) {
  if (!CreateGlobalJobScheduler("spheres", "spheres.worker", 8) || !CreateSphereVisibilityGroups()) {
    state.SkipWithError("no job workers");
    return;
  }
  {
    SphereScene scene;
    RunPaired(
        state, "scalar_loop", kGroups * kSpheresPerGroup,
        [&] { RunCameraCullingCallbacks(GetSphereVisibilityGroups(), scene.parameters, kCamera, nullptr, JobHandle{}); },
        [&] { scene.RunPlainLoop(); });
    if (!scene.StatesMatch()) state.SkipWithError("the pass and the loop disagree");
  }
  DestroySphereVisibilityGroups();
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_SphereGroupPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
