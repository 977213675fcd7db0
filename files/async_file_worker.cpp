/*
 * Runs file requests one after another on a single worker thread and tells the outcome only
 * through the request's status. Enqueue puts a request on the pending list and releases the
 * semaphore; RunWorker wakes, takes the list as a batch and hands its entries to Execute, which
 * ends in Complete. The open-file cache has no lock, because while the thread runs only it touches
 * the cache. CreateAsyncFileIO must come before the free functions that queue or close.
 */
#include "files/async_file_worker.h"

#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"

namespace {
AsyncFileWorker* gAsyncFileWorker = nullptr;
// Requests of a sequential read follow each other within microseconds: the worker polls this many
// pauses for the next one before it sleeps.
constexpr int kWorkerSpins = 4000;

// Takes one release of the semaphore, though a batch can hold more requests: if three are queued
// before the worker wakes, the first wait serves all three and the next two return at once to an
// empty list.
void WaitForWork(OsSemaphore* wake) {
  for (int spin = 0; spin < kWorkerSpins; ++spin) {
    if (OsSemaphoreTryWait(wake)) return;
    OsSpinPause();
  }
  OsSemaphoreWait(wake);
}

}  // namespace

OpenFileCache::OpenFileCache() : useCounter_(0) {
  for (int i = 0; i < kSlotCount; ++i) lastUse_[i] = 0;
}

OpenFileCache::~OpenFileCache() { CloseAll(); }

FileAccessor* OpenFileCache::GetOpenFile(const CoreString& path) {
  ++useCounter_;
  for (int i = 0; i < kSlotCount; ++i) {
    if (accessors_[i].IsOpen() && paths_[i] == path) {
      lastUse_[i] = useCounter_;
      return &accessors_[i];
    }
  }
  // Free slots carry stamp 0 and open ones the counter's value at their last use, so the smallest
  // stamp finds a free slot first, else the least recently used file. With stamps 7, 3, 0, 5, 6
  // slot 2 is taken.
  int slot = 0;
  for (int i = 1; i < kSlotCount; ++i) {
    if (lastUse_[i] < lastUse_[slot]) slot = i;
  }
  if (accessors_[slot].IsOpen()) accessors_[slot].Close();
  if (!accessors_[slot].Open(path, kFileOpenRead, 0)) {
    ENGINE_ERROR("Cannot open '%s' for reading", path.CStr());
    lastUse_[slot] = 0;
    paths_[slot].Reset();
    return nullptr;
  }
  lastUse_[slot] = useCounter_;
  paths_[slot] = path;
  return &accessors_[slot];
}

void OpenFileCache::ClosePath(const CoreString& path) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (accessors_[i].IsOpen() && paths_[i] == path) {
      accessors_[i].Close();
      paths_[i].Reset();
      lastUse_[i] = 0;
      return;
    }
  }
}

void OpenFileCache::CloseAll() {
  for (int i = 0; i < kSlotCount; ++i) {
    if (accessors_[i].IsOpen()) accessors_[i].Close();
    paths_[i].Reset();
    lastUse_[i] = 0;
  }
}

AsyncFileWorker::AsyncFileWorker() : threaded_(false), ownsFileSystem_(!HasFileSystem()) {
  if (ownsFileSystem_) CreateFileSystem();
  pending_.tag = kMemoryTagFileRequests;
  pending_.ReserveElements(16);
  OsSemaphoreInitialize(&wake_, 0);
  worker_.name = "Async file I/O";
  threaded_ = worker_.Run(&RunWorker, this);
  if (!threaded_) ENGINE_ERROR("File requests run on the calling thread: the file worker did not start");
}

AsyncFileWorker::~AsyncFileWorker() {
  if (threaded_) {
    // The quit flag is set before the release, so the worker wakes at least once with the flag
    // visible. The cache is closed after the thread has ended and before a file system made here
    // goes away.
    worker_.SignalQuit();
    OsSemaphoreRelease(&wake_);
    worker_.WaitForExit(false);
  }
  cache_.CloseAll();
  OsSemaphoreDestroy(&wake_);
  pending_.FreeStorage();
  if (ownsFileSystem_) DestroyFileSystem();
}

