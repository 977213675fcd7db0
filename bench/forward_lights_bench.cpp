// Forward light assignment of 10,000 objects with 8 lights each (importance scores through the
// four-lane falloff, sorted, then the per-object light sets: four per-pixel and four vertex lights
// with their fades) against a plain loop that scores the same lights and std::partial_sorts them
// per object; goal at most 2x. And the four-lane falloff against a scalar loop; goal at least 2.5x
// faster (ratio at most 0.4).
#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/gradient.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/lights/light_falloff.h"

namespace {

// Measures two parts of the light assignment, each paired with a plain counterpart that is timed
// in the same iteration. The assignment benchmark reads one shared Scene: AssignAll turns node
// centres into squared distances, falloffs, sorted entries and light sets, while ScoreAndSortAll
// computes its scores from the same arrays and stores sorted pairs. The falloff benchmark uses its
// own random arrays and no scene. Both add their times into a PairedTimes, whose Report receives
// the number of items per iteration.
constexpr int kObjects = 10000;
constexpr int kLights = 8;

// Index i means the same light in datas, records, rangeSquared, brightness and positions, so these
// must stay in step. The list points into the storage of records, so records must not grow after
// construction, and a copied Scene would release the light references twice.
struct Scene {
  std::vector<LightRenderData*> datas;
  std::vector<VisibleLightRecord> records;
  VisibleLightList list{};
  std::vector<RenderNode> nodes;
  alignas(16) float rangeSquared[kLights];
  float brightness[kLights];
  Float3 positions[kLights];

  Scene() {
    // The fixed seed repeats the same layout in every run. Lights draw their positions first, then
    // the nodes, so changing the light count moves the nodes as well.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    records.assign(kLights, VisibleLightRecord{});
    for (int i = 0; i < kLights; ++i) {
      LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
      data->type = kLightTypePoint;
      // Ranges run from 20 for light 0 to 55 for light 7, so rangeSquared runs from 400 to 3025.
      data->range = 20.0f + static_cast<float>(i) * 5.0f;
      positions[i] = {place(random), place(random), place(random)};
      data->lightToWorld.SetTranslate(positions[i]);
      // The inverse is taken from lightToWorld, so the translation has to be set before it.
      InvertAffineMatrix(data->lightToWorld, data->worldToLight);
      data->Precalculate();
      datas.push_back(data);
      records[i].lightData = data;
      records[i].type = kLightTypePoint;
      records[i].cullingMask = ~0u;
      records[i].renderMode = kLightRenderModeAuto;
      records[i].fade = 1.0f;
      rangeSquared[i] = data->range * data->range;
      brightness[i] = 1.0f + 0.1f * static_cast<float>(i);
    }
    list.records.data = records.data();
    list.records.size = records.size();
    nodes.assign(kObjects, RenderNode{});
    for (RenderNode& node : nodes) node.block.worldBounds = {{place(random), place(random), place(random)}, {1, 1, 1}};
  }
  ~Scene() {
    for (LightRenderData* data : datas) data->ReleaseReference();
  }
};

// Built on the first call and kept for the life of the process. BM_ForwardAssignment calls it
// ahead of its loop, which keeps construction out of the timings.
Scene& GetScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// Both sides add this bias. The scene gives each light the same render mode, so it shifts their
// scores equally and leaves the order to brightness and distance.
float Bias(int32_t mode) { return GetLightRenderModeBias(mode); }

// The engine's way: scores four lights at a time, an insertion sort of the eight, then the set.
void AssignAll(Scene& scene, DynamicArray<uint8_t>& sets, const ObjectLightTemplate& settings) {
  // Resetting the size keeps the storage, so each pass starts again at the front of the buffer
  // reserved by the benchmark.
  sets.size = 0;
  for (const RenderNode& node : scene.nodes) {
    const Float3 c = node.block.worldBounds.center;
    alignas(16) float d2[kLights];
    for (int i = 0; i < kLights; ++i) d2[i] = (scene.positions[i] - c).SqrMagnitude();
    alignas(16) float falloff[kLights];
    // Two calls of four lanes cover the eight lights, so a different kLights needs different calls
    // here. The arrays are aligned to 16 bytes, and an offset of four floats is 16 bytes, so the
    // second call gets aligned pointers too.
    EvaluateLightFalloff4(d2, scene.rangeSquared, falloff);
    EvaluateLightFalloff4(d2 + 4, scene.rangeSquared + 4, falloff + 4);
    NodeLightEntry pairs[kLights];
    int32_t count = 0;
    for (int i = 0; i < kLights; ++i) {
      const NodeLightEntry entry{i, scene.brightness[i] * falloff[i] + Bias(scene.records[i].renderMode)};
      int32_t at = count++;
      // Keeps pairs in descending order while filling it. Scores 0.5, 0.9, 0.7 become 0.5, then
      // 0.9 0.5, then 0.9 0.7 0.5. The strict comparison leaves equal scores in index order.
      while (at > 0 && pairs[at - 1].importance < entry.importance) {
        pairs[at] = pairs[at - 1];
        --at;
      }
      pairs[at] = entry;
    }
    AssignObjectLights(sets, pairs, count, scene.list, node, false, settings);
  }
}

struct PlainPair {
  int index;
  float score;
};

// The plain loop: scalar scores, then std::partial_sort of the eight per object.
float ScoreAndSortAll(Scene& scene, std::vector<PlainPair, PeerAllocator<PlainPair>>& out) {
  float checksum = 0.0f;
  PlainPair pairs[kLights];
  for (const RenderNode& node : scene.nodes) {
    const Float3 c = node.block.worldBounds.center;
    for (int i = 0; i < kLights; ++i) {
      const float d2 = (scene.positions[i] - c).SqrMagnitude();
      // At distance zero the falloff is 1; where d2 equals the squared range it is 1 /
      // (kLightFalloffScale + 1).
      const float falloff = 1.0f / (static_cast<float>(kLightFalloffScale) / scene.rangeSquared[i] * d2 + 1.0f);
      pairs[i] = {i, scene.brightness[i] * falloff + Bias(scene.records[i].renderMode)};
    }
    // The middle iterator equals the end, so all eight pairs are sorted, not just the four
    // strongest.
    std::partial_sort(pairs, pairs + kLights, pairs + kLights,
                      [](const PlainPair& a, const PlainPair& b) { return a.score > b.score; });
    out.insert(out.end(), pairs, pairs + kLights);
    // The checksum ties the return value to the sorted scores, and the caller passes it to
    // DoNotOptimize so the work is kept.
    checksum += pairs[0].score;
  }
  return checksum;
}

void BM_ForwardAssignment(benchmark::State& state) {
  Scene& scene = GetScene();
  ObjectLightTemplate settings{};
  settings.maxAdditionalLights = 4;
  DynamicArray<uint8_t> sets;
  sets.tag = kMemoryTagDefault;
  // Reserved ahead of the timed loop: a head and nine pointer-sized slots per object. The plain
  // side likewise reserves its 80,000 pairs, and clear keeps that capacity, so its inserts do not
  // reallocate.
  sets.ReserveElements(static_cast<size_t>(kObjects) * (ObjectLightSet::HeadSize() + 9 * sizeof(void*)));
  std::vector<PlainPair, PeerAllocator<PlainPair>> plain;
  plain.reserve(static_cast<size_t>(kObjects) * kLights);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { AssignAll(scene, sets, settings); });
    benchmark::DoNotOptimize(sets.data);
    times.peer += TimeNanoseconds([&] {
      plain.clear();
      benchmark::DoNotOptimize(ScoreAndSortAll(scene, plain));
    });
  }
  times.Report(state, "partial_sort", kObjects);
  state.SetItemsProcessed(state.iterations() * kObjects);
  sets.FreeStorage();
}
BENCHMARK(BM_ForwardAssignment)->Unit(benchmark::kMicrosecond);

