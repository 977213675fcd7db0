// The GI manager: the runtime's front object on the caller's thread. It owns the scheduler and four
// keyed tables of runtime objects (systems, volumes, table-3 objects, grids), creates and finds those
// objects, and forwards everything that must happen on the worker as tasks. One process-wide
// forwarder hands the runtime's reports to the first manager's report sink.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/manager/gi_value_types.h"
#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

struct GiShObject;

// The user's report sink (operation 0).
class GiReportSink {
 public:
  virtual ~GiReportSink() = default;
  virtual bool Report(uint32_t severity, const char* text) = 0;
};

// Called once when the manager is destroyed (operation 0).
class GiShutdownListener {
 public:
  virtual ~GiShutdownListener() = default;
  virtual void OnManagerDestroyed() = 0;
};

// The creation record: sixteen words, the pointer-sized ones widened.
struct GiManagerSettings {
  void* textureFactory = nullptr;                 // 0
  GiShutdownListener* shutdownListener = nullptr;  // 1
  uint32_t systemTexelFormat = 0;                  // 2
  uint32_t table3TexelFormat = 0;                  // 3
  int32_t word4 = 0;                               // 4
  int32_t word5 = 0;                               // 5
  int32_t gridElementSize0 = 0;                    // 6
  int32_t gridElementSize1 = 0;                    // 7 (0: no single-vector reads)
  GiStatistics* statistics = nullptr;              // 8
  GiWorkDispatcher* workDispatcher = nullptr;      // 9
  GiStopCheck* stopCheck = nullptr;                // 10
  GiWorkerStartHook* startHook = nullptr;          // 11
  uint64_t affinityMask = 0;                       // 12
  uint32_t further = 0;                            // 13
  int32_t word14 = 0;                              // 14
  uint32_t word15 = 0;                             // 15 (low byte: volumes use byte outputs)
};
static_assert(offsetof(GiManagerSettings, textureFactory) < offsetof(GiManagerSettings, shutdownListener) &&
              offsetof(GiManagerSettings, systemTexelFormat) < offsetof(GiManagerSettings, statistics) &&
              offsetof(GiManagerSettings, statistics) < offsetof(GiManagerSettings, workDispatcher) &&
              offsetof(GiManagerSettings, startHook) < offsetof(GiManagerSettings, affinityMask) &&
              offsetof(GiManagerSettings, further) < offsetof(GiManagerSettings, word15));

// The surface format of a binding: role 0 maps the texel format, roles 1 to 3 give 3, others 12.
uint32_t TexelFormatToSurfaceFormat(int32_t role, uint32_t format);

// The process-wide registration of ForwardReport, shared by all managers.
struct ReportForwarder {
  int32_t useCount = 0;
};
// Hands a report to the process-wide sink.
bool ForwardReport(uint32_t severity, uint32_t reserved, const char* text);
// The forwarder and the sink while a manager lives (null otherwise).
// Entry point for tests' checks: that the forwarder lives exactly while a manager does; game has no reader.
ReportForwarder* GiReportForwarderInstance();
GiReportSink* GiReportForwarderSink();

constexpr const char* kGiStatisticsBaseName = "GI runtime";
constexpr const char* kGiStatisticsManagerName = "GI runtime manager";

class GiManagerBase : public GiPolymorphicBase {
 public:
  GiManagerBase(const GiManagerSettings& creation, GiReportSink* reportSink);
  ~GiManagerBase() override;
  GiManagerBase(const GiManagerBase&) = delete;
  GiManagerBase& operator=(const GiManagerBase&) = delete;

  // Drains the ring, lets the scheduler shut its tables (operation 50), then releases every object.
  virtual void Shutdown();
  // Releases and forgets the objects of all four tables.
  void ReleaseAllObjects();

  // Table removals (operations 45 to 48): the entry's object, or null.
  virtual GiSystem* RemoveSystem(const GiHashKey& key);
  virtual GiVolume* RemoveVolume(const GiHashKey& key);
  virtual GiTable3Object* RemoveTable3Object(const GiHashKey& key);
  virtual GiCellGrid* RemoveGrid(const GiHashKey& key);

