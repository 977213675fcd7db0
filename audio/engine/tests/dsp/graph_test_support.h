// What the effect-graph tests share: an engine whose graph part is made over the audio memory, and
// plug-in units made through the descriptor path: plain units, a source whose sample (frame f,
// channel c) is SourceSample(seed, f, c) and a gain, both counting their process calls.
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/tests/audio_test_support.h"

inline float SourceSample(int32_t seed, uint32_t frame, int32_t channel) {
  return 0.001f * static_cast<float>(frame % 500) + 0.1f * static_cast<float>(channel) + 0.01f * static_cast<float>(seed);
}

struct TestPluginState {
  int32_t seed;
  float gain;
  int32_t processCalls;
  int32_t updates;
};

inline int32_t SourceProcess(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  TestPluginState* state = EffectPluginState<TestPluginState>(handle);
  ++state->processCalls;
  for (uint32_t frame = 0; frame < frames; ++frame)
    for (int32_t c = 0; c < channels; ++c)
      output[frame * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] = SourceSample(state->seed, frame, c);
  return 0;
}

inline int32_t GainProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t,
                           int32_t channels) {
  TestPluginState* state = EffectPluginState<TestPluginState>(handle);
  ++state->processCalls;
  if (input == nullptr) return 0;
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = input[i] * state->gain;
  return 0;
}

inline int32_t CountUpdate(EffectHandle handle) {
  ++EffectPluginState<TestPluginState>(handle)->updates;
  return 0;
}

class GraphTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    RecordNotifications();
  }
  void TearDown() override {
    engine_.ReleaseEffectGraph();
    AudioMemoryTest::TearDown();
  }
  void MakeEngine(AudioEngineMixSettings settings = {}) {
    if (settings.mixBlockLength == 1024) settings.mixBlockLength = 256;
    ASSERT_EQ(engine_.InitEffectGraph(settings), kAudioOk);
  }
  // An engine that mixes blockLength frames a block at 48 kHz.
  void MakeEngineWithBlock(uint32_t blockLength) {
    AudioEngineMixSettings settings;
    settings.mixBlockLength = static_cast<int32_t>(blockLength);
    settings.mixRate = 48000;
    MakeEngine(settings);
  }

  static EffectDescriptor Descriptor(int32_t kind, int32_t channels, EffectProcessCallback process) {
    EffectDescriptor descriptor;
    std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
    descriptor.unitKind = kind;
    descriptor.channels = channels;
    descriptor.process = process;
    descriptor.applyDeferred = CountUpdate;
    descriptor.instanceSize = kEffectStateOffset + sizeof(TestPluginState);
    return descriptor;
  }
  // An active unit made through the descriptor path; the engine's graph release frees it.
  EffectUnit* Make(int32_t kind = kUnitKindInternal, int32_t channels = 0, EffectProcessCallback process = nullptr) {
    EffectDescriptor descriptor = Descriptor(kind, channels, process);
    EffectUnit* unit = nullptr;
    EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &unit), kAudioOk);
    if (unit != nullptr) unit->flags |= kUnitActive;
    return unit;
  }
  EffectUnit* MakeUnit() { return Make(); }
  EffectUnit* MakeSource(int32_t seed, int32_t channels = 2) {
    EffectUnit* unit = Make(kUnitKindPlugin, channels, SourceProcess);
    State(unit)->seed = seed;
    return unit;
  }
  EffectUnit* MakeGain(float gain) {
    EffectUnit* unit = Make(kUnitKindPlugin, 0, GainProcess);
    State(unit)->gain = gain;
    return unit;
  }
  // The output unit at depth 0.
  EffectUnit* MakeOutput() {
    EffectUnit* unit = Make();
    EXPECT_EQ(unit->SetDepth(0), kAudioOk);
    return unit;
  }
  static TestPluginState* State(EffectUnit* unit) { return EffectPluginState<TestPluginState>(unit->Handle()); }

  AudioEngine engine_;
};
