// The built-in effect plug-ins in the order the engine registers them: the four-pole, resonant,
// two-pole, biquad and one-pole filters, the delay-line echo, the multi-delay, flange, distortion,
// normaliser, equaliser, pitch shifter, chorus, echo and limiter, then the room reverb.
#pragma once

#include <cstdint>

class PluginRegistry;

// Stops at the first failure and returns it.
int32_t RegisterBuiltInEffects(PluginRegistry* registry);
