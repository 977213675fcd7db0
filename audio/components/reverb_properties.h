// The 27 presets of the engine's 20-word reverb record that the reverb volume
// and the reverb filter share. Words 0 to 2, 8, 13, 14 and 19 are fixed; the rest are the I3DL2-style
// parameters (levels in millibels, times in seconds, reference frequencies in hertz, percentages).
#pragma once

#include <cstdint>

#include "audio/engine/core/reverb_properties.h"

constexpr float kReverbWord13 = 0.25f;
constexpr uint32_t kReverbPropertiesFlags = 0x33F;
constexpr int32_t kReverbPresetCount = 27;

// Row preset of the table (0 <= preset < kReverbPresetCount).
const ReverbProperties& GetReverbPreset(int32_t preset);
