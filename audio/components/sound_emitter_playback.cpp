// The emitter's playback: starting, pausing, scheduling and stopping its voices, the one-shot list,
// and the routing of its two groups, filter units and spatializer into the mixing graph.
#include <new>

#include "audio/components/audio_filters.h"
#include "audio/components/script_audio_filter.h"
#include "audio/components/sound_emitter.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_type.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_handle.h"
#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "scripting/components/script_component.h"

namespace {

// Null until a setter below installs it. RoutingTarget then falls back to the manager's own
// groups, and Play skips the wake step.
MixGroupTargetQuery gMixGroupTarget = nullptr;
MixGroupWakeCall gMixGroupWake = nullptr;

// Gives null when audio is switched off or the engine is missing, so a caller can use GetEngine()
// without further checks. Methods that have work to do without an engine, such as Stop and
// UpdatePauseState, ask GetAudioSystemManager directly and test for null themselves.
AudioSystemManager* RunningManager() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && !manager->disableAudio && manager->GetEngine() != nullptr ? manager : nullptr;
}

// Logs a failed engine call and lets the caller carry on, so one failed step does not keep the
// rest of a teardown or rewiring from running.
void ReportResult(int32_t result, const char* call) {
  if (result != kAudioOk) ENGINE_ERROR("%s failed: %s", call, GetAudioResultText(result));
}

}  // namespace

void SetMixGroupTargetQuery(MixGroupTargetQuery query) { gMixGroupTarget = query; }
void SetMixGroupWakeCall(MixGroupWakeCall call) { gMixGroupWake = call; }

