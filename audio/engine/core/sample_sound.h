// A sound whose samples are held in memory in a sample buffer of the software mixer; Lock hands out
// regions of that buffer, and the buffer goes with the sound.
#pragma once

#include <cstdint>

#include "audio/engine/core/sound_resource.h"

struct SampleBuffer;

class SampleSound : public SoundResource {
 public:
  static int32_t Create(AudioEngine* engine, SampleSound** out);
  // Regions of the data: past the end 37, a length running past it is cut; the second region is
  // always empty (a sample is not a ring).
  int32_t Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) override;
  int32_t Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
  SampleSound* AsSample() override { return this; }

  SampleBuffer* buffer = nullptr;

 protected:
  SampleSound() = default;
  ~SampleSound() override;
  uint32_t ObjectSize() const override { return sizeof(SampleSound); }
  // Its maker for every kind of sound held in memory.
  friend class StreamSound;
};
