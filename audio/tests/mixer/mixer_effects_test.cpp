/*
 * Calls the mixer's send, receive, fader and duck callbacks directly on hand-made plug-in states,
 * with no engine running. Each test fills an interleaved input, processes it and compares the
 * output, the bus or the effect's own state with values worked out in the test. Gains, meters and
 * envelopes carry over from one block to the next, so repeated calls in a test depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mixer/mixer_effect_constants.h"
#include "audio/mixer/mixer_effects.h"


namespace {

// Everything not set here stays zero. The data pointer decides which state the callback works on,
// so its type must suit the callback: a slot for the send, a group state for the fader.
plugin_abi::EffectPluginState StateWith(void* data, float* bus = nullptr, uint32_t rate = 48000) {
  plugin_abi::EffectPluginState state;
  std::memset(&state, 0, sizeof state);
  state.structSize = sizeof state;
  state.effectData = data;
  state.sideChainBuffer = bus;
  state.sampleRate = rate;
  return state;
}

// Gives scattered values from -scale to +scale that repeat after 101 samples. At scale 1 the first
// ones are -1, -0.26, 0.48 and -0.8, so neighbouring samples differ and a mixed-up channel or
// frame shows.
std::vector<float> Ramp(size_t n, float scale = 1.0f) {
  std::vector<float> samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = scale * static_cast<float>((static_cast<int>(i * 37) % 101) - 50) / 50.0f;
  return samples;
}

TEST(MixerEffectsTest, SendRampsPerInterleavedSampleIntoTheBus) {
  MixerEffectSlot slot;
  slot.Clear();
  slot.sendLevel.store(1.0f);
  const uint32_t frames = 256;
  const std::vector<float> input = Ramp(frames * 2);
  // The bus starts above zero to tell adding from overwriting, and the output starts at a value
  // the input can't have, so a sample left unwritten is noticed.
  std::vector<float> bus(frames * 2, 0.25f);
  std::vector<float> output(frames * 2, -9.0f);
  plugin_abi::EffectPluginState state = StateWith(&slot, bus.data());
  EXPECT_EQ(MixerSendProcess(&state, const_cast<float*>(input.data()), output.data(), frames, 2, 2), 0);
  EXPECT_EQ(output, input);
  for (size_t i = 0; i < input.size(); ++i) {
    // The gain climbs from 0 to 1 over 256 * 2 = 512 samples, moving at each sample and not at
    // each frame. Sample 256 gets 0.5, and the two channels of a frame differ by 1/512.
    const double g = static_cast<double>(i) / 512.0;
    EXPECT_NEAR(bus[i], 0.25 + input[i] * g, 1e-6) << i;
  }
  // The last sample was sent at 511/512, but the stored level lands exactly on the target, so the
  // next block starts without a remainder.
  EXPECT_FLOAT_EQ(slot.currentSendLevel, 1.0f);
  // At the level the bus takes the input whole.
  std::fill(bus.begin(), bus.end(), 0.0f);
  MixerSendProcess(&state, const_cast<float*>(input.data()), output.data(), frames, 2, 2);
  for (size_t i = 0; i < input.size(); ++i) EXPECT_FLOAT_EQ(bus[i], input[i]);
}

TEST(MixerEffectsTest, ReceiveAddsTheBusAndLeavesIt) {
  // Thirteen frames of three channels are 39 samples, nine groups of four and three left over,
  // which also exercises the end of the block.
  const uint32_t frames = 13;  // not a multiple of four samples per channel group
  const std::vector<float> input = Ramp(frames * 3);
  std::vector<float> bus = Ramp(frames * 3, 0.5f);
  const std::vector<float> busBefore = bus;
  std::vector<float> output(input.size());
  // The receive works from the bus and the input alone, so it gets no effect data.
  plugin_abi::EffectPluginState state = StateWith(nullptr, bus.data());
  MixerReceiveProcess(&state, const_cast<float*>(input.data()), output.data(), frames, 3, 3);
  for (size_t i = 0; i < input.size(); ++i) EXPECT_FLOAT_EQ(output[i], busBefore[i] + input[i]);
  EXPECT_EQ(bus, busBefore);
}

void SetUpMeters(MixerGroupState& state, uint32_t flags) {
  // Clearing comes first, because it would wipe the coefficients set after it. The flags choose
  // which parts of the fader run.
  state.Clear();
  state.meanSquareCoefficient = 0.1f;
  state.peakReleaseCoefficient = 0.9f;
  state.holdDecayCoefficient = 0.5f;
  state.holdFrames = 3;
  state.flags.store(flags);
}

TEST(MixerEffectsTest, FaderOnTenChannelsMetersEightAndTracksAllTen) {
  MixerGroupState s;
  // Gain is not among the flags, so the output must equal the input however the meters move.
  SetUpMeters(s, kMixerMeters | kMixerTrackLevel);
  const uint32_t frames = 64;
  const int channels = 10;
  std::vector<float> input(frames * channels, 0.0f);
  for (uint32_t f = 0; f < frames; ++f) {
    // Channel c swings between plus and minus 0.1 * (c + 1). Its magnitude and square stay
    // constant, so a meter that ignored the sign would be the only one to read it steadily.
    for (int c = 0; c < 8; ++c) input[f * channels + c] = 0.1f * static_cast<float>(c + 1) * ((f % 2) ? 1.0f : -1.0f);
    // Channel 8 stays silent. Channel 9 is louder than the metered ones, so the level must follow
    // 0.95 while the highest metered peak stays at 0.8, from channel 7.
    input[f * channels + 9] = 0.95f;  // the loudest channel is not metered
  }
  std::vector<float> output(input.size());
  plugin_abi::EffectPluginState state = StateWith(&s);
  MixerFaderProcess(&state, input.data(), output.data(), frames, channels, channels);
  EXPECT_EQ(output, input);
  // Independent meters over the first eight channels and the level over all ten.
  double level = 0.0;
  for (int c = 0; c < 8; ++c) {
    double ms = 0.0, msHold = 0.0, peak = 0.0, peakHold = 0.0;
    int msCounter = 0, peakCounter = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      const double x = input[f * channels + c];
      // Rounded to float after each frame, as the state keeps floats. Carrying doubles through 64
      // frames would let the two results drift apart.
      ms = static_cast<float>(ms + (x * x - ms) * 0.1f + kMixerDenormalOffset);
      if (ms > msHold) {
        msHold = ms;
        msCounter = 3;
      } else if (--msCounter < 0) {
        // Kept at -1 so that a long decay doesn't count down without end.
        msCounter = -1;
        msHold = static_cast<float>(msHold * 0.5 + kMixerDenormalOffset);
      }
      const double a = std::fabs(x);
      peak = a >= peak ? a : static_cast<float>(peak * static_cast<double>(0.9f) + kMixerDenormalOffset);
      // A new high loads the counter with 3. Three frames then hold, the fourth halves the value,
      // and since this input's peak is constant, the fifth exceeds the halved hold and loads it
      // again.
      if (peak > peakHold) {
        peakHold = peak;
        peakCounter = 3;
      } else if (--peakCounter < 0) {
        peakCounter = -1;
        peakHold = static_cast<float>(peakHold * 0.5 + kMixerDenormalOffset);
      }
    }
    EXPECT_FLOAT_EQ(s.channelMeters[c].meanSquare, static_cast<float>(ms)) << c;
    EXPECT_FLOAT_EQ(s.channelMeters[c].meanSquareHold, static_cast<float>(msHold)) << c;
    EXPECT_FLOAT_EQ(s.channelMeters[c].peak, static_cast<float>(peak)) << c;
    EXPECT_FLOAT_EQ(s.channelMeters[c].peakHold, static_cast<float>(peakHold)) << c;
  }
  const double loudest = 0.95f;
  // The level takes the loudest channel's square in each frame and smooths it with the same
  // coefficient as the mean square.
  for (uint32_t f = 0; f < frames; ++f) {
    level = static_cast<float>(level + (loudest * loudest - level) * 0.1f + kMixerDenormalOffset);
  }
  EXPECT_FLOAT_EQ(s.levelEnvelope, static_cast<float>(level));
  EXPECT_FLOAT_EQ(s.maxPeak, 0.8f);
  EXPECT_LT(s.maxPeak, 0.95f);
}

TEST(MixerEffectsTest, FaderAtUnityCopiesAndKeepsItsGainThenRampsFromIt) {
  MixerGroupState s;
  SetUpMeters(s, kMixerApplyGain);
  s.currentGain = 0.25f;
  s.targetGain.store(1.0f);
  const uint32_t frames = 8;
  const std::vector<float> input = Ramp(frames * 2);
  std::vector<float> output(input.size());
  plugin_abi::EffectPluginState state = StateWith(&s);
  MixerFaderProcess(&state, const_cast<float*>(input.data()), output.data(), frames, 2, 2);
  EXPECT_EQ(output, input);
  // A target of exactly 1 takes the copying path, which leaves the stored gain where it was. The
  // next change therefore ramps from 0.25 and not from 1.
  EXPECT_FLOAT_EQ(s.currentGain, 0.25f);
  s.targetGain.store(0.75f);
  MixerFaderProcess(&state, const_cast<float*>(input.data()), output.data(), frames, 2, 2);
  for (uint32_t f = 0; f < frames; ++f) {
    // The step is 0.5 / 8 = 0.0625 per frame, from 0.25 in frame 0 to 0.6875 in frame 7. Unlike
    // the send, both channels of a frame share one gain.
    const double g = 0.25 + f * (0.5 / frames);
    EXPECT_FLOAT_EQ(output[2 * f], static_cast<float>(input[2 * f] * g));
    EXPECT_FLOAT_EQ(output[2 * f + 1], static_cast<float>(input[2 * f + 1] * g));
  }
  EXPECT_FLOAT_EQ(s.currentGain, 0.75f);
}

TEST(MixerEffectsTest, FaderCountdownStopsAtZero) {
  MixerGroupState s;
  SetUpMeters(s, 0);
  s.countdown.store(100);
  std::vector<float> block(64 * 2, 0.0f);
  plugin_abi::EffectPluginState state = StateWith(&s);
  MixerFaderProcess(&state, block.data(), block.data(), 64, 2, 2);
  // Counts frames, not samples: 100 - 64 = 36. The second block would take it to -28, so it stops
  // at zero.
  EXPECT_EQ(s.countdown.load(), 36);
  MixerFaderProcess(&state, block.data(), block.data(), 64, 2, 2);
  EXPECT_EQ(s.countdown.load(), 0);
}

// Each test gets a fresh duck state, made by the create callback and given back by the release
// callback, which must also clear the pointer. The plug-in state points into the bus vector, so
// the bus must not be resized during a test.
class DuckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = StateWith(nullptr, bus.data());
    MixerDuckCreate(&state);
    ASSERT_NE(state.effectData, nullptr);
  }
  void TearDown() override {
    MixerDuckRelease(&state);
    EXPECT_EQ(state.effectData, nullptr);
  }
  MixerDuckState& Duck() { return *static_cast<MixerDuckState*>(state.effectData); }
  std::vector<float> bus = std::vector<float>(32, 0.0f);
  plugin_abi::EffectPluginState state;
};

TEST_F(DuckTest, AttackZeroFollowsTheKeyAtOnce) {
  MixerDuckSetParameter(&state, kDuckThreshold, -20.0f);
  MixerDuckSetParameter(&state, kDuckRatio, 4.0f);
  // With both times at zero the envelope has no memory, and with the mix at 1 the key is the bus
  // alone. The envelope can then be predicted from a single sample.
  MixerDuckSetParameter(&state, kDuckAttackTime, 0.0f);
  MixerDuckSetParameter(&state, kDuckReleaseTime, 0.0f);
  MixerDuckSetParameter(&state, kDuckSidechainMix, 1.0f);
  std::vector<float> input(32, 0.5f);
  for (size_t i = 0; i < bus.size(); ++i) bus[i] = (i % 4 == 0) ? 0.8f : 0.05f;
  std::vector<float> output(32);
  for (size_t i = 0; i < bus.size(); ++i) {
    // One frame per call lets the envelope be read after each sample. The callback gets no offset
    // into the bus, so the side chain pointer is moved on by hand and put back after the loop.
    MixerDuckProcess(&state, input.data() + i, output.data() + i, 1, 1, 1);
    const double key = bus[i];
    EXPECT_NEAR(Duck().envelope, key * key + kDuckKeyFloor, 1e-7) << i;
    state.sideChainBuffer += 1;
  }
  state.sideChainBuffer = bus.data();
  // The loud key lies far above the threshold: the gain follows the straight slope there.
  const double l = (0.8 * 0.8 + kDuckKeyFloor) * std::pow(10.0, -20.0 * kDuckThresholdScale);
  // Sample 28 is a multiple of four and has the loud key. Ratio 4 gives the slope factor 1/4 - 1 =
  // -0.75.
  EXPECT_NEAR(output[28], 0.5 * std::pow(l, (1.0 / 4.0 - 1.0) * kDuckSlopeScale), 1e-6);
  EXPECT_LT(output[28], 0.5f);
  EXPECT_FLOAT_EQ(output[29], 0.5f);  // a quiet key leaves the signal alone
}

TEST_F(DuckTest, IndexSevenChangesNothingAndTheMeterReadsDecibels) {
  for (int32_t i = 0; i < kDuckParameterCount; ++i) MixerDuckSetParameter(&state, i, 1.0f + i);
  MixerDuckState before;
  // A byte copy covers every field of the state, so a stray write anywhere shows in the compare.
  std::memcpy(static_cast<void*>(&before), &Duck(), sizeof before);
  MixerDuckSetParameter(&state, 7, 123.0f);
  MixerDuckSetParameter(&state, -1, 123.0f);
  EXPECT_EQ(std::memcmp(&before, &Duck(), sizeof before), 0);
  Duck().envelope = 0.01f;
  Duck().gain = 0.5f;
  float meter[2] = {};
  MixerDuckGetMeter(&state, nullptr, meter, 2);
  // The envelope is a power, so 0.01 reads as 10 * log10(0.01) = -20. The gain is an amplitude and
  // takes the factor 20, so 0.5 reads as about -6.02.
  EXPECT_NEAR(meter[0], -20.0f, 1e-4);
  EXPECT_NEAR(meter[1], 20.0 * std::log10(0.5), 1e-4);
  // Without a state every callback does nothing.
  plugin_abi::EffectPluginState empty = StateWith(nullptr);
  EXPECT_EQ(MixerDuckSetParameter(&empty, 0, 1.0f), 0);
  EXPECT_EQ(MixerDuckGetMeter(&empty, nullptr, meter, 2), 0);
}

}  // namespace
