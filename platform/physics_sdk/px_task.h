// Tasks and the CPU dispatcher: the scene hands its simulation work to the program's dispatcher as
// tasks; a light task runs when its last reference is dropped, on the dispatcher's threads.
#pragma once

#include <atomic>
#include <cstdint>

class PxBaseTask;

class PxCpuDispatcher {
 public:
  virtual ~PxCpuDispatcher() = default;
  // Runs the task's run and then its release, once, on some thread; may be called on any thread.
  virtual void submitTask(PxBaseTask& task) = 0;
  virtual uint32_t getWorkerCount() const = 0;
};

// What a task needs of its scene: the dispatcher its tasks go to.
class PxTaskManager {
 public:
  explicit PxTaskManager(PxCpuDispatcher* dispatcher) : dispatcher_(dispatcher) {}
  PxCpuDispatcher* getCpuDispatcher() const { return dispatcher_; }

 private:
  PxCpuDispatcher* dispatcher_;
};

class PxBaseTask {
 public:
  virtual ~PxBaseTask() = default;
  virtual void run() = 0;
  virtual const char* getName() const = 0;
  // After run, on the same thread.
  virtual void release() {}
  // Reference counting of tasks that wait for others; a plain task ignores it.
  virtual void addReference() {}
  virtual void removeReference() {}
};

// A task with a reference count: submitted to its task manager's dispatcher when the count falls to
// 0; its release drops one reference of its continuation.
class PxLightCpuTask : public PxBaseTask {
 public:
  // The count becomes 1 (the caller's); the continuation, when given, gains a reference.
  void setContinuation(PxTaskManager& taskManager, PxBaseTask* continuation);
  void addReference() override { references_.fetch_add(1, std::memory_order_relaxed); }
  void removeReference() override;
  int32_t getReference() const { return references_.load(std::memory_order_acquire); }
  void release() override;

 private:
  PxTaskManager* taskManager_ = nullptr;
  PxBaseTask* continuation_ = nullptr;
  std::atomic<int32_t> references_{0};
};
