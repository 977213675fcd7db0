// What every registered built-in plug-in shares: with an all-clear channel mask it copies its
// input to its output unchanged.
#include <vector>

#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/builtin_effects.h"
#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

class BuiltInEffectFamilyTest : public BuiltInEffectTest {};

// New plug-ins are covered as soon as they are registered, since the loop walks the registry by
// index, from handle to descriptor to unit.
TEST_F(BuiltInEffectFamilyTest, AnAllClearMaskCopiesInputToOutput) {
  PluginRegistry registry;
  ASSERT_EQ(RegisterBuiltInEffects(&registry), kAudioOk);
  int32_t count = 0;
  ASSERT_EQ(registry.GetEffectCount(&count), kAudioOk);
  // Without this an empty registry would pass with nothing tested.
  ASSERT_GT(count, 0);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t handle = 0;
    EffectDescriptor* descriptor = nullptr;
    ASSERT_EQ(registry.GetEffect(i, &handle), kAudioOk);
    ASSERT_EQ(registry.FindEffect(handle, &descriptor), kAudioOk);
    EffectUnit* unit = Create(descriptor);
    ASSERT_NE(unit, nullptr) << descriptor->effectType;
    unit->channelMask = 0;
    // One unit serves all three widths. Each run is 1000 frames, three blocks of 256 and a last
    // one of 232, and the comparison is exact.
    for (int32_t channels : {1, 2, 6}) {
      const std::vector<float> input = Noise(static_cast<size_t>(channels) * 1000, 29);
      EXPECT_EQ(Run(unit, input, channels), input) << "type " << descriptor->effectType << ", " << channels;
    }
  }
  registry.Release();
}

}  // namespace
