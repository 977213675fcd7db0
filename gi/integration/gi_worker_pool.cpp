#include "gi/integration/gi_worker_pool.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/thread.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_worker_help.h"
#include "platform/os/os_thread.h"

namespace {

// A pass usually follows a pass at once (the runtime's step runs several), and a sleep and a
// wake-up in the kernel cost far more than an empty pass: a waiter looks this many times, with a
// pause in between (some tens of microseconds in all), before it sleeps on the semaphore.
constexpr uint32_t kLooksBeforeSleep = 4000;

void LookThenWait(std::counting_semaphore<INT_MAX>& semaphore) {
  for (uint32_t look = 0; look < kLooksBeforeSleep; ++look) {
    if (semaphore.try_acquire()) return;
    OsSpinPause();
  }
  semaphore.acquire();
}

}  // namespace

GiWorkerPool::GiWorkerPool(int32_t count) : workerCount(count) {
  threads.tag = kGiArrayLabel;
  workers.tag = kGiArrayLabel;
}

GiWorkerPool* CreateGiWorkerPool(int32_t count) {
  void* block = AllocateTagged(sizeof(GiWorkerPool), 16, kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    ReportMessage("GI worker pool: no memory", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return nullptr;
  }
  return new (block) GiWorkerPool(count < 0 ? 0 : count);
}

void GiWorkerPool::Destroy() {
  Shutdown();
  threads.FreeStorage();
  workers.FreeStorage();
  this->~GiWorkerPool();
  FreeTagged(this, kGiObjectLabel);
}

bool GiWorkerPool::Usable(size_t index) const {
  return index < threads.size && index < workers.size && threads[index] != nullptr && workers[index] != nullptr;
}

int32_t GiWorkerPool::RunningThreadCount() const {
  int32_t running = 0;
  for (size_t i = 0; i < threads.size; ++i) {
    if (Usable(i) && threads[i]->handle != 0) ++running;
  }
  return running;
}

void GiWorkerPool::Start() {
  Shutdown();
  const size_t count = static_cast<size_t>(WorkerCount() < 0 ? 0 : WorkerCount());
  if (!ResizeArrayElements(threads, count, kGiArrayLabel) || !ResizeArrayElements(workers, count, kGiArrayLabel)) {
    ReportMessage("GI worker pool: no memory for its thread lists", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    threads.Clear();
    workers.Clear();
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    void* block = AllocateTagged(sizeof(Thread), 16, kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
    threads[i] = block != nullptr ? new (block) Thread() : nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    void* block =
        AllocateTagged(sizeof(GiPoolWorker), alignof(GiPoolWorker), kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
    workers[i] = block != nullptr ? new (block) GiPoolWorker() : nullptr;
  }
  LogFormatted("GI worker pool: %d workers\n", WorkerCount());
  for (size_t i = 0; i < count; ++i) {
    if (!Usable(i)) continue;
    GiPoolWorker* worker = workers[i];
    worker->claim = nullptr;
    worker->thread = threads[i];
    threads[i]->name = kGiPoolThreadName;
    threads[i]->SetPriority(kThreadPriorityBelowNormal);
    threads[i]->Run(&GiWorkerPool::PoolThreadMain, worker);
  }
}

uint32_t GiWorkerPool::PoolThreadMain(void* argument) {
  GiPoolWorker* worker = static_cast<GiPoolWorker*>(argument);
  Thread* thread = worker->thread;
  // The priority was stored before the start, and the thread's own start applies it.
  LogFormatted("GI worker pool: thread %u at priority %d\n", CurrentThreadId(), thread->priority.load());
  while (!thread->IsQuitRequested()) {
    LookThenWait(worker->startSemaphore);
    if (thread->IsQuitRequested()) break;
    if (worker->claim != nullptr) HelpWithGiWork(worker->claim);
    worker->claim = nullptr;
    worker->doneSemaphore.release();
  }
  return 0;
}

void GiWorkerPool::Run(GiJobRecord* records, const char*) {
  if (records == nullptr) return;
  for (size_t i = 0; i < workers.size; ++i) {
    if (!Usable(i) || threads[i]->handle == 0) continue;
    workers[i]->claim = records + i;
    workers[i]->startSemaphore.release();
  }
  for (size_t i = 0; i < workers.size; ++i) {
    if (!Usable(i) || threads[i]->handle == 0) continue;
    LookThenWait(workers[i]->doneSemaphore);
  }
}

void GiWorkerPool::Shutdown() {
  for (size_t i = 0; i < threads.size; ++i) {
    Thread* thread = threads[i];
    if (thread == nullptr) continue;
    if (thread->handle != 0) {
      thread->SignalQuit();
      if (i < workers.size && workers[i] != nullptr) workers[i]->startSemaphore.release();
      thread->WaitForExit(true);
    }
    thread->~Thread();
    FreeTagged(thread, kGiObjectLabel);
    threads[i] = nullptr;
  }
  for (size_t i = 0; i < workers.size; ++i) {
    if (workers[i] == nullptr) continue;
    workers[i]->~GiPoolWorker();
    FreeTagged(workers[i], kGiObjectLabel);
    workers[i] = nullptr;
  }
  threads.Clear();
  workers.Clear();
}
