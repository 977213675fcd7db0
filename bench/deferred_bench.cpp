// Sorting the opaque entries of the deferred shading path: 50,000 entries over 20,000 nodes (a mix
// of queues, shaders, material keys, lightmaps, distances and static batches) with the deferred
// comparator through the sort job, against std::sort of 50,000 plain 64-bit keys in random order.
// The entries come in node order, as the render list is built, so their keys are in random order;
// the plain keys are shuffled afresh in every iteration. Both are timed in turn in each iteration.
// Goal: under 5 ms and at most 3x the plain sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/deferred/deferred_entry_sort.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "serialization/shader/shader.h"

namespace {
constexpr int kNodes = 20000;
constexpr int kEntries = 50000;

struct SortFixture {
  std::vector<RenderNode> nodes;
  std::vector<RenderListEntry> entries;
  std::vector<uint64_t> plainKeys;
  std::vector<RenderListEntry> work;
  std::vector<uint64_t> plainWork;
  std::vector<Shader*> shaders;
  std::mt19937 random{7};

  // The objects live until the program ends, which skips static destructors.
  SortFixture() {
    DefineShaderClass();
    StartObjectSystem();
    for (int i = 0; i < 12; ++i) {
      shaders.push_back(
          static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
    }
    std::uniform_real_distribution<float> distance(-2500.0f, -0.5f);
    nodes.resize(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      RenderNode& node = nodes[static_cast<size_t>(i)];
      std::memset(&node, 0, sizeof node);
      node.block.sortKey = kDefaultSortKey;
      node.block.lightmapIndices[0] = static_cast<uint16_t>(random() % 8);
      node.block.lightmapIndices[1] = kNoLightmap;
      if (i % 5 == 0) {
        node.block.staticBatch = {static_cast<uint16_t>(i % 64), 4};
        node.batchKey = i % 3;
      }
    }
    for (int i = 0; i < kEntries; ++i) {
      RenderListEntry entry{};
      entry.shader = shaders[random() % shaders.size()];
      entry.nodeIndex = static_cast<int32_t>(static_cast<int64_t>(i) * kNodes / kEntries);
      entry.queue = static_cast<int16_t>(2000 + 450 * (random() % 2));
      entry.materialKey = static_cast<int32_t>(random() % 40);
      entry.submeshIndex = static_cast<uint16_t>(random() % 3);
      entry.sortDistance = distance(random);
      entry.batchKey = entry.submeshIndex;
      entries.push_back(entry);
    }
    for (int i = 0; i < kEntries; ++i) plainKeys.push_back((static_cast<uint64_t>(random()) << 32) | random());
  }
};

void BM_SortDeferredNodes(benchmark::State& state) {
  SortFixture fixture;
  PairedTimes times;
  for (auto _ : state) {
    fixture.work = fixture.entries;
    fixture.plainWork = fixture.plainKeys;
    std::shuffle(fixture.plainWork.begin(), fixture.plainWork.end(), fixture.random);
    auto* arguments = static_cast<DeferredSortArguments*>(
        AllocateTagged(sizeof(DeferredSortArguments), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    *arguments = {fixture.work.data(), fixture.work.data() + kEntries, kEntries, true, fixture.nodes.data()};
    times.engine += TimeNanoseconds([&] { SortDeferredNodesJob(arguments); });
    times.peer += TimeNanoseconds([&] { std::sort(fixture.plainWork.begin(), fixture.plainWork.end()); });
    benchmark::DoNotOptimize(fixture.work.data());
    benchmark::DoNotOptimize(fixture.plainWork.data());
  }
  times.Report(state, "plain_sort", kEntries);
  state.counters["engine_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortDeferredNodes)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
