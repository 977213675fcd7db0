/*
 * Runs operations in two stages: Execute on a worker thread, then IntegrateStep and Complete on
 * the thread that calls Update. Enqueue puts an operation in pending_ and wakes the worker,
 * TakeNext moves the one of highest priority to inProgress_, and Update finishes the front entry
 * of that list and drops the queue's reference. lock_ guards both lists, while an operation's
 * status hands its results from one thread to the other. When no worker can be started, Update
 * also does the executing. Stop finishes what is in progress and cancels what is still pending.
 */
#include "foundation/threads/background_operation_queue.h"

#include <atomic>
#include <cstring>

#include "foundation/containers/callback_list_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/threads/create_once.h"

namespace {

constexpr char kWorkerThreadName[] = "Background Work";
// The pause between the updates of Drain and Stop.
constexpr double kDrainSleepSeconds = 0.001;
constexpr int32_t kUnlimitedBudget = 0x7fffffff;

std::atomic<ObjectReferenceResolver> gObjectResolver{nullptr};

constinit CallbackList gTimingListeners;

constinit BackgroundQueueServices gDefaultServices;
std::atomic<BackgroundQueueServices*> gServices{nullptr};

constinit std::atomic<BackgroundOperationQueue*> gQueue{nullptr};

// The queue is made on first use, and the first users may be two threads at once (a background job
// enqueueing its operation while the main thread asks for the queue): exactly one makes it.
Mutex& QueueCreationLock() {
  static Mutex lock;
  return lock;
}

// The scaling is done in double and narrowed last, so long tick counts do not lose precision
// early.
float TicksToSeconds(uint64_t ticks) { return static_cast<float>(static_cast<double>(TicksToNanoseconds(ticks)) * 1e-9); }

// Closes the gap and keeps the order: removing index 1 of 4 moves two pointers down. TakeNext
// breaks ties by position and Update finishes the front entry, so the order matters. The caller
// holds lock_ and passes an index below size.
void RemoveAt(DynamicArray<BackgroundOperation*>& list, size_t index) {
  std::memmove(list.data + index, list.data + index + 1, (list.size - index - 1) * sizeof list.data[0]);
  --list.size;
}

}  // namespace

// The budget grows from 2 ms at priority 0 to 50 ms at 4; a value without a case, 3 included, gets
// 4 ms.
int32_t GetIntegrationBudgetMilliseconds(int32_t workerPriority) {
  switch (workerPriority) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 10;
    case 4: return 50;
    default: return 4;
  }
}

// Object-bound callback.

void ObjectBoundCallback::Clear() {
  callback = nullptr;
  freeFunction = nullptr;
  userData = nullptr;
  target = 0;
}

void ObjectBoundCallback::Set(ObjectBoundCallbackFunction function, int32_t targetId, void* data,
                              ObjectBoundFreeFunction free) {
  callback = function;
  freeFunction = free;
  userData = data;
  target = targetId;
}

// The id is resolved at call time. With an id of 0, no resolver or a null object the callback is
// skipped, but userData still goes to freeFunction, and only after the callback had its use of it.
void ObjectBoundCallback::Invoke() {
  if (IsEmpty()) return;
  ObjectReferenceResolver resolver = gObjectResolver.load(std::memory_order_acquire);
  void* object = target != 0 && resolver != nullptr ? resolver(target) : nullptr;
  if (object != nullptr) callback(object, userData);
  if (freeFunction != nullptr) freeFunction(userData);
  Clear();
}

// For an operation that will not complete: userData is released without the callback running.
void ObjectBoundCallback::Cancel() {
  if (IsEmpty()) return;
  if (freeFunction != nullptr) freeFunction(userData);
  Clear();
}

void SetObjectBoundCallbackResolver(ObjectReferenceResolver resolver) {
  gObjectResolver.store(resolver, std::memory_order_release);
}

// Timing listeners.

CallbackList& GetBackgroundOperationTimingListeners() { return gTimingListeners; }

bool AddBackgroundOperationTimingListener(BackgroundOperationTimingListener listener) {
  return gTimingListeners.Add(ToCallbackFunction(listener), nullptr, nullptr);
}

void RemoveBackgroundOperationTimingListener(BackgroundOperationTimingListener listener) {
  gTimingListeners.Remove(listener);
}

// Operations.

BackgroundOperation::BackgroundOperation()
    : referenceCount(1),
      completionCallback{nullptr, nullptr, nullptr, 0},
      status(kBackgroundStatusPending),
      startTicks(0),
      integrationTicks(0),
      executionTicks(0),
      priority(0),
      progress(0.0f) {}

