// Sorting a forward list: 50,000 pass records (25,000 entries over 10,000 nodes, two passes each, a
// mix of queues, shaders, materials, lightmaps, distances and static batches) with the opaque
// comparator, against std::sort of 50,000 plain 64-bit keys in random order. The records come as
// the forward path builds them (entries in node order, the passes of an entry together), so their
// sort keys are in random order while the nodes are read in turn; the plain keys are shuffled afresh
// in every iteration. Both are timed in turn in each iteration. Goal: under 5 ms and at most 3x the
// plain sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/forward_pass_sort.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "serialization/shader/shader.h"

namespace {
constexpr int kNodes = 10000;
constexpr int kEntries = 25000;
constexpr int kRecords = 2 * kEntries;

struct SortFixture {
  std::vector<RenderNode> nodes;
  std::vector<RenderListEntry> entries;
  std::vector<ForwardPassRecord> records;
  std::vector<uint64_t> plainKeys;
  std::vector<ForwardSortKey> scratch;
  std::vector<ForwardSortItem> items;
  std::vector<ForwardPassRecord> work;
  std::vector<uint64_t> plainWork;
  std::mt19937 random{7};

  std::vector<Shader*> shaders;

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
      records.push_back({nullptr, i, kPassRecordFirstPass | kPassRecordMultiPass});
      records.push_back({nullptr, i, 1u | kPassRecordMultiPass});
    }
    for (int i = 0; i < kRecords; ++i) plainKeys.push_back((static_cast<uint64_t>(random()) << 32) | random());
    scratch.resize(kRecords);
    items.resize(kRecords);
  }
};

void BM_SortForwardRecords(benchmark::State& state) {
  SortFixture fixture;
  PairedTimes times;
  for (auto _ : state) {
    fixture.work = fixture.records;
    fixture.plainWork = fixture.plainKeys;
    std::shuffle(fixture.plainWork.begin(), fixture.plainWork.end(), fixture.random);
    times.engine += TimeNanoseconds([&] {
      SortForwardPassRecords(fixture.work.data(), kRecords, fixture.entries.data(), fixture.nodes.data(), true, true,
                             {fixture.scratch.data(), fixture.items.data()});
    });
    times.peer += TimeNanoseconds([&] { std::sort(fixture.plainWork.begin(), fixture.plainWork.end()); });
    benchmark::DoNotOptimize(fixture.work.data());
    benchmark::DoNotOptimize(fixture.plainWork.data());
  }
  times.Report(state, "plain_sort", kRecords);
  state.counters["engine_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortForwardRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
