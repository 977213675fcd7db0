// The GI scheduler: the object that owns the runtime's tables, the command ring the caller side posts
// tasks into, the wake event the worker sleeps on, and (further down the chain) the worker thread and
// the update phases. Chain: GiSchedulerInterface -> GiScheduler -> GiWorkerScheduler ->
// GiUpdateScheduler -> GiRuntimeScheduler. Construction and destruction run on the owning thread
// while no worker runs; while it runs, everything but the ring, the wake event, pendingUpdates and
// the deferred-release list belongs to the worker.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>

#include "foundation/threads/mutex.h"
#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/scheduler/gi_work_list.h"
#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/memory/gi_vectors.h"
#include "gi/runtime/objects/gi_shapes.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/scheduler/command_ring.h"
#include "gi/runtime/scheduler/gi_executor_types.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/runtime/scheduler/gi_task.h"

constexpr uint32_t kGiCommandRingBytes = 0x4000;
constexpr uint32_t kGiCommandRingAlignment = 16;
constexpr int kGiSchedulerKeyedTables = 8;
// A hint only: the lock is the engine's Mutex, which spins on its own terms.
constexpr int kGiSchedulerLockSpinCount = 4000;
// The job name handed to the dispatcher by the primary-work step.
constexpr const char* kGiPrimaryWorkJobName = "GI primary work";

// Scheduler operation slots that callers name (the task records carry them).
enum GiSchedulerSlot : uint32_t {
  kGiSlotRunUpdate = 1,
  kGiSlotSetSystemParameters = 2,
  kGiSlotInsertSystem = 3,
  kGiSlotInsertVolume = 4,
  kGiSlotInsertTable3Object = 5,
  kGiSlotInsertGrid = 6,
  kGiSlotRemoveSystem = 7,
  kGiSlotRemoveVolume = 8,
  kGiSlotRemoveTable3Object = 9,
  kGiSlotRemoveGrid = 10,
  kGiSlotStoreProbeBlock = 11,
  kGiSlotKeyCommand13 = 13,
  kGiSlotCommand14 = 14,
  kGiSlotKeyCommand15 = 15,
  kGiSlotSetLightObjectA = 16,
  kGiSlotSetLightObjectB = 17,
  kGiSlotCommand18 = 18,
  kGiSlotValueCommand19 = 19,
  kGiSlotValuePairCommand20 = 20,
  kGiSlotSetVolumeTransform = 22,
  kGiSlotValueCommand23 = 23,
  kGiSlotKeyCommand48 = 48,
  kGiSlotWordArrayCommand49 = 49,
};

class GiScheduler;
class GiUpdateScheduler;
union GiLightDescription;

// What a light command hands to AddOrUpdateLight: the light's key, its description (in the command,
// valid during the call), the command's two words and two flag bytes.
struct GiLightUpdateBlock {
  GiHashKey key;
  const GiLightDescription* light = nullptr;
  int32_t firstWord = 0;
  int32_t secondWord = 0;
  uint8_t firstFlag = 0;
  uint8_t secondFlag = 0;
  uint8_t spot = 0;  // the description is of a spot light
};

// The instance query's 24-byte argument block: the system's key and where the answer goes. The
// answer is a block of the runtime's allocator that the asker frees with GiFree.
struct GiInstanceQueryBlock {
  GiHashKey key;
  void** result = nullptr;
};
static_assert(sizeof(GiInstanceQueryBlock) == 24, "the instance query's block is 24 bytes");

// Runs code on the worker thread before its loop (operation 1). Allocated with GiAllocate; the
// scheduler destroys and frees it.
class GiWorkerStartHook {
 public:
  virtual ~GiWorkerStartHook() = default;
  virtual void OnWorkerStart(GiScheduler* scheduler) = 0;
};

// Tells a job to stop early.
class GiStopCheck {
 public:
  // Operation 0: ends the object (its creator decides about the memory).
  virtual void Destroy() = 0;
  virtual bool ShouldStop() = 0;

 protected:
  virtual ~GiStopCheck() = default;
};

// One worker's job: {scheduler, stop check, worker index}.
struct GiJobRecord {
  GiUpdateScheduler* scheduler;
  GiStopCheck* stopCheck;
  int32_t workerIndex;
};

// Runs the scheduler's worker step for one job record (the engine job entry).
void RunEngineWorkerJob(GiJobRecord* record);

