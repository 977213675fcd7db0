// The engine's mix callback for one 1,024-frame stereo block through the output stage, the master
// mixer unit and 8 mix groups of 8 source units each, against a plain loop that sums the same 64
// source blocks with the same gains, in the same iterations. Goal: x_plain_sum at most 1.5, and
// audio_allocations_per_pass 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "bench/audio_allocation_counter.h"
#include "bench/bench_support.h"

namespace {

// Both sides mix blocks of kFrames * kChannels = 2,048 interleaved floats. Every stored block,
// both output buffers and the length passed to the mix callback come from these constants, so they
// have to change together.
constexpr uint32_t kFrames = 1024;
constexpr int kChannels = 2;
constexpr int kGroups = 8;
constexpr int kSourcesPerGroup = 8;
constexpr int kSources = kGroups * kSourcesPerGroup;

// What one source unit needs to play. It lives in the unit's own instance memory, is filled in
// once after the unit is created and is read by PlayStored on each pass. The block pointer is
// borrowed from the benchmark's vectors, which must stay alive and unresized while the engine can
// still mix.
struct SourceState {
  const float* block;
  float gain;
};

// A source plays its stored block at its gain.
int32_t PlayStored(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  const SourceState* state = EffectPluginState<SourceState>(handle);
  // The count covers both channels of the interleaved block. Reading starts at sample 0 on every
  // call, so each pass yields the same sum. A request for more than kFrames stereo frames would
  // run past the stored block.
  const uint32_t count = frames * static_cast<uint32_t>(channels);
  for (uint32_t i = 0; i < count; ++i) output[i] = state->gain * state->block[i];
  return 0;
}

// The peer's whole work: clear the output, then add each block times its gain. Clearing comes
// first because the loop only accumulates. gains needs at least one entry per block.
void PlainSum(float* out, const std::vector<std::vector<float>>& blocks, const std::vector<float>& gains) {
  std::memset(out, 0, sizeof(float) * kFrames * kChannels);
  for (size_t s = 0; s < blocks.size(); ++s) {
    const float* block = blocks[s].data();
    const float gain = gains[s];
    for (uint32_t i = 0; i < kFrames * kChannels; ++i) out[i] += gain * block[i];
  }
}

void BM_MixCallbackPairedWithPlainSum(benchmark::State& state) {
  // The counting callbacks go in before the engine exists, so that its audio memory requests go
  // through the counter from the start.
  GetAudioMemory().SetCallbacks(CountedAudioAllocate, CountedAudioReallocate, CountedAudioFree);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-0.25f, 0.25f);
  // Sources quiet enough that their sum never reaches the output's clipping.
  std::uniform_real_distribution<float> sample(-0.01f, 0.01f);
  std::vector<std::vector<float>> blocks(kSources, std::vector<float>(kFrames * kChannels));
  std::vector<float> gains(kSources);
  for (auto& block : blocks)
    for (float& entry : block) entry = sample(random);
  // Gains fall between 0.25 and 0.75. At worst the 64 sources add up to 64 * 0.01 * 0.75 = 0.48,
  // well under full scale.
  for (float& gain : gains) gain = 0.5f + value(random);

  AudioEngine* engine = nullptr;
  if (AudioEngineCreate(&engine) != 0 || engine->SelectOutputKind(kOutputKindNoSoundNonRealtime) != 0 ||
      engine->SetMixFormat(48000, 5, 0, 0, 1) != 0 ||
      engine->Init(0, kAudioInitNoStreamThread, nullptr) != 0) {
    state.SkipWithError("the engine does not start");
    return;
  }
  for (int g = 0; g < kGroups; ++g) {
    MixGroup* group = nullptr;
    engine->CreateMixGroup("bench", &group);
    EffectUnit* head = nullptr;
    group->GetHeadUnit(&head);
    for (int s = 0; s < kSourcesPerGroup; ++s) {
      EffectDescriptor descriptor;
      // Zeroing the descriptor leaves every field that is not set below at zero, including any
      // callback this source does not supply.
      std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
      descriptor.channels = kChannels;
      descriptor.process = PlayStored;
      // The instance must hold SourceState behind the offset at which the plug-in state begins; a
      // smaller size would put the writes to own outside it.
      descriptor.instanceSize = kEffectStateOffset + sizeof(SourceState);
      EffectUnit* source = nullptr;
      CreateEffectUnitFromDescriptor(engine, &descriptor, &source);
      SourceState* own = EffectPluginState<SourceState>(source->Handle());
      // Group and slot map to one flat index: group 2, source 3 takes block 19 and gain 19.
      // PlainSum pairs the same two entries, so both sides sum identical products.
      own->block = blocks[static_cast<size_t>(g * kSourcesPerGroup + s)].data();
      own->gain = gains[static_cast<size_t>(g * kSourcesPerGroup + s)];
      source->flags |= kUnitActive;
      head->AddInput(source, nullptr);
    }
  }
  std::vector<float> engineOut(kFrames * kChannels), peerOut(kFrames * kChannels);
  AudioEngine::MixIntoOutput(engine, engineOut.data(), kFrames);  // applies the queued edits
  // The baseline is read after the first mix, so allocations made while building the graph and
  // applying its edits stay out of the per-pass figure.
  const int64_t before = AudioAllocationCount();
  int64_t passes = 0;
  RunPaired(
      state, "plain_sum", kFrames,
      [&] {
        AudioEngine::MixIntoOutput(engine, engineOut.data(), kFrames);
        benchmark::DoNotOptimize(engineOut.data());
        // Only the engine's side counts passes, since the allocation figure is divided by engine
        // passes.
        ++passes;
      },
      [&] {
        PlainSum(peerOut.data(), blocks, gains);
        benchmark::DoNotOptimize(peerOut.data());
      });
  state.counters["audio_allocations_per_pass"] =
      static_cast<double>(AudioAllocationCount() - before) / static_cast<double>(passes > 0 ? passes : 1);
  // Both buffers still hold their last pass. As the sources replay the same samples each time, the
  // largest gap between them shows whether the two sides computed the same mix.
  double difference = 0;
  for (size_t i = 0; i < engineOut.size(); ++i)
    difference = std::max(difference, static_cast<double>(std::fabs(engineOut[i] - peerOut[i])));
  state.counters["max_difference"] = difference;
  // The engine is released while the counting callbacks are still installed, so its memory goes
  // back through the set that handed it out; only then are they reset.
  engine->Release();
  GetAudioMemory().Reset();
}
BENCHMARK(BM_MixCallbackPairedWithPlainSum)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
