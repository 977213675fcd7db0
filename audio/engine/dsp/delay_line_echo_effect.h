// The delay-line echo plug-in: a delayed copy of the signal, fed back into a 16-bit delay line, added
// to the dry signal. A delay change crossfades from the old tap to the new one; a line that must grow
// carries its contents over and fades them in at the seam. Parameter changes take effect on the
// mixer side through the engine's deferred-update change.
#pragma once

#include <cstdint>

struct EffectDescriptor;

constexpr int32_t kEffectTypeDelayLineEcho = 6;
constexpr int32_t kEchoParameterCount = 5;

struct DelayLineEchoState {
  float delayApplied;
  float feedbackScaled;
  float feedback;
  float dryApplied;
  float dry;
  float wetApplied;
  float wet;
  int16_t* line;
  void* lineAllocation;
  int32_t lineBytes;
  int32_t lineCapacity;
  int32_t delayFrames;
  int32_t writePosition;
  int32_t readPosition;
  int32_t fadeReadPosition;
  int32_t crossfadeRemaining;
  int32_t channels;
  int32_t lineChannels;
  float parameterValues[kEchoParameterCount];
};

const EffectDescriptor* GetDelayLineEchoEffectDescriptor();

// What the tail length gives when feedback keeps the echo going for ever.
constexpr int64_t kDelayLineEchoTailUnbounded = -1;
// The echo counts as gone once it has fallen this many decibels.
constexpr float kDelayLineEchoDecayLevel = 60.0f;
// Frames the echo goes on after its input stops: the delay times the repeats it takes to fall by
// the decay level at 20 log10(feedback) decibels a repeat; unbounded with feedback 1 or more.
// entry point for tests' checks: how long an echo rings on; game has no reader.
int64_t DelayLineEchoTailFrames(const DelayLineEchoState& state);
