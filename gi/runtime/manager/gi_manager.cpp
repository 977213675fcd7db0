/*
 * Owns the keyed tables of systems, volumes, table-3 objects and grids, and passes work on them to
 * the scheduler. Creation and direct queries act on the manager's own tables, while the forwarding
 * methods wrap their arguments in a record and post it to a numbered scheduler slot. Objects given
 * up on the scheduler's side wait in its deferred list, which is emptied by Update, WaitIdle, the
 * destructor and removals that run unqueued. Update prepares the objects before it requests the
 * scheduler's update, and Sync waits behind a fence. Report forwarding is shared by all managers
 * in the process and counted by use.
 */
#include "gi/runtime/manager/gi_manager.h"

#include "gi/runtime/objects/gi_objects.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#include "gi/data/gi_data_validation.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_object_queries.h"

// Only role 0 depends on the texel format: format 6 gives 3, format 4 gives 10, and an unlisted
// format such as 1 gives 12. Roles 1 to 3 give 3 whatever the format is, and any other role gives
// 12.
uint32_t TexelFormatToSurfaceFormat(int32_t role, uint32_t format) {
  if (role == 0) {
    switch (format) {
      case 0: return 0;
      case 2:
      case 6: return 3;
      case 4: return 10;
      case 5: return 11;
      default: return 12;
    }
  }
  return role >= 1 && role <= 3 ? 3 : 12;
}

// --- report forwarding -----------------------------------------------------------------------------

namespace {
// Managers are created and destroyed on the owning thread; the sink is read by whichever thread
// reports, so it is published atomically.
ReportForwarder* gForwarder = nullptr;
std::atomic<GiReportSink*> gReportSink{nullptr};
}  // namespace

// The sink is loaded once, so the test and the call use the same pointer even if another thread
// clears it in between. Without a sink the answer is true, otherwise it is the sink's own.
bool ForwardReport(uint32_t severity, uint32_t, const char* text) {
  GiReportSink* sink = gReportSink.load();
  return sink == nullptr || sink->Report(severity, text);
}

ReportForwarder* GiReportForwarderInstance() { return gForwarder; }
GiReportSink* GiReportForwarderSink() { return gReportSink.load(); }

// --- GiManagerBase ---------------------------------------------------------------------------------

GiManagerBase::GiManagerBase(const GiManagerSettings& creation, GiReportSink* reportSink) : settings(creation) {
  if (settings.statistics != nullptr) settings.statistics->SetName(kGiStatisticsBaseName);
  // The first manager creates the shared forwarder, and its sink serves all later managers for as
  // long as the forwarder lives. If the allocation fails, nothing is registered and the next
  // manager to be built tries again with its own sink.
  if (gForwarder == nullptr) {
    void* block = GiAllocate(sizeof(ReportForwarder), alignof(ReportForwarder), __FILE__, __LINE__, "GiManagerBase");
    if (block != nullptr) {
      gForwarder = new (block) ReportForwarder();
      // The sink is published before the handler is registered, so a report arriving straight
      // after registration already finds it.
      gReportSink.store(reportSink);
      GiRegisterReportHandler(&ForwardReport, kGiAllSeverities);
    }
  } else if (reportSink != gReportSink.load()) {
    GiReport(kGiSeverityWarning,
             "GI manager: a second report sink was given; reports keep going to the first manager's sink");
  }
  if (gForwarder != nullptr) ++gForwarder->useCount;
}

GiManagerBase::~GiManagerBase() {
  // Only the last manager takes the forwarding down. The handler is unregistered before the sink
  // is cleared, the reverse of the order in the constructor.
  if (gForwarder != nullptr && --gForwarder->useCount == 0) {
    GiUnregisterReportHandler(&ForwardReport, kGiAllSeverities);
    GiFree(gForwarder, __FILE__, __LINE__, "~GiManagerBase");
    gForwarder = nullptr;
    gReportSink.store(nullptr);
  }
  // The scheduler goes before the objects because the insert commands have handed it pointers to
  // them. Once it is destroyed, nothing on its side can still reach an object that is being
  // released.
  GiDestroyAndFree(scheduler);
  scheduler = nullptr;
  // After an earlier Shutdown the tables are already empty and this releases nothing. The listener
  // is told only when the objects are gone, and the tables' own storage goes last.
  ReleaseAllObjects();
  if (settings.shutdownListener != nullptr) settings.shutdownListener->OnManagerDestroyed();
  grids.Release();
  table3Objects.Release();
  volumes.Release();
  systems.Release();
}

void GiManagerBase::Shutdown() {
  if (scheduler != nullptr) {
    // Queued commands may still name lights and objects, so they are drained before the tables
    // they work on are emptied and before the objects are released.
    scheduler->DrainTasks();
    scheduler->ShutdownTables();
  }
  ReleaseAllObjects();
}

