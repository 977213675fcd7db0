// The content cache keeps downloaded content in a folder under a size quota. This file holds its
// status record, the two switches that the download path reads and the size figures that scripts
// read; the folder's own bookkeeping (entries, eviction, marker files) joins it where the cache is
// built out.
#pragma once

#include <cstdint>

struct ContentCacheFolder {
  int64_t bytesUsed = 0;
  int64_t quota = INT64_MAX;  // no limit
  int64_t quotaLimit = INT64_MAX;
};

enum ContentCacheState : int32_t {
  kContentCacheCreating = 0,
  kContentCacheOpening = 1,
  kContentCacheReady = 2,
};

struct ContentCache {
  int32_t state = kContentCacheCreating;
  ContentCacheFolder* folder = nullptr;
  uint8_t cachingEnabled = 1;
  uint8_t compressionEnabled = 1;  // set: entries are written LZ4-compressed, else stored as they are

  // The state the bindings test: with caching off, only a ready cache reads as ready, else 0.
  int32_t GetState() const;
  void SetCachingEnabled(uint8_t value) { cachingEnabled = value; }
  void SetCompressionEnabled(uint8_t value) { compressionEnabled = value; }
  int64_t GetBytesUsed() const;
  // quota - bytesUsed, never negative.
  int64_t GetBytesFree() const;
};

// The process's one cache, created on first use and set up before it is returned (ready, both
// switches on, no quota). Main thread.
ContentCache* GetContentCache();
