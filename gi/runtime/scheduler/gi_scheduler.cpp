/*
 * Runs the commands that callers post to the GI scheduler and manages the memory and the thread
 * behind them. A task copied into the command ring is executed by DrainTasks, which reaches a
 * scheduler method through the slot switch of GiRunSchedulerOperation; without a worker the same
 * task runs at once on the poster's thread. WorkerMain alternates between sleeping on the wake
 * event and draining. Construct has to follow the GiUpdateScheduler constructor before any work is
 * dispatched, and StopWorker has to come before destruction, because no destructor joins the
 * thread.
 */
#include "gi/runtime/scheduler/gi_scheduler.h"

#include <cassert>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_object_queries.h"

// --- tasks -----------------------------------------------------------------------------------------

void GiTask::Destroy(uint32_t flags) {
  // The destructor is called in place because a queued task lies in ring memory, which must not be
  // freed by itself. DrainTasks and DiscardTasks therefore pass 0; only a task in a block of its
  // own may be destroyed with kGiTaskDestroyFree.
  this->~GiTask();
  if ((flags & kGiTaskDestroyFree) != 0) GiTaskOperatorDelete(this);
}

void GiTaskOperatorDelete(void* memory) { OperatorDelete(memory); }

// Tasks are executed one after another, so by the time the event is signalled the tasks drained
// before this one have run to their end.
void FenceTask::Execute(GiScheduler*) { event->Signal(1); }

// Only raises a flag. The loop in WorkerMain reads it once the ring has been drained.
void QuitTask::Execute(GiScheduler*) { scheduler->RequestQuit(); }

// PostOrRun uses this copy to place the task in the ring. The words are copied too, so the poster
// may release its own array as soon as the post returns.
WordArrayCallTask::WordArrayCallTask(const WordArrayCallTask& other) : GiTask(other), operation(other.operation) {
  // An array that cannot be had is reported by the vector; the task then carries an empty one.
  if (record.Allocate(other.record.Size())) {
    for (const uint32_t* word = other.record.begin; word != other.record.end; ++word) *record.end++ = *word;
  }
}

// Both executed and discarded ring tasks end here, which is how the array made by the copy
// constructor is given back in either case.
void WordArrayCallTask::Destroy(uint32_t flags) {
  record.Release();
  this->~WordArrayCallTask();
  if ((flags & kGiTaskDestroyFree) != 0) GiTaskOperatorDelete(this);
}

void WordArrayCallTask::Execute(GiScheduler* target) { GiRunSchedulerOperation(target, operation, &record); }

// The slot alone decides what record is cast to, so a slot paired with another record type reads
// foreign memory. Slots 1, 14 and 18 never touch record. The insert operations receive a reference
// to the pointer inside the record and can therefore change it there.
void GiRunSchedulerOperation(GiScheduler* target, uint32_t slot, void* record) {
  switch (slot) {
    case kGiSlotRunUpdate: target->RunUpdate(); break;
    case kGiSlotSetSystemParameters: target->SetSystemParameters(*static_cast<GiSystemParametersRecord*>(record)); break;
    case kGiSlotInsertSystem: target->InsertSystem(static_cast<GiObjectRecord<GiSystem>*>(record)->object); break;
    case kGiSlotInsertVolume: target->InsertVolume(static_cast<GiObjectRecord<GiVolume>*>(record)->object); break;
    case kGiSlotInsertTable3Object:
      target->InsertTable3Object(static_cast<GiObjectRecord<GiTable3Object>*>(record)->object);
      break;
    case kGiSlotInsertGrid: target->InsertGrid(static_cast<GiObjectRecord<GiCellGrid>*>(record)->object); break;
    case kGiSlotRemoveSystem: target->RemoveSystemRequest(*static_cast<GiKeyModeRecord*>(record)); break;
    case kGiSlotRemoveVolume: target->RemoveVolumeRequest(*static_cast<GiKeyModeRecord*>(record)); break;
    case kGiSlotRemoveTable3Object: target->RemoveTable3ObjectRequest(*static_cast<GiKeyModeRecord*>(record)); break;
    case kGiSlotRemoveGrid: target->RemoveGridRequest(*static_cast<GiKeyModeRecord*>(record)); break;
    case kGiSlotStoreProbeBlock: target->StoreProbeBlock(*static_cast<GiProbeBlockRecord*>(record)); break;
    case kGiSlotKeyCommand13: target->KeyCommand13(*static_cast<GiKeyRecord*>(record)); break;
    case kGiSlotCommand14: target->Command14(); break;
    case kGiSlotKeyCommand15: target->KeyCommand15(*static_cast<GiKeyRecord*>(record)); break;
    case kGiSlotSetLightObjectA: target->SetLightObjectA(*static_cast<GiLightObjectRecord*>(record)); break;
    case kGiSlotSetLightObjectB: target->SetLightObjectB(*static_cast<GiLightObjectRecord*>(record)); break;
    case kGiSlotCommand18: target->Command18(); break;
    case kGiSlotValueCommand19: target->ValueCommand19(*static_cast<GiValueRecord*>(record)); break;
    case kGiSlotValuePairCommand20: target->ValuePairCommand20(*static_cast<GiValuePairRecord*>(record)); break;
    case kGiSlotSetVolumeTransform: target->SetVolumeTransform(*static_cast<GiTransformTaskRecord*>(record)); break;
    case kGiSlotValueCommand23: target->ValueCommand23(*static_cast<GiValueRecord*>(record)); break;
    case kGiSlotKeyCommand48: target->KeyCommand48(*static_cast<GiKeyRecord*>(record)); break;
    case kGiSlotWordArrayCommand49: target->WordArrayCommand49(*static_cast<GiWordArray*>(record)); break;
    default:
      if (slot >= kGiFirstObjectOperationSlot && slot <= kGiLastObjectOperationSlot) {
        target->RunObjectOperation(slot, record);
        break;
      }
      GiReport(kGiSeverityError, "GI task names no scheduler operation %u", slot);
      break;
  }
}

