// The engine's reverbs: the global reverb of four instances, the 3D reverb the game's areas blend
// into, the area list and its update, and the per-channel send buffers.
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/reverb_area.h"
#include "audio/engine/core/reverb_send_table.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit.h"

// Blends the reverb areas around the first listener into one 3D reverb, and gives the global and
// 3D reverbs their effect units and send buffers on demand. Both setters first make sure the
// engine's own areas exist, then create a missing unit, feed it into the master unit and have
// bound voices write their sends again. UpdateReverbAreas sums the active blend areas by weight
// and hands the result to Set3DReverb while reverbAreasPresent is on. ReleaseReverbs takes it all
// down, emptying the free list before the records its nodes live in are freed.
struct ReverbSendBuffer {
  AudioListNode link;
  float* buffer = nullptr;
};

namespace {

// Gives back an area that is constructed but not initialised, or null without memory. The caller
// runs Init next and hands the area to Release if that fails.
ReverbArea* NewReverbArea() {
  void* block = GetAudioMemory().AllocateZeroed(sizeof(ReverbArea), __FILE__, __LINE__, 0);
  if (block == nullptr) return nullptr;
  return new (block) ReverbArea();
}

ReverbArea* AreaOf(AudioListNode* node) { return static_cast<ReverbArea*>(node->owner); }

}  // namespace

// Can be called repeatedly: what exists is kept, so a call that ran out of memory halfway is
// completed by the next one. The set store comes last because it copies both area pointers.
int32_t AudioEngine::EnsureReverbObjects() {
  // The slot is set before Init so the area sees itself as engine-owned.
  auto make = [this](ReverbArea** slot) {
    if (*slot != nullptr) return kAudioOk;
    ReverbArea* area = NewReverbArea();
    if (area == nullptr) return kAudioOutOfMemory;
    *slot = area;
    const int32_t result = area->Init(this, false, kReverbAreaKindBlend);
    if (result != kAudioOk) {
      *slot = nullptr;
      // The slot is cleared by now, so the area no longer matches an engine pointer while it is
      // released, and a later call starts afresh.
      area->Release(true);
    }
    return result;
  };
  int32_t result = make(&globalReverb);
  if (result == kAudioOk) result = make(&reverb3D);
  if (result != kAudioOk) return result;
  if (reverbSetStore == nullptr) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(ReverbSendSets), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    reverbSetStore = new (block) ReverbSendSets();
    reverbSetStore->standard = globalReverb;
    reverbSetStore->reverb3D = reverb3D;
  }
  return kAudioOk;
}

