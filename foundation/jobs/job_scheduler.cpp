#include "foundation/jobs/job_scheduler.h"

#include <chrono>

#include <new>

#include "foundation/jobs/job_inbox.h"
#include "foundation/jobs/job_owned_inbox.h"
#include "foundation/jobs/job_ready_queue.h"
#include "foundation/jobs/prefetch_for_write.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "platform/os/os_thread.h"

namespace {

constexpr MemoryTag kJobTag = 10;
constexpr MemoryTag kSchedulerTag = 42;
constexpr int32_t kSemaphoreFloor = -0x7fffffff;
constexpr uint32_t kJobCountMask = 0x7fffffffu;
constexpr uint32_t kWaitSpinsBeforeSleep = 2000;
// An idle worker looks for work this many times, with a few pauses in between (a few microseconds
// in all), before it sleeps: work often follows work at once, and a sleep and a wake-up in the
// kernel cost more than a small job. Longer, and the workers woken for a frame's short bursts of
// jobs spend more time looking than the bursts take.
constexpr uint32_t kWorkerSpinRoundsBeforeSleep = 8;
constexpr int kPausesPerSpinRound = 16;
// The most of the main thread's single jobs a worker takes from its ring in one claim.
constexpr uint32_t kJobsTakenAtOnce = 8;
// A worker's first sleep after it was awake, and a watcher's every sleep, ends by itself after this
// long, and the worker looks for work once more.
constexpr uint32_t kLookAgainMilliseconds = 1;
// Jobs of one group a worker runs back to back before it subtracts them from the group's count.
constexpr uint32_t kHeldJobsLimit = 64;
// A group with at least this many jobs besides its first takes their nodes from one block; a
// free block serves a group of at least a quarter of its size.
constexpr int32_t kBlockJobs = 16;
constexpr int32_t kBlockSlack = 4;

// Jobs a worker has run and not yet subtracted from their group's count.
struct HeldJobs {
  JobGroup* group = nullptr;
  uint32_t finishSequence = 0;
  uint32_t count = 0;
};
// Recycled records a thread keeps for itself; beyond the limit half of them go to the shared stack.
constexpr int32_t kSlotCacheLimit = 256;
// A job at least this long, the first after a worker woke, makes it wake the next sleeper.
constexpr std::chrono::microseconds kLongJob{2};
constexpr int32_t kSlotCacheSpill = 128;
// The main thread's own single-job records, and how many ahead of the next one it asks for.
constexpr uint32_t kOwnRecords = 4096;
constexpr uint32_t kOwnRecordsAhead = 16;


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

// Whether the node is part of the group's own record (its first job or its block), which the
// group keeps; read while the group is in use.
bool IsGroupRecordNode(const JobGroup* group, const JobNode* node) {
  return node == &group->firstJob ||
         (node >= group->jobBlock && node < group->jobBlock + group->jobBlockCapacity);
}

JobNode* BlockNodes(JobNodeBlock* block) { return reinterpret_cast<JobNode*>(block + 1); }

JobNode* NextNode(const JobNode* node) { return static_cast<JobNode*>(LockFreeStack::GetNext(node)); }

template <typename T>
void PushAllocated(std::atomic<T*>& list, T* item) {
  T* head = list.load(std::memory_order_relaxed);
  do {
    item->allocatedNext = head;
  } while (!list.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
}

// A list of recycled records linked through their first word, kept by one thread; it holds at
// least count records.
struct RecordCache {
  void* first = nullptr;
  int32_t count = 0;
};

}  // namespace

// What one thread of a scheduler keeps for itself. A worker's queue takes its ready jobs (the main
// thread's slot leaves its queue unused: its single jobs go to the scheduler's ring for the main
// thread); its caches, like the main thread's, are touched only by the thread that owns the slot,
// and its pending count is changed only by its own thread. The main thread is the one thread that
// holds that role while it submits: the role passes only at start-up.
struct alignas(64) JobThreadSlot {
  JobScheduler* scheduler = nullptr;
  int32_t index = 0;
  bool isWorker = false;
  uint32_t nextVictim = 0;
  uint64_t knownMainTail = 0;  // this worker's last look at the end of the main thread's ring
  RecordCache nodes;
  RecordCache groups;  // the groups' queue nodes
  // The main thread's ring of its own single-job records (see TakeOwnRecord): filled up to
  // kOwnRecords, then taken again oldest first.
  JobGroup** ownRecords = nullptr;
  uint32_t ownRecordCount = 0;
  uint32_t ownRecordNext = 0;
  std::atomic<int32_t> pendingJobs{0};
  alignas(64) JobReadyQueue queue;
};

namespace {

// The slot of the worker this thread is, of whichever scheduler owns it.
thread_local JobThreadSlot* tWorkerSlot = nullptr;
// Where a thread without a queue of its own puts its next ready jobs.
thread_local uint32_t tNextQueue = 0;

void* TakeCached(RecordCache& cache, LockFreeStack& shared) {
  if (cache.first == nullptr) {
    // Take everything the others gave back in one exchange. Counting it would walk records that
    // other threads wrote last, so the count stays a lower bound (what the spill needs).
    cache.first = shared.PopAll();
    cache.count = 0;
    if (cache.first == nullptr) return nullptr;
  }
  void* node = cache.first;
  cache.first = LockFreeStack::GetNext(node);
  if (cache.count > 0) --cache.count;
  return node;
}

void ReleaseCached(RecordCache& cache, LockFreeStack& shared, void* first, void* last, int32_t count) {
  LockFreeStack::SetNext(last, cache.first);
  cache.first = first;
  cache.count += count;
  if (cache.count <= kSlotCacheLimit) return;
  // Half goes back, so that a thread that only frees feeds the threads that only allocate.
  void* spillLast = cache.first;
  for (int32_t i = 1; i < kSlotCacheSpill; ++i) spillLast = LockFreeStack::GetNext(spillLast);
  void* spillFirst = cache.first;
  cache.first = LockFreeStack::GetNext(spillLast);
  cache.count -= kSlotCacheSpill;
  shared.PushChain(spillFirst, spillLast);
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
      if (releases > 0) waking_.fetch_add(releases, std::memory_order_seq_cst);
      for (int32_t i = 0; i < releases; ++i) OsSemaphoreRelease(&semaphore_);
      return;
    }
  }
}