BackgroundOperation::~BackgroundOperation() = default;

bool BackgroundOperation::IsDone() { return GetStatus() == kBackgroundStatusCompleted; }
float BackgroundOperation::GetProgress() { return progress.load(std::memory_order_relaxed); }
int32_t BackgroundOperation::GetPriority() { return priority.load(std::memory_order_relaxed); }
void BackgroundOperation::SetPriority(int32_t value) { priority.store(value, std::memory_order_relaxed); }
bool BackgroundOperation::GetAllowCompletion() { return true; }
void BackgroundOperation::SetAllowCompletion(bool) {}

void BackgroundOperation::Release() {
  // The acquire-release order lets the deleting thread see what other threads wrote before giving
  // up their references.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The timings and the description are locals, so the pointers that listeners receive are good only
// during the call.
void BackgroundOperation::ReportTimings(float execution, float completion, float integration, float total) {
  CoreString description;
  Describe(description);
  BackgroundOperationTimings timings{execution, completion, integration, total};
  gTimingListeners.InvokeAllWith<void>(static_cast<const BackgroundOperationTimings*>(&timings),
                                       static_cast<const CoreString*>(&description));
}

// With these defaults an operation passes straight through Update: the first integration step
// reports done, and the worker need not wait for completion.
void BackgroundOperation::Execute() {}
bool BackgroundOperation::IntegrateStep(int32_t) { return true; }
void BackgroundOperation::Complete() {}
bool BackgroundOperation::RequiresDrain() { return false; }
bool BackgroundOperation::AllowsNextBeforeCompletion() { return true; }
void BackgroundOperation::Describe(CoreString& out) { out = "Background operation"; }

void BackgroundOperation::SetStatus(int32_t value) {
  // The release store publishes what the operation wrote before it to the thread whose acquire
  // load (GetStatus) sees the new status.
  status.store(value, std::memory_order_release);
}

// Finishes an operation without the queue: Complete, the timing report and completionCallback are
// not run from here. Progress is stored first, so a thread that sees the new status through
// GetStatus also sees it.
void BackgroundOperation::CompleteImmediately() {
  progress.store(kBackgroundProgressDone, std::memory_order_relaxed);
  SetStatus(kBackgroundStatusExecuted);
  SetStatus(kBackgroundStatusCompleted);
}

// The sweep is done in Complete, which puts it on the thread that calls Update and not on the
// worker.
void UnreferencedObjectSweepOperation::Complete() {
  GetBackgroundQueueServices().SweepUnreferencedObjects(includeManagedReferences != 0);
  progress.store(kBackgroundProgressDone, std::memory_order_relaxed);
}

// Services of other modules; the defaults stand for absent modules.

void* BackgroundQueueServices::GetCurrentRuntimeDomain() { return nullptr; }
void BackgroundQueueServices::AttachWorkerToRuntime(void*) {}
void BackgroundQueueServices::DetachWorkerFromRuntime() {}
void BackgroundQueueServices::ProcessTextureUploadStep() {}
bool BackgroundQueueServices::GeneratorHasPendingWork() { return false; }
void BackgroundQueueServices::ProcessGeneratorMainThread(bool) {}
void BackgroundQueueServices::InvokeWorkerWakeCallbacks() {
  GetBackgroundWorkerWakeCallbackList().InvokeAllWith<void>();
}
void BackgroundQueueServices::SweepUnreferencedObjects(bool) {}

void SetBackgroundQueueServices(BackgroundQueueServices* services) {
  gServices.store(services, std::memory_order_release);
}

// Falls back to gDefaultServices, so callers need no null check. A services object that was set
// must stay alive for as long as a queue may use it, the worker included.
BackgroundQueueServices& GetBackgroundQueueServices() {
  BackgroundQueueServices* services = gServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : gDefaultServices;
}

// Completion event.

void BackgroundOperationQueue::CompletionEvent::Signal() {
  MutexLock hold(lock);
  if (signalled) return;
  signalled = true;
  OsSemaphoreRelease(&semaphore);
}

void BackgroundOperationQueue::CompletionEvent::Wait() {
  for (;;) {
    OsSemaphoreWait(&semaphore);
    MutexLock hold(lock);
    // The flag is taken back under the lock, which makes each signal good for one wait; a wake
    // that finds it false goes back to waiting.
    if (signalled) {
      signalled = false;
      return;
    }
  }
}

// Queue.

BackgroundOperationQueue::BackgroundOperationQueue() {
  name = kWorkerThreadName;
  priority.store(kThreadPriorityBelowNormal, std::memory_order_relaxed);
  OsSemaphoreInitialize(&workSemaphore_, 0);
  OsSemaphoreInitialize(&completionEvent_.semaphore, 0);
  pending_.tag = kMemoryTagBackgroundOperationLists;
  inProgress_.tag = kMemoryTagBackgroundOperationLists;
}

BackgroundOperationQueue::~BackgroundOperationQueue() { Destroy(); }

void BackgroundOperationQueue::Enqueue(BackgroundOperation* operation) {
  if (operation == nullptr) {
    ENGINE_ERROR("BackgroundOperationQueue: cannot enqueue a null operation");
    return;
  }
  {
    MutexLock hold(lock_);
    // The queue's own reference, taken before the worker can find the operation. The caller keeps
    // the one it had, and Update or Stop releases this one.
    operation->AddReference();
    if (pending_.PushBack(operation) == nullptr) {
      operation->Release();
      ENGINE_ERROR("BackgroundOperationQueue: out of memory for the pending list");
      return;
    }
  }
  // One release for one stored operation, matching the single TakeNext of each wake.
  OsSemaphoreRelease(&workSemaphore_);
}

BackgroundOperation* BackgroundOperationQueue::TakeNext() {
  MutexLock hold(lock_);
  if (pending_.size == 0) return nullptr;
  size_t best = 0;
  int32_t bestPriority = pending_[0]->GetPriority();
  for (size_t i = 1; i < pending_.size; ++i) {
    int32_t candidate = pending_[i]->GetPriority();
    // Strictly greater, so equal priorities are taken in the order of arrival: 1, 5, 5 picks index
    // 1.
    if (candidate > bestPriority) {
      best = i;
      bestPriority = candidate;
    }
  }
  BackgroundOperation* operation = pending_[best];
  // Added to the second list before it leaves the first, so when memory fails the operation is
  // still pending.
  if (inProgress_.PushBack(operation) == nullptr) {
    ENGINE_ERROR("BackgroundOperationQueue: out of memory for the in-progress list");
    return nullptr;
  }
  RemoveAt(pending_, best);
  return operation;
}

BackgroundOperation* BackgroundOperationQueue::GetFirstInProgress() {
  MutexLock hold(lock_);
  return inProgress_.size != 0 ? inProgress_[0] : nullptr;
}

bool BackgroundOperationQueue::HasWork() {
  MutexLock hold(lock_);
  return pending_.size != 0 || inProgress_.size != 0;
}

void BackgroundOperationQueue::StartWorker() {
  BackgroundQueueServices& services = GetBackgroundQueueServices();
  // Stored before Run, because the new thread reads this field and then clears it.
  capturedDomain_ = services.GetCurrentRuntimeDomain();
  tempHeapSize = kWorkerTempHeapSize;
  if (Run(WorkerLoop, this, workerStackSize)) return;
  // Without a worker nothing would ever execute: do the work on the main thread instead.
  capturedDomain_ = nullptr;
  runsOnMainThread_ = true;
  ENGINE_ERROR("BackgroundOperationQueue: no worker thread; operations execute on the main thread");
}

uint32_t BackgroundOperationQueue::WorkerLoop(void* parameter) {
  BackgroundOperationQueue* queue = static_cast<BackgroundOperationQueue*>(parameter);
  GetBackgroundQueueServices().AttachWorkerToRuntime(queue->capturedDomain_);
  queue->capturedDomain_ = nullptr;
  for (;;) {
    // Every wake takes at most one operation, so each Enqueue and each Stop wakes the worker once.
    OsSemaphoreWait(&queue->workSemaphore_);
    GetBackgroundQueueServices().InvokeWorkerWakeCallbacks();
    // Tested before TakeNext, so after a quit request the pending operations are left for Stop to
    // cancel.
    if (queue->IsQuitRequested()) break;
    if (BackgroundOperation* operation = queue->TakeNext()) {
      operation->startTicks = GetTimeTicks();
      operation->Execute();
      operation->executionTicks = GetTimeTicks() - operation->startTicks;
      // Asked before the status changes, because the operation may be deleted after that; the wait
      // below relies on this copy alone.
      bool mayTakeNext = operation->AllowsNextBeforeCompletion();
      // From here on the main thread may complete and release the operation.
      operation->SetStatus(kBackgroundStatusExecuted);
      // Holds the worker until Update has run Complete, so no other operation executes in between.
      if (!mayTakeNext) queue->completionEvent_.Wait();
    }
    ThreadHeapsFrameMaintenance();
  }
  GetBackgroundQueueServices().DetachWorkerFromRuntime();
  return 0;
}

void BackgroundOperationQueue::ExecuteNextOnMainThread() {
  // Nothing new executes until the previous operation has left inProgress_, so without a worker
  // operations run strictly one after another.
  if (GetFirstInProgress() != nullptr) return;
  BackgroundOperation* operation = TakeNext();
  if (operation == nullptr) return;
  operation->startTicks = GetTimeTicks();
  operation->Execute();
  operation->executionTicks = GetTimeTicks() - operation->startTicks;
  operation->SetStatus(kBackgroundStatusExecuted);
}

// True only when an operation was completed, which tells IntegrateWithinBudget that another call
// may find more to do. An empty list, an unfinished step, an Execute still running or a completion
// held back all give false.
bool BackgroundOperationQueue::Update(uint32_t flags, int32_t budgetMilliseconds) {
  bool stopping = (flags & kBackgroundUpdateStopping) != 0;
  if (!stopping && !runsOnMainThread_ && !IsRunning()) {
    bool hasPending;
    {
      MutexLock hold(lock_);
      hasPending = pending_.size != 0;
    }
    // The worker is started by the first update that finds something pending, not by Enqueue.
    if (hasPending) StartWorker();
  }

  BackgroundQueueServices& services = GetBackgroundQueueServices();
  services.ProcessTextureUploadStep();
  if (services.GeneratorHasPendingWork()) services.ProcessGeneratorMainThread(stopping);

  if (runsOnMainThread_ && !stopping) ExecuteNextOnMainThread();

  BackgroundOperation* operation = GetFirstInProgress();
  if (operation == nullptr) return false;
  // Read before the step: the worker may finish Execute while the step runs, and the step must have
  // seen the finished work before the operation may complete.
  bool executed = operation->GetStatus() == kBackgroundStatusExecuted;

  uint64_t stepStart = GetTimeTicks();
  // Called even while Execute is still running on the worker, so an override has to cope with work
  // that is only partly done.
  bool integrated = operation->IntegrateStep(budgetMilliseconds);
  operation->integrationTicks += GetTimeTicks() - stepStart;
  if (!integrated) return false;

  // Stopping and draining override GetAllowCompletion; otherwise an operation that holds back its
  // completion would keep Stop and Drain looping.
  bool allowed = operation->GetAllowCompletion() ||
                 (flags & (kBackgroundUpdateStopping | kBackgroundUpdateDraining)) != 0;
  if (!executed || !allowed) return false;

  uint64_t completionStart = GetTimeTicks();
  {
    MutexLock hold(lock_);
    // Index 0 is still this operation: TakeNext only appends, and entries are removed one by one
    // only here. Update therefore has to be called from one thread at a time.
    RemoveAt(inProgress_, 0);
  }
  operation->Complete();
  // A worker waits only when one took the operation; on the main thread nobody does, and a signal
  // left behind would let a later worker run past its next wait.
  if (!operation->AllowsNextBeforeCompletion() && !runsOnMainThread_) completionEvent_.Signal();

  uint64_t now = GetTimeTicks();
  float completion = TicksToSeconds(now - completionStart);
  // Counted from the start of Execute: the gap before completion is included, the time spent
  // pending is not.
  float total = TicksToSeconds(now - operation->startTicks);
  float integration = TicksToSeconds(operation->integrationTicks);
  float execution = TicksToSeconds(operation->executionTicks);
  operation->ReportTimings(execution, completion, integration, total);

  // The status is set before the callback, so code called from it finds the operation done.
  // Release comes last because it may delete the operation.
  operation->SetStatus(kBackgroundStatusCompleted);
  operation->completionCallback.Invoke();
  operation->Release();
  return true;
}

void BackgroundOperationQueue::IntegrateWithinBudget() {
  bool drain = false;
  {
    MutexLock hold(lock_);
    // A single operation in either list that requires a drain makes this call finish everything,
    // whatever the budget.
    for (BackgroundOperation* operation : pending_) drain |= operation->RequiresDrain();
    for (BackgroundOperation* operation : inProgress_) drain |= operation->RequiresDrain();
  }
  if (drain) {
    Drain();
    return;
  }
  int32_t budget = GetIntegrationBudgetMilliseconds(GetWorkerPriority());
  uint64_t start = GetTimeTicks();
  int64_t remaining = budget;
  while (Update(0, static_cast<int32_t>(remaining))) {
    // Whole milliseconds, rounded down: with a budget of 10 and 3.9 ms spent, the next update gets
    // 7. The budget is looked at only between updates, so one long step can exceed it.
    int64_t elapsed = static_cast<int64_t>(TicksToNanoseconds(GetTimeTicks() - start) / 1000000);
    remaining = budget - elapsed;
    if (remaining <= 0) break;
  }
}

void SleepBriefly() { SleepSeconds(kDrainSleepSeconds); }

// Blocks until both lists are empty, including operations enqueued meanwhile. The worker runs at
// the highest priority for that time because the caller is waiting for it, and gets its former
// priority back afterwards.
void BackgroundOperationQueue::Drain() {
  int32_t previous = GetWorkerPriority();
  SetWorkerPriority(kThreadPriorityHighest);
  while (HasWork()) {
    Update(kBackgroundUpdateDraining, kUnlimitedBudget);
    SleepBriefly();
  }
  SetWorkerPriority(previous);
}

void BackgroundOperationQueue::Stop() {
  // The quit flag is stored before the release: the worker that this wakes sees it after its wait.
  SignalQuit();
  OsSemaphoreRelease(&workSemaphore_);
  // The worker may be blocked in completionEvent_.Wait, which only Update signals, so this loop
  // has to go on completing operations and cannot merely wait for the thread to exit. The stopping
  // flag keeps Update from starting a worker or executing anything new.
  while (IsRunning() || GetFirstInProgress() != nullptr) {
    Update(kBackgroundUpdateStopping, kUnlimitedBudget);
    SleepBriefly();
  }
  WaitForExit(true);

  // Made anew to drop releases that belong to operations nobody took; left in place, they would
  // wake a later worker for nothing.
  OsSemaphoreDestroy(&workSemaphore_);
  OsSemaphoreInitialize(&workSemaphore_, 0);

  MutexLock hold(lock_);
  for (BackgroundOperation* operation : pending_) {
    // These operations never ran, so the callback's data is freed without a call, and then the
    // queue's reference goes.
    operation->completionCallback.Cancel();
    operation->Release();
  }
  pending_.FreeStorage();
  pending_ = DynamicArray<BackgroundOperation*>();
  pending_.tag = kMemoryTagBackgroundOperationLists;
  capturedDomain_ = nullptr;
  runsOnMainThread_ = false;
}

// Stop comes first because the worker still uses both semaphores and both lists until it has
// exited. destroyed_ makes a second call, such as the destructor's, do nothing.
void BackgroundOperationQueue::Destroy() {
  if (destroyed_) return;
  Stop();
  pending_.FreeStorage();
  inProgress_.FreeStorage();
  pending_ = DynamicArray<BackgroundOperation*>();
  inProgress_ = DynamicArray<BackgroundOperation*>();
  OsSemaphoreDestroy(&completionEvent_.semaphore);
  OsSemaphoreDestroy(&workSemaphore_);
  destroyed_ = true;
}

BackgroundOperationQueue* GetBackgroundOperationQueue() {
  return GetOrCreateOnce(gQueue, QueueCreationLock(),
                         [] { return NewTagged<BackgroundOperationQueue>(kMemoryTagOperatorNew); });
}

// Does not create a queue merely to stop it. The queue object remains, so this must not overlap
// with DestroyBackgroundOperationQueue, which deletes it.
void StopBackgroundOperationQueue() {
  if (BackgroundOperationQueue* queue = gQueue.load(std::memory_order_acquire)) queue->Stop();
}

void DestroyBackgroundOperationQueue() {
  MutexLock hold(QueueCreationLock());
  // The pointer is cleared before the delete, so nobody can fetch the queue while its destructor
  // is stopping the worker.
  BackgroundOperationQueue* queue = gQueue.exchange(nullptr, std::memory_order_acq_rel);
  if (queue != nullptr) DeleteTagged(queue, kMemoryTagOperatorNew);
}

// The returned pointer carries the creation reference, apart from the one Enqueue takes, so it
// stays valid after completion until the caller releases it.
UnreferencedObjectSweepOperation* EnqueueUnreferencedObjectSweep(uint8_t includeManagedReferences) {
  UnreferencedObjectSweepOperation* operation = new UnreferencedObjectSweepOperation(includeManagedReferences);
  GetBackgroundOperationQueue()->Enqueue(operation);
  return operation;
}
