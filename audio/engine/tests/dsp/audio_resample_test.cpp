/*
 * Runs the four resamplers over small sources and compares them with closed-form values, a
 * separate reference formula, and their SSE counterparts. A resampler writes interleaved float
 * frames and advances the caller's position, a fixed-point number with the whole frame in the
 * upper 32 bits and the fraction in the lower 32. Most tests therefore check the samples and the
 * final position, the latter exactly. The interpolators read frames around the position, so a
 * source either carries guard frames or starts a few frames in. The last test covers how a
 * resampler is picked from a kind and a step.
 */
#include "audio/engine/dsp/audio_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/dsp/mix_kernels.h"
#include "audio/engine/tests/dsp/resample_reference.h"

namespace {

// The index doubles as the kind number handed to the reference formula, so the order must stay
// nearest, linear, cubic, spline.
const AudioResampler kAll[] = {AudioResampleNearest, AudioResampleLinear, AudioResampleCubic, AudioResampleSpline};

// Frames of the guard around a test source: the spline reads two before and three after.
constexpr int kLead = 2;

TEST(AudioResample, UnitStepReturnsTheScaledSourceForEveryKind) {
  // The last output frame is 15, and three frames after it end at index 2 + 15 + 3 = 20, inside
  // the 22 samples. The largest value, 21 * 997 - 9000 = 11937, still fits 16 bits.
  std::vector<int16_t> data(kLead + 16 + 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(static_cast<int>(i) * 997 - 9000);
  for (AudioResampler resample : kAll) {
    float out[16];
    SamplePosition position = 0;
    resample(out, 16, data.data() + kLead, 2, &position, kFixedOne, 1);
    // Exact equality holds because dividing a 16-bit value by 32768, a power of two, loses nothing
    // in a float.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], data[kLead + i] / 32768.0f) << i;
    EXPECT_EQ(position, 16 * kFixedOne);
  }
}

TEST(AudioResample, IntegerFormatsScaleToFullRange) {
  struct Case {
    int32_t format;
    std::vector<uint8_t> bytes;
    // Bytes are little-endian and signed: FF FF 7F is 0x7FFFFF = 8388607, and 00 40 is 0x4000 =
    // 16384, which over 32768 gives 0.5.
    float expected;
  } cases[] = {
      {1, {0x80}, -1.0f},
      {1, {0x7F}, 127.0f / 128.0f},
      {3, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
      {3, {0x00, 0x00, 0x80}, -1.0f},
      {4, {0x00, 0x00, 0x00, 0x80}, -1.0f},
      {2, {0x00, 0x40}, 0.5f},
  };
  for (const Case& c : cases) {
    float out = 0.0f;
    SamplePosition position = 0;
    // Each source holds a single sample, so the nearest kind is used: an interpolator would read
    // neighbours past the end of the vector.
    AudioResampleNearest(&out, 1, c.bytes.data(), c.format, &position, kFixedOne / 2, 1);
    EXPECT_EQ(out, c.expected) << c.format;
    EXPECT_EQ(position, kFixedOne / 2);
  }
}

TEST(AudioResample, InterpolatorsAtHalfAFrameOfASquareCurve) {
  // y[k] = k^2 for k = -2..3: a quadratic is reproduced exactly by the cubic and the spline.
  float y[6];
  for (int k = -2; k <= 3; ++k) y[k + 2] = static_cast<float>(k * k);
  const SamplePosition half = kFixedOne / 2;
  float out = 0.0f;
  SamplePosition position = half;
  // A step of 0 leaves the position at 0.5, between y = 0 and y = 1. The curve gives 0.5 * 0.5 =
  // 0.25 there, while the straight line further down gives 0.5.
  AudioResampleCubic(&out, 1, y + 2, 5, &position, 0, 1);
  EXPECT_FLOAT_EQ(out, 0.25f);
  position = half;
  AudioResampleSpline(&out, 1, y + 2, 5, &position, 0, 1);
  EXPECT_FLOAT_EQ(out, 0.25f);
  position = half;
  AudioResampleLinear(&out, 1, y + 2, 5, &position, 0, 1);
  EXPECT_FLOAT_EQ(out, 0.5f);
}

// Gives the formula access to one channel of interleaved data: k is the offset from the current
// frame, and kLead shifts it so that k = -2 at frame 0 lands on index channel.
double Reference(int kind, const std::vector<float>& y, int64_t frame, int channels, int channel, double x) {
  return ResampleReference(
      kind, [&](int64_t k) { return static_cast<double>(y[static_cast<size_t>((frame + k + kLead) * channels + channel)]); },
      x);
}

TEST(AudioResample, EveryKindFollowsItsFormulaForAnyChannelCount) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int channels : {1, 2, 3, 6}) {
    const int frames = 64;
    // 64 steps of about 0.918 end near frame 59, so the 16 extra frames cover both the lead and
    // the points read after the position.
    std::vector<float> y(static_cast<size_t>((frames + 16) * channels));
    for (float& v : y) v = value(random);
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<float> out(static_cast<size_t>(frames * channels));
      const SamplePosition step = 0xEB020C49ull;  // about 0.918
      SamplePosition position = 0x12345678ull;
      kAll[kind](out.data(), frames, y.data() + kLead * channels, 5, &position, step, channels);
      // Repeats the resampler's position arithmetic in the same integers, so the final positions
      // must match to the bit, while samples get a tolerance for float rounding.
      SamplePosition at = 0x12345678ull;
      for (int f = 0; f < frames; ++f, at += step) {
        const double x = static_cast<double>(static_cast<uint32_t>(at)) / 4294967296.0;
        for (int c = 0; c < channels; ++c)
          EXPECT_NEAR(out[static_cast<size_t>(f * channels + c)], Reference(kind, y, at >> 32, channels, c, x), 2e-5)
              << "kind " << kind << " channels " << channels << " frame " << f;
      }
      EXPECT_EQ(position, at);
    }
  }
}

