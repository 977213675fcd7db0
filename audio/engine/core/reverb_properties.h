// The 20-word record the game passes for a reverb instance: levels in millibels, times in seconds,
// reference frequencies in hertz, diffusion and density in percent. The engine clamps each field
// when the record is set (ReverbArea::SetProperties).
#pragma once

#include <cstdint>

struct ReverbProperties {
  int32_t instance;                 // 0: 0..3
  int32_t environment;              // 1: -1 none
  float environmentSize;            // 2: a fraction, kept
  int32_t roomLevel;                // 3
  int32_t roomHighFrequencyLevel;   // 4
  int32_t roomLowFrequencyLevel;    // 5
  float decayTime;                  // 6
  float decayHighFrequencyRatio;    // 7
  float decayLowFrequencyRatio;     // 8: kept
  int32_t reflectionsLevel;         // 9
  float reflectionsDelay;           // 10
  int32_t reverbLevel;              // 11
  float reverbDelay;                // 12
  float word13;                     // 13: kept
  float word14;                     // 14: a fraction, kept
  float highFrequencyReference;     // 15
  float lowFrequencyReference;      // 16
  float diffusion;                  // 17
  float density;                    // 18
  uint32_t flags;                   // 19
};
static_assert(sizeof(ReverbProperties) == 80, "the engine takes 20 words");

// Flags word bit: the global reverb instance is not made for the software mixer.
constexpr uint32_t kReverbFlagNoSoftwareUnit = 0x1000;