class GiWorkDispatcher {
 public:
  // Operation 0.
  virtual void Destroy() = 0;
  virtual void WorkerStarted() {}
  virtual void WorkerStopping() {}
  virtual int32_t WorkerCount() = 0;
  // Runs records[0..WorkerCount()) and returns when all have ended.
  virtual void Dispatch(GiJobRecord* records, const char* jobName) = 0;

 protected:
  virtual ~GiWorkDispatcher() = default;
};

// One worker, which runs its job record on the calling thread.
class DefaultWorkDispatcher : public GiWorkDispatcher {
 public:
  // Destroys and frees itself (it lives in a block of the runtime's allocator).
  void Destroy() override;
  int32_t WorkerCount() override { return 1; }
  void Dispatch(GiJobRecord* records, const char* jobName) override;
};

// Only its destructor, which the chain's own destructors run after.
class GiSchedulerInterface {
 public:
  virtual ~GiSchedulerInterface() = default;
};

// What the update cycle tells the solves about one volume, rebuilt when the volumes changed. An
// in-memory record (it holds a pointer): 208 bytes, 16-byte aligned, fields in this order.
struct alignas(16) GiVolumeDescriptor {
  float transform[16];
  const void* record;  // the volume's data record
  uint32_t extraPayload;
  int32_t countA;
  int32_t valueB;
  int32_t valueC;
  float volumeScale;
  int32_t countB;
  int32_t optionalA;
  int32_t optionalB;
  float scaleB;
  float scaleC;
  // Written by the engine side's filler.
  float centre[4];
  float axes[3][4];
  float size[4];
  uint32_t flags;
};
static_assert(sizeof(GiVolumeDescriptor) == 208 && alignof(GiVolumeDescriptor) == 16);
static_assert(offsetof(GiVolumeDescriptor, record) == 64 && offsetof(GiVolumeDescriptor, centre) == 112 &&
              offsetof(GiVolumeDescriptor, flags) == 192);

class GiVolumeDescriptorListenerBase {
 public:
  virtual ~GiVolumeDescriptorListenerBase() = default;
};

