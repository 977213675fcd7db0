// Detail-level selection: one camera's GetLevelsForCamera over 10,000 groups of four levels spread
// over a cube 120 units wide around the camera (every level is seen, a quarter or so are culled),
// against a plain loop computing the same 10,000 camera distances with one square root each. Both
// are timed in turn in each iteration; the manager's clock is stepped past its minimum interval
// before every request, so each request computes. Goal: within 2x the plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/ratio_reporter.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/detail/detail_level_source.h"

namespace {

constexpr int kGroups = 10000;

class BenchGroup final : public DetailLevelSource {
 public:
  int32_t GetDetailLevelCount() const override { return 4; }
  float GetDetailLevelHeight(int32_t level) const override { return 0.4f / static_cast<float>(1 << level); }
  float GetDetailLevelFadeWidth(int32_t) const override { return 0.0f; }
  int32_t GetDetailFadeKind() const override { return kDetailLevelFadeNone; }
  bool GetDetailTimedFade() const override { return false; }
  bool HasImpostorTail() const override { return false; }
  int32_t GetDetailSourceObjectId() const override { return 0; }
  void SetGroupIndex(int32_t) override {}
};

// Each request sees a time past the minimum interval.
double gNow = 0.0;
double SteppedClock() { return gNow += 1.0; }

void BM_DetailLevelsForCamera(benchmark::State& state) {
  DetailLevelManager manager;
  if (!manager.Construct(kMemoryTagDetailLevels) || !manager.Reserve(kGroups + 1)) {
    state.SkipWithError("no manager");
    return;
  }
  manager.clock = &SteppedClock;
  std::vector<BenchGroup> groups(kGroups);
  std::vector<Float3> positions(kGroups);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-60.0f, 60.0f);
  for (int i = 0; i < kGroups; ++i) {
    positions[static_cast<size_t>(i)] = {coordinate(random), coordinate(random), coordinate(random)};
    manager.AddGroup(&groups[static_cast<size_t>(i)], positions[static_cast<size_t>(i)], 4.0f);
  }
  DetailLevelCameraParams camera{};
  camera.fieldOfView = 60.0f;
  camera.position = {1.0f, 2.0f, 3.0f};
  std::vector<float> distances(kGroups);
  DetailLevelResult result{};
  RunPaired(
      state, "distance_loop", kGroups,
      [&] {
        result = manager.GetLevelsForCamera(camera, 1, 0.016f);
        benchmark::DoNotOptimize(result.masks);
        benchmark::ClobberMemory();
      },
      [&] {
        for (int i = 0; i < kGroups; ++i) {
          const Float3& p = positions[static_cast<size_t>(i)];
          const float dx = p.x - camera.position.x, dy = p.y - camera.position.y, dz = p.z - camera.position.z;
          distances[static_cast<size_t>(i)] = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
      });
  // The selection agrees with the distances: level i while x = k d is below 10 x 2^i (world size 4,
  // heights 0.4 / 2^i), none from 80 on.
  const float k = 2.0f * std::tan(30.0f * 3.14159265f / 180.0f);
  int disagreements = 0;
  for (int i = 0; i < kGroups; ++i) {
    const float x = k * distances[static_cast<size_t>(i)];
    uint8_t expected = 0;
    for (int level = 0; level < 4 && expected == 0; ++level) {
      if (x < 10.0f * static_cast<float>(1 << level)) expected = static_cast<uint8_t>(1u << level);
    }
    // Values within rounding of a threshold may fall either way.
    bool nearThreshold = false;
    for (int level = 0; level < 4; ++level) nearThreshold |= std::fabs(x - 10.0f * static_cast<float>(1 << level)) < 1e-3f;
    if (!nearThreshold && result.masks[i + 1] != expected) ++disagreements;
  }
  if (disagreements != 0) state.SkipWithError("the selection and the distances disagree");
  manager.Destroy();
}
BENCHMARK(BM_DetailLevelsForCamera)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
