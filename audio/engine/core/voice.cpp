/*
 * Runs a voice, which plays one sound or one effect unit through one or more channels and passes
 * its volume, frequency, levels, pause and loop state on to them. A play binds the source to the
 * channels, marks the voice as starting and paused, starts the channels, then unpauses; that last
 * step ends the starting state and ranks the voice in the priority list. Updates then run the end
 * delay, 3D state, markers and channels. A swap to other channels saves the state with GetInfo,
 * stops, plays again without resetting and restores. Callbacks run in the middle of several
 * methods and may stop or restart the voice.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/ring_stream_sound.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_channel.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/mixer_constants.h"

namespace {

constexpr float kMaxSpeakerLevel = 1000.0f;
constexpr float kAudibilityKeyScale = 1000.0f;
constexpr uint32_t kSoundModelBits = 0x4700000;
// Maps a draw of 0..32767 to -1..1: 0 gives -1 and 32767 gives 1.
constexpr float kRandomScale = 2.0f / 32767.0f;
constexpr float kRandomOffset = 1.0f;
constexpr uint32_t kRandomMultiplier = 214013u;
constexpr uint32_t kRandomIncrement = 2531011u;
constexpr uint32_t kSpeakerMaskUsed = 0xFFFFF;
// Mask bit for each speaker level in order; the last two levels use 0x200 and 0x400, so the bit is
// not simply 1 shifted by the index.
constexpr uint32_t kSpeakerMaskBits[kVoiceSpeakerLevels] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x200, 0x400};
constexpr uint32_t kEffectUnitChannelMode = 0x48;
// State that a play with reset clears. A channel swap binds without reset, so these flags survive
// it.
constexpr uint32_t kBindResetFlags = kVoicePaused | kVoiceMuted | kVoiceEffectivelyMuted | kVoiceVirtualRequested |
                                     kVoiceClockPaused;

// A value spread over -1..1 from the process-wide state.
float NextVariation() {
  // A linear congruential step on state shared by the process, so each draw moves the sequence for
  // the other voices too. The result takes 15 bits from the upper half, since the low bits of such
  // a generator repeat quickly.
  uint32_t& state = GetAudioProcessState().randomState;
  state = state * kRandomMultiplier + kRandomIncrement;
  return static_cast<float>((state >> 16) & 0x7FFF) * kRandomScale - kRandomOffset;
}

// Lets a loop go on to the remaining channels after one fails and still report the first error.
int32_t KeepFirst(int32_t first, int32_t result) { return first != kAudioOk ? first : result; }

}  // namespace

void Voice::Construct(AudioEngine* owningEngine, int32_t slotIndex) {
  engine = owningEngine;
  slot = slotIndex;
  const uint32_t index = owningEngine != nullptr ? static_cast<uint32_t>(owningEngine->engineIndex) : 0u;
  baseHandle = MakeVoiceHandle(index, static_cast<uint32_t>(slotIndex), 1);
  currentHandle = baseHandle;
  // Three nodes let one voice sit in the free, priority and limit group lists at the same time;
  // the owner is the way back from a node to its voice.
  freeNode.owner = this;
  priorityNode.owner = this;
  limitNode.owner = this;
  Reset();
}

// Leaves the engine, slot, handles and list links alone. A key of -1 means not ranked: computed
// keys start at 1000 for priority 0, so the first comparison in UpdatePriorityKey finds a
// difference.
void Voice::Reset() {
  for (VoiceChannel*& channel : channels) channel = nullptr;
  channelCount = 1;
  volume = 1.0f;
  limitFade = 1.0f;
  limitFadeTarget = 1.0f;
  priority = kVoiceDefaultPriority;
  priorityKey = -1;
  limitKey = -1;
  frequency = kDefaultUnitFrequency;
  pan = 0.0f;
  for (float& level : speakerLevels) level = 1.0f;
  for (float& gain : inputGains) gain = 1.0f;
  levelMode = kVoiceLevelsByPan;
  voiceFlags = 0;
  endDelayMs = 0;
  for (uint64_t& clock : delayClocks) clock = 0;
  levelMatrix = nullptr;
  minDistance = 1.0f;
  maxDistance = kSoundDefaultMaxDistance;
  for (int32_t i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
  occlusion = 0.0f;
  callback = nullptr;
  syncCursor = nullptr;
}

void Voice::AdvanceHandle(bool fromCurrent) {
  // With fromCurrent the base follows the renewed handle; without it the base stays and the
  // current handle is derived from it again.
  currentHandle = RenewVoiceHandle(fromCurrent ? currentHandle : baseHandle);
  if (fromCurrent) baseHandle = currentHandle;
}

SoundResource* Voice::CurrentSound() const {
  if (channels[0] == nullptr || channels[0]->sound == nullptr) return nullptr;
  SoundResource* sound = channels[0]->sound;
  // When the channel plays one part of a split sound, the parent is returned, so callers see the
  // sound that was asked for and not the part.
  return sound->parent != nullptr && sound->parent->kind == kSoundKindParentOfParts ? sound->parent : sound;
}

float Voice::GetAudibility(bool includeFade) const {
  if ((voiceFlags & kVoiceEffectivelyMuted) != 0) return 0.0f;
  const MixGroup* group = Group();
  const float g1 = group != nullptr ? group->EffectiveVolume() : 1.0f;
  const float g2 = group != nullptr ? group->EffectiveGain() : 1.0f;
  const float fade = includeFade ? limitFade : 1.0f;
  if ((mode & kSound3D) == 0) return fade * g2 * volume * g1;
  const float l = panLevel3D;
  // Blends each 3D gain with full level by the pan level. At l = 0.5 a distance gain of 0.2 counts
  // as 0.6; at l = 0 it counts as 1 and distance has no effect.
  auto soft = [l](float x) { return (1.0f - l) + l * x; };
  return g1 * g2 * fade * volume * soft(distanceGain) * soft(coneGain) * soft(1.0f - occlusion);
}

// Ranks the voice for stealing and may also turn it virtual. The engine's list uses the audibility
// with the limit fade and the limit group's list the one without it, so a fade in progress does
// not change the voice's rank within its group.
void Voice::UpdatePriorityKey() {
  // A starting voice is not ranked yet; SetPaused clears the flag and calls this again once the
  // start is complete.
  if ((voiceFlags & (kVoiceStarting | kVoiceModuleOwned)) != 0 || engine == nullptr || !Bound()) return;
  const float a = GetAudibility(false);
  const float b = limitFade * a;
  if ((engine->initFlags & kAudioInitVirtualByAudibility) != 0) {
    const MixGroup* group = Group();
    const float directPath = (1.0f - occlusion) * (group != nullptr ? group->DirectFactor() : 1.0f);
    const float reverbPath = (1.0f - reverbOcclusion) * (group != nullptr ? group->ReverbFactor() : 1.0f);
    // A voice heard only through its reverb stays real, and so does a priority-0 stream or unit.
    const SoundResource* sound = CurrentSound();
    const bool keptReal = (directPath == 0.0f && reverbPath > 0.0f) ||
                          (priority == 0 && (sound == nullptr || (sound->mode & kSoundStreamMode) != 0));
    // This can swap the channels, which stops and replays the voice within the call. Channel and
    // sound pointers read earlier must not be relied on afterwards, hence the second CurrentSound
    // below.
    SetVirtual(b <= engine->virtualThreshold && !keptReal);
  }
  // Quieter voices sort behind louder ones of the same priority, so the steal order's tail holds
  // the least important and least audible voices.
  auto key = [this](float audible) {
    // Clamping keeps the quiet part within 0..1000, so priorities cannot overlap: priority 10 ends
    // at 10010 + 1000 + 1000 = 12010 and priority 11 starts at 12011. At priority 10 an audibility
    // of 0.25 gives 10010 + 750 + 1000 = 11760.
    const float quiet = 1.0f - std::min(1.0f, std::max(0.0f, audible));
    return priority * 1001 + static_cast<int32_t>(quiet * kAudibilityKeyScale) + 1000;
  };
  const int32_t first = key(b), second = key(a);
  // Sorting walks the list, so it is skipped while the key is unchanged. A node that points to
  // itself is in no list and is inserted whatever its key.
  if (first != priorityKey || priorityNode.next == &priorityNode) {
    priorityKey = first;
    AudioList::Unlink(&priorityNode);
    priorityNode.owner = this;
    AudioList::InsertSorted(&priorityNode, engine->priorityVoices.next, &engine->priorityVoices,
                            static_cast<uint32_t>(priorityKey));
  }
  SoundResource* sound = CurrentSound();
  if (second != limitKey && sound != nullptr && sound->limitGroup != nullptr) {
    limitKey = second;
    AudioList::Unlink(&limitNode);
    limitNode.owner = this;
    AudioList::InsertSorted(&limitNode, sound->limitGroup->voices.next, &sound->limitGroup->voices,
                            static_cast<uint32_t>(limitKey));
  }
}

int32_t Voice::BindSound(SoundResource* sound, bool resetState) {
  if (sound == nullptr) return kAudioInvalidArgument;
  if (sound->partCount != 0 && (sound->parts == nullptr || sound->parts[0] == nullptr ||
                                (sound->partCount > 1 && sound->parts[1] == nullptr)) &&
      sound->kind != kSoundKindParentOfParts)
    return kAudioSubSoundsMissing;
  // Taken for a fresh play. A channel swap passes false, so the voice's gains, delays and 3D
  // settings carry over to the new channels.
  if (resetState) {
    // Joins the master group just when the voice has no group, so one chosen earlier is kept.
    if (Group() == nullptr && engine->masterGroup != nullptr) engine->masterGroup->AddMember(this);
    speakerMode = engine->speakerLayout;
    voiceFlags &= ~kBindResetFlags;
    for (float& gain : inputGains) gain = 1.0f;
    channelGain = 1.0f;
    endDelayMs = 0;
    delayClocks[1] = delayClocks[2] = 0;
    delayClocks[0] = engine->mixClock;
    voiceFlags &= ~kVoice3DChanged;
    distanceGain = coneGain = dopplerFactor = 1.0f;
    occlusion = 0.0f;
    minDistance = sound->minDistance;
    maxDistance = sound->maxDistance;
    coneInside = sound->coneInside;
    coneOutside = sound->coneOutside;
    coneOutsideVolume = sound->coneOutsideVolume;
    rolloffPoints = sound->rolloffPoints;
    rolloffCount = sound->rolloffCount;
    coneDirection[0] = coneDirection[1] = 0.0f;
    coneDirection[2] = 1.0f;
    panLevel3D = 1.0f;
    dopplerLevel = 1.0f;
  }
  // A parent of parts spreads over the channels: with two channels and two parts, channel 0 plays
  // part 0 and channel 1 plays part 1. A voice with one channel is given the parent itself.
  const bool split = sound->kind == kSoundKindParentOfParts && sound->parts != nullptr && channelCount >= 2;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    VoiceChannel* channel = channels[i];
    if (channel == nullptr) return kAudioInvalidHandle;
    SoundResource* played = split && i < sound->partCount ? sound->parts[i] : sound;
    channel->sound = played;
    channel->sourceUnit = nullptr;
    channel->channelIndex = i;
    channel->voice = this;
    channel->mode = played->mode;
    channel->loopStart = played->loopStart;
    channel->loopLength = played->loopLength;
    channel->loopCount = played->loopCount;
    // The mark goes on the part and on its parent, since playing a part uses both.
    played->stateFlags |= kSoundInUse;
    if (played->parent != nullptr) played->parent->stateFlags |= kSoundInUse;
  }
  // The voice's own loop fields come from the sound passed in, even when the channels took theirs
  // from parts. A virtual channel reads the voice's fields.
  loopMode = sound->mode & (kSoundLoopNormal | kSoundLoopBidirectional);
  loopStart = sound->loopStart;
  loopLength = sound->loopLength;
  loopCount = sound->loopCount;
  mode = sound->mode;
  return first;
}

int32_t Voice::BindEffectUnit(EffectUnit* unit, bool resetState) {
  if (unit == nullptr) return kAudioInvalidArgument;
  if (resetState) {
    if (Group() == nullptr && engine->masterGroup != nullptr) engine->masterGroup->AddMember(this);
    speakerMode = engine->speakerLayout;
    voiceFlags &= ~(kBindResetFlags | kVoice3DChanged);
    channelGain = 1.0f;
    endDelayMs = 0;
    delayClocks[1] = delayClocks[2] = 0;
    delayClocks[0] = engine->mixClock;
    // A unit has no sound to supply 3D settings, so fixed values stand in: neutral gains, default
    // distances, a full-circle cone and no rolloff curve.
    distanceGain = coneGain = dopplerFactor = 1.0f;
    minDistance = 1.0f;
    maxDistance = kSoundDefaultMaxDistance;
    coneInside = coneOutside = kSoundFullCircle;
    coneOutsideVolume = 1.0f;
    rolloffPoints = nullptr;
    rolloffCount = 0;
  }
  for (int32_t i = 0; i < channelCount; ++i) {
    VoiceChannel* channel = channels[i];
    if (channel == nullptr) return kAudioInvalidHandle;
    channel->sound = nullptr;
    channel->sourceUnit = unit;
    channel->channelIndex = i;
    channel->voice = this;
    channel->mode = kEffectUnitChannelMode;
    channel->loopStart = channel->loopLength = 0;
    channel->loopCount = -1;
  }
  loopMode = 0;
  loopCount = -1;
  mode = kEffectUnitChannelMode;
  return kAudioOk;
}

// Gives a fresh voice its source's priority, frequency, volume and placement. The values go
// through the voice's setters, so a variation that leaves the allowed range is clamped there.
// Priority is written directly, because ranking waits until the voice stops being marked as
// starting.
int32_t Voice::ApplySoundDefaults(SoundResource* sound, EffectUnit* unit) {
  float hz = kDefaultUnitFrequency, level = 1.0f, place = 0.0f;
  if (sound != nullptr) {
    priority = sound->defaultPriority;
    hz = sound->defaultFrequency;
    level = sound->defaultVolume;
    place = sound->defaultPan;
    // A default of 44100 with a variation of 100 and a draw of -0.5 gives 44050. Testing for a
    // positive variation first avoids using up a draw for nothing.
    if (sound->frequencyVariation > 0.0f) hz += sound->frequencyVariation * NextVariation();
    if (sound->volumeVariation > 0.0f) level += sound->volumeVariation * NextVariation();
    if (sound->panVariation > 0.0f) place += sound->panVariation * NextVariation();
  } else if (unit != nullptr) {
    priority = unit->defaultPriority;
    hz = unit->defaultFrequency;
    level = unit->defaultVolume;
    place = unit->defaultPan;
  }
  int32_t result = SetFrequency(hz);
  result = KeepFirst(result, SetVolume(level, true));
  // A speaker mask replaces the pan: calling SetPan as well would switch the level mode back to
  // pan. Mask 0x3 sets the first two levels to 1 and the rest to 0.
  if (sound != nullptr && (sound->speakerMask & kSpeakerMaskUsed) != 0) {
    float levels[kVoiceSpeakerLevels];
    for (int32_t i = 0; i < kVoiceSpeakerLevels; ++i)
      levels[i] = (sound->speakerMask & kSpeakerMaskBits[i]) != 0 ? 1.0f : 0.0f;
    return KeepFirst(result, SetSpeakerGains(levels));
  }
  return KeepFirst(result, SetPan(place));
}

// Called with resetState for a new play and without it by MoveToChannels, which restores position
// and settings itself. On an early error return after binding, the voice is still bound, starting
// and paused.
int32_t Voice::PlaySound(SoundResource* sound, bool paused, bool resetState, bool startSilent) {
  int32_t result = BindSound(sound, resetState);
  if (result != kAudioOk) return result;
  // While this flag is set, Update and UpdatePriorityKey return at once, so a half-started voice
  // is neither advanced nor swapped to virtual.
  voiceFlags |= kVoiceStarting;
  SetPaused(true);
  if (resetState) {
    // A voice over its limit group's maximum starts at full level and fades out over the group's
    // fade time (the group's update moves it), as a voice that becomes excess later does.
    limitFade = 1.0f;
    limitFadeTarget = startSilent ? 0.0f : 1.0f;
    result = ApplySoundDefaults(sound, nullptr);
    if (result != kAudioOk) return result;
    for (int32_t i = 0; i < channelCount; ++i) channels[i]->SetPosition(0, kAudioUnitSamples);
  }
  for (int32_t i = 0; i < channelCount; ++i) {
    result = channels[i]->Start();
    if (result != kAudioOk) return result;
  }
  voiceFlags &= ~kVoiceEndDelayCounting;
  // Paired with the decrement in Stop; a channel swap goes through both, so the count stays
  // balanced.
  ++sound->playingCount;
  SoundLimitGroup* limits = sound->limitGroup;
  if (limits != nullptr && limits->engine == engine) {
    // The group moves to the front of the engine's active groups. Unlinking first keeps a group
    // that is already there from being linked twice. The lock is released just if it was obtained.
    const bool locked = AudioProcessLock(true) == kAudioOk;
    AudioList::Unlink(&limits->link);
    limits->link.owner = limits;
    AudioList::InsertAfter(&limits->link, &engine->activeLimitGroups);
    if (locked) AudioProcessLock(false);
  }
  if (resetState) {
    if ((sound->mode & kSound3D) != 0) {
      for (int32_t i = 0; i < 3; ++i) {
        // A 3D voice begins at the first listener, at rest, and stays there until a position is
        // set.
        position[i] = engine->listeners[0].position[i];
        velocity[i] = 0.0f;
      }
    }
    // Passes the voice's own mute flag back in, so that flag does not change; the call is made for
    // its other effect, picking up the group's mute.
    if (engine->masterGroup != nullptr && engine->masterGroup->Muted()) SetMute((voiceFlags & kVoiceMuted) != 0);
  }
  syncCursor = nullptr;
  if (sound->markerCount > 0 && !AudioList::IsEmpty(&sound->markers)) {
    // The cursor starts at the first marker in list order, with the last position at 0, so markers
    // near the beginning are still ahead.
    syncCursor = static_cast<SoundMarker*>(sound->markers.next->owner);
    syncLastPosition = 0;
  }
  // Unpausing comes last, as it ends the starting state and ranks the voice. A voice played paused
  // stays in that state until its first unpause.
  return paused ? kAudioOk : SetPaused(false);
}

// Follows PlaySound's order but without its bookkeeping for sounds: no playing count, limit group,
// markers or rewinding.
int32_t Voice::PlayEffectUnit(EffectUnit* unit, bool paused, bool resetState, bool startSilent) {
  int32_t result = BindEffectUnit(unit, resetState);
  if (result != kAudioOk) return result;
  voiceFlags |= kVoiceStarting;
  SetPaused(true);
  limitFade = 1.0f;
  limitFadeTarget = startSilent ? 0.0f : 1.0f;
  if (resetState) {
    result = ApplySoundDefaults(nullptr, unit);
    if (result != kAudioOk) return result;
  }
  for (int32_t i = 0; i < channelCount; ++i) {
    result = channels[i]->Start();
    if (result != kAudioOk) return result;
  }
  voiceFlags &= ~kVoiceEndDelayCounting;
  if (resetState && engine->masterGroup != nullptr && engine->masterGroup->Muted())
    SetMute((voiceFlags & kVoiceMuted) != 0);
  return paused ? kAudioOk : SetPaused(false);
}

int32_t Voice::Stop(uint32_t stopFlags) {
  if (!Bound()) return kAudioInvalidHandle;
  // The channel now belongs to another voice, so there is nothing of this one to stop.
  if (channels[0]->voice != this) return kAudioOk;
  // With an end delay pending, the stop just starts the countdown: Update runs it down, and
  // IsPlaying reports the voice as playing until it reaches zero.
  if ((stopFlags & kVoiceStopKeepDelayed) != 0 && endDelayMs != 0) {
    voiceFlags |= kVoiceEndDelayCounting;
    return kAudioOk;
  }
  // Done while the channels still run, because the markers passed are found from the first
  // channel's position.
  if ((stopFlags & kVoiceStopReportSync) != 0) AdvanceMarkerCursor(false);
  if ((stopFlags & kVoiceStopToMaster) != 0 && engine->masterGroup != nullptr && Group() != engine->masterGroup)
    engine->masterGroup->AddMember(this);
  // Kept aside because the ended callback may start the voice again and fill channels with new
  // ones; the release loop must work on the old set.
  VoiceChannel* held[kVoiceMaxChannels] = {};
  const int32_t heldCount = channelCount;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    held[i] = channels[i];
    if (channels[i] != nullptr) first = KeepFirst(first, channels[i]->Stop());
  }
  SoundResource* sound = channels[0]->sound;
  // The stamp records the mix clock when the sound's last playing voice stopped.
  if (sound != nullptr && sound->playingCount > 0 && --sound->playingCount == 0) sound->stopStamp = engine->mixClock;
  // Returns the voice to the tail of the free list and takes it out of both ranked lists. This
  // precedes the callback, so a callback that plays something finds the voice already free.
  if ((stopFlags & kVoiceStopFree) != 0) {
    endDelayMs = 0;
    delayClocks[0] = 0;
    AudioList::Unlink(&freeNode);
    freeNode.owner = this;
    AudioList::InsertBefore(&freeNode, &engine->freeVoices);
    voiceFlags &= ~kVoiceSwappedStarting;
    priorityKey = -1;
    AudioList::Unlink(&priorityNode);
    priorityNode.owner = this;
    limitKey = -1;
    AudioList::Unlink(&limitNode);
    limitNode.owner = this;
    insertedUnit = nullptr;
  }
  voiceFlags &= ~(kVoiceStopCleared | kVoiceStarting);
  // Compared after the callback to tell whether the voice was started again meanwhile.
  const VoiceHandle handleBefore = currentHandle;
  if ((stopFlags & kVoiceStopCallback) != 0 && callback != nullptr)
    callback(currentHandle, kVoiceCallbackEnded, 0, 0);
  for (int32_t i = 0; i < heldCount; ++i) {
    VoiceChannel* channel = held[i];
    if (channel == nullptr) continue;
    // Such a channel still sits in this voice's slot but is bound to another voice, so its binding
    // is not this voice's to clear.
    if ((channel->mode & 0x40) != 0 && i < channelCount && channels[i] == channel && channel->voice != this) continue;
    channel->sound = nullptr;
    channel->sourceUnit = nullptr;
    channel->voice = nullptr;
    // Handed back to its pool.
    channel->flags = (channel->flags & ~0x170u) | kChannelFree;
  }
  // A callback that started the voice again keeps its new channels and handle.
  if (priorityKey == -1 && currentHandle == handleBefore) {
    // A stop that does not free the voice leaves an already computed priorityKey in place and so
    // passes this block by; MoveToChannels clears the channels itself in that case.
    for (VoiceChannel*& channel : channels) channel = nullptr;
    if ((stopFlags & kVoiceStopDropCallback) != 0) {
      callback = nullptr;
      syncCursor = nullptr;
    }
    if ((stopFlags & kVoiceStopAdvance) != 0) currentHandle = RenewVoiceHandle(baseHandle);
  }
  // A swap keeps the rows, since the saved VoiceInfo holds the same pointer and restores from it.
  // Otherwise the mode falls back to pan, so that it does not name a matrix that has been
  // released.
  if ((stopFlags & kVoiceStopKeepRows) == 0 && levelMatrix != nullptr) {
    engine->voiceLevelRows.Release(levelMatrix);
    levelMatrix = nullptr;
    if (levelMode == kVoiceLevelsByMatrix) levelMode = kVoiceLevelsByPan;
  }
  return first;
}

int32_t Voice::Update(uint32_t elapsedMs) {
  if (!Bound()) return kAudioInvalidHandle;
  if ((voiceFlags & kVoiceStarting) != 0) return kAudioOk;
  // Stops at zero instead of wrapping: with 5 ms left and 10 ms elapsed the delay becomes 0.
  if ((voiceFlags & kVoiceEndDelayCounting) != 0 && endDelayMs != 0)
    endDelayMs = elapsedMs >= endDelayMs ? 0 : endDelayMs - elapsedMs;
  // The 3D state comes before the speaker levels, so the channels receive levels for this update's
  // position and not the previous one's.
  Update3D();
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->UpdateSpeakerLevels());
  AdvanceMarkerCursor(false);
  // A marker callback may have stopped the voice or handed its channel on, so both conditions are
  // checked again before the channels are advanced.
  if (!Bound() || channels[0]->voice != this) return first;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->Update(elapsedMs));
  // Ranking is repeated just when 3D state changed or the engine asks for it at every update; the
  // volume, mute and priority setters rank by themselves.
  if ((voiceFlags & kVoice3DChanged) != 0 || engine->priorityEveryUpdate) {
    UpdatePriorityKey();
    voiceFlags &= ~kVoice3DChanged;
  }
  return first;
}

// More than a query: it may start the end delay, and a voice found to be done is moved to the tail
// of its ranked lists, where the next steal looks first.
int32_t Voice::IsPlaying(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = false;
  if (!Bound()) return kAudioInvalidHandle;
  if (channels[0]->voice != this) return kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    bool playing = false;
    channels[i]->IsPlaying(&playing);
    if (playing) {
      *out = true;
      return kAudioOk;
    }
  }
  // The channels are done: an end delay keeps the voice for its remaining time.
  if (endDelayMs != 0) {
    voiceFlags |= kVoiceEndDelayCounting;
    *out = true;
    return kAudioOk;
  }
  // Dropping the key makes the next UpdatePriorityKey sort the voice in again if it plays on.
  priorityKey = -1;
  // Module-owned voices are left out of the ranking by UpdatePriorityKey, so they are not linked
  // here either.
  if ((voiceFlags & kVoiceModuleOwned) != 0) return kAudioOk;
  AudioList::Unlink(&priorityNode);
  priorityNode.owner = this;
  AudioList::InsertBefore(&priorityNode, &engine->priorityVoices);
  SoundResource* sound = CurrentSound();
  // The last test keeps a voice that is not in a limit list from being put into one.
  if (sound != nullptr && sound->limitGroup != nullptr && limitNode.next != &limitNode) {
    AudioList::Unlink(&limitNode);
    limitNode.owner = this;
    AudioList::InsertBefore(&limitNode, &sound->limitGroup->voices);
  }
  return kAudioOk;
}

int32_t Voice::SetPaused(bool paused) {
  if (!Bound()) return kAudioInvalidHandle;
  if (paused) {
    voiceFlags |= kVoicePaused;
  } else {
    voiceFlags &= ~kVoicePaused;
    if ((voiceFlags & kVoiceStarting) != 0) {
      // The flag must go before the ranking call, which returns at once while it is set. That call
      // may also swap the channels, so the loop below reads channels and channelCount afresh.
      voiceFlags &= ~(kVoiceStarting | kVoicePaused);
      UpdatePriorityKey();
    }
  }
  const bool groupPaused = Group() != nullptr && Group()->PausedOnPath();
  int32_t first = kAudioOk;
  // The flag holds the voice's own pause, while the channels get it combined with the group's: in
  // a paused group an unpaused voice keeps its flag clear but its channels stay paused.
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetPaused(paused || groupPaused));
  return first;
}

int32_t Voice::GetPausedState(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = (voiceFlags & kVoicePaused) != 0;
  // A pause set by clock takes effect in the channel without touching the voice's flag, so the
  // first channel is asked whether it has happened.
  if (!*out && (voiceFlags & kVoiceClockPaused) != 0 && Bound()) return channels[0]->GetPaused(out);
  return kAudioOk;
}

// Two flags are kept: the voice's own mute, and the effective one that also counts muted groups
// above it. Unmuting a group therefore does not unmute a voice that was muted by itself.
int32_t Voice::SetMute(bool muted) {
  if (!Bound()) return kAudioInvalidHandle;
  if (muted)
    voiceFlags |= kVoiceMuted;
  else
    voiceFlags &= ~kVoiceMuted;
  const bool silent = muted || (Group() != nullptr && Group()->MutedOnPath());
  if (!silent) {
    voiceFlags &= ~kVoiceEffectivelyMuted;
    return SetVolume(volume, true);
  }
  voiceFlags |= kVoiceEffectivelyMuted;
  int32_t first = kAudioOk;
  // Silences the channels without changing the stored volume, which SetVolume sends again when the
  // mute ends.
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetVolume(0.0f));
  UpdatePriorityKey();
  return first;
}

int32_t Voice::SetVolume(float value, bool force) {
  if (!Bound()) return kAudioInvalidHandle;
  if (!(value >= 0.0f)) value = 0.0f;  // NaN too
  value = std::min(value, kMaxVoiceVolume);
  const bool changed = value != volume;
  volume = value;
  // The limit fade goes into what the channels hear but not into the stored value: at volume 0.8
  // and fade 0.5 the channels get 0.4 while GetVolume still gives 0.8.
  const float effective = (voiceFlags & kVoiceEffectivelyMuted) != 0 ? 0.0f : value * limitFade;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetVolume(effective));
  // Callers that send an unchanged volume again after a group, mute or mode change use force,
  // since the audibility may differ although the volume does not.
  if (changed || force) UpdatePriorityKey();
  return first;
}

int32_t Voice::GetVolume(float* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = volume;
  return kAudioOk;
}

int32_t Voice::SetFrequency(float hz) {
  if (!Bound()) return kAudioInvalidHandle;
  const float low = channels[0]->minFrequency, high = channels[0]->maxFrequency;
  // The sign is the direction and just the size is clamped: with a minimum of 100, -50 becomes
  // -100. The first channel's limits serve for all channels.
  const float magnitude = std::min(high, std::max(low, std::fabs(hz)));
  const float value = hz < 0.0f ? -magnitude : magnitude;
  const bool reversed = (value < 0.0f) != (frequency < 0.0f);
  frequency = value;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetFrequency(value));
  // After a reversal the next marker lies on the other side of the position, so the cursor is
  // searched for again.
  if (reversed && syncCursor != nullptr) AdvanceMarkerCursor(true);
  return first;
}

int32_t Voice::GetFrequency(float* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = frequency;
  return kAudioOk;
}

int32_t Voice::SetPan(float value) {
  if (!Bound()) return kAudioInvalidHandle;
  pan = std::min(1.0f, std::max(kMinUnitPan, value));
  levelMode = kVoiceLevelsByPan;
  // A 3D voice stores the pan without sending it, as its levels come from its position;
  // ReapplyLevels sends it when SetMode leaves 3D.
  if ((mode & kSound3D) != 0) return kAudioOk;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetPan(pan, 0.0f));
  return first;
}

int32_t Voice::SetSpeakerGains(const float levels[kVoiceSpeakerLevels]) {
  if (!Bound()) return kAudioInvalidHandle;
  if (levels == nullptr) return kAudioInvalidArgument;
  for (int32_t i = 0; i < kVoiceSpeakerLevels; ++i)
    speakerLevels[i] = std::min(kMaxSpeakerLevel, std::max(0.0f, levels[i]));
  // The last level setter called decides the mode, and ReapplyLevels later repeats that setter's
  // values.
  levelMode = kVoiceLevelsBySpeaker;
  if ((mode & kSound3D) != 0) return kAudioOk;
  const float* l = speakerLevels;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i)
    first = KeepFirst(first, channels[i]->SetSpeakerLevels(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]));
  return first;
}

namespace {

// The row a layout keeps a speaker's levels in; -1 when the layout has no such speaker.
int32_t LayoutRow(int32_t layout, int32_t speaker) {
  switch (layout) {
    case 1: return speaker == 0 ? 0 : -1;
    case 2: return speaker <= 1 ? speaker : -1;
    // Speakers 4 and 5 move up to rows 2 and 3, so this layout's four rows are contiguous;
    // speakers 2 and 3 have none.
    case 3:
      if (speaker <= 1) return speaker;
      return speaker == 4 ? 2 : speaker == 5 ? 3 : -1;
    // Speaker 3 has no row here, yet 4 and 5 keep their numbers, so row 3 stays unused.
    case 4: return speaker <= 2 || speaker == 4 || speaker == 5 ? speaker : -1;
    case 6:
    case 9: return speaker <= 7 ? speaker : -1;
    case 5:
    case 7:
    case 8: return speaker <= 5 ? speaker : -1;
    default: return speaker;
  }
}

}  // namespace

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t Voice::SetInputLevels(int32_t speaker, const float* levels, int32_t count, bool apply) {
  if (!Bound()) return kAudioInvalidHandle;
  if (levels == nullptr || speaker < 0 || speaker >= engine->outputChannels) return kAudioInvalidArgument;
  if (count < 0 || count > engine->maxInputChannels) return kAudioTooManyChannels;
  const int32_t row = LayoutRow(engine->speakerLayout, speaker);
  if (row < 0) return kAudioNoSuchSpeaker;
  // Rows are acquired at the first use. All cells are zeroed, because the matrix is later sent
  // whole and speakers not set must be silent.
  if (levelMatrix == nullptr) {
    const int32_t result = engine->voiceLevelRows.Acquire(&levelMatrix);
    if (result != kAudioOk || levelMatrix == nullptr) {
      levelMatrix = nullptr;
      return kAudioOutOfMemory;
    }
    const int32_t cells = engine->outputChannels * engine->maxInputChannels;
    for (int32_t i = 0; i < cells; ++i) levelMatrix[i] = 0.0f;
  }
  // Rows follow one another with maxInputChannels cells each: with 16 inputs, row 2 starts at cell
  // 32. Inputs at or beyond count keep their earlier levels.
  float* stored = levelMatrix + static_cast<ptrdiff_t>(row) * engine->maxInputChannels;
  for (int32_t i = 0; i < count; ++i) stored[i] = std::min(kMaxSpeakerLevel, std::max(0.0f, levels[i]));
  levelMode = kVoiceLevelsByMatrix;
  if (Is3D() || !apply) return kAudioOk;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetSpeakerInputLevels(row, stored, count));
  return first;
}

// entry point for tests' checks: a voice's input levels; game has no reader.
int32_t Voice::GetInputLevels(int32_t speaker, float* levels, int32_t count) const {
  // Needs no bound channel. Each requested level is written: it is 0 without a matrix, for a
  // speaker the layout lacks, and for inputs beyond the engine's maximum.
  if (levels == nullptr || count <= 0 || engine == nullptr || speaker < 0 || speaker >= engine->outputChannels)
    return kAudioInvalidArgument;
  const int32_t row = LayoutRow(engine->speakerLayout, speaker);
  const int32_t copied = std::min(count, engine->maxInputChannels);
  for (int32_t i = 0; i < count; ++i)
    levels[i] = levelMatrix != nullptr && row >= 0 && i < copied
                    ? levelMatrix[static_cast<ptrdiff_t>(row) * engine->maxInputChannels + i]
                    : 0.0f;
  return kAudioOk;
}

int32_t Voice::SetDelay(int32_t kind, uint32_t high, uint32_t low) {
  if (!Bound()) return kAudioInvalidHandle;
  // The end delay is plain milliseconds in high, with low unused. The other kinds join both halves
  // into a 64-bit clock: high 1 and low 5 give 4294967301.
  if (kind == kVoiceDelayEnd) {
    endDelayMs = high;
    return kAudioOk;
  }
  if (kind < kVoiceDelayStart || kind > kVoiceDelayPause) return kAudioInvalidArgument;
  delayClocks[kind - 1] = (static_cast<uint64_t>(high) << 32) | low;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->ApplyClocks());
  if (kind == kVoiceDelayPause) voiceFlags |= kVoiceClockPaused;
  return first;
}

int32_t Voice::SetPriority(int32_t value) {
  if (!Bound()) return kAudioInvalidHandle;
  if (value < 0 || value > kVoiceMaxPriority) return kAudioInvalidArgument;
  priority = value;
  UpdatePriorityKey();
  return kAudioOk;
}

int32_t Voice::SetRepeatCount(int32_t count) {
  if (!Bound()) return kAudioInvalidHandle;
  if (count < -1) return kAudioInvalidArgument;
  // Kept in the voice as well as in the channels, because a virtual channel counts down the
  // voice's copy and GetInfo carries it through a swap.
  loopCount = count;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetLoopCount(count));
  return first;
}

namespace {

// A loop point in PCM samples of the sound; false for a unit outside 1, 2 and 4.
bool LoopPointFrames(const SoundResource* sound, uint32_t value, uint32_t unit, bool* known, uint32_t* out) {
  *known = true;
  // 500 ms at a default frequency of 44100 is 22050 samples. The sound's default frequency is
  // used, not the voice's current one, so a loop point does not depend on pitch. Bytes in a format
  // outside the list are reported as not known.
  switch (unit) {
    case kAudioUnitMilliseconds:
      *out = static_cast<uint32_t>(static_cast<double>(value) * sound->defaultFrequency / 1000.0);
      return true;
    case kAudioUnitSamples:
      *out = value;
      return true;
    case kAudioUnitSampleBytes:
      *out = ChannelBytesToFrames(value, sound->format, sound->channels);
      *known = (sound->format >= 1 && sound->format <= 13) || sound->format == 15;
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t Voice::SetLoopRange(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
  if (!Bound()) return kAudioInvalidHandle;
  SoundResource* sound = CurrentSound();
  if (sound == nullptr) return kAudioInvalidArgument;
  uint32_t from = 0, to = 0;
  bool knownStart = true, knownEnd = true;
  if (!LoopPointFrames(sound, start, startUnit, &knownStart, &from)) return kAudioUnsupported;
  if (!LoopPointFrames(sound, end, endUnit, &knownEnd, &to)) return kAudioUnsupported;
  // An unknown start falls back to the beginning of the sound, while an unknown end is refused.
  if (!knownStart) from = 0;
  if (!knownEnd || from >= to) return kAudioInvalidArgument;
  loopStart = from;
  // Both ends belong to the loop: 100 to 199 is 100 samples. An end equal to the start has been
  // refused above.
  loopLength = to - from + 1;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetLoopPoints(from, to - from + 1));
  return first;
}

namespace {

// The part a playlist entry plays (null when the sound does not hold it).
SoundResource* PlaylistPart(const SoundResource* sound, int32_t entry) {
  const int32_t part = sound->playlist[entry].index;
  if (sound->parts == nullptr || part < 0 || part >= sound->partCount) return nullptr;
  return sound->parts[part];
}

// The part's own length is preferred; the length written in the playlist serves when the sound
// does not hold the part.
uint32_t PlaylistEntryFrames(const SoundResource* sound, int32_t entry) {
  const SoundResource* part = PlaylistPart(sound, entry);
  return part != nullptr ? part->length : sound->playlist[entry].length;
}

// A playlist unit's position as PCM samples of the whole playlist: the start of entry value
// (0x100000) or value within the entry now playing, converted by that entry's own format.
int32_t PlaylistPosition(const SoundResource* sound, int32_t current, uint32_t value, uint32_t unit, uint32_t* out) {
  int32_t entry = current;
  uint32_t within = 0;
  if (unit == kChannelUnitEntryIndexToo) {
    if (value >= static_cast<uint32_t>(sound->playlistCount)) return kAudioPastEnd;
    entry = static_cast<int32_t>(value);
  } else {
    // Without a valid current entry the position is taken within the first one.
    if (entry < 0 || entry >= sound->playlistCount) entry = 0;
    const SoundResource* part = PlaylistPart(sound, entry);
    const SoundResource* format = part != nullptr ? part : sound;
    within = value;
    // Multiplied in 64 bits, as 100000 ms at 48000 Hz already exceeds 32 bits before the division.
    if (unit == kChannelUnitEntryMilliseconds)
      within = static_cast<uint32_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(format->defaultFrequency) / 1000u);
    else if (unit == kChannelUnitEntryBytes)
      within = ChannelBytesToFrames(value, format->format, format->channels);
    if (within >= PlaylistEntryFrames(sound, entry)) return kAudioPastEnd;
  }
  uint64_t frames = within;
  // Adds the lengths of the entries before it: after entries of 1000 and 500 samples, sample 20 of
  // the third is 1520 in the whole. The sum is 64-bit so that too long a playlist is refused and
  // does not wrap.
  for (int32_t i = 0; i < entry; ++i) frames += PlaylistEntryFrames(sound, i);
  if (frames > 0xFFFFFFFFu) return kAudioPastEnd;
  *out = static_cast<uint32_t>(frames);
  return kAudioOk;
}

}  // namespace

int32_t Voice::SetPosition(uint32_t value, uint32_t unit) {
  if (!Bound()) return kAudioInvalidHandle;
  SoundResource* sound = CurrentSound();
  uint32_t frames = value;
  // These two units are passed to the channels untranslated, as is any unit when the voice plays
  // an effect unit.
  if (sound != nullptr && unit != kChannelUnitIgnoredFlag && unit != 0x10) {
    if (unit == kAudioUnitMilliseconds || unit == kAudioUnitSamples || unit == kAudioUnitSampleBytes) {
      uint32_t length = 0;
      // Checked in the caller's own unit, before conversion. A sound that cannot give its length
      // in that unit is not checked here.
      if (sound->GetLength(&length, unit) == kAudioOk && value >= length) return kAudioPastEnd;
      bool known = true;
      LoopPointFrames(sound, value, unit, &known, &frames);
      unit = kAudioUnitSamples;
    } else if (unit == kChannelUnitEntryMilliseconds || unit == kChannelUnitEntryFrames ||
               unit == kChannelUnitEntryBytes || unit == kChannelUnitEntryIndexToo) {
      if (sound->playlist == nullptr || sound->playlistCount == 0) return kAudioInvalidArgument;
      const int32_t result = PlaylistPosition(sound, sentenceIndex, value, unit, &frames);
      if (result != kAudioOk) return result;
      unit = kAudioUnitSamples;
    } else {
      return kAudioUnsupported;
    }
    // The entry the position falls in; past every entry the entry stays.
    if (sound->playlist != nullptr && sound->playlistCount > 0) {
      uint64_t start = 0;
      for (int32_t i = 0; i < sound->playlistCount; ++i) {
        const uint64_t end = start + PlaylistEntryFrames(sound, i);
        // Entries are half-open ranges: with lengths 1000 and 500, sample 999 is in entry 0 and
        // sample 1000 in entry 1.
        if (frames < end) {
          sentenceIndex = i;
          break;
        }
        start = end;
      }
    }
  }
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    const int32_t result = channels[i]->SetPositionAsync(frames, unit, false);
    // One channel being past its end is not an error for the voice, since channels may play parts
    // of different lengths.
    if (result != kAudioPastEnd) first = KeepFirst(first, result);
  }
  // The jump moves the cursor without reporting the markers in between.
  if (syncCursor != nullptr || (sound != nullptr && sound->markerCount > 0)) AdvanceMarkerCursor(true);
  return first;
}

int32_t Voice::GetPosition(uint32_t* out, uint32_t unit) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  if (!Bound()) return kAudioInvalidHandle;
  return channels[0]->GetPosition(out, unit);
}

int32_t Voice::SetReverbSend(const ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  if (!Bound()) return kAudioInvalidHandle;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetReverbProperties(properties));
  return first;
}

int32_t Voice::GetReverbSend(ReverbVoiceProperties* properties) {
  if (properties == nullptr) return kAudioInvalidArgument;
  if (!Bound()) return kAudioInvalidHandle;
  // Every channel is asked; the record comes back from the first.
  const ReverbVoiceProperties asked = *properties;
  int32_t first = channels[0]->GetReverbProperties(properties);
  for (int32_t i = 1; i < channelCount; ++i) {
    // Each further channel gets the caller's request as it was before the first channel's answer
    // overwrote it.
    ReverbVoiceProperties other = asked;
    first = KeepFirst(first, channels[i]->GetReverbProperties(&other));
  }
  return first;
}

int32_t Voice::GetHeadUnit(EffectUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  if (!Bound()) return kAudioInvalidHandle;
  return channels[0]->GetHeadUnit(out);
}

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t Voice::InsertEffectUnit(EffectUnit* unit) {
  if (unit == nullptr) return kAudioInvalidArgument;
  EffectUnit* head = nullptr;
  int32_t result = GetHeadUnit(&head);
  if (result != kAudioOk) return result;
  if (head == nullptr) return kAudioNeedsSoftware;
  result = head->QueueInsert(unit, 0, false, nullptr);
  if (result != kAudioOk) return result;
  // Remembered after the insertion succeeded, so that RestoreFromInfo can insert the unit again on
  // new channels.
  insertedUnit = unit;
  return kAudioOk;
}

int32_t Voice::SetMixGroup(MixGroup* group, bool apply) {
  if (!Bound()) return kAudioInvalidHandle;
  MixGroup* target = group != nullptr ? group : engine->masterGroup;
  // Read before AddMember, which changes what Group returns; the channels need both groups to move
  // their connection.
  MixGroup* old = Group();
  if (target != nullptr && target != old) target->AddMember(this);
  if (!apply) return kAudioOk;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) {
    const int32_t result = channels[i]->MoveToGroup(old, target, false);
    // A channel that answers this has no software unit to connect, which is no failure for the
    // voice.
    if (result != kAudioNeedsSoftware) first = KeepFirst(first, result);
  }
  // The mute, pause and audibility depend on the group's state, so the voice's own values are sent
  // again under the new group.
  first = KeepFirst(first, SetMute((voiceFlags & kVoiceMuted) != 0));
  first = KeepFirst(first, SetPaused((voiceFlags & kVoicePaused) != 0));
  first = KeepFirst(first, SetVolume(volume, true));
  if (!Is3D()) first = KeepFirst(first, ReapplyLevels());
  return KeepFirst(first, SetFrequency(frequency));
}

// Sends the stored levels again in the mode last chosen. A matrix mode without a matrix falls
// through to the pan.
int32_t Voice::ReapplyLevels() {
  if (levelMode == kVoiceLevelsBySpeaker) return SetSpeakerGains(speakerLevels);  // each read before written
  if (levelMode == kVoiceLevelsByMatrix && levelMatrix != nullptr) {
    int32_t first = kAudioOk;
    for (int32_t i = 0; i < channelCount; ++i)
      first = KeepFirst(first, channels[i]->SetLevelMatrix(levelMatrix, engine->maxInputChannels, engine->outputChannels));
    return first;
  }
  return SetPan(pan);
}

int32_t Voice::SetMode(uint32_t bits) {
  if (!Bound()) return kAudioInvalidHandle;
  const uint32_t old = mode;
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i) first = KeepFirst(first, channels[i]->SetMode(bits));
  // Read back from the first channel and not taken from bits, so the voice follows what the
  // channel made of the request.
  mode = channels[0]->mode;
  // The sample playback reads the voice's loop mode: a loop switched off after the start ends there.
  loopMode = mode & (kSoundLoopNormal | kSoundLoopBidirectional);
  const bool was3D = (old & kSound3D) != 0;
  // Levels set while the voice was 3D were stored without being sent, so they go to the channels
  // now.
  if (was3D && !Is3D()) {
    first = KeepFirst(first, SetVolume(volume, true));
    first = KeepFirst(first, ReapplyLevels());
  } else if (!was3D && Is3D()) {
    voiceFlags |= kVoice3DChanged;
    first = KeepFirst(first, Set3DPosition(position, velocity));
  } else if (Is3D() && ((mode & kSoundModelBits) != 0 || engine->attenuationCallback != nullptr)) {
    voiceFlags |= kVoice3DChanged;
    // Recomputes the 3D state with no time passing, so the volume sent next already follows the
    // new mode.
    Update(0);
    first = KeepFirst(first, SetVolume(volume, true));
  }
  const uint32_t changed = old ^ mode;
  if ((changed & kSoundSwitchA) != 0) {
    if ((mode & kSoundSwitchA) != 0)
      occlusion = reverbOcclusion = 0.0f;
    else
      voiceFlags |= kVoice3DChanged;
  }
  return first;
}

int32_t Voice::SetCallback(VoiceCallback function) {
  callback = function;
  return kAudioOk;
}

int32_t Voice::IsVirtual(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = false;
  if (!Bound()) return kAudioInvalidHandle;
  return channels[0]->IsVirtual(out);
}

// Reports the markers passed since the last call. With resync it just finds the next marker and
// reports nothing, which suits seeks and reversals.
void Voice::AdvanceMarkerCursor(bool resync) {
  if (!Bound()) return;
  SoundResource* sound = channels[0]->sound;
  if (sound == nullptr || sound->markerCount == 0) return;
  uint32_t now = 0;
  if (channels[0]->GetPosition(&now, kAudioUnitSamples) != kAudioOk) return;
  AudioListNode* list = &sound->markers;
  const bool forward = frequency >= 0.0f;
  if (resync || syncCursor == nullptr) {
    // The first point beyond the position in the playing direction.
    syncCursor = nullptr;
    for (AudioListNode* node = forward ? list->next : list->prev; node != list; node = forward ? node->next : node->prev) {
      SoundMarker* point = static_cast<SoundMarker*>(node->owner);
      // A marker exactly at the position counts as still ahead; the test for having passed it
      // below is strict, so it is reported once the position moves beyond.
      if (forward ? point->offset >= now : point->offset <= now) {
        syncCursor = point;
        break;
      }
    }
    syncLastPosition = now;
    if (resync) return;
  }
  // Moving against the playing direction means a loop went round. From 900 to 50 with markers at
  // 20 and 950, the first pass reports 950 and the second reports 20.
  const bool wrapped = forward ? now < syncLastPosition : now > syncLastPosition;
  // Points up to the list's end are passed by a wrap, then from the list's start up to the position.
  for (int32_t pass = 0; pass < (wrapped ? 2 : 1); ++pass) {
    const bool last = pass == (wrapped ? 1 : 0);
    while (syncCursor != nullptr) {
      SoundMarker* point = syncCursor;
      const bool passed = !last || (forward ? point->offset < now : point->offset > now);
      if (!passed) break;
      if (callback != nullptr && (point->subsound < 0 || channels[0]->sound == sound))
        callback(currentHandle, kVoiceCallbackSyncPoint, point->index, 0);
      // The callback may have stopped the voice, in which case the cursor is left alone.
      if (!Bound()) return;
      AudioListNode* next = forward ? point->node.next : point->node.prev;
      syncCursor = next != list ? static_cast<SoundMarker*>(next->owner) : nullptr;
    }
    if (wrapped && pass == 0) {
      AudioListNode* start = forward ? list->next : list->prev;
      syncCursor = start != list ? static_cast<SoundMarker*>(start->owner) : nullptr;
    }
  }
  syncLastPosition = now;
}

// Takes the snapshot that RestoreFromInfo reads after a channel swap. The level rows are handed
// over as a pointer, not copied.
int32_t Voice::GetInfo(VoiceInfo* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  if (!Bound()) return kAudioInvalidHandle;
  *out = VoiceInfo();
  out->levelRows = levelMatrix;
  channels[0]->GetPosition(&out->position, kAudioUnitSamples);
  out->loopStart = loopStart;
  // The end is inclusive: start 100 and length 50 give 149, and RestoreFromInfo adds the 1 back.
  out->loopEnd = loopLength != 0 ? loopStart + loopLength - 1 : loopStart;
  out->sound = CurrentSound();
  out->unit = out->sound == nullptr ? channels[0]->sourceUnit : nullptr;
  out->loopCount = loopCount;
  out->muted = (voiceFlags & kVoiceMuted) != 0;
  out->paused = (voiceFlags & kVoicePaused) != 0;
  out->mode = mode;
  out->sendsKept = engine != nullptr && (engine->reverbSends != nullptr || engine->reverbSets != nullptr);
  for (int32_t instance = 0; out->sendsKept && instance < kReverbInstanceCount; ++instance) {
    // The flag chooses the instance to be read: instance 2 is asked for with 0x10 shifted by 2,
    // which is 0x40.
    out->sends[instance].flags = 0x10u << instance;
    channels[0]->GetReverbProperties(&out->sends[instance]);
  }
  return kAudioOk;
}

int32_t Voice::RestoreFromInfo(const VoiceInfo& info) {
  if (!Bound()) return kAudioInvalidHandle;
  // Set first, since the level setters and the steps below decide by it whether the voice is 3D.
  mode = info.mode;
  int32_t result = SetVolume(volume, true);
  result = KeepFirst(result, SetFrequency(frequency));
  // The voice takes over the saved rows and releases its own. When Stop kept them, both pointers
  // are the same and nothing is released.
  if (levelMode == kVoiceLevelsByMatrix && info.levelRows != nullptr && levelMatrix != info.levelRows) {
    if (levelMatrix != nullptr) engine->voiceLevelRows.Release(levelMatrix);
    levelMatrix = info.levelRows;
  }
  if (!Is3D()) result = KeepFirst(result, ReapplyLevels());
  if (Is3D()) voiceFlags |= kVoice3DChanged;
  for (int32_t i = 0; i < channelCount; ++i) {
    channels[i]->ApplyClocks();
    channels[i]->SetPosition(info.position, kAudioUnitSamples);
  }
  if (info.sound != nullptr && info.loopStart < info.loopEnd)
    for (int32_t i = 0; i < channelCount; ++i) channels[i]->SetLoopPoints(info.loopStart, info.loopEnd - info.loopStart + 1);
  if (info.sound != nullptr) SetRepeatCount(info.loopCount);
  result = KeepFirst(result, SetMute(info.muted));
  // The records carry no direct level of their own: the voice's is kept.
  const float direct = directLevel;
  for (int32_t instance = 0; info.sendsKept && instance < kReverbInstanceCount; ++instance) {
    ReverbVoiceProperties send = info.sends[instance];
    // Clears the four instance bits and sets just this instance's, so one record cannot change
    // another's send.
    send.flags = (send.flags & ~(0xFu << kReverbInstanceFlagShift)) | (0x10u << instance);
    for (int32_t i = 0; i < channelCount; ++i) channels[i]->SetReverbProperties(&send);
  }
  if (directLevel != direct) {
    directLevel = direct;
    result = KeepFirst(result, SetVolume(volume, true));
  }
  // The earlier insertion was on the old channels' head unit, so the unit is queued again on the
  // new head.
  if (insertedUnit != nullptr) {
    EffectUnit* head = nullptr;
    if (channels[0]->GetHeadUnit(&head) == kAudioOk && head != nullptr) head->QueueInsert(insertedUnit, 0, false, nullptr);
  }
  bool nowVirtual = false;
  channels[0]->IsVirtual(&nowVirtual);
  if (callback != nullptr) callback(currentHandle, kVoiceCallbackVirtual, nowVirtual ? 1 : 0, 0);
  Update(0);
  return result;
}

int32_t Voice::ReportMemory(MemoryReport* report) {
  if (report == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryVoices, static_cast<uint32_t>(sizeof(Voice)));
  int32_t first = kAudioOk;
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i] != nullptr) first = KeepFirst(first, channels[i]->ReportMemory(report));
  return first;
}

// The caller's array needs room for channelCount pointers.
int32_t Voice::GetChannels(VoiceChannel** out, int32_t* count) const {
  if (count != nullptr) *count = Bound() ? channelCount : 0;
  if (out != nullptr)
    for (int32_t i = 0; i < channelCount; ++i) out[i] = channels[i];
  return kAudioOk;
}

// Moves a playing voice onto other channels, real or virtual, keeping its source, position and
// settings. The caller supplies the channels already allocated.
int32_t Voice::MoveToChannels(VoiceChannel** fresh, int32_t count, bool byEngine) {
  if (!Bound()) return kAudioInvalidHandle;
  if (fresh == nullptr || count < 1 || count > kVoiceMaxChannels) return kAudioInvalidArgument;
  VoiceInfo info;
  // Must come before Stop, which releases the channels that the position and sends are read from.
  GetInfo(&info);
  const bool starting = (voiceFlags & kVoiceStarting) != 0;
  MixGroup* group = Group();
  Stop(byEngine ? kVoiceStopEngineSwap | kVoiceStopKeepRows : kVoiceStopVirtualSwap | kVoiceStopKeepRows);
  // The old channels went back to their pools in Stop; clearing the pointers leaves none behind
  // when the new count is smaller.
  for (VoiceChannel*& channel : channels) channel = nullptr;
  channelCount = count;
  for (int32_t i = 0; i < count; ++i) channels[i] = fresh[i];
  // A stream's real channels play under its stream channel.
  HandChannelsToStream(info.sound, channels, &channelCount);
  // Played paused and without reset, so the source's defaults do not overwrite the voice's
  // settings and nothing runs before its position is restored.
  int32_t result = info.sound != nullptr ? PlaySound(info.sound, true, false, false)
                                         : PlayEffectUnit(info.unit, true, false, false);
  if (result != kAudioOk) return result;
  if (group != nullptr && group != Group()) group->AddMember(this);
  result = RestoreFromInfo(info);
  // Cleared by hand before SetPaused. Left set, an unpause would rank the voice and could enter
  // SetVirtual again from within the swap.
  voiceFlags &= ~kVoiceStarting;
  result = KeepFirst(result, SetPaused(info.paused));
  if (starting) voiceFlags |= kVoiceSwappedStarting;
  return result;
}

int32_t Voice::SetVirtual(bool wantVirtual) {
  if (!Bound()) return kAudioInvalidHandle;
  // Withdraws the request and no more: the swap back to real channels is not made here.
  if (!wantVirtual) {
    voiceFlags &= ~kVoiceVirtualRequested;
    return kAudioOk;
  }
  bool playing = false;
  IsPlaying(&playing);
  // The request flag keeps a voice that stays quiet from being swapped again at each ranking.
  if (!playing || (voiceFlags & kVoiceVirtualRequested) != 0) return kAudioOk;
  voiceFlags |= kVoiceVirtualRequested;
  bool already = false;
  channels[0]->IsVirtual(&already);
  if (already) return kAudioOk;
  if (engine->virtualPool == nullptr) return kAudioNoFreeSlot;
  VoiceChannel* taken[1] = {};
  int32_t got = 0;
  // One virtual channel stands in for the voice's real ones, however many there were, as it just
  // keeps the place.
  const int32_t result = engine->virtualPool->AllocateChannels(taken, 1, &got, false);
  if (result != kAudioOk) return result;
  return MoveToChannels(taken, 1, false);
}

// This and the three methods after it send the voice's stored values through its setters again,
// which combine them with the group's current state. An unbound voice has no channels to send to
// and is skipped.
void Voice::ApplyVolume(bool) {
  if (Bound()) SetVolume(volume, true);
}
void Voice::ApplyFrequency() {
  if (Bound()) SetFrequency(frequency);
}
void Voice::ApplyMute() {
  if (Bound()) SetMute((voiceFlags & kVoiceMuted) != 0);
}
void Voice::ApplyPaused() {
  if (Bound()) SetPaused((voiceFlags & kVoicePaused) != 0);
}
void Voice::Reconnect(EffectUnit* oldTarget, EffectUnit* newTarget) {
  (void)oldTarget;
  (void)newTarget;
  if (!Bound()) return;
  // The channels are connected to the voice's present group, with force set and no old group
  // given; the two targets passed in are not used.
  for (int32_t i = 0; i < channelCount; ++i) channels[i]->MoveToGroup(nullptr, Group(), true);
}
