// The multi-delay: each channel delayed by its own time against a plain loop, delays held to the
// maximum, a delay of 0 passing the input, a change of channel count remaking the line, and refused
// line allocations.
#include "audio/engine/effects/multi_delay_effect.h"

#include <vector>

#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

class MultiDelayTest : public BuiltInEffectTest {};

// The input of channel c, frames samples late (0 before the start).
std::vector<float> Delayed(const std::vector<float>& input, int32_t channels, const std::vector<size_t>& frames) {
  std::vector<float> out(input.size(), 0.0f);
  const size_t count = input.size() / static_cast<size_t>(channels);
  for (size_t f = 0; f < count; ++f) {
    for (int32_t c = 0; c < channels; ++c) {
      out[f * channels + c] = f >= frames[c] ? input[(f - frames[c]) * channels + c] : 0.0f;
    }
  }
  return out;
}

TEST_F(MultiDelayTest, EachChannelIsDelayedByItsOwnTimeUpToTheMaximum) {
  EffectUnit* unit = Create(GetMultiDelayEffectDescriptor());
  Set(unit, 16, 20.0f);
  const float delays[] = {0.0f, 10.0f, 3.3f, 50.0f};  // the last is held to 20 ms
  for (int32_t c = 0; c < 4; ++c) Set(unit, c, delays[c]);
  const std::vector<float> input = Noise(4 * 3000, 37);
  const std::vector<float> out = Run(unit, input, 4);
  EXPECT_EQ(out, Delayed(input, 4, {0, 480, 158, 960}));

  // Two channels: a new line, delays kept.
  const std::vector<float> stereo = Noise(2 * 2000, 41);
  EXPECT_EQ(Run(unit, stereo, 2), Delayed(stereo, 2, {0, 480}));
  auto* s = EffectPluginState<MultiDelayEffectState>(unit->Handle());
  EXPECT_EQ(s->channels, 2);
  EXPECT_EQ(s->lineLength, 961);
}

TEST_F(MultiDelayTest, ADelayChangeMovesOnlyThatChannelsReadPoint) {
  EffectUnit* unit = Create(GetMultiDelayEffectDescriptor());
  Set(unit, 0, 5.0f);
  Set(unit, 1, 5.0f);
  const std::vector<float> input = Noise(2 * 1024, 43);
  Run(unit, std::vector<float>(input.begin(), input.begin() + 2 * 512), 2);
  Set(unit, 1, 1.0f);
  const std::vector<float> tail = Run(unit, std::vector<float>(input.begin() + 2 * 512, input.end()), 2);
  for (size_t f = 0; f < 512; ++f) {
    ASSERT_EQ(tail[2 * f], input[2 * (512 + f - 240)]) << f;
    ASSERT_EQ(tail[2 * f + 1], input[2 * (512 + f - 48) + 1]) << f;
  }
}

TEST_F(MultiDelayTest, RefusedLinesFailTheCreateOrCopyTheBlock) {
  for (int fail = 0; fail < 2; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(&engine_, GetMultiDelayEffectDescriptor(), &unit);
    TestHeap::Get().failAllocation = -1;
    EXPECT_EQ(result, kAudioOutOfMemory) << fail;
    EXPECT_EQ(unit, nullptr);
  }
  EffectUnit* unit = Create(GetMultiDelayEffectDescriptor());
  Set(unit, 0, 10.0f);
  const std::vector<float> input = Noise(3 * 256, 47);
  std::vector<float> output(input.size());
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  EXPECT_EQ(unit->descriptor.process(unit->Handle(), input.data(), output.data(), 256, 3, 3), kAudioOutOfMemory);
  TestHeap::Get().failAllocation = -1;
  EXPECT_EQ(output, input);
  // The next block makes the line.
  EXPECT_EQ(unit->descriptor.process(unit->Handle(), input.data(), output.data(), 256, 3, 3), kAudioOk);
  EXPECT_NE(EffectPluginState<MultiDelayEffectState>(unit->Handle())->line, nullptr);
}

}  // namespace
