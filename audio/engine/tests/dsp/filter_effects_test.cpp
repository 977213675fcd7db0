// The built-in filter plug-ins against plain reference loops written here: their registration, the
// pass and silence limits, the frame-by-frame glide after a Q jump, the four-pole's response, the
// channel mask and hostile parameter values.
#include "audio/engine/dsp/filter_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/builtin_effects.h"
#include "audio/engine/dsp/delay_line_echo_effect.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/effects/chorus_effect.h"
#include "audio/engine/effects/distortion_effect.h"
#include "audio/engine/effects/echo_effect.h"
#include "audio/engine/effects/flange_effect.h"
#include "audio/engine/effects/limiter_effect.h"
#include "audio/engine/effects/multi_delay_effect.h"
#include "audio/engine/effects/normalize_effect.h"
#include "audio/engine/effects/parametric_eq_effect.h"
#include "audio/engine/effects/pitch_shift_effect.h"
#include "audio/engine/effects/room_reverb_effect.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

using namespace dsp_constants;
constexpr double kTau = 6.283185307179586;

// The generator is seeded by the caller, so a failing test sees the same samples when it is run
// again. Values stay within half of full scale.
std::vector<float> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  std::vector<float> samples(count);
  for (float& sample : samples) sample = value(random);
  return samples;
}

class FilterEffectsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngine();
  }
  EffectUnit* Create(const EffectDescriptor* descriptor) {
    EffectUnit* unit = nullptr;
    EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, descriptor, &unit), kAudioOk);
    return unit;
  }
  // Calls the process callback directly, without pulling the graph. The output starts at 12345,
  // far outside the noise range, so a sample the callback skips stands out. The input must hold
  // whole frames: 96000 samples in 2 channels are 48000 frames.
  static std::vector<float> Run(EffectUnit* unit, const std::vector<float>& input, int32_t channels) {
    std::vector<float> output(input.size(), 12345.0f);
    const uint32_t frames = static_cast<uint32_t>(input.size() / static_cast<size_t>(channels));
    EXPECT_EQ(unit->descriptor.process(unit->Handle(), input.data(), output.data(), frames, channels, channels), 0);
    return output;
  }
  // The value starts at -1 so that a getter which reports success without writing is easier to
  // spot.
  static float Get(EffectUnit* unit, int32_t index) {
    float value = -1.0f;
    char text[64] = {};
    EXPECT_EQ(unit->GetParameterFloat(index, &value, text, sizeof text), kAudioOk);
    return value;
  }
  float rate() const { return static_cast<float>(engine_.mixRate); }
};

TEST_F(FilterEffectsTest, RegisteredInOrderWithTheirOwnInstanceSizes) {
  PluginRegistry registry;
  ASSERT_EQ(RegisterBuiltInEffects(&registry), kAudioOk);
  // This list and sizes below are read with the same index and must both follow the order of
  // registration. A new built-in effect needs an entry at the same place in each.
  const int32_t types[] = {kEffectTypeFourPoleLowPass, kEffectTypeResonantLowPass, kEffectTypeTwoPoleLowPass,
                           kEffectTypeBiquadHighPass,  kEffectTypeOnePoleHighPass, kEffectTypeDelayLineEcho,   kEffectTypeMultiDelay,      kEffectTypeFlange,
                           kEffectTypeDistortion,      kEffectTypeNormalize,       kEffectTypeParametricEq,    kEffectTypePitchShift,      kEffectTypeChorus,          kEffectTypeEcho,
                           kEffectTypeLimiter,         kEffectTypeRoomReverb};
  const size_t sizes[] = {sizeof(FourPoleLowPassState), sizeof(ResonantLowPassState), sizeof(TwoPoleLowPassState),
                          sizeof(BiquadHighPassState),  sizeof(OnePoleHighPassState), sizeof(DelayLineEchoState), sizeof(MultiDelayEffectState), sizeof(FlangeEffectState),
                          sizeof(DistortionEffectState), sizeof(NormalizeEffectState), sizeof(ParametricEqState), sizeof(PitchShiftState), sizeof(ChorusEffectState), sizeof(EchoEffectState),
                          sizeof(LimiterEffectState),    sizeof(RoomReverbState)};
  int32_t count = 0;
  ASSERT_EQ(registry.GetEffectCount(&count), kAudioOk);
  // Fatal on purpose: the loop indexes both arrays up to count, so a longer registry would read
  // past their ends.
  ASSERT_EQ(count, static_cast<int32_t>(sizeof(types) / sizeof(types[0])));
  for (int32_t i = 0; i < count; ++i) {
    uint32_t handle = 0;
    EffectDescriptor* descriptor = nullptr;
    ASSERT_EQ(registry.GetEffect(i, &handle), kAudioOk);
    ASSERT_EQ(registry.FindEffect(handle, &descriptor), kAudioOk);
    EXPECT_EQ(descriptor->effectType, types[i]);
    // Each state sits behind the unit in one allocation, so the instance size is the offset plus
    // that effect's own state.
    EXPECT_EQ(descriptor->instanceSize, kEffectStateOffset + sizes[i]);
  }
  registry.Release();
}