// Prepares the main voice and hands it to the manager's scheduled list with the delay in seconds;
// a new voice gets no UpdatePauseState call here. The steps depend on their order: groups first,
// because the voice is put into voiceGroup, then the asset's data, then the voice, then its
// properties and start position. One-shot voices already sounding are left alone.
void SoundEmitter::Play(double delay) {
  AudioSystemManager* manager = RunningManager();
  if (manager == nullptr) return;
  if (!IsActiveAndEnabled()) {
    ReportWarning("Cannot play a sound emitter that is disabled or on an inactive entity");
    return;
  }
  AssertAudioMainThread("SoundEmitter::Play");
  // Creates the groups on the first play; later calls find them and refresh only the routing, the
  // spatializer and the 3D state.
  EnsureAudioResources();
  // A suspended mixer the output plays into must run before the voice starts.
  if (outputMixGroup != 0 && gMixGroupWake != nullptr) gMixGroupWake(outputMixGroup);
  SoundAsset* asset = ResolveSound();
  if (asset != nullptr && !asset->IsReadyToPlay()) asset->LoadAudioData();
  if (VoiceProxy* proxy = mainVoice.Get()) {
    proxy->SetMixGroup(voiceGroup);
    // This path ends before scheduling, so the delay argument has no effect on a resumed voice. If
    // the manager itself is paused, UpdatePauseState keeps the voice paused even though the
    // emitter's own flag is cleared.
    if (proxy->paused) {
      // A paused voice resumes.
      ApplyAllProperties();
      paused = false;
      UpdatePauseState();
      return;
    }
    // A main voice that is not paused is restarted: it is stopped and its reference released, so
    // the block below makes a new one. Passing false keeps the one-shots.
    Stop(false);
  }
  VideoAudioSource* feedingMovie = nullptr;
  if (mainVoice.Get() == nullptr) {
    // Without a sound asset, a script filter can act as the generator. Only the first unit in
    // component order is tried; if it does not lead back to a script filter, the emitter warns and
    // plays nothing.
    if (asset == nullptr) {
      DynamicArray<EffectUnit*> units{nullptr, 1, 0, 0};
      CollectEffectUnits(units, true);
      ScriptAudioFilter* filter = nullptr;
      if (units.size > 0) {
        void* userData = nullptr;
        CHECK_AUDIO_CALL(AudioApi::EffectUnitGetUserData(units.data[0], &userData));
        filter = ScriptAudioFilter::FromUserData(userData);
      }
      EffectUnit* unit = units.size > 0 ? units.data[0] : nullptr;
      units.FreeStorage();
      if (filter == nullptr) {
        ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                        "The sound emitter on \"%s\" has no sound and no script filter to play",
                        GetOwner() != nullptr ? GetName() : "");
        return;
      }
      filter->playingEmitter = this;
      // Must be set before ConnectEffects runs further down. That method skips this unit;
      // otherwise it would pull the unit back into effectGroup although it is being played as a
      // voice.
      sourceEffectUnit = unit;
      // The unit may still sit in effectGroup from earlier wiring, so it is taken out before it is
      // played as a source in its own right.
      CHECK_AUDIO_CALL(AudioApi::EffectUnitRemove(unit));
      VoiceHandle voice = 0;
      const int32_t result = AudioApi::EnginePlayEffectUnit(manager->GetEngine(), -1, unit, true, &voice);
      if (result == kAudioNoFreeSlot) {
        ReportWarning("The engine refused to play the script filter");
        return;
      }
      if (result != kAudioOk) {
        ENGINE_ERROR("Playing a script filter failed: %s", GetAudioResultText(result));
        return;
      }
      CHECK_AUDIO_CALL(AudioApi::VoiceSetMode(voice, 0x52));
      int32_t rate = 0;
      AudioApi::EngineGetMixFormat(manager->GetEngine(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
      // The filter generates samples at the mixer's output rate, so its voice gets that rate as
      // its base frequency.
      CHECK_AUDIO_CALL(AudioApi::VoiceSetFrequency(voice, static_cast<float>(rate)));
      auto* proxy = new (std::nothrow) VoiceProxy(SoundHandle(), true);
      if (proxy == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory for the voice of a script filter");
        // Without a proxy nothing would hold this voice or stop it later, so it is stopped at
        // once.
        CHECK_AUDIO_CALL(AudioApi::VoiceStop(voice));
        return;
      }
      mainVoice = VoiceProxyReference(proxy);
      proxy->AttachVoice(voice);
      proxy->emitter = this;
    } else {
      if (VoiceProxy* proxy = asset->CreateVoice(true, 0, 0)) {
        mainVoice = VoiceProxyReference(proxy);
        asset->playCount.fetch_add(1);
        proxy->emitter = this;
      }
      // A movie's sound: each play reads the player afresh through a sound of its own, and the
      // player keeps that voice so that its clock follows what is heard.
      if (VideoAudioSource* video = asset->GetVideoSourceQuiet()) {
        // The voice made just above is dropped in favour of one from the movie's own sound. If
        // that sound is empty or yields no voice, mainVoice stays empty and the block at the end
        // of Play schedules nothing.
        if (VoiceProxy* made = mainVoice.Get()) made->Stop();
        mainVoice.Release();
        SoundHandle fed = asset->ResolveResource();
        if (!fed.IsEmpty()) {
          if (VoiceProxy* proxy = fed.CreateVoice(0, 0)) {
            proxy->SetPaused(paused);
            mainVoice = VoiceProxyReference(proxy);
            proxy->emitter = this;
            feedingMovie = video;
          }
        }
      }
    }
  }
  if (VoiceProxy* proxy = mainVoice.Get()) {
    proxy->SetMixGroup(voiceGroup);
    ConnectEffects();
    ApplyAllProperties();
    // The movie hands its own loop flag to the voice it is given: after the emitter's settings, so
    // that a loop set on the movie before playback is the one that holds.
    if (feedingMovie != nullptr) feedingMovie->SetVoice(proxy->GetWeakSelf());
    paused = false;
    // Applies the stored start position, so a SetTime or SetPositionFrames made while no voice
    // existed takes effect now.
    proxy->SetPositionSamples(positionFrames);
    // Stored before the emitter is registered, because GetScheduledStartTime returns this field to
    // whoever reads the schedule.
    scheduledDelay = delay;
    manager->AddScheduledEmitter(this);
  }
}

// Plays the asset on a voice of its own beside the main voice, so calls can overlap. The node is
// allocated before the voice: if memory runs out there is no voice to undo, and if the voice
// cannot be made only the node has to be freed.
void SoundEmitter::PlayTransient(SoundAsset* asset, float volumeScale) {
  AudioSystemManager* manager = RunningManager();
  if (manager == nullptr) return;
  if (!IsActiveAndEnabled()) {
    ReportWarning("Cannot play a sound emitter that is disabled or on an inactive entity");
    return;
  }
  if (asset == nullptr) return;
  AssertAudioMainThread("SoundEmitter::PlayTransient");
  EnsureAudioResources();
  if (!asset->IsReadyToPlay()) asset->LoadAudioData();
  void* memory = AllocateTagged(sizeof(OneShotVoiceNode), 16, kOneShotNodeTag, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a one-shot voice; the sound is not played");
    return;
  }
  auto* node = new (memory) OneShotVoiceNode();
  node->owner = node;
  VoiceProxy* proxy = asset->CreateVoice(true, 0, 0);
  if (proxy == nullptr) {
    node->~OneShotVoiceNode();
    FreeTagged(node, kOneShotNodeTag);
    return;
  }
  node->voice = VoiceProxyReference(proxy);
  asset->playCount.fetch_add(1);
  // The scale is kept on this proxy and not in the emitter's volume, so the other voices keep
  // their level.
  proxy->useExtraVolume = true;
  proxy->extraVolume = volumeScale;
  proxy->ApplyVolume();
  proxy->SetLoop(false);
  proxy->emitter = this;
  ConnectEffects();
  if (voiceGroup != nullptr) proxy->SetMixGroup(voiceGroup);
  // Places the voice at the entity before it is unpaused below, so it does not begin at some other
  // position.
  if (const TransformComponent* transform = GetTransformOfEntity(GetOwner())) {
    const Float3 position = transform->GetWorldPosition();
    proxy->Set3DAttributes(&position, nullptr);
  }
  // Appends at the tail of the ring, which keeps the list in start order. This relies on the head
  // of an empty ring pointing to itself: the first node then gets the head as both neighbours.
  node->previous = oneShotVoices.previous;
  node->next = &oneShotVoices;
  oneShotVoices.previous->next = node;
  oneShotVoices.previous = node;
  // The copy holds a count of its own, so the reference stays valid for UpdateVoice3D even if the
  // node leaves the ring during ApplyAllProperties.
  const VoiceProxyReference reference = node->voice;
  ApplyAllProperties();
  UpdateVoice3D(reference);
  manager->AddActiveEmitter(this);
  // The pause flag belongs to the whole emitter. Clearing it for the one-shot also resumes a main
  // voice that Pause had stopped, since UpdatePauseState goes through all voices.
  paused = false;
  UpdatePauseState();
}

// Ends the main voice and, if asked, the one-shots. Shared things, meaning the filter wiring and
// the emitter's place in the manager, are given up only once no one-shot is left. It also works
// when there is nothing to stop.
void SoundEmitter::Stop(bool stopOneShots) {
  scheduledStartSet = scheduledEndSet = false;
  if (VoiceProxy* proxy = mainVoice.Get()) {
    AssertAudioMainThread("SoundEmitter::Stop");
    // The link to the emitter is cut before the voice stops, and the reference is released here
    // directly instead of through DetachVoiceProxy.
    proxy->emitter = nullptr;
    proxy->Stop();
  }
  mainVoice.Release();
  if (stopOneShots && FirstOneShot() != nullptr) {
    // Stopping detaches the nodes, so the references are taken first (each once).
    DynamicArray<VoiceProxyRef*> references{nullptr, 1, 0, 0};
    for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr; node = NextOneShot(node)) {
      VoiceProxyRef* ref = node->voice.Object();
      bool seen = ref == nullptr;
      for (size_t i = 0; !seen && i < references.size; ++i) seen = references.data[i] == ref;
      if (seen) continue;
      if (references.PushBack(ref) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory to stop an emitter's one-shot voices; some play on");
        break;
      }
      // Stopping a proxy can free its node, and the node's destructor drops its count. This extra
      // count keeps the reference object usable until ReleaseOwn at the end of the loop below.
      ref->AddReference();
    }
    for (size_t i = 0; i < references.size; ++i) {
      if (VoiceProxy* proxy = references.data[i]->proxy) {
        proxy->Stop();
      } else {
        // The proxy is already gone and cannot report its end, so its node is taken out of the
        // ring by hand.
        DetachVoiceProxy(references.data[i]);
      }
      references.data[i]->ReleaseOwn();
    }
    references.FreeStorage();
  }
  // Undoes the script-filter start in Play: the unit leaves the graph and the filter forgets this
  // emitter. With the field cleared, ConnectEffects treats the unit as an ordinary filter again.
  if (sourceEffectUnit != nullptr) {
    ReportResult(AudioApi::EffectUnitRemove(sourceEffectUnit), "EffectUnitRemove");
    void* userData = nullptr;
    AudioApi::EffectUnitGetUserData(sourceEffectUnit, &userData);
    if (ScriptAudioFilter* filter = ScriptAudioFilter::FromUserData(userData)) filter->playingEmitter = nullptr;
    sourceEffectUnit = nullptr;
  }
  // Remaining one-shots still play through the filters and need the manager's updates, so both
  // stay until the list is empty. The units are collected with false, so that stopping does not
  // create script filter units just to remove them.
  if (FirstOneShot() == nullptr) {
    DynamicArray<EffectUnit*> units{nullptr, 1, 0, 0};
    CollectEffectUnits(units, false);
    for (size_t i = 0; i < units.size; ++i) ReportResult(AudioApi::EffectUnitRemove(units.data[i]), "EffectUnitRemove");
    units.FreeStorage();
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->RemoveEmitter(this);
  }
}

