// The mix kernels on a block of 1,024 frames: 256 mono voices into a stereo mix and 64 six-channel
// voices into a six-channel mix, each against a memcpy of the bytes the kernel touches (every
// voice's input and the mix; goal x_memcpy at most 2) and against the plain scalar loop (goal
// x_scalar_loop at most 1). Float to 16-bit conversion of 1 M samples against the scalar loop
// (goal x_scalar_loop at most 1); same_bytes is 1 when both wrote the same samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/mix_kernels.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "bench/audio_kernels_reference.h"
#include "bench/bench_support.h"

namespace {

// Times the engine's mix and conversion kernels by handing RunPaired two callables over the same
// data, the kernel and its peer. VoiceMix owns the buffers and offers three passes over them:
// kernel, scalar loop and copy. The kernel and scalar passes add into one mix that is not cleared
// between passes, so they are compared by time alone. The conversion gives each side its own
// output buffer, so the results can be compared once the timing is over.
constexpr uint32_t kFrames = 1024;

struct VoiceMix {
  int inChannels;
  int outChannels;
  int voices;
  std::vector<float, PeerAllocator<float>> inputs;
  std::vector<float, PeerAllocator<float>> mix;
  std::vector<float, PeerAllocator<float>> copyTarget;
  float gains[8];

  VoiceMix(int in, int out, int count) : inChannels(in), outChannels(out), voices(count) {
    // The fixed seed gives both mix benchmarks the same inputs and gains for the same shape.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    inputs.resize(static_cast<size_t>(voices) * kFrames * static_cast<size_t>(in));
    for (float& v : inputs) v = value(random);
    mix.assign(kFrames * static_cast<size_t>(out), 0.0f);
    copyTarget.assign(inputs.size() + mix.size(), 0.0f);
    // Small gains slow the growth of the uncleared mix: 256 mono voices add at most 256 x 0.01 =
    // 2.56 to a mix sample in one pass.
    for (float& g : gains) g = value(random) * 0.01f;
  }
  const float* Voice(int v) const { return inputs.data() + static_cast<size_t>(v) * kFrames * static_cast<size_t>(inChannels); }
  void Kernels() {
    // Laid end to end, a, b and c hold gains 0 to 5 twice: twelve factors, enough for two
    // six-channel frames in groups of four. Scalar applies the same six gains by channel index.
    const float a[4] = {gains[0], gains[1], gains[2], gains[3]};
    const float b[4] = {gains[4], gains[5], gains[0], gains[1]};
    const float c[4] = {gains[2], gains[3], gains[4], gains[5]};
    for (int v = 0; v < voices; ++v) {
      // Only the output count picks the kernel, so the shapes must be mono into stereo or six into
      // six; another pair would make a kernel read the input with the wrong stride.
      if (outChannels == 2)
        AudioMixMonoToStereoSse(Voice(v), mix.data(), kFrames, gains[0], gains[1]);
      else
        AudioMixSixToSixSse(Voice(v), mix.data(), kFrames, a, b, c);
    }
    benchmark::DoNotOptimize(mix.data());
  }
  void Scalar() {
    for (int v = 0; v < voices; ++v) ScalarMix(Voice(v), mix.data(), inChannels, outChannels, kFrames, gains);
    benchmark::DoNotOptimize(mix.data());
  }
  void Copy() {
    const size_t voiceBytes = kFrames * static_cast<size_t>(inChannels) * sizeof(float);
    const size_t mixBytes = mix.size() * sizeof(float);
    for (int v = 0; v < voices; ++v) {
      std::memcpy(copyTarget.data() + static_cast<size_t>(v) * kFrames * static_cast<size_t>(inChannels), Voice(v), voiceBytes);
      // The mix is copied again for each voice because the kernels read and write all of it once
      // per voice. A mono voice therefore costs 4,096 input bytes plus 8,192 mix bytes.
      std::memcpy(copyTarget.data() + inputs.size(), mix.data(), mixBytes);
    }
    benchmark::DoNotOptimize(copyTarget.data());
  }
};

void BM_MixKernelsPairedWithMemcpy(benchmark::State& state) {
  VoiceMix voices(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  RunPaired(state, "memcpy", static_cast<double>(voices.voices) * kFrames, [&] { voices.Kernels(); },
            [&] { voices.Copy(); });
}
BENCHMARK(BM_MixKernelsPairedWithMemcpy)->Args({1, 2, 256})->Args({6, 6, 64});

void BM_MixKernelsPairedWithScalarLoop(benchmark::State& state) {
  VoiceMix voices(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  RunPaired(state, "scalar_loop", static_cast<double>(voices.voices) * kFrames, [&] { voices.Kernels(); },
            [&] { voices.Scalar(); });
}
BENCHMARK(BM_MixKernelsPairedWithScalarLoop)->Args({1, 2, 256})->Args({6, 6, 64});

void BM_FloatToPcm16PairedWithScalarLoop(benchmark::State& state) {
  constexpr uint32_t kSamples = 1u << 20;
  std::mt19937 random(23);
  // The range goes past full scale so that clamping is measured too: 1.2 x 32768 = 39321.6 has to
  // come out as 32767.
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float, PeerAllocator<float>> in(kSamples);
  for (float& v : in) v = value(random);
  std::vector<int16_t, PeerAllocator<int16_t>> engineOut(kSamples), peerOut(kSamples);
  RunPaired(
      state, "scalar_loop", kSamples,
      [&] {
        AudioConvertSamples(engineOut.data(), in.data(), kSampleFormatPcm16, kSampleFormatFloat, kSamples, 1, 1, 1.0f);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        ScalarFloatToPcm16(peerOut.data(), in.data(), kSamples);
        benchmark::DoNotOptimize(peerOut.data());
      });
  state.counters["same_bytes"] = std::memcmp(engineOut.data(), peerOut.data(), kSamples * sizeof(int16_t)) == 0 ? 1 : 0;
}
BENCHMARK(BM_FloatToPcm16PairedWithScalarLoop);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
