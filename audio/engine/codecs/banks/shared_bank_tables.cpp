/*
 * Keeps a circular, process-wide list of bank records counted by their users. Join finds a record
 * by kind and header bytes or links a new one in the loading state, whose creator must then call
 * Publish or Leave, because waiters poll until that state changes. The list lock guards links and
 * user counts; the state is stored with release and loaded with acquire, so tables written before
 * Publish are visible to whoever sees the record ready.
 */
#include "audio/engine/codecs/banks/shared_bank_tables.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "foundation/threads/mutex.h"

namespace {

// The lock of the bank list: held only to look up, link, count and unlink, never while waiting.
Mutex& ListLock() {
  static Mutex lock;
  return lock;
}

SharedBankRecord& Head() {
  static SharedBankRecord head{};
  // The first use links the head to itself, so an empty list ends a walk at once and linking needs
  // no null tests. Callers hold the list lock.
  if (head.next == nullptr) head.next = head.previous = &head;
  return head;
}

void Unlink(SharedBankRecord* record) {
  // A failed record is unlinked by its creator and again by its last user; the second call must
  // not follow the cleared links.
  if (!record->linked) return;
  record->previous->next = record->next;
  record->next->previous = record->previous;
  record->next = record->previous = nullptr;
  record->linked = false;
}

void Destroy(SharedBankRecord* record) {
  for (void* block : record->blocks) GetAudioMemory().Free(block, __FILE__, __LINE__);
  record->~SharedBankRecord();
  GetAudioMemory().Free(record, __FILE__, __LINE__);
}

}  // namespace

int32_t SharedBankTables::Join(uint32_t kind, const void* header, uint32_t headerBytes, SharedBankRecord** out,
                               bool* created) {
  *out = nullptr;
  *created = false;
  if (header == nullptr || headerBytes > kSharedBankHeaderBytes) return kAudioInvalidArgument;
  MutexLock hold(ListLock());
  SharedBankRecord& head = Head();
  for (SharedBankRecord* r = head.next; r != &head; r = r->next) {
    if (r->kind != kind || r->headerBytes != headerBytes || std::memcmp(r->header, header, headerBytes) != 0) continue;
    // The creator is not counted: with two joiners users is 2, and three Leave calls take it to 1,
    // to 0, then free the record.
    ++r->users;
    *out = r;
    return kAudioOk;
  }
  void* block = GetAudioMemory().AllocateZeroed(sizeof(SharedBankRecord), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  auto* record = new (block) SharedBankRecord{};
  record->kind = kind;
  record->headerBytes = headerBytes;
  std::memcpy(record->header, header, headerBytes);
  // Relaxed is enough, as the record is not yet linked and other threads reach it through the
  // lock.
  record->state.store(SharedBankState::kLoading, std::memory_order_relaxed);
  record->next = head.next;
  record->previous = &head;
  head.next->previous = record;
  head.next = record;
  record->linked = true;
  *out = record;
  *created = true;
  return kAudioOk;
}

bool SharedBankTables::WaitUntilLoaded(SharedBankRecord* record) {
  for (;;) {
    const SharedBankState state = record->state.load(std::memory_order_acquire);
    if (state != SharedBankState::kLoading) return state == SharedBankState::kReady;
    AudioSleep(kSharedBankWaitMs);
  }
}

void SharedBankTables::Publish(SharedBankRecord* record) {
  record->state.store(SharedBankState::kReady, std::memory_order_release);
}

void SharedBankTables::Leave(SharedBankRecord* record) {
  if (record == nullptr) return;
  SharedBankRecord* freed = nullptr;
  {
    MutexLock hold(ListLock());
    if (record->state.load(std::memory_order_acquire) == SharedBankState::kLoading) {
      // The creator gives up: nothing was published, later openers must not find the record.
      Unlink(record);
      if (record->users > 0) {
        // One waiter takes the creator's uncounted place: two waiters leave users at 1, and the
        // second of them to leave frees the record.
        --record->users;
        record->state.store(SharedBankState::kFailed, std::memory_order_release);
      } else {
        freed = record;
      }
    } else if (record->users > 0) {
      --record->users;
    } else {
      Unlink(record);
      freed = record;
    }
  }
  // Freed outside the lock; the record is already unlinked and has no users left.
  if (freed != nullptr) Destroy(freed);
}

int32_t SharedBankTables::Count(uint32_t kind) {
  MutexLock hold(ListLock());
  int32_t count = 0;
  SharedBankRecord& head = Head();
  for (SharedBankRecord* r = head.next; r != &head; r = r->next) count += r->kind == kind ? 1 : 0;
  return count;
}