void GiManagerBase::ReleaseAllObjects() {
  for (GuidObjectTable* table : {&systems, &volumes, &table3Objects, &grids}) {
    for (uint32_t i = 0; i < table->Size(); ++i) {
      if (table->objects.begin[i] != nullptr) static_cast<GiRuntimeObject*>(table->objects.begin[i])->Release();
    }
    // Emptying the table is what allows a second call, such as the destructor's after Shutdown,
    // since no pointer is left to be released twice.
    table->Clear();
  }
}

// These removals take the entry out and hand the pointer back without releasing it. From then on
// ReleaseAllObjects no longer sees the object.
GiSystem* GiManagerBase::RemoveSystem(const GiHashKey& key) { return static_cast<GiSystem*>(systems.Remove(key)); }
GiVolume* GiManagerBase::RemoveVolume(const GiHashKey& key) { return static_cast<GiVolume*>(volumes.Remove(key)); }
GiTable3Object* GiManagerBase::RemoveTable3Object(const GiHashKey& key) {
  return static_cast<GiTable3Object*>(table3Objects.Remove(key));
}
GiCellGrid* GiManagerBase::RemoveGrid(const GiHashKey& key) { return static_cast<GiCellGrid*>(grids.Remove(key)); }

// --- GiManager -------------------------------------------------------------------------------------

GiManager::GiManager(const GiManagerSettings& creation, GiReportSink* reportSink)
    : GiManagerBase(creation, reportSink) {
  frameTotal = 0;
  // The base constructor has already set its own name. This runs after it, so the manager's name
  // is the one that stays.
  if (settings.statistics != nullptr) settings.statistics->SetName(kGiStatisticsManagerName);
}

GiManager::~GiManager() {
  // The deferred list lives in the scheduler, which the base destructor destroys. The list
  // therefore has to be emptied here, once the scheduler is idle and no longer using the objects
  // in it.
  if (scheduler != nullptr) scheduler->WaitForIdle();
  RunDeferredReleases();
}

void GiManager::Shutdown() {
  // The hook runs while the scheduler's tables and the manager's objects are still complete.
  BeforeShutdown();
  GiManagerBase::Shutdown();
}

GiSystem* GiManager::CreateOrReuseSystem(const GiHashKey& key) {
  GiSystem* present = static_cast<GiSystem*>(systems.Find(key));
  if (present != nullptr) {
    // A key that is present can be reused only when its system carries the released flag. Null
    // thus means either that a system not so flagged holds the key or that a new one could not be
    // made or inserted.
    if ((present->flags & kGiObjectFlagReleased) == 0) return nullptr;
    present->key = key;
    return present;
  }
  GiSystem* system = NewSystem();
  if (system == nullptr) return nullptr;
  if (!systems.Insert(key, system)) {
    system->Release();
    return nullptr;
  }
  system->key = key;
  return system;
}

GiSystem* GiManager::CreateSystem(const GiHashKey& key, const void* data, int32_t count) {
  // Stricter than CreateOrReuseSystem: a present key is refused even if its system is flagged as
  // released, and data is required.
  if (data == nullptr || systems.Find(key) != nullptr) return nullptr;
  GiSystem* system = NewSystem();
  if (system == nullptr) return nullptr;
  // The system is inserted before it receives the data, so a refused insertion releases a system
  // that has not touched the caller's data yet.
  if (!systems.Insert(key, system)) {
    system->Release();
    return nullptr;
  }
  system->SetData(key, data, count);
  return system;
}

uint32_t GiManager::SystemOperation2(const GiHashKey& key) {
  GiSystem* system = static_cast<GiSystem*>(systems.Find(key));
  return system != nullptr ? system->Operation2() : 0;
}

bool GiManager::BindSystemInput(const GiHashKey& key, int32_t role, GiDataObject* data) {
  GiSystem* system = static_cast<GiSystem*>(systems.Find(key));
  GiSystemInput* input = system != nullptr ? system->CurrentInput() : nullptr;
  // A missing system or one without a current input fails silently, while data that does not fit
  // is reported below. Null data counts as not fitting, so this method cannot be used to unbind.
  if (input == nullptr) return false;
  // The role decides the format asked for. With texel format 4, role 0 needs data that accepts 10,
  // while role 2 needs data that accepts 3.
  const uint32_t surface = TexelFormatToSurfaceFormat(role, settings.systemTexelFormat);
  GiDataDescriptor* descriptor = data != nullptr ? data->Descriptor() : nullptr;
  if (descriptor == nullptr || !descriptor->AcceptsFormat(surface)) {
    GiReport(kGiSeverityError, "BindSystemInput: the data do not take surface format %u (role %d)", surface, role);
    return false;
  }
  input->Bind(role, data);
  return true;
}

uint32_t GiManager::SystemInputQuery(const GiHashKey& key, uint32_t value) {
  GiSystem* system = static_cast<GiSystem*>(systems.Find(key));
  GiSystemInput* input = system != nullptr ? system->CurrentInput() : nullptr;
  return input != nullptr ? input->Query(value, 0) : 0;
}