// --- dispatch --------------------------------------------------------------------------------------

void RunEngineWorkerJob(GiJobRecord* record) {
  // Construct leaves jobRecords null when its allocation is refused, so a dispatcher handed that
  // array can arrive here with null; the job then does nothing.
  if (record != nullptr && record->scheduler != nullptr) record->scheduler->RunWorkerJob(record);
}

void DefaultWorkDispatcher::Destroy() { GiDestroyAndFree(this); }

void DefaultWorkDispatcher::Dispatch(GiJobRecord* records, const char*) { RunEngineWorkerJob(&records[0]); }

// --- GiScheduler -----------------------------------------------------------------------------------

GiScheduler::GiScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5,
                         uint8_t flag6, GiStatistics* statistics)
    : construction{value1, value2, value3, value4, value5}, constructionFlag6(flag6), statisticsSink(statistics) {
  deferredReleases.Allocate(4);  // a failure is reported by the vector, which stays empty
  for (GuidObjectTable& table : keyedTables) table = GuidObjectTable{};
  // Input position 0 is solved every cycle from the start. AddInputPositions begins at 1 and
  // RemoveCountdown refuses 0 because this entry is expected to exist already.
  countdownMap.emplace(0u, -1);
  volumeDescriptors.Allocate(4);
  commandRing.Init(kGiCommandRingBytes, kGiCommandRingAlignment);
  wakeEvent.Create();
}

GiScheduler::~GiScheduler() {
  // Leftover commands are destroyed without running, so the arrays they own go back.
  DiscardTasks();
  wakeEvent.Destroy();
  // Frees the memory the queued tasks lay in, so it has to come after DiscardTasks.
  commandRing.FreeStorage();
  volumeDescriptors.Release();
  countdownMap.clear();
  for (int i = kGiSchedulerKeyedTables - 1; i >= 0; --i) keyedTables[i].Release();
  deferredReleases.Release();
}

// The busy time is summed over tasks until one of them finishes an update. For example, tasks of
// 30 and 50 ticks followed by the task that calls FinishUpdate record 80 ticks; that last task's
// own time is not in the sum, which restarts at 0.
void GiScheduler::DrainTasks() {
  while (commandRing.HasRecordsForConsumer()) {
    // The tick counts feed the statistics only: without a sink nothing reads them.
    const uint64_t start = statisticsSink != nullptr ? GiTimerTicks() : 0;
    CommandRingSlot slot = commandRing.Peek();
    // Leaves the loop instead of retrying, so the worker returns to its quit test and its wait.
    if (slot.payload == nullptr) return;
    GiTask* task = static_cast<GiTask*>(slot.payload);
    task->Execute(this);
    // Execute, destroy, release is a fixed order: the release hands the bytes back to the ring,
    // where a poster may then build a new task over them.
    task->Destroy(0);
    if (statisticsSink != nullptr) {
      if (updateFinished != 0) {
        statisticsSink->Record(kGiStatisticDrainBusy, TicksToStatisticUnits(static_cast<int64_t>(drainTicks)));
        updateFinished = 0;
        drainTicks = 0;
      } else {
        drainTicks += GiTimerTicks() - start;
      }
    }
    CommandRing::Release(slot);
  }
}

