// The radix-4 transform against a plain DFT loop, and the pitch shifter: its size, overlap and
// pitch rules, a ratio of 1 passing a tone through after the frame delay, a ratio of 2 moving it an
// octave up, and refused allocations.
#include "audio/engine/effects/pitch_shift_effect.h"

#include <cmath>
#include <complex>
#include <vector>

#include "audio/engine/effects/radix4_fft.h"
#include "audio/engine/tests/effects/effect_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class PitchShiftTest : public BuiltInEffectTest {};

// The sizes cover both kinds of power of two: 4 and 256 are powers of four, while 8, 512 and 2048
// are twice one, which radix-4 passes alone cannot factor.
TEST(Radix4FftTest, MatchesAPlainDft) {
  for (int32_t size : {4, 8, 256, 512, 2048}) {
    for (bool backward : {false, true}) {
      // Interleaved real and imaginary parts, so size complex points take 2 * size floats. The
      // transform works in place, hence the separate copy in data, with signal kept for the DFT
      // loop.
      const std::vector<float> signal = BuiltInEffectTest::Noise(2 * static_cast<size_t>(size), size);
      std::vector<float> data = signal;
      std::vector<float> twiddles(2 * static_cast<size_t>(size));
      ASSERT_TRUE(BuildFftTwiddles(twiddles.data(), size));
      Radix4Fft(data.data(), twiddles.data(), size, backward);
      // Forward uses the negative exponent and backward the positive one. The sum below is not
      // divided by size, so the backward transform is expected unscaled and a caller must do its
      // own scaling.
      const double sign = backward ? 1.0 : -1.0;
      for (int32_t k = 0; k < size; ++k) {
        std::complex<double> sum = 0.0;
        for (int32_t n = 0; n < size; ++n) {
          sum += std::complex<double>(signal[2 * n], signal[2 * n + 1]) *
                 std::polar(1.0, sign * 2.0 * kPi * k * n / size);
        }
        // Rounding error grows with the number of terms, so the tolerance does too: 0.002 at size
        // 4, about 0.045 at 2048.
        ASSERT_NEAR(data[2 * k], sum.real(), 1e-3 * std::sqrt(size)) << size << " bin " << k;
        ASSERT_NEAR(data[2 * k + 1], sum.imag(), 1e-3 * std::sqrt(size)) << size << " bin " << k;
      }
    }
  }
  // 6 is not a power of two, so the table builder has to refuse it.
  float twiddles[2 * 6];
  EXPECT_FALSE(BuildFftTwiddles(twiddles, 6));
}

TEST_F(PitchShiftTest, SizeOverlapAndPitchFollowTheirRules) {
  EffectUnit* unit = Create(GetPitchShiftEffectDescriptor());
  auto get = [&](int32_t index) {
    float value = -1.0f;
    EXPECT_EQ(unit->GetParameterFloat(index, &value, nullptr, 0), kAudioOk);
    return value;
  };
  // Pairs of the size set and the size read back: rounded up to a power of two, then held to 256
  // through 4096. So 300 gives 512, and 8000 gives 4096.
  const float sizes[][2] = {{300.0f, 512.0f}, {256.0f, 256.0f}, {1.0f, 256.0f}, {4095.0f, 4096.0f}, {8000.0f, 4096.0f}};
  for (const auto& c : sizes) {
    ASSERT_EQ(unit->SetParameterFloat(1, c[0]), kAudioOk);
    EXPECT_EQ(get(1), c[1]) << c[0];
  }
  // The overlap reads back as 4 whatever was set.
  for (float overlap : {1.0f, 7.0f, 32.0f}) {
    ASSERT_EQ(unit->SetParameterFloat(2, overlap), kAudioOk);
    EXPECT_EQ(get(2), 4.0f);
  }
  ASSERT_EQ(unit->SetParameterFloat(0, 0.0f), kAudioOk);
  EXPECT_EQ(get(0), 1.0f);
  EXPECT_EQ(get(3), static_cast<float>(engine_.outputChannels));
}