// Only the flag is changed here; UpdatePauseState combines it with the manager's pause and passes
// the result to the voices.
void SoundEmitter::Pause() {
  paused = true;
  UpdatePauseState();
}

void SoundEmitter::Unpause() {
  paused = false;
  UpdatePauseState();
}

// Compares the shared reference object and not the proxy, so a match is found even when the proxy
// pointer is already null. For the main voice only the schedule entry is removed: one-shots may
// still need the emitter in the active list.
void SoundEmitter::DetachVoiceProxy(VoiceProxyRef* reference) {
  if (reference == mainVoice.Object()) {
    mainVoice.ClearProxy();
    mainVoice.Release();
    scheduledStartSet = scheduledEndSet = false;
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->UnscheduleEmitter(this);
    return;
  }
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr;) {
    // Read before the node may be freed below.
    OneShotVoiceNode* next = NextOneShot(node);
    if (node->voice.Object() == reference) {
      node->previous->next = node->next;
      node->next->previous = node->previous;
      node->~OneShotVoiceNode();
      FreeTagged(node, kOneShotNodeTag);
    }
    node = next;
  }
}

// Kind 1 (start) or 2 (end) of the main voice at an audio time: the mix-clock position of the time
// plus the frames mixed while paused.
bool SoundEmitter::ScheduleMainVoice(int32_t kind, double time) {
  VoiceProxy* proxy = mainVoice.Get();
  AudioSystemManager* manager = RunningManager();
  if (proxy == nullptr || manager == nullptr) return false;
  int32_t rate = 0;
  AudioApi::EngineGetMixFormat(manager->GetEngine(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  // At 48000 Hz a time of 2.5 s gives frame 120000; with 4800 paused frames the target is 124800.
  // The 64-bit position is then handed over as two 32-bit halves, here 0 and 124800.
  const uint64_t position = static_cast<uint64_t>(static_cast<int64_t>(rate * time)) + manager->pausedFrames;
  proxy->SetDelay(kind, static_cast<uint32_t>(position >> 32), static_cast<uint32_t>(position));
  return true;
}

void SoundEmitter::ScheduleStartAt(double time) {
  // The flag is set only when a voice took the time. Without a main voice or a running engine the
  // request is dropped, not kept for a later Play.
  if (ScheduleMainVoice(1, time)) scheduledStartSet = true;
}

void SoundEmitter::ScheduleEndAt(double time) {
  if (ScheduleMainVoice(2, time)) scheduledEndSet = true;
}

// A voice is paused if either the emitter or the manager is. Call it after any change to one of
// the two. It also measures how long the manager's pause lasted, so that scheduled times can be
// moved by that amount.
void SoundEmitter::UpdatePauseState() {
  AudioSystemManager* manager = GetAudioSystemManager();
  const bool managerPaused = manager != nullptr && manager->IsPaused(listenerPauseExempt);
  if (managerPaused) {
    // Zero means no manager pause is being timed. The clock is taken on the first paused call
    // only; repeated calls must not move the start of the pause.
    if (pauseClock == 0) pauseClock = manager->GetMixClock();
  } else if (pauseClock != 0) {
    // The mix clock runs on during the pause, so set times are moved before the voices resume.
    // Paused at frame 50000 and resumed at 74000, a start set for 96000 moves by 24000 to 120000.
    // The emitter's own pause does not shift them.
    if ((scheduledStartSet || scheduledEndSet) && manager != nullptr) ShiftScheduledTimes(manager->GetMixClock() - pauseClock);
    pauseClock = 0;
  }
  const bool pausedNow = paused || managerPaused;
  ForEachVoice([&](VoiceProxy& proxy, bool) {
    AssertAudioMainThread("SoundEmitter::UpdatePauseState");
    proxy.paused = pausedNow;
    proxy.ApplyPaused();
  });
  UpdateEffectActivity(false);
}

void SoundEmitter::ShiftScheduledTimes(uint64_t delta) {
  VoiceProxy* proxy = mainVoice.Get();
  if (proxy == nullptr) return;
  for (int32_t kind = 1; kind <= 2; ++kind) {
    // Moves only times that were really set; the proxy's other delay is left as it is.
    if ((kind == 1 && !scheduledStartSet) || (kind == 2 && !scheduledEndSet)) continue;
    uint32_t high = 0;
    uint32_t low = 0;
    proxy->GetDelay(kind, &high, &low);
    // The halves are joined before adding so that a carry reaches the high word: high 0, low
    // 0xFFFFFFFF plus 1 becomes high 1, low 0.
    const uint64_t sum = ((static_cast<uint64_t>(high) << 32) | low) + delta;
    proxy->SetDelay(kind, static_cast<uint32_t>(sum >> 32), static_cast<uint32_t>(sum));
  }
}

bool SoundEmitter::ScheduledStartPending() const {
  VoiceProxy* proxy = mainVoice.Get();
  AudioSystemManager* manager = GetAudioSystemManager();
  if (!scheduledStartSet || proxy == nullptr || manager == nullptr) return false;
  uint32_t high = 0;
  uint32_t low = 0;
  proxy->GetDelay(1, &high, &low);
  return ((static_cast<uint64_t>(high) << 32) | low) > manager->GetMixClock();
}

// Answers from the widest state to the narrowest: a pending scheduled start, a place in the
// manager's schedule, any one-shot, and last the main voice itself.
bool SoundEmitter::IsPlaying() const {
  AudioSystemManager* manager = GetAudioSystemManager();
  // A pause taken before a scheduled start does not make the emitter stop counting as playing.
  if (paused && ScheduledStartPending()) return true;
  // Covers the time between Play and the actual start, when the engine does not yet report a
  // playing voice.
  if (manager != nullptr && manager->IsEmitterScheduled(this) && !paused) return true;
  if (FirstOneShot() != nullptr && !paused) return true;
  VoiceProxy* proxy = mainVoice.Get();
  if (proxy == nullptr) return false;
  bool playing = false;
  // Without an engine voice, or when the engine cannot answer, the proxy's own inSoundVoices flag
  // decides.
  if (proxy->GetVoice() == 0 || AudioApi::VoiceIsPlaying(proxy->GetVoice(), &playing) != kAudioOk) {
    return proxy->inSoundVoices;
  }
  return playing && !proxy->paused;
}

// True only if no voice is really heard: one non-virtual voice makes the result false. An emitter
// without voices counts as virtual, which UpdateEffectActivity uses to switch its effects off.
bool SoundEmitter::IsVirtual() const {
  bool result = true;
  auto combine = [&](VoiceProxy* proxy) {
    if (proxy == nullptr) return;
    bool isVirtual = true;
    proxy->IsVirtual(&isVirtual);
    result = result && isVirtual;
  };
  combine(mainVoice.Get());
  for (OneShotVoiceNode* node = FirstOneShot(); node != nullptr; node = NextOneShot(node)) combine(node->voice.Get());
  return result;
}

// Prefers the live position of the voice; without a voice, or if the query fails, it gives the
// last position that was set.
int32_t SoundEmitter::GetPositionFrames() const {
  if (VoiceProxy* proxy = mainVoice.Get(); proxy != nullptr && proxy->GetVoice() != 0) {
    uint32_t frames = 0;
    if (AudioApi::VoiceGetPosition(proxy->GetVoice(), &frames, 2) == kAudioOk) return static_cast<int32_t>(frames);
  }
  return positionFrames;
}

void SoundEmitter::SetPositionFrames(int32_t frames) {
  if (VoiceProxy* proxy = mainVoice.Get()) proxy->SetPositionSamples(frames);
  // Kept as well as applied, because the next Play starts its new voice from this field.
  positionFrames = frames;
}

// With a main voice the engine's milliseconds are used, so 1500 gives 1.5. Without one the stored
// frames are divided by the asset's rate: 22050 frames at 44100 Hz give 0.5. A missing asset or a
// rate of zero gives 0, which also avoids the division.
float SoundEmitter::GetTime() const {
  if (VoiceProxy* proxy = mainVoice.Get()) {
    if (proxy->GetVoice() == 0) return 0.0f;
    uint32_t milliseconds = 0;
    if (AudioApi::VoiceGetPosition(proxy->GetVoice(), &milliseconds, 1) != kAudioOk) return 0.0f;
    return static_cast<float>(static_cast<double>(milliseconds) * 0.001);
  }
  SoundAsset* asset = ResolveSound();
  if (asset == nullptr) return 0.0f;
  const uint32_t frequency = static_cast<uint32_t>(asset->GetFrequency());
  if (frequency == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(static_cast<uint32_t>(positionFrames)) / frequency);
}

void SoundEmitter::SetTime(float seconds) {
  SoundAsset* asset = ResolveSound();
  if (asset == nullptr) {
    positionFrames = 0;
    return;
  }
  // Fractions of a frame are cut off: 1.5 s at 44100 Hz is frame 66150.
  const int32_t frames = static_cast<int32_t>(static_cast<double>(static_cast<uint32_t>(asset->GetFrequency())) * seconds);
  if (VoiceProxy* proxy = mainVoice.Get()) proxy->SetPositionSamples(frames);
  positionFrames = frames;
}

// When the manager does not bypass effects of virtual voices, the state does not depend on
// audibility, so it is written only on a forced call. Otherwise each call works it out anew from
// IsVirtual.
void SoundEmitter::UpdateEffectActivity(bool force) {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return;
  bool active = true;
  if (!manager->bypassEffectsOfVirtualVoices) {
    if (!force) return;
  } else {
    active = !IsVirtual();
  }
  if (spatializerUnit != nullptr) CHECK_AUDIO_CALL(AudioApi::EffectUnitSetActive(spatializerUnit, active));
  // bypassEffects switches off the filters but not the spatializer, which was set above from
  // audibility alone.
  const bool filterActive = active && !bypassEffects;
  Entity* entity = GetOwner();
  if (entity == nullptr) return;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component == nullptr || !IsA(component, &AudioFilterBase::typeInfo)) continue;
    if (EffectUnit* unit = static_cast<AudioFilterBase*>(component)->GetEffectUnit()) {
      CHECK_AUDIO_CALL(AudioApi::EffectUnitSetActive(unit, filterActive));
    }
  }
}

