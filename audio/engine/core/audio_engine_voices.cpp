// The engine's voices: the array and its lists, taking a voice and its channels for a play,
// sound limit groups while voices play, and the update that ends finished voices and gives real
// channels to the most important virtual ones.
#include <cstddef>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/ring_stream_sound.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit.h"

namespace {

constexpr int32_t kAnyVoice = -1;
constexpr int32_t kVoiceBehindHandle = -2;
constexpr int32_t kSoundKindUnplayable = 15;
constexpr uint32_t kStopStolen = 0x1F;
constexpr uint32_t kStopReplacedBySlot = 0x5F;
constexpr uint32_t kStopReusedForSound = 0x18;
constexpr uint32_t kStopReusedForUnit = 0x10;
constexpr uint32_t kStopReleased = 0x57;
constexpr uint32_t kModeStopOthers = 0x20000;
constexpr uint32_t kEffectUnitChannelMode = 64;
// A fade time at or below this (seconds) switches at once; fade times are in seconds.
constexpr float kMinFadeTime = 0.0f;
constexpr float kMillisecondsPerFadeUnit = 1000.0f;
// The least-audible search only takes voices below this.
constexpr float kLeastAudibleBound = 1000000.0f;

Voice* VoiceOf(AudioListNode* node) { return static_cast<Voice*>(node->owner); }

bool IsVirtualVoice(Voice* voice) {
  bool isVirtual = false;
  return voice->IsVirtual(&isVirtual) == kAudioOk && isVirtual;
}

// A sound decoded through a pool plays on real channels only while its pool has a free decoder
// (without a pool for it, the start reports that).
bool DecoderAvailable(AudioEngine* engine, const SoundResource* sound) {
  if (sound == nullptr || (sound->mode & kSoundCompressedInMemory) == 0 || (sound->mode & kSoundSoftware) == 0)
    return true;
  const EngineDecoderPools* pools = engine->PublishedDecoderPools();
  const DecoderPool* pool = pools != nullptr ? pools->PoolFor(sound->format) : nullptr;
  return pool == nullptr || pool->HasFree() == kAudioOk;
}

void ListAtEnd(AudioListNode* node, AudioListNode* list, void* owner) {
  AudioList::Unlink(node);
  node->owner = owner;
  AudioList::InsertBefore(node, list);
}

}  // namespace

int32_t AudioEngine::InitVoices(int32_t count) {
  void* block = nullptr;
  if (count > 0) {
    // Made before the old voices go, so a refusal leaves them playing.
    block = GetAudioMemory().AllocateZeroed(sizeof(Voice) * static_cast<size_t>(count), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
  }
  ReleaseVoices();
  if (count <= 0) return kAudioOk;
  voices = static_cast<Voice*>(block);
  for (int32_t i = 0; i < count; ++i) {
    Voice* voice = new (&voices[i]) Voice();
    voice->Construct(this, i);
    AudioList::InsertBefore(&voice->freeNode, &freeVoices);
    voice->freeNode.owner = voice;
  }
  voiceCount = count;
  live.voiceRecords = reinterpret_cast<unsigned char*>(voices);
  live.voiceCount = count;
  live.voiceStride = sizeof(Voice);
  live.currentHandleOffset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&voices[0].currentHandle) -
                                                 reinterpret_cast<const unsigned char*>(&voices[0]));
  return kAudioOk;
}

void AudioEngine::StopVoicesForClose() {
  for (int32_t i = 0; i < voiceCount; ++i)
    if (voices[i].Bound()) voices[i].Stop(kStopReleased);
}

void AudioEngine::ReleaseVoices() {
  if (voices == nullptr) return;
  StopVoicesForClose();
  for (int32_t i = 0; i < voiceCount; ++i) {
    Voice& voice = voices[i];
    if (voice.Group() != nullptr) voice.Group()->RemoveMember(&voice);
    AudioList::Unlink(&voice.freeNode);
    AudioList::Unlink(&voice.priorityNode);
    AudioList::Unlink(&voice.limitNode);
    if (voice.levelMatrix != nullptr) voiceLevelRows.Release(voice.levelMatrix);
    voice.~Voice();
  }
  GetAudioMemory().Free(voices, __FILE__, __LINE__);
  voices = nullptr;
  voiceCount = 0;
  live.voiceRecords = nullptr;
  live.voiceCount = 0;
}

