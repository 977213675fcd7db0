// Background operations: long loading work (scene and asset reading, the unreferenced-object sweep)
// runs as reference-counted BackgroundOperation objects on one worker thread, and their results are
// merged into the engine on the main thread a little at a time within a per-frame budget. The queue
// orders pending operations by priority, completes them strictly in the order the worker took them,
// times every phase and tells the timing listeners.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/callback_list.h"
#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"

// Memory tag of the queue's operation lists.
constexpr MemoryTag kMemoryTagBackgroundOperationLists = 68;

// Flag bits of BackgroundOperationQueue::Update.
constexpr uint32_t kBackgroundUpdateStopping = 0x1;  // never start the worker; force completion
constexpr uint32_t kBackgroundUpdateDraining = 0x2;  // force completion

// Operation status.
constexpr int32_t kBackgroundStatusPending = 0;    // queued or executing
constexpr int32_t kBackgroundStatusExecuted = 1;   // Execute has returned on the worker
constexpr int32_t kBackgroundStatusCompleted = 2;  // completed on the main thread

// The progress an operation reports once its work is done.
constexpr float kBackgroundProgressDone = 1.0f;

// The budget of IntegrateWithinBudget for a worker priority: 0 gives 2 ms, 1 gives 4, 2 gives 10,
// 4 gives 50 and every other value 4 (priority 3 included).
int32_t GetIntegrationBudgetMilliseconds(int32_t workerPriority);

// A callback to an engine object that may be gone by the time the callback is due: the target is
// named by its GlobalObjectId and resolved only then, and the user data always reaches the free
// function, whether the callback ran or not. Empty while callback is null.
using ObjectBoundCallbackFunction = void (*)(void* target, void* userData);
using ObjectBoundFreeFunction = void (*)(void* userData);

struct ObjectBoundCallback {
  ObjectBoundCallbackFunction callback;
  ObjectBoundFreeFunction freeFunction;
  void* userData;
  int32_t target;  // GlobalObjectId; 0 names no object

  bool IsEmpty() const { return callback == nullptr; }
  void Clear();
  void Set(ObjectBoundCallbackFunction function, int32_t targetId, void* data, ObjectBoundFreeFunction free);
  // Resolves the target; calls the callback when it yields an object, then the free function; empties
  // the record. An empty record does nothing.
  void Invoke();
  // Calls the free function (when set) without the callback and empties the record.
  void Cancel();
};

// How an object id becomes an object: installed by the object model (null: nothing resolves).
using ObjectReferenceResolver = void* (*)(int32_t targetId);
void SetObjectBoundCallbackResolver(ObjectReferenceResolver resolver);

// What one operation's phases took, in seconds; the timing listeners receive it with a description.
struct BackgroundOperationTimings {
  float execution;    // on the worker, in Execute
  float completion;   // on the main thread, in Complete and the bookkeeping around it
  float integration;  // on the main thread, in IntegrateStep calls
  float total;        // from the worker's start of Execute to the end of completion
};
using BackgroundOperationTimingListener = void (*)(const BackgroundOperationTimings* timings,
                                                   const CoreString* description);
CallbackList& GetBackgroundOperationTimingListeners();
// entry point for profilers outside the engine that time background operations: nothing in game calls it.
bool AddBackgroundOperationTimingListener(BackgroundOperationTimingListener listener);
// entry point for profilers outside the engine that time background operations: nothing in game calls it.
void RemoveBackgroundOperationTimingListener(BackgroundOperationTimingListener listener);

// The base of every queued operation. Created with new and a reference count of 1 (the creator's);
// Release destroys it at zero. Execute runs on the worker thread, everything else on the main thread;
// IntegrateStep may run while Execute still runs, so results handed over during execution must go
// through a thread-safe structure.
class BackgroundOperation {
 public:
  BackgroundOperation();
  BackgroundOperation(const BackgroundOperation&) = delete;
  BackgroundOperation& operator=(const BackgroundOperation&) = delete;
  virtual ~BackgroundOperation();

  virtual bool IsDone();
  virtual float GetProgress();
  // Larger runs earlier; it matters only while the operation is pending.
  virtual int32_t GetPriority();
  virtual void SetPriority(int32_t value);
  // Asked once an integration step has finished; the base answers true.
  virtual bool GetAllowCompletion();
  virtual void SetAllowCompletion(bool allow);
  virtual void Release();
  // The base tells every timing listener, with the operation's description.
  virtual void ReportTimings(float execution, float completion, float integration, float total);
  // The work, on the worker thread; the base does nothing.
  virtual void Execute();
  // One main-thread step within budgetMilliseconds; true when integration is finished (the base).
  virtual bool IntegrateStep(int32_t budgetMilliseconds);
  // Main-thread completion, after the operation has left the in-progress list.
  virtual void Complete();
  // True asks the frame step to finish all queued work at once; the base answers false.
  virtual bool RequiresDrain();
  // False keeps the worker from taking the next operation until this one completed; the base
  // answers true.
  virtual bool AllowsNextBeforeCompletion();
  virtual void Describe(CoreString& out);

  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // A full fence, then the store: whatever was written before is visible to whoever sees the value.
  void SetStatus(int32_t value);
  int32_t GetStatus() const { return status.load(std::memory_order_acquire); }
  // For creators that find nothing to do and never enqueue the operation.
  void CompleteImmediately();

