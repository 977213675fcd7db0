/* A native plug-in for the bridge's tests, written in C against the plug-in header alone: it
 * exports one effect that halves its input and counts its calls, and can be told to stop exporting. */
#include <string.h>

#include "audio/system/effect_plugin_abi.h"

#define EXPORT __attribute__((visibility("default")))

static int32_t gExporting = 1;
static int32_t gProcessCalls = 0;

static int32_t Create(EffectPluginState* state) {
  return state->structSize == sizeof(EffectPluginState) && state->hostApiVersion == EFFECT_PLUGIN_HOST_API_VERSION
             ? 0
             : 1;
}

static int32_t Process(EffectPluginState* state, float* input, float* output, uint32_t frames, int32_t inputChannels,
                       int32_t outputChannels) {
  (void)state;
  (void)inputChannels;
  for (uint32_t i = 0; i < frames * (uint32_t)outputChannels; ++i) output[i] = 0.5f * input[i];
  ++gProcessCalls;
  return 0;
}

static EffectPluginParameterDefinition gParameters[1] = {
    {"Gain", "dB", "The gain of the test effect", -80.0f, 20.0f, 0.0f, 1.0f, 1.0f}};

static EffectPluginDefinition gHalf = {
    sizeof(EffectPluginDefinition), sizeof(EffectPluginParameterDefinition), 1, 7, 0, 1, 0, "Test Half",
    Create, NULL, NULL, Process, NULL, gParameters, NULL, NULL, NULL, NULL};

static EffectPluginDefinition* gDefinitions[1] = {&gHalf};

EXPORT int32_t PluginGetAudioEffects(void** definitions) {
  if (!gExporting) return 0;
  *definitions = gDefinitions;
  return 1;
}

EXPORT void TestEffectPluginSetExporting(int32_t exporting) { gExporting = exporting; }
EXPORT int32_t TestEffectPluginProcessCalls(void) { return gProcessCalls; }
