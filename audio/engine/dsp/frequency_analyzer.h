// The magnitude spectrum of the newest samples of a mix group: a window over N points of one channel
// of an interleaved history ring, an in-place radix-2 transform whose output is in bit-reversed
// order, and N/2 - 1 magnitudes clamped to 1. The working buffer and the quarter-period cosine table
// are made once with the analyser; nothing is allocated per call.
#pragma once

#include <cstdint>

constexpr int32_t kSpectrumMaxPoints = 16384;
constexpr int32_t kSpectrumMinPoints = 128;
constexpr int32_t kSpectrumTableSize = 8192;
// A full period in table phases: four quarters of kSpectrumTableSize.
constexpr uint32_t kSpectrumPeriod = 4 * kSpectrumTableSize;

constexpr int32_t kSpectrumWindowRectangular = 0;
constexpr int32_t kSpectrumWindowTriangle = 1;
constexpr int32_t kSpectrumWindowPedestalCosine = 2;
constexpr int32_t kSpectrumWindowRaisedCosine = 3;
constexpr int32_t kSpectrumWindowThreeTermCosine = 4;
constexpr int32_t kSpectrumWindowFourTermCosine = 5;

// The window coefficients: the triangle's slope, the raised cosine with pedestal (Hamming's), the
// raised cosine (Hann's), the three-term (Blackman's) and four-term (Blackman-Harris) cosine sums.
constexpr double kTableStep = 1.5707963267948966 / kSpectrumTableSize;
constexpr float kTriangleSlope = 2.0f;
constexpr float kPedestalA = 0.54f;
constexpr float kPedestalB = 0.46f;
constexpr float kRaisedScale = 0.5f;
constexpr float kThreeA = 0.42f;
constexpr float kThreeB = 0.5f;
constexpr float kThreeC = 0.08f;
constexpr float kFourA = 0.35875f;
constexpr float kFourB = 0.48829f;
constexpr float kFourC = 0.14128f;
constexpr float kFourD = 0.01168f;
// With the 1/N scaling of the input, a full-scale sine at a bin centre reads 1.
constexpr float kMagnitudeScale = 2.0f;

class SpectrumAnalyzer {
 public:
  // Fills the cosine table.
  SpectrumAnalyzer();

  // Writes points/2 - 1 magnitudes of channel `channel` of the history (interleaved frames of
  // `channels` channels, a ring of historyLength frames read from frame start on) to out, under the
  // given window (1..5, anything else rectangular). 37 for null buffers, a point count that is not a
  // power of two from 128 to 16384, a channel outside the frame or a start outside the ring.
  int32_t Analyze(const float* history, int32_t start, int32_t historyLength, float* out, int32_t points,
                  int32_t channel, int32_t channels, int32_t window);

  // cos(2 pi phase / kSpectrumPeriod) from the table, by quarter-period symmetry.
  float Cosine(uint32_t phase) const;

 private:
  // The window's value at point i of points (phaseStep table phases per point, scale 1/points).
  template <int32_t kWindow>
  float Weight(int32_t i, uint32_t phaseStep, float scale) const;
  // Fills the working buffer with the windowed, 1/points-scaled frames of the ring.
  template <int32_t kWindow>
  void LoadWindowed(const float* history, int32_t start, int32_t historyLength, int32_t points, int32_t channel,
                    int32_t channels);
  void Transform(int32_t stages);

  float buffer_[2 * kSpectrumMaxPoints];  // real, imaginary pairs
  float table_[kSpectrumTableSize];
};

// The process-wide analyser of the mix groups: made (in the audio memory, as housekeeping) by the
// first request, the same object afterwards; null when it cannot be made.
SpectrumAnalyzer* GetProcessSpectrumAnalyzer();
// Frees the process-wide analyser (when the last initialised engine closes).
void FreeProcessSpectrumAnalyzer();
