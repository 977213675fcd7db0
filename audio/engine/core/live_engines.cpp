/*
 * Tracks live engines in a circular list whose head sits in the process state, and checks handles
 * against it. An engine takes an index from AssignEngineIndex, then joins through LinkLiveEngine;
 * the lookups walk from the head until they meet it again. The voice fields of an entry let
 * ResolveVoiceHandle reach a voice's record without knowing its layout. No lock is taken here.
 */
#include "audio/engine/core/live_engines.h"

#include <cstring>

#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"

namespace {

// The head is a bare node with no entry around it, so it must not go through EntryOf.
AudioListNode* LiveList() { return &GetAudioProcessState().liveEngines; }

// The entry whose link is node (the link is the entry's first member).
LiveEngineEntry* EntryOf(AudioListNode* node) { return reinterpret_cast<LiveEngineEntry*>(node); }

LiveEngineEntry* FindEntryByIndex(int32_t index) {
  AudioListNode* list = LiveList();
  for (AudioListNode* node = list->next; node != list; node = node->next)
    if (EntryOf(node)->index == index) return EntryOf(node);
  return nullptr;
}

}  // namespace

static_assert(offsetof(LiveEngineEntry, link) == 0, "the registry finds entries from their links");

// With indices 0, 1 and 3 live the result is 2. Nothing is reserved: a second call before
// LinkLiveEngine gets the same index.
int32_t AssignEngineIndex(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  bool taken[kMaxAudioEngines] = {};
  AudioListNode* list = LiveList();
  for (AudioListNode* node = list->next; node != list; node = node->next) {
    int32_t index = EntryOf(node)->index;
    if (index >= 0 && index < kMaxAudioEngines) taken[index] = true;
  }
  for (int32_t index = 0; index < kMaxAudioEngines; ++index) {
    if (!taken[index]) {
      *out = index;
      return kAudioOk;
    }
  }
  return kAudioOutOfMemory;
}

void LinkLiveEngine(LiveEngineEntry* entry, AudioEngine* engine, int32_t index) {
  // Owner and index are filled in before the entry joins the list, so a walk that meets it finds
  // both.
  entry->link.owner = engine;
  entry->index = index;
  AudioList::InsertAfter(&entry->link, LiveList());
}

void UnlinkLiveEngine(LiveEngineEntry* entry) { AudioList::Unlink(&entry->link); }

int32_t FindEngineByIndex(int32_t index, AudioEngine** out) {
  if (out != nullptr) *out = nullptr;
  LiveEngineEntry* entry = FindEntryByIndex(index);
  if (entry == nullptr) return kAudioInvalidArgument;
  if (out != nullptr) *out = static_cast<AudioEngine*>(entry->link.owner);
  return kAudioOk;
}

// The pointer is only compared, never followed, so one to an engine already gone can be passed.
int32_t ValidateAudioEngine(const AudioEngine* engine, AudioEngine** out) {
  if (engine == nullptr) return kAudioInvalidHandle;
  if (out == nullptr) return kAudioInvalidArgument;
  AudioListNode* list = LiveList();
  for (AudioListNode* node = list->next; node != list; node = node->next) {
    if (node->owner == engine) {
      *out = static_cast<AudioEngine*>(node->owner);
      return kAudioOk;
    }
  }
  return kAudioInvalidHandle;
}

int32_t ValidateMixGroup(MixGroup* group, MixGroup** out) {
  if (group == nullptr) return kAudioInvalidHandle;
  if (out == nullptr) return kAudioInvalidArgument;
  *out = group;
  return kAudioOk;
}

// The output is checked first here: two nulls give 37, where ValidateMixGroup gives 36.
int32_t ValidateObjectPointer(void* object, void** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  if (object == nullptr) return kAudioInvalidHandle;
  *out = object;
  return kAudioOk;
}

int32_t ResolveVoiceHandle(VoiceHandle handle, Voice** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  uint32_t generation = VoiceHandleGeneration(handle);
  if (generation == kVoiceGenerationNone) return kAudioInvalidHandle;
  LiveEngineEntry* entry = FindEntryByIndex(static_cast<int32_t>(VoiceHandleEngine(handle)));
  if (entry == nullptr) return kAudioInvalidHandle;
  if (entry->voiceRecords == nullptr) return kAudioNotInitialised;
  uint32_t slot = VoiceHandleSlot(handle);
  // Widened to 64 bits so that a large unsigned slot is not compared as a negative number.
  if (static_cast<int64_t>(slot) >= entry->voiceCount) return kAudioInvalidHandle;
  unsigned char* record = entry->voiceRecords + slot * entry->voiceStride;
  VoiceHandle current;
  // The handle lies at a byte offset in a record of unknown type, hence the copy.
  std::memcpy(&current, record + entry->currentHandleOffset, sizeof(current));
  if (current != handle && generation != kVoiceGenerationAny) {
    // For a handle of generation 5, a slot now at 6 gives 1 and an invalid handle, one at 8 gives
    // 3 and a stolen voice. A current generation below the handle's wraps to a large number and
    // also counts as stolen.
    uint32_t renewals = VoiceHandleGeneration(current) - generation;
    return renewals < 2 ? kAudioInvalidHandle : kAudioVoiceStolen;
  }
  *out = reinterpret_cast<Voice*>(record);
  return kAudioOk;
}
