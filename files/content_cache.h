// The content cache keeps downloaded content on the user's disk between runs, in stores (folders of
// entries) under the per-user cache root, within a maximum size and an expiration delay. This is the
// process's one cache record: its state, its current store, the two switches the download path
// reads and the size figures scripts read. The stores themselves are in files/cache/.
#pragma once

#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"

class ContentStore;

enum ContentCacheState : int32_t {
  kContentCacheCreating = 0,
  kContentCacheOpening = 1,
  kContentCacheReady = 2,
};

// flags: set when created; the low byte becomes 1 after the first initialisation.
constexpr uint32_t kContentCacheCreated = 256;
constexpr uint32_t kContentCacheInitialized = 257;

struct ContentCache {
  int32_t state = kContentCacheCreating;
  ContentStore* store = nullptr;
  uint32_t flags = kContentCacheCreated;
  uint8_t cachingEnabled = 1;
  uint8_t compressionEnabled = 1;  // set: entries are written LZ4-compressed, else stored as they are

  // The state the bindings test: with caching off, only a ready cache reads as ready, else 0.
  int32_t GetState() const;
  void SetCachingEnabled(uint8_t value) { cachingEnabled = value; }
  void SetCompressionEnabled(uint8_t value) { compressionEnabled = value; }
  int64_t GetBytesUsed() const;
  // maximum - used, never negative.
  int64_t GetBytesFree() const;

  // Drops every store, sets up the default store with its scan started, deletes expired stores and
  // abandoned downloads. Start-up does not wait for the scan.
  void Initialize();
  bool IsInitialized() const { return (flags & 0xFF) != 0; }
  // Replaces the current store; an existing folder gets a fresh expiry time.
  bool SetUpStore(const CoreString& name, uint64_t maximumSize, bool includeApplicationId);
  // Refused (reported) above the store's limit.
  bool SetMaximumSize(uint64_t bytes);
  uint64_t GetMaximumSize() const;
  uint32_t GetExpirationDelay() const;
  bool IsReady() const;
  // Whether the current store's folder cannot be written; false without a store.
  bool IsReadOnly() const;
  // Whether the entry of (url, hash) has a readable info file; MarkAsUsed stamps it with now.
  bool IsCached(const CoreString& url, const Hash128& versionHash) const;
  bool MarkAsUsed(const CoreString& url, const Hash128& versionHash);
  // The entry folder of (url, hash) in the current store; empty without a store.
  CoreString GetEntryFolder(const CoreString& url, const Hash128& versionHash) const;
  // The cache root all stores live under.
  const CoreString& GetRoot() const { return root_; }
  void Shutdown();

 private:
  CoreString root_;
};

// The process's one cache, created and initialised on first use. Main thread.
ContentCache* GetContentCache();
// The same record without initialising it: code that must not set the cache up (the download path
// before start-up has, package loads in tools) reads its state through this.
ContentCache* FindContentCache();
// Where the stores live: the per-user cache root unless set (tests, or a program that keeps its
// cache elsewhere). Takes effect at the next Initialize.
// Tests replace the root here with a scratch folder; `game` keeps its stores in the per-user cache root.
void SetContentCacheRoot(const CoreString& root);
CoreString GetContentCacheRootInUse();