TEST_F(FilterEffectsTest, OnePoleCoefficientsMeetTheirRampsAndLimits) {
  EffectUnit* highPass = Create(GetOnePoleHighPassEffectDescriptor());
  EffectUnit* lowPass = Create(GetTwoPoleLowPassEffectDescriptor());
  auto* hp = EffectPluginState<OnePoleHighPassState>(highPass->Handle());
  auto* lp = EffectPluginState<TwoPoleLowPassState>(lowPass->Handle());
  const std::vector<float> input = Noise(256, 1);
  // The hand-over is a fixed fraction of the mix rate, not a fixed frequency, so it has to be
  // worked out from the engine's rate.
  const float handOver = kOnePoleRampStart * rate();
  // Sets the cutoff, runs a block and then reads the coefficient, so a value that process works
  // out is up to date when it is compared.
  auto alphaAt = [&](float f) {
    highPass->SetParameterFloat(0, f);
    Run(highPass, input, 1);
    return hp->alpha;
  };
  auto betaAt = [&](float f) {
    lowPass->SetParameterFloat(0, f);
    Run(lowPass, input, 1);
    return lp->beta;
  };
  // The RC formula and the ramp meet where they hand over.
  EXPECT_NEAR(alphaAt(handOver * 0.999f), alphaAt(handOver * 1.001f), 1e-3f);
  EXPECT_NEAR(betaAt(handOver * 0.999f), betaAt(handOver * 1.001f), 1e-3f);
  // Between the hand-over and T the coefficient is linear in the cutoff.
  const float a1 = alphaAt(8000.0f), a2 = alphaAt(12000.0f), a3 = alphaAt(16000.0f);
  // The three cutoffs are 4000 Hz apart, so on a straight line the two differences must be equal.
  // The same test is made for the low-pass below.
  EXPECT_NEAR(a2 - a1, a3 - a2, 1e-5f);
  const float b1 = betaAt(8000.0f), b2 = betaAt(12000.0f), b3 = betaAt(16000.0f);
  EXPECT_NEAR(b2 - b1, b3 - b2, 1e-5f);

  // At T the high-pass is silent and forgets its history; the low-pass passes its input.
  highPass->SetParameterFloat(0, 1000.0f);
  Run(highPass, input, 1);
  // The history has to be non-zero first; otherwise the zeros checked after the top cutoff would
  // prove nothing.
  EXPECT_NE(hp->previousOutput[0], 0.0f);
  highPass->SetParameterFloat(0, kOnePoleTopCutoff);
  lowPass->SetParameterFloat(0, kOnePoleTopCutoff);
  for (float sample : Run(highPass, input, 1)) ASSERT_EQ(sample, 0.0f);
  EXPECT_EQ(hp->previousInput[0], 0.0f);
  EXPECT_EQ(hp->previousOutput[0], 0.0f);
  // An exact comparison: at the top cutoff the low-pass has to return the input unchanged, with no
  // rounding from the filter.
  EXPECT_EQ(Run(lowPass, input, 1), input);
}

