// The reverb kernel: power-of-two line sizes, its allocation codes and the allocations it does not
// make, the output mask, the channels' share of network lines and early taps, and the one-block
// cross-fade of a changed pre-delay against a plain reference loop.
#include "audio/engine/dsp/reverb_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;

class ReverbKernelTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    TestHeap::Get().Install();
  }
  void TearDown() override {
    kernel_.Release();
    AudioMemoryTest::TearDown();
  }
  void Make() {
    ASSERT_EQ(kernel_.Init(kRate), kAudioOk);
    ASSERT_EQ(kernel_.SetBlockLength(kBlock), kAudioOk);
  }
  // A block with the same signal on channel 0 and silence elsewhere.
  static std::vector<float> Block(int32_t channels, const std::vector<float>& mono) {
    std::vector<float> block(mono.size() * static_cast<size_t>(channels), 0.0f);
    for (size_t f = 0; f < mono.size(); ++f) block[f * static_cast<size_t>(channels)] = mono[f];
    return block;
  }
  std::vector<float> Process(const std::vector<float>& input, int32_t channels, uint32_t mask) {
    std::vector<float> output(input.size());
    const uint32_t frames = static_cast<uint32_t>(input.size() / static_cast<size_t>(channels));
    EXPECT_EQ(kernel_.Process(input.data(), output.data(), channels, frames, 1.0f, 0.0f, mask), kAudioOk);
    return output;
  }

  ReverbKernel kernel_;
};

TEST_F(ReverbKernelTest, LinesAreThePowerOfTwoAboveTheirLongestDelay) {
  // n = truncate(d * rate) + 1 frames: exactly 2^k gets 2^(k+1), one less gets 2^k.
  for (uint32_t k : {4u, 10u, 14u}) {
    const uint32_t n = 1u << k;
    EXPECT_EQ(ReverbKernel::LineSizeFor(static_cast<float>(n - 1) / 4.0f, 4), n << 1) << k;
    EXPECT_EQ(ReverbKernel::LineSizeFor(static_cast<float>(n - 2) / 4.0f, 4), n) << k;
  }
  Make();
  // Initialisation routes every line to exactly one of the four matrix channels with unit gain.
  for (int32_t line = 0; line < kReverbNetworkLines; ++line) {
    float routed = 0.0f;
    for (int32_t channel = 0; channel < kReverbMatrixChannels; ++channel) {
      routed += kernel_.OutputMatrix(line, channel);
      EXPECT_EQ(kernel_.OutputGain(line, channel), 1.0f);
    }
    EXPECT_EQ(routed, 1.0f) << line;
    EXPECT_EQ(kernel_.OutputMatrix(line, line % kReverbMatrixChannels), 1.0f) << line;
  }
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) {
    const ReverbLine& line = kernel_.NetworkLine(i);
    EXPECT_EQ(line.size & (line.size - 1), 0u);
    EXPECT_EQ(line.mask, line.size - 1);
  }
}

TEST_F(ReverbKernelTest, AllocationFailuresGiveTheirCodesAndBlocksDoNotAllocate) {
  TestHeap& heap = TestHeap::Get();
  // Order: eight network lines, the pre-delay, two diffusers, the early line.
  const int32_t expected[] = {4503, 4503, 4503, 4503, 4503, 4503, 4503, 4503, 4501, 4500, 4500, 4502};
  for (int32_t fail = 0; fail < 12; ++fail) {
    heap.failAllocation = static_cast<int>(heap.allocateSizes.size()) + fail;
    EXPECT_EQ(kernel_.Init(kRate), expected[fail]) << fail;
    EXPECT_EQ(kernel_.NetworkLine(0).buffer, nullptr);
    EXPECT_EQ(kernel_.PreDelayLine().buffer, nullptr);
  }
  heap.failAllocation = static_cast<int>(heap.allocateSizes.size());
  EXPECT_EQ(kernel_.SetBlockLength(kBlock), kReverbBlockAllocationFailed);
  heap.failAllocation = -1;
  Make();
  const size_t allocations = heap.allocateSizes.size();
  EXPECT_EQ(kernel_.SetBlockLength(kBlock), kAudioOk);
  std::vector<float> input = Block(2, std::vector<float>(kBlock, 0.25f));
  kernel_.SetEarlyTaps(0.02f, 0.01f, 1.2f, kRate);
  kernel_.SetMix(0.5f);
  Process(input, 2, 0x3);
  Process(input, 2, 0x3);
  EXPECT_EQ(heap.allocateSizes.size(), allocations);
  // A block longer than the buffer is refused.
  std::vector<float> longer(2 * (kBlock + 1)), out(longer.size());
  EXPECT_EQ(kernel_.Process(longer.data(), out.data(), 2, kBlock + 1, 1.0f, 0.0f, 0x3), kAudioInvalidArgument);
}