  GiManagerSettings settings;
  GuidObjectTable systems;
  GuidObjectTable volumes;
  GuidObjectTable table3Objects;
  GuidObjectTable grids;
  GiScheduler* scheduler = nullptr;
};

class GiManager : public GiManagerBase {
 public:
  GiManager(const GiManagerSettings& creation, GiReportSink* reportSink);
  ~GiManager() override;

  // Operation 4: the engine's own step before the shutdown.
  virtual void BeforeShutdown() {}
  void Shutdown() override;

  // The object factories (operations 66 to 71). The runtime's own classes are not part of this
  // build: these answer null until the engine's manager overrides them.
  virtual GiSystem* NewSystem() { return nullptr; }             // 66
  virtual GiVolume* NewVolume() { return nullptr; }             // 67
  virtual GiTable3Object* NewTable3Object() { return nullptr; }  // 68
  virtual GiCellGrid* NewGrid() { return nullptr; }             // 69
  // 71: a texture group over four slots (empty ones null); owning groups release their textures.
  virtual GiRuntimeObject* NewTextureGroup(const GiSystemOutputDescription& description,
                                           void* const (&textures)[kGiTextureGroupSlots], uint32_t format,
                                           bool owning) {
    (void)description;
    (void)textures;
    (void)format;
    (void)owning;
    return nullptr;
  }

  // Table operations.
  // Entry point for callers re-keying a released system: game creates its systems over their stored data; no
  // part of game calls it.
  GiSystem* CreateOrReuseSystem(const GiHashKey& key);
  GiSystem* CreateSystem(const GiHashKey& key, const void* data, int32_t count);
  bool HasSystem(const GiHashKey& key) const { return systems.Find(key) != nullptr; }
  bool HasVolume(const GiHashKey& key) const { return volumes.Find(key) != nullptr; }
  bool HasTable3Object(const GiHashKey& key) const { return table3Objects.Find(key) != nullptr; }
  bool HasGrid(const GiHashKey& key) const { return grids.Find(key) != nullptr; }
  uint32_t SystemOperation2(const GiHashKey& key);
  // Binds data to the current input when its storage takes the system surface format of the role;
  // else a severity-16 report.
  bool BindSystemInput(const GiHashKey& key, int32_t role, GiDataObject* data);
  // Entry point for callers asking a system's current input: no part of game calls it.
  uint32_t SystemInputQuery(const GiHashKey& key, uint32_t value);
  // With a texture factory: the main texture and, by settings word 5 (1: one, 2: three), extra ones
  // in an owning group; without one, a group of four empty slots.
  // Entry point for callers letting the manager make a system's output textures: no part of game calls it.
  GiRuntimeObject* CreateSystemOutputs(const GiSystemOutputDescription& description);
  // A non-owning group over the caller's textures; a severity-8 report (and null) when the manager
  // makes its own textures or the first texture is missing.
  GiRuntimeObject* AttachSystemOutputs(const GiSystemOutputDescription& description,
                                       void* const (&textures)[kGiTextureGroupSlots], uint32_t format);
  bool IsVolumeIdle(const GiHashKey& key) const;
  // Entry point for callers reading a volume's float coefficients in place: no part of game calls it.
  float* VolumeCoefficientsPointer(const GiHashKey& key, int32_t index) const;
  uint8_t* VolumeBytesPointer(const GiHashKey& key, int32_t index) const;
  float* TakeVolumeOutput(const GiHashKey& key, int32_t* outStride);
  // Binds probe data to the volume of its key (created when absent). With allocateOutput, a missing
  // output is created zero-filled.
  GiVolume* CreateVolume(const GiShObject* data, bool useBytes, int32_t a, int32_t coefficients, void* outputArray,
                         bool allocateOutput = false);

