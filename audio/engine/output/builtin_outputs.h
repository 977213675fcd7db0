// The outputs every engine registers, in their fixed order: the system device output first, then
// the WAV writer, the clock-paced no-sound output and the non-real-time no-sound output.
#pragma once

#include <cstdint>

class PluginRegistry;

// Stops at the first failure (its code).
int32_t RegisterBuiltInOutputs(PluginRegistry* registry);
