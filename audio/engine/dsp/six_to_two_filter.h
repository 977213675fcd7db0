// The fold of six speaker channels (front left, front right, centre, low frequency, rear left, rear
// right) into two, which the engine runs when 5.1 material leaves on a stereo output: each frame
// goes through the matrix downmix (its state and its filter memory are the filter's two blocks),
// set up for 44.1, 48 or 96 kHz.
#pragma once

#include <cstdint>

struct MatrixDownmixMemory;
struct MatrixDownmixState;

class SixToTwoFilter {
 public:
  SixToTwoFilter() = default;
  ~SixToTwoFilter() { Release(); }
  SixToTwoFilter(const SixToTwoFilter&) = delete;
  SixToTwoFilter& operator=(const SixToTwoFilter&) = delete;

  // Other rates: 60; 43 when a block cannot be made.
  int32_t Init(int32_t rate);
  void Release();
  // count frames of six floats into count frames of two.
  int32_t Process(const float* input, float* output, uint32_t count);

  int32_t inputs = 6;
  int32_t outputs = 2;

 private:
  MatrixDownmixState* state_ = nullptr;
  MatrixDownmixMemory* memory_ = nullptr;
};