  uint32_t Table3ObjectOperation3(const GiHashKey& key);
  uint32_t Table3ObjectWord(const GiHashKey& key) const;
  // Binds when the data's storage takes the table-3 surface format; else a severity-16 report.
  bool BindTable3ObjectData(const GiHashKey& key, GiDataObject* data);
  // Creates (factory 68), marks and initialises the object, then inserts it; null on any failure.
  // Entry point for the runtime's table-3 object path: game makes its cube maps itself and adds them through
  // its context, so no part of game calls it.
  GiTable3Object* CreateTable3Object(const GiHashKey& key, int32_t b, int32_t c, const float* transform);
  bool BindGridOutput(const GiHashKey& key, int32_t value, GiDataObject* data);
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  bool ReadGridCoefficients3(const GiHashKey& key, GiCoefficients9* out0, GiCoefficients9* out1,
                             GiCoefficients9* out2) const;
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  bool ReadGridCoefficients1(const GiHashKey& key, GiCoefficients9* out) const;
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  GiRuntimeObject* GridSlotObject(const GiHashKey& key, int32_t slot) const;
  // The grid's transform, or the default one when the key has no grid.
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  const float* GridTransform(const GiHashKey& key) const;
  // Entry point for the runtime's grid path: no part of game makes a grid, so no part of game calls it.
  GiCellGrid* CreateGrid(const GiHashKey& key, const void* description, bool sizes4, uint8_t flag);

  // Forwards: each builds its task and posts it to the scheduler (or runs it at once).
  // Entry point of the manager's forward operations: operation 2; no caller in game.
  bool ForwardSystemParameters(const GiSystemParametersRecord& record);  // 2
  bool ForwardInsertSystem(GiSystem* system);                            // 3
  bool ForwardInsertVolume(GiVolume* volume);                            // 4
  // Entry point of the manager's forward operations: operation 5; no caller in game.
  bool ForwardInsertTable3Object(GiTable3Object* object);               // 5
  // Entry point of the manager's forward operations: operation 6; no caller in game.
  bool ForwardInsertGrid(GiCellGrid* grid);                              // 6
  bool ForwardRemoveSystem(const GiHashKey& key, int32_t mode);          // 7
  bool ForwardRemoveVolume(const GiHashKey& key, int32_t mode);          // 8
  bool ForwardRemoveTable3Object(const GiHashKey& key, int32_t mode);    // 9
  // Entry point of the manager's forward operations: operation 10; no caller in game.
  bool ForwardRemoveGrid(const GiHashKey& key);                          // 10
  // Entry point of the manager's forward operations: operation 11; no caller in game.
  bool ForwardStoreProbeBlock(const GiHashKey& key, int32_t faceSize, const void* texels);  // 11
  bool ForwardKeyCommand(uint32_t slot, const GiHashKey& key);           // 13, 15, 48
  bool ForwardCommand(uint32_t slot);                                    // 14, 18
  bool ForwardLightObject(uint32_t slot, const GiHashKey& systemKey, const GiHashKey& lightKey, void* object);  // 16, 17
  // Entry point of the manager's forward operations: operations 19 and 23; no caller in game.
  bool ForwardValue(uint32_t slot, uint32_t value);                      // 19, 23
  bool ForwardValuePair(uint32_t value0, uint32_t value1);               // 20
  // Entry point of the manager's forward operations: operation 22; no caller in game.
  bool ForwardVolumeTransform(const GiHashKey& key, const float* matrix);  // 22
  // A shape set (added, or replacing the one of its key) or removed by key; false when the post
  // found no room.
  bool ForwardSetShape(const GiRuntimeShape& shape);
  bool ForwardRemoveShape(const GiHashKey& key);
  // Entry point of the manager's forward operations: operation 49; no caller in game.
  bool ForwardWordArray(const uint32_t* values, int32_t count);          // 49

