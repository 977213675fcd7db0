// The distortion, equaliser and limiter against plain loops of their formulas: the waveshaper in
// its plain and vector forms, the peaking biquad and its unity-gain pass, and the limiter's
// envelope and exact output gain below the threshold, and the normaliser's falling peak.
#include <cmath>
#include <vector>

#include "audio/engine/effects/distortion_effect.h"
#include "audio/engine/effects/limiter_effect.h"
#include "audio/engine/effects/normalize_effect.h"
#include "audio/engine/effects/parametric_eq_effect.h"
#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

class ShapingEffectsTest : public BuiltInEffectTest {};

TEST_F(ShapingEffectsTest, DistortionShapesEveryMaskedSampleInBothForms) {
  std::vector<float> input = Noise(3 * 1000, 11, 1.0f);
  // With three channels, samples 0 and 3 are channel 0 of the first two frames. Their exact
  // results are checked by hand below.
  input[0] = 0.5f;
  input[3] = -1.0f;
  for (bool sse : {false, true}) {
    for (float level : {0.0f, 0.5f, 0.9f}) {
      EffectUnit* unit = Create(GetDistortionEffectDescriptor());
      auto* s = EffectPluginState<DistortionEffectState>(unit->Handle());
      // Without the processor's vector support only the plain form can run. Where it exists,
      // clearing hasSse forces the plain form.
      if (sse && !s->hasSse) continue;
      s->hasSse = sse;
      Set(unit, 0, level);
      // Bits 0 and 2 are set, so channel 1 has to come through untouched.
      unit->channelMask = 0x5;  // channel 1 passes
      const std::vector<float> out = Run(unit, input, 3);
      // The drive is 0 at level 0, 2 at 0.5 and 18 at 0.9, and grows without limit towards level
      // 1.
      const double k = 2.0 * level / (1.0 - level);
      // The vector form divides by a 12-bit reciprocal estimate.
      const double tolerance = sse ? 1e-3 : 1e-6;
      for (size_t i = 0; i < input.size(); ++i) {
        const double x = input[i];
        // At drive 2 an input of 0.5 gives 0.5 * 3 / (1 + 1) = 0.75, while -1 gives -3 / 3 = -1:
        // full scale stays where it is and quieter samples are raised.
        const double expected = i % 3 == 1 ? x : x * (1.0 + k) / (1.0 + k * std::fabs(x));
        ASSERT_NEAR(out[i], expected, tolerance) << "sse " << sse << " level " << level << " at " << i;
      }
      if (level == 0.5f) {
        EXPECT_NEAR(out[0], 0.75f, sse ? 1e-3f : 0.0f);
        EXPECT_NEAR(out[3], -1.0f, sse ? 1e-3f : 0.0f);
      }
      // Drive 0 reduces the formula to x * 1 / 1, so the plain form must return the input bit for
      // bit; the vector form's estimated reciprocal cannot promise that.
      if (level == 0.0f && !sse) {
        EXPECT_EQ(out, input);
      }
    }
  }
  // Level 1 would divide by zero in the drive formula, so it has a fixed drive of its own.
  EXPECT_EQ(DistortionDrive(1.0f), distortion_effect::kFullLevelDrive);
}

TEST_F(ShapingEffectsTest, EqualiserAtGainOnePassesTheSignal) {
  EffectUnit* unit = Create(GetParametricEqEffectDescriptor());
  for (float centre : {100.0f, 8000.0f, 20000.0f}) {
    Set(unit, 0, centre);
    Set(unit, 2, 1.0f);
    const std::vector<float> input = Noise(2 * 4000, 13);
    const std::vector<float> out = Run(unit, input, 2);
    // At gain 1 the numerator and denominator coefficients are equal and cancel at any centre,
    // leaving only float rounding.
    for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(out[i], input[i], 1e-5f) << centre << " at " << i;
  }
}

TEST_F(ShapingEffectsTest, EqualiserMatchesAPlainPeakingBiquad) {
  EffectUnit* unit = Create(GetParametricEqEffectDescriptor());
  const float centre = 1000.0f, width = 2.0f, gain = 2.5f;
  Set(unit, 0, centre);
  Set(unit, 1, width);
  Set(unit, 2, gain);
  unit->channelMask = 0x1;
  const std::vector<float> input = Noise(2 * 3000, 17);
  const std::vector<float> out = Run(unit, input, 2);
  const double pi = 3.14159265358979;
  const double w = 2.0 * pi * centre / kRate;
  // The width takes the place of 1 / Q in the usual peaking formula, so 2.0 makes alpha equal
  // sin(w).
  const double alpha = std::sin(w) * width / 2.0;
  // The gain multiplies alpha above and divides it below, so at the centre the filter amplifies by
  // gain squared: 2.5 gives 6.25.
  const double b[3] = {1.0 + alpha * gain, -2.0 * std::cos(w), 1.0 - alpha * gain};
  const double a[3] = {1.0 + alpha / gain, -2.0 * std::cos(w), 1.0 - alpha / gain};
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t f = 0; f < 3000; ++f) {
    const double x = input[2 * f];
    const double y = (b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
    // The older value must be moved before the newer one overwrites it.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    ASSERT_NEAR(out[2 * f], y, 1e-4) << f;
    ASSERT_EQ(out[2 * f + 1], input[2 * f + 1]) << f;
  }
  // The centre is held below the Nyquist limit (at 22,050 Hz the table's range reaches past it).
  auto* s = EffectPluginState<ParametricEqState>(unit->Handle());
  // The rate is changed in the state alone. 22000 Hz is then above half of 22050, yet the set
  // succeeds and the centre is lowered to the limit.
  s->rate = 22050.0f;
  float value = 0.0f;
  ASSERT_EQ(unit->SetParameterFloat(0, 22000.0f), kAudioOk);
  ASSERT_EQ(unit->GetParameterFloat(0, &value, nullptr, 0), kAudioOk);
  EXPECT_EQ(value, 22050.0f * parametric_eq::kCentreFraction - parametric_eq::kCentreMargin);
}

