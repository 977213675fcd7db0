// The resamplers on a mix block of 1,024 frames at step 0.918 (44.1 kHz played at 48 kHz): 128 spline
// voices of stereo 16-bit data, whose time is shown as block_share, the part of the block's 21.33 ms
// it takes (goal below 0.10); and the linear resampler over 128 voices of mono and of stereo 16-bit
// data against a plain scalar loop of the same formula (goal x_scalar_loop at most 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "audio/engine/dsp/audio_resample.h"
#include "bench/audio_kernels_reference.h"
#include "bench/bench_support.h"

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kVoices = 128;
constexpr SamplePosition kStep = 0xEB020C49ull;  // 44100 / 48000 in 32.32
constexpr double kBlockNanoseconds = 1024.0 / 48000.0 * 1e9;

struct Voices {
  int32_t channels;
  // Each voice reads its own 1,024 + guard frames; two guard frames before the start.
  std::vector<int16_t, PeerAllocator<int16_t>> data;
  std::vector<float, PeerAllocator<float>> out;
  std::vector<SamplePosition> positions;

  explicit Voices(int32_t c) : channels(c) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-32768, 32767);
    data.resize(static_cast<size_t>(kVoices) * VoiceFrames() * static_cast<size_t>(c));
    for (int16_t& v : data) v = static_cast<int16_t>(value(random));
    out.assign(static_cast<size_t>(kFrames) * static_cast<size_t>(c), 0.0f);
    positions.assign(kVoices, 0);
  }
  static size_t VoiceFrames() { return kFrames + 8; }
  const int16_t* Voice(int v) const {
    return data.data() + (static_cast<size_t>(v) * VoiceFrames() + 2) * static_cast<size_t>(channels);
  }
  template <typename Resample>
  void Run(Resample&& resample) {
    for (int v = 0; v < kVoices; ++v) {
      SamplePosition position = static_cast<SamplePosition>(v) * 0x1000000ull;
      resample(Voice(v), &position);
      positions[static_cast<size_t>(v)] = position;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(positions.data());
  }
};

void BM_SplineVoicesShareOfTheBlock(benchmark::State& state) {
  Voices voices(2);
  double nanoseconds = 0;
  for (auto _ : state) {
    nanoseconds += TimeNanoseconds([&] {
      voices.Run([&](const int16_t* source, SamplePosition* position) {
        AudioResampleSpline(voices.out.data(), kFrames, source, 2, position, kStep, 2);
      });
    });
  }
  const double perBlock = nanoseconds / static_cast<double>(state.iterations());
  state.counters["block_ns"] = perBlock;
  state.counters["block_share"] = perBlock / kBlockNanoseconds;
}
BENCHMARK(BM_SplineVoicesShareOfTheBlock);

void BM_LinearPairedWithScalarLoop(benchmark::State& state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Voices voices(channels);
  RunPaired(
      state, "scalar_loop", static_cast<double>(kVoices) * kFrames,
      [&] {
        voices.Run([&](const int16_t* source, SamplePosition* position) {
          AudioResampleLinear(voices.out.data(), kFrames, source, 2, position, kStep, channels);
        });
      },
      [&] {
        voices.Run([&](const int16_t* source, SamplePosition* position) {
          ScalarLinearPcm16(voices.out.data(), kFrames, source, position, kStep, channels);
        });
      });
}
BENCHMARK(BM_LinearPairedWithScalarLoop)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
