// SoundEmitter (class 82): plays sound assets at its entity's position. It keeps the playback
// properties and four distance curves, owns a main voice and any number of one-shot voices (each a
// VoiceProxy), two engine groups of its own (voices, then the entity's filter units) routed into a
// target group, and optionally a spatializer effect unit. The manager keeps a playing emitter in its
// active list and calls it every frame and fixed step. Main thread only.
#pragma once

#include <cstdint>

#include "curves/keyframe_curve.h"
#include "audio/components/audio_component_base.h"
#include "audio/components/sound_emitter_constants.h"
#include "audio/system/effect_plugin_abi.h"
#include "audio/system/scheduled_emitter.h"
#include "audio/system/voice_proxy.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"

class SoundAsset;
struct MessagePayload;
class EffectUnit;
class MixGroup;

constexpr ClassId kClassIdSoundEmitter = 82;
// Memory tags of the one-shot nodes and of the curves' keys.
constexpr MemoryTag kOneShotNodeTag = 26;
constexpr MemoryTag kEmitterCurveKeyTag = 68;
// Rolloff modes; any other value gives full gain.
constexpr int32_t kRolloffLogarithmic = 0;
constexpr int32_t kRolloffLinear = 1;
constexpr int32_t kRolloffCustom = 2;

// A counted reference to a proxy's weak self: copying counts up, releasing counts down.
class VoiceProxyReference {
 public:
  VoiceProxyReference() = default;
  explicit VoiceProxyReference(VoiceProxy* proxy);
  VoiceProxyReference(const VoiceProxyReference& other);
  VoiceProxyReference& operator=(const VoiceProxyReference& other);
  ~VoiceProxyReference() { Release(); }
  void Release();
  VoiceProxy* Get() const { return ref_ != nullptr ? ref_->proxy : nullptr; }
  VoiceProxyRef* Object() const { return ref_; }
  void ClearProxy() {
    if (ref_ != nullptr) ref_->proxy = nullptr;
  }

 private:
  VoiceProxyRef* ref_ = nullptr;
};

struct OneShotVoiceNode {
  OneShotVoiceNode* previous = nullptr;
  OneShotVoiceNode* next = nullptr;
  OneShotVoiceNode* owner = this;
  VoiceProxyReference voice;
};

// Which of the four curves GetCustomCurve / SetCustomCurve mean.
enum class EmitterCurve : int32_t { kCustomRolloff = 0, kSpatialBlend = 1, kReverbZoneMix = 2, kSpread = 3 };

class SoundEmitter : public AudioComponentBase, public ScheduledAudioEmitter, public VoiceProxyOwner {
 public:
  SoundEmitter(MemoryTag memoryTag, int32_t creationMode);
  ~SoundEmitter() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 4;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Lifecycle.
  void Reset();
  void CheckConsistency() override;
  void ResetToDefaults() override { Reset(); }
  void Activate(int32_t flags);
  void CompleteSetup(int32_t mode) override { Activate(mode); }
  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;
  void ReleaseEngineObjects() override { ReleaseAudioResources(); }

  // Property setters (each applied to the voices at once).
  void SetVolume(float value);
  void SetPitch(float value);
  void SetLoop(bool value);
  void SetMute(bool value);
  void SetPriority(int32_t value);
  void SetDopplerLevel(float value);
  void SetMinDistance(float value);
  void SetMaxDistance(float value);
  void SetPan(float value);
  void SetRolloffMode(int32_t value) { rolloffMode = value; }
  void SetPlayOnEnable(bool value) { playOnEnable = value; }
  void SetListenerPauseExempt(bool value);
  void SetBypassEffects(bool value);
  void SetSkipListenerEffects(bool value);
  void SetSkipReverbAreas(bool value);
  void SetListenerVolumeExempt(bool value);
  void SetOutputMixGroup(GlobalObjectId group);
  void SetSound(SoundAsset* asset);
  void SetSpatialize(bool value);
  void SetSpatializeAfterEffects(bool value);

  void SetSpatialBlend(float value);
  void SetReverbZoneMix(float value);
  void SetSpread(float degrees);
  float GetSpatialBlend() const;
  float GetReverbZoneMix() const;
  float GetSpread() const;
  // A copy of the chosen curve (non-finite keys removed); the caller deletes it.
  AnimationCurve* GetCustomCurve(EmitterCurve which) const;
  void SetCustomCurve(EmitterCurve which, const AnimationCurve& curve);
  AnimationCurve& CurveOf(EmitterCurve which);
  const AnimationCurve& CurveOf(EmitterCurve which) const;

  bool SetSpatializerParameter(int32_t index, float value);
  bool GetSpatializerParameter(int32_t index, float* value);

  // The version-1 rolloff (factor, floor and ceiling of the volume) as a custom curve.
  void BuildLegacyRolloffCurve(float rolloffFactor, float minVolume, float maxVolume);

  // Playback.
  void Play(double delay);
  void PlayTransient(SoundAsset* asset, float volumeScale);
  void Stop(bool stopOneShots);
  void Pause();
  void Unpause();
  void ScheduleStartAt(double time);
  void ScheduleEndAt(double time);
  bool IsPlaying() const;
  // A scheduled start is set and the mix clock has not reached it yet.
  bool ScheduledStartPending() const;
  bool IsVirtual() const;
  int32_t GetPositionFrames() const;
  void SetPositionFrames(int32_t frames);
  float GetTime() const;
  void SetTime(float seconds);
  void DetachVoiceProxy(VoiceProxyRef* reference) override;
  void UpdateEffectActivity(bool force);
  void UpdatePauseState() override;
  void ShiftScheduledTimes(uint64_t delta);
  void EnsureAudioResources();
  void RouteGroups() override;
  MixGroup* RoutingTarget() const;
  void ConnectEffects();
  void ApplyAllProperties();
  void ReleaseAudioResources();
  // Effect units of the entity's filters, in component order; true when any.
  bool CollectEffectUnits(DynamicArray<EffectUnit*>& out, bool createScriptFilters);
  static void OnComponentAdded(Object* receiver, int32_t, const MessagePayload&);

