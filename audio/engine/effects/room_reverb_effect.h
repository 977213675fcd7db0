// The room reverb plug-in (type 17): a listener-room model of levels in millibels, decay and delay
// times, diffusion, density and reference frequencies, plus a dry level and a low-frequency shelf.
// Set parameter writes a pending record and queues the deferred update; the mixer thread's update
// derives the reverb kernel's coefficients from every field that changed, so the kernel sees new
// values only at a block boundary. The dry level changes at once.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/reverb_kernel.h"

constexpr int32_t kEffectTypeRoomReverb = 17;
constexpr int32_t kRoomReverbParameterCount = 14;

// Bounds and defaults the plug-in holds its fields to.
namespace room_reverb {
constexpr float kDefaultDryLevel = 0.0f;
constexpr float kDefaultReflectionsDelay = 0.02f;
constexpr float kDefaultLateDelay = 0.04f;
constexpr float kDefaultHfReference = 5000.0f;
constexpr float kDefaultLfReference = 250.0f;
constexpr float kDecayMin = 0.1f;
constexpr float kDecayMax = 20.0f;
constexpr float kRatioMin = 0.1f;
constexpr float kRatioMax = 2.0f;
constexpr float kReflectionsDelayMax = 0.3f;
constexpr float kLateDelayMax = 0.1f;
constexpr float kHfReferenceMin = 1000.0f;
constexpr float kHfReferenceMax = 20000.0f;
constexpr float kLfReferenceMin = 20.0f;
constexpr float kLfReferenceMax = 1000.0f;
// The early and late gains share their power among the lines that reach one output channel.
constexpr float kEarlyPowerFactor = 0.125f;
constexpr float kLatePowerFactor = 0.125f;
constexpr float kDampingPoleMax = 0.98f;
// Diffusion 100 % turns each butterfly stage by this angle; three stages make the exponent.
constexpr float kDiffusionAngle = 0.78539816f;
constexpr int32_t kDiffusionExponent = 3;
constexpr float kDensityFactor = 0.9f;
constexpr float kDensityMinimum = 0.1f;
constexpr float kShelfQ = 1.41421356f;
constexpr float kShelfSign = -2.0f;
// Level in decibels per second of delay that makes a line fall by 60 dB over the decay time.
constexpr float kDecayConstant = -60.0f;
}  // namespace room_reverb

// The eleven fields of parameters 1 to 11, in that order.
struct RoomReverbRecord {
  int32_t room;
  int32_t roomHf;
  float decayTime;
  float hfRatio;
  int32_t reflections;
  float reflectionsDelay;
  int32_t reverb;
  float reverbDelay;
  float diffusion;
  float density;
  float hfReference;
};

struct RoomReverbLowFrequency {
  int32_t roomLf;
  float lfReference;
};

struct RoomReverbState {
  ReverbKernel kernel;
  RoomReverbRecord pending;
  RoomReverbRecord current;
  RoomReverbLowFrequency pendingLow;
  RoomReverbLowFrequency currentLow;
  float dryLevel;
  float dryGain;
  int32_t rate;
  uint16_t previousMask;
  int32_t reflectionsFrames;
  float earlyGain;
  float lateGain;
  float roomDamping;
  float shelf[5];
  float feedback[kReverbNetworkLines];
  float damping[kReverbNetworkLines];
  float diffusionCoefficient;
  float diffusionNormaliser;
  float lineScale;
  int32_t lineCount;
};

const EffectDescriptor* GetRoomReverbEffectDescriptor();

// The pole a of y[n] = (1 - a) x[n] + a y[n-1] whose gain at frequency equals gain (0 for a gain
// of 1 or more), at most the plug-in's damping maximum.
float RoomReverbDampingPole(float gain, float frequency, int32_t rate);
