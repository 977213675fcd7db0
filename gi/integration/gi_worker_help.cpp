#include "gi/integration/gi_worker_help.h"

#include "gi/runtime/scheduler/gi_scheduler.h"

bool HelpWithGiWork(GiJobRecord* record) {
  if (record == nullptr || record->scheduler == nullptr) return true;
  GiUpdateScheduler* scheduler = record->scheduler;
  return RunGiWorkerLoop(scheduler->work, scheduler, record->workerIndex, record->stopCheck);
}