// Can be called repeatedly: it makes only what is missing, releases a spatializer that is no
// longer wanted, then refreshes routing and 3D state. It does not call ApplyAllProperties, which
// may call it, so the two cannot loop.
void SoundEmitter::EnsureAudioResources() {
  AudioSystemManager* manager = RunningManager();
  if (manager == nullptr) return;
  if (voiceGroup == nullptr) {
    CHECK_AUDIO_CALL(AudioApi::EngineCreateMixGroup(manager->GetEngine(), kEmitterVoiceGroupName, &voiceGroup));
  }
  if (effectGroup == nullptr) {
    CHECK_AUDIO_CALL(AudioApi::EngineCreateMixGroup(manager->GetEngine(), kEmitterEffectGroupName, &effectGroup));
  }
  if (spatialize && spatializerUnit == nullptr && manager->HasSpatializerPlugin()) {
    EffectPluginHandle* definition = manager->FindSpatializerDefinition();
    if (definition == nullptr) {
      ReportWarning("No spatializer plug-in matches the audio settings; the emitter plays unspatialized");
    } else if ((spatializerUnit = definition->CreateUnit(manager->GetEngine(), nullptr, nullptr, &spatializerData)) ==
               nullptr) {
      spatializerData = nullptr;
      ReportWarning("The spatializer could not be made; the emitter plays unspatialized");
    } else {
      // A new unit belongs to no group yet; this puts it into the graph.
      ConnectEffects();
    }
  }
  if (!spatialize) {
    spatializerData = nullptr;
    if (spatializerUnit != nullptr) {
      CHECK_AUDIO_CALL(AudioApi::EffectUnitRelease(spatializerUnit));
      spatializerUnit = nullptr;
    }
  }
  RouteGroups();
  UpdateVoices3D();
}

