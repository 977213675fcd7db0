// The engine-wide cache of decoded Vorbis setup headers, shared by every container sound that names
// the same 32-bit key. Entries are counted; the decoded setup is read-only while its count is above 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/vorbis/vorbis_setup.h"

struct VorbisSetupCacheEntry {
  VorbisSetupCacheEntry* next;
  VorbisSetupCacheEntry* previous;
  uint32_t zero;
  uint32_t key;
  VorbisSetupRecord* setup;  // 16-byte aligned inside allocation
  void* allocation;
  size_t setupSize;
  int32_t references;
};

namespace VorbisSetupCache {
// 0 (a cached key only gains a reference); 43 out of memory; 33 key neither given nor built in, or
// the decoded size missed the measured one; 25 not a setup header; 19 the header does not decode.
int32_t Acquire(int32_t channels, int32_t rate, uint32_t key, const unsigned char* header, uint32_t headerLength);
// 0, or 33 when the key is not cached.
int32_t Release(uint32_t key);
// The cached setup of key and its size, or null (33) when it is not cached. Holds the cache's lock
// only while it looks.
int32_t Find(uint32_t key, VorbisSetupRecord** setup, size_t* size);
// 0 when at most 16 bytes of the setup's arena stayed unused, else 33.
int32_t CheckArenaFit(const VorbisSetupRecord* setup);
// Entries currently cached (for the memory report and the tests).
int32_t EntryCount();
}  // namespace VorbisSetupCache
