#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/solve/gi_cube_texel_update.h"
#include "gi/integration/gi_commands.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_published_inputs.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Warnings and errors of the runtime become engine reports; the rest are log lines.
class EngineGiReportSink : public GiReportSink {
 public:
  bool Report(uint32_t severity, const char* text) override {
    if (severity == kGiSeverityError) {
      ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    } else if (severity == kGiSeverityWarning) {
      ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    } else {
      LogFormatted("GI runtime: %s\n", text);
    }
    return true;
  }
};
EngineGiReportSink gEngineReportSink;

// The largest sky face a capture may hand over (the capture's own is 8 texels).
constexpr int32_t kGiMostSkyFaceSize = 256;

// The runtime manager whose systems are the engine's.
class GiEngineRuntimeManager : public GiRuntimeManager {
 public:
  using GiRuntimeManager::GiRuntimeManager;
  GiSystem* NewSystem() override { return NewGiEngineSystem(); }
};

class GiEngineRuntimeContext;

// Takes a light out of every light table of the worker.
class GiRemoveLightTask : public GiTask {
 public:
  explicit GiRemoveLightTask(const GiHashKey& lightKey) : key(lightKey) {}
  void Execute(GiScheduler* target) override { RemoveLightEverywhere(*static_cast<GiUpdateScheduler*>(target), key); }
  GiHashKey key;
};

// A system took new input buffers: a probe set that reads one of their keys is solved again on its
// next step (its unchanged groups are skipped there by its update threshold). The others keep their
// state, so that one changing system costs the sets it lights and not every set of the scene. A set
// without a key table names its sources otherwise and is marked too.
class GiProbeSetsChangedTask : public GiTask {
 public:
  explicit GiProbeSetsChangedTask(const GiHashKey& key) : keys{key, key} {}
  GiProbeSetsChangedTask(const void* wordOutput, const void* pairOutput) {
    const void* posted[2] = {wordOutput, pairOutput};
    for (int i = 0; i < 2; ++i) {
      keys[i] = posted[i] != nullptr ? GiTexelBuffer::Key(static_cast<const uint8_t*>(posted[i])) : kGiInvalidKey;
    }
  }
  void Execute(GiScheduler* target) override {
    const GuidObjectTable& volumes = static_cast<GiUpdateScheduler*>(target)->keyedTables[kGiTableVolumes];
    for (uint32_t i = 0; i < volumes.Size(); ++i) {
      auto* volume = static_cast<GiVolume*>(volumes.objects.begin[i]);
      if (volume != nullptr && ReadsPostedKeys(static_cast<const GiShObject*>(volume->data))) volume->changed = 1;
    }
  }
  bool ReadsPostedKeys(const GiShObject* data) const {
    if (data == nullptr) return false;
    const int32_t count = GiSlotInputKeyCount(data->slots[1]);
    if (count <= 0) return true;
    for (int32_t k = 0; k < count; ++k) {
      const GiHashKey key = GiSlotInputKey(data->slots[1], k);
      if (key == keys[0] || key == keys[1]) return true;
    }
    return false;
  }
  GiHashKey keys[2];
};

// Runs on the worker after each step: the systems hand their new output to their sets, then the step
// counts as done (which publishes the texels written before it).
class GiCollectOutputsTask : public GiTask {
 public:
  explicit GiCollectOutputsTask(GiEngineRuntimeContext* owner) : context(owner) {}
  void Execute(GiScheduler* target) override;
  GiEngineRuntimeContext* context;
};

class GiEngineRuntimeContext final : public GiEngineContext {
 public:
  explicit GiEngineRuntimeContext(GiEngineRuntimeManager* runtimeManager) : manager(runtimeManager) {
    systems.tag = kGiObjectLabel;
  }