// An output mix group that resolves to an engine group wins over the two listener flags. Otherwise
// the flags choose one of four manager groups: with skipListenerEffects set and
// listenerVolumeExempt clear, the result is unfilteredVolumeGroup.
MixGroup* SoundEmitter::RoutingTarget() const {
  if (outputMixGroup != 0 && gMixGroupTarget != nullptr) {
    if (MixGroup* target = gMixGroupTarget(outputMixGroup)) return target;
  }
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return nullptr;
  if (!skipListenerEffects) return listenerVolumeExempt ? manager->filteredGroup : manager->filteredVolumeGroup;
  return listenerVolumeExempt ? manager->unfilteredGroup : manager->unfilteredVolumeGroup;
}

// Normally the voices run through voiceGroup, then effectGroup, then the target. With
// bypassEffects voiceGroup goes straight to the target, while effectGroup stays attached for a
// later switch back. Parents are compared first so that a group is moved only when its route
// changes.
void SoundEmitter::RouteGroups() {
  if (voiceGroup == nullptr || effectGroup == nullptr) return;
  MixGroup* target = RoutingTarget();
  if (target == nullptr) return;
  MixGroup* parent = nullptr;
  AudioApi::MixGroupGetParent(voiceGroup, &parent);
  if (bypassEffects) {
    if (parent != target) CHECK_AUDIO_CALL(AudioApi::MixGroupAddGroup(target, voiceGroup));
  } else if (parent != effectGroup) {
    CHECK_AUDIO_CALL(AudioApi::MixGroupAddGroup(effectGroup, voiceGroup));
  }
  // Cleared so that a failed query cannot leave the voice group's parent here as the answer for
  // effectGroup.
  parent = nullptr;
  AudioApi::MixGroupGetParent(effectGroup, &parent);
  if (parent != target) CHECK_AUDIO_CALL(AudioApi::MixGroupAddGroup(target, effectGroup));
  ConnectEffects();
  UpdateEffectActivity(false);
}

