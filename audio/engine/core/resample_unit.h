// The unit that adapts what its inputs produce at another rate to the mix rate. Input blocks go into
// a float ring of R frames with 2G guard frames behind it: whenever a block is written at the ring's
// start its first 2G frames are copied behind frame R, so the interpolators never wrap. The read
// position stays G frames behind the newest data it needs.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/audio_resample.h"
#include "audio/engine/dsp/effect_unit.h"

class ResampleUnit : public EffectUnit {
 public:
  // Guard frames around a read: the spline reads two before and three after its position.
  static constexpr uint32_t kGuardFrames = 4;

  // A unit of channels channels whose inputs run at inputRate Hz, with a ring of two engine blocks
  // (37 for a bad argument, 43). Release(false) frees it.
  static int32_t Create(AudioEngine* engine, int32_t channels, int32_t inputRate, ResampleUnit** out);
  ~ResampleUnit() override;

  // Empties the ring: nothing written, two blocks to fetch, the read position at the first frame.
  int32_t ResetRing();
  int32_t SetInputRate(int32_t rate);
  int32_t Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout, int32_t channels,
               uint32_t tick) override;

  float* ring = nullptr;       // (R + 2G) x channels floats
  uint32_t ringLength = 0;     // R
  int32_t channelCount = 0;
  uint32_t inputBlock = 0;     // B
  uint32_t writeIndex = 0;
  int32_t blocksToFetch = 2;
  SamplePosition position = 0;
  SamplePosition step = 0;
  // When set, nothing is produced once the mix tick reaches it.
  const uint32_t* endTick = nullptr;
  uint32_t loadMicroseconds = 0;

 private:
  void Fetch(uint32_t tick, int32_t speakerLayout);

  float* output_ = nullptr;
  void* allocation_ = nullptr;
  uint32_t lastTick_ = 0xFFFFFFFFu;
};
