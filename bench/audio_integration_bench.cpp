// The sound cache's sample conversion on 1 M frames of 16-bit stereo: PCM to float and float to
// PCM, each against a plain scaling loop (goal x_plain_loop at most 1.2) and against memcpy of the
// same bytes; same_samples is 1 when both wrote the same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/system/pcm_conversion.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t kSamples = size_t{1} << 21;  // 1 M stereo frames

std::vector<int16_t, PeerAllocator<int16_t>> MakePcm() {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t, PeerAllocator<int16_t>> pcm(kSamples);
  for (int16_t& v : pcm) v = static_cast<int16_t>(value(random));
  return pcm;
}

[[gnu::noinline]] void PlainPcmToFloat(const int16_t* in, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

[[gnu::noinline]] void PlainFloatToPcm(const float* in, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(in[i] * 32768.0f);
}

void BM_PcmToFloatPairedWithPlainLoop(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> engineOut(kSamples), peerOut(kSamples);
  RunPaired(
      state, "plain_loop", static_cast<double>(kSamples / 2),
      [&] {
        ConvertPcmToFloat(kPcmFormat16, pcm.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainPcmToFloat(pcm.data(), kSamples, peerOut.data());
        benchmark::DoNotOptimize(peerOut.data());
      });
  state.counters["same_samples"] = std::memcmp(engineOut.data(), peerOut.data(), kSamples * sizeof(float)) == 0;
}
BENCHMARK(BM_PcmToFloatPairedWithPlainLoop);

void BM_PcmToFloatPairedWithMemcpy(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> engineOut(kSamples), copy(kSamples);
  RunPaired(
      state, "memcpy", static_cast<double>(kSamples / 2),
      [&] {
        ConvertPcmToFloat(kPcmFormat16, pcm.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        // The bytes the conversion reads and writes.
        std::memcpy(copy.data(), pcm.data(), kSamples * sizeof(int16_t));
        std::memcpy(copy.data() + kSamples / 2, engineOut.data(), kSamples * sizeof(float) / 2);
        std::memcpy(copy.data(), engineOut.data() + kSamples / 2, kSamples * sizeof(float) / 2);
        benchmark::DoNotOptimize(copy.data());
      });
}
BENCHMARK(BM_PcmToFloatPairedWithMemcpy);

void BM_FloatToPcmPairedWithPlainLoop(benchmark::State& state) {
  const auto pcm = MakePcm();
  std::vector<float, PeerAllocator<float>> samples(kSamples);
  PlainPcmToFloat(pcm.data(), kSamples, samples.data());
  std::vector<int16_t, PeerAllocator<int16_t>> engineOut(kSamples), peerOut(kSamples);
  RunPaired(
      state, "plain_loop", static_cast<double>(kSamples / 2),
      [&] {
        ConvertFloatToPcm(kPcmFormat16, samples.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        PlainFloatToPcm(samples.data(), kSamples, peerOut.data());
        benchmark::DoNotOptimize(peerOut.data());
      });
  state.counters["same_samples"] = std::memcmp(engineOut.data(), peerOut.data(), kSamples * sizeof(int16_t)) == 0;
}
BENCHMARK(BM_FloatToPcmPairedWithPlainLoop);

void BM_FloatToPcmPairedWithMemcpy(benchmark::State& state) {
  std::vector<float, PeerAllocator<float>> samples(kSamples, 0.25f);
  std::vector<int16_t, PeerAllocator<int16_t>> engineOut(kSamples);
  std::vector<float, PeerAllocator<float>> copy(kSamples);
  RunPaired(
      state, "memcpy", static_cast<double>(kSamples / 2),
      [&] {
        ConvertFloatToPcm(kPcmFormat16, samples.data(), kSamples, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        std::memcpy(copy.data(), samples.data(), kSamples * sizeof(float));
        std::memcpy(copy.data(), engineOut.data(), kSamples * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
      });
}
BENCHMARK(BM_FloatToPcmPairedWithMemcpy);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