// Must be a multiple of four, because the engine loop steps by four and passes whole groups: 4096
// values make 1024 calls.
constexpr int kFalloffs = 4096;

// The scalar reference: one lane at a time, kept scalar so that it is the plain loop it stands for.
__attribute__((optimize("no-tree-vectorize"))) void FalloffScalar(const float* d2, const float* r2, float* out,
                                                                   int count) {
  for (int i = 0; i < count; ++i) out[i] = 1.0f / (static_cast<float>(kLightFalloffScale) / r2[i] * d2[i] + 1.0f);
}

void BM_Falloff4(benchmark::State& state) {
  std::mt19937 random(5);
  // The lower bound of 0.1 keeps the squared ranges away from zero, which the falloff divides by.
  std::uniform_real_distribution<float> value(0.1f, 400.0f);
  std::vector<float> d2(kFalloffs), r2(kFalloffs), out(kFalloffs);
  for (int i = 0; i < kFalloffs; ++i) {
    d2[i] = value(random);
    r2[i] = value(random);
  }
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kFalloffs; i += 4) EvaluateLightFalloff4(&d2[i], &r2[i], &out[i]);
      benchmark::DoNotOptimize(out.data());
    });
    times.peer += TimeNanoseconds([&] {
      FalloffScalar(d2.data(), r2.data(), out.data(), kFalloffs);
      benchmark::DoNotOptimize(out.data());
    });
  }
  times.Report(state, "scalar", kFalloffs);
  state.SetItemsProcessed(state.iterations() * kFalloffs);
}
BENCHMARK(BM_Falloff4);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
