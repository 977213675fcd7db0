// Peak metering of processed blocks for the profiling view: the largest absolute sample of each
// channel as a 5-bit code (0 at full scale, 31 below the silence floor, 1..30 the attenuation
// between), sixteen codes packed into ten bytes.
#pragma once

#include <cstdint>

constexpr int32_t kMeterChannels = 16;
constexpr uint8_t kMeterSilentCode = 31;

struct LevelMeter {
  // The code of channel i sits at bit 5 x i.
  uint8_t codes[10] = {};
  int16_t channels = 0;

  uint8_t Code(int32_t channel) const;
  void SetCode(int32_t channel, uint8_t code);
};

// The code of one peak.
uint8_t PeakToMeterCode(float peak);
// Meters an interleaved block into meter (cleared first). A null block only clears the channel
// count; channels beyond 16 are not metered.
void MeterBlock(LevelMeter* meter, const float* samples, int32_t frames, int32_t channels);
