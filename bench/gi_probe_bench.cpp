// Probe weights and the GI manager's light step.
// - GiGetProbeWeights queries per second for an octree, a grid and a scattered set of 1,000 and
//   10,000 probes; the scattered mode (which scans every probe) against a plain nearest-8 scan over
//   the same positions written here.
// - The probe-set solve: (probe x sample)/s of the blocked solver against the scalar one on 10,000
//   probes of 256 samples (goal: at least 2x); and the skip path (threshold above 0, inputs
//   unchanged) against the change test alone, a plain loop here over the same groups' weighted
//   input totals (goal: within 1.2x).
// - GiEngineManager::Update of an idle runtime with 500 unchanged realtime lights against computing
//   their 500 keys alone (microseconds per frame).
#include <benchmark/benchmark.h>

#include <array>
#include <cfloat>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/probes/gi_probe_set_update.h"
#include "gi/data/solve/gi_runtime_solve_kernels.h"
#include "gi/data/solve/gi_system_solve_kernels.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_engine_solvers.h"
#include "gi/integration/gi_keys.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/tests/data/probe_set_fixture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lighting_data/lighting_data_holder.h"
#include "render/lighting/lights/light.h"

namespace {

using gi_probe_sets::ProbeSet;

// Edge of the cube that the octree, grid and scattered sets are built in. The queries use it too,
// so changing it scales probes and queries together.
constexpr float kBox = 40.0f;
// Length of the query table. The timed loops cycle through it by modulo, so the positions are
// drawn before timing and the random generator is never measured.
constexpr int kQueries = 256;

// The fixed seed gives every benchmark the same 256 positions in the same order, which is what
// makes the layouts and the plain scan comparable. Coordinates run from 0.5 to 39.5, so no query
// falls on a face of the box.
std::vector<std::array<float, 4>> QueryPositions() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> inside(0.5f, kBox - 0.5f);
  std::vector<std::array<float, 4>> out(kQueries);
  for (auto& p : out) p = {inside(random), inside(random), inside(random), 1.0f};
  return out;
}

// Built on the first call and kept until the program ends, because main hands its address to
// GiSetAllocator and the benchmarks run after that.
DefaultGiAllocator& Heap() {
  static DefaultGiAllocator heap;
  return heap;
}

