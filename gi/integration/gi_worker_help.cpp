/*
 * Lets an engine job thread claim work of a record's scheduler, and tells the pool how much of the
 * list is left before it wakes threads.
 */
#include "gi/integration/gi_worker_help.h"

#include "gi/runtime/scheduler/gi_scheduler.h"

bool HelpWithGiWork(GiJobRecord* record) {
  if (record == nullptr || record->scheduler == nullptr) return true;
  GiUpdateScheduler* scheduler = record->scheduler;
  return RunGiWorkerLoop(scheduler->work, scheduler, record->workerIndex, record->stopCheck);
}

uint32_t UnclaimedGiWork(const GiJobRecord* record) {
  if (record == nullptr || record->scheduler == nullptr) return 0;
  const GiWorkList& list = record->scheduler->work;
  const uint32_t size = list.entries.Size();
  const uint32_t claimed = list.claimCounter.load(std::memory_order_relaxed);
  // A counter at or past the size gives 0 instead of wrapping: 5 claimed of 3 would otherwise be
  // 4294967294.
  return claimed < size ? size - claimed : 0;
}
