// PoseHistory::Record of 1,000 frames (a root state and the memory of a two-machine controller) into
// a 1,000-slot ring (as a capture records it: the memory compacted, the ring already filled once)
// against memcpy of the same flat bytes into preallocated slots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_memory.h"
#include "animation/controller/controller_memory_flattening.h"
#include "animation/controller/pose_history.h"
#include "bench/bench_support.h"

namespace {

// Serves as both the ring's capacity and the number of records per pass, so one pass of either
// side writes every slot exactly once.
constexpr int kFrames = 1000;

// Inputs shared by both sides of the comparison. A null from any build or flatten step aborts, so
// the benchmark never times a missing frame.
struct RecordedInput {
  RegionBlobAllocator allocator{kMemoryTagDefault};
  ControllerDefinition* definition = nullptr;
  ControllerMemory* memory = nullptr;
  RootStateRecord root{};
  uint32_t rootBytes = 0;
  uint32_t memoryBytes = 0;
  ControllerMemory* flatMemory = nullptr;

  RecordedInput() {
    StateRingShape shape;
    shape.machineCount = 2;
    shape.statesPerMachine = 4;
    definition = BuildStateRingController(shape, allocator);
    if (definition == nullptr) std::abort();
    memory = CreateControllerMemory(definition, allocator);
    if (memory == nullptr) std::abort();
    // Only the byte count in rootBytes is wanted here. The flat copy is freed below, because both
    // sides read the root state from the root member itself.
    RootStateRecord* flatRoot = FlattenRootState(&root, allocator, &rootBytes);
    // Compacted as the component compacts its controller node's memory before recording.
    flatMemory = FlattenControllerMemory(memory, allocator, &memoryBytes, false);
    if (flatRoot == nullptr || flatMemory == nullptr) std::abort();
    allocator.Free(flatRoot);
  }
};

RecordedInput& Input() {
  // Built on the first call and never deleted. That first call comes from main after
  // SetUpGameHeaps, so the allocator is not used before the heaps are set up.
  static RecordedInput* input = new RecordedInput;
  return *input;
}

void BM_RecordAgainstMemcpy(benchmark::State& state) {
  RecordedInput& input = Input();
  PoseHistory history(kMemoryTagDefault);
  const size_t frameBytes = input.rootBytes + input.memoryBytes;
  // The vector zero-fills its storage here, so the memcpy side does not pay for first touching the
  // memory while it is timed.
  std::vector<uint8_t> slots(frameBytes * kFrames);
  // Started once, outside the timed lambdas, so the ring carries over from one pass to the next
  // and later passes record over slots already in use.
  if (!history.Start(kFrames)) std::abort();
  RunPaired(
      state, "memcpy", static_cast<double>(kFrames),
      [&] {
        for (int frame = 0; frame < kFrames; ++frame) history.Record(1.0f / 60.0f, &input.root, input.flatMemory, input.memoryBytes);
        benchmark::DoNotOptimize(history.GetStopTime());
      },
      [&] {
        for (int frame = 0; frame < kFrames; ++frame) {
          uint8_t* slot = slots.data() + frameBytes * static_cast<size_t>(frame);
          std::memcpy(slot, &input.root, input.rootBytes);
          std::memcpy(slot + input.rootBytes, input.flatMemory, input.memoryBytes);
        }
        // Nothing reads slots afterwards. Without this barrier the compiler could drop the copies
        // as dead stores.
        benchmark::ClobberMemory();
      });
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
}
BENCHMARK(BM_RecordAgainstMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  std::printf("one frame: %u root bytes, %u memory bytes\n", Input().rootBytes, Input().memoryBytes);
  return RunWithRatios(argc, argv);
}