int32_t AudioEngine::TakeVoice(int32_t index, VoiceHandle* handle, bool forUnit, Voice** out, bool* reused) {
  *out = nullptr;
  *reused = false;
  if (voices == nullptr) return kAudioNoFreeSlot;
  if (index == kVoiceBehindHandle) {
    Voice* behind = nullptr;
    if (handle != nullptr && *handle != 0 && ResolveVoiceHandle(*handle, &behind) == kAudioOk &&
        behind->engine == this) {
      if (behind->Bound() && behind->channels[0]->voice == behind) {
        behind->Stop(forUnit ? kStopReusedForUnit : kStopReusedForSound);
        for (VoiceChannel*& channel : behind->channels) channel = nullptr;
        *reused = true;
        *out = behind;
        return kAudioOk;
      }
      index = behind->slot;
    } else {
      index = kAnyVoice;
    }
  }
  Voice* voice = nullptr;
  if (index == kAnyVoice) {
    if (!AudioList::IsEmpty(&freeVoices)) {
      voice = VoiceOf(freeVoices.next);
    } else if (!AudioList::IsEmpty(&priorityVoices)) {
      voice = VoiceOf(priorityVoices.prev);
      voice->Stop(kStopStolen);
    } else {
      return kAudioNoFreeSlot;
    }
  } else {
    if (index < 0 || index >= voiceCount) return kAudioInvalidArgument;
    voice = &voices[index];
    if (voice->Bound()) voice->Stop(kStopReplacedBySlot);
  }
  ListAtEnd(&voice->freeNode, &usedVoices, voice);
  for (VoiceChannel*& channel : voice->channels) channel = nullptr;
  *out = voice;
  return kAudioOk;
}

int32_t AudioEngine::GiveSoundChannels(Voice* voice, SoundResource* sound) {
  if ((sound->mode & kModeStopOthers) != 0) StopVoicesOfSound(sound);
  StreamSound* stream = sound->IsStream() ? static_cast<StreamSound*>(sound) : nullptr;
  if (stream != nullptr) {
    if (stream->channelRecord == nullptr) return kAudioUnsupported;
    // One voice plays a stream at a time; a new play starts it from its beginning.
    if (stream->channelRecord->voice != nullptr) StopVoicesOfSound(sound);
    if (stream->channelRecord->voice != nullptr) return kAudioNoFreeSlot;
    const int32_t rewound = static_cast<RingStreamSound*>(stream)->Rewind();
    if (rewound != kAudioOk) return rewound;
  }
  int32_t count = ChannelPartCount(sound);
  if (count > kVoiceMaxChannels) count = kVoiceMaxChannels;
  VoiceChannel* taken[kVoiceMaxChannels] = {};
  int32_t got = 0;
  if (softwareMixer != nullptr && DecoderAvailable(this, sound) &&
      softwareMixer->AllocateChannels(taken, count, &got, false) == kAudioOk && got == count) {
    HandChannelsToStream(sound, taken, &count);
    voice->channelCount = count;
    for (int32_t i = 0; i < count; ++i) {
      voice->channels[i] = taken[i];
      taken[i]->channelIndex = i;
    }
    voice->voiceFlags &= ~kVoiceSwappedStarting;
    return kAudioOk;
  }
  if (virtualPool == nullptr) return kAudioNoFreeSlot;
  const int32_t result = virtualPool->AllocateChannels(taken, 1, &got, false);
  if (result != kAudioOk) return result;
  voice->channelCount = 1;
  voice->channels[0] = taken[0];
  taken[0]->channelIndex = 0;
  // Wants a real channel when one can be freed.
  voice->voiceFlags |= kVoiceSwappedStarting;
  return kAudioOk;
}

