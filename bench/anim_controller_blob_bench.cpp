// Reading a controller blob of about 1 MB (64 state machines of 40 states, 6 transitions each) with
// the binary reader against memcpy of the same stored bytes, and the full check of the read blob
// against the read itself (which checks the records as it reads them instead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_validation.h"
#include "animation/controller/state_machine_asset.h"
#include "bench/bench_support.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/file_block_source.h"
#include "serialization/streams/memory_block_source.h"

namespace {

struct StoredController {
  DynamicArray<uint8_t> bytes;

  StoredController() {
    bytes.tag = kMemoryTagDefault;
    StateMachineAsset asset(kMemoryTagDefault, 0);
    StateRingShape shape;
    shape.machineCount = 64;
    shape.statesPerMachine = 40;
    shape.transitionsPerState = 6;
    shape.clipCount = 0;
    asset.GetAllocator().Reserve(2u << 20);
    ControllerDefinition* root = BuildStateRingController(shape, asset.GetAllocator());
    if (root == nullptr) std::abort();
    asset.SetDefinition(root, 0);
    // The first write gives null references their default records; the size stored is what the
    // blob then takes.
    for (int pass = 0; pass < 2; ++pass) {
      const PageBlock* block = asset.GetAllocator().firstBlock;
      asset.SetDefinition(root, static_cast<uint32_t>(asset.GetAllocator().cursor - block->dataStart));
      bytes.size = 0;
      MemoryBlockSink sink(bytes);
      BinaryWriter writer;
      writer.Init(0, kRunningPlatform, 0).Attach(&sink);
      asset.Transfer(writer);
      if (!writer.writer.Finish()) std::abort();
    }
    if (asset.GetAllocator().BlockCount() != 1) std::abort();
  }
};

StoredController& Stored() {
  static StoredController* stored = new StoredController;
  return *stored;
}

// The stored bytes in the blocks object files are read in (the in-memory source's blocks are
// 256 bytes: every few records would cross one).
class ObjectFileBlocks final : public BlockSource {
 public:
  explicit ObjectFileBlocks(const DynamicArray<uint8_t>& bytes) : bytes_(bytes) {}
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override {
    const size_t first = std::min<size_t>(size_t{index} * kObjectFileBlockSize, bytes_.size);
    const size_t last = std::min<size_t>(first + kObjectFileBlockSize, bytes_.size);
    *start = bytes_.data + first;
    *end = bytes_.data + last;
    return true;
  }
  void UnlockBlock(uint32_t) override {}
  uint32_t GetBlockSize() const override { return kObjectFileBlockSize; }
  uint32_t GetTotalSize() const override { return static_cast<uint32_t>(bytes_.size); }

 private:
  const DynamicArray<uint8_t>& bytes_;
};

// One binary read into asset, which must be fresh.
void Read(StateMachineAsset& asset) {
  ObjectFileBlocks source(Stored().bytes);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(Stored().bytes.size));
  asset.Transfer(reader);
  reader.reader.Detach();
  if (asset.GetDefinition(false) == nullptr) std::abort();
}

void BM_ReadAgainstMemcpy(benchmark::State& state) {
  const DynamicArray<uint8_t>& bytes = Stored().bytes;
  static std::vector<uint8_t> copy(bytes.size);
  RunPaired(
      state, "memcpy", static_cast<double>(bytes.size),
      [&] {
        StateMachineAsset asset(kMemoryTagDefault, 0);
        Read(asset);
      },
      [&] {
        std::memcpy(copy.data(), bytes.data, bytes.size);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size));
}
BENCHMARK(BM_ReadAgainstMemcpy)->Unit(benchmark::kMillisecond);

// The full check alone against the whole read.
void BM_ValidateAgainstRead(benchmark::State& state) {
  StateMachineAsset checked(kMemoryTagDefault, 0);
  Read(checked);
  const uint32_t clipCount = static_cast<uint32_t>(checked.GetClips().size);
  RunPaired(
      state, "read", static_cast<double>(Stored().bytes.size),
      [&] { benchmark::DoNotOptimize(FindControllerDefinitionFault(checked.GetDefinition(false), clipCount)); },
      [&] {
        StateMachineAsset asset(kMemoryTagDefault, 0);
        Read(asset);
      });
}
BENCHMARK(BM_ValidateAgainstRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  std::printf("stored controller: %zu bytes\n", Stored().bytes.size);
  return RunWithRatios(argc, argv);
}
