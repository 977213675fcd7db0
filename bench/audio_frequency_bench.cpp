// The spectrum analyser at its largest size, 16,384 points, against Eigen's FFT module on the same
// windowed block in the same iterations: the analyser windows, transforms and writes its N/2 - 1
// clamped magnitudes; the peer takes the same window from a table, runs Eigen's real-input forward
// transform and writes the same magnitudes. Goal: x_eigen at most 2, and no allocation per call
// (allocations_per_call counts the calls into the audio memory while the analyser runs).
#include <benchmark/benchmark.h>

#include <unsupported/Eigen/FFT>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "bench/audio_allocation_counter.h"
#include "bench/bench_support.h"

namespace {

constexpr int kPoints = kSpectrumMaxPoints;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> History() {
  std::vector<float> history(kPoints);
  for (int i = 0; i < kPoints; ++i)
    history[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * kPi * 440.0 * i / 48000.0) +
                                                         0.25 * std::sin(2 * kPi * 3150.0 * i / 48000.0));
  return history;
}

void BM_SpectrumPairedWithEigen(benchmark::State& state) {
  const int window = static_cast<int>(state.range(0));
  GetAudioMemory().SetCallbacks(CountedAudioAllocate, CountedAudioReallocate, CountedAudioFree);
  SpectrumAnalyzer* analyzer = GetProcessSpectrumAnalyzer();
  const std::vector<float> history = History();
  std::vector<float> engineOut(kPoints / 2 - 1);

  // The peer's window, scaled by 1/N like the analyser's input.
  std::vector<float> weights(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    double t = 2 * kPi * i / kPoints;
    double w = window == kSpectrumWindowRaisedCosine ? 0.5 * (1 - std::cos(t))
               : window == kSpectrumWindowFourTermCosine
                   ? 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t)
                   : 1.0;
    weights[static_cast<size_t>(i)] = static_cast<float>(w / kPoints);
  }
  Eigen::FFT<float> fft;
  fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
  std::vector<float> peerIn(kPoints);
  std::vector<std::complex<float>> peerSpectrum;
  std::vector<float> peerOut(kPoints / 2 - 1);
  auto peer = [&] {
    for (int i = 0; i < kPoints; ++i) peerIn[static_cast<size_t>(i)] = weights[static_cast<size_t>(i)] * history[static_cast<size_t>(i)];
    fft.fwd(peerSpectrum, peerIn);
    for (int bin = 0; bin < kPoints / 2 - 1; ++bin) {
      float magnitude = 2.0f * std::abs(peerSpectrum[static_cast<size_t>(bin)]);
      peerOut[static_cast<size_t>(bin)] = magnitude < 1.0f ? magnitude : 1.0f;
    }
    benchmark::DoNotOptimize(peerOut.data());
  };
  peer();  // Eigen makes its plan on the first call

  int64_t calls = 0;
  int64_t allocations = 0;
  PairedTimes times;
  for (auto _ : state) {
    int64_t before = AudioAllocationCount();
    times.engine += TimeNanoseconds([&] {
      analyzer->Analyze(history.data(), 0, kPoints, engineOut.data(), kPoints, 0, 1, window);
      benchmark::DoNotOptimize(engineOut.data());
    });
    allocations += AudioAllocationCount() - before;
    ++calls;
    times.peer += TimeNanoseconds(peer);
  }
  times.Report(state, "eigen", 1);
  double difference = 0;
  for (size_t bin = 0; bin < engineOut.size(); ++bin)
    difference = std::max(difference, static_cast<double>(std::fabs(engineOut[bin] - peerOut[bin])));
  state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(calls);
  state.counters["max_difference"] = difference;
  FreeProcessSpectrumAnalyzer();
  GetAudioMemory().Reset();
}
BENCHMARK(BM_SpectrumPairedWithEigen)
    ->Arg(kSpectrumWindowRectangular)
    ->Arg(kSpectrumWindowRaisedCosine)
    ->Arg(kSpectrumWindowFourTermCosine)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
