// StreamedArchiveLoad: a pack archive that arrives as a download body, imported while it arrives and,
// at the end, loaded as a content package. The web-request layer creates one per archive body,
// feeds it every piece and asks it whether it is done; every live load is listed in one process-wide
// list, and a frame hook (PruneFinished) takes the finished ones out once per frame. A successful
// load counts as done only once it was taken out (by the hook or by WaitUntilComplete).
//
// References: a load starts with one, the list's; every further holder takes its own. The package
// load operation it wraps starts with two references, both the load's.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"

class StreamedPackageLoadOperation;

// The label loads are allocated and freed with.
constexpr uint32_t kMemoryTagStreamedArchiveLoad = 54;

class StreamedArchiveLoad {
 public:
  // Use CreateStreamedArchiveLoad; public for the tagged allocation.
  StreamedArchiveLoad(const char* url, const Hash128& versionHash, uint32_t expectedCrc, bool useContentCache);
  ~StreamedArchiveLoad();
  StreamedArchiveLoad(const StreamedArchiveLoad&) = delete;
  StreamedArchiveLoad& operator=(const StreamedArchiveLoad&) = delete;

  void AddReference();
  // The last reference destroys the load (and unlists it).
  void Release();
  // One piece of the body; the last one with isLast. A failure is kept and ends the load.
  void Feed(const void* data, int32_t size, bool isLast);
  // Sleeps until the last piece was fed, then takes a successful load out of the list.
  void WaitUntilComplete();
  bool IsDone() const;
  bool HasCacheEntry() const { return hasCacheEntry.load(std::memory_order_acquire) != 0; }
  bool IsComplete() const { return complete.load(std::memory_order_acquire) != 0; }
  bool HasFailed() const { return failed.load(std::memory_order_acquire) != 0; }
  bool IsClaimed() const { return claimed.load(std::memory_order_acquire) != 0; }
  bool IsListed() const;
  // The archive's announced size once its header has arrived, else 0.
  uint64_t GetExpectedSize();
  void SetPriority(int32_t priority);
  // Finishes the package load on the calling thread (once) and gives its object id; 0 when nothing
  // was loaded.
  GlobalObjectId GetLoadedObjectId();
  CoreString GetErrorText() const;
  int64_t GetBytesFed() const { return bytesFed.load(std::memory_order_relaxed); }
  int32_t GetReferenceCount() const;

  // The list's links; both null while not listed. Guarded by the list mutex.
  StreamedArchiveLoad* prev = nullptr;
  StreamedArchiveLoad* next = nullptr;

 private:
  friend void DestroyStreamedArchiveLoadList();
  friend void PruneFinishedStreamedArchiveLoads();
  void Unlink();
  void Destroy();

  int32_t referenceCount_ = 0;  // under the list mutex
  std::atomic<int64_t> bytesFed{0};
  std::atomic<uint8_t> claimed{0};
  std::atomic<uint8_t> complete{0};
  std::atomic<uint8_t> failed{0};
  std::atomic<uint8_t> hasCacheEntry{0};
  CoreString errorText_;  // set by the feeding thread before complete or failed is published
  StreamedPackageLoadOperation* operation_ = nullptr;
  GlobalObjectId loadedObjectId_ = 0;
};

// Null (reported) when the allocation fails. The load is listed with the list's reference.
StreamedArchiveLoad* CreateStreamedArchiveLoad(const char* url, const Hash128& versionHash, uint32_t expectedCrc,
                                               bool useContentCache);

// The list's process start and end. Loads still held when it is destroyed survive, unlisted.
void CreateStreamedArchiveLoadList();
void DestroyStreamedArchiveLoadList();
// Entry point for tests' checks: whether the list exists between start-up and shutdown; game has no reader.
bool HasStreamedArchiveLoadList();
// The frame hook: every finished load is claimed and drops the list's reference (failed ones too,
// so that they do not pile up in the list; their owners still hold their own references).
void PruneFinishedStreamedArchiveLoads();
// Entry point for tests' checks: how many loads the list still holds after a prune; game has no reader.
size_t CountListedStreamedArchiveLoads();
