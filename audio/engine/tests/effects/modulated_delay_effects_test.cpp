// The chorus and the flange against a plain loop of their modulated 16-bit delay line, fixed taps
// read off an impulse, the ignored eighth chorus parameter, and refused lines.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/effects/chorus_effect.h"
#include "audio/engine/effects/flange_effect.h"
#include "audio/engine/effects/modulated_delay_line.h"
#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

class ModulatedDelayEffectsTest : public BuiltInEffectTest {};

// One run of the line as the plain loop sees it: the levels and taps, and the swing target and
// phase step they give.
struct PlainSettings {
  float dry;
  std::vector<float> wet;
  std::vector<float> offsets;
  float swingTarget;
  float phaseStep;
};

// A plain modulated delay line: frames of 16-bit samples, a write position, a phase in periods and
// a swing that moves at most `slew` a frame. Each frame writes every channel, then reads each
// channel's tap swing * (1 - cos) / 2 frames behind the frame just written.
class PlainModulatedLine {
 public:
  PlainModulatedLine(int32_t frames, int32_t channels, float swing, float slew)
      : line_(static_cast<size_t>(frames) * channels, 0), frames_(frames), channels_(channels), swing_(swing),
        slew_(slew) {}

  std::vector<float> Run(const std::vector<float>& input, const PlainSettings& s) {
    std::vector<float> out(input.size());
    const size_t count = input.size() / channels_;
    for (size_t f = 0; f < count; ++f) {
      for (int32_t c = 0; c < channels_; ++c) {
        float scaled = input[f * channels_ + c] * 32767.0f;
        scaled = std::fmin(std::fmax(scaled, -32768.0f), 32767.0f);
        line_[static_cast<size_t>(write_) * channels_ + c] = static_cast<int16_t>(static_cast<int32_t>(scaled));
      }
      if (std::fabs(s.swingTarget - swing_) <= slew_) {
        swing_ = s.swingTarget;
      } else {
        swing_ += s.swingTarget > swing_ ? slew_ : -slew_;
      }
      for (int32_t c = 0; c < channels_; ++c) {
        const size_t tap = static_cast<size_t>(c) % s.offsets.size();
        const int64_t step = static_cast<int64_t>(std::fabs((s.offsets[tap] + phase_) * 32768.0f)) % 32768;
        const double cosine = static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(step) / 32768.0));
        const double behind = static_cast<double>(swing_) * (1.0 - cosine) / 2.0;
        double point = write_ - behind;
        if (point < 0.0) point += frames_;
        const int32_t first = static_cast<int32_t>(point) % frames_;
        const float fraction = static_cast<float>(point - std::floor(point));
        const float a = line_[static_cast<size_t>(first) * channels_ + c];
        const float b = line_[static_cast<size_t>((first + 1) % frames_) * channels_ + c];
        out[f * channels_ + c] = input[f * channels_ + c] * s.dry + (a + (b - a) * fraction) / 32767.0f * s.wet[tap];
      }
      write_ = (write_ + 1) % frames_;
      phase_ += s.phaseStep;
      if (phase_ >= 1.0f) phase_ -= 1.0f;
    }
    return out;
  }

 private:
  std::vector<int16_t> line_;
  int32_t frames_;
  int32_t channels_;
  int32_t write_ = 0;
  float phase_ = 0.0f;
  float swing_;
  float slew_;
};

void ExpectNear(const std::vector<float>& out, const std::vector<float>& expected, const char* what) {
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-4f) << what << " sample " << i;
}

TEST_F(ModulatedDelayEffectsTest, ChorusTapsStandAtTheirPhaseOfAStillCosine) {
  // Rate 0: tap 1 (phase 0) reads the frame just written, tap 2 (a quarter period) half the swing
  // behind, tap 3 (half a period) the whole swing: 1 * 10 ms * 48 kHz = 480 frames. The engine
  // mixes four channels, so the line holds a channel for the third tap.
  engine_.ReleaseEffectGraph();
  AudioEngineMixSettings settings;
  settings.outputChannels = 4;
  MakeEngine(settings);
  EffectUnit* unit = Create(GetChorusEffectDescriptor());
  const float levels[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int32_t i = 0; i < 4; ++i) Set(unit, i, levels[i]);
  Set(unit, 4, 10.0f);
  Set(unit, 5, 0.0f);
  Set(unit, 6, 1.0f);
  // Long enough for the swing to glide from the defaults' to 480 frames.
  Run(unit, std::vector<float>(3 * 2048, 0.0f), 3);
  std::vector<float> input(3 * 1024, 0.0f);
  for (int32_t c = 0; c < 3; ++c) input[c] = 1.0f;
  const std::vector<float> out = Run(unit, input, 3);
  for (size_t f = 0; f < 1024; ++f) {
    EXPECT_FLOAT_EQ(out[3 * f], f == 0 ? 0.25f + 0.5f : 0.0f) << f;
    EXPECT_FLOAT_EQ(out[3 * f + 1], f == 0 ? 0.25f : f == 240 ? 0.75f : 0.0f) << f;
    EXPECT_FLOAT_EQ(out[3 * f + 2], f == 0 ? 0.25f : f == 480 ? 1.0f : 0.0f) << f;
  }
}