TEST_F(ShapingEffectsTest, LimiterFollowsItsEnvelopeAndBelowTheThresholdAppliesTheGain) {
  EffectUnit* unit = Create(GetLimiterEffectDescriptor());
  Set(unit, 0, -6.0f);
  Set(unit, 1, 2.0f);
  Set(unit, 2, 50.0f);
  Set(unit, 3, 3.0f);
  const float gain = std::pow(10.0f, 3.0f / 20.0f);
  // Quiet: exactly the output gain.
  const std::vector<float> quiet = Noise(2 * 2000, 19, 0.4f);
  std::vector<float> out = Run(unit, quiet, 2);
  for (size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(out[i], quiet[i] * gain) << i;

  // Loud, then silence, then loud again, against the plain loop.
  EffectUnit* loud = Create(GetLimiterEffectDescriptor());
  Set(loud, 0, -6.0f);
  Set(loud, 1, 2.0f);
  Set(loud, 2, 50.0f);
  Set(loud, 3, 3.0f);
  std::vector<float> input = Noise(2 * 6000, 23, 1.0f);
  for (size_t i = 2 * 2000; i < 2 * 4000; ++i) input[i] = 0.0f;
  out = Run(loud, input, 2);
  const double threshold = std::pow(10.0, -6.0 / 20.0);
  // One-pole smoothing factors per frame: after the set time, 2 ms for attack or 50 ms for
  // release, 1/e of the distance to the target is left.
  const double attack = std::exp(-1000.0 / (kRate * 2.0));
  const double release = std::exp(-1000.0 / (kRate * 50.0));
  const double fall = limiter_effect::kPeakFall / kRate;
  double p = 0.0, e = 1.0;
  for (size_t f = 0; f < 6000; ++f) {
    // The peak falls by a fixed step each frame and is then raised to the louder of the two
    // channels. Both share one gain, so limiting does not shift the stereo image.
    p = std::max(p - fall, 0.0);
    p = std::max({p, std::fabs(double{input[2 * f]}), std::fabs(double{input[2 * f + 1]})});
    const double t = p / threshold;
    // Attack or release is chosen by whether the peak is over the threshold, not by whether the
    // envelope is rising.
    e = t + (t > 1.0 ? attack : release) * (e - t);
    const double g = e > 1.0 ? gain / e : gain;
    ASSERT_NEAR(out[2 * f], input[2 * f] * g, 1e-4) << f;
    ASSERT_NEAR(out[2 * f + 1], input[2 * f + 1] * g, 1e-4) << f;
  }
}

TEST_F(ShapingEffectsTest, NormaliserFollowsItsFallingPeakAndReset) {
  EffectUnit* unit = Create(GetNormalizeEffectDescriptor());
  struct Case {
    float fade, threshold, maximum;
  };
  // Each case meets different limits. In the quiet stretch the first is held by its maximum, 8, as
  // 1 / 0.05 would be 20; the second, with no fade, follows every sample and is held at 3 rather
  // than 5. The third falls so slowly from 1 that, at 48 kHz, it loses only about 0.1 over the
  // 5000 frames and reaches neither limit.
  const Case cases[] = {{10.0f, 0.05f, 8.0f}, {0.0f, 0.2f, 3.0f}, {1000.0f, 0.001f, 100000.0f}};
  std::vector<float> input = Noise(2 * 5000, 31, 0.8f);
  for (size_t i = 2 * 1500; i < 2 * 3500; ++i) input[i] *= 0.01f;
  for (const Case& c : cases) {
    Set(unit, 0, c.fade);
    Set(unit, 1, c.threshold);
    Set(unit, 2, c.maximum);
    // The unit is reused, so the peak has to go back to 1, where the loop below starts, before
    // each case.
    ASSERT_EQ(unit->Reset(), kAudioOk);
    unit->channelMask = 0x1;
    const std::vector<float> out = Run(unit, input, 2);
    // In float like the plug-in: a slow fall is thousands of tiny steps whose rounding adds up.
    const float fall = c.fade > 0.0f ? 1.0f / (c.fade * 0.001f * kRate) : 1.0f;
    float peak = 1.0f;
    for (size_t f = 0; f < 5000; ++f) {
      peak = std::max({peak - fall, c.threshold, std::fabs(input[2 * f])});
      const float gain = std::min(1.0f / peak, c.maximum);
      // The error scales with the gain, so the tolerance widens with gains above 1.
      ASSERT_NEAR(out[2 * f], input[2 * f] * gain, 1e-5f * std::max(1.0f, gain)) << c.fade << " at " << f;
      ASSERT_EQ(out[2 * f + 1], input[2 * f + 1]);
    }
  }
}

}  // namespace
