// The 16-bit delay line the chorus and the flange share: every output channel's samples interleaved
// in whole mix blocks, one write position, and taps read behind it at a distance that swings with
// a table cosine, interpolated between the two neighbouring samples.
#pragma once

#include <cstdint>

struct ModulatedDelayLine {
  int16_t* samples;
  int32_t frames;
  int32_t channels;
  int32_t write;
  // The modulation: its phase in periods (0 to 1) and the swing of the read point in frames, the
  // current one moving toward its target by a bounded step every frame.
  float phase;
  float depth;
  float depthTarget;
};

// The line for a delay of at most maximumMs at that rate, in whole blocks (at least two), zeroed.
// 43 when the allocation fails, the line then holding nothing.
int32_t AllocateModulatedLine(ModulatedDelayLine* line, float rate, int32_t blockLength, float maximumMs,
                              int32_t channels);
void FreeModulatedLine(ModulatedDelayLine* line);
// The write position and phase back to the start, every sample silent.
void ResetModulatedLine(ModulatedDelayLine* line);
// Silences the history of the channels whose bits are set.
void ClearModulatedChannels(ModulatedDelayLine* line, uint32_t channelBits);
uint32_t ModulatedLineBytes(const ModulatedDelayLine& line);

// The levels and taps of one block: channel c reads tap c modulo tapCount, whose cosine phase is
// shifted by its offset (in periods); the swing target is given in frames.
struct ModulatedTaps {
  float dry;
  const float* wet;
  const float* offsets;
  int32_t tapCount;
  float phaseStep;
  float slewStep;
};

// The most taps a line is read by (the chorus's three).
constexpr int32_t kModulatedMaxTaps = 3;

// Every frame: the input of each line channel is written at the write position, the swing moves
// toward its target, and each channel in the mask becomes input * dry + tap * wet of its tap.
// Channels the line does not hold come out as they went in; channels outside the mask are left
// as they are in output. Four frames at a time in vector lanes.
void ProcessModulatedLine(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* input, float* output,
                          uint32_t frames, int32_t channels, uint16_t mask);
// The same, one frame at a time (the plain loop the vector kernel is measured against).
void ProcessModulatedLineScalar(ModulatedDelayLine* line, const ModulatedTaps& taps, const float* input, float* output,
                                uint32_t frames, int32_t channels, uint16_t mask);