void WorkerSemaphore::Wait() {
  if (BeginWait()) EndWait();
}

bool WorkerSemaphore::BeginWait() {
  int32_t old = count_.load(std::memory_order_acquire);
  for (;;) {
    if (old <= kSemaphoreFloor) {
      Handshake();
      return false;
    }
    if (count_.compare_exchange_weak(old, old - 1, std::memory_order_seq_cst, std::memory_order_acquire)) break;
  }
  Handshake();
  return old - 1 < 0;
}

bool WorkerSemaphore::WaitFor(uint32_t milliseconds) {
  if (!OsSemaphoreTimedWait(&semaphore_, milliseconds)) return false;
  waking_.fetch_sub(1, std::memory_order_seq_cst);
  Handshake();
  return true;
}

bool WorkerSemaphore::CancelWait() {
  // Sleepers are not told apart: while the count is below zero some sleeper's wake-up has not been
  // given, and this one takes its place back. Waking another sleeper in its stead (Signal) would
  // wake a thread that finds nothing, and that one, on its way back, another.
  int32_t old = count_.load(std::memory_order_acquire);
  while (old < 0) {
    if (count_.compare_exchange_weak(old, old + 1, std::memory_order_seq_cst, std::memory_order_acquire)) {
      Handshake();
      return true;
    }
  }
  return false;
}

void WorkerSemaphore::EndWait() {
  OsSemaphoreWait(&semaphore_);
  // A submitter that saw this sleeper on its way woke nobody: what it added is seen after this.
  waking_.fetch_sub(1, std::memory_order_seq_cst);
  Handshake();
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
  slots_ = static_cast<JobThreadSlot*>(AllocateTagged(sizeof(JobThreadSlot) * static_cast<size_t>(workerCount + 1),
                                                      alignof(JobThreadSlot), kSchedulerTag, 0, __FILE__, __LINE__));
  if (slots_ != nullptr) {
    slotCount_ = workerCount + 1;
    for (int32_t i = 0; i < slotCount_; ++i) {
      JobThreadSlot* slot = new (&slots_[i]) JobThreadSlot();
      slot->scheduler = this;
      slot->index = i;
      slot->isWorker = i < workerCount;
      slot->nextVictim = static_cast<uint32_t>(i + 1);
    }
  }
  inbox_ = NewTagged<JobInbox>(kSchedulerTag);
  mainInbox_ = NewTagged<JobOwnedInbox>(kSchedulerTag);
  JobGroup** ownRecords = static_cast<JobGroup**>(
      AllocateTagged(sizeof(JobGroup*) * kOwnRecords, alignof(JobGroup*), kSchedulerTag, 0, __FILE__, __LINE__));
  if (slots_ != nullptr) {
    slots_[slotCount_ - 1].ownRecords = ownRecords;
  } else if (ownRecords != nullptr) {
    FreeTagged(ownRecords, kSchedulerTag);
    ownRecords = nullptr;
  }
  JobGroup* root = pendingGroups_ && mainThreadGroups_ && slots_ && inbox_ && mainInbox_ && ownRecords
                       ? CreateGroup(0, nullptr, 0)
                       : nullptr;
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
  FillRecordPools();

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
    if (!worker.Run(WorkerLoop, &slots_[i], 0, mask)) break;
    ++started;
  }
  if (started < workerCount) {
    // Fewer workers only means less parallelism; with none every job runs on its waiting thread.
    // Slots of workers that did not start get no jobs: jobs go round the first `started` queues.
    ENGINE_ERROR("JobScheduler: only %d of %d workers started", started, workerCount);
    workerCount_.store(started);
    wakeSemaphore_.SetMaxCount(started);
  }
  return true;
}

// Records freed on a thread stay in its cache up to the cache's limit before any goes back to the
// shared stacks, so a thread that keeps submitting would allocate until every other thread's cache
// is full. The shared stacks start with that many records (and one spill more), so the records in
// use settle at once. Records that cannot be had now are simply made later, on demand.
void JobScheduler::FillRecordPools() {
  const int32_t records = (kSlotCacheLimit + 1) * slotCount_ + kSlotCacheSpill;
  for (int32_t i = 0; i < records; ++i) {
    JobGroup* group = NewGroup();
    JobNode* node = group != nullptr ? NewNode() : nullptr;
    if (group != nullptr) freeGroups_.Push(group->queueNode);
    if (node == nullptr) return;
    freeNodes_.Push(node);
  }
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
  for (JobNodeBlock* block = allocatedBlocks_.exchange(nullptr); block != nullptr;) {
    JobNodeBlock* next = block->allocatedNext;
    FreeTagged(block, kJobTag);
    block = next;
  }
  freeBlocks_ = nullptr;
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
  if (inbox_ != nullptr) DeleteTagged(inbox_, kSchedulerTag);
  inbox_ = nullptr;
  if (mainInbox_ != nullptr) DeleteTagged(mainInbox_, kSchedulerTag);
  mainInbox_ = nullptr;
  for (int32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].ownRecords != nullptr) FreeTagged(slots_[i].ownRecords, kSchedulerTag);
    slots_[i].~JobThreadSlot();
  }
  if (slots_ != nullptr) FreeTagged(slots_, kSchedulerTag);
  slots_ = nullptr;
  slotCount_ = 0;
  rootHandle_ = JobHandle{};
}

