// The sound cache's sample conversion on 1 M frames of 16-bit stereo: PCM to float and float to
// PCM, each against a plain scaling loop (goal x_plain_loop at most 1.2) and against memcpy of the
// same bytes; same_samples is 1 when both wrote the same values. Also the envelope coefficient
// 1 - (1 - a)^(1 / b) on 1 M (a, b) pairs against std::pow in double (goal x_std_pow at most 1/3,
// max_relative_error at most 1e-3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/system/pcm_conversion.h"
#include "audio/system/smoothing_coefficient.h"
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

void BM_SmoothingCoefficientPairedWithStdPow(benchmark::State& state) {
  constexpr size_t kPairs = size_t{1} << 20;
  std::mt19937 random(57);
  std::uniform_real_distribution<float> attack(0.001f, 0.999f);
  std::uniform_real_distribution<float> exponent(0.0f, 14.0f);
  std::vector<float, PeerAllocator<float>> a(kPairs), b(kPairs), engineOut(kPairs), peerOut(kPairs);
  for (size_t i = 0; i < kPairs; ++i) {
    a[i] = attack(random);
    b[i] = std::exp2(exponent(random));  // 1 to 16384 samples
  }
  RunPaired(
      state, "std_pow", static_cast<double>(kPairs),
      [&] {
        ComputeSmoothingCoefficients(a.data(), b.data(), engineOut.data(), kPairs);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        for (size_t i = 0; i < kPairs; ++i) {
          peerOut[i] = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(a[i]), 1.0 / b[i]));
        }
        benchmark::DoNotOptimize(peerOut.data());
      });
  double worst = 0.0;
  for (size_t i = 0; i < kPairs; ++i) {
    const double exact = 1.0 - std::pow(1.0 - static_cast<double>(a[i]), 1.0 / b[i]);
    worst = std::fmax(worst, std::fabs(engineOut[i] - exact) / exact);
  }
  state.counters["max_relative_error"] = worst;
}
BENCHMARK(BM_SmoothingCoefficientPairedWithStdPow);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