void AsyncFileWorker::Enqueue(AsyncFileRequest* request) {
  // Set before the worker can see the request; stored later, it could overwrite a result already
  // given. Only the pointer is queued, so the request must stay alive until it is finished.
  request->status.store(kAsyncFileQueued, std::memory_order_release);
  if (!threaded_) {
    Execute(request);
    return;
  }
  bool queued;
  {
    MutexLock hold(lock_);
    queued = pending_.PushBack(request) != nullptr;
  }
  if (!queued) {
    ENGINE_ERROR("File request for '%s' dropped: the queue could not grow", request->path.CStr());
    Complete(request, kAsyncFileFailed);
    return;
  }
  OsSemaphoreRelease(&wake_);
}

// The close waits its turn in the queue, so reads queued earlier finish first. It must not be
// called on the worker thread, which would then wait for itself.
void AsyncFileWorker::CloseFileSync(const CoreString& path) {
  AsyncFileRequest request;
  request.path = path;
  request.kind = kAsyncFileCloseHandle;
  Enqueue(&request);
  Wait(&request);
}

uint64_t AsyncFileWorker::GetFileSize(const CoreString& path) { return IsFilePath(path) ? GetFileSizeAtPath(path) : 0; }

void AsyncFileWorker::Execute(AsyncFileRequest* request) {
  int32_t status = kAsyncFileFailed;
  switch (request->kind) {
    case kAsyncFileRead: {
      FileAccessor* file = cache_.GetOpenFile(request->path);
      // A short read fails the request: asking for 4096 bytes with 1000 left before the end gives
      // kAsyncFileFailed, not a partial result.
      if (file != nullptr && file->ReadAt(request->offset, request->size, request->buffer) == request->size) {
        status = kAsyncFileDone;
      }
      break;
    }
    case kAsyncFileCloseHandle:
      cache_.ClosePath(request->path);
      status = kAsyncFileDone;
      break;
    case kAsyncFileCloseAll:
      cache_.CloseAll();
      status = kAsyncFileDone;
      break;
    default:
      break;
  }
  Complete(request, status);
}

uint32_t AsyncFileWorker::RunWorker(void* self) {
  auto* service = static_cast<AsyncFileWorker*>(self);
  DynamicArray<AsyncFileRequest*> batch;
  batch.tag = kMemoryTagFileRequestSnapshot;
  batch.ReserveElements(16);
  bool quit = false;
  while (!quit) {
    WaitForWork(&service->wake_);
    // Read before the queue is taken: a quit then finds every request queued before it in this
    // last batch, so none is left queued for a waiter to hang on.
    quit = service->worker_.IsQuitRequested();
    service->TakePending(batch);
    // Runs without the lock, so clients can queue more requests during slow reads; those go into a
    // later batch.
    for (AsyncFileRequest* request : batch) service->Execute(request);
    batch.Clear();
  }
  batch.FreeStorage();
  return 0;
}

void AsyncFileWorker::TakePending(DynamicArray<AsyncFileRequest*>& batch) {
  MutexLock hold(lock_);
  size_t taken = 0;
  while (taken < pending_.size && batch.PushBack(pending_[taken]) != nullptr) ++taken;
  if (taken < pending_.size) {
    // Reported before they are finished: an owner may free its request the moment it sees the result.
    ENGINE_ERROR("%zu file requests failed, the first for '%s': no room to take them", pending_.size - taken,
                 pending_[taken]->path.CStr());
    for (size_t i = taken; i < pending_.size; ++i) Complete(pending_[i], kAsyncFileFailed);
  }
  pending_.Clear();
}

AsyncFileWorker* CreateAsyncFileIO() {
  if (gAsyncFileWorker == nullptr) {
    gAsyncFileWorker = NewTagged<AsyncFileWorker>(kMemoryTagOperatorNew);
    SetAsyncFileIO(gAsyncFileWorker);
  }
  return gAsyncFileWorker;
}

int DestroyAsyncFileIO() {
  if (gAsyncFileWorker == nullptr) return 0;
  // The interface is withdrawn before the worker is deleted, so that no new caller fetches a
  // pointer to it during the shutdown.
  SetAsyncFileIO(nullptr);
  DeleteTagged(gAsyncFileWorker, kMemoryTagOperatorNew);
  gAsyncFileWorker = nullptr;
  return 0;
}

void EnqueueAsyncFileRequest(AsyncFileRequest* request) { gAsyncFileWorker->Enqueue(request); }
void CloseCachedFileSync(const CoreString& path) { gAsyncFileWorker->CloseFileSync(path); }
