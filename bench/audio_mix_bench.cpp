// The connection level matrix's mix of one 1,024-frame block for (outputs, inputs) = (2, 1), (2, 2),
// (6, 6) and (8, 8) against the plain triple loop built at -O3, on the same random block and gains
// in the same iterations. Goal: x_triple_loop at most 0.5 for (2, 1) and (2, 2), at most 1 for the
// others. And the pull read of a graph of 64 units (16 sources, each through three gains, into one
// output): audio_allocations_per_pass counts the calls into the audio memory while it runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/mix_matrix.h"
#include "bench/audio_mix_reference.h"
#include "bench/audio_allocation_counter.h"
#include "bench/bench_support.h"

namespace {

constexpr int kFrames = 1024;

// A unit on its own as the matrix's source, so that the pan law and setters work as on a connection.
struct MatrixFixture {
  AudioEngine engine;
  EffectUnit source;
  std::vector<float> storage;
  MixMatrix matrix;

  MatrixFixture(int outputs, int inputs) {
    engine.InitEffectGraph(AudioEngineMixSettings{});
    source.AttachToEngine(&engine);
    storage.assign(static_cast<size_t>(MixMatrix::StorageFloats(outputs, inputs)), 0.0f);
    matrix.Init(outputs, inputs, storage.data());
    matrix.Clear();
    matrix.source = &source;
  }
  ~MatrixFixture() {
    AudioList::Unlink(&source.engineNode);
    engine.ReleaseEffectGraph();
  }
};

void BM_MixMatrixPairedWithTripleLoop(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  const int inputs = static_cast<int>(state.range(1));
  MatrixFixture fixture(outputs, inputs);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> gains(static_cast<size_t>(outputs * inputs));
  for (float& gain : gains) gain = value(random);
  fixture.matrix.SetLevels(gains.data(), outputs, inputs);
  // Let the ramp the setter started run out: the steady state is measured.
  std::vector<float> warm(static_cast<size_t>(64 * outputs), 0.0f), warmSource(static_cast<size_t>(64 * inputs), 0.0f);
  fixture.matrix.Mix(warm.data(), warmSource.data(), outputs, inputs, 64);

  std::vector<float> source(static_cast<size_t>(kFrames * inputs));
  for (float& sample : source) sample = value(random);
  std::vector<float> engineOut(static_cast<size_t>(kFrames * outputs), 0.0f);
  std::vector<float> peerOut(engineOut.size(), 0.0f);
  RunPaired(
      state, "triple_loop", kFrames,
      [&] {
        fixture.matrix.Mix(engineOut.data(), source.data(), outputs, inputs, kFrames);
        benchmark::DoNotOptimize(engineOut.data());
      },
      [&] {
        ReferenceMix(peerOut.data(), source.data(), gains.data(), outputs, inputs, kFrames);
        benchmark::DoNotOptimize(peerOut.data());
      },
      8);
  double difference = 0;
  for (size_t i = 0; i < engineOut.size(); ++i)
    difference = std::max(difference, static_cast<double>(std::abs(engineOut[i] - peerOut[i]) /
                                                          std::max(1.0f, std::abs(peerOut[i]))));
  state.counters["max_relative_difference"] = difference;
}
BENCHMARK(BM_MixMatrixPairedWithTripleLoop)->Args({2, 1})->Args({2, 2})->Args({6, 6})->Args({8, 8});

int32_t SineSource(EffectHandle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = 0.25f * static_cast<float>(i % 97) / 97.0f;
  return 0;
}
int32_t HalfGain(EffectHandle, const float* input, float* output, uint32_t frames, int32_t, int32_t channels) {
  if (input == nullptr) return 0;
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = 0.5f * input[i];
  return 0;
}

void BM_PullReadOf64Units(benchmark::State& state) {
  GetAudioMemory().SetCallbacks(CountedAudioAllocate, CountedAudioReallocate, CountedAudioFree);
  AudioEngine engine;
  AudioEngineMixSettings settings;
  settings.spareBuffers = 4;
  engine.InitEffectGraph(settings);
  auto make = [&](int32_t channels, EffectProcessCallback process) {
    EffectDescriptor descriptor;
    std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
    descriptor.channels = channels;
    descriptor.process = process;
    EffectUnit* unit = nullptr;
    CreateEffectUnitFromDescriptor(&engine, &descriptor, &unit);
    unit->flags |= kUnitActive;
    return unit;
  };
  EffectUnit* output = make(0, nullptr);
  output->SetDepth(0);
  for (int chain = 0; chain < 16; ++chain) {
    EffectUnit* above = output;
    for (int link = 0; link < 3; ++link) {
      EffectUnit* gain = make(0, HalfGain);
      above->AddInput(gain, nullptr);
      above = gain;
    }
    above->AddInput(make(2, SineSource), nullptr);
  }
  float* block = nullptr;
  int32_t channels = 0;
  engine.PullGraph(output, &block, &channels, kFrames);  // applies the queued edits
  const int64_t before = AudioAllocationCount();
  int64_t passes = 0;
  for (auto _ : state) {
    engine.PullGraph(output, &block, &channels, kFrames);
    benchmark::DoNotOptimize(block);
    ++passes;
  }
  state.counters["audio_allocations_per_pass"] = static_cast<double>(AudioAllocationCount() - before) / static_cast<double>(passes);
  state.counters["channels"] = channels;
  state.SetItemsProcessed(state.iterations() * kFrames);
  engine.ReleaseEffectGraph();
  GetAudioMemory().Reset();
}
BENCHMARK(BM_PullReadOf64Units)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