// Storage is tested first because the ring may never have obtained any. Nothing is executed, which
// matters in the base destructor: by then the derived schedulers' overrides and members are
// already gone.
void GiScheduler::DiscardTasks() {
  while (commandRing.HasStorage() && !commandRing.IsEmpty()) {
    CommandRingSlot slot = commandRing.Peek();
    if (slot.payload == nullptr) return;
    static_cast<GiTask*>(slot.payload)->Destroy(0);
    CommandRing::Release(slot);
  }
}

void GiScheduler::AddInputPositions(int32_t inputCount) {
  const int32_t count = inputCount < kGiMaxSystemInputs ? inputCount : kGiMaxSystemInputs;
  // An inputCount of 3 adds keys 1 and 2. Since emplace leaves an existing key alone, a position
  // stopped with countdown 0 stays stopped. Counts of 1 or less add nothing.
  for (int32_t i = 1; i < count; ++i) countdownMap.emplace(static_cast<uint32_t>(i), -1);
}

void GiScheduler::RemoveCountdown(uint32_t key) {
  if (key == 0) return;
  const GuidObjectTable& systems = keyedTables[0];
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    // Systems are told before the erase below, so the callback can still find the entry. The cast
    // relies on table 0 holding nothing but systems.
    if (systems.objects.begin[i] != nullptr) static_cast<GiSystem*>(systems.objects.begin[i])->OnCountdownRemoved(key);
  }
  countdownMap.erase(key);
}

bool GiScheduler::DeferRelease(GiRuntimeObject* object) {
  // The manager empties this list on its own thread, hence the lock. On false the object was not
  // queued, and nothing here will release it.
  MutexLock hold(lock);
  return deferredReleases.PushBack(object);
}

// Brings the tables and the countdowns back to their constructed state, key 0 included. Queued
// commands and deferred releases are left as they are, and systems get no OnCountdownRemoved call.
void GiScheduler::ResetTables() {
  for (GuidObjectTable& table : keyedTables) table.Clear();
  countdownMap.clear();
  countdownMap.emplace(0u, -1);
  descriptorListener = nullptr;
}

// --- GiWorkerScheduler -----------------------------------------------------------------------------

GiWorkerScheduler::GiWorkerScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5,
                                     uint8_t flag6, GiStatistics* statistics, GiWorkerStartHook* hook)
    : GiScheduler(value1, value2, value3, value4, value5, flag6, statistics), startHook(hook) {}

GiWorkerScheduler::~GiWorkerScheduler() { GiDestroyAndFree(startHook); }

// --- GiUpdateScheduler -----------------------------------------------------------------------------

GiUpdateScheduler::GiUpdateScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5,
                                     uint8_t flag6, GiStatistics* statistics, GiWorkerStartHook* hook)
    : GiWorkerScheduler(value1, value2, value3, value4, value5, flag6, statistics, hook) {
  work.entries.Allocate(4);
  activeSystemIds.Allocate(4);
}