// Removes and re-adds each unit so that the chain follows the current component order, even after
// a filter was added in between. The spatializer is added after the filters.
void SoundEmitter::ConnectEffects() {
  if (effectGroup == nullptr) return;
  DynamicArray<EffectUnit*> units{nullptr, 1, 0, 0};
  CollectEffectUnits(units, true);
  for (size_t i = 0; i < units.size; ++i) {
    if (units.data[i] == sourceEffectUnit) continue;
    ReportResult(AudioApi::EffectUnitRemove(units.data[i]), "EffectUnitRemove");
    ReportResult(AudioApi::MixGroupAddEffectUnit(effectGroup, units.data[i], nullptr), "MixGroupAddEffectUnit");
  }
  units.FreeStorage();
  if (spatializerUnit != nullptr) {
    ReportResult(AudioApi::EffectUnitRemove(spatializerUnit), "EffectUnitRemove");
    // Under bypassEffects the voices do not pass through effectGroup, so a spatializer there would
    // get no input. It then goes into voiceGroup whatever spatializeAfterEffects says.
    MixGroup* group = spatializeAfterEffects && !bypassEffects ? effectGroup : voiceGroup;
    if (group != nullptr) ReportResult(AudioApi::MixGroupAddEffectUnit(group, spatializerUnit, nullptr), "MixGroupAddEffectUnit");
  }
}

