/*
 * Checks the spectrum analyzer against a slow double-precision DFT and against tones whose
 * spectrum can be worked out by hand. The fixture supplies a new analyzer for each test, while the
 * last test exercises the one shared by the process and how it is allocated. ReferenceMagnitudes
 * weighs ring-buffer samples through ReferenceWindow and sums them directly. Both sides give n
 * points the same result form: n/2 - 1 values starting at bin 0, none above 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The windows written out with the library cosine, as the reference uses them.
double ReferenceWindow(int window, int i, int n) {
  // Dividing by n rather than n - 1 makes the tapered windows periodic: the minimum is at point 0
  // and the peak at n/2, with no second minimum at the last point.
  double t = 2 * kPi * i / n;
  switch (window) {
    case 1:
      return 1 - std::fabs(2.0 * i / n - 1);
    case 2:
      return 0.54 - 0.46 * std::cos(t);
    case 3:
      return 0.5 * (1 - std::cos(t));
    case 4:
      return 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
    case 5:
      return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    // Window 0 and numbers without a case, such as the 6 that the comparison loop also tries,
    // leave the points unweighted.
    default:
      return 1;
  }
}

// A plain DFT of the same points: bins 0 .. n/2 - 2, twice the magnitude of the 1/n-scaled sum,
// clamped to 1.
std::vector<double> ReferenceMagnitudes(const std::vector<float>& history, int start, int frames, int channel,
                                        int channels, int n, int window) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = ReferenceWindow(window, i, n) *
                                history[static_cast<size_t>(((start + i) % frames) * channels + channel)] / n;
  std::vector<double> magnitudes;
  for (int bin = 0; bin < n / 2 - 1; ++bin) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      // The product is reduced modulo n in integers, so the angle stays under one turn: with n
      // 1024, bin 3 and i 700, 2100 becomes 52.
      double angle = 2 * kPi * static_cast<double>((static_cast<int64_t>(bin) * i) % n) / n;
      re += x[static_cast<size_t>(i)] * std::cos(angle);
      im -= x[static_cast<size_t>(i)] * std::sin(angle);
    }
    // A real tone splits evenly between its bin and the mirror above n/2, so doubling restores the
    // amplitude. Bin 0 has no mirror yet is doubled too: a constant 0.5 reads as 1.
    magnitudes.push_back(std::min(1.0, 2 * std::sqrt(re * re + im * im)));
  }
  return magnitudes;
}

class SpectrumAnalyzerTest : public AudioMemoryTest {
 protected:
  std::unique_ptr<SpectrumAnalyzer> analyzer = std::make_unique<SpectrumAnalyzer>();
};

TEST_F(SpectrumAnalyzerTest, CosineTableByQuarterSymmetry) {
  for (uint32_t phase = 0; phase < kSpectrumPeriod; phase += 97) {
    EXPECT_NEAR(analyzer->Cosine(phase), std::cos(2 * kPi * phase / kSpectrumPeriod), 1e-6) << phase;
  }
  for (uint32_t phase : {0u, 8192u, 16384u, 24576u, 32767u, 32768u + 5u})
    EXPECT_NEAR(analyzer->Cosine(phase), std::cos(2 * kPi * phase / kSpectrumPeriod), 1e-6) << phase;
}

TEST_F(SpectrumAnalyzerTest, MatchesPlainTransformForEveryWindow) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const int channels = 2;
  const int frames = 3000;
  std::vector<float> history(static_cast<size_t>(frames * channels));
  for (float& value : history) value = sample(random);
  // Two tones on channel 1 over the noise, so that peaks and the clamp both occur.
  for (int f = 0; f < frames; ++f) history[static_cast<size_t>(f * 2 + 1)] += 0.9f * std::sin(0.3f * f);
  for (int n : {128, 1024}) {
    for (int window = 0; window <= 6; ++window) {
      // A start near the ring's end: the newest frames, then the oldest.
      const int start = frames - n / 3;
      // One element more than the analyzer may write, filled with -1, which no magnitude can be,
      // so a write past the end shows.
      std::vector<float> out(static_cast<size_t>(n / 2), -1.0f);
      // For n 128 the start is 3000 - 42 = 2958: points 0 to 41 read frames 2958 to 2999, and
      // points 42 to 127 wrap to frames 0 to 85.
      ASSERT_EQ(analyzer->Analyze(history.data(), start, frames, out.data(), n, 1, channels, window), kAudioOk);
      std::vector<double> expected = ReferenceMagnitudes(history, start, frames, 1, channels, n, window);
      for (int bin = 0; bin < n / 2 - 1; ++bin)
        ASSERT_NEAR(out[static_cast<size_t>(bin)], expected[static_cast<size_t>(bin)], 1e-4)
            << "n " << n << " window " << window << " bin " << bin;
      EXPECT_EQ(out[static_cast<size_t>(n / 2 - 1)], -1.0f) << "only n/2 - 1 values are written";
    }
  }
}

TEST_F(SpectrumAnalyzerTest, SineAtABinCentre) {
  const int n = 1024;
  std::vector<float> history(n);
  // Ten whole periods fit in n points, so the tone lies exactly on bin 10; the window spreads some
  // of it to the neighbours but leaves the peak there.
  for (int i = 0; i < n; ++i) history[static_cast<size_t>(i)] = 0.25f * std::sin(2 * kPi * 10 * i / n);
  std::vector<float> out(n / 2 - 1);
  ASSERT_EQ(analyzer->Analyze(history.data(), 0, n, out.data(), n, 0, 1, kSpectrumWindowRaisedCosine), kAudioOk);
  size_t peak = 0;
  for (size_t bin = 1; bin < out.size(); ++bin)
    if (out[bin] > out[peak]) peak = bin;
  EXPECT_EQ(peak, 10u);
  // Full scale, rectangular: the magnitude reaches 1 and stays there.
  for (int i = 0; i < n; ++i) history[static_cast<size_t>(i)] = std::sin(2 * kPi * 10 * i / n);
  ASSERT_EQ(analyzer->Analyze(history.data(), 0, n, out.data(), n, 0, 1, kSpectrumWindowRectangular), kAudioOk);
  EXPECT_NEAR(out[10], 1.0f, 1e-5);
  EXPECT_LE(out[10], 1.0f);
  // Unweighted whole periods cancel in every other bin, so only rounding error may remain here.
  EXPECT_LT(out[9], 1e-4);
}

TEST_F(SpectrumAnalyzerTest, LargestTransformAndBadArguments) {
  std::vector<float> history(kSpectrumMaxPoints);
  for (size_t i = 0; i < history.size(); ++i) history[i] = std::cos(2 * kPi * 1000 * i / kSpectrumMaxPoints);
  std::vector<float> out(kSpectrumMaxPoints / 2 - 1);
  ASSERT_EQ(analyzer->Analyze(history.data(), 0, kSpectrumMaxPoints, out.data(), kSpectrumMaxPoints, 0, 1, 0),
            kAudioOk);
  EXPECT_NEAR(out[1000], 1.0f, 1e-4);
  EXPECT_LT(out[999], 1e-3);
  // Each row spoils one thing: point counts 64, 32768 and 200 (not a power of two), a channel
  // equal to the channel count, no channels, a start at the ring's length, a negative start, an
  // empty ring.
  struct Case {
    int start, length, n, channel, channels;
  } bad[] = {{0, 512, 64, 0, 1},  {0, 512, 32768, 0, 1}, {0, 512, 200, 0, 1}, {0, 512, 256, 2, 2},
             {0, 512, 256, 0, 0}, {512, 512, 256, 0, 1}, {-1, 512, 256, 0, 1}, {0, 0, 256, 0, 1}};
  for (const Case& c : bad)
    EXPECT_EQ(analyzer->Analyze(history.data(), c.start, c.length, out.data(), c.n, c.channel, c.channels, 0),
              kAudioInvalidArgument)
        << c.n;
  EXPECT_EQ(analyzer->Analyze(nullptr, 0, 512, out.data(), 256, 0, 1, 0), kAudioInvalidArgument);
  EXPECT_EQ(analyzer->Analyze(history.data(), 0, 512, nullptr, 256, 0, 1, 0), kAudioInvalidArgument);
}

TEST_F(SpectrumAnalyzerTest, ProcessWideAnalyzerIsMadeOnce) {
  SpectrumAnalyzer* first = GetProcessSpectrumAnalyzer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetProcessSpectrumAnalyzer(), first);
  // The exact total proves that two calls made one allocation, a single analyzer plus its header.
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), sizeof(SpectrumAnalyzer) + kAudioMemoryHeaderSize);
  FreeProcessSpectrumAnalyzer();
  FreeProcessSpectrumAnalyzer();
  EXPECT_EQ(GetAudioProcessState().spectrumAnalyzer, nullptr);
  // The shared analyzer has to be freed before this point, since an existing one would be returned
  // without touching the failing heap.
  TestHeap::Get().Install();
  TestHeap::Get().failAbove = 1000;
  ReportCapture reports;
  EXPECT_EQ(GetProcessSpectrumAnalyzer(), nullptr);
}

}  // namespace
