// The engine's root output unit: it mixes its inputs and writes the block in the output's sample
// format, through the engine's output hook first when it is the engine's root.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_unit.h"

// What a host may place before the final conversion: it takes the mixed floats and writes as many
// frames of the same channel count into out.
class AudioOutputHook {
 public:
  virtual ~AudioOutputHook() = default;
  virtual int32_t Process(const float* in, float* out, uint32_t frames, int32_t channels) = 0;
};

class OutputConvertUnit : public EffectUnit {
 public:
  // The engine's root: an output-stage unit of the engine's output channels at level 0 (37, 43).
  static int32_t Create(AudioEngine* engine, int32_t format, OutputConvertUnit** out);

  // Reads the inputs and writes frames frames in the output format into out. A block whose inputs
  // were all silent becomes zero bytes of the format's size; errors of the read and the conversion
  // are returned.
  int32_t Convert(void* out, uint32_t frames, int32_t speakerMode, uint32_t tick);

  int32_t format = 0;
  uint32_t loadMicroseconds = 0;
};
