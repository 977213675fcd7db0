// The fixture of the mixer tests on the recording engine: mixers built from recipes (the log cleared
// before each build), torn down with their definitions at the end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio/mixer/mixer_instance.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/recording_audio_engine.h"

class MixerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.trackGroupChains = true;
    engine.blockLength = 256;
    AudioApi::AudioEngineCreate(&audio);
    engine.unitEngine = audio;
  }
  void TearDown() override {
    for (MixerInstance* m : instances) m->Destroy(audio, allocator);
    for (MixerDefinition* d : definitions) d->Free(allocator);
  }
  MixerInstance* Build(const MixerRecipe& recipe, int32_t start = 0, bool trackLevel = false) {
    bool complete = false;
    const std::vector<uint8_t> stream = recipe.Stream();
    MixerDefinition* d = ReadMixerDefinition<BinaryReader>(stream.data(), stream.size(), allocator, &complete);
    EXPECT_TRUE(complete);
    definitions.push_back(d);
    engine.ClearLog();
    MixerInstance* m = MixerInstance::Create(d, audio, allocator, start, trackLevel);
    if (m != nullptr) instances.push_back(m);
    return m;
  }

  RecordingAudioEngine engine;
  AudioEngine* audio = nullptr;
  RegionBlobAllocator allocator{kMemoryTagDefault};
  std::vector<MixerDefinition*> definitions;
  std::vector<MixerInstance*> instances;
};
