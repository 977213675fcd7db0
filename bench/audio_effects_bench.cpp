// The built-in effects against plain peers in one program: the room reverb plug-in on 1,024 stereo
// frames through its unit's process callback against the reverb kernel called directly on the same
// block (x_kernel is the plug-in's time over the kernel's); the echo plug-in against a plain
// two-channel delay-line loop (x_loop); the pitch shifter at size 4,096 on stereo, whose time per
// block over the block's 21.3 ms of audio is its share of one core (cpu_per_audio_second); the
// chorus and flange line's four-frame vector kernel against its plain loop on 1,024 stereo frames
// (x_scalar, argument: the tap count).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/reverb_kernel.h"
#include "audio/engine/effects/echo_effect.h"
#include "audio/engine/effects/modulated_delay_line.h"
#include "audio/engine/effects/pitch_shift_effect.h"
#include "audio/engine/effects/room_reverb_effect.h"
#include "bench/bench_support.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr int32_t kRate = 48000;

// An effect graph of kFrames blocks at kRate on engine and one unit of the effect on it; null (the
// benchmark skipped with the reason) when either cannot be made.
EffectUnit* StartEffect(benchmark::State& state, AudioEngine& engine, const EffectDescriptor* descriptor,
                        const char* refusal) {
  AudioEngineMixSettings settings;
  settings.mixBlockLength = static_cast<int32_t>(kFrames);
  settings.mixRate = kRate;
  EffectUnit* unit = nullptr;
  if (engine.InitEffectGraph(settings) != 0 || CreateEffectUnitFromDescriptor(&engine, descriptor, &unit) != 0) {
    state.SkipWithError(refusal);
    return nullptr;
  }
  return unit;
}

// Stereo noise of the same seed in every benchmark.
void FillNoise(std::vector<float, PeerAllocator<float>>& input) {
  std::mt19937 random(145);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  for (float& sample : input) sample = value(random);
}

void BM_RoomReverbPairedWithKernel(benchmark::State& state) {
  AudioEngine engine;
  EffectUnit* unit = StartEffect(state, engine, GetRoomReverbEffectDescriptor(), "no room reverb");
  if (unit == nullptr) return;
  // A room that is heard: the settings a game's hall would send.
  const float hall[][2] = {{1, -1000}, {2, -500}, {3, 2.5f}, {4, 0.8f}, {5, -1500}, {7, 200}, {9, 100}, {10, 100}};
  for (const auto& p : hall) unit->SetParameterFloat(static_cast<int32_t>(p[0]), p[1]);
  engine.ApplyGraphChanges(true, nullptr);
  ReverbKernel kernel;
  if (kernel.Init(kRate) != 0 || kernel.SetBlockLength(kFrames) != 0) {
    state.SkipWithError("no kernel");
    return;
  }
  std::vector<float, PeerAllocator<float>> input(2 * kFrames), output(2 * kFrames), peerOutput(2 * kFrames);
  FillNoise(input);
  RunPaired(
      state, "kernel", static_cast<double>(kFrames),
      [&] {
        unit->descriptor.process(unit->Handle(), input.data(), output.data(), kFrames, 2, 2);
        benchmark::DoNotOptimize(output.data());
      },
      [&] {
        kernel.Process(input.data(), peerOutput.data(), 2, kFrames, 1.0f, 0.0f, 0x3);
        benchmark::DoNotOptimize(peerOutput.data());
      });
  kernel.Release();
  engine.ReleaseEffectGraph();
}
BENCHMARK(BM_RoomReverbPairedWithKernel)->Unit(benchmark::kMicrosecond);

void BM_EchoPairedWithPlainLoop(benchmark::State& state) {
  AudioEngine engine;
  EffectUnit* unit = StartEffect(state, engine, GetEchoEffectDescriptor(), "no echo");
  if (unit == nullptr) return;
  const size_t length = kRate / 2;  // the default 500 ms on both channels
  std::vector<float, PeerAllocator<float>> input(2 * kFrames), output(2 * kFrames), peerOutput(2 * kFrames);
  std::vector<float, PeerAllocator<float>> lines(2 * length);
  size_t position[2] = {0, 0};
  FillNoise(input);
  RunPaired(
      state, "loop", static_cast<double>(kFrames),
      [&] {
        unit->descriptor.process(unit->Handle(), input.data(), output.data(), kFrames, 2, 2);
        benchmark::DoNotOptimize(output.data());
      },
      [&] {
        for (int32_t c = 0; c < 2; ++c) {
          float* line = lines.data() + c * length;
          size_t p = position[c];
          for (uint32_t f = 0; f < kFrames; ++f) {
            const float x = input[2 * f + c];
            const float b = line[p];
            peerOutput[2 * f + c] = x * 0.5f + 0.5f * b;
            line[p] = x + 0.5f * b;
            if (++p == length) p = 0;
          }
          position[c] = p;
        }
        benchmark::DoNotOptimize(peerOutput.data());
      });
  engine.ReleaseEffectGraph();
}
BENCHMARK(BM_EchoPairedWithPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_ModulatedLinePairedWithScalar(benchmark::State& state) {
  const int32_t tapCount = static_cast<int32_t>(state.range(0));
  ModulatedDelayLine vector{}, plain{};
  if (AllocateModulatedLine(&vector, kRate, static_cast<int32_t>(kFrames), 50.0f, 2) != 0 ||
      AllocateModulatedLine(&plain, kRate, static_cast<int32_t>(kFrames), 50.0f, 2) != 0) {
    state.SkipWithError("no line");
    return;
  }
  // A chorus's swing of about 20 ms, reached at once.
  vector.depth = vector.depthTarget = plain.depth = plain.depthTarget = 960.0f;
  const float wet[3] = {0.5f, 0.5f, 0.5f};
  const float offsets[3] = {0.0f, 0.25f, 0.5f};
  const ModulatedTaps taps{0.5f, wet, offsets, tapCount, 1.1f / kRate, 0.05f};
  std::vector<float, PeerAllocator<float>> input(2 * kFrames), output(2 * kFrames), peerOutput(2 * kFrames);
  FillNoise(input);
  RunPaired(
      state, "scalar", static_cast<double>(kFrames),
      [&] {
        ProcessModulatedLine(&vector, taps, input.data(), output.data(), kFrames, 2, 0x3);
        benchmark::DoNotOptimize(output.data());
      },
      [&] {
        ProcessModulatedLineScalar(&plain, taps, input.data(), peerOutput.data(), kFrames, 2, 0x3);
        benchmark::DoNotOptimize(peerOutput.data());
      });
  FreeModulatedLine(&vector);
  FreeModulatedLine(&plain);
}
BENCHMARK(BM_ModulatedLinePairedWithScalar)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_PitchShift4096Stereo(benchmark::State& state) {
  AudioEngine engine;
  EffectUnit* unit = StartEffect(state, engine, GetPitchShiftEffectDescriptor(), "no pitch shifter");
  if (unit == nullptr) return;
  unit->SetParameterFloat(1, 4096.0f);
  unit->SetParameterFloat(0, 1.5f);
  std::vector<float, PeerAllocator<float>> input(2 * kFrames), output(2 * kFrames);
  FillNoise(input);
  for (auto _ : state) {
    unit->descriptor.process(unit->Handle(), input.data(), output.data(), kFrames, 2, 2);
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["cpu_per_audio_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  engine.ReleaseEffectGraph();
}
BENCHMARK(BM_PitchShift4096Stereo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
