/*
 * Runs the conversion unit on blocks of 128 frames and checks what lands in the caller's buffer
 * against values worked out here. A test first builds the engine with its output channel count,
 * then creates a unit for one sample format, may connect a source, and converts. Buffers are
 * prefilled with a marker where the test must show how far the unit wrote. The hook test also
 * changes the engine's root and hook pointers between conversions.
 */
#include "audio/engine/core/output_convert_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

constexpr uint32_t kBlock = 128;

class OutputConvertUnitTest : public GraphTest {
 protected:
  void Start(int32_t outputChannels) {
    AudioEngineMixSettings settings;
    settings.mixBlockLength = static_cast<int32_t>(kBlock);
    settings.outputChannels = outputChannels;
    MakeEngine(settings);
  }
};

TEST_F(OutputConvertUnitTest, RawSpeakerModeDeliversTwoChannelsInTheOutputFormat) {
  Start(6);
  OutputConvertUnit* unit = nullptr;
  ASSERT_EQ(OutputConvertUnit::Create(&engine_, kSampleFormatPcm16, &unit), kAudioOk);
  EXPECT_EQ(unit->depth, 0);
  EffectUnit* source = MakeSource(5, 2);
  ASSERT_EQ(unit->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  // Room for six channels a frame plus one value, so a unit that wrote all the engine's channels
  // would overwrite the marker at index 256 without leaving the buffer.
  std::vector<int16_t> out(kBlock * 6 + 1, 0x5A5A);
  ASSERT_EQ(unit->Convert(out.data(), kBlock, 1000, 1), kAudioOk);
  // Scaled by 32768 and truncated, in a plain loop.
  for (uint32_t f = 0; f < kBlock; ++f)
    for (int32_t c = 0; c < 2; ++c) {
      // The upper bound is 32767 because a full-scale 1.0 scales to 32768, which does not fit in
      // int16_t.
      const float scaled = std::clamp(SourceSample(5, f, c) * 32768.0f, -32768.0f, 32767.0f);
      ASSERT_EQ(out[f * 2 + static_cast<uint32_t>(c)], static_cast<int16_t>(scaled)) << f << " " << c;
    }
  EXPECT_EQ(out[kBlock * 2], 0x5A5A) << "two channels only";
  unit->Release(false);
}

TEST_F(OutputConvertUnitTest, SilentInputsGiveZeroBytesOfTheFormatsSize) {
  Start(2);
  struct Case {
    int32_t format;
    uint32_t bytes;
  } cases[] = {{kSampleFormatPcm16, kBlock * 2 * 2}, {kSampleFormatPcm24, kBlock * 2 * 3},
               {kSampleFormatFloat, kBlock * 2 * 4}, {kSampleFormatPcm8, kBlock * 2}};
  uint32_t tick = 1;
  for (const Case& c : cases) {
    OutputConvertUnit* unit = nullptr;
    ASSERT_EQ(OutputConvertUnit::Create(&engine_, c.format, &unit), kAudioOk);
    // Sized for the widest format plus 8 bytes: 1032 in all. PCM16 must clear the first 512 and
    // leave the other 520 at 0xAB.
    std::vector<uint8_t> out(kBlock * 2 * 4 + 8, 0xAB);
    ASSERT_EQ(unit->Convert(out.data(), kBlock, 2, tick++), kAudioOk);
    for (uint32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = c.bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    unit->Release(false);
  }
}

// Doubles what it is given.
class Doubling : public AudioOutputHook {
 public:
  int32_t Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
    for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) out[i] = 2.0f * in[i];
    ++calls;
    return 0;
  }
  int calls = 0;
};

TEST_F(OutputConvertUnitTest, TheOutputHookRunsOnlyForTheEnginesRoot) {
  Start(2);
  OutputConvertUnit* unit = nullptr;
  ASSERT_EQ(OutputConvertUnit::Create(&engine_, kSampleFormatFloat, &unit), kAudioOk);
  EffectUnit* source = MakeSource(1, 2);
  ASSERT_EQ(unit->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  Doubling hook;
  engine_.outputHook = &hook;
  std::vector<float> out(kBlock * 2);
  ASSERT_EQ(unit->Convert(out.data(), kBlock, 2, 1), kAudioOk);
  EXPECT_EQ(hook.calls, 0) << "not the root";
  // Interleaved stereo puts frame 1, channel 1 at index 1 * 2 + 1 = 3.
  EXPECT_EQ(out[3], SourceSample(1, 1, 1));
  engine_.outputUnit = unit;
  ASSERT_EQ(unit->Convert(out.data(), kBlock, 2, 2), kAudioOk);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(out[3], 2.0f * SourceSample(1, 1, 1));
  // The hook is a local and the unit is about to be released, so the engine must let go of both
  // pointers first.
  engine_.outputUnit = nullptr;
  engine_.outputHook = nullptr;
  unit->Release(false);
}

}  // namespace
