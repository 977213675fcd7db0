// The six-to-two matrix downmix: the rates it has tables for, the centre's equal fold into both
// outputs, the surround's opposite signs and quarter-period shift against the fronts, and the flush
// that leaves every state word exactly zero after a burst and a second of silence.
#include "audio/engine/dsp/matrix_downmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"

namespace {

constexpr double kTau = 6.283185307179586;

struct Downmix {
  MatrixDownmixState state;
  MatrixDownmixMemory memory;
  explicit Downmix(int32_t rate) { EXPECT_EQ(MatrixDownmix::Setup(rate, &state, &memory), kAudioOk); }
  // The two outputs of a tone of frequency f on one input, after a settling second.
  std::vector<float> Tone(MatrixDownmix::Input channel, double f, int32_t rate, int32_t frames) {
    std::vector<float> out;
    for (int32_t n = 0; n < rate + frames; ++n) {
      float in[kDownmixInputs] = {};
      in[channel] = static_cast<float>(0.5 * std::sin(kTau * f * n / rate));
      float pair[2];
      MatrixDownmix::ProcessFrame(in, pair, &state);
      if (n >= rate) {
        out.push_back(pair[0]);
        out.push_back(pair[1]);
      }
    }
    return out;
  }
};

double Rms(const std::vector<float>& pairs, int32_t side) {
  double sum = 0;
  for (size_t i = static_cast<size_t>(side); i < pairs.size(); i += 2) sum += pairs[i] * pairs[i];
  return std::sqrt(sum / (pairs.size() / 2));
}

TEST(MatrixDownmixTest, OnlyThreeRatesHaveTables) {
  MatrixDownmixState state;
  MatrixDownmixMemory memory;
  EXPECT_EQ(MatrixDownmix::Setup(22050, &state, &memory), kAudioFormatMismatch);
  EXPECT_EQ(MatrixDownmix::Setup(32000, &state, &memory), kAudioFormatMismatch);
  for (int32_t rate : {44100, 48000, 96000}) {
    ASSERT_EQ(MatrixDownmix::Setup(rate, &state, &memory), kAudioOk);
    EXPECT_EQ(state.filterEnabled, 1);
    EXPECT_EQ(state.flushCount, 16);
    EXPECT_EQ(state.envelopeLeft, 0.0f);
  }
}

TEST(MatrixDownmixTest, TheCentreReachesBothOutputsEquallyAtTheFoldGain) {
  for (int32_t rate : {44100, 48000, 96000}) {
    Downmix downmix(rate);
    const std::vector<float> out = downmix.Tone(MatrixDownmix::kCentre, 1000.0, rate, 4800);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
    EXPECT_NEAR(Rms(out, 0) / (0.5 / std::sqrt(2.0)), dsp_constants::kDownmixFoldGain, 0.01) << rate;
  }
}

TEST(MatrixDownmixTest, SurroundLeftTakesOppositeSignsAQuarterPeriodFromTheFronts) {
  const int32_t rate = 48000;
  for (double f : {300.0, 1000.0, 5000.0}) {
    Downmix surround(rate);
    const std::vector<float> out = surround.Tone(MatrixDownmix::kSurroundLeft, f, rate, 4800);
    for (size_t i = 0; i < out.size(); i += 2) {
      if (std::fabs(out[i]) > 1e-3f) {
        ASSERT_LT(out[i] * out[i + 1], 0.0f) << i;
      }
    }
    EXPECT_NEAR(Rms(out, 0) / (0.5 / std::sqrt(2.0)), dsp_constants::kDownmixFoldGain, 0.01);
    // Against the same tone on the front left, out[0] is shifted by about 90 degrees: the
    // normalised correlation of the two is near zero.
    Downmix front(rate);
    const std::vector<float> reference = front.Tone(MatrixDownmix::kFrontLeft, f, rate, 4800);
    double cross = 0;
    for (size_t i = 0; i < out.size(); i += 2) cross += out[i] * reference[i];
    const double correlation = cross / (out.size() / 2) / (Rms(out, 0) * Rms(reference, 0));
    EXPECT_LT(std::fabs(correlation), std::sin(12.0 * kTau / 360.0)) << f;
  }
}

TEST(MatrixDownmixTest, ASecondOfSilenceAfterABurstLeavesEveryStateWordZero) {
  Downmix downmix(48000);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  float pair[2];
  for (int32_t n = 0; n < 24000; ++n) {
    float in[kDownmixInputs] = {};
    for (int32_t c = 0; c < 6; ++c) in[c] = value(random);
    MatrixDownmix::ProcessFrame(in, pair, &downmix.state);
  }
  const float silence[kDownmixInputs] = {};
  for (int32_t n = 0; n < 48000; ++n) MatrixDownmix::ProcessFrame(silence, pair, &downmix.state);
  for (int32_t i = 0; i < downmix.state.flushCount; ++i) EXPECT_EQ(*downmix.state.flushList[i], 0.0f) << i;
  for (const PhaseNetworkRecord& network : downmix.state.networks)
    for (int32_t i = 0; i < network.flushCount; ++i) EXPECT_EQ(network.states[i], 0.0f) << i;
  EXPECT_EQ(pair[0], 0.0f);
  EXPECT_EQ(pair[1], 0.0f);
  // Without the flush the same burst is still ringing after the second.
  MatrixDownmix::SetFlushEnabled(false);
  Downmix unflushed(48000);
  random.seed(11);
  for (int32_t n = 0; n < 24000; ++n) {
    float in[kDownmixInputs] = {};
    for (int32_t c = 0; c < 6; ++c) in[c] = value(random);
    MatrixDownmix::ProcessFrame(in, pair, &unflushed.state);
  }
  for (int32_t n = 0; n < 48000; ++n) MatrixDownmix::ProcessFrame(silence, pair, &unflushed.state);
  MatrixDownmix::SetFlushEnabled(true);
  bool ringing = false;
  for (int32_t i = 0; i < unflushed.state.flushCount; ++i) ringing |= *unflushed.state.flushList[i] != 0.0f;
  EXPECT_TRUE(ringing);
}

}  // namespace