// The dispatcher is settled first because its worker count sizes everything after it. Ownership of
// the dispatcher and the stop check passes to the scheduler, whose destructor calls Destroy on
// both.
void GiUpdateScheduler::Construct(GiWorkDispatcher* dispatcher, GiStopCheck* check, uint64_t affinity,
                                  uint32_t further) {
  affinityMask = affinity;
  furtherValue = further;
  stopCheck = check;
  if (dispatcher == nullptr) {
    void* block = GiAllocate(sizeof(DefaultWorkDispatcher), alignof(DefaultWorkDispatcher), __FILE__, __LINE__,
                             "GiUpdateScheduler::Construct");
    if (block == nullptr) {
      GiReport(kGiSeverityError, "GI scheduler: no memory for the default work dispatcher");
    } else {
      dispatcher = new (block) DefaultWorkDispatcher();
    }
  }
  workDispatcher = dispatcher;
  const int32_t workers = workDispatcher != nullptr ? workDispatcher->WorkerCount() : 0;
  // Without a dispatcher or workers, jobRecords stays null and scratchRecords stays empty.
  if (workers <= 0) return;
  jobRecords = static_cast<GiJobRecord*>(GiAllocateCountedArray(static_cast<uint32_t>(workers), sizeof(GiJobRecord),
                                                                alignof(GiJobRecord), __FILE__, __LINE__,
                                                                "GiUpdateScheduler::Construct"));
  if (jobRecords != nullptr) {
    for (int32_t i = 0; i < workers; ++i) jobRecords[i] = {this, stopCheck, i};
  }
  for (int32_t i = 0; i < workers; ++i) {
    void* block = GiAllocate(sizeof(ScratchRecord), 16, __FILE__, __LINE__, "GiUpdateScheduler::Construct");
    if (block == nullptr) {
      GiReport(kGiSeverityError, "GI scheduler: no memory for worker scratch record %d", i);
      continue;
    }
    ScratchRecord* record = new (block) ScratchRecord();
    // The list is the record's only owner, so a record it refuses has to be freed here.
    if (!scratchRecords.PushBack(record)) GiFree(record, __FILE__, __LINE__, "GiUpdateScheduler::Construct");
  }
}

GiUpdateScheduler::~GiUpdateScheduler() {
  while (scratchRecords.Size() != 0) {
    ScratchRecord* record = scratchRecords.end[-1];
    GiFree(record->block, __FILE__, __LINE__, "~GiUpdateScheduler");
    GiFreeCountedArray(record->countedArray, __FILE__, __LINE__, "~GiUpdateScheduler");
    GiFree(record, __FILE__, __LINE__, "~GiUpdateScheduler");
    // Only shortens the list; its storage is released at the end of the destructor.
    --scratchRecords.end;
  }
  GiFreeCountedArray(jobRecords, __FILE__, __LINE__, "~GiUpdateScheduler");
  if (workDispatcher != nullptr) workDispatcher->Destroy();
  if (stopCheck != nullptr) stopCheck->Destroy();
  activeSystemIds.Release();
  GiFreeCountedArray(lightIds, __FILE__, __LINE__, "~GiUpdateScheduler");
  ReleaseWork(work);
  scratchRecords.Release();
}

void GiUpdateScheduler::StartWorker() {
  if (workerStarted != 0) return;
  // Done while no worker exists, so a signal left over from an earlier one cannot wake the new
  // thread.
  wakeEvent.Reset();
  workerThread = GiCreateThreadSuspended(&GiUpdateScheduler::WorkerMain, this);
  // After a failure workerStarted stays 0: commands keep running on the caller's thread, and a
  // later StartWorker can try again.
  if (workerThread.thread == nullptr) {
    GiReport(kGiSeverityError, "GI scheduler: the worker thread could not be created");
    workerThread = GiThreadHandle{};
    return;
  }
  // The upper half of the mask is dropped: 0x10000000C pins the thread with 0xC.
  GiSetThreadAffinity(workerThread, static_cast<uint32_t>(affinityMask & 0xFFFFFFFFu));
  GiResumeThread(workerThread);
  workerStarted = 1;
}

// Must not be called on the worker itself, which would then wait for its own end. Commands queued
// ahead of the quit task still run, because the worker looks at the flag only after a full drain.
void GiUpdateScheduler::StopWorker() {
  if (workerStarted == 0) return;
  QuitTask quit(this);
  // With a ring without storage nothing is queued and the quit runs here; the worker then ends on
  // the wake below.
  const bool queued = QueuesCommands();
  PostOrRun(quit);
  if (!queued) wakeEvent.Signal(1);
  GiJoinThread(workerThread);
  GiCloseThread(workerThread);
  workerThread = GiThreadHandle{};
  // A flag still set would end the next worker right after its first drain.
  quitRequested.store(0);
  // Cleared only after the join; from here on QueuesCommands is false and posts run inline.
  workerStarted = 0;
}