TEST_F(FilterEffectsTest, BiquadLimitsPassBelowTwoHertzAndHoldTheCutoffUnderHalfTheRate) {
  EffectUnit* unit = Create(GetBiquadHighPassEffectDescriptor());
  auto* state = EffectPluginState<BiquadHighPassState>(unit->Handle());
  // At a mix rate of 48000, half the rate is 24000, so this request lies above the limit by
  // kCutoffMargin and is pulled down to it.
  ASSERT_EQ(unit->SetParameterFloat(0, 24000.0f), kAudioOk);
  EXPECT_EQ(Get(unit, 0), rate() * 0.5f - kCutoffMargin);
  EXPECT_EQ(state->cutoffLimit, Get(unit, 0));
  ASSERT_EQ(unit->SetParameterFloat(0, 1.0f), kAudioOk);
  const std::vector<float> input = Noise(2 * 48000, 2);
  Run(unit, input, 2);  // the glide down takes a few hundred frames
  // The pass-through is judged only once the cutoff has landed exactly on 1. During the glide the
  // filter is still at work and its output differs from the input.
  ASSERT_EQ(state->cutoffCurrent, 1.0f);
  EXPECT_EQ(Run(unit, input, 2), input);
}

// Q glides 1 -> 10 one unit per frame; every frame uses the coefficients of its own Q.
TEST_F(FilterEffectsTest, BiquadQJumpReachesItsTargetAfterNineFramesWithPerFrameCoefficients) {
  EffectUnit* unit = Create(GetBiquadHighPassEffectDescriptor());
  ASSERT_EQ(unit->SetParameterFloat(0, 3000.0f), kAudioOk);
  ASSERT_EQ(unit->SetParameterFloat(1, 1.0f), kAudioOk);
  auto* state = EffectPluginState<BiquadHighPassState>(unit->Handle());
  // Both current values are written straight into the state so that no glide is under way. If the
  // cutoff were still moving, the reference loop, which holds it at 3000, would not match.
  state->cutoffCurrent = 3000.0f;
  state->qCurrent = 1.0f;
  unit->Reset();
  ASSERT_EQ(unit->SetParameterFloat(1, 10.0f), kAudioOk);
  const std::vector<float> input = Noise(32, 3);
  const std::vector<float> output = Run(unit, input, 1);
  double w1 = 0, w2 = 0;
  for (size_t n = 0; n < input.size(); ++n) {
    // The glide steps before the frame is filtered: frame 0 uses Q 2, frame 8 uses Q 10, and the
    // minimum holds it there. That makes nine frames for the nine units from 1 to 10.
    const double q = std::min(10.0, 2.0 + static_cast<double>(n));
    const double w0 = kTau * 3000.0 / rate();
    // The usual second-order high-pass formulas in double precision, with every coefficient
    // divided by a0. The last feed-forward coefficient equals b0, so it gets no name of its own.
    const double alpha = std::sin(w0) / (2.0 * q), cs = std::cos(w0), a0 = 1.0 + alpha;
    const double b0 = (1.0 + cs) / 2.0 / a0, b1 = -(1.0 + cs) / a0, a1 = -2.0 * cs / a0, a2 = (1.0 - alpha) / a0;
    // Direct form II: one pair of past w values serves both the feedback here and the feed-forward
    // sum in the next line. A change of coefficients therefore acts on history made with the old
    // ones.
    const double w = input[n] - a1 * w1 - a2 * w2;
    EXPECT_NEAR(output[n], b0 * w + b1 * w1 + b0 * w2, 1e-5) << n;
    // w1 has to move into w2 before it is overwritten.
    w2 = w1;
    w1 = w;
  }
  EXPECT_EQ(state->qCurrent, 10.0f);
}

