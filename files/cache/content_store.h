// ContentStore: one folder of the content cache, holding entry folders that each keep a downloaded
// item's files and an info file. The store keeps a total size under a maximum, deletes entries
// unused for longer than its expiration delay when it scans its folder at start (on a thread of its
// own, so that start-up never waits), evicts the least recently used entries when room is needed,
// and never evicts an entry the program has locked or another process holds open.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/files/path_operations.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"

class FileAccessor;

struct ContentEntryRecord {
  CoreString path;  // the entry folder
  uint64_t size;
  int32_t version;  // the number after the last '@' of the folder name, else 0
  int64_t lastUse;  // seconds since 1970; 0: never used
};

class ContentStore {
 public:
  ContentStore();
  // Stops and joins the scan, closes and deletes every lock file.
  ~ContentStore();
  ContentStore(const ContentStore&) = delete;
  ContentStore& operator=(const ContentStore&) = delete;

  // The store folder is root / name. Reads the store info file (its expiry time wins over now +
  // delay); with startScan the scan thread starts, else the store counts as scanned.
  bool Open(const CoreString& root, const CoreString& name, bool startScan);
  CoreString GetFolder() const;
  bool IsScanDone() const { return scanDone.load(std::memory_order_acquire) != 0; }
  // Waits for the scan thread's end (it is joined by the destructor too).
  void WaitForScan();
  // Values above 150 days are reported and clamped; the info file then gets now + delay as expiry.
  void SetExpirationDelay(int64_t seconds);
  bool WriteInfo();

  // The smaller of the room left under the maximum and the free space of the cache's volume.
  uint64_t GetSpaceAvailable();
  // Evicts from the least recently used end until the measure covers bytes; false when it cannot.
  bool MakeRoom(uint64_t bytes);
  // entry point for callers outside the engine that cap the cache at its maximum size: nothing in game calls it.
  bool MakeRoomWithinMaximum(uint64_t bytes);

  // Adds a scanned or newly stored entry folder, or deletes it when it has expired.
  void AddEntryFolder(const CoreString& path, uint64_t size);
  void MarkEntryUsed(const CoreString& path, int64_t lastUse);
  // Locked entries are never evicted; the lock file is held open while the entry is locked, so
  // that another process sees it in use.
  bool LockEntry(const CoreString& path);
  void UnlockEntry(const CoreString& path);
  // entry point for tests' checks: whether an entry is locked against eviction; game has no reader.
  bool IsEntryLocked(const CoreString& path);
  bool HasEntry(const CoreString& path);
  // Deletes an unlocked entry's folder and forgets it; false when locked or not deleted.
  bool RemoveEntry(const CoreString& path);
  // Stops the scan; fails when an entry is locked; otherwise deletes the store folder.
  bool ClearCache();

  // The entry folder name of (url, hash) in this store.
  CoreString GetContentEntryName(const CoreString& url, const Hash128& versionHash) const;
  // The entries from the least recently used, as (path, size); for the bindings' listings.
  // entry point for tests' checks: the entries in least-recent order; game has no reader (no binding row lists them).
  std::vector<ContentEntryRecord> ListEntries();

  uint8_t includeApplicationId = 0;
  CoreString root;  // the cache root
  CoreString path;  // the store name, relative to the root
  int64_t expiryTime = 0x7FFFFFFF;
  uint64_t totalSize = 0;
  uint64_t maximumSize = INT64_MAX;
  uint64_t maximumSizeLimit = INT64_MAX;
  uint32_t expirationDelay = 12960000;
  uint8_t readOnly = 0;  // the store folder existed without the owner's write permission when opened
  Thread scanThread;
  Mutex lock;  // guards totalSize, entries and locked
  std::atomic<uint8_t> scanDone{1};
  using EntryMap = std::multimap<int64_t, ContentEntryRecord>;
  EntryMap entries;  // by last use, oldest first
  std::map<CoreString, EntryMap::iterator, CoreStringLess> entryIndex;  // the same entries by path
  std::map<CoreString, FileAccessor*, CoreStringLess> locked;

 private:
  static uint32_t ScanEntry(void* store);
  void Scan();
  bool Evict(uint64_t bytes, bool withinMaximum);
  uint64_t RoomUnderMaximum() const { return maximumSize > totalSize ? maximumSize - totalSize : 0; }
  void Shut();
  // Under the lock.
  void InsertEntry(ContentEntryRecord record);
  void EraseEntry(EntryMap::iterator entry);
  void ClearEntries();
};
