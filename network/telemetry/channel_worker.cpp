#include "network/telemetry/channel_worker.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/telemetry/upload_event.h"

namespace {
constexpr uint32_t kWorkerTemporaryHeap = 0x8000;
constexpr uint32_t kWorkerFlags = 2;
constexpr int32_t kWorkerPriority = 1;
constexpr int32_t kWorkerQuitValue = 2;
}  // namespace

bool ChannelWorker::Start() {
  if (started_ != 0) return true;
  JobScheduler* scheduler = NewTagged<JobScheduler>(kMemoryTagUploadChannel);
  if (scheduler == nullptr) {
    ENGINE_ERROR("No memory for an upload channel's worker");
    return false;
  }
  if (!scheduler->Construct(1, kWorkerTemporaryHeap, -1, kWorkerFlags, "Upload channel", "Upload worker")) {
    ENGINE_ERROR("An upload channel's worker could not be started");
    DeleteTagged(scheduler, kMemoryTagUploadChannel);
    return false;
  }
  scheduler->SetWorkerPriority(kWorkerPriority);
  scheduler_ = scheduler;
  last_ = JobHandle{};
  started_ = 1;
  return true;
}

void ChannelWorker::Stop() {
  if (started_ == 0) return;
  WaitIdle();
  scheduler_->Shutdown(kWorkerQuitValue);
  DeleteTagged(scheduler_, kMemoryTagUploadChannel);
  scheduler_ = nullptr;
  started_ = 0;
}

bool ChannelWorker::Schedule(JobFunction function, void* data) {
  if (started_ == 0) return false;
  MutexLock hold(lock_);
  last_ = scheduler_->ScheduleSingle(function, data, last_, kJobModeDeferred);
  return true;
}

void ChannelWorker::WaitIdle() {
  if (started_ == 0) return;
  JobHandle last;
  {
    MutexLock hold(lock_);
    last = last_;
  }
  if (last.group != nullptr) scheduler_->WaitForGroup(last.group, last.sequence, false);
}
