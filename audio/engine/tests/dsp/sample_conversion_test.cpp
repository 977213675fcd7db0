/*
 * Checks AudioConvertSamples between float and 8, 16, 24 and 32-bit integer samples, and the SSE
 * float-to-16-bit routine against a plain loop. The calls take output, input, output format, input
 * format, sample count, output stride, input stride and gain, in that order. Going to integers, a
 * sample is scaled by gain and full scale, limited and cut toward zero. Going to float, it is
 * divided by full scale and multiplied by the gain. Buffers are pre-filled with marker values
 * where a test must show that a slot was not touched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/sample_conversion.h"

namespace {

// Converts one sample with both strides at 1 and widens the stored bytes to a signed 32-bit value,
// so one table can hold expectations for all four integer formats. The four-byte buffer fits the
// widest of them.
int32_t ConvertOne(int32_t format, float value, float gain = 1.0f) {
  uint8_t out[4] = {};
  EXPECT_EQ(AudioConvertSamples(out, &value, format, kSampleFormatFloat, 1, 1, 1, gain), kAudioOk);
  switch (format) {
    case kSampleFormatPcm8: return static_cast<int8_t>(out[0]);
    case kSampleFormatPcm16: { int16_t v; std::memcpy(&v, out, 2); return v; }
    // The three bytes are stored low byte first. Shifting up by 8 puts the sample's sign bit in
    // bit 31, and shifting back down copies it into the top byte: 00 00 80 becomes 0x80000000 and
    // then -8388608.
    case kSampleFormatPcm24: return static_cast<int32_t>((out[0] | out[1] << 8 | out[2] << 16) << 8) >> 8;
    default: { int32_t v; std::memcpy(&v, out, 4); return v; }
  }
}

// Positive full scale stops one step short of the negative one, since 1.0 x 32768 does not fit in
// 16 bits. NaN becomes 0. The 32-bit rows pin two different low ends: exactly -1.0 gives
// INT32_MIN, while -1.5 gives -2147483647.
TEST(SampleConversion, FloatToIntegerLimitsTruncatesAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t format;
    float value;
    int32_t expected;
  } cases[] = {
      {kSampleFormatPcm8, 1.0f, 127},           {kSampleFormatPcm16, 1.0f, 32767},
      {kSampleFormatPcm24, 1.0f, 8388607},      {kSampleFormatPcm32, 1.0f, 2147483647},
      {kSampleFormatPcm8, -1.0f, -128},         {kSampleFormatPcm16, -1.0f, -32768},
      {kSampleFormatPcm24, -1.0f, -8388608},    {kSampleFormatPcm32, -1.0f, INT32_MIN},
      // Truncated, not rounded: 0.9999 x 32768 is 32764.7.
      {kSampleFormatPcm32, -1.5f, -2147483647}, {kSampleFormatPcm16, 0.9999f, 32764},
      {kSampleFormatPcm16, -0.9999f, -32764},   {kSampleFormatPcm16, 0.99995f, 32766},
      {kSampleFormatPcm16, -0.99995f, -32766},   {kSampleFormatPcm16, inf, 32767},
      {kSampleFormatPcm16, -inf, -32768},       {kSampleFormatPcm16, nan, 0},
      {kSampleFormatPcm8, 1e30f, 127},          {kSampleFormatPcm24, -1e30f, -8388608},
      {kSampleFormatPcm32, nan, 0},             {kSampleFormatPcm8, nan, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertOne(c.format, c.value), c.expected) << c.format << " " << c.value;
  // Exactly one packed sample long. The bytes are compared one by one here because ConvertOne
  // would hide their order: 8388607 is 0x7FFFFF and must be stored as FF FF 7F.
  uint8_t bytes[3];
  float one = 1.0f, minus = -1.0f;
  AudioConvertSamples(bytes, &one, kSampleFormatPcm24, kSampleFormatFloat, 1, 1, 1, 1.0f);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0x7F);
  AudioConvertSamples(bytes, &minus, kSampleFormatPcm24, kSampleFormatFloat, 1, 1, 1, 1.0f);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0x80);
  uint32_t word = 0;
  AudioConvertSamples(&word, &minus, kSampleFormatPcm32, kSampleFormatFloat, 1, 1, 1, 1.0f);
  EXPECT_EQ(word, 0x80000000u);
}

// The gain comes before the limit: 0.75 x 2 is 1.5 and ends at 1.0, whereas 0.25 x 2 stays 0.5.
// Limiting first would give 1.5 for the first sample.
TEST(SampleConversion, FloatToFloatClampsWithGain) {
  const float in[3] = {0.75f, -0.75f, 0.25f};
  float out[3] = {};
  ASSERT_EQ(AudioConvertSamples(out, in, kSampleFormatFloat, kSampleFormatFloat, 3, 1, 1, 2.0f), kAudioOk);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 0.5f);
}

TEST(SampleConversion, IntegerToFloatWithStrides) {
  const uint8_t pcm8[2] = {0x80, 0x40};
  float out[4] = {9, 9, 9, 9};
  // Output stride 2 with input stride 1 writes slots 0 and 2. The byte 0x80 is -128, and -128 /
  // 128 is -1.0; 0x40 is 64 and gives 0.5.
  ASSERT_EQ(AudioConvertSamples(out, pcm8, kSampleFormatFloat, kSampleFormatPcm8, 2, 2, 1, 1.0f), kAudioOk);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 9.0f);  // the other channel of the frame stays
  EXPECT_EQ(out[2], 0.5f);
  // Picks every second 16-bit sample (one channel of a stereo run), with a gain.
  const int16_t pcm16[4] = {-32768, 1, 16384, 2};
  // Input stride 2 reads -32768 and 16384 and skips 1 and 2. With the gain these give -1.0 x 0.5
  // and 0.5 x 0.5.
  ASSERT_EQ(AudioConvertSamples(out, pcm16, kSampleFormatFloat, kSampleFormatPcm16, 2, 1, 2, 0.5f), kAudioOk);
  EXPECT_EQ(out[0], -0.5f);
  EXPECT_EQ(out[1], 0.25f);
  const uint8_t pcm24[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  ASSERT_EQ(AudioConvertSamples(out, pcm24, kSampleFormatFloat, kSampleFormatPcm24, 2, 1, 1, 1.0f), kAudioOk);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_FLOAT_EQ(out[1], 8388607.0f / 8388608.0f);
  const int32_t pcm32[1] = {INT32_MIN};
  ASSERT_EQ(AudioConvertSamples(out, pcm32, kSampleFormatFloat, kSampleFormatPcm32, 1, 1, 1, 1.0f), kAudioOk);
  EXPECT_EQ(out[0], -1.0f);
}

// Only the integer-to-integer request returns an error code. An unknown output format and a count
// of zero both report kAudioOk, so a caller cannot tell from the result that nothing was written.
TEST(SampleConversion, RefusalsLeaveTheOutputAlone) {
  int16_t in[2] = {100, 200};
  int16_t out[2] = {7, 7};
  EXPECT_EQ(AudioConvertSamples(out, in, kSampleFormatPcm16, kSampleFormatPcm8, 2, 1, 1, 1.0f), kAudioNoFloatConversion);
  const float values[2] = {0.5f, 0.5f};
  EXPECT_EQ(AudioConvertSamples(out, values, 9, kSampleFormatFloat, 2, 1, 1, 1.0f), kAudioOk);
  EXPECT_EQ(AudioConvertSamples(out, values, kSampleFormatPcm16, kSampleFormatFloat, 0, 1, 1, 1.0f), kAudioOk);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 7);
}

TEST(SampleConversion, SsePathGivesThePlainBytes) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> spread(-1.6f, 1.6f);
  // 1037 is not a multiple of four, so samples are left over after the last full vector. The
  // values reach 1.6 x 0.8 = 1.28 times full scale, so both limits are hit as well.
  std::vector<float> in(1037);
  for (float& v : in) v = spread(random);
  in[3] = std::numeric_limits<float>::quiet_NaN();
  in[11] = std::numeric_limits<float>::infinity();
  in[12] = -std::numeric_limits<float>::infinity();
  in[13] = 0.99999f;
  in[14] = -0.99999f;
  std::vector<int16_t> sse(in.size()), plain(in.size());
  const float gain = 0.8f;
  AudioConvertFloatToPcm16Sse(sse.data(), in.data(), static_cast<uint32_t>(in.size()), 1, 1, gain * 32768.0f);
  for (size_t k = 0; k < in.size(); ++k) {
    // The product is formed in float and only then widened. Multiplying in double could round
    // differently and cut to another integer than the vector code does.
    double v = static_cast<double>(in[k] * (gain * 32768.0f));
    // This has to come before the limits: fmax returns its other argument for a NaN, which would
    // turn it into -32768 instead of 0.
    if (std::isnan(v)) v = 0;
    // Limiting before the cast matters, because converting an out-of-range floating value to
    // int16_t is undefined.
    v = std::trunc(std::fmin(std::fmax(v, -32768.0), 32767.0));
    plain[k] = static_cast<int16_t>(v);
  }
  EXPECT_EQ(std::memcmp(sse.data(), plain.data(), plain.size() * 2), 0);
  // The general entry point must give the same samples for the same input. It takes the bare gain,
  // while the SSE routine takes the gain already multiplied by 32768.
  std::vector<int16_t> routed(in.size());
  AudioConvertSamples(routed.data(), in.data(), kSampleFormatPcm16, kSampleFormatFloat,
                      static_cast<uint32_t>(in.size()), 1, 1, gain);
  EXPECT_EQ(routed, plain);
}

}  // namespace