GiRuntimeObject* GiManager::CreateSystemOutputs(const GiSystemOutputDescription& description) {
  // Slots that are not filled stay null. Without a factory that is all of them, and the group is
  // still made.
  void* textures[kGiTextureGroupSlots] = {};
  GiTextureFactory* factory = static_cast<GiTextureFactory*>(settings.textureFactory);
  if (factory != nullptr) {
    textures[0] = factory->CreateTexture(description.width, description.height,
                                         TexelFormatToSurfaceFormat(0, settings.systemTexelFormat));
    // A word5 of 1 adds one texture, 2 adds three and any other value none, so a value of 2 fills
    // slots 0 to 3. The extras use surface format 3, the same that TexelFormatToSurfaceFormat
    // gives for roles 1 to 3.
    const int extras = settings.word5 == 1 ? 1 : settings.word5 == 2 ? 3 : 0;
    for (int i = 1; i <= extras; ++i) textures[i] = factory->CreateTexture(description.width, description.height, 3);
  }
  return NewTextureGroup(description, textures, settings.systemTexelFormat, true);
}

GiRuntimeObject* GiManager::AttachSystemOutputs(const GiSystemOutputDescription& description,
                                                void* const (&textures)[kGiTextureGroupSlots], uint32_t format) {
  // Outside textures are accepted only by a manager without a texture factory. The group is then
  // created with owning set to false, whereas CreateSystemOutputs passes true.
  if (settings.textureFactory != nullptr || textures[0] == nullptr) {
    GiReport(kGiSeverityWarning, "AttachSystemOutputs: %s", settings.textureFactory != nullptr
                                                                ? "this manager makes its own output textures"
                                                                : "the first texture is missing");
    return nullptr;
  }
  return NewTextureGroup(description, textures, format, false);
}

bool GiManager::IsVolumeIdle(const GiHashKey& key) const {
  const GiVolume* volume = static_cast<const GiVolume*>(volumes.Find(key));
  // An unknown key answers false, so false does not prove that a volume exists and is busy.
  return volume != nullptr && volume->busy == 0;
}

float* GiManager::VolumeCoefficientsPointer(const GiHashKey& key, int32_t index) const {
  const GiVolume* volume = static_cast<const GiVolume*>(volumes.Find(key));
  if (volume == nullptr || volume->floatOutput == nullptr || index < 0 || index >= volume->probeCount) return nullptr;
  // Each probe takes stride elements, so with 4 coefficients the stride is 12 and probe 5 starts
  // at element 60. The index is widened first so that the product cannot overflow 32 bits.
  return volume->floatOutput + static_cast<int64_t>(index) * volume->stride;
}

uint8_t* GiManager::VolumeBytesPointer(const GiHashKey& key, int32_t index) const {
  const GiVolume* volume = static_cast<const GiVolume*>(volumes.Find(key));
  if (volume == nullptr || volume->byteOutput == nullptr || index < 0 || index >= volume->probeCount) return nullptr;
  return volume->byteOutput + static_cast<int64_t>(index) * volume->stride;
}

float* GiManager::TakeVolumeOutput(const GiHashKey& key, int32_t* outStride) {
  GiVolume* volume = static_cast<GiVolume*>(volumes.Find(key));
  // The exchange reads and clears the flag in one step, so each update is handed out once even if
  // two threads ask. A volume that has only byte output also uses up its flag here and gives null,
  // though the stride is still written.
  if (volume == nullptr || GiAtomicExchange(&volume->updated, 0) == 0) return nullptr;
  if (outStride != nullptr) *outStride = volume->stride;
  return volume->floatOutput;
}

namespace {
// The probe count: the element count of the probe blob the volume reads.
int32_t ProbeCountOf(const GiShObject* data, bool secondForm) {
  const GiDataSlot& slot = data->slots[secondForm ? 1 : 0];
  if (slot.blob == nullptr) return 0;
  int32_t count = 0;
  // The count sits 8 bytes into the blob and is copied out, so the blob needs no particular
  // alignment. A missing blob or a negative count is taken as 0 probes.
  std::memcpy(&count, static_cast<const uint8_t*>(slot.blob) + 8, sizeof count);
  return count < 0 ? 0 : count;
}
}  // namespace