class GiScheduler : public GiSchedulerInterface {
 public:
  GiScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5, uint8_t flag6,
              GiStatistics* statistics);
  ~GiScheduler() override;
  GiScheduler(const GiScheduler&) = delete;
  GiScheduler& operator=(const GiScheduler&) = delete;

  // Copies the task into the ring and wakes the worker, or runs it at once when nothing is queued.
  // False when the ring handed out no slot: nothing is published, but the worker is still woken.
  template <typename Task>
  bool PostOrRun(Task& task);

  // Executes everything queued, on the calling thread: each task, then its Destroy(0), then its
  // release, with the busy time of the tasks fed to channel 14 once an update has finished.
  void DrainTasks();
  // Destroys every queued task without running it (what the destruction does with leftovers).
  void DiscardTasks();

  bool HasMaxPendingUpdates() const {
    return static_cast<uint32_t>(pendingUpdates.load()) >= static_cast<uint32_t>(maxPendingUpdates);
  }
  void FinishUpdate() {
    GiAtomicDecrement(&pendingUpdates);
    updateFinished = 1;
  }
  // The countdown map is the scheduler's input map: key k stands for input position k of every
  // system, its value the cycles that input is still solved for (negative: every cycle; 0, or no
  // entry: not solved). Each completed cycle consumes one unit of the positive values.
  // Sets the countdown of the key (inserting it when absent).
  void SetCountdown(uint32_t key, int32_t value) { countdownMap[key] = value; }
  // Gives every input position of a system of inputCount inputs an entry, solved every cycle, where
  // it has none yet; the entries already there keep their countdowns. The cycle calls it for every
  // system it collects, so a removed entry comes back while a system still has that position: a
  // countdown of 0 is what stops a position.
  void AddInputPositions(int32_t inputCount);
  // Tells every system of the first keyed table, then erases the key's countdown (nothing for key 0).
  // Entry point for callers dropping a key's countdown: no part of game calls it.
  void RemoveCountdown(uint32_t key);
  GiPolymorphicBase* ServiceObject() const { return serviceObject; }

  // Queues an object for release by the manager (under the lock).
  bool DeferRelease(GiRuntimeObject* object);

  // The named operations; the slot of each is the number callers give. Tasks reach them by slot.
  virtual void RunUpdate() {}                                           // 1
  virtual void SetSystemParameters(GiSystemParametersRecord&) {}        // 2
  virtual void InsertSystem(GiSystem*&) {}                              // 3
  virtual void InsertVolume(GiVolume*&) {}                              // 4
  virtual void InsertTable3Object(GiTable3Object*&) {}                  // 5
  virtual void InsertGrid(GiCellGrid*&) {}                              // 6
  virtual void RemoveSystemRequest(GiKeyModeRecord&) {}                 // 7
  virtual void RemoveVolumeRequest(GiKeyModeRecord&) {}                 // 8
  virtual void RemoveTable3ObjectRequest(GiKeyModeRecord&) {}           // 9
  virtual void RemoveGridRequest(GiKeyModeRecord&) {}                   // 10
  virtual void StoreProbeBlock(GiProbeBlockRecord&) {}                  // 11
  virtual void KeyCommand13(GiKeyRecord&) {}                            // 13
  virtual void Command14() {}                                           // 14
  virtual void KeyCommand15(GiKeyRecord&) {}                            // 15
  virtual void SetLightObjectA(GiLightObjectRecord&) {}                 // 16
  virtual void SetLightObjectB(GiLightObjectRecord&) {}                 // 17
  virtual void Command18() {}                                           // 18
  virtual void ValueCommand19(GiValueRecord&) {}                        // 19
  virtual void ValuePairCommand20(GiValuePairRecord&) {}                // 20
  virtual void SetVolumeTransform(GiTransformTaskRecord&) {}            // 22
  virtual void ValueCommand23(GiValueRecord&) {}                        // 23
  virtual void KeyCommand48(GiKeyRecord&) {}                            // 48
  virtual void WordArrayCommand49(GiWordArray&) {}                      // 49
  virtual void ShutdownTables() {}                                      // 50
  // 51: whether posts go through the ring. Only while a worker drains it.
  virtual bool QueuesCommands() { return false; }
  virtual void BeforeUpdate() {}                                        // 55
  virtual void WaitForIdle() {}                                         // 56
  virtual void PrepareWork() {}                                         // 58

  // Lights and the instance query. Here a light changes nothing (the update scheduler stores it in
  // the light tables) and a query answers nothing (its result stays null).
  virtual void AddOrUpdateLight(const GiLightUpdateBlock& block) { (void)block; }
  virtual void QueryInstance(const GiInstanceQueryBlock& block) { (void)block; }
  // The object queries and setters by key (slots 24 to 40, records of gi_object_queries.h); until a
  // scheduler gives them bodies a query answers nothing and a setter changes nothing.
  virtual void RunObjectOperation(uint32_t slot, void* record) {
    (void)slot;
    (void)record;
  }
  // Whether posted commands go to a worker thread (else they run at once on the poster's thread).
  bool IsThreaded() { return QueuesCommands(); }

  // Worker control, given a body by the worker scheduler.
  virtual void RequestQuit() {}
  virtual bool IsWorkerContext() const { return true; }
  virtual void ResetTables();

  // Members in their declared order.
  GiVector<GiRuntimeObject*> deferredReleases;
  Mutex lock;
  int32_t maxPendingUpdates = 1;
  float tuning[5] = {1.0f, 1.0f, 0.25f, 4.0f, 0.5f};
  float tuning6 = 0.0f;
  uint8_t runtimePathEnabled = 0;
  uint8_t overridesExclusive = 0;
  uint8_t useOverrides = 1;
  uint8_t objectWorkEnabled = 1;
  uint8_t primaryWorkEnabled = 1;
  uint8_t spareByte = 0;
  int32_t construction[5];
  uint8_t constructionFlag6;
  GuidObjectTable keyedTables[kGiSchedulerKeyedTables];
  std::map<uint32_t, int32_t> countdownMap;
  GiVector<GiVolumeDescriptor> volumeDescriptors;
  CommandRing commandRing;
  GiWakeEvent wakeEvent;
  uint64_t drainTicks = 0;
  GiStatistics* statisticsSink;
  GiAtomicInt pendingUpdates{0};
  uint8_t updateFinished = 0;
  uint8_t descriptorsDirty = 1;
  // Stamped onto every system's point state and every table-3 object's sample bytes when they
  // changed or such an object arrived (the first step of the prepare phase).
  GiShapeSet shapes;
  uint8_t descriptorsRebuilt = 0;
  int32_t descriptorGeneration = 0;
  GiPolymorphicBase* serviceObject = nullptr;
  GiVolumeDescriptorListenerBase* descriptorListener = nullptr;
};

