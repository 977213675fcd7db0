// The delay-line echo: line sizing from the delay, its parameters, the 16-bit clamp, the crossfade
// after a delay change inside the line, the carried-over echo when the line grows, and a refused
// allocation that the next change retries.
#include "audio/engine/dsp/delay_line_echo_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

using namespace dsp_constants;

// Drives one echo unit without pulling a graph: parameters go through the unit and the engine's
// change queue, audio goes straight into the process callback, and the tests inspect the effect's
// own state.
class DelayLineEchoTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // Installed before the engine is made, so that the allocation count used to pick a failing
    // allocation is already running when the engine and the unit allocate.
    TestHeap::Get().Install();
    MakeEngine();
    ASSERT_EQ(engine_.mixRate, 48000);
    ASSERT_EQ(CreateEffectUnitFromDescriptor(&engine_, GetDelayLineEchoEffectDescriptor(), &unit_), kAudioOk);
    state_ = EffectPluginState<DelayLineEchoState>(unit_->Handle());
  }
  // Setting a parameter may only queue the line's resizing, so the changes are applied at once.
  // The result is the first failure of the two steps.
  int32_t Set(int32_t index, float value) {
    int32_t result = unit_->SetParameterFloat(index, value);
    if (result == kAudioOk) result = engine_.ApplyGraphChanges(true, nullptr);
    return result;
  }
  std::vector<float> Run(const std::vector<float>& input, int32_t channels = 1) {
    std::vector<float> output(input.size());
    const uint32_t frames = static_cast<uint32_t>(input.size() / static_cast<size_t>(channels));
    EXPECT_EQ(unit_->descriptor.process(unit_->Handle(), input.data(), output.data(), frames, channels, channels), 0);
    return output;
  }
  // The line's sample as the effect reads it.
  float Line(int32_t frame) const { return static_cast<float>(state_->line[frame]) / kEchoSampleScale; }

  EffectUnit* unit_ = nullptr;
  DelayLineEchoState* state_ = nullptr;
};

TEST_F(DelayLineEchoTest, DelaySetsFramesAndCapacityAndParametersReadBack) {
  ASSERT_EQ(Set(0, 100.1f), kAudioOk);
  // 100.1 ms at 48 kHz is 4804.8 frames, which is rounded up to 4808. The capacity comes out as
  // half a second, 24000 frames of one 2-byte sample each.
  EXPECT_EQ(state_->delayFrames, 4808);
  EXPECT_EQ(state_->lineCapacity, 24000);
  EXPECT_EQ(state_->lineBytes, 2 * 24000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(state_->line) % 16, 0u);

  float value = -1.0f;
  char text[64] = "untouched";
  // Index 2 accepts a value but stores nothing readable: it reads back as 0 with an empty text,
  // which also replaces the previous contents of the buffer.
  EXPECT_EQ(Set(2, 0.75f), kAudioOk);
  EXPECT_EQ(unit_->GetParameterFloat(2, &value, text, sizeof text), kAudioOk);
  EXPECT_EQ(value, 0.0f);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(Set(1, 0.3f), kAudioOk);
  EXPECT_EQ(unit_->GetParameterFloat(1, &value, text, sizeof text), kAudioOk);
  EXPECT_EQ(value, 0.3f);
  // The text shows the feedback as a percentage, while the value stays a fraction.
  EXPECT_NEAR(std::atof(text), 30.0, 1e-3);
  EXPECT_FLOAT_EQ(state_->feedback, 0.3f);
  EXPECT_EQ(unit_->descriptor.setParameter(unit_->Handle(), 5, 1.0f), kAudioInvalidArgument);
}

