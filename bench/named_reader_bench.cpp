// The named-field reader against the binary reader on the same stored object of 100,000 4-byte
// fields, fields asked for in stored order: the named reader resumes each look-up at the last
// match, so it should cost a small constant per field over the binary read. Also the describer
// building that object's layout tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

constexpr size_t kFieldCount = 100000;

struct WideObject {
  static constexpr const char* kTransferTypeName = "WideObject";
  std::vector<int32_t> values;
  const std::vector<std::string>* names;
  template <class A>
  void Transfer(A& archive) {
    for (size_t i = 0; i < values.size(); ++i) archive.Transfer(values[i], (*names)[i].c_str());
  }
};

struct StoredWideObject {
  StoredWideObject() {
    for (size_t i = 0; i < kFieldCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "field%zu", i);
      names.emplace_back(name);
    }
    object.names = &names;
    object.values.resize(kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) object.values[i] = static_cast<int32_t>(i * 7);
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &object, sizeof object);
    DescribeObjectLayout(object, builder, WideObject::kTransferTypeName);
    bytes.tag = kMemoryTagDefault;
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    writer.writer.Finish();
    RegisterStandardTypeConverters();
  }
  ~StoredWideObject() { bytes.FreeStorage(); }

  std::vector<std::string> names;
  WideObject object;
  LayoutTree tree;
  DynamicArray<uint8_t> bytes;
};

StoredWideObject& Stored() {
  static StoredWideObject stored;
  return stored;
}

void BM_BinaryReader(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  WideObject read{std::vector<int32_t>(kFieldCount), &stored.names};
  uint32_t size = static_cast<uint32_t>(stored.bytes.size);
  for (auto _ : state) {
    MemoryBlockSource source(stored.bytes);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, size);
    read.Transfer(reader);
    benchmark::DoNotOptimize(reader.reader.Detach());
  }
  if (read.values != stored.object.values) state.SkipWithError("binary read gave other values");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFieldCount));
}
BENCHMARK(BM_BinaryReader)->Unit(benchmark::kMicrosecond);

void BM_NamedReaderInStoredOrder(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  WideObject read{std::vector<int32_t>(kFieldCount), &stored.names};
  uint32_t size = static_cast<uint32_t>(stored.bytes.size);
  for (auto _ : state) {
    MemoryBlockSource source(stored.bytes);
    NamedFieldReader reader;
    reader.Setup(stored.tree.Root(), 0, size, 0, kMemoryTagDefault).Attach(&source, 0, size);
    ReadObjectNamed(read, reader, WideObject::kTransferTypeName);
    benchmark::DoNotOptimize(reader.reader.Detach());
  }
  if (read.values != stored.object.values) state.SkipWithError("named read gave other values");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFieldCount));
}
BENCHMARK(BM_NamedReaderInStoredOrder)->Unit(benchmark::kMicrosecond);

void BM_DescribeLayout(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  for (auto _ : state) {
    LayoutTree tree;
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &stored.object, sizeof stored.object);
    DescribeObjectLayout(stored.object, builder, WideObject::kTransferTypeName);
    benchmark::DoNotOptimize(tree.nodes.size);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFieldCount));
}
BENCHMARK(BM_DescribeLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
