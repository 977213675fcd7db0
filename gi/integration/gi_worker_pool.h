// The engine's thread pool for the GI runtime's parallel work. The runtime's worker thread starts it
// (WorkerStarted), hands it one job record per pool thread for each parallel pass (Dispatch) and shuts
// it down when it ends (WorkerStopping).
//
// A pass publishes the records and lets every participant take the next unrun record with one atomic
// step until none is left; the calling thread is a participant itself. Pool threads sleep on their
// own start semaphore between passes (they never spin), and a pass wakes only as many of them as its
// work list has entries for, less the caller's share: an empty pass wakes none and costs a few atomic
// steps. A pool thread that wakes after its pass has ended finds nothing to take and sleeps again, so
// the caller never waits for a thread that the machine has not yet given a core; it waits only for
// records that a pool thread has taken and is still running.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "platform/os/os_thread.h"

class Thread;
class GiWorkerPool;

// One pool thread's record. Only Run and Shutdown post the start semaphore; each post makes the pool
// thread look at the current pass once, so a post that finds its pass over only costs that look.
struct GiPoolWorker {
  Thread* thread = nullptr;      // owned by the pool's threads array
  GiWorkerPool* pool = nullptr;  // whose passes the thread takes records of
  GiJobRecord* claim = nullptr;  // the record the thread runs now, null while idle
  OsSemaphore startSemaphore;
};

class GiWorkerPool : public GiWorkDispatcher {
 public:
  explicit GiWorkerPool(int32_t count);
  // Shuts down, frees the arrays and the pool itself (label 79).
  void Destroy() override;
  // The runtime's worker thread starts and ends.
  void WorkerStarted() override { Start(); }
  void WorkerStopping() override { Shutdown(); }
  int32_t WorkerCount() override { return workerCount; }
  // One pass: the claim loop runs once on every record of a started pool thread; returns once all have
  // ended.
  void Dispatch(GiJobRecord* records, const char* jobName) override { Run(records, jobName); }

  // Shuts down first, so that a second start restarts with the current count.
  void Start();
  // Asks every pool thread to quit, wakes it and joins it; frees threads and records.
  void Shutdown();
  void Run(GiJobRecord* records, const char* jobName);
  // The pool threads currently started.
  // Entry point for tests' checks: how many threads a start left running; game has no reader.
  int32_t RunningThreadCount() const;
  // Pool threads woken by passes so far (a wake that found its pass over counts too).
  uint64_t WakeCount() const { return wakes.load(std::memory_order_relaxed); }

  int32_t workerCount;
  DynamicArray<Thread*> threads;
  DynamicArray<GiPoolWorker*> workers;

 private:
  ~GiWorkerPool() override = default;
  static uint32_t PoolThreadMain(void* worker);
  // A pool thread can run only with both its Thread and its record.
  bool Usable(size_t index) const;
  bool Started(size_t index) const { return Usable(index) && StartedThread(index); }
  bool StartedThread(size_t index) const;
  // Takes and runs records of the current pass until none is left (self: the pool thread's record,
  // null on the caller); true when this call finished the pass's last record.
  bool TakeRecords(GiPoolWorker* self);

  // The current pass: its generation in the high half, the next record to take in the low half. Only
  // a step from an unchanged value takes a record, so a late look never takes one of a later pass.
  std::atomic<uint64_t> pass{0};
  std::atomic<GiJobRecord*> passRecords{nullptr};
  uint32_t recordCount = 0;  // records a pass hands out: one per entry of workers, set by Start
  int32_t startedCount = 0;
  std::atomic<uint32_t> finished{0};
  // Posted by the pool thread that finishes a pass's last record; the caller waits on it only then.
  OsSemaphore passDone;
  bool passDoneReady = false;
  std::atomic<uint64_t> wakes{0};
};

// A pool of count threads (label 79), or null when the memory is refused.
GiWorkerPool* CreateGiWorkerPool(int32_t count);
