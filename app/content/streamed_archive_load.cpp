/*
 * Feeds a downloaded archive body into a package load operation and tracks the loads in a
 * process-wide circular list. Pieces enter through Feed, which publishes failure or completion
 * through atomics; a successful load must then be claimed, by the prune or by a wait, before
 * IsDone is true. GetLoadedObjectId finally integrates the package on the calling thread. One
 * mutex guards the links and the reference counts, while the error text relies on the release and
 * acquire order of the failed flag. The list must exist before a load is created, or that load
 * stays unlisted.
 */
#include "app/content/streamed_archive_load.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/content/content_package_services.h"

namespace {

constexpr double kCompletionPollSeconds = 0.001;

// The sentinel's two links; the list is empty when they point at the sentinel itself.
struct ListHead {
  StreamedArchiveLoad* prev;
  StreamedArchiveLoad* next;
};

// The sentinel is laid out as a load's links so that the walk treats both alike.
ListHead* gList = nullptr;

Mutex& ListMutex() {
  static Mutex mutex;  // re-entrant: the constructor and the waits lock it inside their own region
  return mutex;
}

// The object behind this pointer is a ListHead, so nothing but its two links may be reached
// through it.
StreamedArchiveLoad* Sentinel() { return reinterpret_cast<StreamedArchiveLoad*>(gList); }

// Goes through gList for the sentinel, so that inserting and unlinking need no special case at
// either end of the list.
StreamedArchiveLoad*& NextOf(StreamedArchiveLoad* load) {
  return load == Sentinel() ? gList->next : load->next;
}
StreamedArchiveLoad*& PrevOf(StreamedArchiveLoad* load) {
  return load == Sentinel() ? gList->prev : load->prev;
}

}  // namespace

StreamedArchiveLoad::StreamedArchiveLoad(const char* url, const Hash128& versionHash, uint32_t expectedCrc,
                                         bool useContentCache) {
  const CoreString address(url != nullptr ? url : "");
  operation_ = new (std::nothrow) StreamedPackageLoadOperation(address);
  if (operation_ != nullptr) {
    // Feed later derives hasCacheEntry from whether this path is empty.
    if (useContentCache) operation_->cacheEntryPath = GetContentPackageFileServices().MakeCacheEntryPath(address, versionHash);
    operation_->expectedCrc = expectedCrc;
    operation_->decompressOnOwnThread = 1;
  }
  MutexLock lock(ListMutex());
  ++referenceCount_;
  if (gList != nullptr) {
    // Inserts before the sentinel. In an empty list tail is the sentinel itself, so NextOf(tail)
    // writes gList->next and both ends then point at this load.
    StreamedArchiveLoad* tail = gList->prev;
    prev = tail;
    next = Sentinel();
    NextOf(tail) = this;
    gList->prev = this;
  }
}

StreamedArchiveLoad::~StreamedArchiveLoad() = default;

void StreamedArchiveLoad::Unlink() {
  // Null links mean the load is not listed, so a second call does nothing. The caller holds the
  // list mutex.
  if (prev == nullptr || next == nullptr) return;
  NextOf(prev) = next;
  PrevOf(next) = prev;
  prev = nullptr;
  next = nullptr;
}

bool StreamedArchiveLoad::IsListed() const {
  MutexLock lock(ListMutex());
  return prev != nullptr;
}

int32_t StreamedArchiveLoad::GetReferenceCount() const {
  MutexLock lock(ListMutex());
  return referenceCount_;
}

void StreamedArchiveLoad::AddReference() {
  MutexLock lock(ListMutex());
  ++referenceCount_;
}

// Frees the load itself, so the caller must not touch it afterwards. The operation is already null
// here when GetLoadedObjectId has used up both of its references.
void StreamedArchiveLoad::Destroy() {
  if (operation_ != nullptr) {
    operation_->Release();
    operation_->Release();
    operation_ = nullptr;
  }
  DeleteTagged(this, kMemoryTagStreamedArchiveLoad);
}

void StreamedArchiveLoad::Release() {
  ListMutex().Lock();
  if (--referenceCount_ > 0) {
    ListMutex().Unlock();
    return;
  }
  // Unlinked before the mutex is given up, so that no walk of the list can reach a load whose
  // count is 0.
  Unlink();
  ListMutex().Unlock();
  Destroy();
}

void StreamedArchiveLoad::Feed(const void* data, int32_t size, bool isLast) {
  if (operation_ == nullptr) {
    // Without an operation the load can never finish: it fails at once, so that no wait hangs.
    if (failed.load(std::memory_order_relaxed) == 0) errorText_ = "The archive load could not be created";
    failed.store(1, std::memory_order_release);
    complete.store(1, std::memory_order_release);
    return;
  }
  if (size > 0) bytesFed.fetch_add(size, std::memory_order_relaxed);
  const bool wasFailed = failed.load(std::memory_order_relaxed) != 0;
  // Only the first failure stores its text. Writing it again would change the string under a
  // reader that has already seen failed set.
  if (!operation_->AppendData(data, size > 0 ? static_cast<uint64_t>(size) : 0) && !wasFailed) {
    errorText_ = operation_->GetErrorText();
    failed.store(1, std::memory_order_release);
  }
  if (!isLast) return;
  if (failed.load(std::memory_order_relaxed) == 0) {
    if (operation_->FinishData()) {
      // Stored before complete, so a thread that sees the load complete also sees this flag.
      hasCacheEntry.store(operation_->cacheEntryPath.Empty() ? 0 : 1, std::memory_order_release);
    } else {
      errorText_ = operation_->GetErrorText();
      failed.store(1, std::memory_order_release);
    }
  }
  // Set after a failure too; otherwise WaitUntilComplete would sleep forever.
  complete.store(1, std::memory_order_release);
}

