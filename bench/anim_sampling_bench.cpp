// Streamed clip sampling: 1,000 streamed curves of a 10 s clip with a block of keys for every curve
// every 1/30 s. The four-lane evaluation of the segment cache against a scalar Horner loop over the
// same cache (ns per value), and a whole forward pass at 60 Hz (advance and evaluation) against the
// same advance followed by the scalar loop, in one program. The allocation count of the engine's
// sampling is printed (it must be 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "animation/tests/clip_curve_fixture.h"
#include "animation/values/clip_curve_sampling.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

constexpr uint32_t kCurves = 1000;
constexpr int kBlocks = 300;  // 10 s at 30 blocks per second
constexpr int kFrames = 600;  // 10 s at 60 Hz
constexpr float kBlockStep = 1.0f / 30.0f;
constexpr float kFrameStep = 1.0f / 60.0f;

CurveDataLayout StreamedClip() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> spread(-1, 1);
  StreamWriter writer;
  std::vector<StreamKey> keys(kCurves);
  for (int b = 0; b < kBlocks; ++b) {
    for (uint32_t c = 0; c < kCurves; ++c) keys[c] = {c, spread(random), spread(random), spread(random), spread(random)};
    writer.Block(b * kBlockStep, keys);
  }
  writer.Block(11.0f, {});
  CurveDataLayout layout;
  layout.stream = std::move(writer.words);
  layout.streamedCurves = kCurves;
  return layout;
}

void ScalarHorner(float time, const StreamedClipCache* cache, float* out) {
  for (uint32_t i = 0; i < cache->entryCount; ++i) {
    const StreamedSegmentGroup& group = cache->segments[i / 4];
    const uint32_t lane = i % 4;
    const float d = time - group.startTime[lane];
    out[i] = ((group.c0[lane] * d + group.c1[lane]) * d + group.c2[lane]) * d + group.c3[lane];
  }
}

struct Setup {
  CurveDataBlock data{StreamedClip()};
  RegionBlobAllocator allocator{25};
  StreamedClipCache* cache = MakeStreamedClipCacheForAll(data.curves, allocator);
  StreamedClipCache* peerCache = MakeStreamedClipCacheForAll(data.curves, allocator);
  std::vector<float> out = std::vector<float>(kCurves);
  std::vector<float> peerOut = std::vector<float>(kCurves);
  size_t allocations = 0;
  const uint8_t* stream = reinterpret_cast<const uint8_t*>(data.curves->wordStream.Elements());
  uint32_t streamBytes = data.curves->wordStream.count * 4;
};

Setup& Shared() {
  static Setup* setup = new Setup;
  return *setup;
}

void BM_EvaluateAgainstScalarHorner(benchmark::State& state) {
  Setup& s = Shared();
  // Mid-clip, with every segment filled.
  SampleStreamedCurves(s.data.curves, s.cache, 5.0f, s.out.data());
  float time = 5.0f;
  RunPaired(
      state, "scalar_horner", kCurves,
      [&] {
        const size_t before = GetEngineAllocationCount();
        EvaluateStreamedCache(time, s.cache, s.out.data());
        s.allocations += GetEngineAllocationCount() - before;
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarHorner(time, s.cache, s.peerOut.data());
        benchmark::ClobberMemory();
      },
      200);
  for (uint32_t i = 0; i < kCurves; ++i) {
    if (s.out[i] != s.peerOut[i]) state.SkipWithError("the four-lane and the scalar values differ");
  }
}
BENCHMARK(BM_EvaluateAgainstScalarHorner)->Unit(benchmark::kMicrosecond);

void BM_ForwardPassAgainstScalarHorner(benchmark::State& state) {
  Setup& s = Shared();
  RunPaired(
      state, "advance_and_scalar_horner", double(kCurves) * kFrames,
      [&] {
        const size_t before = GetEngineAllocationCount();
        RewindStreamedClipCache(s.cache);
        for (int f = 0; f < kFrames; ++f) SampleStreamedCurves(s.data.curves, s.cache, f * kFrameStep, s.out.data());
        s.allocations += GetEngineAllocationCount() - before;
        benchmark::ClobberMemory();
      },
      [&] {
        RewindStreamedClipCache(s.peerCache);
        for (int f = 0; f < kFrames; ++f) {
          AdvanceStreamedCache(f * kFrameStep, s.stream, s.streamBytes, s.peerCache);
          ScalarHorner(f * kFrameStep, s.peerCache, s.peerOut.data());
        }
        benchmark::ClobberMemory();
      });
  for (uint32_t i = 0; i < kCurves; ++i) {
    if (s.out[i] != s.peerOut[i]) state.SkipWithError("the forward passes end on different values");
  }
}
BENCHMARK(BM_ForwardPassAgainstScalarHorner)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Shared();
  int result = RunWithRatios(argc, argv);
  std::printf("Allocations during sampling: %zu\n", Shared().allocations);
  return result;
}