  void Destroy() override {
    StopWorkers();
    for (GiEngineSystem* system : systems) {
      if (GiSystem* removed = manager->RemoveSystem(system->key)) removed->Release();
    }
    systems.FreeStorage();
    if (environment != nullptr) GiPublishEnvironmentInput(nullptr);
    FreeEnvironment(environment);
    FreeEnvironment(stagedSky);
    manager->Shutdown();
    GiDestroyAndFree(manager);
    this->~GiEngineRuntimeContext();
    GiFree(this, __FILE__, __LINE__, "GiEngineRuntimeContext::Destroy");
  }
  void Update() override {
    stepInFlight.store(1, std::memory_order_release);
    manager->Update();
    GiCollectOutputsTask task(this);
    if (!Scheduler()->PostOrRun(task)) stepInFlight.store(0, std::memory_order_release);
  }
  void Synchronize() override { manager->Sync(); }
  void StopWorkers() override {
    manager->Sync();
    Scheduler()->StopWorker();
  }
  bool IsBusy() override { return stepInFlight.load(std::memory_order_acquire) != 0; }
  void SetSettings(const GiRuntimeSettings& record) override { pushed = record; }
  // Everything is solved again.
  void RequestRefresh(int32_t) override { manager->ForwardCommand(kGiSlotCommand18); }
  bool IsThreaded() override { return Scheduler()->QueuesCommands(); }

