// The job system: short functions run on a pool of worker threads. Jobs come in groups that may
// carry a completion function and depend on another group; a group is named to callers by a
// JobHandle {group, sequence}. The group's state is one tagged word {pointer, sequence} changed by
// compare-exchange, so that handles of recycled groups read as finished. Ready jobs wait on a
// lock-free stack, not yet started groups on lock-free queues; a thread that waits for a group runs
// other ready jobs until its group is finished; idle workers sleep on a counting semaphore.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/lock_free_stack.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/tagged_word.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"

using JobFunction = void (*)(void* userData);
using ParallelJobFunction = void (*)(void* userData, uint32_t index);

struct JobGroup;
struct JobThreadSlot;
class JobInbox;
class JobOwnedInbox;

// {group, the group's sequence at submission + 2}; a null group means no job.
struct JobHandle {
  JobGroup* group = nullptr;
  uint32_t sequence = 0;
};

// Submission modes.
constexpr int32_t kJobModeDeferred = 0;    // started later by a worker or a waiting thread
constexpr int32_t kJobModeImmediate = 1;   // started by the submitting thread
constexpr int32_t kJobModeMainThread = 4;  // run only by the main thread

constexpr uint32_t kJobQueuedBit = 0x80000000u;
constexpr uint32_t kJobIndexParallelBit = 0x80000000u;
// One job done and the queued bit cleared, in one subtraction.
constexpr uint32_t kJobDecrementAndUnqueue = 0x80000001u;
constexpr int kMaxGlobalJobWorkers = 128;

// A job: linked through next while on a stack or a continuation list.
struct alignas(16) JobNode {
  JobNode* next;
  void* function;   // JobFunction, or ParallelJobFunction when the index has kJobIndexParallelBit
  void* userData;
  uint32_t index;
  JobGroup* group;  // null for a waiter node
  JobNode* allocatedNext;  // every node the scheduler ever allocated, for its shutdown
};

// Aligned to lines, and ordered so that making and finishing a single job writes two of them: the
// first holds what every submission and every finish touches, the second the first job.
struct alignas(64) JobGroup {
  // Before the start: {first job, s}; while running: {continuation list, s + 1}; finished:
  // {null, s + 2}.
  TaggedWord state;
  // Jobs not finished (+1 while a completion is due) in bits 0..30; kJobQueuedBit while a queue
  // refers to the group.
  std::atomic<uint32_t> count;
  std::atomic<int32_t> mode;  // read by waiters that may hold a handle of an older use
  JobNode* lastJob;
  JobFunction completion;
  void* completionData;
  JobGroup* dependency;
  // payload[0] is this group, whichever node the group holds (a queue's pop hands the payload on).
  LockFreeQueueNode* queueNode;
  // The group's first job, kept with the group so that a single job touches one record; the
  // group's other jobs come from the recycled nodes.
  JobNode firstJob;
  uint32_t dependencySequence;
  int32_t jobBlockCapacity;
  // A group of many jobs takes the others' nodes from a block (its nodes), while they run.
  JobNode* jobBlock;
  // A main-thread group's jobs: taken out of the state when it is submitted, so that the group reads
  // as started and a dependent waits in its continuation list, while only the main thread runs them.
  // Null again once the main thread has taken them, and so whenever the group is free.
  JobNode* mainThreadJobs;
  JobGroup* allocatedNext;  // every group the scheduler ever allocated, for its shutdown
  // Kept in the main thread's ring of its own single-job records for good: the main thread takes
  // it again once it is finished, and nobody gives it back. Set before its first submission.
  bool ownedByMain;
};
static_assert(offsetof(JobGroup, firstJob) == 64 && offsetof(JobGroup, mainThreadJobs) == 128,
              "a single job's fields fill the group's first two lines");

// Job nodes of one group of many jobs, in a row after this header; recycled, freed at shutdown.
struct alignas(16) JobNodeBlock {
  JobNodeBlock* next;           // while free
  JobNodeBlock* allocatedNext;  // every block the scheduler ever allocated, for its shutdown
  int32_t capacity;
};