TEST_F(DelayLineEchoTest, TheTailIsTheRepeatsToFallSixtyDecibelsAndUnboundedAtFeedbackOne) {
  ASSERT_EQ(Set(0, 100.0f), kAudioOk);
  ASSERT_EQ(state_->delayFrames, 4800);
  // Feedback 0.5 falls 6.02 dB a repeat: 10 repeats reach 60 dB.
  const struct {
    float feedback;
    // Feedback 0.1 falls 20 dB a repeat, so 3 repeats reach 60 dB. Feedback 0 still leaves the one
    // echo, a single delay of 4800 frames.
    int64_t frames;
  } cases[] = {{1.0f, kDelayLineEchoTailUnbounded}, {0.5f, 10 * 4800}, {0.1f, 3 * 4800}, {0.0f, 4800}};
  for (const auto& c : cases) {
    ASSERT_EQ(Set(1, c.feedback), kAudioOk);
    EXPECT_EQ(DelayLineEchoTailFrames(*state_), c.frames) << c.feedback;
  }
  // Written into the state directly, so that the tail calculation itself meets a feedback above 1.
  state_->feedback = 1.5f;
  EXPECT_EQ(DelayLineEchoTailFrames(*state_), kDelayLineEchoTailUnbounded);
  EXPECT_EQ(unit_->descriptor.setParameter(unit_->Handle(), 5, 1.0f), kAudioInvalidArgument);
}

TEST_F(DelayLineEchoTest, TheFeedbackSumIsClampedToSixteenBits) {
  ASSERT_EQ(Set(0, 10.0f), kAudioOk);
  ASSERT_EQ(Set(1, 1.0f), kAudioOk);
  // Taken before the run, because the first input frame is stored here and the position then moves
  // on.
  const int32_t written = state_->writePosition;
  Run({0.9f});
  EXPECT_EQ(state_->line[written], static_cast<int16_t>(std::trunc(0.9f * kEchoSampleScale)));
  // Once the echo of 0.9 returns, input 0.9 + 0.9 exceeds +1; -0.9 - 0.9 goes below -1.
  std::vector<float> block(1000, 0.9f);
  Run(block);
  // The sample written last sits one before the write position. Adding the capacity first keeps
  // the index from going negative when that position is 0.
  EXPECT_EQ(state_->line[(state_->writePosition + state_->lineCapacity - 1) % state_->lineCapacity], 32767);
  // The delay is 480 frames and the line holds about +1, so the sums go 1 - 0.95 = 0.05, then
  // -0.9, then -1.85, which clamps. That takes a little over 960 frames, well within 2000.
  std::vector<float> negative(2000, -0.95f);
  Run(negative);
  EXPECT_EQ(state_->line[(state_->writePosition + state_->lineCapacity - 1) % state_->lineCapacity], -32768);
}

TEST_F(DelayLineEchoTest, ADelayChangeInsideTheLineCrossfadesTheTwoTaps) {
  ASSERT_EQ(Set(0, 50.0f), kAudioOk);
  ASSERT_EQ(Set(1, 0.0f), kAudioOk);
  ASSERT_EQ(Set(3, 0.0f), kAudioOk);  // wet only: the output is the tap
  std::vector<float> ramp(30000);
  for (size_t n = 0; n < ramp.size(); ++n) ramp[n] = 0.9f * std::sin(0.001f * static_cast<float>(n));
  Run(ramp);
  const int32_t capacity = state_->lineCapacity;
  // Must be saved before the delay changes, since the change moves the read position to the new
  // tap.
  const int32_t oldRead = state_->readPosition;
  ASSERT_EQ(Set(0, 80.0f), kAudioOk);
  EXPECT_EQ(state_->lineCapacity, capacity);
  EXPECT_EQ(state_->crossfadeRemaining, kEchoCrossfadeFrames);
  const int32_t newRead = state_->readPosition;
  // The write position stays exactly one delay ahead of the read position, counted around the
  // ring.
  EXPECT_EQ((state_->writePosition - newRead + capacity) % capacity, state_->delayFrames);
  // Expected from the line as it is now, for frames that are not overwritten before they are read.
  std::vector<float> expected(kEchoCrossfadeFrames);
  for (int32_t i = 0; i < kEchoCrossfadeFrames; ++i) {
    // The old tap starts at full weight and is down to 1 / kEchoCrossfadeFrames on the last faded
    // frame. The extra frame run below then comes from the new tap alone.
    const float g = static_cast<float>(kEchoCrossfadeFrames - i) / kEchoCrossfadeFrames;
    expected[i] = g * Line((oldRead + i) % capacity) + (1.0f - g) * Line((newRead + i) % capacity);
  }
  const std::vector<float> output = Run(std::vector<float>(kEchoCrossfadeFrames + 1, 0.0f));
  for (int32_t i = 0; i < kEchoCrossfadeFrames; ++i) ASSERT_NEAR(output[i], expected[i], 1e-6f) << i;
  EXPECT_EQ(state_->crossfadeRemaining, 0);
  EXPECT_NEAR(output[kEchoCrossfadeFrames], Line((newRead + kEchoCrossfadeFrames) % capacity), 1e-6f);
}