uint32_t GiUpdateScheduler::WorkerMain(void* argument) {
  GiUpdateScheduler* scheduler = static_cast<GiUpdateScheduler*>(argument);
  if (scheduler->startHook != nullptr) scheduler->startHook->OnWorkerStart(scheduler);
  if (scheduler->workDispatcher != nullptr) scheduler->workDispatcher->WorkerStarted();
  for (;;) {
    // One wake can stand for many commands, since DrainTasks goes on until the ring has no more
    // records.
    scheduler->wakeEvent.Wait(kGiWaitForever);
    scheduler->DrainTasks();
    if (scheduler->quitRequested.load() != 0) break;
  }
  if (scheduler->workDispatcher != nullptr) scheduler->workDispatcher->WorkerStopping();
  scheduler->quitRequested.store(0);
  return 0;
}

bool GiUpdateScheduler::IsWorkerContext() const {
  // Without a worker every thread counts as the worker context, because commands then run on
  // whichever thread posts them.
  return workerStarted == 0 || GiIsSameThread(GiGetCurrentThread(), workerThread);
}

void GiUpdateScheduler::RunPrimaryWorkDefault() {
  const uint64_t start = GiTimerTicks();
  PrepareWork();
  const uint64_t prepared = GiTimerTicks();
  if (statisticsSink != nullptr) {
    statisticsSink->Record(kGiStatisticPrepareWork, TicksToStatisticUnits(static_cast<int64_t>(prepared - start)));
  }
  DispatchWork(kGiPrimaryWorkJobName);
  // Phase 3 collects the object work. If a stop check ended the jobs early, the phase is left
  // unchanged, so the remaining entries can be dispatched by a later step. An empty list counts as
  // fully claimed.
  if (AllWorkClaimed()) phase = 3;
  if (statisticsSink != nullptr) {
    statisticsSink->Record(kGiStatisticDispatchWork,
                           TicksToStatisticUnits(static_cast<int64_t>(GiTimerTicks() - prepared)));
  }
}

bool GiUpdateScheduler::RequestUpdate() {
  if (HasMaxPendingUpdates()) return false;
  // Counted before the post because the update may run, and FinishUpdate lower the count, before
  // PostOrRun returns. With the default limit of 1, a second request is refused until then.
  GiAtomicIncrement(&pendingUpdates);
  MemberCallTask<GiNoRecord> task(kGiSlotRunUpdate, GiNoRecord{});
  return PostOrRun(task);
}

void GiUpdateScheduler::ResetTables() {
  GiScheduler::ResetTables();
  // The work entries name objects of the tables just cleared, so the list and the phase start over
  // together.
  work.BeginCollecting();
  phase = 0;
  updateWords[0] = updateWords[1] = 0;
}

// --- GiRuntimeScheduler ----------------------------------------------------------------------------

namespace {
// The runtime's stateless service object.
class GiRuntimeService : public GiPolymorphicBase {};
}  // namespace

GiRuntimeScheduler::GiRuntimeScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                       int32_t value5, uint8_t flag6, GiStatistics* statistics,
                                       GiWorkerStartHook* hook, GiWorkDispatcher* dispatcher, GiStopCheck* check,
                                       uint64_t affinity, uint32_t further)
    : GiUpdateScheduler(value1, value2, value3, value4, value5, flag6, statistics, hook) {
  Construct(dispatcher, check, affinity, further);
  InitWordArrayPair(wordArrays);
  void* block = GiAllocate(sizeof(GiRuntimeService), alignof(GiRuntimeService), __FILE__, __LINE__,
                           "GiRuntimeScheduler");
  // When the block is refused, serviceObject stays null without a report, so users of
  // ServiceObject() must allow for null.
  if (block != nullptr) serviceObject = new (block) GiRuntimeService();
}

GiRuntimeScheduler::~GiRuntimeScheduler() {
  GiFreeCountedArray(countedArray, __FILE__, __LINE__, "~GiRuntimeScheduler");
  countedArray = nullptr;
  GiDestroyAndFree(serviceObject);
  ReleaseWordArrayPair(wordArrays);
}

void GiRuntimeScheduler::ResetTables() {
  GiUpdateScheduler::ResetTables();
  GiFreeCountedArray(countedArray, __FILE__, __LINE__, "GiRuntimeScheduler::ResetTables");
  // Nulled so that the destructor or a second reset does not free the same array again. The word
  // arrays and systemScale survive a reset.
  countedArray = nullptr;
}