// Wake-ups of sleeping workers: count > 0 banks wake-ups (at most maxCount), count < 0 is minus the
// number of sleepers.
class WorkerSemaphore {
 public:
  bool Initialize(int32_t maxCount);
  void Destroy();
  // Adds n wake-ups, never beyond maxCount, and releases one sleeper for each count passed that was
  // negative.
  void Signal(int32_t n);
  // Takes a wake-up or sleeps until one comes; at the floor of -0x7fffffff it returns at once.
  void Wait();
  // Wait in two steps, so that a worker can look for work once more after it counted itself as a
  // sleeper: BeginWait takes a wake-up and returns true when the caller must then call EndWait,
  // which sleeps until its wake-up comes.
  bool BeginWait();
  void EndWait();
  // EndWait for at most the given time: false when no wake-up came, and the caller still counts as
  // a sleeper (it must wait again).
  bool WaitFor(uint32_t milliseconds);
  // Takes back a wait begun with BeginWait, for a caller that found work before it slept: true when
  // no wake-up was given for it yet (it then counts as a sleeper no more and must not call EndWait);
  // false when one is on its way, which the caller then takes with EndWait.
  bool CancelWait();
  // The number of workers that may wait; set before any of them does.
  void SetMaxCount(int32_t maxCount);
  int32_t GetCount() const { return count_.load(std::memory_order_acquire); }
  // Sleepers released and not yet past EndWait: on their way to look for work.
  int32_t GetWaking() const { return waking_.load(std::memory_order_relaxed); }
  // Where two threads must not both miss what the other stored last (a worker that stops spinning
  // or counts itself as a sleeper, then looks for work; a submitter that adds work, then looks for
  // workers), each makes a read-modify-write of one shared word between its store and its loads.
  // The two are ordered in the word's modification order and the later one reads the earlier, so
  // whichever comes second sees what the first stored before it. Every such place uses this word.
  void Handshake() { handshake_.fetch_add(1, std::memory_order_seq_cst); }

 private:
  alignas(64) std::atomic<uint32_t> handshake_{0};
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> waking_{0};
  int32_t maxCount_ = 0;
  OsSemaphore semaphore_{};
  bool initialized_ = false;
};

class JobScheduler {
 public:
  JobScheduler() = default;
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;
  ~JobScheduler() { Destroy(); }

  // Starts workerCount workers (their temporary heaps of tempHeapSize bytes, named name2). A worker
  // that cannot start is reported and the scheduler runs with those that did, down to none (then
  // every job runs on the thread that waits for it). False when the scheduler's own structures
  // cannot be allocated.
  bool Construct(int32_t workerCount, uint32_t tempHeapSize, int32_t firstProcessor, uint32_t flags,
                 const char* name1, const char* name2);

  // A group of jobCount jobs after the given dependency (null: none), not yet submitted; null (with
  // the failure reported) when memory runs out.
  JobGroup* CreateGroup(int32_t jobCount, JobGroup* dependencyGroup, uint32_t dependencySequence);
  JobHandle Submit(JobGroup* group, int32_t mode);
  JobHandle ScheduleSingle(JobFunction function, void* userData, JobHandle dependency, int32_t mode);
  JobHandle ScheduleParallel(ParallelJobFunction function, void* userData, int32_t count, JobFunction completion,
                             JobHandle dependency, int32_t mode);
  // Submits groups linked through their queue nodes (first to last, each with the queued bit set)
  // in one step; returns their job count.
  int32_t SubmitBatch(JobGroup* firstGroup, JobGroup* lastGroup);

  // Runs one job; returns 1 when it finished its group.
  int ExecuteJob(JobNode* node, uint32_t finishSequence, uint32_t decrement);
  // Helps until the group is finished.
  void WaitForGroup(JobGroup* group, uint32_t sequence, bool runMainThreadJobs);
  bool IsGroupComplete(const JobGroup* group, uint32_t sequence) const;
  bool RunOneMainThreadJob();
  // Runs one ready job, or else starts one pending group; true when it did something.
  bool HelpRunOneJob();
  void SetWorkerPriority(int32_t priority);
  // 1: workers stop after their current job; 2: when out of work. Joins the workers, runs the
  // main-thread groups still queued and frees everything the scheduler allocated.
  void Shutdown(int32_t quitValue);
  // How many group and job-node records the scheduler has made so far (it keeps them until it goes).
  int64_t GetRecordsMade() const { return recordsMade_.load(std::memory_order_relaxed); }
  void Destroy();