class GiWorkerScheduler : public GiScheduler {
 public:
  GiWorkerScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5, uint8_t flag6,
                    GiStatistics* statistics, GiWorkerStartHook* hook);
  ~GiWorkerScheduler() override;

  bool QueuesCommands() override { return workerStarted != 0 && commandRing.HasStorage(); }
  void RequestQuit() override { quitRequested.store(1); }
  bool WorkerStarted() const { return workerStarted != 0; }

  GiWorkerStartHook* startHook;
  uint32_t workerWords[2] = {0, 0};
  std::atomic<uint8_t> quitRequested{0};  // set by the quit task, on the worker or inline
  uint8_t workerStarted = 0;
};

// Told of the volume descriptors each time they are rebuilt.
class GiVolumeDescriptorListener : public GiVolumeDescriptorListenerBase {
 public:
  virtual void BeginDescriptors() = 0;
  virtual void AddDescriptor(const GiVolumeDescriptor& descriptor) = 0;
};

// Flag bits of a volume descriptor.
constexpr uint32_t kGiVolumeDescriptorSampled = 0x1;      // the record holds a positive sample count
constexpr uint32_t kGiVolumeDescriptorKind17 = 0x2;       // the record is of kind 17
constexpr uint32_t kGiVolumeDescriptorDefaultTransform = 0x4;

// The phases of one update cycle.
enum GiUpdatePhase : int32_t {
  kGiPhasePrepare = 0,
  kGiPhaseCollectPrimaryWork = 1,
  kGiPhaseRunPrimaryWork = 2,
  kGiPhaseCollectObjectWork = 3,
  kGiPhaseRunObjectWork = 4,
  kGiPhaseCollectSecondaryWork = 5,
  kGiPhaseRunSecondaryWork = 6,
  kGiPhaseFinishCycle = 7,
};

// Statistics channels of the update call.
constexpr int kGiStatisticUpdateCall = 0;
constexpr int kGiStatisticUpdateZero = 1;
constexpr int kGiStatisticCountedEvents = 3;
constexpr int kGiStatisticPreparePhase = 6;
constexpr int kGiStatisticObjectDispatch = 11;
constexpr int kGiStatisticSecondaryDispatch = 12;
constexpr int kGiStatisticSincePrevious = 13;

// Profiling ids of the update cycle: one scope for the call and one per dispatching phase, and the
// cycle-end and frame-end events.
constexpr uint32_t kGiProfileUpdate = 0x47490100;
constexpr uint32_t kGiProfilePrimaryWork = 0x47490101;
constexpr uint32_t kGiProfileObjectWork = 0x47490102;
constexpr uint32_t kGiProfileSecondaryWork = 0x47490103;
constexpr uint32_t kGiProfileCycleEnd = 0x47490104;
constexpr uint32_t kGiProfileFrameEnd = 0x47490105;

