/*
 * Runs the SSE mixing kernels and the soft clipper on small buffers and compares them with scalar
 * arithmetic. RunKernel gives the six mixing kernels one call form, so the tests can walk the
 * kKernels table and pass a flat gain array. The mixing kernels add to what the output already
 * holds, which is why the buffers start with non-zero contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/dsp/mix_kernels.h"

namespace {

enum Shape { kMonoStereo, kStereoStereo, kMonoSix, kSixSix, kMonoEight, kEightEight };

struct Kernel {
  Shape shape;
  int inChannels;
  int outChannels;
};

constexpr Kernel kKernels[] = {{kMonoStereo, 1, 2}, {kStereoStereo, 2, 2}, {kMonoSix, 1, 6},
                               {kSixSix, 6, 6},     {kMonoEight, 1, 8},    {kEightEight, 8, 8}};

void RunKernel(Shape shape, const float* in, float* out, uint32_t frames, const float* g) {
  // Six channels do not fill whole vectors of four, so the gains repeat over twelve samples, or
  // two frames. Sample 7, channel 1 of the second frame, takes b6[3], which is g[1].
  const float a6[4] = {g[0], g[1], g[2], g[3]}, b6[4] = {g[4], g[5], g[0], g[1]}, c6[4] = {g[2], g[3], g[4], g[5]};
  switch (shape) {
    case kMonoStereo: AudioMixMonoToStereoSse(in, out, frames, g[0], g[1]); break;
    case kStereoStereo: AudioMixStereoToStereoSse(in, out, frames, g[0], g[1]); break;
    case kMonoSix: AudioMixMonoToSixSse(in, out, frames, a6, b6, c6); break;
    case kSixSix: AudioMixSixToSixSse(in, out, frames, a6, b6, c6); break;
    case kMonoEight: AudioMixMonoToEightSse(in, out, frames, g, g + 4); break;
    case kEightEight: AudioMixEightToEightSse(in, out, frames, g, g + 4); break;
  }
}

TEST(MixKernels, EachChannelGetsItsGainAtEveryFrameCount) {
  EXPECT_TRUE(AudioHasSse());
  std::mt19937 random(3);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  const float gains[8] = {0.5f, -0.25f, 1.5f, 0.125f, 2.0f, -1.0f, 0.75f, 0.0625f};
  for (const Kernel& kernel : kKernels) {
    // Zero frames must change nothing, and the odd counts leave a remainder after any even-sized
    // group; 1027 is 4 * 256 + 3.
    for (uint32_t frames : {0u, 1u, 3u, 5u, 7u, 1027u}) {
      // The spare input element keeps the buffer non-empty at zero frames; the eight extra outputs
      // are guards that the comparison also covers.
      std::vector<float> in(frames * kernel.inChannels + 1), out(frames * kernel.outChannels + 8);
      for (float& v : in) v = spread(random);
      for (float& v : out) v = spread(random);
      std::vector<float> expected = out;
      for (uint32_t n = 0; n < frames; ++n)
        for (int k = 0; k < kernel.outChannels; ++k) {
          const float sample = kernel.inChannels == 1 ? in[n] : in[n * kernel.inChannels + k];
          expected[n * kernel.outChannels + k] += sample * gains[k];
        }
      RunKernel(kernel.shape, in.data(), out.data(), frames, gains);
      // The same products and one addition each: equal to the last bit, and nothing past the frames.
      EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
          << kernel.shape << " frames " << frames;
    }
  }
}

TEST(MixKernels, ZeroGainsLeaveTheOutputBitIdentical) {
  const float zeros[8] = {};
  std::vector<float> in(1027 * 8, 0.7f), out(1027 * 8);
  // No value is zero, because adding +0 to -0 would flip its sign bit. The tiny values expose a
  // stray addition that larger ones would absorb in rounding.
  for (size_t i = 0; i < out.size(); ++i) out[i] = (i % 2 == 0 ? -0.375f : 1e-30f) * static_cast<float>(i + 1);
  for (const Kernel& kernel : kKernels) {
    std::vector<float> before = out;
    RunKernel(kernel.shape, in.data(), out.data(), 1027, zeros);
    EXPECT_EQ(std::memcmp(out.data(), before.data(), out.size() * sizeof(float)), 0) << kernel.shape;
  }
}

TEST(MixKernels, SoftClipShapesAndKeepsSigns) {
  const float in[11] = {1.0f, 0.1f, -1.0f, -0.1f, 0.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.1f, -1.0f};
  float out[11] = {};
  AudioSoftClipSse(in, out, 11, 1, 0, 9.0f);
  for (int i = 0; i < 11; ++i) {
    // With drive 9, 0.1 gives 1 / 1.9 = 0.526 and 1 stays 1, while 2 gives 20 / 19 = 1.053, so
    // inputs beyond full scale are not held to 1.
    const float reference = in[i] * 10.0f / (1.0f + 9.0f * std::fabs(in[i]));
    EXPECT_NEAR(out[i], reference, 1e-3f * std::fmax(1.0f, std::fabs(reference))) << i;
    EXPECT_EQ(std::signbit(out[i]), std::signbit(in[i])) << i;
  }
  EXPECT_NEAR(out[0], 1.0f, 1e-3f);
  EXPECT_NEAR(out[1], 0.526f, 1e-3f);
  EXPECT_NEAR(out[9], 0.526f, 1e-3f);  // through the one-sample tail
  // In place, two channels, drive 0 passes the input through.
  float both[6] = {0.25f, -0.5f, 0.75f, -1.0f, 0.125f, 0.0f};
  // The call below overwrites its own input, so the expected values need a separate copy.
  const float copy[6] = {0.25f, -0.5f, 0.75f, -1.0f, 0.125f, 0.0f};
  AudioSoftClipSse(both, both, 3, 2, 0, 0.0f);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(both[i], copy[i], 1e-3f);
}

}  // namespace
