// The asynchronous file service as the block sources see it: read requests at 64-bit offsets and
// close requests, run in order by one worker thread. The files subsystem builds the service and
// installs it at start-up; this layer only declares what it calls, so it never depends on the
// files subsystem.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/text/core_string.h"

// Request states.
constexpr int32_t kAsyncFileDone = 0;
constexpr int32_t kAsyncFileQueued = 1;
constexpr int32_t kAsyncFileFailed = 2;  // fewer bytes than asked were read, or the file did not open
constexpr int32_t kAsyncFileNotSubmitted = 3;

// Request kinds.
constexpr int32_t kAsyncFileRead = 0;
constexpr int32_t kAsyncFileCloseHandle = 1;  // close the worker's cached handle of the path
constexpr int32_t kAsyncFileCloseAll = 2;     // close every cached handle

struct AsyncFileRequest {
  CoreString path;
  void* buffer = nullptr;
  uint32_t size = 0;
  uint64_t offset = 0;
  std::atomic<int32_t> status{kAsyncFileNotSubmitted};
  int32_t kind = kAsyncFileRead;
  std::atomic<uint8_t> waiter{0};

  bool IsQueued() const { return status.load(std::memory_order_acquire) == kAsyncFileQueued; }
};

class AsyncFileIO {
 public:
  virtual ~AsyncFileIO();
  // Marks the request queued and hands it to the worker (first in, first out). The request must
  // not be queued already and must stay alive until it is done.
  virtual void Enqueue(AsyncFileRequest* request) = 0;
  // Queues a close of the worker's cached handle of path and waits for it.
  virtual void CloseFileSync(const CoreString& path) = 0;
  // The size of the file at path, 0 when it is absent.
  virtual uint64_t GetFileSize(const CoreString& path) = 0;

  // Returns at once unless the request is queued; else blocks until the worker has finished it.
  void Wait(AsyncFileRequest* request);

 protected:
  // The worker's side: stores the final status and wakes a registered waiter. The request is not
  // touched after its status changes, since its owner may free it the moment it sees the result.
  void Complete(AsyncFileRequest* request, int32_t status);

 private:
  // The requests' event: waiters sleep on one condition shared by all requests of the service.
  std::mutex completionLock_;
  std::condition_variable completed_;
};

// The installed service; null until the files subsystem installs one.
AsyncFileIO* GetAsyncFileIO();
void SetAsyncFileIO(AsyncFileIO* service);
