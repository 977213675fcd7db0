// The mixer's own effects, made through the effect plug-in bridge: the group fader with its level
// meters, the send into a bus buffer, the receive from one, and the ducking compressor keyed by its
// bus. The process callbacks run on the engine's mixer thread; the fields the main thread writes
// (target gain, flags, send level, countdown, ducking parameters) are relaxed atomics, so a block sees
// a value from before or after an update, never a torn one. Nothing here allocates while mixing.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/system/effect_plugin_abi.h"

class EffectUnit;
struct Connection;

constexpr int32_t kMixerMeteredChannels = 8;

// MixerGroupState::flags.
constexpr uint32_t kMixerApplyGain = 0x1;
constexpr uint32_t kMixerMeters = 0x2;
constexpr uint32_t kMixerTrackLevel = 0x4;

struct MixerChannelMeter {
  float peak;
  float peakHold;
  float meanSquare;
  float meanSquareHold;
  int32_t peakHoldCounter;
  int32_t meanSquareHoldCounter;
};

// The user data of a fader. Zero until initialised; the sample-rate dependent coefficients and the
// hold length come from InitForSampleRate.
struct MixerGroupState {
  std::atomic<float> targetGain;
  float currentGain;
  float meanSquareCoefficient;
  float peakReleaseCoefficient;
  float holdDecayCoefficient;
  float levelEnvelope;
  int32_t holdFrames;
  std::atomic<uint32_t> flags;
  std::atomic<int32_t> countdown;
  MixerChannelMeter channelMeters[kMixerMeteredChannels];
  float maxPeak;
  float maxPeakHold;
  float maxMeanSquare;
  float maxMeanSquareHold;

  // Sets the coefficients and the hold length for a sample rate: the mixer runtime's; until it is
  // built the state keeps what it has.
  void InitForSampleRate(uint32_t sampleRate);
  // Every field zero (the state as a new instance has it).
  void Clear();
};

// The user data of a send; one per effect of a mixer.
struct MixerEffectSlot {
  EffectUnit* unit;
  Connection* wetConnection;
  Connection* dryConnection;
  std::atomic<float> sendLevel;
  float currentSendLevel;
  // bufferLength x channels floats; for a send, its target's bus buffer.
  float* busBuffer;

  void Clear();
};

// The ducking effect's parameters, in index order.
enum MixerDuckParameter : int32_t {
  kDuckThreshold = 0,
  kDuckRatio = 1,
  kDuckAttackTime = 2,
  kDuckReleaseTime = 3,
  kDuckMakeupGain = 4,
  kDuckKnee = 5,
  kDuckSidechainMix = 6,
  kDuckParameterCount = 7,
};

// Made by MixerDuckCreate (label 26, zeroed).
struct MixerDuckState {
  float envelope;
  float gain;
  std::atomic<float> parameters[kDuckParameterCount];
};

// The effects' callbacks (each returns 0). The state's effectData is the user data, its
// sideChainBuffer the bus buffer and its sampleRate the mixer's rate.
int32_t MixerFaderProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames,
                          int32_t inputChannels, int32_t channels);
int32_t MixerSendProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames,
                         int32_t channels, int32_t outputChannels);
int32_t MixerReceiveProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames,
                            int32_t channels, int32_t outputChannels);
int32_t MixerDuckCreate(plugin_abi::EffectPluginState* state);
int32_t MixerDuckRelease(plugin_abi::EffectPluginState* state);
int32_t MixerDuckSetParameter(plugin_abi::EffectPluginState* state, int32_t index, float value);
// The meter: values[0] the envelope and values[1] the gain, in decibels (length at least 2).
int32_t MixerDuckGetMeter(plugin_abi::EffectPluginState* state, const char* name, float* values, int32_t length);
int32_t MixerDuckProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames,
                         int32_t channels, int32_t outputChannels);