GiVolume* GiManager::CreateVolume(const GiShObject* data, bool useBytes, int32_t a, int32_t coefficients,
                                  void* outputArray, bool allocateOutput) {
  // The low byte of word15 selects which slot of the data is validated and read for the probe
  // count. The same byte is passed to the scheduler's constructor, so both work with the same
  // form.
  const bool secondForm = (settings.word15 & 0xFF) != 0;
  if (!ValidateBlobKindSH(data, secondForm ? kGiShSecondSlot : kGiShFirstSlot, "CreateVolume")) return nullptr;
  // Only the first form has its coefficient count checked against the data. The second form takes
  // the caller's number as it is.
  if (!secondForm && static_cast<uint32_t>(coefficients) != data->words[1]) {
    GiReport(kGiSeverityError, "CreateVolume: %d coefficients asked for data of %u", coefficients, data->words[1]);
    return nullptr;
  }
  GiVolume* volume = static_cast<GiVolume*>(volumes.Find(data->key));
  if (volume != nullptr) {
    // A volume already under this key is taken over only if it is marked reusable. The mark is
    // cleared below, so a second call for the same key is refused until something sets it again.
    if (volume->reusable == 0) return nullptr;
  } else {
    volume = NewVolume();
    if (volume == nullptr) return nullptr;
    if (!volumes.Insert(data->key, volume)) {
      volume->Release();
      return nullptr;
    }
    volume->key = data->key;
  }
  volume->data = data;
  volume->a = a;
  volume->coefficients = coefficients;
  // Three values are stored per coefficient, so 4 coefficients take 12 elements per probe and 9
  // take 27.
  volume->stride = 3 * coefficients;
  volume->probeCount = ProbeCountOf(data, secondForm);
  volume->needsUpdate = 1;
  volume->reusable = 0;
  volume->busy = 0;
  // Byte output exists only for exactly 4 coefficients. With any other count useBytes is ignored
  // and a caller's array is treated as floats, so it must be sized for floats.
  const bool bytes = useBytes && coefficients == 4;
  if (outputArray != nullptr) {
    volume->ownsOutput = 0;
    if (bytes) {
      volume->byteOutput = static_cast<uint8_t*>(outputArray);
    } else {
      volume->floatOutput = static_cast<float*>(outputArray);
    }
  } else if (allocateOutput) {
    // The product is formed in 64 bits and must fit 32 bits in bytes before it is narrowed. For
    // example, 27 elements for 100 probes make 2700 floats or 10800 bytes. A size that is too
    // large or a failed allocation does not fail the call: the volume is returned without that
    // block.
    const uint64_t elements = uint64_t(uint32_t(volume->stride)) * uint32_t(volume->probeCount);
    if (bytes && volume->byteOutput == nullptr && elements <= 0xFFFFFFFFu) {
      volume->byteOutput =
          static_cast<uint8_t*>(GiAllocateCountedArray(uint32_t(elements), 1, 16, __FILE__, __LINE__, "CreateVolume"));
      if (volume->byteOutput != nullptr) std::memset(volume->byteOutput, 0, elements);
    } else if (!bytes && volume->floatOutput == nullptr && elements * 4 <= 0xFFFFFFFFu) {
      volume->floatOutput =
          static_cast<float*>(GiAllocateCountedArray(uint32_t(elements), 4, 16, __FILE__, __LINE__, "CreateVolume"));
      if (volume->floatOutput != nullptr) std::memset(volume->floatOutput, 0, elements * 4);
    }
  }
  return volume;
}

uint32_t GiManager::Table3ObjectOperation3(const GiHashKey& key) {
  GiTable3Object* object = static_cast<GiTable3Object*>(table3Objects.Find(key));
  return object != nullptr ? object->Operation3() : 0;
}

// A missing object and a word of 0 give the same answer.
uint32_t GiManager::Table3ObjectWord(const GiHashKey& key) const {
  const GiTable3Object* object = static_cast<const GiTable3Object*>(table3Objects.Find(key));
  return object != nullptr ? object->word : 0;
}

namespace {
bool AcceptsSurface(GiDataObject* data, uint32_t surface) {
  GiDataDescriptor* descriptor = data != nullptr ? data->Descriptor() : nullptr;
  return descriptor != nullptr && descriptor->AcceptsFormat(surface);
}
}  // namespace

bool GiManager::BindTable3ObjectData(const GiHashKey& key, GiDataObject* data) {
  GiTable3Object* object = static_cast<GiTable3Object*>(table3Objects.Find(key));
  if (object == nullptr) return false;
  const uint32_t surface = TexelFormatToSurfaceFormat(0, settings.table3TexelFormat);
  if (!AcceptsSurface(data, surface)) {
    GiReport(kGiSeverityError, "BindTable3ObjectData: the data do not take surface format %u", surface);
    return false;
  }
  object->BindData(data);
  return true;
}

GiTable3Object* GiManager::CreateTable3Object(const GiHashKey& key, int32_t b, int32_t c, const float* transform) {
  if (table3Objects.Find(key) != nullptr) return nullptr;
  GiTable3Object* object = NewTable3Object();
  if (object == nullptr) return nullptr;
  // The flags are changed before the object enters the table, so it is never found there without
  // its mark.
  object->flags = (object->flags | kGiObjectFlagMarked) & ~kGiObjectFlagFresh;
  // Initialization comes first, so an object that fails it never gets into the table. Either
  // failure releases the object, which no table refers to at that point.
  if (!object->Initialize(settings.textureFactory, settings.table3TexelFormat) ||
      !table3Objects.Insert(key, object)) {
    object->Release();
    return nullptr;
  }
  object->c = c;
  object->b = b;
  // Without a transform the object keeps the one it was created with.
  if (transform != nullptr) std::memcpy(object->transform, transform, sizeof object->transform);
  return object;
}