// The four-pole reference: Butterworth sections 1 / (s^2/wa^2 + k s/(Q wa) + 1) by the bilinear
// transform, in direct form II with the overall gain at the input, the first history word of each
// section rescaled when that section's gain changes.
struct FourPoleReference {
  // The one member without a default, and the first, so that FourPoleReference{rate()} fills it.
  double rate;
  // The two feedback coefficients of each section, for the samples one and two steps back.
  double c[2][2] = {};
  double gain[2] = {1.0, 1.0};
  double h[4] = {};
  // Until the first Set the gains of 1.0 describe no real section, so scaling history by their
  // ratio would be meaningless; this flag skips it once.
  bool first = true;
  // Recomputes both sections for cutoff f and Q q. The history belongs to the caller and is
  // changed here when a gain changes, so Set must come before the Step of the frame it is meant
  // for.
  void Set(double f, double q, float* words) {
    // The factor 2 * rate cancels, leaving K = 1 / tan(pi * f / rate). With f at a quarter of the
    // rate the tangent is 1 and K is 1; lower cutoffs give a larger K.
    const double K = 2.0 * rate / (2.0 * rate * std::tan(kTau / 2.0 * f / rate));
    const double k[2] = {kButterworthSection1, kButterworthSection2};
    for (int i = 0; i < 2; ++i) {
      // The section's denominator after the bilinear transform, used to normalise the rest. With K
      // = 1 it is 2 + k / q, and the first feedback coefficient becomes 0.
      const double d0 = K * K + k[i] / q * K + 1.0;
      c[i][0] = (2.0 - 2.0 * K * K) / d0;
      c[i][1] = (K * K - k[i] / q * K + 1.0) / d0;
      const double g = 1.0 / d0;
      if (!first && gain[i] != g) words[i] *= static_cast<float>(g / gain[i]);
      gain[i] = g;
    }
    first = false;
  }
  // Runs one sample through both sections in turn. The feed-forward weights are 1, 2, 1 in each,
  // and both gains are applied at once to the input. The past values are kept as floats, so they
  // round to single precision after each frame.
  double Step(double x, float* words) {
    const double w = x * gain[0] * gain[1] - c[0][0] * words[0] - c[0][1] * words[1];
    const double u = w + 2.0 * words[0] + words[1];
    // The older word takes the previous value before the new w replaces it; u above has already
    // used both.
    words[1] = words[0];
    words[0] = static_cast<float>(w);
    const double v = u - c[1][0] * words[2] - c[1][1] * words[3];
    const double y = v + 2.0 * words[2] + words[3];
    words[3] = words[2];
    words[2] = static_cast<float>(v);
    return y;
  }
};

TEST_F(FilterEffectsTest, FourPoleQJumpReachesItsTargetAfterNineFramesWithPerFrameCoefficients) {
  EffectUnit* unit = Create(GetFourPoleLowPassEffectDescriptor());
  auto* state = EffectPluginState<FourPoleLowPassState>(unit->Handle());
  // A new unit must start at Q 1 with its cutoff at rest, so that Q is the only thing that glides
  // in the block.
  ASSERT_EQ(Get(unit, 1), 1.0f);
  const float cutoff = Get(unit, 0);
  ASSERT_EQ(state->cutoffCurrent, cutoff);
  ASSERT_EQ(unit->SetParameterFloat(1, 10.0f), kAudioOk);
  FourPoleReference reference{rate()};
  float words[4] = {};
  // Gives the reference the coefficients the unit starts with and uses up the first call, so each
  // later Set rescales the history.
  reference.Set(cutoff, 1.0, words);
  const std::vector<float> input = Noise(32, 4);
  const std::vector<float> output = Run(unit, input, 1);
  for (size_t n = 0; n < input.size(); ++n) {
    // Frame 0 sets Q 2 and frame 8 sets Q 10; from frame 9 on the coefficients stay as they are.
    if (n < 9) reference.Set(cutoff, 2.0 + static_cast<double>(n), words);
    EXPECT_NEAR(output[n], reference.Step(input[n], words), 2e-5) << n;
  }
  EXPECT_EQ(state->qCurrent, 10.0f);
}

TEST_F(FilterEffectsTest, FourPoleIsThreeDecibelsDownAtItsCutoff) {
  EffectUnit* unit = Create(GetFourPoleLowPassEffectDescriptor());
  ASSERT_EQ(unit->SetParameterFloat(0, 1000.0f), kAudioOk);
  std::vector<float> input(48000 * 2);
  // The sine lies exactly on the cutoff and is generated for 48000 samples a second, which is why
  // the engine's rate is asserted before the unit runs.
  for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(0.5 * std::sin(kTau * 1000.0 * n / 48000.0));
  ASSERT_EQ(rate(), 48000.0f);
  const std::vector<float> output = Run(unit, input, 1);
  double in = 0, out = 0;
  // The first of the two seconds is left out, so the glide to the new cutoff and the filter's
  // settling do not count towards the level.
  for (size_t n = input.size() / 2; n < input.size(); ++n) {
    in += input[n] * input[n];
    out += output[n] * output[n];
  }
  // in and out are sums of squares, hence the factor 10 and not 20. Half the power gives about
  // -3.01 dB.
  EXPECT_NEAR(10.0 * std::log10(out / in), -3.0, 0.5);
}