namespace {

// Ends a failed start: the voice goes back to the free list and the handle is cleared.
int32_t FailStart(Voice* voice, VoiceHandle* handle, int32_t result) {
  if (voice->Bound()) voice->Stop(kVoiceStopFailedStart);
  for (VoiceChannel*& channel : voice->channels) {
    if (channel != nullptr) {
      channel->flags = (channel->flags & ~0x170u) | kChannelFree;
      channel->voice = nullptr;
      channel->sound = nullptr;
    }
    channel = nullptr;
  }
  if (voice->freeNode.next != &voice->freeNode) AudioList::Unlink(&voice->freeNode);
  voice->freeNode.owner = voice;
  AudioList::InsertBefore(&voice->freeNode, &voice->engine->freeVoices);
  if (handle != nullptr) *handle = 0;
  return result;
}

// A started voice takes its place in the steal order; a voice re-used behind the caller's handle
// keeps that handle, any other gets the next generation.
int32_t HandOut(Voice* voice, bool keepHandle, VoiceHandle* handle) {
  voice->UpdatePriorityKey();
  if (keepHandle)
    voice->currentHandle = voice->baseHandle;
  else
    voice->AdvanceHandle(true);
  if (handle != nullptr) *handle = voice->currentHandle;
  return kAudioOk;
}

int32_t GroupPlayingCount(SoundLimitGroup* group) {
  int32_t playing = 0;
  group->GetPlayingCount(&playing);
  return playing;
}

}  // namespace

int32_t AudioEngine::PlaySoundResource(int32_t index, SoundResource* sound, bool paused, VoiceHandle* handle) {
  const VoiceHandle given = handle != nullptr ? *handle : 0;
  if (handle != nullptr && index != kVoiceBehindHandle) *handle = 0;
  if (sound == nullptr) {
    if (handle != nullptr) *handle = 0;
    return kAudioInvalidArgument;
  }
  if (sound->openState != kSoundReady) return kAudioNotReady;
  if (sound->kind == kSoundKindUnplayable) return kAudioUnsupported;
  if (index >= voiceCount) return kAudioInvalidArgument;
  bool startSilent = false;
  SoundLimitGroup* limits = sound->limitGroup;
  if (limits != nullptr && limits->maximumAudible >= 0 && GroupPlayingCount(limits) >= limits->maximumAudible) {
    if (limits->behaviour == 0) {
      if (handle != nullptr) *handle = 0;
      return kAudioLimitGroupFull;
    }
    if (limits->behaviour == 1) {
      startSilent = true;
    } else {
      Voice* quietest = nullptr;
      float lowest = kLeastAudibleBound;
      for (AudioListNode* node = usedVoices.next; node != &usedVoices; node = node->next) {
        Voice* voice = VoiceOf(node);
        SoundResource* playing = voice->CurrentSound();
        if (playing == nullptr || playing->limitGroup != limits) continue;
        const float audible = voice->GetAudibility(true);
        if (audible < lowest) {
          lowest = audible;
          quietest = voice;
        }
      }
      if (quietest != nullptr) index = quietest->slot;
    }
  }
  Voice* voice = nullptr;
  bool reused = false;
  int32_t result = TakeVoice(index, handle, false, &voice, &reused);
  if (result != kAudioOk) {
    if (handle != nullptr) *handle = 0;
    return result;
  }
  result = GiveSoundChannels(voice, sound);
  if (result != kAudioOk) return FailStart(voice, handle, result);
  const bool wantsReal = (voice->voiceFlags & kVoiceSwappedStarting) != 0;
  result = voice->PlaySound(sound, paused, true, startSilent);
  if (result != kAudioOk) return FailStart(voice, handle, result);
  if (wantsReal) voice->voiceFlags |= kVoiceSwappedStarting;
  return HandOut(voice, reused && given != 0, handle);
}

