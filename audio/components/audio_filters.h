// The audio filter components: each places one engine effect unit, made on demand by its effect
// type number, into the signal path of its entity's emitter or listener, and writes its clamped
// fields to the unit as numbered parameters in field order. The unit is bypassed while the
// component is not live. Main thread only.
#pragma once

#include "curves/keyframe_curve.h"
#include "audio/components/audio_filter_constants.h"
#include "objects/entities/enableable_component.h"

class EffectUnit;

constexpr ClassId kClassIdAudioFilterBase = 181;
constexpr ClassId kClassIdLowPassFilter = 169;
constexpr ClassId kClassIdHighPassFilter = 165;
constexpr ClassId kClassIdEchoFilter = 168;
constexpr ClassId kClassIdDistortionFilter = 170;
constexpr ClassId kClassIdChorusFilter = 166;
constexpr ClassId kClassIdReverbFilter = 164;
// The reverb filter's preset that keeps its own fields.
constexpr int32_t kUserReverbPresetIndex = 27;
// The effect kind of a class without a unit of its own.
constexpr int32_t kNoOwnEffectUnit = 0x10000;

class AudioFilterBase : public EnableableComponent {
 public:
  AudioFilterBase(MemoryTag memoryTag, int32_t creationMode, int32_t kind)
      : EnableableComponent(memoryTag, creationMode), effectKind(kind) {}
  ~AudioFilterBase() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;

  void CreateEffectUnit();
  EffectUnit* GetEffectUnit();
  void ReleaseEffectUnit();
  EffectUnit* PeekEffectUnit() const { return effectUnit; }
  void BecameActive() override;
  void BecameInactive() override;
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void CheckConsistency() override;
  void ResetToDefaults() override;

  // The class's parameters to the unit (when it exists), and its field ranges.
  virtual void ApplyParameters() = 0;
  virtual void ClampFields() = 0;
  virtual void SetDefaults() = 0;

  int32_t effectKind;

 protected:
  void SetParameter(int32_t index, float value);
  EffectUnit* effectUnit = nullptr;
};

// What every filter class declares: its type record, its transfers and the two field steps each one
// writes for itself.
#define ENGINE_DECLARE_AUDIO_FILTER_MEMBERS                     \
  TypeInfo* GetTypeInfo() const override { return &typeInfo; } \
  static TypeInfo typeInfo;                                     \
  ENGINE_DECLARE_TRANSFER_OPERATIONS;                           \
  void ApplyParameters() override;                              \
  void ClampFields() override

class LowPassFilter : public AudioFilterBase {
 public:
  LowPassFilter(MemoryTag memoryTag, int32_t creationMode);
  static constexpr int16_t kTransferVersion = 3;
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override;
  void CompleteSetup(int32_t mode) override;

  float GetCutoffFrequency() const;
  void SetCutoffFrequency(float hertz);
  void ApplyCutoff(float hertz);
  // The cutoff the distance curve gives at distance (normalised to the emitter's maximum).
  float CutoffAtDistance(float distance);
  // Copies the curve in (nothing when equal) with its time axis normalised to end at 1.
  void SetCutoffCurve(const KeyframeCurve<float>& curve);
  // Times divided by the emitter's maximum distance (a curve stored over world distance).
  void RescaleCurve(float maxDistance);

  KeyframeCurve<float> cutoffCurve;
  float lowpassResonance = 1.0f;
  bool curveNeedsRescale = false;
};

// The maximum distance of the emitter on an entity, or a negative value without one; the emitter
// installs it (none yet: every entity answers "no emitter").
using EmitterMaxDistanceQuery = float (*)(const Entity* entity);
void SetEmitterMaxDistanceQuery(EmitterMaxDistanceQuery query);

// One flat key of value at time 0 (a non-finite value leaves no key).
void SetCurveToConstant(KeyframeCurve<float>& curve, float value);

class HighPassFilter : public AudioFilterBase {
 public:
  HighPassFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 5) {}
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override { highpassCutoff = kHighPassCutoffDefault, highpassResonance = 1.0f; }

  float highpassCutoff = kHighPassCutoffDefault;
  float highpassResonance = 1.0f;
};

class EchoFilter : public AudioFilterBase {
 public:
  EchoFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 6) {}
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override { delay = 500, decayRatio = 0.5f, wetMix = 1.0f, dryMix = 1.0f; }

  uint32_t delay = 500;
  float decayRatio = 0.5f;
  float wetMix = 1.0f;
  float dryMix = 1.0f;
};

class DistortionFilter : public AudioFilterBase {
 public:
  DistortionFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 8) {}
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override { distortionLevel = 0.5f; }

  float distortionLevel = 0.5f;
};

class ChorusFilter : public AudioFilterBase {
 public:
  ChorusFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 12) {}
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override;

  float dryMix = 0.5f;
  float wetMix1 = 0.5f;
  float wetMix2 = 0.5f;
  float wetMix3 = 0.5f;
  float delay = kChorusDelayDefault;
  float rate = kChorusRateDefault;
  float depth = kChorusDepthDefault;
};

class ReverbFilter : public AudioFilterBase {
 public:
  ReverbFilter(MemoryTag memoryTag, int32_t creationMode) : AudioFilterBase(memoryTag, creationMode, 17) {}
  ENGINE_DECLARE_AUDIO_FILTER_MEMBERS;
  void SetDefaults() override;
  void SetPreset(int32_t preset);

  float reverbParam0 = 0.0f;
  float roomLevel = 0.0f;
  float roomHighFrequencyLevel = 0.0f;
  float reverbUnused3 = kReverbUnused3Default;
  float decayTime = 1.0f;
  float decayHighFrequencyRatio = 0.5f;
  float reflectionsLevel = kReverbReflectionsDefault;
  float reverbParam6 = 0.0f;
  float reverbLevel = 0.0f;
  float reverbDelay = kReverbDelayDefault;
  float diffusion = kReverbDiffusionDefault;
  float density = kReverbDiffusionDefault;
  float highFrequencyReference = kReverbHighReferenceDefault;
  float roomLowFrequencyLevel = 0.0f;
  float lowFrequencyReference = kReverbLowReferenceDefault;
  int32_t reverbPreset = kUserReverbPresetIndex;
};

void RegisterAudioFilterClasses();
