// The per-object probe blend: ComputeBlendRecord for 10,000 object bounds against 10, 100 and 1,000
// probe boxes, raced against a plain loop of the same box overlaps (the least any choice must do).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "render/lighting/probes/probe_blending.h"

namespace {

// Measures the blend choice and a bare overlap sum over the same random data. Each benchmark
// builds its own Scene from the probe count in its argument, outside the timed loop, and the fixed
// seed makes both get identical boxes and bounds for equal counts. The main function then pairs
// the runs by name to report their ratio.
constexpr int32_t kObjects = 10000;

struct Scene {
  ProbeDataSnapshot snapshot{};
  std::vector<AABB> objects;
  // Probes are drawn before objects from one generator, so a different probe count also gives
  // different objects; only runs of equal count are comparable. Braced lists evaluate left to
  // right, which keeps the order of draws fixed.
  explicit Scene(int32_t probes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-50.0f, 50.0f), size(1.0f, 12.0f), small(0.2f, 2.0f);
    std::uniform_int_distribution<int32_t> importance(0, 2);
    for (int32_t i = 0; i < probes; ++i) {
      snapshot.cubeBoxes.PushBack(ProbeBox{{place(random), place(random), place(random)},
                                           {size(random), size(random), size(random)}});
      CubeProbeSample sample{};
      // Ids run from 1, so each probe has its own and none gets 0.
      sample.texture = static_cast<TextureId>(i + 1);
      sample.importance = importance(random);
      snapshot.cubeSamples.PushBack(sample);
    }
    for (int32_t i = 0; i < kObjects; ++i) {
      objects.push_back({{place(random), place(random), place(random)}, {small(random), small(random), small(random)}});
    }
  }
  // The snapshot's arrays are freed by hand here, as the scene filled them.
  ~Scene() {
    snapshot.cubeBoxes.FreeStorage();
    snapshot.cubeSamples.FreeStorage();
  }
};

void BM_ComputeBlendRecord(benchmark::State& state) {
  const Scene scene(static_cast<int32_t>(state.range(0)));
  ProbeBlendRecord out{};
  for (auto _ : state) {
    for (const AABB& bounds : scene.objects) {
      ComputeBlendRecord(scene.snapshot, bounds, -1, 0, 1, &out);
      benchmark::DoNotOptimize(out);
    }
  }
}

// The peer: every probe's overlap with every object, summed, and nothing else.
void BM_PlainOverlapLoop(benchmark::State& state) {
  const Scene scene(static_cast<int32_t>(state.range(0)));
  const ProbeBox* boxes = scene.snapshot.cubeBoxes.data;
  const auto count = static_cast<int32_t>(scene.snapshot.cubeBoxes.size);
  for (auto _ : state) {
    float total = 0.0f;
    for (const AABB& b : scene.objects) {
      for (int32_t i = 0; i < count; ++i) {
        const ProbeBox& p = boxes[i];
        // Overlap on one axis is the smaller upper edge minus the larger lower edge. A probe at 0
        // with half-size 5 and an object at 6 with extent 2 give min(5, 8) - max(-5, 4) = 1; with
        // the object at 8 it is 5 - 6 = -1, a gap.
        const float x = std::min(p.centre.x + p.halfSize.x, b.center.x + b.extent.x) -
                        std::max(p.centre.x - p.halfSize.x, b.center.x - b.extent.x);
        const float y = std::min(p.centre.y + p.halfSize.y, b.center.y + b.extent.y) -
                        std::max(p.centre.y - p.halfSize.y, b.center.y - b.extent.y);
        const float z = std::min(p.centre.z + p.halfSize.z, b.center.z + b.extent.z) -
                        std::max(p.centre.z - p.halfSize.z, b.center.z - b.extent.z);
        // Each axis is tested by itself, since two gaps would multiply to a positive volume: -1 *
        // -1 * 2 = 2.
        if (x > 0.0f && y > 0.0f && z > 0.0f) total += x * y * z;
      }
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_ComputeBlendRecord)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOverlapLoop)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the registered function plus its argument, so a new Arg needs its own pair
// here.
int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_ComputeBlendRecord/10", "BM_PlainOverlapLoop/10"},
                        {"BM_ComputeBlendRecord/100", "BM_PlainOverlapLoop/100"},
                        {"BM_ComputeBlendRecord/1000", "BM_PlainOverlapLoop/1000"}});
}