int32_t AudioEngine::PlayEffectUnit(int32_t index, EffectUnit* unit, bool paused, VoiceHandle* handle) {
  const VoiceHandle given = handle != nullptr ? *handle : 0;
  if (handle != nullptr && index != kVoiceBehindHandle) *handle = 0;
  if (unit == nullptr) return kAudioInvalidArgument;
  // An explicit index past the voices is refused here too.
  if (index >= voiceCount) return kAudioInvalidArgument;
  if (softwareMixer == nullptr) return kAudioNeedsSoftware;
  Voice* voice = nullptr;
  bool reused = false;
  int32_t result = TakeVoice(index, handle, true, &voice, &reused);
  if (result != kAudioOk) {
    if (handle != nullptr) *handle = 0;
    return result;
  }
  VoiceChannel* taken[1] = {};
  int32_t got = 0;
  result = softwareMixer->AllocateChannels(taken, 1, &got, false);
  if (result != kAudioOk && virtualPool != nullptr) result = virtualPool->AllocateChannels(taken, 1, &got, false);
  if (result != kAudioOk) return FailStart(voice, handle, result);
  voice->channelCount = 1;
  voice->channels[0] = taken[0];
  taken[0]->mode = kEffectUnitChannelMode;
  result = voice->PlayEffectUnit(unit, paused, true, false);
  if (result != kAudioOk) return FailStart(voice, handle, result);
  return HandOut(voice, reused && given != 0, handle);
}

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t AudioEngine::CreateSoundLimitGroup(const char* name, SoundLimitGroup** out) {
  return SoundLimitGroup::Create(this, name, out);
}

int32_t AudioEngine::StopVoicesOfSound(SoundResource* sound) {
  if (sound == nullptr) return kAudioOk;
  StopCapturesOfSound(sound);
  if (voices == nullptr) return kAudioOk;
  for (int32_t i = 0; i < voiceCount; ++i) {
    Voice& voice = voices[i];
    if (!voice.Bound()) continue;
    const SoundResource* playing = voice.channels[0]->sound;
    if (playing == sound || (playing != nullptr && playing->parent == sound)) voice.Stop(kStopReleased);
  }
  // A software sound heard until now: the stopped voices' disconnections are made at once, so that
  // no later mix reads the sound's data.
  const bool heard = sound->playingCount != 0 || sound->stopStamp == mixClock;
  if ((sound->mode & kSoundSoftware) != 0 && (sound->stateFlags & kSoundInUse) != 0 && heard &&
      ApplyGraphChanges(true, nullptr) == kAudioOutOfMemory)
    return kAudioOutOfMemory;
  if (sound->playingCount == 0) sound->stateFlags &= ~kSoundInUse;
  return kAudioOk;
}

namespace {

// The unit a chain unit reads from: its first input's, or null.
EffectUnit* UnitBehind(const EffectUnit* unit) {
  const AudioListNode* first = unit->inputs.next;
  if (first == &unit->inputs) return nullptr;
  const Connection* connection = static_cast<const Connection*>(first->owner);
  return connection != nullptr ? connection->input : nullptr;
}

}  // namespace

void AudioEngine::DetachEffectUnit(EffectUnit* unit) {
  if (unit == nullptr || voices == nullptr) return;
  AudioListNode* node = usedVoices.next;
  while (node != &usedVoices) {
    AudioListNode* following = node->next;
    Voice* voice = VoiceOf(node);
    if (voice->Bound() && voice->channels[0]->sourceUnit == unit) voice->Stop(kStopReleased);
    // The chain the voice added ends at its channel's own units: bounded by the graph's depth.
    EffectUnit* at = voice->insertedUnit;
    for (int32_t depth = 0; at != nullptr && depth < kEffectGraphMaxDepth; ++depth) {
      if (at == unit) {
        if (at == voice->insertedUnit) voice->insertedUnit = UnitBehind(at);
        // Taken out of the chain at once: what fed it feeds its consumer again.
        unit->Remove(true);
        break;
      }
      at = UnitBehind(at);
    }
    node = following;
  }
}

void AudioEngine::CorrectVoicesOfSound(SoundResource* sound, uint32_t changedStart, int64_t change) {
  if (sound == nullptr || voices == nullptr) return;
  for (int32_t i = 0; i < voiceCount; ++i) {
    Voice& voice = voices[i];
    if (!voice.Bound() || voice.channels[0]->sound == nullptr) continue;
    const SoundResource* playing = voice.channels[0]->sound;
    if (playing != sound && playing->parent != sound) continue;
    uint32_t position = 0;
    const bool placed = voice.GetPosition(&position, kAudioUnitSamples) == kAudioOk;
    if (sound->length > 0) voice.SetLoopRange(0, kAudioUnitSamples, sound->length - 1, kAudioUnitSamples);
    if (!placed || position <= changedStart || change == 0) continue;
    const int64_t moved = static_cast<int64_t>(position) + change;
    const int64_t clamped = moved < changedStart ? changedStart : moved;
    if (clamped < sound->length) voice.SetPosition(static_cast<uint32_t>(clamped), kAudioUnitSamples);
  }
}

