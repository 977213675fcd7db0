/*
 * Counts references on a light task, hands it to the dispatcher when the last one goes, and passes
 * completion on to its continuation.
 */
#include "platform/physics_sdk/px_task.h"

void PxLightCpuTask::setContinuation(PxTaskManager& taskManager, PxBaseTask* continuation) {
  taskManager_ = &taskManager;
  continuation_ = continuation;
  if (continuation != nullptr) continuation->addReference();
  references_.store(1, std::memory_order_release);
}

void PxLightCpuTask::removeReference() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (taskManager_ != nullptr && taskManager_->getCpuDispatcher() != nullptr) {
    taskManager_->getCpuDispatcher()->submitTask(*this);
  } else {
    // No dispatcher: the task runs where its last reference went.
    run();
    release();
  }
}

void PxLightCpuTask::release() {
  PxBaseTask* continuation = continuation_;
  // Cleared before the reference is dropped, since dropping it may run the continuation right
  // here, and a second release must not drop another.
  continuation_ = nullptr;
  if (continuation != nullptr) continuation->removeReference();
}