class GiUpdateScheduler : public GiWorkerScheduler, public GiWorkExecutor {
 public:
  // The base parts only; Construct finishes the construction.
  GiUpdateScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5, uint8_t flag6,
                    GiStatistics* statistics, GiWorkerStartHook* hook);
  ~GiUpdateScheduler() override;

  // Takes the dispatcher (a DefaultWorkDispatcher when null) and the stop check, then builds one job
  // record and one zeroed scratch record per worker.
  void Construct(GiWorkDispatcher* dispatcher, GiStopCheck* check, uint64_t affinity, uint32_t further);

  // Starts the worker once: the thread is created suspended, pinned to the low 32 bits of the
  // affinity mask, then resumed.
  void StartWorker();
  // Posts the quit task and joins; nothing without a worker.
  void StopWorker();
  static uint32_t WorkerMain(void* scheduler);
  bool IsWorkerContext() const override;

  // 64: the default primary-work step (prepare, dispatch, phase 3 once every entry is claimed).
  virtual void RunPrimaryWork() { RunPrimaryWorkDefault(); }
  void RunPrimaryWorkDefault();
  // The worker step of one job: claims entries until the list is exhausted or the stop check says so.
  virtual void RunWorkerJob(GiJobRecord* record);
  // Posts the update (operation 1) and counts it as pending; a request while the pending limit is
  // reached posts nothing and answers false.
  bool RequestUpdate();

  // Operation 1: advances the cycle from the current phase until it comes back to it or the stop
  // check answers true.
  void RunUpdate() override { Update(); }
  void Update();
  // The shapes onto every system's point state and every table-3 object's sample bytes (their
  // compiled data), when they changed or such an object arrived since.
  void ApplyShapes();
  // Executes the step of the current phase.
  void RunPhaseStep();
  // Called before each phase step (for tracing).
  virtual void OnPhaseStep(int32_t stepPhase) { (void)stepPhase; }
  // 63: collects {0, system} for every system with a non-zero countdown; phase 2.
  virtual void CollectPrimaryWork();
  // 59 and 60: the executors of kinds 0 and 3 (the solve step fills them).
  virtual void RunSystemWork(GiSystem* system, int32_t workerIndex) {
    (void)system;
    (void)workerIndex;
  }
  virtual void RunTable3Work(GiTable3Object* object, int32_t workerIndex) {
    (void)object;
    (void)workerIndex;
  }
  // The sampling pass of a table-3 object that is a cube map (secondary work).
  virtual void RunCubeMapWork(GiTable3Object* object, int32_t workerIndex) {
    (void)object;
    (void)workerIndex;
  }
  // The light converter: writes the record of a keyed-table-5 light into record
  // (kGiLightRecordBytes); false when it wrote nothing.
  virtual bool ConvertLight(GiRuntimeObject* light, void* record) {
    (void)light;
    (void)record;
    return false;
  }
  // 62: a system's inputs were applied.
  virtual void OnSystemInputsApplied(GiSystem* system) { (void)system; }
  // 7, 8, 9: removals as the manager posts them, pruning unclaimed work in the phases that have some.
  void RemoveSystemRequest(GiKeyModeRecord& request) override;
  void RemoveVolumeRequest(GiKeyModeRecord& request) override;
  void RemoveTable3ObjectRequest(GiKeyModeRecord& request) override;
  // 16 and 17: a light's object for a system (or the table-3 object of the system's key).
  void SetLightObjectA(GiLightObjectRecord& request) override;
  void SetLightObjectB(GiLightObjectRecord& request) override;
  // A light command: the light's source (from its description) stored under its key in table 5, 6
  // or 7 by its kind and the command's second flag, the command's words as its counters; then the
  // lights changed. A description of no known kind or a refused block is reported and changes nothing.
  void AddOrUpdateLight(const GiLightUpdateBlock& block) override;
  // 18: the lights changed; by default every object is solved again.
  virtual void OnLightsChanged() { MarkAllDirty(); }
  void Command18() override { OnLightsChanged(); }
  // 50: at shutdown, the lights and the table-1 objects (probe blocks, overrides) the tables own go.
  void ShutdownTables() override;
  // 52 and 53: keep the per-light arrays of systems and table-3 objects parallel to tables 5 and 6.
  virtual void InsertLightPosition(uint32_t index, int32_t recordKind);
  virtual void RemoveLightPosition(uint32_t index, bool fromTable5);
  // 57: sizes the light identifier array for tables 5, 6 and 7; the count.
  virtual int32_t PrepareLightIds();
  void RunWork(const GiWorkEntry& entry, int32_t workerIndex) override;
  // Runs the job records through the dispatcher; a dispatcher with no workers, or one that left
  // entries unclaimed without a stop check, has the list drained on the calling thread.
  void DispatchWork(const char* jobName);
  bool AllWorkClaimed() const { return work.claimCounter.load() >= work.entries.Size(); }

  void RebuildVolumeDescriptors();
  void DecrementCountdowns();
  void SetUpdateCountdowns(int32_t value);
  void MarkAllDirty();
  void ResetTables() override;

  // A worker's grow-only solve scratch: capacity is the block's size, 0 without a block.
  struct alignas(16) ScratchRecord {
    void* block = nullptr;
    void* countedArray = nullptr;
    uint32_t capacity = 0;
  };

  GiExecutorParameters executorParameters;
  uint32_t updateWords[2] = {0, 0};
  GiVector<ScratchRecord*> scratchRecords;
  int32_t phase = 0;
  GiWorkList work;
  GiWorkDispatcher* workDispatcher = nullptr;
  GiStopCheck* stopCheck = nullptr;
  GiJobRecord* jobRecords = nullptr;  // a counted array, one per worker
  uint64_t lastUpdateTicks = 0;
  uint32_t countedEvents = 0;
  float volumeScale = 1.0f;
  int32_t cyclesCompleted = 0;
  int32_t updatesRun = 0;
  GiAtomicInt sampledCount{0};  // what the volume samplings of kind 4 counted, added by the workers
  // Input positions the system steps solved through the input map, and the ones that asked for a
  // solve but were held back by a spent countdown; added by the workers.
  GiAtomicInt inputSolves{0};
  // Cube-map sampling passes that wrote their faces; added by the workers.
  GiAtomicInt cubeMapPasses{0};
  GiAtomicInt heldInputs{0};
  GiWordArray activeSystemIds;
  // The identifier words of every light (a counted array; grow-only).
  int32_t lightIdCount = 0;
  int32_t lightIdCapacity = 0;
  uint32_t* lightIds = nullptr;
  GiThreadHandle workerThread;
  uint64_t affinityMask = 0;
  uint32_t furtherValue = 0;
};

