/*
 * Fills in plug-in definition records for the mixer's fader, send, receive and ducking effects, so
 * that the bridge can create them like native plug-ins. The builder zeroes a record, sets its
 * sizes and version, then hooks up the callbacks of the requested kind. The record is returned by
 * value, but the ducking one points into the parameter table here, which lives as long as the
 * program.
 */
#include "audio/mixer/mixer_effect_definitions.h"

#include <cstring>

#include "audio/mixer/mixer_effects.h"

namespace {

// The ducking effect's parameters, in MixerDuckParameter order: name, unit, description, minimum,
// maximum, default, display scale and exponent.
EffectPluginParameterDefinition gDuckParameters[kDuckParameterCount] = {
    {"Threshold", "dB", "Level above which the key ducks the signal", -80.0f, 0.0f, -20.0f, 1.0f, 1.0f},
    {"Ratio", "", "Compression ratio above the threshold", 1.0f, 20.0f, 4.0f, 1.0f, 1.0f},
    {"Attack", "s", "Time the envelope takes to rise", 0.0f, 5.0f, 0.01f, 1.0f, 1.0f},
    {"Release", "s", "Time the envelope takes to fall", 0.0f, 5.0f, 0.25f, 1.0f, 1.0f},
    {"Make-up", "dB", "Gain added after compression", -20.0f, 40.0f, 0.0f, 1.0f, 1.0f},
    {"Knee", "dB", "Width of the soft knee around the threshold", 0.0f, 24.0f, 6.0f, 1.0f, 1.0f},
    {"Key mix", "", "Blend of the bus (1) and the own signal (0) as key", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};

void SetName(EffectPluginDefinition& definition, const char* name) {
  // Copies at most one character less than the field holds; the terminator is the zero already
  // there, so the record must be cleared before this runs.
  std::strncpy(definition.name, name, sizeof definition.name - 1);
}

}  // namespace

EffectPluginDefinition BuildMixerEffectDefinition(int32_t kind) {
  EffectPluginDefinition definition;
  std::memset(static_cast<void*>(&definition), 0, sizeof definition);
  definition.structSize = sizeof(EffectPluginDefinition);
  definition.parameterStructSize = sizeof(EffectPluginParameterDefinition);
  definition.apiVersion = kMixerEffectApiVersion;
  switch (kind) {
    case kMixerKindSend:
      // A send carries no side-chain flag: it writes into the bus of the effect it targets and has
      // none of its own.
      SetName(definition, "Mixer Send");
      definition.process = &MixerSendProcess;
      break;
    case kMixerKindReceive:
      SetName(definition, "Mixer Receive");
      definition.process = &MixerReceiveProcess;
      definition.flags = EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET;
      break;
    case kMixerKindDuck:
      SetName(definition, "Mixer Ducking");
      definition.process = &MixerDuckProcess;
      definition.create = &MixerDuckCreate;
      definition.release = &MixerDuckRelease;
      definition.setFloatParameter = &MixerDuckSetParameter;
      definition.getFloatBuffer = &MixerDuckGetMeter;
      definition.parameterCount = kDuckParameterCount;
      definition.parameterDefinitions = gDuckParameters;
      definition.flags = EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET;
      break;
    default:
      SetName(definition, "Mixer Fader");
      definition.process = &MixerFaderProcess;
      break;
  }
  return definition;
}
