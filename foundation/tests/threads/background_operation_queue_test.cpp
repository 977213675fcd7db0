/*
 * Runs operations through a background queue and checks where and in what order their stages
 * happen. Enqueued work waits until a frame step starts the worker; the worker executes by
 * priority, and the main thread then integrates and completes one operation at a time in the order
 * they were taken. Test operations carry switches that hold a stage open, which lets a test look
 * at a state that would otherwise pass too quickly. PumpUntil supplies the frames, and the fixture
 * releases held operations, destroys the queue and checks the reference counts.
 */
#include "foundation/threads/background_operation_queue.h"

#include "foundation/tests/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/callback_list_table.h"
#include "foundation/system/platform_services.h"

namespace {

// Ids in the order something happened, from any thread.
class OrderLog {
 public:
  // The executed log is written by the worker and read by the main thread, hence the lock.
  void Add(int id) {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.push_back(id);
  }
  // Returns a copy made under the lock, so the caller can compare it while the worker goes on
  // adding.
  std::vector<int> Get() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> ids_;
};

// An operation whose behaviour the test sets; it records what happened to it.
class TestOperation : public BackgroundOperation {
 public:
  TestOperation(int id, OrderLog* executed, OrderLog* completed)
      : id(id), executedLog(executed), completedLog(completed) {}

  // executeStarted is set before the wait, so a test can see that the worker is inside Execute and
  // then decide when it may leave. The id is logged only after the hold ends.
  void Execute() override {
    executeStarted = true;
    executeThread = CurrentThreadId();
    while (holdExecute.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (executedLog != nullptr) executedLog->Add(id);
    executeFinished = true;
  }
  // Returns true once integration has nothing left to do. Only the first budget is kept, with -1
  // meaning none seen yet; later steps just add to integrateCalls.
  bool IntegrateStep(int32_t budget) override {
    if (firstBudget.load() < 0) firstBudget = budget;
    ++integrateCalls;
    // Lets an update release the worker by itself, for a call such as Stop that does not return to
    // the test while the operation is still executing.
    if (releaseExecuteWhenIntegrated) holdExecute = false;
    return !holdIntegration.load();
  }
  void Complete() override {
    if (completedLog != nullptr) completedLog->Add(id);
    completeThread = CurrentThreadId();
    // Sampled at the moment of completion, because afterwards the worker may start the watched
    // operation and the difference would be lost.
    if (watched != nullptr) watchedStartedBeforeComplete = watched->executeStarted.load();
  }
  bool GetAllowCompletion() override { return allowCompletion.load(); }
  bool RequiresDrain() override { return requiresDrain.load(); }
  bool AllowsNextBeforeCompletion() override { return allowsNext; }
  void Describe(CoreString& out) override { out = ("test operation " + std::to_string(id)).c_str(); }

  int id;
  OrderLog* executedLog;
  OrderLog* completedLog;
  std::atomic<bool> holdExecute{false};
  std::atomic<bool> holdIntegration{false};
  std::atomic<bool> allowCompletion{true};
  std::atomic<bool> requiresDrain{false};
  bool allowsNext = true;
  bool releaseExecuteWhenIntegrated = false;
  std::atomic<bool> executeStarted{false};
  std::atomic<bool> executeFinished{false};
  std::atomic<uint32_t> executeThread{0};
  // Not atomic, unlike executeThread: Complete runs on the main thread, which is also the one that
  // reads it.
  uint32_t completeThread = 0;
  std::atomic<int32_t> firstBudget{-1};
  std::atomic<int> integrateCalls{0};
  TestOperation* watched = nullptr;  // Complete records whether this one had started executing
  bool watchedStartedBeforeComplete = false;
};

// Runs frames until the condition holds (or the shared wait's limit passes).
template <typename Condition>
bool PumpUntil(BackgroundOperationQueue& queue, Condition condition) {
  // A frame runs before each check of the condition, on the same thread. Conditions can therefore
  // read what Complete writes without a lock.
  return WaitFor([&] {
    queue.IntegrateWithinBudget();
    return condition();
  });
}

class BackgroundQueueTest : public ::testing::Test {
 protected:
  ~BackgroundQueueTest() override {
    // A failed test may leave an operation held; Stop would wait for it forever.
    for (TestOperation* operation : operations) {
      operation->holdExecute = false;
      operation->holdIntegration = false;
    }
    // The queue goes first so that its references are dropped; a count of 1 then means that just
    // the test's own reference is left, and Release gives that one up.
    queue.Destroy();
    for (TestOperation* operation : operations) {
      EXPECT_EQ(operation->referenceCount.load(), 1) << "operation " << operation->id;
      operation->Release();
    }
  }
  // The new operation's first reference belongs to the fixture and is released in the destructor.
  // The queue holds its own, so a test can still inspect an operation after the queue has let go
  // of it.
  TestOperation* Make(int id, int32_t priority = 0) {
    TestOperation* operation = new TestOperation(id, &executed, &completed);
    operation->SetPriority(priority);
    operations.push_back(operation);
    return operation;
  }