bool GiManager::BindGridOutput(const GiHashKey& key, int32_t value, GiDataObject* data) {
  GiCellGrid* grid = static_cast<GiCellGrid*>(grids.Find(key));
  if (grid == nullptr) return false;
  if (!AcceptsSurface(data, 1)) {
    GiReport(kGiSeverityError, "BindGridOutput: the data do not take surface format 1");
    return false;
  }
  grid->BindOutput(value, data);
  return true;
}

namespace {
void FillFromCell(const GiCellGrid& grid, int slot, GiCoefficients9* out) {
  // The target is cleared first, so a cell with 4 elements changes only entries 0 to 3 and the
  // rest stay cleared. A null element pointer leaves the whole set cleared.
  out->Clear();
  const float* elements = grid.FirstCellElements(slot);
  const int32_t count = grid.FirstCellElementCount(slot);
  for (int32_t k = 0; elements != nullptr && k < count; ++k) out->Set(static_cast<uint32_t>(k), elements[k]);
}
}  // namespace

bool GiManager::ReadGridCoefficients3(const GiHashKey& key, GiCoefficients9* out0, GiCoefficients9* out1,
                                      GiCoefficients9* out2) const {
  const GiCellGrid* grid = static_cast<const GiCellGrid*>(grids.Find(key));
  // Coefficients are read from the grid's cell only while no output is bound in slot 0, which
  // stands for all three slots here. When refused, the three targets are left untouched.
  if (grid == nullptr || grid->outputSlots[0] != nullptr) return false;
  FillFromCell(*grid, 0, out0);
  FillFromCell(*grid, 1, out1);
  FillFromCell(*grid, 2, out2);
  return true;
}

bool GiManager::ReadGridCoefficients1(const GiHashKey& key, GiCoefficients9* out) const {
  const GiCellGrid* grid = static_cast<const GiCellGrid*>(grids.Find(key));
  if (grid == nullptr || grid->outputSlots[3] != nullptr) return false;
  // Cleared before the size is tested, so with an element size of 0 the caller gets false and a
  // cleared target. An unknown key or a bound slot 3 leaves the target as it was.
  out->Clear();
  if (settings.gridElementSize1 == 0) return false;
  FillFromCell(*grid, 3, out);
  return true;
}

GiRuntimeObject* GiManager::GridSlotObject(const GiHashKey& key, int32_t slot) const {
  const GiCellGrid* grid = static_cast<const GiCellGrid*>(grids.Find(key));
  if (grid == nullptr || slot < 0 || slot >= kGiGridOutputSlots) return nullptr;
  return grid->outputSlots[slot];
}

const float* GiManager::GridTransform(const GiHashKey& key) const {
  const GiCellGrid* grid = static_cast<const GiCellGrid*>(grids.Find(key));
  // An unknown key gives the default transform, so callers cannot use this to tell whether the
  // grid exists.
  return grid != nullptr ? grid->transform : kGiDefaultTransform;
}

GiCellGrid* GiManager::CreateGrid(const GiHashKey& key, const void* description, bool sizes4, uint8_t flag) {
  if (grids.Find(key) != nullptr) return nullptr;
  GiCellGrid* grid = NewGrid();
  if (grid == nullptr) return nullptr;
  // The sizes4 switch overrides both configured element sizes with 4.
  const int32_t size0 = sizes4 ? 4 : settings.gridElementSize0;
  const int32_t size1 = sizes4 ? 4 : settings.gridElementSize1;
  if (!grid->Initialize(description, settings.textureFactory, size0, size1, flag) || !grids.Insert(key, grid)) {
    grid->Release();
    return nullptr;
  }
  return grid;
}

// --- forwards --------------------------------------------------------------------------------------

bool GiManager::ForwardSystemParameters(const GiSystemParametersRecord& record) {
  // Not greater than zero (a NaN compares false both ways, so it passes).
  if (record.value1 <= 0.0f) return false;
  MemberCallTask<GiSystemParametersRecord> task(kGiSlotSetSystemParameters, record);
  Post(task);
  return true;
}

// The insert forwards return true whether or not Post took the task. The task carries a bare
// pointer, so the object has to stay alive until the command has run.
bool GiManager::ForwardInsertSystem(GiSystem* system) {
  MemberCallTask<GiObjectRecord<GiSystem>> task(kGiSlotInsertSystem, {system});
  Post(task);
  return true;
}
bool GiManager::ForwardInsertVolume(GiVolume* volume) {
  MemberCallTask<GiObjectRecord<GiVolume>> task(kGiSlotInsertVolume, {volume});
  Post(task);
  return true;
}
bool GiManager::ForwardInsertTable3Object(GiTable3Object* object) {
  MemberCallTask<GiObjectRecord<GiTable3Object>> task(kGiSlotInsertTable3Object, {object});
  Post(task);
  return true;
}
bool GiManager::ForwardInsertGrid(GiCellGrid* grid) {
  MemberCallTask<GiObjectRecord<GiCellGrid>> task(kGiSlotInsertGrid, {grid});
  Post(task);
  return true;
}

