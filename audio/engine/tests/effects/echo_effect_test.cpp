// The feedback echo: an impulse and noise against a plain delay-line loop, channels above the
// first two passing through, the deferred update, and refused line allocations.
#include "audio/engine/effects/echo_effect.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

class EchoEffectTest : public BuiltInEffectTest {};

// y = x (1 - mix) + mix b; line = x + feedback b, over a line of that many samples.
std::vector<float> PlainEcho(const std::vector<float>& input, int32_t channels, int32_t channel, float mix,
                             float feedback, size_t length) {
  // The line starts silent, so the first `length` outputs hold only the dry part.
  std::vector<float> line(length, 0.0f);
  std::vector<float> out;
  size_t position = 0;
  for (size_t f = 0; f * channels < input.size(); ++f) {
    const float x = input[f * channels + channel];
    // The old sample is read before the new one overwrites the same slot, which makes the delay
    // exactly `length` frames.
    const float b = line[position];
    out.push_back(x * (1.0f - mix) + mix * b);
    line[position] = x + feedback * b;
    position = (position + 1) % length;
  }
  return out;
}

// Parameters 0, 1 and 2 are mix, feedback and left delay. At 50 percent mix the impulse passes at
// 0.5 straight away and again after 100 ms x 48 = 4800 frames. Zero feedback rules out further
// repeats, and only the left channel is checked.
TEST_F(EchoEffectTest, AnImpulseComesBackAtHalfAfterTheLeftDelay) {
  EffectUnit* unit = Create(GetEchoEffectDescriptor());
  Set(unit, 0, 50.0f);
  Set(unit, 1, 0.0f);
  Set(unit, 2, 100.0f);
  std::vector<float> input(2 * 9600, 0.0f);
  input[0] = 1.0f;
  const std::vector<float> out = Run(unit, input, 2);
  for (size_t f = 0; f < 9600; ++f) {
    const float expected = f == 0 || f == 4800 ? 0.5f : 0.0f;
    ASSERT_EQ(out[2 * f], expected) << f;
  }
}

TEST_F(EchoEffectTest, NoiseMatchesAPlainDelayLineLoop) {
  struct Case {
    float mix, feedback, left, right;
  };
  // Covers no feedback, a delay that is not a whole number of samples, and a fully wet echo whose
  // full feedback never decays over a line of only 48 samples.
  const Case cases[] = {{50.0f, 0.0f, 100.0f, 10.0f}, {30.0f, 70.0f, 7.3f, 21.0f}, {100.0f, 100.0f, 1.0f, 3.0f}};
  const std::vector<float> input = Noise(2 * 6000, 3);
  for (const Case& c : cases) {
    // A new unit for each case starts with silent lines, as PlainEcho does.
    EffectUnit* unit = Create(GetEchoEffectDescriptor());
    Set(unit, 0, c.mix);
    Set(unit, 1, c.feedback);
    Set(unit, 2, c.left);
    Set(unit, 3, c.right);
    const std::vector<float> out = Run(unit, input, 2);
    const float delays[] = {c.left, c.right};
    for (int32_t ch = 0; ch < 2; ++ch) {
      // The length is cut to whole samples: 7.3 ms at 48 kHz is 350.4 and gives 350.
      const size_t length = static_cast<size_t>(static_cast<float>(kRate) * delays[ch] / 1000.0f);
      const std::vector<float> expected = PlainEcho(input, 2, ch, c.mix / 100.0f, c.feedback / 100.0f, length);
      for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_NEAR(out[2 * f + ch], expected[f], 1e-5f) << c.left << " channel " << ch << " frame " << f;
      }
    }
  }
}

