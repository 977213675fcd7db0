/*
 * Spreads the job records of one pass over sleeping pool threads and the calling thread. Start
 * builds the threads with their workers and fixes recordCount; Run publishes a record array by
 * stepping the generation in pass and wakes some threads. They and the caller meet in TakeRecords,
 * where a compare-and-swap on pass hands out each index once, and finished shows who ended the
 * last record. Start, Run and Shutdown use the arrays and startedCount without a lock, so they
 * must not overlap.
 */
#include "gi/integration/gi_worker_pool.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/thread.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_worker_help.h"

namespace {

// Adding this steps the generation without touching the index. From 0x0000000200000003 (generation
// 2, index 3) Run clears the index and adds it, which gives 0x0000000300000000.
constexpr uint64_t kPassGeneration = uint64_t{1} << 32;
constexpr uint64_t kPassIndexMask = kPassGeneration - 1;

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
  // The threads are joined by now, so none can still be posting this semaphore.
  if (passDoneReady) OsSemaphoreDestroy(&passDone);
  passDoneReady = false;
  threads.FreeStorage();
  workers.FreeStorage();
  this->~GiWorkerPool();
  FreeTagged(this, kGiObjectLabel);
}

bool GiWorkerPool::Usable(size_t index) const {
  return index < threads.size && index < workers.size && threads[index] != nullptr && workers[index] != nullptr;
}

// Follows the pointer unchecked, so Usable must hold first, as Started sees to.
bool GiWorkerPool::StartedThread(size_t index) const { return threads[index]->handle != 0; }

int32_t GiWorkerPool::RunningThreadCount() const {
  int32_t running = 0;
  for (size_t i = 0; i < threads.size; ++i) {
    if (Started(i)) ++running;
  }
  return running;
}

void GiWorkerPool::Start() {
  Shutdown();
  // Made once and kept across restarts: Shutdown leaves it alone and Destroy ends it.
  if (!passDoneReady) passDoneReady = OsSemaphoreInitialize(&passDone, 0);
  if (!passDoneReady) {
    ReportMessage("GI worker pool: no semaphore for the end of a pass", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return;
  }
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
    GiPoolWorker* worker = block != nullptr ? new (block) GiPoolWorker() : nullptr;
    // Without its semaphore a worker could not sleep, so it is dropped. The null slot stays, which
    // keeps index i the same thread, worker and job record throughout.
    if (worker != nullptr && !OsSemaphoreInitialize(&worker->startSemaphore, 0)) {
      worker->~GiPoolWorker();
      FreeTagged(worker, kGiObjectLabel);
      worker = nullptr;
    }
    workers[i] = worker;
  }
  LogFormatted("GI worker pool: %d workers\n", WorkerCount());
  // A pass hands out one record per entry of workers (those of threads that could not start are
  // skipped); until the first pass there is none to take.
  recordCount = static_cast<uint32_t>(count);
  pass.store((pass.load(std::memory_order_relaxed) & ~kPassIndexMask) | recordCount, std::memory_order_relaxed);
  startedCount = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!Usable(i)) continue;
    GiPoolWorker* worker = workers[i];
    // The worker is filled in before the thread runs, because PoolThreadMain reads thread and pool
    // at once.
    worker->claim = nullptr;
    worker->pool = this;
    worker->thread = threads[i];
    threads[i]->name = kGiPoolThreadName;
    threads[i]->SetPriority(kThreadPriorityBelowNormal);
    threads[i]->Run(&GiWorkerPool::PoolThreadMain, worker);
    if (threads[i]->handle != 0) ++startedCount;
  }
}

uint32_t GiWorkerPool::PoolThreadMain(void* argument) {
  GiPoolWorker* worker = static_cast<GiPoolWorker*>(argument);
  Thread* thread = worker->thread;
  GiWorkerPool* pool = worker->pool;
  // The priority was stored before the start, and the thread's own start applies it.
  LogFormatted("GI worker pool: thread %u at priority %d\n", CurrentThreadId(), thread->priority.load());
  for (;;) {
    OsSemaphoreWait(&worker->startSemaphore);
    // Shutdown requests the quit before it posts, so a thread woken to end sees the request here
    // and leaves without looking at a pass.
    if (thread->IsQuitRequested()) break;
    pool->wakes.fetch_add(1, std::memory_order_relaxed);
    if (pool->TakeRecords(worker)) OsSemaphoreRelease(&pool->passDone);
  }
  return 0;
}