  int32_t GetWorkerCount() const { return workerCount_.load(std::memory_order_relaxed); }
  JobHandle GetRootHandle() const { return rootHandle_; }
  bool IsRootGroup(const JobGroup* group) const { return group == rootHandle_.group; }
  // Jobs submitted and not yet started (the sum of every thread's own count).
  int32_t GetPendingJobs() const;
  int32_t GetActiveWorkers() const { return activeWorkers_.load(std::memory_order_acquire); }
  WorkerSemaphore& GetWakeSemaphore() { return wakeSemaphore_; }
  Thread* GetWorker(int32_t index) { return &workers_[index]; }
  // Sets the queued bit and links the group's queue node after previous (for batch submission).
  static void LinkForBatch(JobGroup* previous, JobGroup* group);
  // Real jobs of a group (without its completion).
  static int32_t CountRealJobs(const JobGroup* group);

 private:
  static uint32_t WorkerLoop(void* slot);
  // A worker's sleep after BeginWait, with the looks for work it takes on its own (see there); true
  // when one of them found work.
  bool Sleep();
  // Runs a job's function (after its group's dependency), without counting it done.
  void RunJob(JobThreadSlot* slot, JobNode* node);
  // Counts decrement of the group's jobs done (the last one finishes the group) and gives back
  // node, a job already run, unless it is null.
  int FinishJobs(JobThreadSlot* slot, JobGroup* group, JobNode* node, uint32_t finishSequence, uint32_t decrement);
  // This thread's slot: its worker's, the main thread's, or null for any other thread.
  JobThreadSlot* CurrentSlot() const;
  JobNode* TakeNode(JobThreadSlot* slot);
  void ReleaseNodes(JobThreadSlot* slot, JobNode* first, JobNode* last, int32_t count);
  void ReleaseNode(JobThreadSlot* slot, JobNode* node) { ReleaseNodes(slot, node, node, 1); }
  LockFreeQueueNode* TakeGroupNode(JobThreadSlot* slot);
  // A recycled or new group with its queue node; null when memory runs out.
  JobGroup* TakeGroup(JobThreadSlot* slot);
  // The main thread's oldest own record when it is finished and free, else null.
  static JobGroup* TakeOwnRecord(JobThreadSlot* slot);
  // A free block of at least jobs nodes (and not much more), or a new one; null when memory runs
  // out.
  JobNodeBlock* TakeBlock(int32_t jobs);
  // A new group (with its queue node) or job node, kept until the scheduler goes; null when memory
  // runs out.
  JobGroup* NewGroup();
  JobNode* NewNode();
  // Start-up: the shared free stacks get the records the threads' caches can hold.
  void FillRecordPools();
  void ReturnBlock(JobNodeBlock* block);
  void ReleaseGroup(JobThreadSlot* slot, JobGroup* group);
  void AddPending(JobThreadSlot* slot, int32_t jobs);
  void PushReady(JobNode* first, JobNode* last, int32_t count);
  // Wakes up to min(jobs, atOnce, sleepers) sleeping workers less those spinning or on their way,
  // and none when no worker sleeps.
  void WakeWorkers(int32_t jobs, int32_t atOnce = 1);
  // After a single job from a thread without a queue went to its ring: wakes a sleeper unless a
  // worker is awake or on its way to take it, or a watcher will look while others run jobs.
  void WakeForSingle();
  // A spinning worker that found work stops counting as one; the last one wakes a sleeper to take
  // its place, unless a sleeper watches.
  void StopSpinning();
  // A ready job of this thread's queue, the overflow stack or another worker's queue (all of them,
  // or the next one in turn).
  JobNode* TakeReadyJob(JobThreadSlot* slot, bool everyQueue);
  bool HasVisibleWork() const;
  enum class KickResult { kNotStarted, kStarted, kRanFinished, kRanUnfinished };
  // Moves the state from {first job, s} to {null, s + 1}, for the one use whose handle has the
  // sequence s + 2; false when another thread started that use, or the record is another use's.
  bool TryStartGroup(JobGroup* group, uint32_t sequence, TaggedWord::Value* startedFrom);
  KickResult KickGroup(JobGroup* group, uint32_t sequence, bool runFirst, bool fromQueue);
  // The handle sequence of the use of a group a queue still holds (its queued bit keeps the record
  // from being used again).
  static uint32_t QueuedUseSequence(const JobGroup* group);
  void AttachToDependency(JobNode* first, JobNode* last, int32_t count, JobGroup* dependency, uint32_t sequence);
  void WaitForDependency(JobGroup* dependency, uint32_t sequence);
  bool KickPendingGroup();
  void StartPendingGroupWithoutWorkers();
  void ClearQueuedBit(JobGroup* group);
  void Recycle(JobGroup* group);
  bool RegisterWaiter(JobGroup* group, uint32_t sequence, OsSemaphore* semaphore);
  JobGroup* TakeQueuedGroup(LockFreeQueue* queue);
  bool ExecuteReadyJob(bool everyQueue = true);
  void FreeEverything();

