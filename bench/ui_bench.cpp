// The UI tree's sort records. First, SortUiRecords of 50,000 records (half of them text quads that
// overlap their neighbours, the rest apart; 4 materials in runs as text blocks come) with the cell
// size the default grid fraction gives, against std::sort of the same records (shuffled afresh in
// every iteration, each with the key the engine's depth assignment gives it), all timed in turn.
// Goal: within 2x that plain sort. Also against std::sort of 50,000 plain 64-bit keys, the least a
// sort of this many items can cost. Second, building
// the records of 50,000 items with the record jobs on 6 workers against 1 worker (the waiting main
// thread helps in both). Goal: 6 workers at least 3x faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "ui/tree/ui_batch_building.h"
#include "ui/tree/ui_batch_jobs.h"
#include "ui/tree/ui_batch_upload.h"
#include "ui/tree/ui_root.h"
#include "ui/tree/ui_sort_records.h"

namespace {

constexpr int kRecords = 50000;
constexpr float kScreenWidth = 2000;

bool AnyMaterialLoaded(int32_t id) { return id >= 1 && id <= 4; }

// Glyph-sized quads in lines across the screen: even lines overlap their neighbours by 2 units
// (tight text), odd lines stand apart.
std::vector<UiSortRecord> MakeRecords() {
  std::vector<UiSortRecord> records(kRecords);
  const int perLine = 200;
  for (int i = 0; i < kRecords; ++i) {
    const int line = i / perLine, column = i % perLine;
    const bool tight = line % 2 == 0;
    const float x0 = static_cast<float>(column) * 10.0f;
    const float y0 = static_cast<float>(line) * 4.0f;
    const float x1 = x0 + (tight ? 12.0f : 8.0f), y1 = y0 + (tight ? 6.0f : 3.5f);
    UiSortRecord& r = records[static_cast<size_t>(i)];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.material = 1 + (i / 500) % 4;
    r.texture = r.material;
    r.rootBounds = {{x0, y0, 0}, {x1, y1, 0}};
    r.rectMin = {x0, y0, -x1, -y1};
    r.rectMax = {x1, y1, -x0, -y0};
    r.isFlat = 1;
    r.drawable = 1;
    r.index = i;
  }
  return records;
}

void BM_SortUiRecords(benchmark::State& state) {
  std::vector<UiSortRecord> records = MakeRecords();
  std::vector<UiSortRecord> sorted(kRecords);
  MinMaxBox bounds = EmptyMinMaxBox();
  for (const UiSortRecord& r : records) MinMaxBox::Merge(bounds, r.rootBounds);
  const int32_t cell = ComputeUiCellSize(bounds, kUiDefaultDepthGridFraction, 1);
  std::mt19937_64 random(7);
  std::vector<uint64_t> keys(kRecords), work(kRecords);
  for (uint64_t& key : keys) key = random();
  // The same records with the keys the engine gives them, for a plain sort of the records themselves.
  struct KeyedRecord {
    UiSortKey key;
    UiSortRecord record;
  };
  std::vector<UiSortKey> depthKeys(kRecords);
  if (!AssignDepths(records.data(), kRecords, depthKeys.data(), cell)) state.SkipWithError("no depth grid");
  std::vector<KeyedRecord> keyed(kRecords), keyedWork(kRecords);
  for (int i = 0; i < kRecords; ++i) keyed[static_cast<size_t>(i)] = {depthKeys[static_cast<size_t>(i)], records[static_cast<size_t>(i)]};
  PairedTimes times, recordTimes;
  for (auto _ : state) {
    work = keys;
    std::shuffle(work.begin(), work.end(), random);
    keyedWork = keyed;
    std::shuffle(keyedWork.begin(), keyedWork.end(), random);
    const double engine = TimeNanoseconds([&] { SortUiRecords(records.data(), kRecords, sorted.data(), cell); });
    times.engine += engine;
    recordTimes.engine += engine;
    times.peer += TimeNanoseconds([&] { std::sort(work.begin(), work.end()); });
    recordTimes.peer += TimeNanoseconds([&] {
      std::sort(keyedWork.begin(), keyedWork.end(),
                [](const KeyedRecord& a, const KeyedRecord& b) { return UiSortKey::Less(a.key, b.key); });
    });
    benchmark::DoNotOptimize(sorted.data());
    benchmark::DoNotOptimize(work.data());
    benchmark::DoNotOptimize(keyedWork.data());
    MemoryFrameMaintenance(false);
  }
  times.Report(state, "plain_sort", kRecords);
  recordTimes.Report(state, "record_sort", kRecords);
  state.counters["cell"] = cell;
  state.counters["engine_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortUiRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildUiRecords(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  if (!CreateGlobalJobScheduler("bench", "bench.worker", workers)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  SetUiMaterialLoadedQuery(&AnyMaterialLoaded);
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  const std::vector<UiSortRecord> shapes = MakeRecords();
  std::vector<UiRenderItem> items(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    UiRenderItem& item = items[static_cast<size_t>(i)];
    item.Construct();
    const UiSortRecord& shape = shapes[static_cast<size_t>(i)];
    item.materials[0] = shape.material;
    item.texture = shape.texture;
    item.drawCount = 1;
    item.subMeshes[0].vertexCount = 4;
    item.subMeshes[0].indexCount = 6;
    item.meshData = mesh;
    item.rootBounds = shape.rootBounds;
    item.SetRectangles(shape.rootBounds);
  }
  std::vector<UiSortRecord> raw(static_cast<size_t>(kRecords) * kUiRecordsPerItem);
  size_t built = 0;
  double nanoseconds = 0;
  for (auto _ : state) {
    // Only the build is timed: the references it hands out are taken and given back outside.
    state.PauseTiming();
    for (int i = 0; i < kRecords; ++i) mesh->AddReference();  // one per record, as the root gives them
    UiRecordBuildOutput out{raw.data(), 0, 0, 0, EmptyMinMaxBox()};
    state.ResumeTiming();
    nanoseconds += TimeNanoseconds([&] {
      JobHandle handle;
      ScheduleUiRecordBuild(&handle, items.data(), kRecords, true, &out);
      WaitForJob(&handle);
    });
    state.PauseTiming();
    built = out.count;
    for (size_t i = 0; i < out.count; ++i) mesh->ReleaseReference();
    MemoryFrameMaintenance(false);
    state.ResumeTiming();
  }
  if (built != static_cast<size_t>(kRecords)) state.SkipWithError("records were dropped");
  state.counters["build_ms"] = nanoseconds / 1e6 / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
  mesh->ReleaseReference();
  SetUiMaterialLoadedQuery(nullptr);
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_BuildUiRecords)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Batch building and the upload writers for 10,000 quads of one mesh (positions, colours and uv),
// against memcpy of the same 2.4 MB of vertices: what one root's rebuild costs beyond moving its bytes.
void BM_BuildAndWriteUiBatches(benchmark::State& state) {
  constexpr int kQuads = 10000;
  constexpr uint32_t kVertices = 4 * kQuads;
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  const uint32_t streams[kVertexStreamCount] = {0x1D, 0, 0, 0};
  if (!mesh->vertexData.ChangeLayout(kVertices, 0x1D, 0, streams, kDefaultChannelFormats) ||
      !mesh->indexData.ReserveElements(static_cast<size_t>(kQuads) * 12)) {
    state.SkipWithError("no mesh");
    return;
  }
  mesh->indexData.size = static_cast<size_t>(kQuads) * 12;
  // The batches' property names have ids, as in the running program: without the registry every
  // batch reports each name as missing, and the build times the reports.
  const bool namesMade = !ShaderPropertyName::IsRegistryStarted();
  if (namesMade) ShaderPropertyName::InitializeRegistry();
  uint16_t* indices = mesh->GetIndices();
  for (int q = 0; q < kQuads; ++q) {
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) indices[q * 6 + k] = quad[k];
  }
  std::vector<UiSortRecord> shapes = MakeRecords();
  shapes.resize(kQuads);
  for (int q = 0; q < kQuads; ++q) {
    UiSortRecord& r = shapes[static_cast<size_t>(q)];
    r.subMesh.firstVertex = static_cast<uint32_t>(4 * q);
    r.subMesh.vertexCount = 4;
    r.subMesh.firstByte = static_cast<uint32_t>(12 * q);
    r.subMesh.indexCount = 6;
    r.matrix.SetIdentity();
    r.color = {1, 1, 1, 1};
    r.alpha = 1;
  }
  std::vector<UiSortRecord> records(shapes.size());
  std::vector<UiVertex> vertices(kVertices), source(kVertices), copy(kVertices);
  std::vector<uint16_t> out(static_cast<size_t>(kQuads) * 6);
  UiBatchOutput output;
  output.Construct();
  PairedTimes times;
  for (auto _ : state) {
    records = shapes;
    for (UiSortRecord& r : records) {
      r.meshData = mesh;
      mesh->AddReference();
    }
    times.engine += TimeNanoseconds([&] {
      // As the batch job does: the upload records are written into the list the upload frees.
      int32_t count = 0;
      auto* list = static_cast<UiUploadList*>(ENGINE_ALLOCATE(sizeof(UiUploadList), kMemoryTagFrame));
      auto* uploads = static_cast<UiUploadRecord*>(
          ENGINE_ALLOCATE(sizeof(UiUploadRecord) * records.size(), kMemoryTagFrame));
      BuildBatches(output, records.data(), records.size(), uploads, {1, 1, 1, 1}, false, &count);
      *list = {uploads, count, static_cast<int32_t>(kVertices), kQuads * 6};
      WriteUploadList(list, vertices.data(), static_cast<int32_t>(kVertices * sizeof(UiVertex)), out.data(),
                      static_cast<int32_t>(out.size() * 2), false, false);
    });
    times.peer += TimeNanoseconds([&] { std::memcpy(copy.data(), source.data(), kVertices * sizeof(UiVertex)); });
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(copy.data());
    MemoryFrameMaintenance(false);
  }
  times.Report(state, "memcpy", kQuads);
  state.counters["batches"] = output.batchCount;
  output.ClearRenderThreadData();
  mesh->ReleaseReference();
  if (namesMade) ShaderPropertyName::ReleaseRegistry();
}
BENCHMARK(BM_BuildAndWriteUiBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace


int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_BuildUiRecords/6/real_time", "BM_BuildUiRecords/1/real_time"}});
}