bool GiWorkerPool::TakeRecords(GiPoolWorker* self) {
  bool last = false;
  uint64_t current = pass.load(std::memory_order_acquire);
  while ((current & kPassIndexMask) < recordCount) {
    // The records are read before the step: if the step succeeds the pass is still the one whose
    // publication the load above saw.
    GiJobRecord* records = passRecords.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop test then sees the fresh value. A thread that
    // read index 1 of generation 4 fails once generation 5 is out, and goes on with an index of 5
    // and its records.
    if (!pass.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    const size_t index = static_cast<size_t>(current & kPassIndexMask);
    // A slot without a running thread has its record skipped but still counted below; otherwise
    // finished would never reach recordCount and the caller would wait for ever.
    if (Started(index)) {
      if (self != nullptr) self->claim = records + index;
      HelpWithGiWork(records + index);
      if (self != nullptr) self->claim = nullptr;
    }
    // One participant alone sees the last count: of 4 records, the one whose fetch_add returns 3.
    // The ordering also makes the work behind the earlier counts visible to it.
    last = finished.fetch_add(1, std::memory_order_acq_rel) + 1 == recordCount;
    current = pass.load(std::memory_order_acquire);
  }
  return last;
}

void GiWorkerPool::Run(GiJobRecord* records, const char*) {
  if (records == nullptr || startedCount == 0) return;
  // As many threads as the list has entries, at most one per record; the caller is one of them.
  uint32_t wanted = 0;
  for (size_t i = 0; i < workers.size; ++i) {
    if (!Started(i)) continue;
    const uint32_t unclaimed = UnclaimedGiWork(records + i);
    if (unclaimed > wanted) wanted = unclaimed;
  }
  if (wanted > static_cast<uint32_t>(startedCount)) wanted = static_cast<uint32_t>(startedCount);
  // The count and the record pointer are written before the release store of pass, whose acquire
  // load in TakeRecords makes them visible. Resetting finished after it could wipe out a count
  // already made.
  finished.store(0, std::memory_order_relaxed);
  passRecords.store(records, std::memory_order_relaxed);
  const uint64_t generation = (pass.load(std::memory_order_relaxed) & ~kPassIndexMask) + kPassGeneration;
  pass.store(generation, std::memory_order_release);
  // Stops at 1 because the caller takes that share: 10 unclaimed entries and 4 started threads
  // make wanted 4, so three threads are woken.
  for (size_t i = 0; i < workers.size && wanted > 1; ++i) {
    if (!Started(i)) continue;
    OsSemaphoreRelease(&workers[i]->startSemaphore);
    --wanted;
  }
  // If the caller ended the last record nobody posts, and waiting would hang. Otherwise one pool
  // thread posts once, so the semaphore is back at zero for the next pass.
  if (!TakeRecords(nullptr)) OsSemaphoreWait(&passDone);
}

// Start and Destroy both come through here, so it must bear an empty pool: with both arrays
// cleared the loops do nothing.
void GiWorkerPool::Shutdown() {
  for (size_t i = 0; i < threads.size; ++i) {
    Thread* thread = threads[i];
    if (thread == nullptr) continue;
    if (thread->handle != 0) {
      thread->SignalQuit();
      if (i < workers.size && workers[i] != nullptr) OsSemaphoreRelease(&workers[i]->startSemaphore);
      thread->WaitForExit(true);
    }
    thread->~Thread();
    FreeTagged(thread, kGiObjectLabel);
    threads[i] = nullptr;
  }
  // Workers go only after every thread has been joined, since a thread waits on its worker's
  // semaphore until it quits.
  for (size_t i = 0; i < workers.size; ++i) {
    if (workers[i] == nullptr) continue;
    OsSemaphoreDestroy(&workers[i]->startSemaphore);
    workers[i]->~GiPoolWorker();
    FreeTagged(workers[i], kGiObjectLabel);
    workers[i] = nullptr;
  }
  threads.Clear();
  workers.Clear();
  startedCount = 0;
}
