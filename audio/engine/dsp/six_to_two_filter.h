// The fold of six speaker channels (front left, front right, centre, low frequency, rear left, rear
// right) into two: a level table per input and output and a per-rate smoothing of the low-frequency
// channel, set up for 44.1, 48 or 96 kHz.
#pragma once

#include <cstdint>

class SixToTwoFilter {
 public:
  SixToTwoFilter() = default;
  ~SixToTwoFilter() { Release(); }
  SixToTwoFilter(const SixToTwoFilter&) = delete;
  SixToTwoFilter& operator=(const SixToTwoFilter&) = delete;

  // Other rates: 60; 43 when a table cannot be made.
  int32_t Init(int32_t rate);
  void Release();
  // count frames of six floats into count frames of two.
  int32_t Process(const float* input, float* output, uint32_t count);

  int32_t inputs = 6;
  int32_t outputs = 2;

 private:
  // Levels [output][input].
  float* levels_ = nullptr;
  // The low-frequency smoothing coefficient and its state.
  float* smoothing_ = nullptr;
};