  // The object queries: each is posted to the scheduler and waited for (Sync). A copy is a new block
  // of the runtime's allocator that the caller frees with GiFree; null (size 0) when the object or
  // its data is absent. Sizes are stored through the pointers given (which may be null).
  // The system's data into the caller's buffer: the bytes copied (0 when it does not fit).
  uint32_t CopySystemData(const GiHashKey& key, void* buffer, uint32_t capacity);
  void* GetSystemDataCopy(const GiHashKey& key, uint32_t* bytes);
  // Index 0 to 2: the blocks of the system's data record; 3: its extra block.
  void* GetSystemBlock(const GiHashKey& key, int32_t index, uint32_t* bytes);
  // Output index of the system's current input; *count gets its element count.
  void* GetSystemInputData(const GiHashKey& key, int32_t index, int32_t* count);
  void* GetSystemCacheCopy(const GiHashKey& key, uint32_t* bytes);
  // The buffer of a table-5 or table-6 light: the system's, or (GetLightBuffer) the table-3 object's.
  void* GetSystemLightBuffer(const GiHashKey& key, const GiHashKey& lightKey, uint32_t* bytes);
  void* GetLightBuffer(const GiHashKey& key, const GiHashKey& lightKey, uint32_t* bytes);
  // A table-1 object: *count gets its count word; with wantBlob, the copy of its blob.
  void* GetAuxiliaryData(const GiHashKey& key, bool wantBlob, int32_t* count, uint32_t* bytes);
  // Three arrays of one record per sample (red, green, blue); *count gets the decoded coefficient
  // count (left as it was without data records), *samples the records. False when nothing came.
  bool GetVolumeCoefficients(const GiHashKey& key, GiCoefficients9* (&channels)[3], int32_t* count, int32_t* samples);

  // The setters by key, posted (they take effect in the order posted).
  bool SetSystemInputsByKey(GiSystemInput* const* inputs, int32_t count, int32_t index);
  bool ClearSystemByKey(const GiHashKey& key);
  bool ResetSystemCache(const GiHashKey& key);
  bool ResetTable3Cache(const GiHashKey& key);
  bool SetSystemCacheValue(const GiHashKey& key, float value);
  bool MarkSystemCacheDirty(const GiHashKey& key);
  bool ApplyToAllCaches(float value);
  bool ApplyToAllCaches2(float value);

  // Once per frame on the owning thread.
  void Update();
  void PrepareObjects();
  // Returns when every task posted before has run (drains inline when nothing is queued). Never on
  // the worker.
  void Sync();
  void WaitIdle();
  // Releases, under the scheduler's lock, every object the worker gave up, in order.
  void RunDeferredReleases();

  uint64_t frameTotal = 0;

 private:
  template <typename Task>
  bool Post(Task& task) {
    return scheduler != nullptr && scheduler->PostOrRun(task);
  }
  bool ForwardRemoval(uint32_t slot, const GiHashKey& key, int32_t mode);
  template <typename Record>
  bool PostRecord(uint32_t slot, const Record& record) {
    MemberCallTask<Record> task(slot, record);
    return Post(task);
  }
  // Posts, then waits until the worker has run it.
  template <typename Record>
  void Ask(uint32_t slot, const Record& record) {
    PostRecord(slot, record);
    Sync();
  }
};

// The manager that creates its scheduler (a GiRuntimeScheduler in a block of the runtime's
// allocator). A failed allocation leaves it without one.
class GiRuntimeManager : public GiManager {
 public:
  GiRuntimeManager(const GiManagerSettings& creation, GiReportSink* reportSink);
  GiRuntimeScheduler* RuntimeScheduler() const { return static_cast<GiRuntimeScheduler*>(scheduler); }

  // The runtime's own classes (factories 66 to 69 and 71); null when a block is refused.
  GiSystem* NewSystem() override;
  GiVolume* NewVolume() override;
  GiTable3Object* NewTable3Object() override;
  GiCellGrid* NewGrid() override;
  GiRuntimeObject* NewTextureGroup(const GiSystemOutputDescription& description,
                                   void* const (&textures)[kGiTextureGroupSlots], uint32_t format,
                                   bool owning) override;
};