// Passes the stored values through the setters again, so that a new voice gets the same state as
// those already playing. Routing comes first.
void SoundEmitter::ApplyAllProperties() {
  RouteGroups();
  SetDopplerLevel(dopplerLevel);
  SetPitch(pitch);
  SetPriority(priority);
  SetMinDistance(minDistance);
  SetMaxDistance(maxDistance);
  // Clamped here because pan is written back directly, not through its setter: 1.5 becomes 1.
  pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  UpdateVoices3D();
  SetVolume(volume);
  SetLoop(loop);
  SetMute(mute);
  // True when a spatializer is wanted but missing, or present but no longer wanted;
  // EnsureAudioResources handles both.
  if (spatialize != (spatializerUnit != nullptr)) EnsureAudioResources();
  Refresh3DSettings();
}

// Tears down from the inside out: voices first, then the filter units and the spatializer that sit
// in the groups, and the groups last. The cleared pointers let EnsureAudioResources build
// everything again on the next play.
void SoundEmitter::ReleaseAudioResources() {
  Stop(true);
  if (Entity* entity = GetOwner()) {
    for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
      Component* component = entity->GetComponentAt(i);
      if (component == nullptr) continue;
      if (IsA(component, &AudioFilterBase::typeInfo)) {
        static_cast<AudioFilterBase*>(component)->ReleaseEffectUnit();
      } else if (IsA(component, &ScriptComponent::typeInfo)) {
        if (auto* filter = static_cast<ScriptAudioFilter*>(static_cast<ScriptComponent*>(component)->GetAudioFilter())) {
          filter->ReleaseEffectUnit();
        }
      }
    }
  }
  // CreateUnit hands out this data together with the unit, so the pointer is dropped before the
  // unit is released.
  spatializerData = nullptr;
  if (spatializerUnit != nullptr) {
    CHECK_AUDIO_CALL(AudioApi::EffectUnitRelease(spatializerUnit));
    spatializerUnit = nullptr;
  }
  if (voiceGroup != nullptr) ReportResult(AudioApi::MixGroupRelease(voiceGroup), "MixGroupRelease");
  if (effectGroup != nullptr) ReportResult(AudioApi::MixGroupRelease(effectGroup), "MixGroupRelease");
  voiceGroup = effectGroup = nullptr;
}

