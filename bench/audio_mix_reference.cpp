// The peer of the mix benchmark: the plain triple loop over frames, outputs and inputs, built at -O3
// in a file of its own.
#include "bench/audio_mix_reference.h"

void ReferenceMix(float* destination, const float* source, const float* gains, int outputs, int inputs, int frames) {
  for (int frame = 0; frame < frames; ++frame)
    for (int o = 0; o < outputs; ++o) {
      float sum = 0.0f;
      for (int i = 0; i < inputs; ++i) sum += gains[o * inputs + i] * source[frame * inputs + i];
      destination[frame * outputs + o] += sum;
    }
}