// Must not run on the feeding thread before the last piece was fed, since it would then wait for
// itself.
void StreamedArchiveLoad::WaitUntilComplete() {
  while (complete.load(std::memory_order_acquire) == 0) SleepSeconds(kCompletionPollSeconds);
  if (HasFailed() || operation_ == nullptr) return;
  claimed.store(1, std::memory_order_release);
  ListMutex().Lock();
  // A null prev means the prune came first and has dropped the list's reference; dropping it again
  // would take away the caller's.
  if (prev != nullptr) {
    Unlink();
    Release();  // the list's reference; the caller holds its own
  }
  ListMutex().Unlock();
}

bool StreamedArchiveLoad::IsDone() const {
  // A failure counts as done without a claim, even before the last piece has arrived.
  if (HasFailed()) return true;
  return IsComplete() && IsClaimed();
}

uint64_t StreamedArchiveLoad::GetExpectedSize() {
  return operation_ != nullptr ? operation_->GetStreamedArchiveSize() : 0;
}

void StreamedArchiveLoad::SetPriority(int32_t priority) {
  if (operation_ != nullptr) operation_->SetPriority(priority);
}

CoreString StreamedArchiveLoad::GetErrorText() const {
  // Pairs with the release store in Feed: once failed is seen, the text is completely written.
  if (failed.load(std::memory_order_acquire) == 0) return CoreString();
  return errorText_;
}

// Uses up the operation. Later calls return the stored id, or 0 when nothing was resolved, and
// from then on GetExpectedSize gives 0 and SetPriority has no effect.
GlobalObjectId StreamedArchiveLoad::GetLoadedObjectId() {
  if (loadedObjectId_ != 0) return loadedObjectId_;
  if (HasFailed() || operation_ == nullptr) return 0;
  // Integrates on this thread and drops the reference the runner would have dropped.
  operation_->ExecuteAndRelease();
  const GlobalObjectId id = operation_->GetPackageId();
  if (Object* object = ResolveObjectReference(&id)) loadedObjectId_ = object->GetObjectId();
  operation_->Release();
  operation_ = nullptr;
  return loadedObjectId_;
}

StreamedArchiveLoad* CreateStreamedArchiveLoad(const char* url, const Hash128& versionHash, uint32_t expectedCrc,
                                               bool useContentCache) {
  auto* load = NewTagged<StreamedArchiveLoad>(kMemoryTagStreamedArchiveLoad, url, versionHash, expectedCrc,
                                              useContentCache);
  if (load == nullptr) ENGINE_ERROR("Could not create the archive load for a download: out of memory");
  return load;
}

void CreateStreamedArchiveLoadList() {
  MutexLock lock(ListMutex());
  if (gList != nullptr) return;
  gList = new (std::nothrow) ListHead;
  if (gList == nullptr) return;
  gList->prev = Sentinel();
  gList->next = Sentinel();
}

bool HasStreamedArchiveLoadList() {
  MutexLock lock(ListMutex());
  return gList != nullptr;
}

void DestroyStreamedArchiveLoadList() {
  MutexLock lock(ListMutex());
  if (gList == nullptr) return;
  for (StreamedArchiveLoad* load = gList->next; load != Sentinel();) {
    // Read before the load is destroyed or its links are cleared.
    StreamedArchiveLoad* following = load->next;
    if (--load->referenceCount_ <= 0) {
      load->Unlink();
      load->Destroy();
    } else {
      // Held by another owner: detached, so that its owner's Release finds it unlisted.
      load->prev = nullptr;
      load->next = nullptr;
    }
    load = following;
  }
  delete gList;
  gList = nullptr;
}

void PruneFinishedStreamedArchiveLoads() {
  MutexLock lock(ListMutex());
  if (gList == nullptr) return;
  for (StreamedArchiveLoad* load = gList->next; load != Sentinel();) {
    StreamedArchiveLoad* following = load->next;
    const bool finished = load->IsComplete() && load->operation_ != nullptr && !load->HasFailed();
    if (finished) load->claimed.store(1, std::memory_order_release);
    // Failed loads leave without being claimed, and without waiting for their last piece.
    if (finished || load->HasFailed()) {
      load->Unlink();
      load->Release();
    }
    load = following;
  }
}

size_t CountListedStreamedArchiveLoads() {
  MutexLock lock(ListMutex());
  size_t count = 0;
  if (gList == nullptr) return 0;
  for (StreamedArchiveLoad* load = gList->next; load != Sentinel(); load = load->next) ++count;
  return count;
}
