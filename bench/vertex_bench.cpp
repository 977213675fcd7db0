// Vertex channel conversion of 10^6 vertices (float32 x 4 to float16 x 4 and to unorm8 x 4) against
// memcpy of the source and an F16C conversion loop (a speed reference only: it rounds, the engine
// truncates); declaration hits of the vertex layout cache on 1 and 8 threads against a
// std::shared_mutex around a std::map, with the allocations of the hits counted.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vertex_channels/vertex_channel_conversion.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

namespace {

constexpr uint32_t kVertices = 1000000;
constexpr size_t kSourceBytes = size_t{kVertices} * 16;

const std::vector<float>& Source() {
  static const std::vector<float> values = [] {
    std::vector<float> v(size_t{kVertices} * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 2654435761u) % 2001) / 1000.0f - 1.0f;
    return v;
  }();
  return values;
}

void ConvertChannel(const std::vector<float>& source, uint32_t format, uint32_t componentSize, uint8_t* destination) {
  ConvertVertexChannel(kVertexFormatFloat32, format, kVertices, reinterpret_cast<const uint8_t*>(source.data()), 16, 4,
                       destination, 4 * componentSize, 4, 0.0f);
  benchmark::ClobberMemory();
}

// The conversion and a memcpy of the source in turn in every iteration.
void ConvertBenchmark(benchmark::State& state, uint32_t format, uint32_t componentSize) {
  const std::vector<float>& source = Source();
  std::vector<uint8_t> destination(size_t{kVertices} * 4 * componentSize);
  std::vector<uint8_t> copy(kSourceBytes);
  RunPaired(
      state, "memcpy", kVertices, [&] { ConvertChannel(source, format, componentSize, destination.data()); },
      [&] {
        std::memcpy(copy.data(), source.data(), kSourceBytes);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSourceBytes));
}
void BM_ConvertToHalf(benchmark::State& state) { ConvertBenchmark(state, kVertexFormatFloat16, 2); }
void BM_ConvertToUNorm8(benchmark::State& state) { ConvertBenchmark(state, kVertexFormatUNorm8, 1); }

__attribute__((target("f16c"))) void F16cLoop(const float* source, uint16_t* destination, uint32_t count) {
  for (uint32_t v = 0; v < count; ++v) {
    const __m128i halves = _mm_cvtps_ph(_mm_loadu_ps(source + 4 * v), _MM_FROUND_TO_ZERO);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 4 * v), halves);
  }
}
// The conversion to half floats and the processor's own conversion in turn in every iteration.
void BM_ConvertToHalfAgainstF16c(benchmark::State& state) {
  if (!__builtin_cpu_supports("f16c")) {
    state.SkipWithError("no F16C on this processor");
    return;
  }
  const std::vector<float>& source = Source();
  std::vector<uint8_t> destination(size_t{kVertices} * 4 * 2);
  std::vector<uint16_t> halves(size_t{kVertices} * 4);
  RunPaired(
      state, "f16c", kVertices, [&] { ConvertChannel(source, kVertexFormatFloat16, 2, destination.data()); },
      [&] {
        F16cLoop(source.data(), halves.data(), kVertices);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSourceBytes));
}

BENCHMARK(BM_ConvertToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToUNorm8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToHalfAgainstF16c)->Unit(benchmark::kMillisecond);

// ---- Declaration hits -----------------------------------------------------------------------------

constexpr uint32_t kRequests[4] = {0x01, 0x03, 0x0B, 0x8F};
constexpr int kLookupsPerIteration = 1024;

VertexLayoutEntry* BenchEntry();

// The allocations of a million hits on this thread alone (the process-wide counter also sees the
// benchmark library's own threads, so the hits are counted before the benchmarks run).
size_t CountHitAllocations() {
  VertexLayoutEntry* entry = BenchEntry();
  const size_t before = GetEngineAllocationCount();
  for (int i = 0; i < 1000000; ++i) benchmark::DoNotOptimize(entry->GetDeclaration(kRequests[i & 3], nullptr));
  return GetEngineAllocationCount() - before;
}

VertexLayoutEntry* BenchEntry() {
  static VertexLayoutEntry* entry = [] {
    GetGraphicsCapabilities()->vertexChannelMask = 0x8E;
    VertexLayoutKey key{};
    key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    key.channels[kChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
    key.channels[kChannelTexCoord0] = {0, 24, kVertexFormatFloat32, 2};
    VertexLayoutEntry* e = GetVertexLayoutCache()->GetEntry(key);
    for (uint32_t mask : kRequests) e->GetDeclaration(mask, nullptr);  // every request is a hit from now on
    return e;
  }();
  return entry;
}

struct SharedMapPeer {
  std::shared_mutex mutex;
  std::map<std::pair<uint32_t, uint32_t>, void*> declarations;
  SharedMapPeer() {
    for (uint32_t mask : kRequests) declarations[{0, mask}] = reinterpret_cast<void*>(uintptr_t{mask});
  }
};
SharedMapPeer& Peer() {
  static SharedMapPeer peer;
  return peer;
}

// The cache's hits and the locked map's in turn in every iteration, on each thread.
void BM_GetDeclarationHit(benchmark::State& state) {
  VertexLayoutEntry* entry = BenchEntry();
  SharedMapPeer& peer = Peer();
  RunPaired(
      state, "shared_mutex_map", kLookupsPerIteration,
      [&] {
        for (int i = 0; i < kLookupsPerIteration; ++i) {
          benchmark::DoNotOptimize(entry->GetDeclaration(kRequests[i & 3], nullptr));
        }
      },
      [&] {
        for (int i = 0; i < kLookupsPerIteration; ++i) {
          std::shared_lock<std::shared_mutex> hold(peer.mutex);
          benchmark::DoNotOptimize(peer.declarations.find({0, kRequests[i & 3]})->second);
        }
      });
  state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}

BENCHMARK(BM_GetDeclarationHit)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Source();
  Peer();
  const size_t hitAllocations = CountHitAllocations();
  const int result = RunWithRatios(argc, argv);
  std::printf("Allocations during 10^6 declaration hits: %zu\n", hitAllocations);
  return result;
}
