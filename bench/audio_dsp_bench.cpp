// The engine memory pool against glibc malloc/free/realloc on the same 1 M random operations
// (16 B to 64 KiB, goal x_malloc at most 1.5); the reverb kernel on a 1,024-frame stereo block with
// and without a pre-delay change each block (goal block_share, the part of the block's 21.33 ms,
// under 0.02); and the six-to-two downmix per frame on silence after a burst against the burst itself
// (goal x_burst at most 1.1: the silence costs no more than the signal), with the flush and without
// it (where the decaying states reach the denormal range and x_burst rises).
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/dsp/matrix_downmix.h"
#include "audio/engine/dsp/reverb_kernel.h"
#include "audio/engine/platform/audio_pool.h"
#include "bench/bench_support.h"

namespace {

// ---- Pool ----------------------------------------------------------------------------------------

struct Operation {
  uint32_t slot;
  uint32_t size;
  // 0 allocate (or free when the slot is taken), 1 reallocate when taken.
  uint32_t kind;
};

const std::vector<Operation, PeerAllocator<Operation>>& Operations() {
  static const auto operations = [] {
    std::vector<Operation, PeerAllocator<Operation>> list(1000000);
    std::mt19937 random(204);
    std::uniform_int_distribution<uint32_t> size(16, 65536);
    for (Operation& op : list)
      op = {static_cast<uint32_t>(random() % 2048), size(random), (random() % 4) == 0 ? 1u : 0u};
    return list;
  }();
  return operations;
}

template <typename Allocate, typename Free, typename Reallocate>
void RunOperations(void** slots, Allocate allocate, Free release, Reallocate reallocate) {
  for (const Operation& op : Operations()) {
    void*& slot = slots[op.slot];
    if (slot == nullptr) {
      slot = allocate(op.size);
      if (slot != nullptr) static_cast<unsigned char*>(slot)[0] = 1;
    } else if (op.kind == 1) {
      void* moved = reallocate(slot, op.size);
      if (moved != nullptr) slot = moved;
    } else {
      release(slot);
      slot = nullptr;
    }
  }
  for (int32_t i = 0; i < 2048; ++i) {
    if (slots[i] != nullptr) release(slots[i]);
    slots[i] = nullptr;
  }
}

void BM_AudioPoolPairedWithMalloc(benchmark::State& state) {
  constexpr size_t kBytes = 256u << 20;
  void* host = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED) {
    state.SkipWithError("no host block");
    return;
  }
  std::vector<void*, PeerAllocator<void*>> slots(2048, nullptr);
  Operations();
  PairedTimes times;
  int64_t failures = 0;
  for (auto _ : state) {
    AudioPool* pool = AudioPool::Create(host, static_cast<uint32_t>(kBytes));
    times.engine += TimeNanoseconds([&] {
      RunOperations(
          slots.data(),
          [&](uint32_t n) {
            void* block = AudioPool::Allocate(pool, n);
            failures += block == nullptr ? 1 : 0;
            return block;
          },
          [&](void* block) { AudioPool::Free(pool, block); },
          [&](void* block, uint32_t n) { return AudioPool::Reallocate(pool, block, n); });
    });
    times.peer += TimeNanoseconds([&] {
      RunOperations(
          slots.data(), [](uint32_t n) { return std::malloc(n); }, [](void* block) { std::free(block); },
          [](void* block, uint32_t n) { return std::realloc(block, n); });
    });
  }
  times.Report(state, "malloc", static_cast<double>(Operations().size()));
  state.counters["failures"] = static_cast<double>(failures);
  munmap(host, kBytes);
}
BENCHMARK(BM_AudioPoolPairedWithMalloc)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Reverb kernel -------------------------------------------------------------------------------

void BM_ReverbKernelStereoBlock(benchmark::State& state) {
  constexpr uint32_t kFrames = 1024;
  constexpr int32_t kRate = 48000;
  const bool change = state.range(0) != 0;
  ReverbKernel kernel;
  if (kernel.Init(kRate) != 0 || kernel.SetBlockLength(kFrames) != 0) {
    state.SkipWithError("no kernel");
    return;
  }
  std::vector<float, PeerAllocator<float>> input(2 * kFrames), output(2 * kFrames);
  std::mt19937 random(220);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  for (float& sample : input) sample = value(random);
  int64_t blocks = 0;
  for (auto _ : state) {
    if (change) kernel.SetEarlyTaps((blocks & 1) != 0 ? 0.02f : 0.035f, 0.004f, 1.35f, kRate);
    kernel.Process(input.data(), output.data(), 2, kFrames, 1.0f, 0.0f, 0x3);
    benchmark::DoNotOptimize(output.data());
    ++blocks;
  }
  state.counters["block_share"] = benchmark::Counter(static_cast<double>(blocks) * kFrames / kRate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  kernel.Release();
}
BENCHMARK(BM_ReverbKernelStereoBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Downmix ------------------------------------------------------------------------------------

void BM_DownmixSilenceAfterBurstPairedWithBurst(benchmark::State& state) {
  constexpr int32_t kFrames = 48000;
  MatrixDownmix::SetFlushEnabled(state.range(0) != 0);
  std::vector<float, PeerAllocator<float>> burst(static_cast<size_t>(kFrames) * kDownmixInputs, 0.0f);
  std::mt19937 random(219);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int32_t frame = 0; frame < kFrames; ++frame)
    for (int32_t c = 0; c < 6; ++c) burst[static_cast<size_t>(frame) * kDownmixInputs + c] = value(random);
  const float silence[kDownmixInputs] = {};
  MatrixDownmixState downmix;
  MatrixDownmixMemory memory;
  PairedTimes times;
  float out[2];
  for (auto _ : state) {
    MatrixDownmix::Setup48000(&downmix, &memory);
    // The burst, then its tail: the peer time is the burst, the engine time the silence after it.
    times.peer += TimeNanoseconds([&] {
      for (int32_t frame = 0; frame < kFrames; ++frame)
        MatrixDownmix::ProcessFrame(&burst[static_cast<size_t>(frame) * kDownmixInputs], out, &downmix);
    });
    times.engine += TimeNanoseconds([&] {
      for (int32_t frame = 0; frame < 4 * kFrames; ++frame) MatrixDownmix::ProcessFrame(silence, out, &downmix);
    });
    benchmark::DoNotOptimize(out);
  }
  // Per frame on both sides: the silence ran four times as many frames.
  times.engine /= 4.0;
  times.Report(state, "burst", kFrames);
  MatrixDownmix::SetFlushEnabled(true);
}
BENCHMARK(BM_DownmixSilenceAfterBurstPairedWithBurst)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