bool GiManager::ForwardRemoval(uint32_t slot, const GiHashKey& key, int32_t mode) {
  MemberCallTask<GiKeyModeRecord> task(slot, {key, mode});
  const bool posted = Post(task);
  // Unqueued, the removal has already happened here, so what it gave up can go now.
  if (scheduler != nullptr && !scheduler->QueuesCommands()) RunDeferredReleases();
  return posted;
}

bool GiManager::ForwardRemoveSystem(const GiHashKey& key, int32_t mode) {
  // Mode 0 drops the manager's own entry at once, so the key is free here even before the queued
  // command runs. The returned pointer is deliberately not released, as the scheduler may still be
  // using the object. Any other mode leaves the entry in place.
  if (mode == 0) RemoveSystem(key);
  return ForwardRemoval(kGiSlotRemoveSystem, key, mode);
}
bool GiManager::ForwardRemoveVolume(const GiHashKey& key, int32_t mode) {
  if (mode == 0) RemoveVolume(key);
  return ForwardRemoval(kGiSlotRemoveVolume, key, mode);
}
bool GiManager::ForwardRemoveTable3Object(const GiHashKey& key, int32_t mode) {
  if (mode == 0) RemoveTable3Object(key);
  return ForwardRemoval(kGiSlotRemoveTable3Object, key, mode);
}
bool GiManager::ForwardRemoveGrid(const GiHashKey& key) {
  // Grids have no mode: the entry is always dropped first, and the command is posted with mode 0.
  RemoveGrid(key);
  return ForwardRemoval(kGiSlotRemoveGrid, key, 0);
}

bool GiManager::ForwardStoreProbeBlock(const GiHashKey& key, int32_t faceSize, const void* texels) {
  MemberCallTask<GiProbeBlockRecord> task(kGiSlotStoreProbeBlock, {key, texels, faceSize});
  return Post(task);
}

bool GiManager::ForwardKeyCommand(uint32_t slot, const GiHashKey& key) {
  MemberCallTask<GiKeyRecord> task(slot, {key});
  return Post(task);
}

bool GiManager::ForwardCommand(uint32_t slot) {
  MemberCallTask<GiNoRecord> task(slot, GiNoRecord{});
  return Post(task);
}

bool GiManager::ForwardLightObject(uint32_t slot, const GiHashKey& systemKey, const GiHashKey& lightKey,
                                   void* object) {
  MemberCallTask<GiLightObjectRecord> task(slot, {systemKey, lightKey, object});
  return Post(task);
}

bool GiManager::ForwardValue(uint32_t slot, uint32_t value) {
  MemberCallTask<GiValueRecord> task(slot, {value});
  const bool posted = Post(task);
  // For this one slot the answer is true even when Post refuses the task.
  return slot == kGiSlotValueCommand23 ? true : posted;
}

bool GiManager::ForwardValuePair(uint32_t value0, uint32_t value1) {
  MemberCallTask<GiValuePairRecord> task(kGiSlotValuePairCommand20, {value0, value1});
  return Post(task);
}

bool GiManager::ForwardVolumeTransform(const GiHashKey& key, const float* matrix) {
  GiTransformTaskRecord record;
  record.key = key;
  // The matrix is copied into the record, so the caller may change or free its own array as soon
  // as this returns. It must not be null.
  std::memcpy(record.matrix, matrix, sizeof record.matrix);
  MemberCallTask<GiTransformTaskRecord> task(kGiSlotSetVolumeTransform, record);
  return Post(task);
}

bool GiManager::ForwardSetShape(const GiRuntimeShape& shape) { return PostRecord(kGiSlotSetShape, shape); }

bool GiManager::ForwardRemoveShape(const GiHashKey& key) { return PostRecord(kGiSlotRemoveShape, GiKeyRecord{key}); }

bool GiManager::ForwardWordArray(const uint32_t* values, int32_t count) {
  GiWordArray local;
  // Null values or a failed allocation do not stop the command, which is then posted without any
  // copied words.
  if (local.Allocate(count) && values != nullptr) {
    for (int32_t i = 0; i < count; ++i) *local.end++ = values[i];
  }
  WordArrayCallTask task(kGiSlotWordArrayCommand49, local);
  const bool posted = Post(task);
  // The record on this side is released after the post, whether or not the task was accepted.
  task.record.Release();
  return posted;
}

// --- queries and setters by key --------------------------------------------------------------------

uint32_t GiManager::CopySystemData(const GiHashKey& key, void* buffer, uint32_t capacity) {
  // The request carries the address of this local, so it must be answered before Ask returns. If
  // nothing fills it in, the starting value 0 is the answer, and the pointer queries below give
  // null in the same way.
  uint32_t bytes = 0;
  Ask(kGiSlotCopySystemData, GiCopyIntoRequest{key, buffer, capacity, &bytes});
  return bytes;
}