bool SoundEmitter::CollectEffectUnits(DynamicArray<EffectUnit*>& out, bool createScriptFilters) {
  Entity* entity = GetOwner();
  if (entity == nullptr) return false;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component == nullptr) continue;
    EffectUnit* unit = nullptr;
    if (IsA(component, &AudioFilterBase::typeInfo)) {
      unit = static_cast<AudioFilterBase*>(component)->GetEffectUnit();
    } else if (IsA(component, &ScriptComponent::typeInfo)) {
      auto* script = static_cast<ScriptComponent*>(component);
      // GetOrCreateFilterUnit may make a unit, which wiring and playing need; PeekFilterUnit
      // serves callers that only want what already exists.
      unit = createScriptFilters ? script->GetOrCreateFilterUnit() : script->PeekFilterUnit();
    }
    if (unit != nullptr && out.PushBack(unit) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to list an emitter's filter units");
      // The list keeps the units found so far, and the caller works with that shorter list.
      break;
    }
  }
  return out.size > 0;
}

// Runs the full rewiring whatever component was added, since the message arguments are not looked
// at; a new filter thus takes its place in the chain while sounds are playing.
void SoundEmitter::OnComponentAdded(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<SoundEmitter*>(static_cast<Component*>(receiver))->ConnectEffects();
}

// Gives false without a spatializer unit or when the engine refuses. The value goes to the unit
// alone and is not stored in the emitter, so it has to be set again after the unit is released and
// remade.
bool SoundEmitter::SetSpatializerParameter(int32_t index, float value) {
  return spatializerUnit != nullptr && AudioApi::EffectUnitSetParameter(spatializerUnit, index, value) == kAudioOk;
}

bool SoundEmitter::GetSpatializerParameter(int32_t index, float* value) {
  return spatializerUnit != nullptr && AudioApi::EffectUnitGetParameter(spatializerUnit, index, value) == kAudioOk;
}
