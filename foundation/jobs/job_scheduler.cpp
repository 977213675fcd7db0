#include "foundation/jobs/job_scheduler.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"

namespace {

constexpr MemoryTag kJobTag = 10;
constexpr MemoryTag kSchedulerTag = 42;
constexpr int32_t kSemaphoreFloor = -0x7fffffff;
constexpr uint32_t kJobCountMask = 0x7fffffffu;
constexpr uint32_t kWaitSpinsBeforeSleep = 2000;
constexpr uint32_t kWorkerSpinRoundsBeforeSleep = 256;

JobScheduler* gJobScheduler = nullptr;

// The semaphore a main thread sleeps on while it waits for a group; one release per registration.
struct WaitSemaphore {
  OsSemaphore semaphore;
  bool ready;
  WaitSemaphore() : semaphore{}, ready(OsSemaphoreInitialize(&semaphore, 0)) {}
  ~WaitSemaphore() {
    if (ready) OsSemaphoreDestroy(&semaphore);
  }
};

OsSemaphore* GetWaitSemaphore() {
  thread_local WaitSemaphore wait;
  return wait.ready ? &wait.semaphore : nullptr;
}

JobNode* NextNode(const JobNode* node) { return static_cast<JobNode*>(LockFreeStack::GetNext(node)); }

template <typename T>
void PushAllocated(std::atomic<T*>& list, T* item) {
  T* head = list.load(std::memory_order_relaxed);
  do {
    item->allocatedNext = head;
  } while (!list.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace

// Semaphore.

bool WorkerSemaphore::Initialize(int32_t maxCount) {
  count_.store(0, std::memory_order_relaxed);
  maxCount_ = maxCount;
  initialized_ = OsSemaphoreInitialize(&semaphore_, 0);
  return initialized_;
}

void WorkerSemaphore::SetMaxCount(int32_t maxCount) { maxCount_ = maxCount; }

void WorkerSemaphore::Destroy() {
  if (initialized_) OsSemaphoreDestroy(&semaphore_);
  initialized_ = false;
}

void WorkerSemaphore::Signal(int32_t n) {
  int32_t old = count_.load(std::memory_order_acquire);
  for (;;) {
    int64_t wanted = static_cast<int64_t>(old) + n;
    int32_t next = wanted > maxCount_ ? maxCount_ : static_cast<int32_t>(wanted);
    if (next <= old) return;
    if (count_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      // Each count passed below zero stands for one sleeper.
      int32_t releases = old < 0 ? (next < 0 ? next : 0) - old : 0;
      for (int32_t i = 0; i < releases; ++i) OsSemaphoreRelease(&semaphore_);
      return;
    }
  }
}

void WorkerSemaphore::Wait() {
  int32_t old = count_.load(std::memory_order_acquire);
  for (;;) {
    if (old <= kSemaphoreFloor) {
      std::atomic_thread_fence(std::memory_order_seq_cst);
      return;
    }
    if (count_.compare_exchange_weak(old, old - 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  if (old - 1 < 0) OsSemaphoreWait(&semaphore_);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Construction and teardown.

bool JobScheduler::Construct(int32_t workerCount, uint32_t tempHeapSize, int32_t firstProcessor, uint32_t flags,
                             const char* name1, const char* name2) {
  if (constructed_) {
    ENGINE_ERROR("JobScheduler: constructed twice");
    return false;
  }
  if (workerCount < 0) workerCount = 0;
  pendingJobs_.store(0);
  activeWorkers_.store(0);
  quit_.store(0);
  name1_ = name1;
  name2_ = name2;
  flagBit1_ = static_cast<uint8_t>((flags >> 1) & 1);
  pendingGroups_ = LockFreeQueue::Create();
  mainThreadGroups_ = LockFreeQueue::Create();
  JobGroup* root = pendingGroups_ && mainThreadGroups_ ? CreateGroup(0, nullptr, 0) : nullptr;
  if (root == nullptr || !wakeSemaphore_.Initialize(workerCount)) {
    ENGINE_ERROR("JobScheduler: cannot create its queues");
    constructed_ = true;
    workerCount_.store(0);
    Shutdown(1);
    wakeSemaphore_.Destroy();
    constructed_ = false;
    return false;
  }
  rootHandle_ = JobHandle{root, root->state.GetTag() + 2};
  constructed_ = true;

  if (workerCount > 0) {
    workers_ = static_cast<Thread*>(AllocateTagged(sizeof(Thread) * static_cast<size_t>(workerCount),
                                                   alignof(Thread) < 16 ? 16 : alignof(Thread), kSchedulerTag, 0,
                                                   __FILE__, __LINE__));
    if (workers_ == nullptr) workerCount = 0;
  }
  workerArrayLength_ = workerCount;
  for (int32_t i = 0; i < workerCount; ++i) new (&workers_[i]) Thread();
  workerCount_.store(workerCount);
  int32_t started = 0;
  for (int32_t i = 0; i < workerCount; ++i) {
    Thread& worker = workers_[i];
    worker.tempHeapSize = tempHeapSize;
    worker.name = name2;
    uint64_t mask = firstProcessor < 0 ? 0 : uint64_t{1} << ((firstProcessor + i) & 63);
    if (!worker.Run(WorkerLoop, this, 0, mask)) break;
    ++started;
  }
  if (started < workerCount) {
    // Fewer workers only means less parallelism; with none every job runs on its waiting thread.
    ENGINE_ERROR("JobScheduler: only %d of %d workers started", started, workerCount);
    workerCount_.store(started);
    wakeSemaphore_.SetMaxCount(started);
  }
  return true;
}

void JobScheduler::Shutdown(int32_t quitValue) {
  if (!constructed_) return;
  int32_t expected = 0;
  if (!quit_.compare_exchange_strong(expected, quitValue)) return;
  for (int32_t i = 0; i < workerArrayLength_; ++i) wakeSemaphore_.Signal(1);
  for (int32_t i = 0; i < workerArrayLength_; ++i) workers_[i].WaitForExit(true);
  for (int32_t i = 0; i < workerArrayLength_; ++i) workers_[i].~Thread();
  if (workers_ != nullptr) FreeTagged(workers_, kSchedulerTag);
  workers_ = nullptr;
  workerArrayLength_ = 0;
  workerCount_.store(0);
  if (mainThreadGroups_ != nullptr) {
    while (RunOneMainThreadJob()) {
    }
  }
  FreeEverything();
}

void JobScheduler::FreeEverything() {
  // Groups still queued get their queue node back; each queue's own dummy goes with the queue.
  for (LockFreeQueue* queue : {pendingGroups_, mainThreadGroups_}) {
    if (queue == nullptr) continue;
    while (TakeQueuedGroup(queue) != nullptr) {
    }
    LockFreeQueue::Destroy(queue);
  }
  pendingGroups_ = nullptr;
  mainThreadGroups_ = nullptr;
  for (JobGroup* group = allocatedGroups_.exchange(nullptr); group != nullptr;) {
    JobGroup* next = group->allocatedNext;
    FreeTagged(group->queueNode, kJobTag);
    group->~JobGroup();
    FreeTagged(group, kJobTag);
    group = next;
  }
  for (JobNode* node = allocatedNodes_.exchange(nullptr); node != nullptr;) {
    JobNode* next = node->allocatedNext;
    FreeTagged(node, kJobTag);
    node = next;
  }
  while (readyJobs_.PopAll() != nullptr) {
  }
  while (freeGroups_.PopAll() != nullptr) {
  }
  while (freeNodes_.PopAll() != nullptr) {
  }
  rootHandle_ = JobHandle{};
}

void JobScheduler::Destroy() {
  if (!constructed_) return;
  Shutdown(1);
  wakeSemaphore_.Destroy();
  constructed_ = false;
}

// Groups and nodes.

JobNode* JobScheduler::TakeNode() {
  if (auto* node = static_cast<JobNode*>(freeNodes_.Pop())) return node;
  auto* node = static_cast<JobNode*>(AllocateTagged(sizeof(JobNode), 16, kJobTag, 0, __FILE__, __LINE__));
  if (node == nullptr) return nullptr;
  *node = JobNode{};
  PushAllocated(allocatedNodes_, node);
  return node;
}

JobGroup* JobScheduler::CreateGroup(int32_t jobCount, JobGroup* dependencyGroup, uint32_t dependencySequence) {
  JobGroup* group;
  auto* queueNode = static_cast<LockFreeQueueNode*>(freeGroups_.Pop());
  if (queueNode != nullptr) {
    group = reinterpret_cast<JobGroup*>(queueNode->payload[0]);
  } else {
    void* groupMemory = AllocateTagged(sizeof(JobGroup), alignof(JobGroup), kJobTag, 0, __FILE__, __LINE__);
    void* nodeMemory =
        groupMemory ? AllocateTagged(sizeof(LockFreeQueueNode), 16, kJobTag, 0, __FILE__, __LINE__) : nullptr;
    if (nodeMemory == nullptr) {
      if (groupMemory != nullptr) FreeTagged(groupMemory, kJobTag);
      return nullptr;
    }
    group = new (groupMemory) JobGroup{};
    queueNode = new (nodeMemory) LockFreeQueueNode{};
    PushAllocated(allocatedGroups_, group);
  }
  // A queue's stale pop may still read a recycled node's words: they are written atomically.
  __atomic_store_n(&queueNode->next, nullptr, __ATOMIC_RELAXED);
  __atomic_store_n(&queueNode->payload[0], reinterpret_cast<uintptr_t>(group), __ATOMIC_RELAXED);
  group->queueNode = queueNode;

  JobNode* first = nullptr;
  JobNode* last = nullptr;
  for (int32_t i = 0; i < jobCount; ++i) {
    JobNode* node = TakeNode();
    if (node == nullptr) {
      if (first != nullptr) freeNodes_.PushChain(first, last);
      freeGroups_.Push(queueNode);
      return nullptr;
    }
    node->next = nullptr;
    node->function = nullptr;
    node->userData = nullptr;
    node->index = 0;
    node->group = group;
    if (last != nullptr) {
      LockFreeStack::SetNext(last, node);
    } else {
      first = node;
    }
    last = node;
  }
  group->count.store(jobCount > 0 ? static_cast<uint32_t>(jobCount) : 0, std::memory_order_relaxed);
  group->lastJob = last;
  group->completion = nullptr;
  group->completionData = nullptr;
  group->dependency = dependencyGroup;
  group->dependencySequence = dependencySequence;
  group->mode.store(kJobModeDeferred, std::memory_order_relaxed);
  group->mainThreadJobs = nullptr;
  // The sequence stays: it is what makes older handles of this group read as finished.
  group->state.Store(first, group->state.GetTag());
  return group;
}

int32_t JobScheduler::CountRealJobs(const JobGroup* group) {
  uint32_t jobs = group->count.load(std::memory_order_relaxed) & kJobCountMask;
  if (group->completion != nullptr && jobs > 0) --jobs;
  return static_cast<int32_t>(jobs);
}

void JobScheduler::PushReady(JobNode* first, JobNode* last, int32_t count) {
  readyJobs_.PushChain(first, last);
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  wakeSemaphore_.Signal(count < workers ? count : workers);
}

JobGroup* JobScheduler::TakeQueuedGroup(LockFreeQueue* queue) {
  LockFreeQueueNode* node = queue->Pop();
  if (node == nullptr) return nullptr;
  // The queue hands back a different node carrying the group: it becomes the group's own.
  auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
  group->queueNode = node;
  return group;
}

void JobScheduler::Recycle(JobGroup* group) {
  // The thread that finished the group may not have stored the final sequence yet.
  while ((group->state.GetTag() & 1) != 0) CpuPause();
  freeGroups_.Push(group->queueNode);
}

void JobScheduler::ClearQueuedBit(JobGroup* group) {
  uint32_t old = group->count.fetch_sub(kJobQueuedBit, std::memory_order_acq_rel);
  if (old == kJobQueuedBit) Recycle(group);
}

void JobScheduler::LinkForBatch(JobGroup* previous, JobGroup* group) {
  group->count.fetch_or(kJobQueuedBit, std::memory_order_relaxed);
  __atomic_store_n(&group->queueNode->next, nullptr, __ATOMIC_RELAXED);
  if (previous != nullptr) __atomic_store_n(&previous->queueNode->next, group->queueNode, __ATOMIC_RELAXED);
}

// Submission.

JobHandle JobScheduler::Submit(JobGroup* group, int32_t mode) {
  if (group == nullptr || group->lastJob == nullptr) return JobHandle{};
  uint32_t sequence = group->state.GetTag();
  JobHandle handle{group, sequence + 2};
  int32_t jobs = CountRealJobs(group);
  pendingJobs_.fetch_add(jobs, std::memory_order_acq_rel);
  group->mode.store(mode, std::memory_order_relaxed);
  if (mode == kJobModeMainThread) {
    // Started at once with an empty continuation list: no other thread can start it (neither by
    // the dependency walk nor while waiting for it), and dependents wait for it to finish.
    group->mainThreadJobs = static_cast<JobNode*>(group->state.Reset(sequence + 1));
    group->count.fetch_or(kJobQueuedBit, std::memory_order_acq_rel);
    mainThreadGroups_->Push(group->queueNode);
    return handle;
  }
  if (mode == kJobModeImmediate) {
    JobNode* last = group->lastJob;
    JobGroup* dependency = group->dependency;
    uint32_t dependencySequence = group->dependencySequence;
    auto* first = static_cast<JobNode*>(group->state.Reset(sequence + 1));
    if (dependency != nullptr && !IsRootGroup(dependency)) {
      AttachToDependency(first, last, jobs, dependency, dependencySequence);
    } else {
      PushReady(first, last, jobs);
    }
    return handle;
  }
  if (group->dependency == nullptr || IsRootGroup(group->dependency)) {
    // Nothing to wait for: the jobs go straight onto the ready stack, where a worker or a waiting
    // thread takes them, instead of through the queue of pending groups and a start of their own.
    auto* first = static_cast<JobNode*>(group->state.Reset(sequence + 1));
    PushReady(first, group->lastJob, jobs);
    return handle;
  }
  group->count.fetch_or(kJobQueuedBit, std::memory_order_acq_rel);
  pendingGroups_->Push(group->queueNode);
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  wakeSemaphore_.Signal(jobs < workers ? jobs : workers);
  return handle;
}

JobHandle JobScheduler::ScheduleSingle(JobFunction function, void* userData, JobHandle dependency, int32_t mode) {
  JobGroup* group = CreateGroup(1, dependency.group, dependency.sequence);
  if (group == nullptr) return JobHandle{};
  auto* node = static_cast<JobNode*>(group->state.GetPointer());
  node->function = reinterpret_cast<void*>(function);
  node->userData = userData;
  return Submit(group, mode);
}

JobHandle JobScheduler::ScheduleParallel(ParallelJobFunction function, void* userData, int32_t count,
                                         JobFunction completion, JobHandle dependency, int32_t mode) {
  if (count <= 0) return JobHandle{};
  JobGroup* group = CreateGroup(count, dependency.group, dependency.sequence);
  if (group == nullptr) return JobHandle{};
  uint32_t index = 0;
  for (auto* node = static_cast<JobNode*>(group->state.GetPointer()); node != nullptr; node = NextNode(node)) {
    node->function = reinterpret_cast<void*>(function);
    node->userData = userData;
    node->index = index++ | kJobIndexParallelBit;
    if (node == group->lastJob) break;
  }
  if (completion != nullptr) {
    group->completion = completion;
    group->completionData = userData;
    group->count.fetch_add(1, std::memory_order_relaxed);
  }
  return Submit(group, mode);
}

int32_t JobScheduler::SubmitBatch(JobGroup* firstGroup, JobGroup* lastGroup) {
  if (firstGroup == nullptr) return 0;
  int32_t sum = 0;
  for (JobGroup* group = firstGroup;;) {
    group->mode.store(kJobModeDeferred, std::memory_order_relaxed);
    sum += CountRealJobs(group);
    if (group == lastGroup) break;
    group = reinterpret_cast<JobGroup*>(__atomic_load_n(&group->queueNode->next, __ATOMIC_RELAXED)->payload[0]);
  }
  pendingJobs_.fetch_add(sum, std::memory_order_acq_rel);
  pendingGroups_->PushChain(firstGroup->queueNode, lastGroup->queueNode);
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  wakeSemaphore_.Signal(sum < workers ? sum : workers);
  return sum;
}

// Starting groups.

bool JobScheduler::TryStartGroup(JobGroup* group, TaggedWord::Value* startedFrom) {
  TaggedWord::Value current = group->state.LoadAtomic();
  // Not started means jobs in the state and an even sequence; anything else was started elsewhere.
  while (current.pointer != nullptr && (current.tag & 1) == 0) {
    if (group->state.CompareExchange(current, TaggedWord::Value{nullptr, current.tag + 1})) {
      *startedFrom = current;
      return true;
    }
  }
  return false;
}

JobScheduler::KickResult JobScheduler::KickGroup(JobGroup* group, bool runFirst, bool fromQueue) {
  TaggedWord::Value current;
  if (!TryStartGroup(group, &current)) {
    if (fromQueue) ClearQueuedBit(group);
    return KickResult::kNotStarted;
  }
  auto* first = static_cast<JobNode*>(current.pointer);
  JobNode* last = group->lastJob;
  int32_t jobs = CountRealJobs(group);
  JobGroup* dependency = group->dependency;
  if (dependency != nullptr && !IsRootGroup(dependency)) {
    AttachToDependency(first, last, jobs, dependency, group->dependencySequence);
    if (fromQueue) ClearQueuedBit(group);
    return KickResult::kStarted;
  }
  if (!runFirst) {
    PushReady(first, last, jobs);
    if (fromQueue) ClearQueuedBit(group);
    return KickResult::kStarted;
  }
  if (first != last) PushReady(NextNode(first), last, jobs - 1);
  int finished = ExecuteJob(first, current.tag + 2, fromQueue ? kJobDecrementAndUnqueue : 1);
  return finished ? KickResult::kRanFinished : KickResult::kRanUnfinished;
}

void JobScheduler::AttachToDependency(JobNode* first, JobNode* last, int32_t count, JobGroup* dependency,
                                      uint32_t sequence) {
  for (;;) {
    if (dependency == nullptr || IsRootGroup(dependency)) {
      PushReady(first, last, count);
      return;
    }
    TaggedWord::Value current = dependency->state.LoadAtomic();
    if (current.tag == sequence - 2) {
      if (current.pointer == nullptr) {
        CpuPause();  // being created on another thread
        continue;
      }
      // Not started: start it, with the dependent's jobs as its first continuation, and carry on
      // with its own jobs and its own dependency.
      LockFreeStack::SetNext(last, nullptr);
      auto* dependencyFirst = static_cast<JobNode*>(current.pointer);
      if (dependency->state.CompareExchange(current, TaggedWord::Value{first, sequence - 1})) {
        first = dependencyFirst;
        last = dependency->lastJob;
        count = CountRealJobs(dependency);
        uint32_t nextSequence = dependency->dependencySequence;
        dependency = dependency->dependency;
        sequence = nextSequence;
      }
      continue;
    }
    if (current.tag == sequence - 1) {
      if (dependency->state.PushIfTag(first, reinterpret_cast<void**>(&last->next), sequence - 1)) return;
      continue;  // it finished meanwhile
    }
    PushReady(first, last, count);
    return;
  }
}

bool JobScheduler::KickPendingGroup() {
  JobGroup* group = TakeQueuedGroup(pendingGroups_);
  if (group == nullptr) return false;
  KickGroup(group, true, true);
  return true;
}

void JobScheduler::StartPendingGroupWithoutWorkers() {
  JobGroup* group = TakeQueuedGroup(pendingGroups_);
  if (group == nullptr) return;
  TaggedWord::Value current;
  // The dependency is left to the jobs themselves (ExecuteJob helps it along first).
  if (TryStartGroup(group, &current)) {
    PushReady(static_cast<JobNode*>(current.pointer), group->lastJob, CountRealJobs(group));
  }
  ClearQueuedBit(group);
}

// Running jobs.

int JobScheduler::ExecuteJob(JobNode* node, uint32_t finishSequence, uint32_t decrement) {
  pendingJobs_.fetch_sub(1, std::memory_order_acq_rel);
  JobGroup* group = node->group;
  JobGroup* dependency = group->dependency;
  if (dependency != nullptr && !IsRootGroup(dependency) &&
      !IsGroupComplete(dependency, group->dependencySequence)) {
    WaitForDependency(dependency, group->dependencySequence);
  }
  if ((node->index & kJobIndexParallelBit) != 0) {
    reinterpret_cast<ParallelJobFunction>(node->function)(node->userData, node->index & ~kJobIndexParallelBit);
  } else {
    reinterpret_cast<JobFunction>(node->function)(node->userData);
  }
  JobFunction completion = group->completion;
  void* completionData = group->completionData;
  uint32_t remaining = group->count.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
  if (completion != nullptr && (remaining & kJobCountMask) == 1) {
    completion(completionData);
    remaining = group->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  if ((remaining & kJobCountMask) != 0) {
    ReleaseNode(node);
    return 0;
  }
  // Finished: take the continuation list while making every handle of this run read as finished.
  auto* list = static_cast<JobNode*>(group->state.Reset(finishSequence));
  JobNode* readyFirst = nullptr;
  JobNode* readyLast = nullptr;
  int32_t readyCount = 0;
  JobNode* waitersFirst = nullptr;
  JobNode* waitersLast = nullptr;
  while (list != nullptr) {
    JobNode* next = NextNode(list);
    JobNode** firstSlot = &readyFirst;
    JobNode** lastSlot = &readyLast;
    if (list->group == nullptr) {
      OsSemaphoreRelease(static_cast<OsSemaphore*>(list->userData));
      firstSlot = &waitersFirst;
      lastSlot = &waitersLast;
    } else {
      ++readyCount;
    }
    LockFreeStack::SetNext(list, nullptr);
    if (*lastSlot != nullptr) {
      LockFreeStack::SetNext(*lastSlot, list);
    } else {
      *firstSlot = list;
    }
    *lastSlot = list;
    list = next;
  }
  if (readyFirst != nullptr) PushReady(readyFirst, readyLast, readyCount);
  if (waitersFirst != nullptr) freeNodes_.PushChain(waitersFirst, waitersLast);
  if (remaining == 0) freeGroups_.Push(group->queueNode);
  ReleaseNode(node);
  return 1;
}

bool JobScheduler::ExecuteReadyJob() {
  auto* node = static_cast<JobNode*>(readyJobs_.Pop());
  if (node == nullptr) return false;
  ExecuteJob(node, node->group->state.GetTag() + 1, 1);
  return true;
}

void JobScheduler::WaitForDependency(JobGroup* dependency, uint32_t sequence) {
  while (!IsGroupComplete(dependency, sequence)) {
    if (dependency->state.GetTag() == sequence - 2) {
      KickGroup(dependency, true, false);
      continue;
    }
    if (!ExecuteReadyJob()) CpuPause();
  }
}

bool JobScheduler::IsGroupComplete(const JobGroup* group, uint32_t sequence) const {
  if (group == nullptr || IsRootGroup(group)) return true;
  uint32_t current = group->state.GetTag();
  if (current == sequence - 2 || current == sequence - 1) return false;
  // The finishing job's count decrement is what orders its work before this answer; reading it
  // makes that order visible to race checkers, which do not follow the 16-byte exchange.
  (void)group->count.load(std::memory_order_acquire);
  return true;
}

bool JobScheduler::RegisterWaiter(JobGroup* group, uint32_t sequence, OsSemaphore* semaphore) {
  JobNode* node = TakeNode();
  if (node == nullptr) return false;
  node->group = nullptr;
  node->function = nullptr;
  node->userData = semaphore;
  node->index = 0;
  if (group->state.PushIfTag(node, reinterpret_cast<void**>(&node->next), sequence - 1)) return true;
  ReleaseNode(node);
  return false;
}

void JobScheduler::WaitForGroup(JobGroup* group, uint32_t sequence, bool runMainThreadJobs) {
  if (group != nullptr && !IsRootGroup(group) && !IsGroupComplete(group, sequence)) {
    bool isMain = IsMainThread();
    if (group->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
      while (!IsGroupComplete(group, sequence)) {
        bool worked = isMain ? RunOneMainThreadJob() : ExecuteReadyJob();
        if (!worked) CpuPause();
      }
    } else {
      if (group->state.GetTag() == sequence - 2) KickGroup(group, true, false);
      OsSemaphore* semaphore = isMain ? GetWaitSemaphore() : nullptr;
      uint32_t idleSpins = 0;
      while (!IsGroupComplete(group, sequence)) {
        if (isMain && runMainThreadJobs) RunOneMainThreadJob();
        if (ExecuteReadyJob() || KickPendingGroup()) {
          idleSpins = 0;
          continue;
        }
        // A group that is about to finish is not worth a sleep and a wake-up in the kernel.
        if (semaphore != nullptr && ++idleSpins > kWaitSpinsBeforeSleep && RegisterWaiter(group, sequence, semaphore)) {
          OsSemaphoreWait(semaphore);
          idleSpins = 0;
        } else {
          CpuPause();
        }
      }
    }
  }
  if (workerCount_.load(std::memory_order_relaxed) == 0 && pendingGroups_ != nullptr) {
    StartPendingGroupWithoutWorkers();
  }
}

bool JobScheduler::RunOneMainThreadJob() {
  JobGroup* group = TakeQueuedGroup(mainThreadGroups_);
  if (group == nullptr) return false;
  JobNode* first = group->mainThreadJobs;
  group->mainThreadJobs = nullptr;
  if (first == nullptr) {
    ClearQueuedBit(group);
    return true;
  }
  uint32_t finishSequence = group->state.GetTag() + 1;
  JobNode* last = group->lastJob;
  for (JobNode* job = first; job != nullptr;) {
    JobNode* next = job == last ? nullptr : NextNode(job);
    ExecuteJob(job, finishSequence, next == nullptr ? kJobDecrementAndUnqueue : 1);
    job = next;
  }
  return true;
}

bool JobScheduler::HelpRunOneJob() { return ExecuteReadyJob() || KickPendingGroup(); }

void JobScheduler::SetWorkerPriority(int32_t priority) {
  for (int32_t i = 0; i < workerArrayLength_; ++i) workers_[i].SetPriority(priority);
}

uint32_t JobScheduler::WorkerLoop(void* parameter) {
  auto* scheduler = static_cast<JobScheduler*>(parameter);
  scheduler->activeWorkers_.fetch_add(1, std::memory_order_acq_rel);
  uint32_t idleRounds = 0;
  while (scheduler->quit_.load(std::memory_order_acquire) != 1) {
    if (scheduler->ExecuteReadyJob() || scheduler->KickPendingGroup()) {
      idleRounds = 0;
      continue;
    }
    if (scheduler->quit_.load(std::memory_order_acquire) == 2) break;
    if (scheduler->pendingJobs_.load(std::memory_order_acquire) <
        scheduler->activeWorkers_.load(std::memory_order_acquire)) {
      // Work often follows work: a short spin saves the sleep and the wake-up in the kernel, which
      // cost more than a small job.
      if (idleRounds < kWorkerSpinRoundsBeforeSleep) {
        ++idleRounds;
        for (int i = 0; i < 32; ++i) CpuPause();
        continue;
      }
      idleRounds = 0;
      scheduler->activeWorkers_.fetch_sub(1, std::memory_order_acq_rel);
      scheduler->wakeSemaphore_.Wait();
      scheduler->activeWorkers_.fetch_add(1, std::memory_order_acq_rel);
    } else {
      SleepSeconds(0);
    }
  }
  scheduler->activeWorkers_.fetch_sub(1, std::memory_order_acq_rel);
  return 0;
}

// The global scheduler.

bool CreateGlobalJobScheduler(const char* name1, const char* name2, int32_t workerCount) {
  if (gJobScheduler != nullptr) {
    ENGINE_ERROR("The global job scheduler exists already");
    return false;
  }
  if (workerCount < 0) workerCount = GetProcessorCount() - 1;
  if (workerCount > kMaxGlobalJobWorkers) workerCount = kMaxGlobalJobWorkers;
  auto* scheduler = NewTagged<JobScheduler>(kSchedulerTag);
  if (scheduler == nullptr) return false;
  if (!scheduler->Construct(workerCount, 0x40000, -1, 3, name1, name2)) {
    DeleteTagged(scheduler, kSchedulerTag);
    return false;
  }
  gJobScheduler = scheduler;
  return true;
}

bool StartGlobalJobScheduler() { return CreateGlobalJobScheduler("JobScheduler", "Job.Worker"); }

void DestroyGlobalJobScheduler() {
  JobScheduler* scheduler = gJobScheduler;
  if (scheduler == nullptr) return;
  scheduler->Shutdown(1);
  gJobScheduler = nullptr;
  DeleteTagged(scheduler, kSchedulerTag);
}

JobScheduler* GetJobScheduler() { return gJobScheduler; }

int GetJobWorkerCount() { return gJobScheduler != nullptr ? gJobScheduler->GetWorkerCount() : 0; }

bool HelpRunOneJob() { return gJobScheduler != nullptr && gJobScheduler->HelpRunOneJob(); }

JobHandle ScheduleMainThreadJob(JobFunction function, void* userData, JobHandle dependency) {
  if (gJobScheduler == nullptr) return JobHandle{};
  return gJobScheduler->ScheduleSingle(function, userData, dependency, kJobModeMainThread);
}
