// The three callback objects the kit is given: the allocator (every kit block 16-byte aligned under
// the physics label, from any thread), the error sink, and the CPU dispatcher that runs kit tasks as
// jobs of the engine's job system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_task.h"

void* PhysicsAllocate(size_t size, const char* typeName, const char* fileName, int line);
void PhysicsDeallocate(void* block);

// Debug (2) and performance (128) warnings are dropped; debug information (1) is a plain log line;
// every other code is an error, reported with the kit's own file and line.
void ReportPhysicsError(uint32_t code, const char* message, const char* file, int line);

class PhysicsAllocatorCallback : public PxAllocatorCallback {
 public:
  void* allocate(size_t size, const char* typeName, const char* fileName, int line) override {
    return PhysicsAllocate(size, typeName, fileName, line);
  }
  void deallocate(void* block) override { PhysicsDeallocate(block); }
};

class PhysicsErrorCallback : public PxErrorCallback {
 public:
  void reportError(uint32_t code, const char* message, const char* file, int line) override {
    ReportPhysicsError(code, message, file, line);
  }
};

class PhysicsCpuDispatcher : public PxCpuDispatcher {
 public:
  // One job per task; nobody waits for its handle.
  void submitTask(PxBaseTask& task) override;
  uint32_t getWorkerCount() const override;
};

PhysicsAllocatorCallback& GetPhysicsAllocatorCallback();
PhysicsErrorCallback& GetPhysicsErrorCallback();
PhysicsCpuDispatcher* GetPhysicsCpuDispatcher();
// The job body: the task's run, then its release.
void RunPhysicsTask(void* task);
