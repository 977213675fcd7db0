// The room reverb plug-in: clamps of what it stores, the deferred application of changes at the
// next block, the diffusion coefficient, the decay a 1.5 s setting gives an impulse, and the
// channel mask's copy and tail clearing.
#include "audio/engine/effects/room_reverb_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

// One reverb per test, with state_ pointing into the unit's own state. Set, Get and Run hide the
// base class's versions, so tests need not pass the unit. After Set the value is in force and
// state_ can be read at once; a bare SetParameterFloat leaves most changes pending until the next
// block.
class RoomReverbTest : public BuiltInEffectTest {
 protected:
  void SetUp() override {
    BuiltInEffectTest::SetUp();
    unit_ = Create(GetRoomReverbEffectDescriptor());
    ASSERT_NE(unit_, nullptr);
    state_ = EffectPluginState<RoomReverbState>(unit_->Handle());
  }
  void Set(int32_t index, float value) { BuiltInEffectTest::Set(unit_, index, value); }
  float Get(int32_t index) {
    float value = -12345.0f;
    EXPECT_EQ(unit_->GetParameterFloat(index, &value, nullptr, 0), kAudioOk);
    return value;
  }
  // Blocks of a stereo signal through the plug-in, both channels the same.
  std::vector<float> Run(const std::vector<float>& mono) {
    // The plug-in always gets whole blocks. A signal of kBlock + 1 samples takes two calls, the
    // second padded with zeros, and the result keeps only the kBlock + 1 frames asked for.
    std::vector<float> out(mono.size() * 2);
    std::vector<float> in(kBlock * 2);
    std::vector<float> block(kBlock * 2);
    for (size_t start = 0; start < mono.size(); start += kBlock) {
      for (size_t i = 0; i < kBlock; ++i) in[2 * i] = in[2 * i + 1] = start + i < mono.size() ? mono[start + i] : 0.0f;
      EXPECT_EQ(unit_->descriptor.process(unit_->Handle(), in.data(), block.data(), kBlock, 2, 2), kAudioOk);
      for (size_t i = 0; i < 2 * kBlock && 2 * start + i < out.size(); ++i) out[2 * start + i] = block[i];
    }
    return out;
  }
  EffectUnit* unit_ = nullptr;
  RoomReverbState* state_ = nullptr;
};