// Does its work once, and only when the init flag asks for it. The sizes come from the channel
// counts and block length at that moment, so those must be settled before the first reverb unit is
// made.
int32_t AudioEngine::AllocateReverbSendBuffers() {
  if ((initFlags & kAudioInitReverbSendBuffers) == 0 || reverbSendBuffers != nullptr) return kAudioOk;
  const int32_t channels = mixerChannelCount > 0 ? mixerChannelCount : 1;
  // Counted in floats: with 2 outputs, 6 input channels at most and blocks of 1024, one buffer is
  // 6 * 1024 + 4 = 6148 floats.
  const size_t perBuffer =
      static_cast<size_t>(outputChannels > maxInputChannels ? outputChannels : maxInputChannels) *
          static_cast<size_t>(mixBlockLength) +
      4;
  void* buffers = GetAudioMemory().AllocateZeroed(sizeof(float) * perBuffer * static_cast<size_t>(channels), __FILE__,
                                                  __LINE__, 8);
  if (buffers == nullptr) return kAudioOutOfMemory;
  void* records =
      GetAudioMemory().AllocateZeroed(sizeof(ReverbSendBuffer) * static_cast<size_t>(channels), __FILE__, __LINE__, 0);
  if (records == nullptr) {
    GetAudioMemory().Free(buffers, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  // The members are set only when both blocks exist; a failure above leaves reverbSendBuffers
  // null, so the next call tries again.
  reverbSendBuffers = static_cast<float*>(buffers);
  reverbSendRecords = static_cast<ReverbSendBuffer*>(records);
  for (int32_t i = 0; i < channels; ++i) {
    ReverbSendBuffer* record = new (&reverbSendRecords[i]) ReverbSendBuffer();
    record->buffer = reverbSendBuffers + perBuffer * static_cast<size_t>(i);
    record->link.owner = record;
    AudioList::InsertBefore(&record->link, &reverbSendFree);
  }
  return kAudioOk;
}

// The area must not have a unit for this instance yet; both callers test that. A unit that cannot
// be connected to the master unit is released again, which leaves the instance empty for another
// attempt.
int32_t AudioEngine::CreateReverbUnit(ReverbArea* area, int32_t instance, uint32_t sendFlag) {
  if (masterUnit == nullptr) return kAudioNotInitialised;
  int32_t result = area->CreateInstanceUnit(instance);
  if (result != kAudioOk) return result;
  EffectUnit* unit = area->instances[instance].unit;
  result = masterUnit->AddInput(unit, nullptr);
  if (result != kAudioOk) {
    area->ReleaseInstanceUnit(instance);
    return result;
  }
  if (reverbSets == nullptr) reverbSets = reverbSetStore;
  // Each voice writes its send back so its channel connects into the new unit.
  for (AudioListNode* node = usedVoices.next; node != &usedVoices; node = node->next) {
    Voice* voice = static_cast<Voice*>(node->owner);
    if (voice == nullptr || !voice->Bound()) continue;
    ReverbVoiceProperties send;
    send.flags = sendFlag;
    if (voice->GetReverbSend(&send) == kAudioOk) {
      // The flag is written again because the read has filled the same record, and the write must
      // address the instance that was asked for.
      send.flags = sendFlag;
      voice->SetReverbSend(&send);
    }
  }
  unit->flags |= kUnitActive;
  return AllocateReverbSendBuffers();
}

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t AudioEngine::SetGlobalReverb(const ReverbProperties* record, bool create) {
  if (record == nullptr) return kAudioInvalidArgument;
  if (record->instance < 0 || record->instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  int32_t result = EnsureReverbObjects();
  if (result != kAudioOk) return result;
  const int32_t instance = record->instance;
  // A record with environment -1 does not bring a unit into being unless create is set. Instance n
  // uses send flag 16 << n, so instance 2 uses 64.
  if (globalReverb->instances[instance].unit == nullptr && (create || record->environment != -1) &&
      softwareMixer != nullptr && (record->flags & kReverbFlagNoSoftwareUnit) == 0) {
    result = CreateReverbUnit(globalReverb, instance, 16u << instance);
    if (result != kAudioOk) return result;
  }
  return globalReverb->SetProperties(record);
}

int32_t AudioEngine::Set3DReverb(const ReverbProperties* record, bool create) {
  if (record == nullptr) return kAudioInvalidArgument;
  int32_t result = EnsureReverbObjects();
  if (result != kAudioOk) return result;
  // The 3D reverb uses instance 0 only, whatever instance the record names for the test here, and
  // its unit is made with send flag 0.
  if (reverb3D->instances[0].unit == nullptr && (create || record->environment != -1)) {
    result = CreateReverbUnit(reverb3D, 0, 0);
    if (result != kAudioOk) return result;
  }
  return reverb3D->SetProperties(record);
}

int32_t AudioEngine::CreateReverbArea(ReverbArea** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  int32_t result = EnsureReverbObjects();
  if (result != kAudioOk) return result;
  ReverbArea* area = NewReverbArea();
  if (area == nullptr) return kAudioOutOfMemory;
  result = area->Init(this, true, kReverbAreaKindBlend);
  if (result != kAudioOk) {
    area->Release(true);
    return result;
  }
  // The owner has to be set before linking, since AreaOf and CountReverbAreas reach the area
  // through it.
  area->link.owner = area;
  AudioList::InsertBefore(&area->link, &reverbAreas);
  globalReverb->SetEngineOwned(true);
  reverb3D->SetEngineOwned(true);
  reverbAreasPresent = true;
  *out = area;
  return kAudioOk;
}

int32_t AudioEngine::CountReverbAreas(int32_t kind) const {
  int32_t count = 0;
  for (const AudioListNode* node = reverbAreas.next; node != &reverbAreas; node = node->next) {
    if (static_cast<const ReverbArea*>(node->owner)->kind == kind) ++count;
  }
  return count;
}

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t AudioEngine::Set3DReverbActive(bool flag) {
  reverbAreasPresent = flag;
  if (!flag && reverb3D != nullptr && reverb3D->instances[0].unit != nullptr) reverb3D->instances[0].unit->Reset();
  return kAudioOk;
}

// entry point for tests' checks: whether the 3D reverb is on; game has no reader.
int32_t AudioEngine::Get3DReverbActive(bool* out) const {
  if (out != nullptr) *out = reverbAreasPresent;
  return kAudioOk;
}

// Weight areas only have their weight refreshed; blend areas add their stored properties and count
// towards the total. Inactive areas are skipped.
int32_t AudioEngine::UpdateReverbAreas() {
  ReverbAccumulator accumulator;
  float total = 0.0f;
  for (AudioListNode* node = reverbAreas.next; node != &reverbAreas; node = node->next) {
    ReverbArea* area = AreaOf(node);
    if (!area->active) continue;
    float first = 0.0f;
    float second = 0.0f;
    area->GetWeights(listeners[0].position, &first, &second);
    if (area->kind == kReverbAreaKindWeight) {
      if (first != area->weight) area->weight = first;
    } else if (area->kind == kReverbAreaKindBlend && second >= kAreaMinimumWeight) {
      ReverbArea::AccumulateProperties(&accumulator, second, area->instances[0].stored);
      total += second;
    }
  }
  // Tested after the loop, so weight areas stay current even while the 3D reverb is switched off.
  if (!reverbAreasPresent) return kAudioOk;
  // The default fills what the areas leave open: weights 0.5 and 0.25 give 0.75, so it enters with
  // 0.25. With no area in range it makes up the whole blend.
  if (total < 1.0f) {
    const ReverbProperties fallback = DefaultReverbProperties(0);
    if (fallback.environment == -1) {
      ReverbProperties silent = fallback;
      silent.roomLevel = -10000;
      ReverbArea::AccumulateRoomOnly(&accumulator, 1.0f - total, silent);
    } else {
      ReverbArea::AccumulateProperties(&accumulator, 1.0f - total, fallback);
    }
    total = 1.0f;
  }
  ReverbProperties blended;
  // Totals above 1 are scaled back: two areas of 0.8 sum to 1.6, the factor is 0.625 and each
  // counts for half.
  ReverbArea::PropertiesFromAccumulator(&blended, accumulator, 1.0f / total);
  return Set3DReverb(&blended, true);
}

void AudioEngine::ReverbAreaReleased() {
  // Blended while reverbAreasPresent is still on, so the released area's share leaves the 3D
  // reverb before the flag can go off below.
  UpdateReverbAreas();
  if (CountReverbAreas(kReverbAreaKindBlend) == 0 && reverb3D != nullptr) reverb3D->SetEngineOwned(true);
  // The blend stops only once no area of either kind is left.
  if (AudioList::IsEmpty(&reverbAreas) && !explicit3DReverb) reverbAreasPresent = false;
}

void AudioEngine::ReleaseReverbs() {
  while (reverbAreas.next != &reverbAreas) {
    ReverbArea* area = AreaOf(reverbAreas.next);
    // Unlinked and detached first, so its release does not re-blend a closing engine.
    AudioList::Unlink(&area->link);
    area->engine = nullptr;
    area->Release(true);
  }
  reverbSets = nullptr;
  for (ReverbArea** owned : {&globalReverb, &reverb3D}) {
    if (*owned == nullptr) continue;
    ReverbArea* area = *owned;
    *owned = nullptr;
    area->Release(true);
  }
  // The store was built in raw engine memory, so its destructor is run by hand before the block is
  // returned.
  if (reverbSetStore != nullptr) {
    reverbSetStore->~ReverbSendSets();
    GetAudioMemory().Free(reverbSetStore, __FILE__, __LINE__);
    reverbSetStore = nullptr;
  }
  while (reverbSendFree.next != &reverbSendFree) AudioList::Unlink(reverbSendFree.next);
  if (reverbSendRecords != nullptr) GetAudioMemory().Free(reverbSendRecords, __FILE__, __LINE__);
  if (reverbSendBuffers != nullptr) GetAudioMemory().Free(reverbSendBuffers, __FILE__, __LINE__);
  reverbSendRecords = nullptr;
  reverbSendBuffers = nullptr;
  reverbAreasPresent = false;
  explicit3DReverb = false;
}
