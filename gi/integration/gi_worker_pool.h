// The engine's thread pool for the GI runtime's parallel work. The runtime's worker thread starts it
// (WorkerStarted), hands it one job record per pool thread for each parallel pass (Dispatch) and shuts
// it down when it ends (WorkerStopping). Every pool thread waits on its own start semaphore between
// passes, runs the claim loop on its record and posts its done semaphore: a pass costs one post and
// one wait per thread. A waiter looks at its semaphore for a few tens of microseconds before it
// sleeps on it, since passes come in runs.
#pragma once

#include <climits>
#include <cstdint>
#include <semaphore>

#include "foundation/containers/dynamic_array.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

class Thread;

// One pool thread's hand-over record. The start semaphore is posted only by Run and Shutdown and
// waited on only by the pool thread, the done semaphore the other way round, so the two strictly
// alternate and no stale count can start or end a pass.
struct GiPoolWorker {
  Thread* thread = nullptr;      // owned by the pool's threads array
  GiJobRecord* claim = nullptr;  // the current pass's record, null while idle
  // Each on a line of its own: the pool thread looks at the one while the runtime's thread looks at
  // the other.
  alignas(64) std::counting_semaphore<INT_MAX> startSemaphore{0};
  alignas(64) std::counting_semaphore<INT_MAX> doneSemaphore{0};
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
  // One pass: every pool thread runs the claim loop on its record; returns once all have ended.
  void Dispatch(GiJobRecord* records, const char* jobName) override { Run(records, jobName); }

  // Shuts down first, so that a second start restarts with the current count.
  void Start();
  // Asks every pool thread to quit, wakes it and joins it; frees threads and records.
  void Shutdown();
  void Run(GiJobRecord* records, const char* jobName);
  // The pool threads currently started.
  int32_t RunningThreadCount() const;

  int32_t workerCount;
  DynamicArray<Thread*> threads;
  DynamicArray<GiPoolWorker*> workers;

 private:
  ~GiWorkerPool() override = default;
  static uint32_t PoolThreadMain(void* worker);
  // A pool thread can run only with both its Thread and its record.
  bool Usable(size_t index) const;
};

// A pool of count threads (label 79), or null when the memory is refused.
GiWorkerPool* CreateGiWorkerPool(int32_t count);