  OrderLog executed;
  OrderLog completed;
  BackgroundOperationQueue queue;
  std::vector<TestOperation*> operations;  // the test's own references
};

TEST_F(BackgroundQueueTest, MixedPrioritiesCompleteInTheOrderTheWorkerTookThem) {
  const int32_t priorities[10] = {1, 3, 0, 3, 2, 1, 0, 2, 3, 1};
  // All are pending before the worker starts, so the worker's choices follow priority alone:
  // highest first, equal priorities in enqueue order.
  for (int i = 0; i < 10; ++i) queue.Enqueue(Make(i, priorities[i]));
  std::vector<int> expected(10);
  for (int i = 0; i < 10; ++i) expected[i] = i;
  // The sort is stable because equal priorities keep their enqueue order. The result is 1, 3, 8
  // (priority 3), 4, 7 (priority 2), 0, 5, 9 (priority 1), 2, 6 (priority 0).
  std::stable_sort(expected.begin(), expected.end(), [&](int x, int y) { return priorities[x] > priorities[y]; });

  ASSERT_TRUE(PumpUntil(queue, [&] { return !queue.HasWork(); }));
  EXPECT_EQ(executed.Get(), expected);
  EXPECT_EQ(completed.Get(), expected);
  for (TestOperation* operation : operations) {
    EXPECT_TRUE(operation->IsDone());
    EXPECT_NE(operation->executeThread.load(), GetMainThreadId());
    EXPECT_EQ(operation->completeThread, GetMainThreadId());
  }
}

TEST_F(BackgroundQueueTest, AFinishedOperationWaitsBehindAnEarlierOneStillIntegrating) {
  TestOperation* first = Make(1);
  TestOperation* second = Make(2);
  first->holdIntegration = true;
  queue.Enqueue(first);
  queue.Enqueue(second);
  // The worker may take the second operation while the first is still integrating, since
  // allowsNext is true by default.
  ASSERT_TRUE(PumpUntil(queue, [&] { return second->GetStatus() == kBackgroundStatusExecuted; }));
  for (int i = 0; i < 5; ++i) queue.IntegrateWithinBudget();
  EXPECT_EQ(second->GetStatus(), kBackgroundStatusExecuted);
  EXPECT_EQ(second->integrateCalls.load(), 0);  // only the first in progress is integrated
  EXPECT_TRUE(completed.Get().empty());

  first->holdIntegration = false;
  ASSERT_TRUE(PumpUntil(queue, [&] { return second->IsDone(); }));
  EXPECT_EQ(completed.Get(), (std::vector<int>{1, 2}));
}

TEST_F(BackgroundQueueTest, IntegrationDoneBeforeExecutionCompletesOnlyAfterExecution) {
  TestOperation* operation = Make(1);
  operation->holdExecute = true;
  queue.Enqueue(operation);
  // The worker needs an update to start it, so the wait calls Update itself. holdExecute keeps the
  // operation inside Execute while the main thread integrates it.
  ASSERT_TRUE(WaitFor([&] {
    queue.Update(0, 10);
    return operation->executeStarted.load();
  }));
  // Integrated while the worker still executes: not completed.
  EXPECT_FALSE(queue.Update(0, 10));
  EXPECT_GT(operation->integrateCalls.load(), 0);
  EXPECT_EQ(operation->GetStatus(), kBackgroundStatusPending);

  operation->holdExecute = false;
  // Waits without running frames: the worker reaches the executed status alone, and completion is
  // left for the single Update that follows, whose result is checked.
  ASSERT_TRUE(WaitFor([&] { return operation->GetStatus() == kBackgroundStatusExecuted; }));
  EXPECT_TRUE(queue.Update(0, 10));
  EXPECT_TRUE(operation->IsDone());
}

TEST_F(BackgroundQueueTest, HeldCompletionWaitsInFramesButDrainAndStopForceIt) {
  TestOperation* drained = Make(1);
  drained->allowCompletion = false;
  queue.Enqueue(drained);
  ASSERT_TRUE(PumpUntil(queue, [&] { return drained->GetStatus() == kBackgroundStatusExecuted; }));
  for (int i = 0; i < 5; ++i) queue.IntegrateWithinBudget();
  EXPECT_FALSE(drained->IsDone());
  // Unlike the five frames before it, Drain completes the operation although GetAllowCompletion
  // still returns false.
  queue.Drain();
  EXPECT_TRUE(drained->IsDone());
  EXPECT_FALSE(queue.HasWork());

  TestOperation* stopped = Make(2);
  stopped->allowCompletion = false;
  queue.Enqueue(stopped);
  ASSERT_TRUE(PumpUntil(queue, [&] { return stopped->GetStatus() == kBackgroundStatusExecuted; }));
  // Stop overrides the held completion too: work that has already executed is completed, not
  // dropped.
  queue.Stop();
  EXPECT_TRUE(stopped->IsDone());
}

TEST_F(BackgroundQueueTest, DrainIsRequestedByAnyQueuedOperation) {
  for (int i = 0; i < 4; ++i) queue.Enqueue(Make(i));
  operations[3]->requiresDrain = true;  // still pending when the frame step asks
  // One frame step is enough. The request comes from the last of four pending operations, yet the
  // step returns only after 0, 1, 2 and 3 have executed and completed.
  queue.IntegrateWithinBudget();
  EXPECT_FALSE(queue.HasWork());
  EXPECT_EQ(completed.Get(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(BackgroundQueueTest, TheWorkerWaitsForCompletionWhenAnOperationAsksForIt) {
  TestOperation* first = Make(1);
  TestOperation* second = Make(2);
  // The two plain fields are set before Enqueue, so they do not change while the worker can reach
  // the operation.
  first->allowsNext = false;
  first->watched = second;
  first->holdIntegration = true;
  queue.Enqueue(first);
  queue.Enqueue(second);
  ASSERT_TRUE(PumpUntil(queue, [&] { return first->GetStatus() == kBackgroundStatusExecuted; }));
  // Frames pass with the first executed but held: the worker must not take the second meanwhile.
  for (int i = 0; i < 20; ++i) {
    queue.IntegrateWithinBudget();
    // Gives the worker about 20 ms in total to take the second operation by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(second->executeStarted.load());
  first->holdIntegration = false;
  ASSERT_TRUE(PumpUntil(queue, [&] { return second->IsDone(); }));
  EXPECT_FALSE(first->watchedStartedBeforeComplete);
}

// These are globals because the callback, the free function and the resolver are plain function
// pointers and cannot capture test state. Tests reset the counts before relying on them.
int gFreeCalls = 0;
int gCallbackCalls = 0;
void* gCallbackTarget = nullptr;
int gTargetObject = 0;
void CountFree(void*) { ++gFreeCalls; }
void CountCallback(void* target, void*) {
  ++gCallbackCalls;
  gCallbackTarget = target;
}
// Plays the object lookup: id 5 resolves to a live object, and other ids resolve to null as if the
// object were gone.
void* ResolveOnlyFive(int32_t id) { return id == 5 ? &gTargetObject : nullptr; }

TEST_F(BackgroundQueueTest, StopWithWorkInFlightCancelsPendingCallbacksAndTheQueueStartsAgain) {
  gFreeCalls = gCallbackCalls = 0;
  SetObjectBoundCallbackResolver(ResolveOnlyFive);
  TestOperation* inFlight = Make(1);
  inFlight->holdExecute = true;
  inFlight->completionCallback.Set(CountCallback, 5, nullptr, CountFree);
  queue.Enqueue(inFlight);
  // Operations 2 to 4 stay pending behind the held one. Their target id 5 would resolve, so only
  // the cancelling in Stop keeps their callbacks from running.
  for (int i = 2; i <= 4; ++i) {
    TestOperation* pending = Make(i);
    pending->completionCallback.Set(CountCallback, 5, nullptr, CountFree);
    queue.Enqueue(pending);
  }
  ASSERT_TRUE(WaitFor([&] {
    queue.Update(0, 10);
    return inFlight->executeStarted.load();
  }));
  // Only Stop's updates may let it finish: released earlier, the worker could run the pending
  // operations before Stop and complete them.
  inFlight->releaseExecuteWhenIntegrated = true;

  // Stop's update integrates operation 1, which clears holdExecute; the worker leaves Execute and
  // the operation completes. That gives one callback, while the free function runs 1 + 3 = 4
  // times.
  queue.Stop();
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_FALSE(queue.HasWork());
  EXPECT_TRUE(inFlight->IsDone());
  EXPECT_EQ(gCallbackCalls, 1);  // the completed one only
  EXPECT_EQ(gCallbackTarget, &gTargetObject);
  EXPECT_EQ(gFreeCalls, 4);      // once for every record, run or cancelled
  EXPECT_EQ(executed.Get(), (std::vector<int>{1}));
  // Indexes 1 to 3 hold ids 2 to 4. They never executed, so their status is still pending although
  // the queue has let go of them.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(operations[i]->GetStatus(), kBackgroundStatusPending);
    EXPECT_TRUE(operations[i]->completionCallback.IsEmpty());
    EXPECT_EQ(operations[i]->referenceCount.load(), 1);  // the queue's reference is gone
  }

  // Usable again: a new worker runs new work.
  TestOperation* later = Make(5);
  queue.Enqueue(later);
  ASSERT_TRUE(PumpUntil(queue, [&] { return later->IsDone(); }));
  // The log still has the 1 from before Stop. A 2, 3 or 4 here would mean that dropped work came
  // back with the new worker.
  EXPECT_EQ(executed.Get(), (std::vector<int>{1, 5}));
  EXPECT_NE(later->executeThread.load(), GetMainThreadId());
  SetObjectBoundCallbackResolver(nullptr);
}

TEST_F(BackgroundQueueTest, AStoppingUpdateNeverStartsTheWorker) {
  TestOperation* operation = Make(1);
  queue.Enqueue(operation);
  // The operation stays queued and the result is false; the Stop below then discards it without
  // Execute ever running.
  EXPECT_FALSE(queue.Update(kBackgroundUpdateStopping, 10));
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_TRUE(queue.HasWork());
  queue.Stop();
  EXPECT_FALSE(operation->executeStarted.load());
  EXPECT_FALSE(queue.HasWork());
}

TEST_F(BackgroundQueueTest, TheBudgetFollowsTheWorkerPriority) {
  const int32_t expectedBudget[5] = {2, 4, 10, 4, 50};  // priority 3 has the 4 ms budget too
  for (int32_t priority = 0; priority < 5; ++priority) {
    SCOPED_TRACE(priority);
    queue.SetWorkerPriority(priority);
    // Each pass needs a new operation because firstBudget keeps only the first value it sees.
    // Priority 2, for example, must record the 10 at index 2.
    TestOperation* operation = Make(priority);
    queue.Enqueue(operation);
    ASSERT_TRUE(PumpUntil(queue, [&] { return operation->IsDone(); }));
    EXPECT_EQ(operation->firstBudget.load(), expectedBudget[priority]);
  }
}

TEST_F(BackgroundQueueTest, WithoutAWorkerThreadOperationsRunOnTheMainThread) {
  queue.workerStackSize = SIZE_MAX;  // thread creation fails
  queue.Enqueue(Make(1, 0));
  queue.Enqueue(Make(2, 5));
  TestOperation* held = Make(3, 0);
  held->holdIntegration = true;
  queue.Enqueue(held);
  queue.Enqueue(Make(4, 0));
  // The order is 2 (priority 5), then 1, 3 and 4 as enqueued. With 2 and 1 completed, 3 has
  // executed and is held in integration, so 4 has not run yet.
  ASSERT_TRUE(PumpUntil(queue, [&] { return completed.Get().size() == 2; }));
  EXPECT_TRUE(queue.RunsOnMainThread());
  EXPECT_FALSE(queue.IsRunning());
  // One operation at a time: nothing runs past the one still integrating.
  EXPECT_EQ(executed.Get(), (std::vector<int>{2, 1, 3}));
  held->holdIntegration = false;
  ASSERT_TRUE(PumpUntil(queue, [&] { return !queue.HasWork(); }));
  EXPECT_EQ(completed.Get(), (std::vector<int>{2, 1, 3, 4}));
  for (TestOperation* operation : operations) EXPECT_EQ(operation->executeThread.load(), GetMainThreadId());

  // Stop forgets the failure: with a usable stack the next work gets a worker.
  queue.Stop();
  queue.workerStackSize = BackgroundOperationQueue::kWorkerStackSize;
  TestOperation* later = Make(5);
  queue.Enqueue(later);
  ASSERT_TRUE(PumpUntil(queue, [&] { return later->IsDone(); }));
  EXPECT_FALSE(queue.RunsOnMainThread());
  EXPECT_NE(later->executeThread.load(), GetMainThreadId());
}

BackgroundOperationTimings gTimings;
std::string gDescription;
int gTimingCalls = 0;
// Copies the timings and the text, so the checks made after the frame do not depend on how long
// the arguments live.
void RecordTimings(const BackgroundOperationTimings* timings, const CoreString* description) {
  gTimings = *timings;
  gDescription = description->CStr();
  ++gTimingCalls;
}

// Overrides Execute alone, so the description checked in the test is the base class default.
class SlowOperation : public BackgroundOperation {
 public:
  void Execute() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

TEST_F(BackgroundQueueTest, TimingListenersHearEveryCompletion) {
  gTimingCalls = 0;
  ASSERT_TRUE(AddBackgroundOperationTimingListener(RecordTimings));
  SlowOperation* operation = new SlowOperation;
  queue.Enqueue(operation);
  ASSERT_TRUE(PumpUntil(queue, [&] { return operation->IsDone(); }));
  RemoveBackgroundOperationTimingListener(RecordTimings);
  EXPECT_EQ(gTimingCalls, 1);
  EXPECT_EQ(gDescription, "Background operation");
  // Times are in seconds. The bound lies below the 20 ms sleep to leave room for clock
  // granularity.
  EXPECT_GE(gTimings.execution, 0.015f);
  EXPECT_GE(gTimings.total, gTimings.execution);
  EXPECT_GE(gTimings.integration, 0.0f);
  EXPECT_GE(gTimings.completion, 0.0f);
  // The operation was not created through Make, so the fixture does not know it and the test must
  // release its reference itself.
  operation->Release();
}

// Records what the queue asks of the other modules, and on which thread.
class RecordingServices : public BackgroundQueueServices {
 public:
  // The address of domain serves as a unique token: the worker must be attached with this same
  // pointer, and the int behind it is never read.
  void* GetCurrentRuntimeDomain() override { return &domain; }
  void AttachWorkerToRuntime(void* given) override {
    attachedDomain = given;
    attachThread = CurrentThreadId();
  }
  void DetachWorkerFromRuntime() override { ++detachCalls; }
  void ProcessTextureUploadStep() override { ++textureSteps; }
  bool GeneratorHasPendingWork() override { return true; }
  void ProcessGeneratorMainThread(bool stopping) override { (stopping ? stoppingSteps : generatorSteps)++; }
  void InvokeWorkerWakeCallbacks() override { ++wakes; }
  void SweepUnreferencedObjects(bool includeManaged) override {
    ++sweeps;
    sweptManaged = includeManaged;
  }

  int domain = 0;
  // Atomic because the worker attaches itself and runs the wake callbacks while the main thread
  // reads the results.
  std::atomic<void*> attachedDomain{nullptr};
  std::atomic<uint32_t> attachThread{0};
  std::atomic<int> detachCalls{0};
  std::atomic<int> wakes{0};
  int textureSteps = 0;
  int generatorSteps = 0;
  int stoppingSteps = 0;
  int sweeps = 0;
  bool sweptManaged = false;
};

TEST_F(BackgroundQueueTest, TheQueueDrivesTheOtherModulesServices) {
  RecordingServices services;
  SetBackgroundQueueServices(&services);
  TestOperation* operation = Make(1);
  queue.Enqueue(operation);
  ASSERT_TRUE(PumpUntil(queue, [&] { return operation->IsDone(); }));
  EXPECT_EQ(services.attachedDomain.load(), &services.domain);
  EXPECT_NE(services.attachThread.load(), GetMainThreadId());
  EXPECT_GE(services.wakes.load(), 1);
  EXPECT_GT(services.textureSteps, 0);
  EXPECT_GT(services.generatorSteps, 0);
  EXPECT_EQ(services.stoppingSteps, 0);
  queue.Update(kBackgroundUpdateStopping, 10);
  // Read before Stop, which runs updates of its own that could raise the count.
  EXPECT_EQ(services.stoppingSteps, 1);
  queue.Stop();
  EXPECT_EQ(services.detachCalls.load(), 1);
  SetBackgroundQueueServices(nullptr);
}

// Both are written on the worker through the wake list and read on the main thread.
std::atomic<int> gWakeCalls{0};
std::atomic<uint32_t> gWakeThread{0};
void CountWorkerWake() {
  gWakeCalls.fetch_add(1);
  gWakeThread = CurrentThreadId();
}

TEST_F(BackgroundQueueTest, EveryWakeOfTheWorkerCallsTheWakeEventList) {
  gWakeCalls = 0;
  gWakeThread = 0;
  // The list has no lock: subscribe before the worker exists, unsubscribe once it has been joined.
  CallbackList& wakeList = GetBackgroundWorkerWakeCallbackList();
  ASSERT_TRUE(wakeList.Add(ToCallbackFunction(&CountWorkerWake), nullptr, nullptr));
  for (int i = 0; i < 3; ++i) queue.Enqueue(Make(i));
  ASSERT_TRUE(PumpUntil(queue, [&] { return !queue.HasWork(); }));
  queue.Stop();
  wakeList.Remove(&CountWorkerWake);
  // One wake per Enqueue and one for Stop's release.
  EXPECT_EQ(gWakeCalls.load(), 4);
  EXPECT_NE(gWakeThread.load(), 0u);
  EXPECT_NE(gWakeThread.load(), GetMainThreadId());
}

TEST(BackgroundOperationTest, SweepRunsAtCompletionOnTheGlobalQueue) {
  RecordingServices services;
  SetBackgroundQueueServices(&services);
  UnreferencedObjectSweepOperation* sweep = EnqueueUnreferencedObjectSweep(1);
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  EXPECT_EQ(queue, GetBackgroundOperationQueue());
  ASSERT_TRUE(PumpUntil(*queue, [&] { return sweep->IsDone(); }));
  EXPECT_EQ(services.sweeps, 1);
  EXPECT_TRUE(services.sweptManaged);
  EXPECT_EQ(sweep->GetProgress(), kBackgroundProgressDone);
  // The queue has dropped its reference; the one left came with the returned pointer and is
  // released here.
  EXPECT_EQ(sweep->referenceCount.load(), 1);
  sweep->Release();
  // The global queue goes before the services are cleared, because it calls into a local object
  // that ends with this test.
  StopBackgroundOperationQueue();
  DestroyBackgroundOperationQueue();
  DestroyBackgroundOperationQueue();  // a second call finds nothing
  SetBackgroundQueueServices(nullptr);
}

// No frames and no worker take part: one call brings the operation from progress 0 to done.
TEST(BackgroundOperationTest, CompleteImmediatelyFinishesWithoutAQueue) {
  BackgroundOperation* operation = new BackgroundOperation;
  EXPECT_FALSE(operation->IsDone());
  EXPECT_EQ(operation->GetProgress(), 0.0f);
  operation->CompleteImmediately();
  EXPECT_TRUE(operation->IsDone());
  EXPECT_EQ(operation->GetProgress(), kBackgroundProgressDone);
  operation->Release();
}

TEST(ObjectBoundCallbackTest, TheFreeFunctionRunsOnceWhetherOrNotTheCallbackRuns) {
  SetObjectBoundCallbackResolver(ResolveOnlyFive);
  struct Case {
    const char* name;
    int32_t target;
    bool cancel;
    bool withFree;
    int callbacks;
    int frees;
  };
  // Rows give the target id, whether to cancel, whether a free function is set, and the expected
  // counts. Id 6 resolves to null, so its callback is skipped but the free function still runs: 0
  // and 1.
  const Case cases[] = {
      {"live target", 5, false, true, 1, 1},
      {"vanished target", 6, false, true, 0, 1},
      {"no target", 0, false, true, 0, 1},
      {"cancelled", 5, true, true, 0, 1},
      {"cancelled without free", 5, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFreeCalls = gCallbackCalls = 0;
    ObjectBoundCallback record{};
    record.Set(CountCallback, c.target, nullptr, c.withFree ? CountFree : nullptr);
    EXPECT_FALSE(record.IsEmpty());
    for (int i = 0; i < 2; ++i) {  // the second call finds an empty record
      if (c.cancel) {
        record.Cancel();
      } else {
        record.Invoke();
      }
    }
    EXPECT_TRUE(record.IsEmpty());
    // Counted after both passes, so a record that ran or freed twice would show 2.
    EXPECT_EQ(gCallbackCalls, c.callbacks);
    EXPECT_EQ(gFreeCalls, c.frees);
  }
  SetObjectBoundCallbackResolver(nullptr);
}

}  // namespace
