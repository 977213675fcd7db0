/*
 * Connects the kit to the engine's allocator, error reporting and job system. The callback objects
 * hold no state and are function-local statics, so the pointers the kit keeps stay valid across
 * scenes.
 */
#include "physics/system/physics_kit_callbacks.h"

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "physics/system/physics_constants.h"

// The kit's type name, file and line are ignored: a block is recorded under this source line and
// the physics label, which PhysicsDeallocate must match.
void* PhysicsAllocate(size_t size, const char*, const char*, int) {
  return AllocateTagged(size, kPhysicsAllocationAlignment, kMemoryTagPhysics, 0, __FILE__, __LINE__);
}

void PhysicsDeallocate(void* block) { FreeTagged(block, kMemoryTagPhysics); }

void ReportPhysicsError(uint32_t code, const char* message, const char* file, int line) {
  if (code == PxErrorCode::eDEBUG_WARNING || code == PxErrorCode::ePERF_WARNING) return;
  const char* text = message != nullptr ? message : "";
  // Debug information is chatter, not a fault: a log line only.
  if (code == PxErrorCode::eDEBUG_INFO) {
    ReportMessage(text, 0, file != nullptr ? file : "", line, kReportLog, 0, 0, 0);
    return;
  }
  ReportMessage(text, 0, file != nullptr ? file : "", line, kReportError, 0, 0, 0);
}

void RunPhysicsTask(void* task) {
  auto* kitTask = static_cast<PxBaseTask*>(task);
  kitTask->run();
  // Release comes after the run and tells the kit that the task is finished; without it the tasks
  // waiting on this one would not start, and fetchResults(true) would not return.
  kitTask->release();
}

void PhysicsCpuDispatcher::submitTask(PxBaseTask& task) {
  JobHandle dropped;
  // The job receives the task's address, not a copy; the kit keeps the task alive until its
  // release.
  ScheduleJobDefaultDependency(&dropped, &RunPhysicsTask, &task, 1);
}

uint32_t PhysicsCpuDispatcher::getWorkerCount() const { return static_cast<uint32_t>(GetJobWorkerCount()); }

PhysicsAllocatorCallback& GetPhysicsAllocatorCallback() {
  static PhysicsAllocatorCallback callback;
  return callback;
}

PhysicsErrorCallback& GetPhysicsErrorCallback() {
  static PhysicsErrorCallback callback;
  return callback;
}

PhysicsCpuDispatcher* GetPhysicsCpuDispatcher() {
  static PhysicsCpuDispatcher dispatcher;
  return &dispatcher;
}
