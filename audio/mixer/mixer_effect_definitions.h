// The plug-in effect definitions the mixer builds for its own effects (the record native plug-ins
// supply too), so that they are made through the effect plug-in bridge like any plug-in effect.
#pragma once

#include <cstdint>

#include "audio/system/effect_plugin_abi.h"

// Effect kinds of the mixer's own effects (the kind word of an effect record).
constexpr int32_t kMixerKindFader = -2;
constexpr int32_t kMixerKindSend = -3;
constexpr int32_t kMixerKindReceive = -4;
constexpr int32_t kMixerKindDuck = -5;
// Kinds from here on name entry (kind - kMixerKindFirstPlugin) of the plug-in name table.
constexpr int32_t kMixerKindFirstPlugin = 1000;
// The interface version the mixer's own definitions carry.
constexpr uint32_t kMixerEffectApiVersion = 0x38;

// The definition of one of the four kinds above (anything else gives the fader's).
EffectPluginDefinition BuildMixerEffectDefinition(int32_t kind);