TEST_F(FilterEffectsTest, FourPoleBelowQOneKeepsItsCoefficients) {
  EffectUnit* unit = Create(GetFourPoleLowPassEffectDescriptor());
  auto* state = EffectPluginState<FourPoleLowPassState>(unit->Handle());
  float before[2][4];
  std::memcpy(before, state->sectionCoefficients, sizeof before);
  const float gain = state->overallGain;
  // With Q under 1 the cutoff still moves but the filter is not recomputed. The later check that
  // cutoffCurrent reached 2000 shows the glide did run, so the unchanged coefficients are not just
  // the result of a block that was too short.
  ASSERT_EQ(unit->SetParameterFloat(1, 0.5f), kAudioOk);
  ASSERT_EQ(unit->SetParameterFloat(0, 2000.0f), kAudioOk);
  Run(unit, Noise(4096, 5), 1);
  EXPECT_EQ(state->cutoffCurrent, 2000.0f);
  // Compared byte for byte, so even a recomputation that rounds differently would be noticed.
  EXPECT_EQ(std::memcmp(before, state->sectionCoefficients, sizeof before), 0);
  EXPECT_EQ(state->overallGain, gain);
}

TEST_F(FilterEffectsTest, ChannelMaskFiltersItsChannelsAndCopiesTheOthers) {
  for (const EffectDescriptor* descriptor :
       {GetOnePoleHighPassEffectDescriptor(), GetBiquadHighPassEffectDescriptor(), GetTwoPoleLowPassEffectDescriptor(),
        GetResonantLowPassEffectDescriptor(), GetFourPoleLowPassEffectDescriptor()}) {
    EffectUnit* unit = Create(descriptor);
    unit->channelMask = 0b101;
    std::vector<float> input = Noise(3 * 512, 6);
    // Channel 2 gets the samples of channel 0. Their outputs then agree only if each channel keeps
    // its own history and both use the same coefficients within a frame, even while a glide is
    // running.
    for (size_t frame = 0; frame < 512; ++frame) input[frame * 3 + 2] = input[frame * 3];
    const std::vector<float> output = Run(unit, input, 3);
    double changed = 0;
    for (size_t frame = 0; frame < 512; ++frame) {
      ASSERT_EQ(output[frame * 3 + 1], input[frame * 3 + 1]) << descriptor->name;
      ASSERT_NEAR(output[frame * 3], output[frame * 3 + 2], 1e-6f) << descriptor->name;
      changed += std::fabs(output[frame * 3] - input[frame * 3]);
    }
    // Guards against a filter that merely copies: the sum over 512 frames passes 1.0 with an
    // average change of about 0.002 a sample.
    EXPECT_GT(changed, 1.0) << descriptor->name;
  }
}

TEST_F(FilterEffectsTest, HostileParameterValuesNeverMakeTheOutputNonFinite) {
  const float hostile[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
  for (const EffectDescriptor* descriptor :
       {GetOnePoleHighPassEffectDescriptor(), GetBiquadHighPassEffectDescriptor(), GetTwoPoleLowPassEffectDescriptor(),
        GetResonantLowPassEffectDescriptor(), GetFourPoleLowPassEffectDescriptor(),
        GetDelayLineEchoEffectDescriptor()}) {
    // One unit takes all the values in turn without a reset, so whatever state one value leaves
    // behind is carried into the next.
    EffectUnit* unit = Create(descriptor);
    const std::vector<float> input = Noise(2 * 1024, 7);
    for (int32_t index = 0; index < unit->descriptor.parameterCount; ++index) {
      for (float value : hostile) {
        // The value is sent twice: through the unit, which clamps it to the parameter's range, and
        // then straight to the callback, which sees it as it is and has to cope alone.
        const int32_t viaUnit = unit->SetParameterFloat(index, value);
        const int32_t direct = unit->descriptor.setParameter(unit->Handle(), index, value);
        // NaN is the one value that differs from itself. Both routes must refuse it; for the other
        // values the result code is left open and just the output is judged.
        if (value != value) {
          EXPECT_EQ(viaUnit, kAudioInvalidArgument);
          EXPECT_EQ(direct, kAudioInvalidArgument);
        }
        engine_.ApplyGraphChanges(true, nullptr);
        for (float sample : Run(unit, input, 2)) ASSERT_TRUE(std::isfinite(sample)) << descriptor->name << " " << index;
      }
    }
  }
}

}  // namespace
