/*
 * Keeps one decoded Vorbis setup per 32-bit key in a circular doubly linked list, with a reference
 * count on each entry. Acquire either adds a reference to a cached entry or picks a header,
 * measures it, unpacks it into a single block and links the result; Release drops a reference and
 * frees the entry with the last one. An entry joins the list only once it is complete, so a failed
 * Acquire leaves the list as it was. One mutex guards the list, the counts and the shared patch
 * buffer, and it stays held through the whole decode.
 */
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"

#include <cstring>

#include "audio/engine/codecs/vorbis/builtin_vorbis_setups.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "foundation/threads/mutex.h"

namespace {

// The codec lock around the cache list. The decoding that follows an acquire needs no lock.
Mutex& CacheLock() {
  static Mutex lock;
  return lock;
}

VorbisSetupCacheEntry& ListHead() {
  // The sentinel starts linked to itself, so an empty list needs no special case when linking or
  // unlinking. Searches begin at head.next, so its own key of 0 never matches.
  static VorbisSetupCacheEntry head{&head, &head, 0, 0, nullptr, nullptr, 0, 0};
  return head;
}

VorbisSetupCacheEntry* FindLocked(uint32_t key) {
  VorbisSetupCacheEntry& head = ListHead();
  for (VorbisSetupCacheEntry* e = head.next; e != &head; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

constexpr unsigned char kSetupSignature[7] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
// Rounded up to 16 so that an arena placed right after an aligned record is aligned too.
constexpr size_t kRecordBytes = (sizeof(VorbisSetupRecord) + 15) & ~size_t{15};
constexpr size_t kLargestHeader = 1 << 16;

// The header of a built-in key, assembled into buffer when it is a patch; null when unknown.
const unsigned char* BuiltinHeader(uint32_t key, unsigned char* buffer, uint32_t* length) {
  uint32_t count = 0;
  const BuiltinVorbisSetup* table = BuiltinVorbisSetups(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const BuiltinVorbisSetup& s = table[i];
    if (s.key != key) continue;
    *length = s.headerLength;
    if (s.base == nullptr) return s.block;
    // The buffer holds kLargestHeader bytes, and the patch has to lie inside the header it
    // changes.
    if (s.headerLength > kLargestHeader || s.patchOffset + s.patchLength > s.headerLength) return nullptr;
    // The base supplies all headerLength bytes, then the block overwrites a span: with offset 100
    // and length 20, bytes 100 to 119 are replaced.
    std::memcpy(buffer, s.base, s.headerLength);
    std::memcpy(buffer + s.patchOffset, s.block, s.patchLength);
    return buffer;
  }
  return nullptr;
}

}  // namespace

int32_t VorbisSetupCache::CheckArenaFit(const VorbisSetupRecord* setup) {
  if (setup == nullptr || setup->arenaUsed > setup->arenaSize) return kAudioInternal;
  // Acquire rounds the measured size up to 16, so an exact unpack leaves at most 15 bytes: 1000
  // measured gives an arena of 1008 with 8 unused.
  return setup->arenaSize - setup->arenaUsed > 16 ? kAudioInternal : kAudioOk;
}

int32_t VorbisSetupCache::Acquire(int32_t channels, int32_t rate, uint32_t key, const unsigned char* header,
                                  uint32_t headerLength) {
  MutexLock hold(CacheLock());
  // On a hit the channels, rate and header arguments are ignored; the key alone identifies the
  // setup.
  if (VorbisSetupCacheEntry* cached = FindLocked(key)) {
    ++cached->references;
    return kAudioOk;
  }
  AudioMemory& memory = GetAudioMemory();
  auto* entry = static_cast<VorbisSetupCacheEntry*>(
      memory.Allocate(sizeof(VorbisSetupCacheEntry), __FILE__, __LINE__, 0, true));
  if (entry == nullptr) return kAudioOutOfMemory;
  *entry = VorbisSetupCacheEntry{entry, entry, 0, key, nullptr, nullptr, 0, 1};
  // Only for use before the entry is linked, since it frees the entry without touching any
  // neighbours.
  auto fail = [&](int32_t result) {
    memory.Free(entry->allocation, __FILE__, __LINE__);
    memory.Free(entry, __FILE__, __LINE__);
    return result;
  };
  static unsigned char patched[kLargestHeader];  // used under the lock only
  if (header == nullptr) {
    header = BuiltinHeader(key, patched, &headerLength);
    if (header == nullptr) return fail(kAudioInternal);
  }
  if (headerLength < sizeof(kSetupSignature) || std::memcmp(header, kSetupSignature, sizeof(kSetupSignature)) != 0)
    return fail(kAudioUnsupported);
  VorbisStreamInfo info;
  info.channels = channels;
  info.rate = rate;
  VorbisBitReader reader;
  VorbisBitReader::Init(&reader, header + 7, headerLength - 7);
  int64_t measured = VorbisSetup::MeasureSize(&info, &reader);
  if (measured < 0) return fail(kAudioReadFailed);
  // The record, then its arena; the engine's blocks start 16-byte aligned, the 15 spare bytes
  // cover one that does not.
  size_t arenaBytes = (static_cast<size_t>(measured) + 15) & ~size_t{15};
  size_t size = kRecordBytes + arenaBytes + 15;
  if (size > UINT32_MAX) return fail(kAudioOutOfMemory);
  entry->allocation = memory.Allocate(size, __FILE__, __LINE__, 0, false);
  if (entry->allocation == nullptr) return fail(kAudioOutOfMemory);
  // An allocation at 0x1008 gives a start of 0x1010. The original pointer stays in
  // entry->allocation because that is the one to free.
  uintptr_t start = (reinterpret_cast<uintptr_t>(entry->allocation) + 15) & ~uintptr_t{15};
  auto* setup = new (reinterpret_cast<void*>(start)) VorbisSetupRecord();
  setup->arena = reinterpret_cast<unsigned char*>(start + kRecordBytes);
  setup->arenaSize = arenaBytes;
  info.setup = setup;
  // Measuring consumed the reader, so the unpack starts again just after the 7-byte signature.
  VorbisBitReader::Init(&reader, header + 7, headerLength - 7);
  if (VorbisSetup::Unpack(&info, &reader) != 0) return fail(kAudioReadFailed);
  if (CheckArenaFit(setup) != kAudioOk) return fail(kAudioInternal);
  entry->setup = setup;
  entry->setupSize = kRecordBytes + arenaBytes;
  VorbisSetupCacheEntry& head = ListHead();
  entry->previous = head.previous;
  entry->next = &head;
  head.previous->next = entry;
  head.previous = entry;
  return kAudioOk;
}

int32_t VorbisSetupCache::Release(uint32_t key) {
  MutexLock hold(CacheLock());
  VorbisSetupCacheEntry* entry = FindLocked(key);
  if (entry == nullptr) return kAudioInternal;
  if (--entry->references > 0) return kAudioOk;
  entry->previous->next = entry->next;
  entry->next->previous = entry->previous;
  // Record and arena share this block, so one free releases both.
  GetAudioMemory().Free(entry->allocation, __FILE__, __LINE__);
  GetAudioMemory().Free(entry, __FILE__, __LINE__);
  return kAudioOk;
}

// Adds no reference: the returned setup stays valid only while the caller holds one from Acquire.
int32_t VorbisSetupCache::Find(uint32_t key, VorbisSetupRecord** setup, size_t* size) {
  MutexLock hold(CacheLock());
  VorbisSetupCacheEntry* entry = FindLocked(key);
  if (entry == nullptr) return kAudioInternal;
  *setup = entry->setup;
  *size = entry->setupSize;
  return kAudioOk;
}

int32_t VorbisSetupCache::EntryCount() {
  MutexLock hold(CacheLock());
  int32_t count = 0;
  VorbisSetupCacheEntry& head = ListHead();
  for (VorbisSetupCacheEntry* e = head.next; e != &head; e = e->next) ++count;
  return count;
}