TEST_F(EchoEffectTest, ChannelsTwoAndAbovePassUnchanged) {
  EffectUnit* unit = Create(GetEchoEffectDescriptor());
  Set(unit, 2, 10.0f);
  const std::vector<float> input = Noise(4 * 2000, 5);
  const std::vector<float> out = Run(unit, input, 4);
  // Only the left delay was set, so the two 0.5 values are the default mix and feedback; 480
  // samples are the 10 ms.
  const std::vector<float> expected = PlainEcho(input, 4, 0, 0.5f, 0.5f, 480);
  for (size_t f = 0; f < 2000; ++f) {
    ASSERT_NEAR(out[4 * f], expected[f], 1e-5f) << f;
    ASSERT_EQ(out[4 * f + 2], input[4 * f + 2]) << f;
    ASSERT_EQ(out[4 * f + 3], input[4 * f + 3]) << f;
  }
}

// Setting a delay only records it. The line keeps its default half second, 24000 samples, until
// ApplyGraphChanges runs, and then only the changed channel gets a new length.
TEST_F(EchoEffectTest, ChangesWaitForTheUpdateAndAreReportedInPercent) {
  EffectUnit* unit = Create(GetEchoEffectDescriptor());
  auto* s = EffectPluginState<EchoEffectState>(unit->Handle());
  EXPECT_EQ(s->lineLength[0], kRate / 2);
  ASSERT_EQ(unit->SetParameterFloat(2, 10.0f), kAudioOk);
  EXPECT_EQ(s->lineLength[0], kRate / 2);
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  EXPECT_EQ(s->lineLength[0], 480);
  EXPECT_EQ(s->lineLength[1], kRate / 2);
  float value = 0.0f;
  char text[kEffectParameterTextLength + 1] = {};
  ASSERT_EQ(unit->SetParameterFloat(0, 30.0f), kAudioOk);
  ASSERT_EQ(unit->GetParameterFloat(0, &value, text, sizeof text), kAudioOk);
  EXPECT_NEAR(value, 30.0f, 1e-4f);
  // Parameter 4 acts as a switch: 0.7 reads back as 1 with the text "On".
  ASSERT_EQ(unit->SetParameterFloat(4, 0.7f), kAudioOk);
  ASSERT_EQ(unit->GetParameterFloat(4, &value, text, sizeof text), kAudioOk);
  EXPECT_EQ(value, 1.0f);
  EXPECT_STREQ(text, "On");
  // An index the effect does not know is accepted without an error.
  EXPECT_EQ(unit->descriptor.setParameter(unit->Handle(), 9, 1.0f), kAudioOk);
}

TEST_F(EchoEffectTest, RefusedLinesFailTheCreateOrLeaveTheChannelCopying) {
  for (int fail = 0; fail < 2; ++fail) {
    // failAllocation is the index of the allocation to refuse. Counting from those already
    // recorded picks the first and then the second one made during the create.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(&engine_, GetEchoEffectDescriptor(), &unit);
    // Back to -1 at once, so that later allocations are not refused.
    TestHeap::Get().failAllocation = -1;
    EXPECT_EQ(result, kAudioOutOfMemory) << fail;
    EXPECT_EQ(unit, nullptr);
  }
  EffectUnit* unit = Create(GetEchoEffectDescriptor());
  auto* s = EffectPluginState<EchoEffectState>(unit->Handle());
  ASSERT_EQ(unit->SetParameterFloat(2, 20.0f), kAudioOk);
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  // Called directly to see its result. The failed update leaves the left channel without a line,
  // not with its old one, and the channel then copies its input until a later update succeeds.
  EXPECT_EQ(unit->descriptor.applyDeferred(unit->Handle()), kAudioOutOfMemory);
  TestHeap::Get().failAllocation = -1;
  EXPECT_EQ(s->line[0], nullptr);
  const std::vector<float> input = Noise(2 * 1000, 7);
  const std::vector<float> out = Run(unit, input, 2);
  for (size_t f = 0; f < 1000; ++f) ASSERT_EQ(out[2 * f], input[2 * f]) << f;
  // The next update makes the missing line.
  EXPECT_EQ(unit->descriptor.applyDeferred(unit->Handle()), kAudioOk);
  // 20 ms x 48 samples: the delay set before the failure is still remembered.
  EXPECT_EQ(s->lineLength[0], 960);
}

}  // namespace