  // What every submission and every look for work reads, and hardly anyone writes, shares no line
  // with the counters the workers change on every job or every sleep: reading those is a miss
  // whenever they changed, and a submitter should not pay it for its ring's address too.
  alignas(64) LockFreeQueue* pendingGroups_ = nullptr;
  LockFreeQueue* mainThreadGroups_ = nullptr;
  JobHandle rootHandle_;
  std::atomic<int32_t> workerCount_{0};
  std::atomic<int32_t> quit_{0};
  // One slot per worker (its ready queue, records and pending count), then the main thread's.
  JobThreadSlot* slots_ = nullptr;
  int32_t slotCount_ = 0;
  JobInbox* inbox_ = nullptr;  // single jobs from threads without a slot of their own
  JobOwnedInbox* mainInbox_ = nullptr;  // the main thread's single jobs
  Thread* workers_ = nullptr;
  int32_t workerArrayLength_ = 0;
  const char* name1_ = nullptr;
  const char* name2_ = nullptr;
  uint8_t flagBit1_ = 0;
  bool constructed_ = false;
  alignas(64) LockFreeStack readyJobs_;  // jobs that did not fit in a worker's queue, and every job without workers
  alignas(64) WorkerSemaphore wakeSemaphore_;
  alignas(64) std::atomic<int32_t> spinningWorkers_{0};  // idle workers looking for work before they sleep
  alignas(64) std::atomic<int32_t> activeWorkers_{0};
  // 1 while a sleeping worker wakes by itself now and then to look for work: the first worker to
  // sleep while others run jobs, so that a single job from outside need not wake anyone while
  // those are likely to come back for it.
  std::atomic<int32_t> watcher_{0};
  alignas(64) std::atomic<int32_t> pendingJobs_{0};  // of threads without a slot
  // Recycled groups (their queue nodes) and job nodes. Kept per scheduler, so that one scheduler's
  // shutdown frees nothing another one may still read.
  alignas(64) LockFreeStack freeGroups_;
  alignas(64) LockFreeStack freeNodes_;
  std::atomic<JobGroup*> allocatedGroups_{nullptr};
  std::atomic<int64_t> recordsMade_{0};
  std::atomic<JobNode*> allocatedNodes_{nullptr};
  // Free node blocks, behind a lock taken once per group of many jobs.
  Mutex blockMutex_;
  JobNodeBlock* freeBlocks_ = nullptr;
  std::atomic<JobNodeBlock*> allocatedBlocks_{nullptr};
};

// The global scheduler: workerCount workers, or with -1 one per processor but one (at most 128).
bool CreateGlobalJobScheduler(const char* name1, const char* name2, int32_t workerCount = -1);
bool StartGlobalJobScheduler();
void DestroyGlobalJobScheduler();
JobScheduler* GetJobScheduler();
int GetJobWorkerCount();
bool HelpRunOneJob();
// A one-job group of the global scheduler that only the main thread runs.
JobHandle ScheduleMainThreadJob(JobFunction function, void* userData, JobHandle dependency);