class GiRuntimeScheduler : public GiUpdateScheduler {
 public:
  GiRuntimeScheduler(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5, uint8_t flag6,
                     GiStatistics* statistics, GiWorkerStartHook* hook, GiWorkDispatcher* dispatcher,
                     GiStopCheck* check, uint64_t affinity, uint32_t further);
  ~GiRuntimeScheduler() override;
  void ResetTables() override;
  // 58: the light identifiers for the cycle's solves.
  void PrepareWork() override;
  // 59: the system solve step.
  void RunSystemWork(GiSystem* system, int32_t workerIndex) override;
  // 60: the runtime's direct-light path or the standard table-3 executor with the worker's scratch.
  void RunTable3Work(GiTable3Object* object, int32_t workerIndex) override;
  // The cube map's sampling pass (RunCubeMapPass).
  void RunCubeMapWork(GiTable3Object* object, int32_t workerIndex) override;
  // 62: the system has something to compose.
  void OnSystemInputsApplied(GiSystem* system) override;
  // 3: puts the system into table 0 (with its per-light entries and the system scale), links its
  // inputs when it is new there, and marks it inserted; a refused table growth is reported.
  void InsertSystem(GiSystem*& system) override;
  // 4: puts the volume into table 2 with its per-texel arrays, links its source systems when it is
  // new there and marks the volume descriptors for rebuilding; a refusal is reported. A volume of
  // another class only gets its place in the table.
  void InsertVolume(GiVolume*& volume) override;
  // 5: prepares the object (compiled data, per-light arrays, references) and puts it into table 3,
  // linking it when it is new there. An object of another class has no key to be found by: refused,
  // as is a refused growth, with a report.
  void InsertTable3Object(GiTable3Object*& object) override;
  // 6: the grid goes into table 4 (no presence test) and is marked added; the secondary phase then
  // samples it. A grid that is not of the table-4 class would be sampled as one: refused, reported.
  void InsertGrid(GiCellGrid*& grid) override;
  // 10: the table-4 removal, pruning its unclaimed sampling work during the phases that have some.
  void RemoveGridRequest(GiKeyModeRecord& request) override;
  // 11: the cube texel block of the key in table 1 (where the solves look for a key's override):
  // copied into the buffer of the same face size, else into a new buffer that replaces the old. A
  // face size below 1 or a refused buffer is reported and changes nothing.
  void StoreProbeBlock(GiProbeBlockRecord& record) override;
  // 22: the volume of the key takes the transform; the volume descriptors are rebuilt.
  void SetVolumeTransform(GiTransformTaskRecord& record) override;
  void RunObjectOperation(uint32_t slot, void* record) override;
  // The instance query: for a system of table 0 that holds a lit input buffer, a copy of that
  // buffer (its header's byte size set to the copy's size) in a block of the runtime's allocator,
  // written through the block's result pointer; the asker frees it with GiFree. An unknown key, a
  // system without lit input or a buffer of no stored format answers null.
  void QueryInstance(const GiInstanceQueryBlock& block) override;

  void* countedArray = nullptr;
  // Made with the scheduler (room for 4 in each), freed with it.
  GiWordArrayPair wordArrays;
  // Stored in every system this scheduler inserts.
  float systemScale = 1.0f;
};

template <typename Task>
bool GiScheduler::PostOrRun(Task& task) {
  static_assert(alignof(Task) <= kGiCommandRingAlignment, "tasks fit the ring's alignment");
  if (!QueuesCommands()) {
    task.Execute(this);
    return true;
  }
  CommandRingSlot slot = commandRing.Reserve(sizeof(Task), commandRing.alignment);
  // A null slot publishes nothing when committed, so the consumer never runs garbage.
  if (slot.payload != nullptr) new (slot.payload) Task(task);
  CommandRing::Commit(slot);
  wakeEvent.Signal(1);
  return slot.payload != nullptr;
}