void* GiManager::GetSystemDataCopy(const GiHashKey& key, uint32_t* bytes) {
  void* result = nullptr;
  Ask(kGiSlotGetSystemDataCopy, GiCopyOutRequest{key, 0, &result, bytes});
  return result;
}

void* GiManager::GetSystemBlock(const GiHashKey& key, int32_t index, uint32_t* bytes) {
  void* result = nullptr;
  Ask(kGiSlotGetSystemBlock, GiCopyOutRequest{key, index, &result, bytes});
  return result;
}

void* GiManager::GetSystemInputData(const GiHashKey& key, int32_t index, int32_t* count) {
  void* result = nullptr;
  Ask(kGiSlotGetSystemInputData, GiInputDataRequest{key, index, &result, count});
  return result;
}

void* GiManager::GetSystemCacheCopy(const GiHashKey& key, uint32_t* bytes) {
  void* result = nullptr;
  Ask(kGiSlotGetSystemCacheCopy, GiCopyOutRequest{key, 0, &result, bytes});
  return result;
}

void* GiManager::GetSystemLightBuffer(const GiHashKey& key, const GiHashKey& lightKey, uint32_t* bytes) {
  void* result = nullptr;
  Ask(kGiSlotGetSystemLightBuffer, GiLightBufferRequest{key, lightKey, &result, bytes});
  return result;
}

void* GiManager::GetLightBuffer(const GiHashKey& key, const GiHashKey& lightKey, uint32_t* bytes) {
  void* result = nullptr;
  Ask(kGiSlotGetLightBuffer, GiLightBufferRequest{key, lightKey, &result, bytes});
  return result;
}

void* GiManager::GetAuxiliaryData(const GiHashKey& key, bool wantBlob, int32_t* count, uint32_t* bytes) {
  void* blob = nullptr;
  Ask(kGiSlotGetAuxiliaryData, GiAuxiliaryDataRequest{key, static_cast<uint8_t>(wantBlob ? 1 : 0), count, &blob, bytes});
  return blob;
}

bool GiManager::GetVolumeCoefficients(const GiHashKey& key, GiCoefficients9* (&channels)[3], int32_t* count,
                                      int32_t* samples) {
  // The channels are set to null first, so a request that goes unanswered cannot leave old
  // pointers behind. The request holds the address of each channel pointer, and success is judged
  // by channel 0 alone.
  for (GiCoefficients9*& channel : channels) channel = nullptr;
  GiVolumeCoefficientsRequest request;
  request.key = key;
  for (int c = 0; c < 3; ++c) request.channels[c] = &channels[c];
  request.count = count;
  request.samples = samples;
  Ask(kGiSlotGetVolumeCoefficients, request);
  return channels[0] != nullptr;
}

bool GiManager::SetSystemInputsByKey(GiSystemInput* const* inputs, int32_t count, int32_t index) {
  GiSystemInputsRequest request;
  // A null array is sent as a count of 0, whatever count was passed. The copy below also stops at
  // the limit of the record's fixed array.
  request.count = inputs != nullptr ? count : 0;
  request.index = index;
  for (int32_t i = 0; i < request.count && i < kGiMaxSystemInputs; ++i) request.inputs[i] = inputs[i];
  return PostRecord(kGiSlotSetSystemInputsByKey, request);
}

bool GiManager::ClearSystemByKey(const GiHashKey& key) { return PostRecord(kGiSlotClearSystemByKey, GiKeyRecord{key}); }
bool GiManager::ResetSystemCache(const GiHashKey& key) { return PostRecord(kGiSlotResetSystemCache, GiKeyRecord{key}); }
bool GiManager::ResetTable3Cache(const GiHashKey& key) { return PostRecord(kGiSlotResetTable3Cache, GiKeyRecord{key}); }
bool GiManager::SetSystemCacheValue(const GiHashKey& key, float value) {
  return PostRecord(kGiSlotSetSystemCacheValue, GiKeyValueRequest{key, value});
}
bool GiManager::MarkSystemCacheDirty(const GiHashKey& key) {
  return PostRecord(kGiSlotMarkSystemCacheDirty, GiKeyRecord{key});
}
bool GiManager::ApplyToAllCaches(float value) { return PostRecord(kGiSlotApplyToAllCaches, GiFloatRecord{value}); }
bool GiManager::ApplyToAllCaches2(float value) { return PostRecord(kGiSlotApplyToAllCaches2, GiFloatRecord{value}); }

// --- frame, sync -----------------------------------------------------------------------------------

void GiManager::Update() {
  // Releases that are due come first, then the objects are prepared, and only then is the update
  // requested, so it starts from prepared objects. Without a scheduler the preparation still takes
  // place.
  RunDeferredReleases();
  PrepareObjects();
  if (scheduler == nullptr) return;
  scheduler->BeforeUpdate();
  // The cast is not checked, so a subclass that sets the scheduler must supply one derived from
  // GiUpdateScheduler, as GiRuntimeManager does.
  static_cast<GiUpdateScheduler*>(scheduler)->RequestUpdate();
}