TEST_F(ReverbKernelTest, OutputMaskZeroLeavesTheInput) {
  Make();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> input(6 * kBlock);
  for (float& sample : input) sample = value(random);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Process(input, 6, 0), input);
  // Only channel 2 carries the reverb.
  const std::vector<float> output = Process(input, 6, 0x4);
  for (size_t f = 0; f < kBlock; ++f)
    for (size_t c = 0; c < 6; ++c)
      if (c != 2) {
        ASSERT_EQ(output[f * 6 + c], input[f * 6 + c]);
      }
}

// An impulse through either the early path (network input off) or the network (pre-delay gain
// off, no feedback, no mixing): every line and tap delays it differently, so each channel shows
// one impulse per line or tap it sums.
TEST_F(ReverbKernelTest, ChannelsShareTheNetworkLinesAndEarlyTaps) {
  for (bool network : {false, true}) {
    for (int32_t channels : {2, 8}) {
      Make();
      kernel_.SetDiffusion(0.0f);
      kernel_.SetMix(0.0f);
      for (int32_t k = 0; k < kReverbNetworkLines; ++k) {
        kernel_.SetFeedbackGain(k, 0.0f);
        kernel_.SetDamping(k, 1.0f);
      }
      kernel_.SetNetworkInputGain(network ? 1.0f : 0.0f);
      kernel_.SetPreDelayGain(network ? 0.0f : 1.0f);
      const std::vector<float> silence = Block(channels, std::vector<float>(kBlock, 0.0f));
      Process(silence, channels, 0xFF);  // the ramps settle
      kernel_.ClearAll();
      std::vector<float> impulse(kBlock, 0.0f);
      impulse[0] = 1.0f;
      std::vector<int32_t> peaks(static_cast<size_t>(channels), 0);
      const uint32_t mask = (1u << channels) - 1;
      for (int32_t block = 0; block < 24; ++block) {
        const std::vector<float> out =
            Process(Block(channels, block == 0 ? impulse : std::vector<float>(kBlock, 0.0f)), channels, mask);
        for (size_t f = 0; f < kBlock; ++f)
          for (int32_t c = 0; c < channels; ++c)
            if (std::fabs(out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)]) > 0.5f)
              ++peaks[static_cast<size_t>(c)];
      }
      for (int32_t c = 0; c < channels; ++c)
        EXPECT_EQ(peaks[static_cast<size_t>(c)], kReverbNetworkLines / channels)
            << (network ? "network" : "early") << " channels " << channels << " channel " << c;
      kernel_.Release();
    }
  }
}

// Input filter open, no biquad, diffusers of one frame each with no diffusion: the early value
// on channel 0 of 8 is the pre-delay output two frames later.
TEST_F(ReverbKernelTest, APreDelayChangeCrossFadesOverExactlyOneBlock) {
  Make();
  kernel_.SetDiffusion(0.0f);
  kernel_.SetDiffuserDelays(1.0f / kRate, 1.0f / kRate, kRate);
  kernel_.SetNetworkInputGain(0.0f);
  kernel_.SetNetworkOutputGain(0.0f);
  const uint32_t before = 100, after = 37;
  kernel_.SetEarlyTaps(static_cast<float>(before) / kRate + 1e-7f, 0.004f, 1.35f, kRate);
  std::vector<float> signal(12 * kBlock);
  for (size_t n = 0; n < signal.size(); ++n) signal[n] = std::sin(0.01f * static_cast<float>(n)) * 0.5f;
  std::vector<float> output;
  for (int32_t block = 0; block < 12; ++block) {
    if (block == 10) {
      kernel_.SetEarlyTaps(static_cast<float>(after) / kRate + 1e-7f, 0.004f, 1.35f, kRate);
      EXPECT_EQ(kernel_.PreDelayLength(), after);
    }
    std::vector<float> mono(signal.begin() + block * kBlock, signal.begin() + (block + 1) * kBlock);
    const std::vector<float> out = Process(Block(8, mono), 8, 0x1);
    for (size_t f = 0; f < kBlock; ++f) output.push_back(out[f * 8]);
  }
  // The pre-delay line reads length - 1 frames back.
  auto at = [&](int64_t n) { return n >= 0 ? signal[static_cast<size_t>(n)] : 0.0f; };
  for (uint32_t i = 0; i < 2 * kBlock; ++i) {
    const int64_t frame = 10 * kBlock + i;  // the frame whose pre-delay output appears two frames on
    float expected;
    if (i < kBlock) {
      const float g = static_cast<float>(i) / kBlock;
      expected = (1.0f - g) * at(frame - (before - 1)) + g * at(frame - (after - 1));
    } else {
      expected = at(frame - (after - 1));
    }
    if (frame + 2 < static_cast<int64_t>(output.size())) {
      ASSERT_NEAR(output[static_cast<size_t>(frame + 2)], expected, 1e-5f) << i;
    }
  }
}

}  // namespace