namespace {

// The fades of the active limit groups; groups without playing voices go idle.
void UpdateLimitGroups(AudioEngine* engine, uint32_t elapsedMs) {
  AudioListNode* node = engine->activeLimitGroups.next;
  while (node != &engine->activeLimitGroups) {
    AudioListNode* following = node->next;
    SoundLimitGroup* group = static_cast<SoundLimitGroup*>(node->owner);
    group->audibleCount = 0;
    const int32_t playing = GroupPlayingCount(group);
    if (playing == 0) {
      ListAtEnd(&group->link, &engine->idleLimitGroups, group);
      node = following;
      continue;
    }
    for (AudioListNode* entry = group->voices.next; entry != &group->voices; entry = entry->next) {
      Voice* voice = VoiceOf(entry);
      if (!voice->Bound()) continue;
      if (group->behaviour == 1 && group->maximumAudible >= 0) {
        ++group->audibleCount;
        voice->limitFadeTarget = group->audibleCount > group->maximumAudible ? 0.0f : 1.0f;
      }
      if (voice->limitFade == voice->limitFadeTarget) continue;
      if (group->fadeTime <= kMinFadeTime) {
        voice->limitFade = voice->limitFadeTarget;
      } else {
        const float step = static_cast<float>(elapsedMs) / (kMillisecondsPerFadeUnit * group->fadeTime);
        if (voice->limitFade < voice->limitFadeTarget)
          voice->limitFade = voice->limitFade + step < voice->limitFadeTarget ? voice->limitFade + step
                                                                               : voice->limitFadeTarget;
        else
          voice->limitFade = voice->limitFade - step > voice->limitFadeTarget ? voice->limitFade - step
                                                                               : voice->limitFadeTarget;
      }
      voice->SetVolume(voice->volume, true);
    }
    node = following;
  }
}

// The mixer channels free for a voice of count parts: all count claimed into out, or how many
// fewer were free (none claimed then).
int32_t FreeRealChannelCount(AudioEngine* engine, int32_t count, VoiceChannel** out) {
  if (engine->softwareMixer == nullptr) return 0;
  int32_t got = 0;
  if (engine->softwareMixer->AllocateChannels(out, count, &got, false) == kAudioOk && got == count) return count;
  for (int32_t i = 0; i < count; ++i) out[i] = nullptr;
  return got < count ? got : count - 1;
}

// The kinds of channel a promotion steals: the mixer's, the output's, and the mixer's together with
// a decoder of a pool.
constexpr int32_t kStealMixer = 0;
constexpr int32_t kStealOutput = 1;
constexpr int32_t kStealPooled = 2;
constexpr int32_t kStealKinds = 3;

int32_t StealKindOf(const SoundResource* sound) {
  // Effect units play on the mixer.
  if (sound == nullptr) return kStealMixer;
  if ((sound->mode & kSoundHardware) != 0 && (sound->mode & kSoundSoftware) == 0) return kStealOutput;
  if ((sound->mode & kSoundCompressedInMemory) != 0 && DecoderPoolKindOf(sound->format) != 0) return kStealPooled;
  return kStealMixer;
}

// True when both sounds decode through the same pool: a voice of one gives the other its decoder.
bool SharesDecoderPool(const SoundResource* wanting, const SoundResource* giving) {
  return StealKindOf(wanting) == kStealPooled && StealKindOf(giving) == kStealPooled &&
         DecoderPoolKindOf(wanting->format) == DecoderPoolKindOf(giving->format);
}

int32_t PartCount(Voice* voice) {
  const int32_t count = ChannelPartCount(voice->CurrentSound());
  return count < kVoiceMaxChannels ? count : kVoiceMaxChannels;
}

bool Promotable(Voice* voice) {
  if (!voice->Bound() || (voice->voiceFlags & kVoiceVirtualRequested) != 0 || !IsVirtualVoice(voice)) return false;
  SoundResource* sound = voice->CurrentSound();
  return sound == nullptr || (sound->openState == kSoundReady || sound->openState == kSoundPlaying);
}

}  // namespace

