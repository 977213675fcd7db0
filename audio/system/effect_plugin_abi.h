/* The records an audio effect plug-in shares with the engine: the definition it exports (with its
 * parameter table and callbacks), the state every callback receives and the parameter block of a
 * spatializer. Plain C with natural x86-64 layout, so a plug-in library includes this header alone.
 * Fields keep the order of the stored 32-bit form; pointers are 8 bytes here, so the records are
 * larger than there (the size fields carry sizeof of this build):
 *   EffectPluginDefinition           144 bytes (104 in the 32-bit form)
 *   EffectPluginParameterDefinition   64 bytes (56)
 *   EffectPluginState                 96 bytes visible to the plug-in (80)
 *   SpatializerData                  152 bytes (148) */
#ifndef AUDIO_SYSTEM_EFFECT_PLUGIN_ABI_H
#define AUDIO_SYSTEM_EFFECT_PLUGIN_ABI_H

#include <stdint.h>

/* In C++ the records live in namespace plugin_abi: the engine's DSP layer already has a function
 * template of the state's name. Every name but the state's is also declared at global scope. */
#ifdef __cplusplus
extern "C" {
namespace plugin_abi {
#endif

#define EFFECT_PLUGIN_NAME_LENGTH 32
#define EFFECT_PLUGIN_PARAMETER_TEXT_LENGTH 16
/* The host interface version written into every state. */
#define EFFECT_PLUGIN_HOST_API_VERSION 0x10300u

/* Definition flags. */
#define EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET 0x1ull
#define EFFECT_PLUGIN_FLAG_SPATIALIZER 0x2ull

/* State flags: bits 0 and 1 follow the host's running and update bits, bit 2 is set while the
 * effect's mixer group is silenced, bit 3 marks a side-chain target. */
#define EFFECT_PLUGIN_STATE_HOST_BITS 0x3u
#define EFFECT_PLUGIN_STATE_SILENCED 0x4u
#define EFFECT_PLUGIN_STATE_SIDE_CHAIN 0x8u

typedef struct EffectPluginState EffectPluginState;

typedef int32_t (*EffectPluginCallback)(EffectPluginState* state);
typedef int32_t (*EffectPluginProcessCallback)(EffectPluginState* state, float* input, float* output,
                                               uint32_t frames, int32_t inputChannels, int32_t outputChannels);
typedef int32_t (*EffectPluginSetPositionCallback)(EffectPluginState* state, uint32_t position);
typedef int32_t (*EffectPluginSetFloatCallback)(EffectPluginState* state, int32_t index, float value);
/* text, when not null, receives at most 32 bytes, terminated. */
typedef int32_t (*EffectPluginGetFloatCallback)(EffectPluginState* state, int32_t index, float* value, char* text);
typedef int32_t (*EffectPluginGetFloatBufferCallback)(EffectPluginState* state, const char* name, float* buffer,
                                                      int32_t length);
/* A spatializer's own distance attenuation: 0 when *gain is valid. */
typedef int32_t (*EffectPluginDistanceCallback)(EffectPluginState* state, float distance, float rolloffGain,
                                                float* gain);

typedef struct EffectPluginParameterDefinition {
  char name[EFFECT_PLUGIN_PARAMETER_TEXT_LENGTH];
  char unit[EFFECT_PLUGIN_PARAMETER_TEXT_LENGTH];
  const char* description;
  float minimum;
  float maximum;
  float defaultValue;
  float displayScale;
  float displayExponent;
} EffectPluginParameterDefinition;

typedef struct EffectPluginDefinition {
  uint32_t structSize;          /* sizeof(EffectPluginDefinition) */
  uint32_t parameterStructSize; /* sizeof(EffectPluginParameterDefinition) */
  uint32_t apiVersion;
  uint32_t pluginVersion;
  uint32_t channels;
  uint32_t parameterCount;
  uint64_t flags;
  char name[EFFECT_PLUGIN_NAME_LENGTH];
  EffectPluginCallback create;
  EffectPluginCallback release;
  EffectPluginCallback reset;
  EffectPluginProcessCallback process;
  EffectPluginSetPositionCallback setPosition;
  EffectPluginParameterDefinition* parameterDefinitions;
  EffectPluginSetFloatCallback setFloatParameter;
  EffectPluginGetFloatCallback getFloatParameter;
  EffectPluginGetFloatBufferCallback getFloatBuffer; /* not called by the host */
  void* reserved;
} EffectPluginDefinition;

typedef struct SpatializerData {
  float listenerMatrix[16];
  float sourceMatrix[16];
  float spatialBlend;
  float reserved;
  float spread;
  float stereoPan;
  EffectPluginDistanceCallback distanceAttenuation;
} SpatializerData;

struct EffectPluginState {
  uint32_t structSize; /* sizeof(EffectPluginState) */
  uint32_t sampleRate;
  uint64_t currentTick;
  uint64_t previousTick;
  float* sideChainBuffer;
  void* effectData;
  uint32_t flags;
  uint32_t reservedWord;
  void* hostData;
  SpatializerData* spatializerData;
  uint32_t blockLength;
  uint32_t hostApiVersion;
  uint32_t reserved[6];
};

/* The entry a plug-in library exports: points *definitions at its array of definition pointers and
 * returns their count. */
typedef int32_t (*EffectPluginGetDefinitionsFunction)(void** definitions);

#ifdef __cplusplus
}  /* namespace plugin_abi */
}  /* extern "C" */

using plugin_abi::EffectPluginCallback;
using plugin_abi::EffectPluginDefinition;
using plugin_abi::EffectPluginDistanceCallback;
using plugin_abi::EffectPluginGetDefinitionsFunction;
using plugin_abi::EffectPluginGetFloatBufferCallback;
using plugin_abi::EffectPluginGetFloatCallback;
using plugin_abi::EffectPluginParameterDefinition;
using plugin_abi::EffectPluginProcessCallback;
using plugin_abi::EffectPluginSetFloatCallback;
using plugin_abi::EffectPluginSetPositionCallback;
using plugin_abi::SpatializerData;

static_assert(sizeof(EffectPluginDefinition) == 144);
static_assert(sizeof(EffectPluginParameterDefinition) == 64);
static_assert(sizeof(plugin_abi::EffectPluginState) == 96);
static_assert(sizeof(SpatializerData) == 152);
#endif

#endif