  GiSystem* CreateSystem(const GiIwObject* iwObject, const void* blob, int32_t) override {
    if (iwObject == nullptr) return nullptr;
    GiEngineSystem* system = NewGiEngineSystem();
    if (system == nullptr) return nullptr;
    system->key = iwObject->key;
    system->data = iwObject;
    system->dataBytes = sizeof(GiIwObject);
    system->secondRecord = blob;
    return system;
  }
  bool AddSystem(GiSystem* system) override {
    GiEngineSystem* engineSystem = static_cast<GiEngineSystem*>(system);
    Synchronize();
    if (!manager->systems.Insert(system->key, system)) return false;
    if (systems.PushBack(engineSystem) == nullptr) {
      manager->RemoveSystem(system->key);
      return false;
    }
    manager->ForwardInsertSystem(system);
    return true;
  }
  void DestroySystem(GiSystem* system) override {
    if (system != nullptr) system->Release();
  }
  void RemoveSystem(const GiHashKey& key, int32_t mode) override {
    // The worker reads the list while it collects.
    Synchronize();
    for (size_t i = 0; i < systems.size; ++i) {
      if (systems[i]->key == key) {
        systems[i] = systems[systems.size - 1];
        --systems.size;
        break;
      }
    }
    ReleaseFromRuntime(key, manager->systems, kGiTableSystems, &GiManagerBase::RemoveSystem,
                       &GiManager::ForwardRemoveSystem, mode);
  }
  GiRuntimeObject* CreateSystemOutput(const GiSgObject* sgObject, GiOutputDescriptorHolder* const (&descriptors)[2],
                                      int32_t flags) override {
    if (sgObject == nullptr || descriptors[0] == nullptr || descriptors[1] == nullptr) return nullptr;
    GiSystemOutputDescription description;
    description.width = static_cast<int32_t>(sgObject->width);
    description.height = static_cast<int32_t>(sgObject->height);
    description.system = sgObject;
    void* const slots[kGiTextureGroupSlots] = {descriptors[0], descriptors[1], nullptr, nullptr};
    // An owning group: its release releases the two descriptors.
    return manager->NewTextureGroup(description, slots, static_cast<uint32_t>(flags), true);
  }
  void AttachSystemOutput(GiSystem* system, GiRuntimeObject* output) override {
    if (system == nullptr || output == nullptr) return;
    Synchronize();
    if (!static_cast<GiEngineSystem*>(system)->AttachOutput(output)) output->Release();
  }
  void ReleaseSystemOutputs(GiRuntimeObject* const* outputs, int32_t count) override {
    Synchronize();
    for (int32_t i = 0; i < count; ++i) {
      if (outputs[i] == nullptr) continue;
      for (GiEngineSystem* system : systems) system->DetachOutput(outputs[i]);
      outputs[i]->Release();
    }
  }
  bool PostSystemSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) override {
    return PostGiSystemCall(Scheduler(), {key, {first, second}, &GiApplySkyKeyIfChangedThunk, 0});
  }
  bool PostProbeSetSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) override {
    return PostGiProbeSetCall(Scheduler(), key, &GiApplySkyKeyThunk, 0, {first, second});
  }
  bool PostShape(const GiRuntimeShape& shape) override { return manager->ForwardSetShape(shape); }
  bool PostShapeRemoval(const GiHashKey& key) override { return manager->ForwardRemoveShape(key); }
  bool PostSystemInputs(const GiHashKey& key, const void* wordOutput, const void* pairOutput) override {
    if (!PostGiSystemCall3(Scheduler(), key, &GiSetInputBuffersThunk, 0, {wordOutput, pairOutput, 1})) return false;
    // The inputs are posted; should the probe-set refresh be refused, the sets still solve when
    // their sources go stale.
    GiProbeSetsChangedTask task(wordOutput, pairOutput);
    if (!Scheduler()->PostOrRun(task)) ENGINE_WARNING("GI: the probe sets could not be marked for the new inputs");
    return true;
  }
  // The captured sky becomes the environment cube the probe sets read under the wildcard key. It is
  // staged here and takes effect at the commit, while the worker is idle.
  void SetSky(uint64_t, uint64_t, int32_t faceSize, const float* cube) override {
    FreeEnvironment(stagedSky);
    stagedSky = BuildEnvironment(faceSize, cube, environment);
    skyStaged = true;
  }
  void ClearSky(uint64_t, uint64_t) override {
    FreeEnvironment(stagedSky);
    stagedSky = nullptr;
    skyStaged = true;
  }
  void CommitSky() override {
    if (!skyStaged) return;
    Synchronize();
    if (environment != nullptr) GiPublishEnvironmentInput(nullptr);
    FreeEnvironment(environment);
    environment = stagedSky;
    stagedSky = nullptr;
    skyStaged = false;
    GiPublishEnvironmentInput(environment);
    GiProbeSetsChangedTask task(kGiCubeOutputKey);
    if (!Scheduler()->PostOrRun(task)) ENGINE_WARNING("GI: the probe sets could not be marked for the new sky");
    if (environment != nullptr) {
      const float* first = reinterpret_cast<const float*>(environment + kGiTexelBufferHeaderBytes);
      LogFormatted("GI: the runtime's environment is the sky of %d texels a face, its first texel %.4f %.4f %.4f\n",
                   environmentFaceSize * environmentFaceSize, first[0], first[1], first[2]);
    } else {
      LogFormatted("GI: the runtime has no sky\n");
    }
  }
  GiVolume* CreateProbeSet(const GiHashKey* key, const GiShObject* data, int32_t probeCount, int32_t coefficients,
                           float* firstRecord) override {
    if (key == nullptr) return nullptr;
    GiRuntimeVolume* volume = NewGiRuntimeVolume();
    if (volume == nullptr) return nullptr;
    volume->key = *key;
    volume->data = data;
    // Lit from the realtime systems' inputs, which change while it lives, a probe set is worked on
    // every cycle; it skips the groups whose inputs barely changed since their last solve.
    volume->updateCountdown = -1;
    volume->changed = 1;  // never solved yet
    volume->updateThreshold = kGiProbeSetUpdateThreshold;
    volume->changeEpsilon = kChangeEpsilonDefault;
    volume->probeCount = probeCount;
    volume->coefficients = coefficients;
    // One record per probe: coefficients values for each of the three colour channels.
    volume->stride = 3 * coefficients;
    volume->floatOutput = firstRecord;
    volume->ownsOutput = 0;
    return volume;
  }
  bool AddProbeSet(GiVolume* probeSet) override {
    Synchronize();
    if (!manager->volumes.Insert(probeSet->key, probeSet)) return false;
    manager->ForwardInsertVolume(probeSet);
    return true;
  }
  void RemoveProbeSet(const GiHashKey& key) override {
    Synchronize();
    ReleaseFromRuntime(key, manager->volumes, kGiTableVolumes, &GiManagerBase::RemoveVolume,
                       &GiManager::ForwardRemoveVolume, 0);
  }
  float* TakeProbeSetOutput(const GiHashKey& key, int32_t* stride) override {
    return manager->TakeVolumeOutput(key, stride);
  }
  void RemoveLight(const GiHashKey& key) override {
    GiRemoveLightTask task(key);
    if (!Scheduler()->PostOrRun(task)) {
      ReportMessage("GI: the removal of a light found no room in the worker's ring", 0, __FILE__, __LINE__,
                    kReportError, 0, 0, 0);
    }
  }
  GiScheduler* LightWorker() override { return Scheduler(); }
  // The runtime's systems run while their countdown says so; completion is their natural end.
  void SetRunToCompletion(GiSystem*, int32_t) override {}
  int32_t PendingWork(const GiSystem* system) override {
    return system->updateCountdown > 0 ? system->updateCountdown : 0;
  }

  bool AddCubeMap(GiRuntimeTable3Object* cubeMap) override {
    if (cubeMap == nullptr) return false;
    Synchronize();
    if (!manager->table3Objects.Insert(cubeMap->key, static_cast<GiTable3Object*>(cubeMap))) return false;
    manager->ForwardInsertTable3Object(cubeMap);
    return true;
  }
  void RemoveCubeMap(const GiHashKey& key) override {
    Synchronize();
    ReleaseFromRuntime(key, manager->table3Objects, kGiTableTable3, &GiManagerBase::RemoveTable3Object,
                       &GiManager::ForwardRemoveTable3Object, 0);
  }
  int32_t CubeMapPassCount() override { return Scheduler()->cubeMapPasses.load(); }

  GiUpdateScheduler* Scheduler() const { return manager->RuntimeScheduler(); }

  // Takes the manager's object of the key out, with the worker idle: one the scheduler never took
  // is ours to release; one in its table must leave that table first, and the scheduler hands it
  // back for a deferred release.
  template <typename T>
  void ReleaseFromRuntime(const GiHashKey& key, GuidObjectTable& held, int schedulerTable,
                          T* (GiManagerBase::*remove)(const GiHashKey&),
                          bool (GiManager::*forwardRemoval)(const GiHashKey&, int32_t), int32_t mode) {
    void* object = held.Find(key);
    if (object == nullptr) return;
    if (Scheduler()->keyedTables[schedulerTable].Find(key) != object) {
      if (T* removed = (manager->*remove)(key)) removed->Release();
      return;
    }
    (manager->*forwardRemoval)(key, mode);
    Synchronize();
    manager->RunDeferredReleases();
  }

  // An environment cube (format 0) from the sky's six faces: the faces' colours, and in the change
  // channel each texel's luminance change from the current environment (all of its luminance when
  // there is none of that size), which the probe sets' change test reads. Null when refused.
  uint8_t* BuildEnvironment(int32_t faceSize, const float* cube, const uint8_t* current) {
    if (faceSize <= 0 || faceSize > kGiMostSkyFaceSize || cube == nullptr) {
      ReportMessage("GI: a sky without faces cannot light the runtime", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      return nullptr;
    }
    const uint64_t bytes = GiCubeTexelBufferSize(faceSize, 0);
    auto* buffer = static_cast<uint8_t*>(GiAllocate(bytes, 16, __FILE__, __LINE__, "GiEnvironment"));
    if (buffer == nullptr || InitializeCubeTexelBuffer(buffer, faceSize, 0) == nullptr) {
      GiFree(buffer, __FILE__, __LINE__, "GiEnvironment");
      return nullptr;
    }
    const bool compare = current != nullptr && GiTexelBuffer::ElementCount(current) == GiTexelBuffer::ElementCount(buffer);
    const int32_t texels = GiTexelBuffer::ElementCount(buffer);
    auto* out = reinterpret_cast<float*>(buffer + kGiTexelBufferHeaderBytes);
    const auto* before = compare ? reinterpret_cast<const float*>(current + kGiTexelBufferHeaderBytes) : nullptr;
    const auto luminance = [](const float* t) {
      return kChangeChannelWeights[0] * t[0] + kChangeChannelWeights[1] * t[1] + kChangeChannelWeights[2] * t[2];
    };
    for (int32_t t = 0; t < texels; ++t) {
      const float* in = cube + 4 * size_t(t);
      float* texel = out + 4 * size_t(t);
      texel[0] = in[0], texel[1] = in[1], texel[2] = in[2];
      const float change = luminance(in) - (before != nullptr ? luminance(before + 4 * size_t(t)) : 0.0f);
      texel[3] = change < 0.0f ? -change : change;
    }
    environmentFaceSize = faceSize;
    return buffer;
  }
  static void FreeEnvironment(uint8_t* buffer) { GiFree(buffer, __FILE__, __LINE__, "GiEnvironment"); }

  GiEngineRuntimeManager* manager;
  uint8_t* environment = nullptr;
  uint8_t* stagedSky = nullptr;
  bool skyStaged = false;
  int32_t environmentFaceSize = 0;
  // Added systems; changed on the main thread only after a Synchronize, read by the worker.
  DynamicArray<GiEngineSystem*> systems;
  std::atomic<uint8_t> stepInFlight{0};
  GiRuntimeSettings pushed;
};