TEST_F(ModulatedDelayEffectsTest, ChorusMatchesAPlainModulatedLineThroughAGlide) {
  ASSERT_EQ(engine_.outputChannels, 2);
  EffectUnit* unit = Create(GetChorusEffectDescriptor());
  const auto* s = EffectPluginState<ChorusEffectState>(unit->Handle());
  // The defaults' swing: 0.03^2 * 40 ms * 48 kHz / 1000 = 1.728 frames.
  PlainModulatedLine plain(s->line.frames, 2, 0.03f * 0.03f * 40.0f * 48.0f, chorus_effect::kSlewStep);
  EXPECT_EQ(s->line.frames % kBlock, 0);
  EXPECT_GE(s->line.frames, 4800 + 2);
  const std::vector<float> offsets(chorus_effect::kTapOffsets, chorus_effect::kTapOffsets + 3);
  const std::vector<float> first = Noise(2 * 3 * kBlock, 11);
  ExpectNear(Run(unit, first, 2), plain.Run(first, {0.5f, {0.5f, 0.5f, 0.5f}, offsets, 1.728f, 0.8f / 48000.0f}),
             "defaults");
  // A new delay and depth glide there; the fast rate turns the taps through several periods.
  Set(unit, 0, 0.6f);
  Set(unit, 2, 0.9f);
  Set(unit, 4, 25.0f);
  Set(unit, 5, 15.0f);
  Set(unit, 6, 0.7f);
  const std::vector<float> second = Noise(2 * 40 * kBlock, 12);
  ExpectNear(Run(unit, second, 2),
             plain.Run(second, {0.6f, {0.5f, 0.9f, 0.5f}, offsets, 0.49f * 25.0f * 48.0f, 15.0f / 48000.0f}), "glide");
}

TEST_F(ModulatedDelayEffectsTest, FlangeMatchesAPlainModulatedLineOnEveryChannel) {
  EffectUnit* unit = Create(GetFlangeEffectDescriptor());
  const auto* s = EffectPluginState<FlangeEffectState>(unit->Handle());
  // 1^2 * 48 kHz * 10 ms = 480 frames, in two blocks of 256.
  EXPECT_EQ(s->line.frames, 512);
  PlainModulatedLine plain(s->line.frames, 2, 480.0f, flange_effect::kSlewStep);
  const std::vector<float> first = Noise(2 * 8 * kBlock, 21);
  ExpectNear(Run(unit, first, 2), plain.Run(first, {0.45f, {0.55f}, {0.0f}, 480.0f, 0.1f / 48000.0f}), "defaults");
  Set(unit, 1, 0.8f);
  Set(unit, 2, 0.5f);
  Set(unit, 3, 7.0f);
  const std::vector<float> second = Noise(2 * 30 * kBlock, 22);
  ExpectNear(Run(unit, second, 2), plain.Run(second, {0.45f, {0.8f}, {0.0f}, 120.0f, 7.0f / 48000.0f}), "sweep");
  // The mixes read back as percentages.
  float value = 0.0f;
  char text[kEffectParameterTextLength] = {};
  ASSERT_EQ(unit->GetParameterFloat(1, &value, text, sizeof text), kAudioOk);
  EXPECT_FLOAT_EQ(value, 0.8f);
  EXPECT_EQ(std::atof(text), 80.0);
}