TEST_F(DelayLineEchoTest, ADelayBeyondTheLineKeepsTheOldEchoFadedInAtTheSeam) {
  ASSERT_EQ(Set(0, 100.0f), kAudioOk);
  ASSERT_EQ(Set(1, 0.0f), kAudioOk);
  ASSERT_EQ(Set(3, 0.0f), kAudioOk);
  std::vector<float> tone(30000, 0.5f);
  Run(tone);
  const int32_t oldCapacity = state_->lineCapacity;
  const int32_t oldDistance = state_->delayFrames;
  // 900 ms is 43200 frames, more than the old line holds, so a new line is built. It is laid out
  // with the read position at 0 and the old tap at 43200 - 4800 = 38400.
  ASSERT_EQ(Set(0, 900.0f), kAudioOk);
  const int32_t capacity = state_->lineCapacity;
  ASSERT_GT(capacity, oldCapacity);
  EXPECT_EQ(state_->lineCapacity % (engine_.mixRate / 2), 0);
  EXPECT_EQ(state_->readPosition, 0);
  EXPECT_EQ(state_->writePosition, state_->delayFrames);
  EXPECT_EQ(state_->fadeReadPosition, state_->delayFrames - oldDistance);
  EXPECT_EQ(state_->crossfadeRemaining, kEchoCrossfadeFrames);
  // The seam: the oldest frames rise over 128 frames to the carried level, which then holds.
  const int32_t seam = (state_->delayFrames - oldCapacity + capacity) % capacity;
  const float level = Line((seam + kEchoSeamFrames + 10) % capacity);
  EXPECT_NEAR(level, 0.5f, 1e-3f);
  for (int32_t k = 0; k < kEchoSeamFrames; ++k)
    ASSERT_NEAR(Line((seam + k) % capacity), level * (k + 1) / (kEchoSeamFrames + 1), 2.0f / kEchoSampleScale) << k;
  // The old echo goes on from the faded-out tap.
  const std::vector<float> output = Run(std::vector<float>(16, 0.0f));
  EXPECT_NEAR(output[0], 0.5f, 1e-3f);
}

TEST_F(DelayLineEchoTest, MoreChannelsReallocateTheLineAndClearTheEcho) {
  ASSERT_EQ(Set(1, 0.5f), kAudioOk);
  Run(std::vector<float>(4000, 0.5f));
  // 128 samples in two channels are 64 frames. The input is silent, so any nonzero sample left in
  // the line would be old mono echo.
  Run(std::vector<float>(2 * 64, 0.0f), 2);
  EXPECT_EQ(state_->lineChannels, 2);
  EXPECT_EQ(state_->lineBytes, 2 * 2 * state_->lineCapacity);
  for (int32_t i = 0; i < 2 * state_->lineCapacity; ++i) ASSERT_EQ(state_->line[i], 0) << i;
}

TEST_F(DelayLineEchoTest, ARefusedLineLeavesItEmptyAndTheNextChangeRetries) {
  TestHeap& heap = TestHeap::Get();
  // The index equals the number of allocations so far, so the very next one fails.
  heap.failAllocation = static_cast<int>(heap.allocateSizes.size());
  ASSERT_EQ(unit_->SetParameterFloat(0, 3000.0f), kAudioOk);
  EXPECT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOutOfMemory);
  // The old line is given up too, and pointer, capacity and byte count go to zero together.
  // Processing must cope with that state, and the run below gets the dry input through.
  EXPECT_EQ(state_->line, nullptr);
  EXPECT_EQ(state_->lineCapacity, 0);
  EXPECT_EQ(state_->lineBytes, 0);
  const std::vector<float> dry = Run({0.25f, -0.25f});
  EXPECT_FLOAT_EQ(dry[0], 0.25f);
  // Index 4 does not set the delay, yet applying it allocates the line for the 3000 ms still
  // stored.
  ASSERT_EQ(Set(4, 0.5f), kAudioOk);
  ASSERT_NE(state_->line, nullptr);
  EXPECT_GE(state_->lineCapacity, state_->delayFrames + kEchoSeamFrames);
}

}  // namespace