TEST(AudioResample, NegatedStepWalksBackwardAndBorrowsFromTheWholePart) {
  const float data[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  // Backwards by a quarter frame from frame 5: the whole part drops when the fraction borrows.
  SamplePosition position = MakeSamplePosition(5, 0);
  // Two's complement negation in the unsigned type: adding it to 5.0 wraps to whole 4, fraction
  // 0xC0000000, which is 4.75. Six steps end at 5 - 1.5 = 3.5, hence whole 3 and fraction
  // 0x80000000.
  const SamplePosition step = ~(kFixedOne / 4) + 1;
  float out[6];
  AudioResampleLinear(out, 6, data, 5, &position, step, 1);
  const float expected[] = {5.0f, 4.75f, 4.5f, 4.25f, 4.0f, 3.75f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(SampleWhole(position), 3u);
  EXPECT_EQ(SampleFraction(position), 0x80000000u);
}

TEST(AudioResample, FormatsOutsideTheLinearOnesWriteNothing) {
  const int16_t data[8] = {};
  for (int32_t format : {0, 6, 7, 15}) {
    for (AudioResampler resample : kAll) {
      float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
      // A nonzero whole part and fraction show that a refused format leaves the position untouched
      // as well, neither advanced nor reset.
      SamplePosition position = MakeSamplePosition(1, 7);
      resample(out, 4, data, format, &position, kFixedOne / 3, 1);
      for (float v : out) EXPECT_EQ(v, 9.0f);
      EXPECT_EQ(position, MakeSamplePosition(1, 7));
    }
  }
}

using SseKernel = void (*)(const int16_t*, float*, int32_t, SamplePosition*, SamplePosition);

TEST(AudioResample, SseKernelsAgreeWithThePlainLoop) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t> data(4096);
  for (int16_t& v : data) v = static_cast<int16_t>(value(random));
  std::vector<float> plainSamples(data.size());
  for (size_t i = 0; i < data.size(); ++i) plainSamples[i] = data[i] / 32768.0f;
  struct Case {
    int channels;
    SseKernel sse;
    AudioResampler plain;
  } cases[] = {
      {1, AudioResampleLinear16MonoSse, AudioResampleLinear},
      {2, AudioResampleLinear16StereoSse, AudioResampleLinear},
      {1, AudioResampleSpline16MonoSse, AudioResampleSpline},
      {2, AudioResampleSpline16StereoSse, AudioResampleSpline},
  };
  for (const Case& c : cases) {
    // The steps cover just under one frame, one and a half frames, and one so small that 1023 of
    // them add about 12.6 million, far below 2^32, and stay within frame 2. The longest stereo run
    // reads about 1540 frames, or 3080 of the 4096 samples.
    for (SamplePosition step : {SamplePosition{0xEB020C49}, kFixedOne * 3 / 2, SamplePosition{12345}}) {
      const int frames = 1023;  // odd: the tail paths too
      std::vector<float> sse(static_cast<size_t>(frames * c.channels)), plain(sse.size());
      // Two frames in, so the spline's points before the position exist.
      const SamplePosition start = MakeSamplePosition(2, 0x777);
      SamplePosition a = start, b = start;
      c.sse(data.data(), sse.data(), frames, &a, step);
      // The plain path over the same values as float data.
      c.plain(plain.data(), frames, plainSamples.data(), 5, &b, step, c.channels);
      EXPECT_EQ(a, b);
      for (size_t i = 0; i < sse.size(); ++i) ASSERT_NEAR(sse[i], plain[i], 2e-6f) << i << " channels " << c.channels;
    }
  }
}

TEST(AudioResample, UnitStepSelectsNearestWhateverTheKind) {
  for (int32_t kind : {0, 1, 2, 3, 9}) EXPECT_EQ(AudioResamplerFor(kind, kFixedOne), &AudioResampleNearest);
  EXPECT_EQ(AudioResamplerFor(0, kFixedOne / 2), &AudioResampleNearest);
  EXPECT_EQ(AudioResamplerFor(2, kFixedOne / 2), &AudioResampleCubic);
  EXPECT_EQ(AudioResamplerFor(3, kFixedOne / 2), &AudioResampleSpline);
  // A kind outside the known range falls back to linear, but at a unit step it gets nearest like
  // the others.
  EXPECT_EQ(AudioResamplerFor(9, kFixedOne / 2), &AudioResampleLinear);
}

}  // namespace
