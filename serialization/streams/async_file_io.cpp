#include "serialization/streams/async_file_io.h"

#include "platform/os/os_thread.h"

namespace {
std::atomic<AsyncFileIO*> gAsyncFileIO{nullptr};
// A block read from the page cache finishes within microseconds, sooner than a sleeping thread
// wakes again, so a waiter spins this many pauses before it sleeps.
constexpr int kWaitSpins = 4000;
}  // namespace

AsyncFileIO::~AsyncFileIO() = default;

void AsyncFileIO::Wait(AsyncFileRequest* request) {
  for (int spin = 0; spin < kWaitSpins && request->IsQueued(); ++spin) OsSpinPause();
  if (!request->IsQueued()) return;
  std::unique_lock<std::mutex> lock(completionLock_);
  request->waiter.store(1, std::memory_order_relaxed);
  completed_.wait(lock, [request] { return !request->IsQueued(); });
  request->waiter.store(0, std::memory_order_relaxed);
}

void AsyncFileIO::Complete(AsyncFileRequest* request, int32_t status) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(completionLock_);
    wake = request->waiter.load(std::memory_order_relaxed) != 0;
    request->status.store(status, std::memory_order_release);
  }
  if (wake) completed_.notify_all();
}

AsyncFileIO* GetAsyncFileIO() { return gAsyncFileIO.load(std::memory_order_acquire); }
void SetAsyncFileIO(AsyncFileIO* service) { gAsyncFileIO.store(service, std::memory_order_release); }