TEST_F(RoomReverbTest, LevelsAreClampedAndChangesWaitForTheNextBlock) {
  Set(5, 2000.0f);
  Set(7, 3000.0f);
  EXPECT_EQ(Get(5), 1000.0f);
  EXPECT_EQ(Get(7), 2000.0f);
  // The state holds the clamped levels too, not only the values a get reports.
  EXPECT_EQ(state_->current.reflections, 1000);
  EXPECT_EQ(state_->current.reverb, 2000);

  // Before the block boundary a get still reads the applied value.
  const float before[] = {Get(1), Get(3), Get(13)};
  // Set directly on the unit, not through the fixture's Set, so that the changes are still pending
  // when the gets below run.
  ASSERT_EQ(unit_->SetParameterFloat(1, -500.0f), kAudioOk);
  ASSERT_EQ(unit_->SetParameterFloat(3, 2.5f), kAudioOk);
  ASSERT_EQ(unit_->SetParameterFloat(13, 500.0f), kAudioOk);
  EXPECT_EQ(Get(1), before[0]);
  EXPECT_EQ(Get(3), before[1]);
  EXPECT_EQ(Get(13), before[2]);
  // Stands for the block boundary: this call moves the pending values into use, and the same gets
  // then return them.
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  EXPECT_EQ(Get(1), -500.0f);
  EXPECT_EQ(Get(3), 2.5f);
  EXPECT_EQ(Get(13), 500.0f);
  // The dry level is at once.
  ASSERT_EQ(unit_->SetParameterFloat(0, -6.0f), kAudioOk);
  EXPECT_EQ(Get(0), -6.0f);
  // -6 dB is 10^(-0.3), a gain of about 0.501.
  EXPECT_NEAR(state_->dryGain, std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
  // Index 13 is accepted above, while 14 is refused.
  EXPECT_EQ(unit_->descriptor.setParameter(unit_->Handle(), 14, 0.0f), kAudioInvalidArgument);
  // The extra zeroed byte keeps the text terminated even if all the others are filled.
  char text[kEffectParameterTextLength + 1] = {};
  float value = 0.0f;
  ASSERT_EQ(unit_->GetParameterFloat(1, &value, text, sizeof text), kAudioOk);
  EXPECT_STREQ(text, "-500");
}

// Coefficient and normaliser come from one angle: its tangent and its cosine cubed. At setting 0
// the angle is 0, which gives tan 0 = 0 and cos 0 = 1, so without diffusion the level is not
// scaled either.
TEST_F(RoomReverbTest, DiffusionZeroGivesCoefficientZero) {
  Set(9, 0.0f);
  EXPECT_EQ(state_->diffusionCoefficient, 0.0f);
  EXPECT_EQ(state_->diffusionNormaliser, 1.0f);
  Set(9, 100.0f);
  EXPECT_NEAR(state_->diffusionCoefficient, std::tan(room_reverb::kDiffusionAngle), 1e-6f);
  const float c = std::cos(room_reverb::kDiffusionAngle);
  EXPECT_NEAR(state_->diffusionNormaliser, c * c * c, 1e-6f);
}

TEST_F(RoomReverbTest, DampingPoleMatchesTheGainAtItsFrequency) {
  for (float gain : {0.9f, 0.5f, 0.2f}) {
    // The pole is solved so that the one-pole low-pass has just this gain at 5 kHz, while its gain
    // at 0 Hz stays 1 for any pole.
    const float a = RoomReverbDampingPole(gain, 5000.0f, kRate);
    // |H(e^jw)| of y = (1 - a) x + a y[-1], evaluated independently.
    const double w = 2.0 * M_PI * 5000.0 / kRate;
    const double re = 1.0 - a * std::cos(w);
    const double im = a * std::sin(w);
    EXPECT_NEAR((1.0 - a) / std::sqrt(re * re + im * im), gain, 1e-4) << gain;
  }
  // A gain of 1 means no damping: with a pole of 0 the filter becomes y = x, and the result is
  // exactly 0.
  EXPECT_EQ(RoomReverbDampingPole(1.0f, 5000.0f, kRate), 0.0f);
}

TEST_F(RoomReverbTest, AnImpulseFallsSixtyDecibelsOverTheDecayTime) {
  Set(0, -10000.0f);  // wet only
  Set(1, 0.0f);
  Set(2, 0.0f);
  Set(3, 1.5f);
  Set(4, 1.0f);
  Set(7, 0.0f);
  Set(12, 0.0f);
  Set(9, 100.0f);
  Set(10, 100.0f);
  // Two seconds, so that the last window measured, 1.2 to 1.25 s, lies well inside the output.
  std::vector<float> impulse(static_cast<size_t>(kRate) * 2, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> out = Run(impulse);
  // Energy of 50 ms windows on channel 0, in decibels.
  auto level = [&](double seconds) {
    const size_t start = static_cast<size_t>(seconds * kRate);
    double energy = 0.0;
    for (size_t i = start; i < start + kRate / 20; ++i) energy += static_cast<double>(out[2 * i]) * out[2 * i];
    // The small addend keeps the logarithm finite for a silent window, which reads as -300 dB.
    return 10.0 * std::log10(energy + 1e-30);
  };
  // The slope between 0.2 s and 1.2 s, extended to the 60 dB fall time.
  const double drop = level(0.2) - level(1.2);
  ASSERT_GT(drop, 0.0);
  const double t60 = 60.0 / drop;
  EXPECT_NEAR(t60, 1.5, 1.5 * 0.25);
}

TEST_F(RoomReverbTest, AnAllClearMaskCopiesAndClearsTheTail) {
  Set(0, -10000.0f);
  Set(1, 0.0f);
  Set(7, 0.0f);
  // A long decay, so that the impulse's tail would still be clearly there in the later blocks if
  // it were not cleared.
  Set(3, 5.0f);
  std::vector<float> impulse(kBlock, 0.0f);
  impulse[0] = 1.0f;
  Run(impulse);
  // With no channel selected the block must be copied unchanged, and the reverb must also drop
  // what its lines hold.
  unit_->channelMask = 0;
  std::vector<float> signal(kBlock);
  // A ramp gives each sample its own value, so a shifted or mixed copy would show.
  for (int32_t i = 0; i < kBlock; ++i) signal[i] = 0.001f * static_cast<float>(i);
  const std::vector<float> copied = Run(signal);
  for (int32_t i = 0; i < kBlock; ++i) {
    ASSERT_EQ(copied[2 * i], signal[i]) << i;
    ASSERT_EQ(copied[2 * i + 1], signal[i]) << i;
  }
  // Channels back on: the tail of the earlier impulse is gone, silence in gives silence out.
  unit_->channelMask = 0xFFFF;
  // Four blocks of silence give any leftover in the delay lines time to come out.
  const std::vector<float> after = Run(std::vector<float>(kBlock * 4, 0.0f));
  float peak = 0.0f;
  for (float v : after) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1e-12f);
}

TEST_F(RoomReverbTest, RoomAtTheFloorScalesBothGainsByTenToTheMinusFive) {
  Set(1, 0.0f);
  const float early = state_->earlyGain;
  const float late = state_->lateGain;
  // The room level is in hundredths of a decibel: -10000 is -100 dB, and 10^(-100 / 20) is 1e-5.
  // Both gains must take the factor, since it scales early and late sound alike.
  Set(1, -10000.0f);
  EXPECT_NEAR(state_->earlyGain / early, 1e-5f, 1e-9f);
  EXPECT_NEAR(state_->lateGain / late, 1e-5f, 1e-9f);
}

TEST_F(RoomReverbTest, RefusedAllocationsFailTheCreate) {
  // Each pass refuses one allocation further into the create. Once fail passes the number the
  // create makes, nothing is refused and the create succeeds, so both outcomes are accepted.
  for (int fail = 0; fail < 14; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(&engine_, GetRoomReverbEffectDescriptor(), &unit);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      ASSERT_NE(unit, nullptr);
      continue;
    }
    EXPECT_EQ(result, kAudioOutOfMemory) << fail;
    EXPECT_EQ(unit, nullptr);
  }
}

}  // namespace