TEST_F(ModulatedDelayEffectsTest, ChannelsTheLineDoesNotHoldPassUnchanged) {
  for (const EffectDescriptor* descriptor : {GetChorusEffectDescriptor(), GetFlangeEffectDescriptor()}) {
    EffectUnit* unit = Create(descriptor);
    const std::vector<float> input = Noise(4 * 1000, 31);
    const std::vector<float> out = Run(unit, input, 4);
    for (size_t f = 0; f < 1000; ++f) {
      ASSERT_EQ(out[4 * f + 2], input[4 * f + 2]) << descriptor->effectType << " frame " << f;
      ASSERT_EQ(out[4 * f + 3], input[4 * f + 3]) << descriptor->effectType << " frame " << f;
    }
  }
}

TEST_F(ModulatedDelayEffectsTest, TheEighthChorusParameterLeavesTheSoundUnchanged) {
  EffectUnit* plain = Create(GetChorusEffectDescriptor());
  EffectUnit* set = Create(GetChorusEffectDescriptor());
  Set(set, 7, 0.9f);
  float value = 1.0f;
  char text[kEffectParameterTextLength] = "x";
  ASSERT_EQ(set->GetParameterFloat(7, &value, text, sizeof text), kAudioOk);
  EXPECT_EQ(value, 0.0f);
  EXPECT_STREQ(text, "");
  const std::vector<float> input = Noise(2 * 4000, 41);
  EXPECT_EQ(Run(set, input, 2), Run(plain, input, 2));
}

TEST_F(ModulatedDelayEffectsTest, ARefusedLineFailsTheCreate) {
  for (const EffectDescriptor* descriptor : {GetChorusEffectDescriptor(), GetFlangeEffectDescriptor()}) {
    // The unit's own block, then its line.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + 1;
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(&engine_, descriptor, &unit);
    TestHeap::Get().failAllocation = -1;
    EXPECT_EQ(result, kAudioOutOfMemory) << descriptor->effectType;
    EXPECT_EQ(unit, nullptr);
  }
}

}  // namespace

namespace {

// The four-frame vector kernel gives the plain loop's samples: odd block lengths, one and three
// taps, channels outside the mask and beyond the line, and swings near the line's end (where the
// kernel hands a block to the plain loop).
TEST(ModulatedLineKernelTest, FourFramesAtATimeGiveThePlainLoopsSamples) {
  struct Case {
    int32_t channels;
    int32_t lineChannels;
    int32_t tapCount;
    float swing;
    uint16_t mask;
  };
  const float wet[3] = {0.7f, -0.4f, 0.3f};
  const float offsets[3] = {0.0f, 0.33f, 0.67f};
  for (const Case& c : {Case{2, 2, 1, 40.0f, 0x3}, Case{6, 6, 3, 90.5f, 0x2D}, Case{3, 2, 3, 12.25f, 0x7},
                        Case{1, 1, 1, 250.0f, 0x1}, Case{2, 2, 3, 0.0f, 0x3}}) {
    SCOPED_TRACE(c.channels * 100 + c.tapCount);
    ModulatedDelayLine vector{}, plain{};
    ASSERT_EQ(AllocateModulatedLine(&vector, 48000.0f, 64, 5.0f, c.lineChannels), kAudioOk);
    ASSERT_EQ(AllocateModulatedLine(&plain, 48000.0f, 64, 5.0f, c.lineChannels), kAudioOk);
    vector.depth = plain.depth = 0.0f;
    vector.depthTarget = plain.depthTarget = c.swing;
    ModulatedTaps taps{0.6f, wet, offsets, c.tapCount, 0.0123f, 0.75f};
    uint32_t seed = 99;
    for (uint32_t frames : {7u, 64u, 33u, 1u, 400u}) {
      std::vector<float> input(frames * static_cast<size_t>(c.channels));
      for (float& v : input) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed >> 9) % 2001 - 1000) / 1000.0f;
      }
      std::vector<float> fast(input.size(), 5.0f), slow(input.size(), 5.0f);
      ProcessModulatedLine(&vector, taps, input.data(), fast.data(), frames, c.channels, c.mask);
      ProcessModulatedLineScalar(&plain, taps, input.data(), slow.data(), frames, c.channels, c.mask);
      for (size_t i = 0; i < fast.size(); ++i) ASSERT_NEAR(fast[i], slow[i], 1e-6f) << frames << " " << i;
      ASSERT_EQ(vector.write, plain.write);
      ASSERT_EQ(vector.phase, plain.phase);
      ASSERT_EQ(vector.depth, plain.depth);
    }
    FreeModulatedLine(&vector);
    FreeModulatedLine(&plain);
  }
}

}  // namespace