void JobScheduler::Destroy() {
  if (!constructed_) return;
  Shutdown(1);
  wakeSemaphore_.Destroy();
  constructed_ = false;
}

// Groups and nodes.

JobThreadSlot* JobScheduler::CurrentSlot() const {
  JobThreadSlot* slot = tWorkerSlot;
  if (slot != nullptr && slot->scheduler == this) return slot;
  if (slots_ != nullptr && IsMainThread()) return &slots_[slotCount_ - 1];
  return nullptr;
}

int32_t JobScheduler::GetPendingJobs() const {
  int32_t sum = pendingJobs_.load(std::memory_order_acquire);
  for (int32_t i = 0; i < slotCount_; ++i) sum += slots_[i].pendingJobs.load(std::memory_order_acquire);
  return sum;
}

void JobScheduler::AddPending(JobThreadSlot* slot, int32_t jobs) {
  if (slot != nullptr) {
    // Only the slot's own thread changes it: no locked instruction needed.
    slot->pendingJobs.store(slot->pendingJobs.load(std::memory_order_relaxed) + jobs, std::memory_order_release);
  } else {
    pendingJobs_.fetch_add(jobs, std::memory_order_acq_rel);
  }
}

void JobScheduler::ReleaseNodes(JobThreadSlot* slot, JobNode* first, JobNode* last, int32_t count) {
  if (slot != nullptr) {
    ReleaseCached(slot->nodes, freeNodes_, first, last, count);
  } else {
    freeNodes_.PushChain(first, last);
  }
}

LockFreeQueueNode* JobScheduler::TakeGroupNode(JobThreadSlot* slot) {
  if (slot != nullptr) {
    auto* node = static_cast<LockFreeQueueNode*>(TakeCached(slot->groups, freeGroups_));
    // The next groups were last written by other threads: the next one's two lines are asked for
    // now, through its queue node asked for one group earlier, and the one after it's queue node,
    // so that each single job finds its record on its way instead of waiting for it.
    if (auto* next = static_cast<LockFreeQueueNode*>(slot->groups.first)) {
      char* nextGroup = reinterpret_cast<char*>(next->payload[0]);
      PrefetchForWrite(nextGroup);
      PrefetchForWrite(nextGroup + 64);
      if (void* after = LockFreeStack::GetNext(next)) __builtin_prefetch(after, 0);
    }
    return node;
  }
  return static_cast<LockFreeQueueNode*>(freeGroups_.Pop());
}

void JobScheduler::ReleaseGroup(JobThreadSlot* slot, JobGroup* group) {
  if (group->ownedByMain) return;  // the main thread takes it again from its ring
  LockFreeQueueNode* node = group->queueNode;
  if (slot != nullptr) {
    ReleaseCached(slot->groups, freeGroups_, node, node, 1);
  } else {
    freeGroups_.Push(node);
  }
}

JobNode* JobScheduler::TakeNode(JobThreadSlot* slot) {
  void* cached = slot != nullptr ? TakeCached(slot->nodes, freeNodes_) : freeNodes_.Pop();
  if (cached != nullptr) return static_cast<JobNode*>(cached);
  return NewNode();
}

JobNode* JobScheduler::NewNode() {
  auto* node = static_cast<JobNode*>(AllocateTagged(sizeof(JobNode), 16, kJobTag, 0, __FILE__, __LINE__));
  if (node == nullptr) return nullptr;
  *node = JobNode{};
  PushAllocated(allocatedNodes_, node);
  recordsMade_.fetch_add(1, std::memory_order_relaxed);
  return node;
}