// Shared timed loop of the three layouts: one owner, one position per iteration and room for eight
// weights. Items equal iterations, so the reported rate is queries per second.
void RunQueries(benchmark::State& state, const GiShOwner& owner) {
  const auto positions = QueryPositions();
  GiProbeWeight list[8];
  int32_t count = 0;
  size_t i = 0;
  for (auto _ : state) {
    // The index only grows and the modulo wraps it: iteration 255 reads the last position and
    // iteration 256 reads position 0 again.
    GiGetProbeWeights(positions[i++ % kQueries].data(), &owner, 1, list, 8, &count);
    benchmark::DoNotOptimize(list[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// Two levels: the root's children each link to a node of eight cells.
void BM_ProbeWeightsOctree(benchmark::State& state) {
  // Entries lie in runs of eight, one run per node: 0 to 7 are the root's children, and cell m of
  // node 1 + n is entry 8 * (1 + n) + m, giving 72 in all. The order of the two loops below
  // therefore fixes which node each link reaches.
  std::vector<gi_probe_sets::OctreeEntry> entries;
  for (int m = 0; m < 8; ++m) entries.push_back({{0, 1, 2, 3, 4, 5, 6, 7}, static_cast<uint16_t>(1 + m), 0});
  for (int n = 0; n < 8; ++n) {
    for (int m = 0; m < 8; ++m) {
      // Each cell takes eight consecutive probe indices. The last one, n = 7 and m = 7, has b = 63
      // and uses 63 to 70, so the tree needs at least 71 probes. The benchmark's argument changes
      // the probe count and leaves the tree the same.
      const int32_t b = 8 * n + m;
      entries.push_back({{b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7}, 0xFFFF, 1});
    }
  }
  // Links are relative: node 1 + m is m + 1 nodes on from the root, and the children stop there.
  auto set = std::make_unique<ProbeSet>();
  gi_probe_sets::MakeOctree(*set, {0, 0, 0}, kBox, static_cast<int32_t>(state.range(0)), entries, {});
  RunQueries(state, set->owner);
}
BENCHMARK(BM_ProbeWeightsOctree)->Arg(1000)->Arg(10000);

void BM_ProbeWeightsGrid(benchmark::State& state) {
  auto set = std::make_unique<ProbeSet>();
  // 10 * 10 * 10 is 1,000 probes and 25 * 20 * 20 is 10,000. Any argument other than 1000 takes
  // the second branch, so a further Arg needs a branch of its own.
  if (state.range(0) == 1000) {
    gi_probe_sets::MakeGrid(*set, 10, 10, 10, {0, 0, 0}, {kBox, kBox, kBox});
  } else {
    gi_probe_sets::MakeGrid(*set, 25, 20, 20, {0, 0, 0}, {kBox, kBox, kBox});
  }
  RunQueries(state, set->owner);
}
BENCHMARK(BM_ProbeWeightsGrid)->Arg(1000)->Arg(10000);

// Returns x, y, z triples, probe i starting at 3 * i. With the fixed seed, equal n gives equal
// positions, so the scattered set and the plain scan search the same points.
std::vector<float> ScatteredXyz(int32_t n) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> inside(0.0f, kBox);
  std::vector<float> xyz(3 * static_cast<size_t>(n));
  for (float& v : xyz) v = inside(random);
  return xyz;
}

void BM_ProbeWeightsScattered(benchmark::State& state) {
  auto set = std::make_unique<ProbeSet>();
  gi_probe_sets::MakeScattered(*set, {0, 0, 0}, {kBox, kBox, kBox}, ScatteredXyz(static_cast<int32_t>(state.range(0))));
  RunQueries(state, set->owner);
}
BENCHMARK(BM_ProbeWeightsScattered)->Arg(1000)->Arg(10000);

// The peer: the 8 nearest of the same four-float positions by squared distance, kept sorted.
void BM_PlainNearestScan(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<float> xyz = ScatteredXyz(n);
  std::vector<float> positions;
  // Widened to four floats per probe outside the timed loop, so the scan reads probe j at 4 * j.
  for (int32_t i = 0; i < n; ++i) positions.insert(positions.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1});
  const auto queries = QueryPositions();
  size_t q = 0;
  for (auto _ : state) {
    const float* p = queries[q++ % kQueries].data();
    float best[8];
    int32_t index[8];
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      const float* at = &positions[4 * static_cast<size_t>(j)];
      const float dx = p[0] - at[0], dy = p[1] - at[1], dz = p[2] - at[2];
      const float d = dx * dx + dy * dy + dz * dz;
      // Once eight are held, best[7] is the largest kept distance, and a candidate that isn't
      // strictly nearer is dropped. On a tie the earlier probe stays. While fewer than eight are
      // held, nothing is rejected.
      if (count == 8 && !(d < best[7])) continue;
      // The insertion starts at the next free slot while the list fills, and afterwards at slot 7,
      // whose entry is overwritten.
      int32_t k = count < 8 ? count++ : 7;
      // Insertion step that keeps best ascending and index in step with it. With best = {1, 4, 9}
      // and d = 3, k starts at 3, 9 moves to slot 3, 4 moves to slot 2, and 3 is stored in slot 1,
      // giving {1, 3, 4, 9}.
      while (k > 0 && best[k - 1] > d) {
        best[k] = best[k - 1];
        index[k] = index[k - 1];
        --k;
      }
      best[k] = d;
      index[k] = j;
    }
    // Without a use of the results the compiler could remove the scan it is meant to time.
    benchmark::DoNotOptimize(index[0]);
    benchmark::DoNotOptimize(best[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNearestScan)->Arg(1000)->Arg(10000);

// --- The manager's frame with 500 unchanged lights ---------------------------------------------------

constexpr int32_t kLights = 500;

// A runtime that has nothing to do: never busy, no worker, every operation a no-op.
class IdleContext final : public GiEngineContext {
 public:
  // Deletes itself, so an instance must come from new, as in IdleHooks, and must not be touched
  // after this call.
  void Destroy() override { delete this; }
  void Update() override {}
  void Synchronize() override {}
  void StopWorkers() override {}
  bool IsBusy() override { return false; }
  void SetSettings(const GiRuntimeSettings&) override {}
  void RequestRefresh(int32_t) override {}
  bool IsThreaded() override { return false; }
  GiSystem* CreateSystem(const GiIwObject*, const void*, int32_t) override { return nullptr; }
  bool AddSystem(GiSystem*) override { return false; }
  void DestroySystem(GiSystem*) override {}
  void RemoveSystem(const GiHashKey&, int32_t) override {}
  GiRuntimeObject* CreateSystemOutput(const GiSgObject*, GiOutputDescriptorHolder* const (&)[2], int32_t) override {
    return nullptr;
  }
  void AttachSystemOutput(GiSystem*, GiRuntimeObject*) override {}
  void ReleaseSystemOutputs(GiRuntimeObject* const*, int32_t) override {}
  // The posts report success although nothing is stored, whereas the create and add calls of this
  // class return null or false.
  bool PostSystemSkyKey(const GiHashKey&, uint64_t, uint64_t) override { return true; }
  bool PostProbeSetSkyKey(const GiHashKey&, uint64_t, uint64_t) override { return true; }
  bool PostShape(const GiRuntimeShape&) override { return true; }
  bool PostShapeRemoval(const GiHashKey&) override { return true; }
  bool PostSystemInputs(const GiHashKey&, const void*, const void*) override { return true; }
  void SetSky(uint64_t, uint64_t, int32_t, const float*) override {}
  void ClearSky(uint64_t, uint64_t) override {}
  void CommitSky() override {}
  GiVolume* CreateProbeSet(const GiHashKey*, const GiShObject*, int32_t, int32_t, float*) override {
    return nullptr;
  }
  bool AddProbeSet(GiVolume*) override { return false; }
  void RemoveProbeSet(const GiHashKey&) override {}
  float* TakeProbeSetOutput(const GiHashKey&, int32_t*) override { return nullptr; }
  void RemoveLight(const GiHashKey&) override {}
  GiScheduler* LightWorker() override { return nullptr; }
  void SetRunToCompletion(GiSystem*, int32_t) override {}
  int32_t PendingWork(const GiSystem*) override { return 0; }
};

// Used as the readScene hook. Every call returns the same values, so the scene settings give the
// manager no difference from one frame to the next.
GiSceneState RealtimeScene() {
  GiSceneState scene;
  scene.hasHolder = true;
  scene.settings = LightingDataSettings{{0.5f, 0.25f, 0.75f, 2.0f}, 0, 0, 1};
  scene.cpuUsage = 25;
  return scene;
}

// Creates the lights through the object system, so it can only be built after main has started
// that system. The pointers are plain references to components of the entities, and nothing here
// destroys those entities.
struct LightScene {
  std::vector<Light*> lights;
  LightScene() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> side(-50.0f, 50.0f);
    for (int32_t i = 0; i < kLights; ++i) {
      Entity* entity = CreateEntityWithComponents("bench light", "TransformComponent", "Light", nullptr);
      Light* light = static_cast<Light*>(FindComponentOfType(entity, &Light::typeInfo));
      // Every third light gets type 0 and the others type 2: 167 and 333 of the 500.
      light->SetType(i % 3 == 0 ? 0 : 2);
      light->SetBakingMode(4);
      GetTransformOfEntity(entity)->SetWorldPosition({side(random), side(random), side(random)});
      lights.push_back(light);
    }
  }
};
// Both light benchmarks share this one scene. Building a second one would add another 500 lights
// to the world, and the size check in the manager benchmark expects exactly kLights.
LightScene& Scene() {
  static LightScene scene;
  return scene;
}

GiEngineHooks IdleHooks() {
  GiEngineHooks hooks{};
  hooks.readScene = &RealtimeScene;
  hooks.createContext = [](const GiManagerSettings& params) -> GiEngineContext* {
    // IdleContext has no use for the dispatcher handed over in the parameters, so it is disposed
    // of here instead of being kept.
    if (params.workDispatcher != nullptr) params.workDispatcher->Destroy();
    return new IdleContext;
  };
  hooks.applyTexture = [](GlobalObjectId) { return false; };
  hooks.destroyObject = [](GlobalObjectId) {};
  hooks.attachProbeOutput = [](ProbeSetData*, const DynamicArray<SphericalHarmonicsL2>*) {};
  // A fixed count, so the manager is told the same number on any machine.
  hooks.processorCount = [] { return 4; };
  return hooks;
}

void BM_ManagerUpdateUnchangedLights(benchmark::State& state) {
  // Creates the lights before the manager's first Update, which has to find them. The call also
  // keeps their construction out of the timed loop.
  Scene();
  GiEngineManager manager(IdleHooks());
  manager.RecreateRuntime();
  manager.Update();  // records the lights
  // Guards the measurement: an Update over an empty or partial light set would look fast and make
  // the ratio to BM_LightKeysAlone meaningless.
  if (manager.lightSet.Size() != static_cast<size_t>(kLights)) {
    state.SkipWithError("the lights were not recorded");
    return;
  }
  for (auto _ : state) manager.Update();
}
BENCHMARK(BM_ManagerUpdateUnchangedLights)->Unit(benchmark::kMicrosecond);

void BM_LightKeysAlone(benchmark::State& state) {
  // Fetched before the loop so that creating the scene isn't timed. One iteration covers all 500
  // lights, the same amount as one manager frame.
  const LightScene& scene = Scene();
  for (auto _ : state) {
    for (Light* light : scene.lights) {
      GiHashKey key = ComputeLightKey(*light);
      benchmark::DoNotOptimize(key);
    }
  }
}
BENCHMARK(BM_LightKeysAlone)->Unit(benchmark::kMicrosecond);

// --- Probe-set solve ------------------------------------------------------------------------------

constexpr int kSolveProbes = 10000;
// Must be even, since each of the two inputs supplies half. With 257 the two counts would add up
// to 256 while 257 weights were written.
constexpr int kSolveSamples = 256;
constexpr int kSolveGroupProbes = 100;
constexpr int kSolveInputTexels = 1024;

// 100 groups of 100 probes, 256 samples each over two inputs, with random weights, texels,
// visibilities and directions; inputs of alpha 0 (unchanged light).
struct ProbeSolveFixture {
  // keySeed: the two inputs are keyed KeyOf(keySeed) and KeyOf(keySeed + 1); alpha: their texels'
  // change channel (0: unchanged light).
  explicit ProbeSolveFixture(uint16_t variant, uint8_t keySeed = 1, float alpha = 0.0f) {
    // Seeded alike for every fixture, and neither variant, keySeed nor alpha affects the draws.
    // The blocked and the scalar solver therefore work on identical data.
    std::mt19937 random(11);
    std::vector<GiShElementDescription> groups;
    // Sized once, before the loop, because each group description keeps the address of its
    // element. Growing the vector later would move the elements and leave those pointers dangling.
    samples.resize(kSolveProbes / kSolveGroupProbes);
    for (size_t g = 0; g < samples.size(); ++g) {
      GiProbeGroupSamples& s = samples[g];
      s.sampleCounts = {kSolveSamples / 2, kSolveSamples / 2};
      s.changeWeights = {100, 200};
      for (int i = 0; i < kSolveSamples; ++i) {
        // The cast keeps the low 16 bits, so weights span 0 to 65,535. Texel indices stay below
        // kSolveInputTexels and so inside either buffer.
        s.weights.push_back(uint16_t(random()));
        s.texelIndices.push_back(random() % kSolveInputTexels);
      }
      for (int i = 0; i < kSolveGroupProbes * kSolveSamples; ++i) {
        s.visibility.push_back(uint8_t(random() % 16));
        s.directions.push_back(uint8_t(random()));
      }
      // Group g writes probes g * 100 to g * 100 + 99, for example 300 to 399 for g = 3. Together
      // the groups cover every probe exactly once.
      for (int p = 0; p < kSolveGroupProbes; ++p) s.outputIndices.push_back(uint32_t(g * kSolveGroupProbes + p));
      groups.push_back({kSolveGroupProbes, kSolveSamples, 2});
      groups.back().samples = &s;
    }
    GiShBlobDescription d;
    d.elements = groups;
    d.keys = {KeyOf(keySeed), KeyOf(uint8_t(keySeed + 1))};
    // The highest texel index of each input, 1,023, not the count.
    d.values = {kSolveInputTexels - 1, kSolveInputTexels - 1};
    set.Attach(1, WriteShBlob(kGiDataKindShSecond, d, false), kGiDataKindShSecond);
    // The solver choice is held in the slot and not in the written blob, so both variants run on
    // the same blob contents.
    set.object.slots[1].word2 = variant;
    for (int i = 0; i < 2; ++i) {
      buffers[i].assign(GiTexelBufferSize(kSolveInputTexels, 0), 0);
      // Buffer i carries the same key as entry i of d.keys above. The two have to agree for an
      // input to belong to its place in the set.
      GiTexelBuffer::Initialize(buffers[i].data(), KeyOf(uint8_t(keySeed + i)), kSolveInputTexels, 0);
      const int32_t bytes = int32_t(buffers[i].size());
      // Stores the buffer's total size in its header, copied bytewise because the storage is a
      // plain byte array.
      std::memcpy(buffers[i].data() + kGiTexelBufferByteSize, &bytes, 4);
      for (int t = 0; t < kSolveInputTexels; ++t) {
        const float colour[4] = {float(random() % 100) / 10.0f, float(random() % 100) / 10.0f,
                                 float(random() % 100) / 10.0f, alpha};
        // Texels follow a 32-byte header at 16 bytes each, so texel 5 starts at byte 112.
        // BM_ProbeChangeTestAlone reads with the same layout.
        std::memcpy(buffers[i].data() + 32 + 16 * t, colour, 16);
      }
    }
    // The byte count is turned into 16-byte elements. The extra one covers any remainder of the
    // division, so the list is never short.
    inputList.resize(ProbeSetInputListBytes(&set.object) / 16 + 1);
    auto** list = reinterpret_cast<const uint8_t**>(inputList.data());
    // The pointers go in the order of the keys: input 0 first, then input 1.
    list[0] = buffers[0].data();
    list[1] = buffers[1].data();
    output.resize(size_t(kSolveProbes) * 12);
    // One running change total per group, starting at zero, plus one spare element.
    accumulators.assign(samples.size() + 1, 0.0f);
    InitProbeSetUpdateContext(&context);
    // The context points into this fixture's own members, so the fixture must stay where it is and
    // outlive the context's use. A copy would still point at the original, which is why the
    // benchmarks hold it by unique_ptr.
    context.probeSet = &set.object;
    context.floatOutput = output.data();
    context.changeAccumulators = accumulators.data();
  }
  // Fills the whole key with one byte value, so different seeds give different keys. Seeds 1 and 3
  // yield the separate pairs 1, 2 and 3, 4.
  static GiHashKey KeyOf(uint8_t seed) {
    GiHashKey key{};
    for (uint8_t& b : key.bytes) b = seed;
    return key;
  }
  const uint8_t** Inputs() { return reinterpret_cast<const uint8_t**>(inputList.data()); }

  std::vector<GiProbeGroupSamples> samples;
  GiWrittenObject<GiShObject, 5> set;
  std::vector<uint8_t> buffers[2];
  std::vector<std::array<float, 4>> inputList;  // 16-aligned
  std::vector<float, PeerAllocator<float>> output;
  std::vector<float> accumulators;
  ProbeSetUpdateContext context;
};

void RunProbeSolve(benchmark::State& state, uint16_t variant) {
  auto fixture = std::make_unique<ProbeSolveFixture>(variant);
  int32_t elapsed = 0, solved = 0;
  for (auto _ : state) {
    UpdateProbeSet(&fixture->context, fixture->Inputs(), &elapsed, &solved);
    benchmark::DoNotOptimize(fixture->output[0]);
  }
  // Holds the count of the last iteration only, and catches a run in which groups were skipped and
  // the time would be too good.
  if (solved != kSolveProbes) state.SkipWithError("not every probe was solved");
  // One iteration counts 10,000 * 256 = 2,560,000 probe-sample pairs.
  state.SetItemsProcessed(state.iterations() * int64_t{kSolveProbes} * kSolveSamples);
}
void BM_ProbeSolveBlocked(benchmark::State& state) { RunProbeSolve(state, kGiProbeSolverBlocked); }
void BM_ProbeSolveScalar(benchmark::State& state) { RunProbeSolve(state, kGiProbeSolverScalar); }
BENCHMARK(BM_ProbeSolveBlocked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeSolveScalar)->Unit(benchmark::kMillisecond);

// Threshold above 0 and inputs unchanged: every group is skipped after its change test.
void BM_ProbeSolveSkipUnchanged(benchmark::State& state) {
  auto fixture = std::make_unique<ProbeSolveFixture>(kGiProbeSolverBlocked);
  // The same threshold as the literal in BM_ProbeChangeTestAlone. Change both together, or the two
  // benchmarks no longer make the same decision.
  fixture->context.updateThreshold = 0.01f;
  int32_t elapsed = 0, solved = 0;
  // Left out of the timing, and run on the same context and accumulators as the loop, so that the
  // timed calls find their inputs already seen.
  UpdateProbeSet(&fixture->context, fixture->Inputs(), &elapsed, &solved);  // the first list solves
  for (auto _ : state) {
    UpdateProbeSet(&fixture->context, fixture->Inputs(), &elapsed, &solved);
    benchmark::DoNotOptimize(solved);
  }
  if (solved != 0) state.SkipWithError("groups were solved");
  // Items are groups here, 100 per iteration, and not probe-sample pairs as in the full solve.
  // BM_ProbeChangeTestAlone counts the same way.
  state.SetItemsProcessed(state.iterations() * int64_t(fixture->samples.size()));
}
BENCHMARK(BM_ProbeSolveSkipUnchanged)->Unit(benchmark::kMicrosecond);

// The change test alone: per group, the weighted total of its samples' texels read from the same
// inputs and the relative-change comparison, written plainly.
void BM_ProbeChangeTestAlone(benchmark::State& state) {
  auto fixture = std::make_unique<ProbeSolveFixture>(kGiProbeSolverBlocked);
  const auto* payload = static_cast<const uint8_t*>(fixture->set.object.slots[1].blob);
  struct Group {
    std::vector<uint16_t> weights;
    std::vector<uint32_t> texels;
  };
  std::vector<Group> groups;
  for (const GiProbeGroupSamples& s : fixture->samples) groups.push_back({s.weights, s.texelIndices});
  benchmark::DoNotOptimize(payload);
  int32_t skipped = 0;
  for (auto _ : state) {
    // Reset on each pass, so the check after the loop compares one pass with the number of groups.
    skipped = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      float total[4] = {0, 0, 0, 0};
      for (int i = 0; i < kSolveSamples; ++i) {
        // The first 128 samples read input 0 and the rest input 1, matching the sampleCounts of
        // the fixture.
        const uint8_t* buffer = fixture->buffers[i < kSolveSamples / 2 ? 0 : 1].data();
        float colour[4];
        std::memcpy(colour, buffer + 32 + 16 * size_t{groups[g].texels[i]}, 16);
        const float t = groups[g].weights[i] * kSampleWeightScale;
        for (int k = 0; k < 4; ++k) total[k] += colour[k] * t;
      }
      // The accumulators are read but not written, so every pass sees zeros. With alpha 0,
      // total[3] is 0 too, the ratio below is 0, and 0.01 > 0 counts the group as skipped.
      const float accumulated = fixture->accumulators[g] + total[3];
      const float light = kChangeChannelWeights[0] * total[0] + kChangeChannelWeights[1] * total[1] +
                          kChangeChannelWeights[2] * total[2] + kChangeEpsilonDefault;
      skipped += 0.01f > accumulated / light ? 1 : 0;
    }
    benchmark::DoNotOptimize(skipped);
  }
  if (skipped != int32_t(groups.size())) state.SkipWithError("groups would be solved");
  state.SetItemsProcessed(state.iterations() * int64_t(groups.size()));
}
BENCHMARK(BM_ProbeChangeTestAlone)->Unit(benchmark::kMicrosecond);

// --- Probe sets through the runtime: only the sets whose inputs changed are solved -------------

// One engine system posts new inputs every frame (keys 1 and 2, their change channel set) and one
// set reads them; the other sets read a second system's inputs (keys 3 and 4), posted once and
// unchanged since. A frame (the post, the runtime's step and its end) with 100 sets should cost
// about what it costs with the changing set alone.
void BM_ProbeSetsOneChanging(benchmark::State& state) {
  const int sets = int(state.range(0));
  // Installed before the context is created, and taken out at the end once the context has been
  // destroyed.
  GiInstallSolverServices(&GiEngineSolverServices());
  GiInstallSystemSolveKernels(&GiRuntimeSystemSolveKernels());
  // Alpha 1 marks the light of this fixture as changed whenever it is posted, while alpha 0 marks
  // the steady one as unchanged. The seeds keep their input keys apart.
  auto changing = std::make_unique<ProbeSolveFixture>(kGiProbeSolverBlocked, 1, 1.0f);
  auto steady = std::make_unique<ProbeSolveFixture>(kGiProbeSolverBlocked, 3, 0.0f);
  // Equal contents at other addresses. The loop alternates between these copies and the originals,
  // so no frame posts the buffers of the frame before it.
  std::vector<uint8_t> changingAgain[2] = {changing->buffers[0], changing->buffers[1]};
  GiEngineContext* context = CreateGiRuntimeContext(GiManagerSettings{});
  GiIwObject iw[2]{};
  GiHashKey systemKeys[2] = {};
  for (int s = 0; s < 2; ++s) {
    iw[s].key.bytes[0] = uint8_t(0x31 + s);
    systemKeys[s] = iw[s].key;
    GiSystem* system = context->CreateSystem(&iw[s], nullptr, 1);
    if (system == nullptr || !context->AddSystem(system)) {
      state.SkipWithError("a system was refused");
      context->Destroy();
      return;
    }
  }
  // One output block of 270,000 floats per set. The outer vector gets its full size here because
  // the sets are given pointers into it, and it outlives the context, which is destroyed before
  // the function returns.
  std::vector<std::vector<float>> outputs(size_t(sets), std::vector<float>(size_t(kSolveProbes) * 27));
  std::vector<GiVolume*> volumes;
  for (int v = 0; v < sets; ++v) {
    GiHashKey key{};
    // The set number is split over two bytes to keep keys distinct beyond 256 sets: v = 300 gives
    // 0x2C and 0x01. The removal loop at the end has to build the same keys.
    key.bytes[0] = 0x50, key.bytes[1] = uint8_t(v), key.bytes[2] = uint8_t(v >> 8);
    // Set 0 reads the changing inputs, and all others share the one steady object, each with its
    // own key and output.
    const GiShObject* data = v == 0 ? &changing->set.object : &steady->set.object;
    GiVolume* volume = context->CreateProbeSet(&key, data, kSolveProbes, kGiProbeCoefficients, outputs[size_t(v)].data());
    if (volume == nullptr || !context->AddProbeSet(volume)) {
      state.SkipWithError("a probe set was refused");
      context->Destroy();
      return;
    }
    volumes.push_back(volume);
  }
  // Both systems post once and the runtime takes one full step before timing, so the first solve
  // of the steady sets falls outside the loop.
  context->PostSystemInputs(systemKeys[1], steady->buffers[0].data(), steady->buffers[1].data());
  context->PostSystemInputs(systemKeys[0], changing->buffers[0].data(), changing->buffers[1].data());
  context->Update();
  context->Synchronize();
  // Takes the flags raised by that first step. Left in place, they would be counted as steady
  // solves in the first timed frame.
  for (GiVolume* volume : volumes) GiTakeUpdatedFlag(volume);
  int frame = 0;
  int64_t steadySolves = 0;
  for (auto _ : state) {
    // Frame 0 posts the copies, since the originals were posted just before the loop. Odd frames
    // post the originals.
    const std::vector<uint8_t>* inputs = frame % 2 == 0 ? changingAgain : changing->buffers;
    context->PostSystemInputs(systemKeys[0], inputs[0].data(), inputs[1].data());
    context->Update();
    context->Synchronize();
    if (!GiTakeUpdatedFlag(volumes[0])) state.SkipWithError("the changing set was not solved");
    // Counts solves of sets whose inputs didn't change; a total of 0 means none were solved
    // needlessly. With one set the loop has nothing to visit.
    for (size_t v = 1; v < volumes.size(); ++v) steadySolves += GiTakeUpdatedFlag(volumes[v]) ? 1 : 0;
    ++frame;
  }
  // A total over all iterations, not a rate per frame.
  state.counters["steady_set_solves"] = double(steadySolves);
  // Teardown runs in the order sets, systems, context, so the sets go before the systems whose
  // inputs they read.
  for (int v = 0; v < sets; ++v) {
    GiHashKey key{};
    key.bytes[0] = 0x50, key.bytes[1] = uint8_t(v), key.bytes[2] = uint8_t(v >> 8);
    context->RemoveProbeSet(key);
  }
  for (const GiHashKey& key : systemKeys) context->RemoveSystem(key, 0);
  context->Destroy();
  // Comes after Destroy, so the runtime never exists without its kernels.
  GiInstallSystemSolveKernels(nullptr);
  GiInstallSolverServices(nullptr);
}
// Wall-clock time also covers work done off the benchmark's own thread. UseRealTime adds
// "/real_time" to the benchmark's name, and the last pair in main relies on that suffix.
BENCHMARK(BM_ProbeSetsOneChanging)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The heaps, the allocator and the Light class are set up before the object system starts, and the
// benchmarks create their lights after that. If the start fails, the program returns 1 without
// running anything.
int main(int argc, char** argv) {
  SetUpGameHeaps();
  GiSetAllocator(&Heap());
  DefineLightClass();
  if (!StartObjectSystem()) return 1;
  // Each pair names a benchmark and the one it is measured against. The strings must match the
  // registered names in full, arguments and suffix included, so renaming a benchmark or changing
  // its Arg means changing them here.
  return RunWithRatios(argc, argv,
                       {{"BM_ProbeWeightsScattered/1000", "BM_PlainNearestScan/1000"},
                        {"BM_ProbeWeightsScattered/10000", "BM_PlainNearestScan/10000"},
                        {"BM_ManagerUpdateUnchangedLights", "BM_LightKeysAlone"},
                        {"BM_ProbeSolveBlocked", "BM_ProbeSolveScalar"},
                        {"BM_ProbeSolveSkipUnchanged", "BM_ProbeChangeTestAlone"},
                        {"BM_ProbeSetsOneChanging/100/real_time", "BM_ProbeSetsOneChanging/1/real_time"}});
}
