#include "files/async_file_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {
AsyncFileWorker* gAsyncFileWorker = nullptr;
// Requests of a sequential read follow each other within microseconds: the worker polls this many
// pauses for the next one before it sleeps.
constexpr int kWorkerSpins = 4000;

void WaitForWork(OsSemaphore* wake) {
  for (int spin = 0; spin < kWorkerSpins; ++spin) {
    if (OsSemaphoreTryWait(wake)) return;
    OsSpinPause();
  }
  OsSemaphoreWait(wake);
}

// Reads size bytes at offset; false on an error or when the file ends first.
bool ReadFully(int file, void* buffer, uint32_t size, uint64_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    ssize_t got = pread(file, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<uint32_t>(got);
  }
  return true;
}
}  // namespace

OpenFileCache::OpenFileCache() : useCounter_(0) {
  for (int i = 0; i < kSlotCount; ++i) {
    files_[i] = -1;
    lastUse_[i] = 0;
  }
}

OpenFileCache::~OpenFileCache() { CloseAll(); }

int OpenFileCache::GetOpenFile(const CoreString& path) {
  ++useCounter_;
  for (int i = 0; i < kSlotCount; ++i) {
    if (files_[i] >= 0 && paths_[i] == path) {
      lastUse_[i] = useCounter_;
      return files_[i];
    }
  }
  int slot = 0;
  for (int i = 1; i < kSlotCount; ++i) {
    if (lastUse_[i] < lastUse_[slot]) slot = i;
  }
  if (files_[slot] >= 0) close(files_[slot]);
  files_[slot] = open(path.CStr(), O_RDONLY | O_CLOEXEC);
  if (files_[slot] < 0) {
    ENGINE_ERROR("Cannot open '%s' for reading: %s", path.CStr(), std::strerror(errno));
    lastUse_[slot] = 0;
    paths_[slot].Reset();
    return -1;
  }
  lastUse_[slot] = useCounter_;
  paths_[slot] = path;
  return files_[slot];
}

void OpenFileCache::ClosePath(const CoreString& path) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (files_[i] >= 0 && paths_[i] == path) {
      close(files_[i]);
      files_[i] = -1;
      paths_[i].Reset();
      lastUse_[i] = 0;
      return;
    }
  }
}

void OpenFileCache::CloseAll() {
  for (int i = 0; i < kSlotCount; ++i) {
    if (files_[i] >= 0) close(files_[i]);
    files_[i] = -1;
    paths_[i].Reset();
    lastUse_[i] = 0;
  }
}

AsyncFileWorker::AsyncFileWorker() : threaded_(false) {
  pending_.tag = kMemoryTagFileRequests;
  pending_.ReserveElements(16);
  OsSemaphoreInitialize(&wake_, 0);
  worker_.name = "Async file I/O";
  threaded_ = worker_.Run(&RunWorker, this);
  if (!threaded_) ENGINE_ERROR("File requests run on the calling thread: the file worker did not start");
}

AsyncFileWorker::~AsyncFileWorker() {
  if (threaded_) {
    worker_.SignalQuit();
    OsSemaphoreRelease(&wake_);
    worker_.WaitForExit(false);
  }
  cache_.CloseAll();
  OsSemaphoreDestroy(&wake_);
  pending_.FreeStorage();
}

void AsyncFileWorker::Enqueue(AsyncFileRequest* request) {
  request->status.store(kAsyncFileQueued, std::memory_order_release);
  if (!threaded_) {
    Execute(request);
    return;
  }
  {
    MutexLock hold(lock_);
    pending_.PushBack(request);
  }
  OsSemaphoreRelease(&wake_);
}

void AsyncFileWorker::CloseFileSync(const CoreString& path) {
  AsyncFileRequest request;
  request.path = path;
  request.kind = kAsyncFileCloseHandle;
  Enqueue(&request);
  Wait(&request);
}

uint64_t AsyncFileWorker::GetFileSize(const CoreString& path) {
  struct stat info;
  if (stat(path.CStr(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

void AsyncFileWorker::Execute(AsyncFileRequest* request) {
  int32_t status = kAsyncFileFailed;
  switch (request->kind) {
    case kAsyncFileRead: {
      int file = cache_.GetOpenFile(request->path);
      if (file >= 0 && ReadFully(file, request->buffer, request->size, request->offset)) status = kAsyncFileDone;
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
    {
      MutexLock hold(service->lock_);
      for (AsyncFileRequest* request : service->pending_) batch.PushBack(request);
      service->pending_.Clear();
    }
    for (AsyncFileRequest* request : batch) service->Execute(request);
    batch.Clear();
  }
  batch.FreeStorage();
  return 0;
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
  SetAsyncFileIO(nullptr);
  DeleteTagged(gAsyncFileWorker, kMemoryTagOperatorNew);
  gAsyncFileWorker = nullptr;
  return 0;
}

void EnqueueAsyncFileRequest(AsyncFileRequest* request) { gAsyncFileWorker->Enqueue(request); }
void CloseCachedFileSync(const CoreString& path) { gAsyncFileWorker->CloseFileSync(path); }