  std::atomic<int32_t> referenceCount;
  ObjectBoundCallback completionCallback;
  std::atomic<int32_t> status;
  uint64_t startTicks;        // taken by the worker just before Execute
  uint64_t integrationTicks;  // main-thread time in IntegrateStep
  uint64_t executionTicks;    // worker time in Execute
  std::atomic<int32_t> priority;
  std::atomic<float> progress;
};

// Runs the unreferenced-object sweep on the main thread once every operation taken before it has
// completed.
class UnreferencedObjectSweepOperation : public BackgroundOperation {
 public:
  explicit UnreferencedObjectSweepOperation(uint8_t includeManagedReferences)
      : includeManagedReferences(includeManagedReferences) {}
  void Complete() override;

  uint8_t includeManagedReferences;
};

// The services of other modules that the queue drives. The default object stands for "absent":
// no managed runtime, no texture work, no procedural-texture generator, no sweep; its wake step calls
// the subscribers of the engine event list kCallbackListBackgroundWorkerWake.
// The modules install one object at start-up (main thread) and clear it at shutdown.
class BackgroundQueueServices {
 public:
  virtual ~BackgroundQueueServices() = default;
  // The managed runtime's current domain (main thread, when the worker starts) and the worker's
  // attachment to it (worker thread).
  virtual void* GetCurrentRuntimeDomain();
  virtual void AttachWorkerToRuntime(void* domain);
  virtual void DetachWorkerFromRuntime();
  // One texture-upload step (every Update).
  virtual void ProcessTextureUploadStep();
  // The procedural-texture generator worker: whether it exists and has work, and its main-thread step.
  virtual bool GeneratorHasPendingWork();
  virtual void ProcessGeneratorMainThread(bool stopping);
  // Calls the engine event list of the worker's wake-ups, each time the worker wakes (worker thread;
  // the subscribers take no argument).
  virtual void InvokeWorkerWakeCallbacks();
  virtual void SweepUnreferencedObjects(bool includeManagedReferences);
};
// Installing null restores the default.
void SetBackgroundQueueServices(BackgroundQueueServices* services);
BackgroundQueueServices& GetBackgroundQueueServices();

// Sleeps for a short fixed interval: the pause between the steps of Drain and Stop.
void SleepBriefly();

// The queue and its worker thread. Main thread: Enqueue, Update, IntegrateWithinBudget, Drain, Stop,
// Destroy; worker thread: the worker loop and TakeNext.
class BackgroundOperationQueue : public Thread {
 public:
  static constexpr uint32_t kWorkerTempHeapSize = 0x40000;
  static constexpr size_t kWorkerStackSize = 0x20000;

  BackgroundOperationQueue();
  ~BackgroundOperationQueue();

  // Takes a reference and appends the operation to the pending list; wakes the worker once. Does not
  // start the worker (Update does).
  void Enqueue(BackgroundOperation* operation);
  // Worker side: moves the pending operation of the highest priority (the earliest of equal ones)
  // to the end of the in-progress list and returns it; null when nothing is pending.
  BackgroundOperation* TakeNext();
  // One main-thread step: starts the worker when work is pending, integrates the first in-progress
  // operation and completes it when it is executed, integrated and allowed to complete. True when it
  // completed an operation.
  bool Update(uint32_t flags, int32_t budgetMilliseconds);
  // The per-frame step: drains when any operation asks for it, else updates until an update
  // completes nothing or the budget of the worker priority is spent.
  void IntegrateWithinBudget();
  // Finishes everything queued before it returns, at the highest worker priority.
  void Drain();
  bool HasWork();
  void SetWorkerPriority(int32_t value) { SetPriority(value); }
  int32_t GetWorkerPriority() const { return priority.load(std::memory_order_relaxed); }
  // Ends the worker after the operations it took have completed; pending operations are not executed:
  // their completion callbacks are cancelled and the queue's references released. The queue can be
  // used again afterwards (the next Update with pending work starts a new worker).
  void Stop();
  // Stop, then frees the lists and the wait objects; the destructor does it when not done.
  void Destroy();
  // True once the worker thread could not be started: operations then execute on the main thread, one
  // per Update, until Stop.
  bool RunsOnMainThread() const { return runsOnMainThread_; }

  // The stack of the worker thread; changed only by tests that need the thread creation to fail.
  size_t workerStackSize = kWorkerStackSize;

 private:
  // An auto-reset event: Signal sets it (once, however often it is called), Wait waits for it and
  // resets it.
  struct CompletionEvent {
    OsSemaphore semaphore;
    Mutex lock;
    bool signalled = false;
    void Signal();
    void Wait();
  };

  static uint32_t WorkerLoop(void* queue);
  void StartWorker();
  // Without a worker thread: executes the next operation on the calling (main) thread.
  void ExecuteNextOnMainThread();
  BackgroundOperation* GetFirstInProgress();

  OsSemaphore workSemaphore_;
  CompletionEvent completionEvent_;
  Mutex lock_;  // guards both lists
  DynamicArray<BackgroundOperation*> pending_;
  DynamicArray<BackgroundOperation*> inProgress_;
  void* capturedDomain_ = nullptr;
  bool runsOnMainThread_ = false;
  bool destroyed_ = false;
};

// The one queue of the program, created on first use.
BackgroundOperationQueue* GetBackgroundOperationQueue();
// Stops the queue when it exists (shutdown preparation).
void StopBackgroundOperationQueue();
// Destroys and frees the queue when it exists (quit).
void DestroyBackgroundOperationQueue();

// Creates a sweep operation, enqueues it on the queue and returns it; the caller owns the creator's
// reference.
UnreferencedObjectSweepOperation* EnqueueUnreferencedObjectSweep(uint8_t includeManagedReferences);
