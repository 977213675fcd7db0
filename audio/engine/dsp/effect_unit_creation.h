// Making effect units from plug-in descriptors: by the descriptor's unit kind the instance block is
// allocated (the unit class first, the plug-in's own state after it), the unit attached to the
// engine, initialised from the descriptor and the plug-in's create callback run. A failure at any
// step leaves nothing behind.
#pragma once

#include <cstdint>

struct AudioEngine;
class EffectUnit;
struct EffectDescriptor;

// The type code and name of the plug-in-less unit that sums its inputs.
constexpr int32_t kEffectTypeMixPoint = 1;
constexpr char kMixPointUnitName[] = "Mix point";

// Null descriptor or output: 37. A unit already in *out (one an engine object embeds) is
// initialised in place; otherwise one is allocated by kind (3, 4, 5 and 7: 25; unknown kinds: 37;
// 43 when memory runs out). On failure *out is left as it was and an allocated unit is freed.
int32_t CreateEffectUnitFromDescriptor(AudioEngine* engine, const EffectDescriptor* descriptor, EffectUnit** out);
// From a caller's description: its name, version, channels, callbacks create to set position,
// parameters, set and get parameter, dialog and user data; float buffers, no type, no instance
// size beyond the unit, kind 0. Null: 37; no plug-in registry: 79; no software mixing: 49.
int32_t CreateEffectUnitFromDescription(AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out);
// As the description, with every field taken from the caller.
// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t CreateEffectUnitFromFullDescriptor(AudioEngine* engine, const EffectDescriptor* descriptor, EffectUnit** out);
// Type 1: the plug-in-less mix point; any other type: the first registered effect of that type
// (66 when none). The output is cleared first; no registry: 79.
int32_t CreateEffectUnitByType(AudioEngine* engine, int32_t type, EffectUnit** out);