int32_t AudioEngine::UpdateVoices(uint32_t elapsedMs) {
  if (voices == nullptr) return kAudioOk;
  AudioListNode* node = usedVoices.next;
  while (node != &usedVoices) {
    AudioListNode* following = node->next;
    Voice* voice = VoiceOf(node);
    bool playing = false;
    if (voice->Bound() && voice->IsPlaying(&playing) == kAudioOk && playing) {
      voice->Update(elapsedMs);
      if (voice->Bound() && voice->IsPlaying(&playing) == kAudioOk && !playing) voice->Stop(kVoiceStopFinished);
    } else if (voice->Bound()) {
      voice->Stop(kVoiceStopFinished);
    }
    node = following;
  }
  UpdateLimitGroups(this, elapsedMs);
  for (ListenerRecord& listener : listeners) listener.moved = listener.turned = false;
  if (virtualPool == nullptr || virtualPool->Pool() == nullptr || virtualPool->Pool()->playingChannels == 0)
    return kAudioOk;
  // Most important first from the front; victims from the back, never past the candidate, by one
  // steal cursor for each kind of channel a candidate needs.
  AudioListNode* stealCursors[kStealKinds] = {};
  AudioListNode* candidateCursor = priorityVoices.next;
  while (candidateCursor != &priorityVoices) {
    // A steal cursor met (at this entry, or stopped at the one before) means every voice behind was
    // looked at.
    for (AudioListNode* cursor : stealCursors)
      if (cursor != nullptr && (cursor == candidateCursor || cursor == candidateCursor->prev)) return kAudioOk;
    Voice* candidate = VoiceOf(candidateCursor);
    candidateCursor = candidateCursor->next;
    if (!Promotable(candidate)) continue;
    SoundResource* sound = candidate->CurrentSound();
    const int32_t count = PartCount(candidate);
    VoiceChannel* fresh[kVoiceMaxChannels] = {};
    bool decoderFree = DecoderAvailable(this, sound);
    const int32_t available = decoderFree ? FreeRealChannelCount(this, count, fresh) : 0;
    if (available < count) {
      // Less important real voices of the candidate's kind give their channels (and a decoder of its
      // pool) by becoming virtual.
      const int32_t kind = StealKindOf(sound);
      AudioListNode*& cursor = stealCursors[kind];
      if (cursor == nullptr) cursor = priorityVoices.prev;
      Voice* victims[kVoiceMaxChannels] = {};
      int32_t victimCount = 0;
      int32_t found = available;
      while (found < count || !decoderFree) {
        if (cursor == &priorityVoices || cursor == &candidate->priorityNode || victimCount == kVoiceMaxChannels) {
          candidate->voiceFlags &= ~kVoiceSwappedStarting;
          return kAudioOk;
        }
        Voice* behind = VoiceOf(cursor);
        cursor = cursor->prev;
        if (!behind->Bound()) continue;
        if (IsVirtualVoice(behind)) {
          behind->voiceFlags &= ~kVoiceSwappedStarting;
          continue;
        }
        const bool sameDecoder = SharesDecoderPool(sound, behind->CurrentSound());
        if (StealKindOf(behind->CurrentSound()) == kStealOutput) {
          if (kind != kStealOutput) continue;
        } else if (kind == kStealOutput || (!decoderFree && !sameDecoder)) {
          continue;
        }
        victims[victimCount++] = behind;
        found += behind->channelCount;
        decoderFree = decoderFree || sameDecoder;
      }
      for (int32_t v = 0; v < victimCount; ++v) {
        VoiceChannel* virtualChannel[1] = {};
        int32_t got = 0;
        if (virtualPool->AllocateChannels(virtualChannel, 1, &got, false) != kAudioOk) return kAudioOk;
        if (victims[v]->MoveToChannels(virtualChannel, 1, true) != kAudioOk) return kAudioOk;
      }
      if (!DecoderAvailable(this, sound) || FreeRealChannelCount(this, count, fresh) < count) {
        candidate->voiceFlags &= ~kVoiceSwappedStarting;
        return kAudioOk;
      }
    }
    candidate->voiceFlags &= ~kVoiceSwappedStarting;
    candidate->MoveToChannels(fresh, count, true);
  }
  return kAudioOk;
}
