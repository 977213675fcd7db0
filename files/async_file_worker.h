// The asynchronous file service: one worker thread runs file requests strictly in the order they were
// queued, through the file-system front end (paths are resolved and served by their handlers), and
// keeps up to five files open between requests so that block-by-block reads of a few files do not
// reopen them. Clients fill an AsyncFileRequest, queue it
// and later poll its status or wait for it; completion is told only through the request.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/files/file.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"
#include "serialization/streams/async_file_io.h"

// The pending list of the service, and the worker's snapshot of it.
constexpr MemoryTag kMemoryTagFileRequests = 68;
constexpr MemoryTag kMemoryTagFileRequestSnapshot = 54;

// Files the worker keeps open, least recently used replaced first. Worker only.
class OpenFileCache {
 public:
  static constexpr int kSlotCount = 5;

  OpenFileCache();
  ~OpenFileCache();
  OpenFileCache(const OpenFileCache&) = delete;
  OpenFileCache& operator=(const OpenFileCache&) = delete;

  // The open file of path, opened for reading (replacing the least recently used file) when needed;
  // null with an error report naming the path when it cannot be opened, the slot then left free.
  FileAccessor* GetOpenFile(const CoreString& path);
  // Closes the file opened under path, if any.
  void ClosePath(const CoreString& path);
  void CloseAll();

 private:
  FileAccessor accessors_[kSlotCount];
  CoreString paths_[kSlotCount];
  uint32_t lastUse_[kSlotCount];
  uint32_t useCounter_;
};

class AsyncFileWorker : public AsyncFileIO {
 public:
  // Starts the worker thread. Paths go through the file-system front end; when the program has
  // none yet, the service makes one and destroys it again with itself.
  AsyncFileWorker();
  // Finishes the requests already queued, then stops the worker. No client may still wait.
  ~AsyncFileWorker() override;
  AsyncFileWorker(const AsyncFileWorker&) = delete;
  AsyncFileWorker& operator=(const AsyncFileWorker&) = delete;

  void Enqueue(AsyncFileRequest* request) override;
  void CloseFileSync(const CoreString& path) override;
  uint64_t GetFileSize(const CoreString& path) override;

 private:
  static uint32_t RunWorker(void* self);
  void Execute(AsyncFileRequest* request);
  // Takes the pending requests into batch, in order. A request that finds no room in the batch is
  // finished as failed at once (with a report), so that no waiter hangs on it.
  void TakePending(DynamicArray<AsyncFileRequest*>& batch);

  DynamicArray<AsyncFileRequest*> pending_;
  Mutex lock_;  // guards pending_
  Thread worker_;
  OsSemaphore wake_;  // released once per queued request
  OpenFileCache cache_;
  bool threaded_;  // false when the worker could not start: requests then run in Enqueue
  bool ownsFileSystem_;  // the service made the file-system front end because none existed
};

// The one service of the program: created at start-up and installed for the block sources
// (SetAsyncFileIO), destroyed at the end. Creating it twice keeps the first.
AsyncFileWorker* CreateAsyncFileIO();
int DestroyAsyncFileIO();
void EnqueueAsyncFileRequest(AsyncFileRequest* request);
void CloseCachedFileSync(const CoreString& path);