JobNodeBlock* JobScheduler::TakeBlock(int32_t jobs) {
  JobNodeBlock* block;
  {
    MutexLock lock(blockMutex_);
    JobNodeBlock** link = &freeBlocks_;
    while (*link != nullptr && ((*link)->capacity < jobs || (*link)->capacity > kBlockSlack * jobs)) {
      link = &(*link)->next;
    }
    block = *link;
    if (block != nullptr) *link = block->next;
  }
  if (block != nullptr) return block;
  // Kept until the scheduler goes, like every job node: a lock-free stack's stale pop may still
  // read a node's link after the node was taken.
  void* memory = AllocateTagged(sizeof(JobNodeBlock) + sizeof(JobNode) * static_cast<size_t>(jobs),
                                alignof(JobNodeBlock), kJobTag, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  block = new (memory) JobNodeBlock{};
  block->capacity = jobs;
  PushAllocated(allocatedBlocks_, block);
  return block;
}

void JobScheduler::ReturnBlock(JobNodeBlock* block) {
  MutexLock lock(blockMutex_);
  block->next = freeBlocks_;
  freeBlocks_ = block;
}

JobGroup* JobScheduler::TakeGroup(JobThreadSlot* slot) {
  LockFreeQueueNode* queueNode = TakeGroupNode(slot);
  if (queueNode != nullptr) {
    // A recycled group keeps its queue node, whose payload names it; the node's link is set when
    // it goes on a queue. Not writing them keeps the node's line out of a single job's stores.
    return reinterpret_cast<JobGroup*>(queueNode->payload[0]);
  }
  return NewGroup();
}

JobGroup* JobScheduler::NewGroup() {
  void* groupMemory = AllocateTagged(sizeof(JobGroup), alignof(JobGroup), kJobTag, 0, __FILE__, __LINE__);
  void* nodeMemory =
      groupMemory ? AllocateTagged(sizeof(LockFreeQueueNode), 16, kJobTag, 0, __FILE__, __LINE__) : nullptr;
  if (nodeMemory == nullptr) {
    if (groupMemory != nullptr) FreeTagged(groupMemory, kJobTag);
    return nullptr;
  }
  auto* group = new (groupMemory) JobGroup{};
  auto* queueNode = new (nodeMemory) LockFreeQueueNode{};
  // A queue's stale pop may still read a recycled node's words: they are written atomically.
  __atomic_store_n(&queueNode->payload[0], reinterpret_cast<uintptr_t>(group), __ATOMIC_RELAXED);
  group->queueNode = queueNode;
  PushAllocated(allocatedGroups_, group);
  recordsMade_.fetch_add(1, std::memory_order_relaxed);
  return group;
}

JobGroup* JobScheduler::TakeOwnRecord(JobThreadSlot* slot) {
  // Records given back by whichever thread finished them come as a chain of lines other threads
  // wrote last, and each link is a wait. The main thread's single jobs instead go round a ring of
  // records it keeps: it knows the next ones without reading them, and asks for their lines well
  // before it writes them. A record is free once its jobs are done and its finisher has stored the
  // final sequence: nothing touches it after that but readers of old handles.
  if (slot->ownRecordCount < kOwnRecords) return nullptr;
  JobGroup* group = slot->ownRecords[slot->ownRecordNext];
  if (group->count.load(std::memory_order_acquire) != 0 || (group->state.GetTag() & 1) != 0) return nullptr;
  slot->ownRecordNext = (slot->ownRecordNext + 1) % kOwnRecords;
  JobGroup* ahead = slot->ownRecords[(slot->ownRecordNext + kOwnRecordsAhead) % kOwnRecords];
  PrefetchForWrite(ahead);
  PrefetchForWrite(reinterpret_cast<char*>(ahead) + 64);
  return group;
}

JobGroup* JobScheduler::CreateGroup(int32_t jobCount, JobGroup* dependencyGroup, uint32_t dependencySequence) {
  JobThreadSlot* slot = CurrentSlot();
  const bool own = jobCount == 1 && slot != nullptr && slot->ownRecords != nullptr;
  JobGroup* group = own ? TakeOwnRecord(slot) : nullptr;
  if (group == nullptr) {
    group = TakeGroup(slot);
    if (group == nullptr) return nullptr;
    if (own && slot->ownRecordCount < kOwnRecords) {
      // Nobody else refers to a record taken from the free ones: it becomes the main thread's.
      group->ownedByMain = true;
      slot->ownRecords[slot->ownRecordCount++] = group;
    }
  }

  JobNode* first = nullptr;
  JobNode* last = nullptr;
  const int32_t moreJobs = jobCount - 1;
  if (moreJobs >= kBlockJobs) {
    // Many jobs take their nodes from one block: recycled nodes come in the order other threads
    // freed them, and walking them is a cache miss per job on the thread that makes the batch,
    // while a block is written in order. The block goes back when the group's jobs are done.
    JobNodeBlock* nodeBlock = TakeBlock(moreJobs);
    if (nodeBlock == nullptr) {
      ReleaseGroup(slot, group);
      return nullptr;
    }
    group->jobBlock = BlockNodes(nodeBlock);
    group->jobBlockCapacity = nodeBlock->capacity;
    JobNode* block = group->jobBlock;
    for (int32_t i = 0; i < moreJobs; ++i) {
      block[i] = JobNode{i + 1 < moreJobs ? &block[i + 1] : nullptr, nullptr, nullptr, 0, group, nullptr};
    }
    first = &group->firstJob;
    *first = JobNode{block, nullptr, nullptr, 0, group, nullptr};
    last = &block[moreJobs - 1];
  } else {
    // A block an earlier use of the record had went back when that use finished.
    group->jobBlock = nullptr;
    group->jobBlockCapacity = 0;
    for (int32_t i = 0; i < jobCount; ++i) {
      // The first job lives in the group's own record: a single job is one record, not two.
      JobNode* node = i == 0 ? &group->firstJob : TakeNode(slot);
      if (node == nullptr) {
        if (i > 1) ReleaseNodes(slot, NextNode(first), last, i - 1);
        ReleaseGroup(slot, group);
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
  }
  group->count.store(jobCount > 0 ? static_cast<uint32_t>(jobCount) : 0, std::memory_order_relaxed);
  group->lastJob = last;
  group->completion = nullptr;
  group->completionData = nullptr;
  group->dependency = dependencyGroup;
  group->dependencySequence = dependencySequence;
  group->mode.store(kJobModeDeferred, std::memory_order_relaxed);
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
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  void* rest = first;
  bool single = false;
  if (workers > 0) {
    JobThreadSlot* slot = CurrentSlot();
    if (slot != nullptr && slot->isWorker) {
      rest = slot->queue.PushChain(first, last, count);
    } else if (count == 1) {
      // One job from outside goes where every awake worker looks first after its own queue: the
      // main thread's to a ring only it writes, so that a stream of its jobs costs it no locked
      // instruction.
      if (slot != nullptr ? mainInbox_->TryPush(first) : inbox_->TryPush(first)) rest = nullptr;
      single = true;
    } else {
      // Many: spread over the workers' queues, so that each worker mostly takes from its own; the
      // workers are woken for them. A queue whose lock is taken is passed over; what finds no
      // place goes on the shared stack.
      int32_t share = count <= workers ? 1 : (count + workers - 1) / workers;
      uint32_t next = tNextQueue;
      for (int32_t i = 0; i < workers && rest != nullptr; ++i) {
        rest = slots_[next % static_cast<uint32_t>(workers)].queue.TryPushChain(rest, last, share);
        ++next;
      }
      tNextQueue = next;
    }
  }
  if (rest != nullptr) readyJobs_.PushChain(rest, last);
  if (single && rest == nullptr) {
    WakeForSingle();
    return;
  }
  WakeWorkers(count);
}

void JobScheduler::WakeForSingle() {
  // A stream of single jobs from outside would otherwise wake a sleeper in every short gap in
  // which the spinners run jobs: a wake-up in the kernel, and even a handshake after every job,
  // cost the submitting thread more than many such jobs. So it first reads the workers' state
  // without the handshake: a worker that spins, is on its way or is awake takes the job, and while others
  // run jobs (they mostly come back for more within a job's time) the watcher takes what they leave.
  // A worker that this read still sees in such a state and that has just left it looks for work
  // once more when its first sleep after that ends by itself (Sleep); a wake-up here never waits
  // for that.
  if (spinningWorkers_.load(std::memory_order_relaxed) > 0 || wakeSemaphore_.GetWaking() > 0 ||
      wakeSemaphore_.GetCount() >= 0) {
    return;
  }
  if (watcher_.load(std::memory_order_relaxed) != 0 && activeWorkers_.load(std::memory_order_relaxed) > 0) return;
  // Pairs with the handshake of a worker that stops spinning or counts itself as a sleeper and then
  // looks for work once more: either it sees the job, or this sees it gone.
  wakeSemaphore_.Handshake();
  if (spinningWorkers_.load(std::memory_order_relaxed) > 0 || wakeSemaphore_.GetWaking() > 0 ||
      wakeSemaphore_.GetCount() >= 0) {
    return;
  }
  wakeSemaphore_.Signal(1);
}

void JobScheduler::WakeWorkers(int32_t jobs, int32_t atOnce) {
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  if (workers == 0) return;
  // Pairs with the handshake of a worker that stops spinning, or counts itself as a sleeper, and then
  // looks for work once more: either it sees the jobs just added, or this sees it gone.
  wakeSemaphore_.Handshake();
  // Workers that spin take the jobs without a wake-up in the kernel, and the one that takes the
  // last look wakes another when it finds work (WorkerLoop). So the submitting thread of a group's
  // jobs makes at most one wake-up call however many jobs it adds (each costs it several
  // microseconds): more threads on a burst of small jobs only fight over its group's count, while
  // longer work keeps pulling in one worker after another. A batch of groups (SubmitBatch) asks for
  // one per group: each is a piece of work of its own, and woken one after another, each by the one
  // before after its first job, the last group would start only after all but one had run.
  // Sleepers already released count as looking too: they are on their way to the queues.
  const int32_t limit = atOnce > jobs ? jobs : atOnce;
  int32_t wanted = limit - spinningWorkers_.load(std::memory_order_relaxed) - wakeSemaphore_.GetWaking();
  if (wanted <= 0 || wakeSemaphore_.GetCount() >= 0) return;
  wakeSemaphore_.Signal(wanted);
}

void JobScheduler::StopSpinning() {
  // The replacement is released before this one stops counting, so that a submitter never sees
  // neither a spinner nor a sleeper on its way and makes a wake-up call of its own in between.
  // While a sleeper watches, it takes what this worker leaves if its job is long: more workers
  // woken for a stream of short jobs would only fight over the rings.
  if (spinningWorkers_.load(std::memory_order_relaxed) == 1 && watcher_.load(std::memory_order_relaxed) == 0 &&
      wakeSemaphore_.GetCount() < 0) {
    wakeSemaphore_.Signal(1);
  }
  spinningWorkers_.fetch_sub(1, std::memory_order_seq_cst);
}

JobNode* JobScheduler::TakeReadyJob(JobThreadSlot* slot, bool everyQueue) {
  if (slot != nullptr && slot->isWorker) {
    if (void* node = slot->queue.PopBack()) return static_cast<JobNode*>(node);
  }
  if (mainInbox_ != nullptr) {
    if (slot != nullptr && slot->isWorker) {
      // A worker takes several of the main thread's jobs at once and keeps the others in its own
      // queue, where idle workers steal them.
      void* taken[kJobsTakenAtOnce];
      uint32_t count = mainInbox_->TryPopMany(taken, kJobsTakenAtOnce, &slot->knownMainTail);
      if (count > 1) {
        int32_t kept = slot->queue.PushArray(taken + 1, static_cast<int32_t>(count - 1));
        for (uint32_t i = 1 + static_cast<uint32_t>(kept); i < count; ++i) readyJobs_.Push(taken[i]);
        // Behind this worker's next job they wait for a thief: one is woken when none looks.
        if (spinningWorkers_.load(std::memory_order_relaxed) == 0 && watcher_.load(std::memory_order_relaxed) == 0) {
          WakeWorkers(1);
        }
      }
      if (count > 0) return static_cast<JobNode*>(taken[0]);
    } else if (void* node = mainInbox_->TryPop()) {
      return static_cast<JobNode*>(node);
    }
  }
  if (inbox_ != nullptr) {
    if (void* node = inbox_->TryPop()) return static_cast<JobNode*>(node);
  }
  if (!readyJobs_.IsEmpty()) {
    if (void* node = readyJobs_.Pop()) return static_cast<JobNode*>(node);
  }
  int32_t workers = workerCount_.load(std::memory_order_relaxed);
  if (workers == 0) return nullptr;
  // Steal the oldest job of another worker, going round from where the last theft was. An idle
  // worker looks at one other queue a time: fourteen workers reading every queue's line would take
  // it from its owner on every job it adds.
  uint32_t start = slot != nullptr ? slot->nextVictim : tNextQueue;
  int32_t looks = everyQueue ? workers : 1;
  if (!everyQueue && slot != nullptr) slot->nextVictim = start + 1;
  for (int32_t i = 0; i < looks; ++i) {
    uint32_t victim = (start + static_cast<uint32_t>(i)) % static_cast<uint32_t>(workers);
    if (void* node = slots_[victim].queue.PopFront()) {
      if (slot != nullptr) {
        slot->nextVictim = victim;
      } else {
        tNextQueue = victim;
      }
      return static_cast<JobNode*>(node);
    }
  }
  return nullptr;
}

bool JobScheduler::HasVisibleWork() const {
  if (!readyJobs_.IsEmpty() || !pendingGroups_->IsEmpty() || inbox_->MayHoldJobs() || mainInbox_->MayHoldJobs()) {
    return true;
  }
  for (int32_t i = 0; i < slotCount_; ++i) {
    if (!slots_[i].queue.LooksEmpty()) return true;
  }
  return false;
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
  while ((group->state.GetTag() & 1) != 0) OsSpinPause();
  ReleaseGroup(CurrentSlot(), group);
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
  AddPending(CurrentSlot(), jobs);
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
    // Nobody else holds a handle of this group before this returns one (the creating thread
    // submits it), and a handle of an earlier use of the record starts nothing (TryStartGroup), so
    // no other thread can change its state meanwhile: two plain stores in place of a 16-byte
    // exchange. A reader of the pair reads it whole (LoadAtomic) or only the sequence.
    auto* first = static_cast<JobNode*>(group->state.GetPointer());
    group->state.Store(nullptr, sequence + 1);
    PushReady(first, group->lastJob, jobs);
    return handle;
  }
  group->count.fetch_or(kJobQueuedBit, std::memory_order_acq_rel);
  pendingGroups_->Push(group->queueNode);
  WakeWorkers(jobs);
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
  int32_t groups = 0;
  for (JobGroup* group = firstGroup;;) {
    group->mode.store(kJobModeDeferred, std::memory_order_relaxed);
    sum += CountRealJobs(group);
    ++groups;
    if (group == lastGroup) break;
    group = reinterpret_cast<JobGroup*>(__atomic_load_n(&group->queueNode->next, __ATOMIC_RELAXED)->payload[0]);
  }
  AddPending(CurrentSlot(), sum);
  pendingGroups_->PushChain(firstGroup->queueNode, lastGroup->queueNode);
  WakeWorkers(sum, groups);
  return sum;
}

// Starting groups.

bool JobScheduler::TryStartGroup(JobGroup* group, uint32_t sequence, TaggedWord::Value* startedFrom) {
  TaggedWord::Value current = group->state.LoadAtomic();
  // Not started means jobs in the state and the even sequence of the caller's use. A waiter's look
  // at the sequence may be old by now: the use it waits for may have finished and the record been
  // taken again, and a record being made holds its first job under the next even sequence before
  // its jobs are filled in and its maker submits it. Starting that would run unfilled jobs, and race
  // the maker's own start (its jobs run twice, or its finish is overwritten and its dependents are
  // never run). The exchange compares the sequence with the pointer, so only the caller's use starts.
  while (current.pointer != nullptr && current.tag == sequence - 2) {
    if (group->state.CompareExchange(current, TaggedWord::Value{nullptr, current.tag + 1})) {
      *startedFrom = current;
      return true;
    }
  }
  return false;
}

uint32_t JobScheduler::QueuedUseSequence(const JobGroup* group) { return (group->state.GetTag() & ~1u) + 2; }

JobScheduler::KickResult JobScheduler::KickGroup(JobGroup* group, uint32_t sequence, bool runFirst, bool fromQueue) {
  TaggedWord::Value current;
  if (!TryStartGroup(group, sequence, &current)) {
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
        OsSpinPause();  // being created on another thread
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
  KickGroup(group, QueuedUseSequence(group), true, true);
  return true;
}

void JobScheduler::StartPendingGroupWithoutWorkers() {
  JobGroup* group = TakeQueuedGroup(pendingGroups_);
  if (group == nullptr) return;
  TaggedWord::Value current;
  // The dependency is left to the jobs themselves (ExecuteJob helps it along first).
  if (TryStartGroup(group, QueuedUseSequence(group), &current)) {
    PushReady(static_cast<JobNode*>(current.pointer), group->lastJob, CountRealJobs(group));
  }
  ClearQueuedBit(group);
}

// Running jobs.

int JobScheduler::ExecuteJob(JobNode* node, uint32_t finishSequence, uint32_t decrement) {
  JobThreadSlot* slot = CurrentSlot();
  RunJob(slot, node);
  return FinishJobs(slot, node->group, node, finishSequence, decrement);
}

void JobScheduler::RunJob(JobThreadSlot* slot, JobNode* node) {
  AddPending(slot, -1);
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
}

int JobScheduler::FinishJobs(JobThreadSlot* slot, JobGroup* group, JobNode* node, uint32_t finishSequence,
                             uint32_t decrement) {
  JobFunction completion = group->completion;
  void* completionData = group->completionData;
  // Read while this thread's jobs still keep the group from finishing: once the count has dropped,
  // a thread that sees the group finished may make it anew, so the finisher writes none of its
  // fields but the state (the block field is set by the next CreateGroup).
  JobNode* jobBlock = group->jobBlock;
  // Nodes of the group's own record are not given back; asked before the group may be reused.
  const bool ownNode = node != nullptr && !IsGroupRecordNode(group, node);
  uint32_t remaining = group->count.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
  if (completion != nullptr && (remaining & kJobCountMask) == 1) {
    completion(completionData);
    remaining = group->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  if ((remaining & kJobCountMask) != 0) {
    if (ownNode) ReleaseNode(slot, node);
    return 0;
  }
  // Every job has run: nobody reads the block's nodes as this group's any more.
  if (jobBlock != nullptr) ReturnBlock(reinterpret_cast<JobNodeBlock*>(jobBlock) - 1);
  // Finished: take the continuation list while making every handle of this run read as finished.
  auto* list = static_cast<JobNode*>(group->state.Reset(finishSequence));
  JobNode* readyFirst = nullptr;
  JobNode* readyLast = nullptr;
  int32_t readyCount = 0;
  JobNode* waitersFirst = nullptr;
  JobNode* waitersLast = nullptr;
  int32_t waiterCount = 0;
  while (list != nullptr) {
    JobNode* next = NextNode(list);
    JobNode** firstSlot = &readyFirst;
    JobNode** lastSlot = &readyLast;
    if (list->group == nullptr) {
      OsSemaphoreRelease(static_cast<OsSemaphore*>(list->userData));
      firstSlot = &waitersFirst;
      lastSlot = &waitersLast;
      ++waiterCount;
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
  if (waitersFirst != nullptr) ReleaseNodes(slot, waitersFirst, waitersLast, waiterCount);
  if (remaining == 0) ReleaseGroup(slot, group);
  if (ownNode) ReleaseNode(slot, node);
  return 1;
}

bool JobScheduler::ExecuteReadyJob(bool everyQueue) {
  JobNode* node = TakeReadyJob(CurrentSlot(), everyQueue);
  if (node == nullptr) return false;
  ExecuteJob(node, node->group->state.GetTag() + 1, 1);
  return true;
}

void JobScheduler::WaitForDependency(JobGroup* dependency, uint32_t sequence) {
  while (!IsGroupComplete(dependency, sequence)) {
    if (dependency->state.GetTag() == sequence - 2) {
      KickGroup(dependency, sequence, true, false);
      continue;
    }
    if (!ExecuteReadyJob()) OsSpinPause();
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
  JobThreadSlot* slot = CurrentSlot();
  JobNode* node = TakeNode(slot);
  if (node == nullptr) return false;
  node->group = nullptr;
  node->function = nullptr;
  node->userData = semaphore;
  node->index = 0;
  if (group->state.PushIfTag(node, reinterpret_cast<void**>(&node->next), sequence - 1)) return true;
  ReleaseNode(slot, node);
  return false;
}

void JobScheduler::WaitForGroup(JobGroup* group, uint32_t sequence, bool runMainThreadJobs) {
  if (group != nullptr && !IsRootGroup(group) && !IsGroupComplete(group, sequence)) {
    bool isMain = IsMainThread();
    if (group->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
      while (!IsGroupComplete(group, sequence)) {
        bool worked = isMain ? RunOneMainThreadJob() : ExecuteReadyJob();
        if (!worked) OsSpinPause();
      }
    } else {
      if (group->state.GetTag() == sequence - 2) KickGroup(group, sequence, true, false);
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
          OsSpinPause();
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
  auto* slot = static_cast<JobThreadSlot*>(parameter);
  JobScheduler* scheduler = slot->scheduler;
  tWorkerSlot = slot;
  int32_t workers = scheduler->workerCount_.load(std::memory_order_relaxed);
  // A few idle workers spin and take new jobs at once; the others sleep, so that the threads that
  // make the work keep their processors.
  const int32_t maxSpinning = 1 + workers / 8;
  scheduler->activeWorkers_.fetch_add(1, std::memory_order_acq_rel);
  std::atomic<int32_t>& spinners = scheduler->spinningWorkers_;
  bool spinning = false;
  bool peekFound = false;  // back from a sleep in which this worker found work nobody was woken for
  bool woken = false;      // back from a sleep, and no job taken since
  uint32_t idleRounds = 0;
  HeldJobs held;
  while (scheduler->quit_.load(std::memory_order_acquire) != 1) {
    JobNode* node = scheduler->TakeReadyJob(slot, !spinning || idleRounds == 0);
    if (node != nullptr && node->group == held.group && held.count < kHeldJobsLimit) {
      // Another job of the group whose count this worker holds back: counted with the others.
      scheduler->RunJob(slot, node);
      if (!IsGroupRecordNode(node->group, node)) scheduler->ReleaseNode(slot, node);
      ++held.count;
      continue;
    }
    if (held.group != nullptr) {
      scheduler->FinishJobs(slot, held.group, nullptr, held.finishSequence, held.count);
      held = HeldJobs{};
    }
    if (node != nullptr) {
      if (spinning) {
        spinning = false;
        // The last one looking found work: more may follow, so another worker takes its place.
        scheduler->StopSpinning();
      }
      if (peekFound) {
        // Work was left with nobody woken for it: more of it wakes a sleeper.
        peekFound = false;
        woken = false;
        if (scheduler->HasVisibleWork()) scheduler->wakeSemaphore_.Signal(1);
      }
      // The first job after a sleep is timed: when it was long and more work waits while others
      // sleep, the next sleeper is woken, so that a burst of long jobs pulls in one worker after
      // another instead of the one its submitter woke. A burst of short jobs does not: more threads
      // on it would only fight over its group's count.
      const bool timeFirstJob = woken;
      woken = false;
      const auto firstJobStart = timeFirstJob ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
      idleRounds = 0;
      // Many jobs of one group from one burst would each take the group's count from the other
      // threads: this worker counts the jobs it runs back to back and subtracts them once, before
      // it runs anything else or goes idle. The group cannot finish before its jobs have run, so
      // holding its count back only delays what is already due.
      JobGroup* group = node->group;
      const uint32_t finishSequence = group->state.GetTag() + 1;
      scheduler->RunJob(slot, node);
      if (timeFirstJob && std::chrono::steady_clock::now() - firstJobStart >= kLongJob &&
          scheduler->wakeSemaphore_.GetCount() < 0 && scheduler->HasVisibleWork()) {
        scheduler->wakeSemaphore_.Signal(1);
      }
      if (group->completion == nullptr) {
        if (!IsGroupRecordNode(group, node)) scheduler->ReleaseNode(slot, node);
        held = HeldJobs{group, finishSequence, 1};
      } else {
        scheduler->FinishJobs(slot, group, node, finishSequence, 1);
      }
      continue;
    }
    if (!scheduler->pendingGroups_->IsEmpty()) {
      // Starting a group runs its first job here: this worker is no longer one that looks.
      if (spinning) {
        spinning = false;
        scheduler->StopSpinning();
      }
      if (scheduler->KickPendingGroup()) {
        idleRounds = 0;
        continue;
      }
    }
    if (scheduler->quit_.load(std::memory_order_acquire) == 2) break;
    if (!spinning && spinners.load(std::memory_order_relaxed) < maxSpinning) {
      spinners.fetch_add(1, std::memory_order_seq_cst);
      spinning = true;
      idleRounds = 0;
      continue;
    }
    // The look for work above takes no lock while there is none, so spinning costs the others
    // nothing but the loads.
    if (spinning && ++idleRounds < kWorkerSpinRoundsBeforeSleep) {
      for (int i = 0; i < kPausesPerSpinRound; ++i) OsSpinPause();
      continue;
    }
    idleRounds = 0;
    if (spinning) {
      spinning = false;
      spinners.fetch_sub(1, std::memory_order_seq_cst);
      // Work added while this still counted as spinning woke nobody: it must be seen here.
      scheduler->wakeSemaphore_.Handshake();
      if (scheduler->HasVisibleWork()) continue;
    }
    scheduler->activeWorkers_.fetch_sub(1, std::memory_order_seq_cst);
    if (scheduler->wakeSemaphore_.BeginWait()) {
      // Counted as a sleeper now: work added before that count was seen is visible here, work added
      // after it wakes a sleeper. When something is there, this worker takes its wait back and
      // looks again itself.
      if (scheduler->HasVisibleWork() || scheduler->quit_.load(std::memory_order_acquire) != 0) {
        if (!scheduler->wakeSemaphore_.CancelWait()) scheduler->wakeSemaphore_.EndWait();
      } else {
        peekFound = scheduler->Sleep();
        woken = true;
      }
    }
    scheduler->activeWorkers_.fetch_add(1, std::memory_order_acq_rel);
  }
  if (held.group != nullptr) scheduler->FinishJobs(slot, held.group, nullptr, held.finishSequence, held.count);
  if (spinning) spinners.fetch_sub(1, std::memory_order_seq_cst);
  scheduler->activeWorkers_.fetch_sub(1, std::memory_order_acq_rel);
  tWorkerSlot = nullptr;
  return 0;
}

bool JobScheduler::Sleep() {
  // A submitter's single job wakes nobody while it sees a worker spin, on its way or watching
  // (WakeForSingle), and that look may be a moment old. So the first sleep after being awake ends by
  // itself after a while, and so does every sleep of the watcher, the one sleeper that watches while
  // others run jobs (and one more after it stops watching); the sleeper then looks for work while it
  // still counts as one, and wakes a sleeper (likely itself) when it finds some.
  bool watching = false;
  bool found = false;
  int32_t timedSleeps = 1;
  for (;;) {
    if (!watching && activeWorkers_.load(std::memory_order_relaxed) > 0 &&
        watcher_.load(std::memory_order_relaxed) == 0 && watcher_.exchange(1, std::memory_order_seq_cst) == 0) {
      watching = true;
    }
    if (!watching && timedSleeps == 0) {
      wakeSemaphore_.EndWait();
      break;
    }
    if (!watching) --timedSleeps;
    if (wakeSemaphore_.WaitFor(kLookAgainMilliseconds)) break;
    // The first sleep looks for single jobs that may have been left in the rings; the watcher also
    // for what workers busy with long jobs hold in their queues. Work added with a wake-up of its
    // own (a group's jobs) is left to that: more workers on a burst of small jobs only slow it.
    const bool singleJobsWait = mainInbox_->MayHoldJobs() || inbox_->MayHoldJobs();
    if (singleJobsWait || (watching && HasVisibleWork()) || quit_.load(std::memory_order_acquire) != 0) {
      // This sleeper takes the work itself: its wait is taken back, or the wake-up already on its
      // way is taken now.
      found = true;
      if (!wakeSemaphore_.CancelWait()) wakeSemaphore_.EndWait();
      break;
    }
    if (watching && activeWorkers_.load(std::memory_order_relaxed) == 0) {
      watcher_.store(0, std::memory_order_seq_cst);
      watching = false;
      timedSleeps = 1;
    }
  }
  if (watching) watcher_.store(0, std::memory_order_seq_cst);
  return found;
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