void GiManager::PrepareObjects() {
  frameTotal = 0;
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    GiSystem* system = static_cast<GiSystem*>(systems.objects.begin[i]);
    if (system == nullptr) continue;
    // Each system is prepared before its work is added to the total, which starts from 0 in every
    // call. Systems reporting 2, 0 and 5 give a total of 7.
    system->PrepareFrame();
    frameTotal += system->FrameWork();
  }
  for (uint32_t i = 0; i < grids.Size(); ++i) {
    GiCellGrid* grid = static_cast<GiCellGrid*>(grids.objects.begin[i]);
    if (grid != nullptr) grid->PrepareFrame();
  }
  for (uint32_t i = 0; i < table3Objects.Size(); ++i) {
    GiTable3Object* object = static_cast<GiTable3Object*>(table3Objects.objects.begin[i]);
    // The refresh mark works once: it is cleared below even if the object has no bound data or
    // descriptor to refresh.
    if (object == nullptr || object->refresh == 0) continue;
    GiDataDescriptor* descriptor = object->boundData != nullptr ? object->boundData->Descriptor() : nullptr;
    if (descriptor != nullptr) descriptor->Refresh();
    object->refresh = 0;
  }
}

void GiManager::Sync() {
  if (scheduler == nullptr) return;
  // Without a queue there is no worker to wait for, so pending tasks are run right here.
  if (!scheduler->QueuesCommands()) {
    scheduler->DrainTasks();
    return;
  }
  // The fence would wait for the very thread that has to run it.
  assert(!scheduler->IsWorkerContext());
  GiWakeEvent fence;
  fence.Create();
  FenceTask task(&fence);
  // Waits only if the task was accepted, as a refused fence would never be signalled and the wait
  // has no time limit. The event lives on this stack frame, so it may be destroyed only after the
  // wait.
  if (scheduler->PostOrRun(task)) fence.Wait(kGiWaitForever);
  fence.Destroy();
}

void GiManager::WaitIdle() {
  if (scheduler != nullptr) scheduler->WaitForIdle();
  RunDeferredReleases();
}

void GiManager::RunDeferredReleases() {
  if (scheduler == nullptr) return;
  // The lock is held for the whole walk. Otherwise an entry added between the last Release and the
  // reset would be dropped from the list without being released.
  MutexLock hold(scheduler->lock);
  GiVector<GiRuntimeObject*>& list = scheduler->deferredReleases;
  for (GiRuntimeObject** object = list.begin; object != list.end; ++object) (*object)->Release();
  // Only the end is moved back, so the list keeps its storage for later entries.
  list.end = list.begin;
}

// --- GiRuntimeManager ------------------------------------------------------------------------------

GiRuntimeManager::GiRuntimeManager(const GiManagerSettings& creation, GiReportSink* reportSink)
    : GiManager(creation, reportSink) {
  void* block = GiAllocate(sizeof(GiRuntimeScheduler), 16, __FILE__, __LINE__, "GiRuntimeManager");
  // Without memory the manager goes on with no scheduler. Methods such as Update, Sync and
  // WaitIdle test for null for this reason.
  if (block == nullptr) {
    GiReport(kGiSeverityError, "GI manager: no memory for the scheduler (%u bytes)",
             static_cast<uint32_t>(sizeof(GiRuntimeScheduler)));
    return;
  }
  const GiManagerSettings& s = settings;
  // The scheduler is constructed in a block from GiAllocate, so it must be taken down with
  // GiDestroyAndFree, as the base destructor does, and not with delete.
  scheduler = new (block) GiRuntimeScheduler(s.word5, static_cast<int32_t>(s.systemTexelFormat),
                                             static_cast<int32_t>(s.table3TexelFormat), s.word4, s.word14,
                                             static_cast<uint8_t>(s.word15 & 0xFF), s.statistics, s.startHook,
                                             s.workDispatcher, s.stopCheck, s.affinityMask, s.further);
}

// The creating methods of GiManager call these functions to get objects of the runtime classes and
// treat null as a failed creation. Systems receive the same word14 that the scheduler was built
// with.
GiSystem* GiRuntimeManager::NewSystem() { return NewGiRuntimeSystem(static_cast<uint32_t>(settings.word14)); }
GiVolume* GiRuntimeManager::NewVolume() { return NewGiRuntimeVolume(); }
GiTable3Object* GiRuntimeManager::NewTable3Object() { return NewGiRuntimeTable3Object(); }
GiCellGrid* GiRuntimeManager::NewGrid() { return NewGiRuntimeCellGrid(); }
GiRuntimeObject* GiRuntimeManager::NewTextureGroup(const GiSystemOutputDescription& description,
                                                   void* const (&textures)[kGiTextureGroupSlots], uint32_t format,
                                                   bool owning) {
  return NewGiTextureGroup(description, textures, format, owning);
}