void GiCollectOutputsTask::Execute(GiScheduler*) {
  for (GiEngineSystem* system : context->systems) system->CollectOutput();
  context->stepInFlight.store(0, std::memory_order_release);
}

}  // namespace

GiEngineContext* CreateGiRuntimeContext(const GiManagerSettings& params) {
  void* block = GiAllocate(sizeof(GiEngineRuntimeContext), 16, __FILE__, __LINE__, "CreateGiRuntimeContext");
  void* managerBlock = GiAllocate(sizeof(GiEngineRuntimeManager), 16, __FILE__, __LINE__, "CreateGiRuntimeContext");
  GiEngineRuntimeManager* manager =
      managerBlock != nullptr ? new (managerBlock) GiEngineRuntimeManager(params, &gEngineReportSink) : nullptr;
  if (block == nullptr || manager == nullptr || manager->RuntimeScheduler() == nullptr) {
    ReportMessage("GI: the runtime context could not be created", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    if (manager != nullptr) {
      // Without a scheduler nobody took the pool.
      if (manager->RuntimeScheduler() == nullptr && params.workDispatcher != nullptr) params.workDispatcher->Destroy();
      manager->Shutdown();
      GiDestroyAndFree(manager);
    } else {
      GiFree(managerBlock, __FILE__, __LINE__, "CreateGiRuntimeContext");
      if (params.workDispatcher != nullptr) params.workDispatcher->Destroy();
    }
    GiFree(block, __FILE__, __LINE__, "CreateGiRuntimeContext");
    return nullptr;
  }
  GiEngineRuntimeContext* context = new (block) GiEngineRuntimeContext(manager);
  // The engine's probe data carry their lighting in the second section (the probe-set payload).
  manager->RuntimeScheduler()->executorParameters.gatherFromSecondSection = 1;
  manager->RuntimeScheduler()->StartWorker();
  return context;
}

// Entry point for tests' checks: the runtime manager behind a context, whose blocks and scheduler the tests
// read; game has no reader.
GiRuntimeManager* GiContextRuntimeManager(GiEngineContext* context) {
  return context != nullptr ? static_cast<GiEngineRuntimeContext*>(context)->manager : nullptr;
}