// Power of the signal at that frequency, by a plain correlation.
double PowerAt(const std::vector<float>& out, size_t first, size_t count, double hertz) {
  // Dividing the squared magnitude by count squared makes the result independent of length: a sine
  // of amplitude A gives A * A / 4, so 0.5 gives 0.0625. Only the left channel is read.
  std::complex<double> sum = 0.0;
  for (size_t n = 0; n < count; ++n) sum += static_cast<double>(out[2 * (first + n)]) * std::polar(1.0, -2.0 * kPi * hertz * n / 48000.0);
  return std::norm(sum) / static_cast<double>(count * count);
}

TEST_F(PitchShiftTest, RatioOnePassesAToneAfterTheFrameDelayAndTwoMovesItAnOctaveUp) {
  const size_t frames = 16384;
  std::vector<float> input(2 * frames);
  // 750 Hz is exactly bin 16 of a 1024-point frame at 48 kHz (750 * 1024 / 48000), and its octave
  // is bin 32.
  for (size_t n = 0; n < frames; ++n) input[2 * n] = input[2 * n + 1] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 750.0 * n / 48000.0));
  EffectUnit* same = Create(GetPitchShiftEffectDescriptor());
  ASSERT_EQ(same->SetParameterFloat(1, 1024.0f), kAudioOk);
  const std::vector<float> out = Run(same, input, 2);
  // One frame less one hop; with the overlap of 4 the hop is 1024 / 4 = 256 samples, so the delay
  // is 768.
  const size_t latency = 1024 - 256;
  // Starting at 2048 skips the fade-in, where the overlapping frames still hold some of the
  // silence before the tone.
  for (size_t n = 2048; n < frames; ++n) ASSERT_NEAR(out[2 * n], input[2 * (n - latency)], 2e-3) << n;

  EffectUnit* up = Create(GetPitchShiftEffectDescriptor());
  ASSERT_EQ(up->SetParameterFloat(1, 1024.0f), kAudioOk);
  ASSERT_EQ(up->SetParameterFloat(0, 2.0f), kAudioOk);
  const std::vector<float> shifted = Run(up, input, 2);
  // 8192 samples hold 256 whole cycles of 1500 Hz and 128 of 750 Hz, so neither tone leaks into
  // the other's measurement.
  const double octave = PowerAt(shifted, 4096, 8192, 1500.0);
  const double original = PowerAt(shifted, 4096, 8192, 750.0);
  // The moved neighbours of the tone's bin land two bins apart and add only part of their level,
  // so the octave comes out quieter than the tone; what matters is where its energy went.
  EXPECT_GT(std::sqrt(octave) * 2.0, 0.1);
  EXPECT_LT(original, octave * 1e-3);
}

TEST_F(PitchShiftTest, RefusedAllocationsFailTheCreateAndKeepTheChannels) {
  for (int fail = 0; fail < 3; ++fail) {
    // The refused allocation is given by its running number, so fail = 0 refuses the next one and
    // fail = 1 the one after. Setting -1 turns refusals off again.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    EffectUnit* unit = nullptr;
    const int32_t result = CreateEffectUnitFromDescriptor(&engine_, GetPitchShiftEffectDescriptor(), &unit);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) continue;
    EXPECT_EQ(result, kAudioOutOfMemory) << fail;
    EXPECT_EQ(unit, nullptr);
  }
  EffectUnit* unit = Create(GetPitchShiftEffectDescriptor());
  auto* s = EffectPluginState<PitchShiftState>(unit->Handle());
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  // Growing to six channels needs new memory. When that is refused, the old count and array must
  // both survive, or the next block would run on channels that do not exist.
  EXPECT_EQ(unit->SetParameterFloat(3, 6.0f), kAudioOutOfMemory);
  TestHeap::Get().failAllocation = -1;
  EXPECT_EQ(s->channelCount, 2);
  EXPECT_NE(s->channels, nullptr);
}

}  // namespace
