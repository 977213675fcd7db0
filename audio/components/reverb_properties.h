// The 20-word record the engine takes for a reverb area, and the 27 presets that the reverb volume
// and the reverb filter share. Words 0 to 2, 8, 13, 14 and 19 are fixed; the rest are the I3DL2-style
// parameters (levels in millibels, times in seconds, reference frequencies in hertz, percentages).
#pragma once

#include <cstdint>

struct ReverbProperties {
  int32_t instance;                 // 0
  int32_t environment;              // 1: always -1
  float environmentSize;            // 2: always 1.0
  int32_t roomLevel;                // 3
  int32_t roomHighFrequencyLevel;   // 4
  int32_t roomLowFrequencyLevel;    // 5
  float decayTime;                  // 6
  float decayHighFrequencyRatio;    // 7
  float decayLowFrequencyRatio;     // 8: always 1.0
  int32_t reflectionsLevel;         // 9
  float reflectionsDelay;           // 10
  int32_t reverbLevel;              // 11
  float reverbDelay;                // 12
  float word13;                     // 13: kReverbWord13
  float word14;                     // 14: always 0.0
  float highFrequencyReference;     // 15
  float lowFrequencyReference;      // 16
  float diffusion;                  // 17
  float density;                    // 18
  uint32_t flags;                   // 19: always 0x33F
};
static_assert(sizeof(ReverbProperties) == 80, "the engine takes 20 words");

constexpr float kReverbWord13 = 0.25f;
constexpr uint32_t kReverbPropertiesFlags = 0x33F;
constexpr int32_t kReverbPresetCount = 27;

// Row preset of the table (0 <= preset < kReverbPresetCount).
const ReverbProperties& GetReverbPreset(int32_t preset);