  // Spatial processing.
  void FrameUpdate() override;
  void FixedStepUpdate() override;
  void UpdateVoices3D() override;
  void UpdateVoice3D(const VoiceProxyReference& reference);
  float ComputeRolloffGain(float distance) const;
  float ComputeListenerGain() const;
  float DistanceCurveValue(AnimationCurve& curve, float distance) const;
  void ApplyDistanceCurves(VoiceProxy* proxy, float distance);
  void ApplyReverbZoneMix(VoiceProxy* proxy, float distance);
  void ApplyLowPassDistanceCurve(float distance);
  void UpdateSpatializerMatrices(float distance);
  void SetSpatializerInputMix(float gain);
  void Refresh3DSettings();
  float DistanceToListener(const Float3& position) const;

  // ScheduledAudioEmitter.
  double GetScheduledStartTime() const override { return scheduledDelay; }
  GlobalObjectId GetOutputMixGroup() const override { return outputMixGroup; }
  VoiceProxy* GetMainVoice() const override { return mainVoice.Get(); }
  void SetScheduledStartFlag() override { scheduledStartSet = scheduledDelay != kNoScheduledStart; }

  SoundAsset* ResolveSound() const;
  // entry point for tests' checks: how many one-shot voices an emitter holds; game has no reader.
  size_t OneShotCount() const;
  OneShotVoiceNode* FirstOneShot() const { return oneShotVoices.next != &oneShotVoices ? oneShotVoices.next : nullptr; }
  OneShotVoiceNode* NextOneShot(OneShotVoiceNode* node) const {
    return node->next != &oneShotVoices ? node->next : nullptr;
  }

  AnimationCurve spatialBlendCurve;
  AnimationCurve reverbZoneMixCurve;
  AnimationCurve spreadCurve;
  AnimationCurve customRolloffCurve;
  int32_t priority = 128;
  float dopplerLevel = 1.0f;
  float minDistance = 1.0f;
  float maxDistance = kDefaultMaxDistance;
  float pan = 0.0f;
  float pitch = 1.0f;
  float volume = 1.0f;
  int32_t rolloffMode = kRolloffLogarithmic;
  bool loop = false;
  bool mute = false;
  bool spatialize = false;
  bool spatializeAfterEffects = false;
  bool bypassEffects = false;
  bool skipListenerEffects = false;
  bool skipReverbAreas = false;
  bool listenerPauseExempt = false;
  // The list head of the one-shot voices (a ring through the head).
  OneShotVoiceNode oneShotVoices;
  GlobalObjectId sound = 0;
  GlobalObjectId outputMixGroup = 0;
  VoiceProxyReference mainVoice;
  double scheduledDelay = 0.0;
  MixGroup* voiceGroup = nullptr;
  MixGroup* effectGroup = nullptr;
  bool listenerVolumeExempt = false;
  bool playOnEnable = true;
  bool scheduledStartSet = false;
  bool scheduledEndSet = false;
  int32_t velocitySource = 0;
  Float3 lastPosition{0.0f, 0.0f, 0.0f};
  uint64_t pauseClock = 0;
  int32_t positionFrames = 0;
  bool paused = true;
  EffectUnit* sourceEffectUnit = nullptr;
  EffectUnit* spatializerUnit = nullptr;
  SpatializerData* spatializerData = nullptr;
  bool upgradedFromOldData = false;

 private:
  template <class Visit>
  void ForEachVoice(Visit visit);
  void InitCurve(AnimationCurve& curve);
  bool ScheduleMainVoice(int32_t kind, double time);
  void ReportWarning(const char* text) const;
};

// The engine's distance-attenuation callback: the emitter's own rolloff for its voices, 1 for others.
float SoundEmitterRolloffCallback(VoiceHandle handle, float distance);
// The engine group of a mixer group asset (the mixer assets install it); null without one.
using MixGroupTargetQuery = MixGroup* (*)(GlobalObjectId groupAsset);
void SetMixGroupTargetQuery(MixGroupTargetQuery query);
// Wakes the mixer chain a mix group asset plays into (the mixer assets install it); nothing without one.
using MixGroupWakeCall = void (*)(GlobalObjectId groupAsset);
void SetMixGroupWakeCall(MixGroupWakeCall call);
// Whether a sound asset is fed by a video (the movie player installs it); none without one.
using VideoSourceQuery = bool (*)(const SoundAsset* asset);
void SetVideoSourceQuery(VideoSourceQuery query);

void RegisterSoundEmitterClass();

// Every voice with a proxy: the main voice (main = true), then the one-shots in list order.
template <class Visit>
void SoundEmitter::ForEachVoice(Visit visit) {
  if (VoiceProxy* proxy = mainVoice.Get()) visit(*proxy, true);
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr; node = NextOneShot(node)) {
    if (VoiceProxy* proxy = node->voice.Get()) visit(*proxy, false);
  }
}
