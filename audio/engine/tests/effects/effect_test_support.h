// A fixture for the built-in plug-ins: units made from a descriptor on a 48 kHz engine with
// 256-frame blocks, signals run through them block by block, and seeded noise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/engine/tests/dsp/graph_test_support.h"

class BuiltInEffectTest : public GraphTest {
 protected:
  static constexpr int32_t kBlock = 256;
  static constexpr int32_t kRate = 48000;

  void SetUp() override {
    GraphTest::SetUp();
    TestHeap::Get().Install();
    MakeEngine();
    ASSERT_EQ(engine_.mixBlockLength, kBlock);
    ASSERT_EQ(engine_.mixRate, kRate);
  }
  EffectUnit* Create(const EffectDescriptor* descriptor) {
    EffectUnit* unit = nullptr;
    EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, descriptor, &unit), kAudioOk);
    return unit;
  }
  // Set, then the mixer's next block boundary (where deferred updates run).
  void Set(EffectUnit* unit, int32_t index, float value) {
    ASSERT_EQ(unit->SetParameterFloat(index, value), kAudioOk);
    ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  }
  // Interleaved frames of that many channels through the unit, kBlock frames at a time.
  static std::vector<float> Run(EffectUnit* unit, const std::vector<float>& input, int32_t channels) {
    std::vector<float> output(input.size(), 12345.0f);
    const size_t width = static_cast<size_t>(channels);
    const size_t frames = input.size() / width;
    for (size_t start = 0; start < frames; start += kBlock) {
      const uint32_t count = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - start));
      EXPECT_EQ(unit->descriptor.process(unit->Handle(), input.data() + start * width,
                                         output.data() + start * width, count, channels, channels),
                kAudioOk);
    }
    return output;
  }

 public:
  static std::vector<float> Noise(size_t count, uint32_t seed, float amplitude = 0.5f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float& sample : samples) sample = value(random);
    return samples;
  }
};
