/*
 * Creates, frees and counts the groups that limit how sounds play together. Create builds a group
 * in the engine's allocator and links it into its engine's idle list, while Release refuses the
 * master group and otherwise goes through Free, which gives up name, link and block. Linking and
 * unlinking happen under one process-wide lock, which is skipped when it does not exist.
 */
#include "audio/engine/core/sound_limit_group.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/audio_lock.h"

// A head that points at itself is an empty list, which zeroed memory would not express.
// GetPlayingCount relies on it: the walk over an empty group stops at once with a sum of 0.
SoundLimitGroup::SoundLimitGroup() {
  link.next = link.prev = &link;
  link.owner = this;
  sounds.next = sounds.prev = &sounds;
  voices.next = voices.prev = &voices;
}

namespace {

// The lock that guards every engine's limit-group lists; absent while no engine made it.
void EnterLimitLock() {
  AudioLock* lock = GetAudioProcessState().limitGroupLock;
  if (lock != nullptr) AudioLock::Enter(lock);
}
void LeaveLimitLock() {
  AudioLock* lock = GetAudioProcessState().limitGroupLock;
  if (lock != nullptr) AudioLock::Leave(lock);
}

}  // namespace

int32_t SoundLimitGroup::Create(AudioEngine* engine, const char* name, SoundLimitGroup** out) {
  if (out == nullptr || engine == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(SoundLimitGroup), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  SoundLimitGroup* group = new (block) SoundLimitGroup();
  group->engine = engine;
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    group->name = static_cast<char*>(GetAudioMemory().Allocate(length + 1, __FILE__, __LINE__, 0, false));
    if (group->name == nullptr) {
      // Free copes with this half-made group because the name is null and the link still points at
      // itself.
      group->Free();
      return kAudioOutOfMemory;
    }
    std::memcpy(group->name, name, length + 1);
  }
  EnterLimitLock();
  AudioList::InsertAfter(&group->link, &engine->idleLimitGroups);
  LeaveLimitLock();
  *out = group;
  return kAudioOk;
}

int32_t SoundLimitGroup::Release() {
  // The engine keeps its master group, which SoundResource::SetLimitGroup falls back on when it is
  // given no group.
  if (engine != nullptr && engine->masterLimitGroup == this) return kAudioInvalidHandle;
  Free();
  return kAudioOk;
}

void SoundLimitGroup::Free() {
  GetAudioMemory().Free(name, __FILE__, __LINE__);
  name = nullptr;
  EnterLimitLock();
  AudioList::Unlink(&link);
  LeaveLimitLock();
  // The object was built by placement new, so it is destroyed by hand and its block returned
  // separately. No member may be touched after this.
  this->~SoundLimitGroup();
  GetAudioMemory().Free(this, __FILE__, __LINE__);
}

int32_t SoundLimitGroup::GetPlayingCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  for (const AudioListNode* node = sounds.next; node != &sounds; node = node->next)
    *out += static_cast<const SoundResource*>(node->owner)->playingCount;
  return kAudioOk;
}
