// Test doubles of what the GI engine manager drives: a runtime context that records every call into
// a shared log (and can say it is busy or threaded, or run its steps on a real runtime worker through
// the runtime's 16 KiB command ring), and engine hooks that read a scene the test sets up, count
// texture uploads and destructions, and hand out the recording context.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/tests/runtime/gi_test_support.h"

struct GiRecordingWorld {
  std::vector<std::string> log;
  GiSceneState scene;
  int processors = 8;
  // Context behaviour.
  bool busy = false;
  bool threaded = false;
  int32_t pendingWork = 0;  // what every system reports
  bool realRing = false;    // steps go through a real runtime worker's ring
  // What the recording saw.
  std::vector<GiManagerSettings> creations;
  std::vector<int32_t> poolWorkerCounts;
  std::vector<GiRuntimeSettings> pushedSettings;
  std::set<GlobalObjectId> liveTextures;
  std::vector<GlobalObjectId> applied;
  std::vector<GlobalObjectId> destroyed;
  int32_t updates = 0;
  // Called at every Synchronize, after it is logged.
  std::function<void()> onSynchronize;
  bool refuseAddSystem = false;
  // Where light commands go (null: nowhere).
  GiScheduler* lightWorker = nullptr;
  std::vector<GiHashKey> removedLights;
  bool refuseSystemOutput = false;
  // Each CreateProbeSet's probe count and first record, and its coefficient count.
  std::vector<std::pair<int32_t, float*>> probeSetPlaces;
  std::vector<int32_t> probeSetCoefficients;
  // Each CreateSystem's data blocks and flag.
  struct CreatedSystem {
    const GiIwObject* iwObject;
    const void* blob;
    int32_t flag;
  };
  std::vector<CreatedSystem> createdSystems;
  // Each CreateSystemOutput's scene geometry, its descriptors' copies and flags.
  struct CreatedOutput {
    const GiSgObject* sgObject;
    GiOutputDescriptor descriptors[2];
    int32_t flags;
  };
  std::vector<CreatedOutput> createdOutputs;
  // Each ReleaseSystemOutputs' outputs.
  std::vector<std::vector<GiRuntimeObject*>> releasedOutputs;
  // Each posted SetInputs' word and pair outputs; a refused post when asked.
  std::vector<std::pair<const void*, const void*>> postedInputs;
  bool refuseInputPost = false;
  // The last SetSky's cube.
  std::vector<float> sky;
  // Output textures of edge x edge RGBA8 texels made through the texture hooks, by id.
  std::map<GlobalObjectId, std::vector<uint8_t>> outputPixels;
  std::map<GlobalObjectId, int32_t> outputEdges;
  GlobalObjectId nextTexture = 1000;
  class GiRecordingContext* context = nullptr;

  void Log(const std::string& event) { log.push_back(event); }
  size_t CountOf(const std::string& event) const {
    size_t n = 0;
    for (const std::string& entry : log) n += entry == event ? 1 : 0;
    return n;
  }
  // The index of the first event at or after from, or -1.
  long IndexOf(const std::string& event, size_t from = 0) const {
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i] == event) return static_cast<long>(i);
    }
    return -1;
  }
};

inline GiRecordingWorld*& CurrentGiWorld() {
  static GiRecordingWorld* world = nullptr;
  return world;
}

inline std::string GiKeyText(const GiHashKey& key) { return std::to_string(key.bytes[0]); }

// Counts on the worker the steps that went through the ring.
class GiRecordedStepTask : public GiTask {
 public:
  explicit GiRecordedStepTask(std::atomic<int>* counter) : ran(counter) {}
  void Execute(GiScheduler*) override { ran->fetch_add(1); }
  std::atomic<int>* ran;
};

class GiSilentReportSink : public GiReportSink {
 public:
  bool Report(uint32_t, const char*) override { return true; }
};

class GiRecordingContext final : public GiEngineContext {
 public:
  explicit GiRecordingContext(GiRecordingWorld* owner) : world(owner) {
    if (!world->realRing) return;
    ring = new GiRuntimeManager(GiManagerSettings{}, &sink);
    if (ring->RuntimeScheduler() != nullptr) ring->RuntimeScheduler()->StartWorker();
  }
  void Destroy() override {
    world->Log("Destroy");
    if (ring != nullptr) {
      ring->Sync();
      ring->RuntimeScheduler()->StopWorker();
      ring->Shutdown();
      delete ring;
    }
    for (auto& entry : systems) entry.second->Release();
    for (auto& entry : probeSets) entry.second->Release();
    if (pool != nullptr) pool->Destroy();
    if (world->context == this) world->context = nullptr;
    delete this;
  }
  void Update() override {
    world->Log("Update");
    ++world->updates;
    if (ring == nullptr) return;
    // Every step posted before must have run: the manager never posts while the worker is busy.
    if (ran.load() != posted) ++overlappingPosts;
    ++posted;
    GiRecordedStepTask task(&ran);
    if (!ring->RuntimeScheduler()->PostOrRun(task)) --posted;
  }
  void Synchronize() override {
    world->Log("Synchronize");
    if (world->onSynchronize) world->onSynchronize();
    if (ring != nullptr) ring->Sync();
  }
  void StopWorkers() override { world->Log("StopWorkers"); }
  bool IsBusy() override {
    world->Log("IsBusy");
    return ring != nullptr ? ran.load() != posted : world->busy;
  }
  void SetSettings(const GiRuntimeSettings& record) override {
    world->Log("SetSettings");
    world->pushedSettings.push_back(record);
  }
  void RequestRefresh(int32_t value) override { world->Log("RequestRefresh(" + std::to_string(value) + ")"); }
  bool IsThreaded() override {
    return ring != nullptr ? ring->RuntimeScheduler()->QueuesCommands() : world->threaded;
  }
  GiSystem* CreateSystem(const GiIwObject* iwObject, const void* blob, int32_t flag) override {
    world->Log("CreateSystem " + GiKeyText(iwObject->key));
    world->createdSystems.push_back({iwObject, blob, flag});
    GiEngineSystem* system = NewGiEngineSystem();
    if (system != nullptr) system->key = iwObject->key;
    return system;
  }
  bool AddSystem(GiSystem* system) override {
    world->Log("AddSystem " + GiKeyText(system->key));
    if (world->refuseAddSystem) return false;
    systems[system->key.bytes[0]] = system;
    return true;
  }
  void DestroySystem(GiSystem* system) override {
    world->Log("DestroySystem " + GiKeyText(system->key));
    system->Release();
  }
  void RemoveSystem(const GiHashKey& key, int32_t mode) override {
    world->Log("RemoveSystem " + GiKeyText(key) + " " + std::to_string(mode));
    auto found = systems.find(key.bytes[0]);
    if (found == systems.end()) return;
    found->second->Release();
    systems.erase(found);
  }
  GiRuntimeObject* CreateSystemOutput(const GiSgObject* sgObject, GiOutputDescriptorHolder* const (&descriptors)[2],
                                      int32_t flags) override {
    world->Log("CreateSystemOutput " + GiKeyText(sgObject->key));
    GiRecordingWorld::CreatedOutput created{sgObject, {}, flags};
    for (int i = 0; i < 2; ++i) {
      const GiOutputDescriptor& d = *descriptors[i]->descriptor;
      GiOutputDescriptor& copy = created.descriptors[i];
      copy.kind = d.kind, copy.rowBytes = d.rowBytes, copy.width = d.width, copy.height = d.height;
      copy.firstTexel = d.firstTexel, copy.colourSpace = d.colourSpace, copy.texelFormat = d.texelFormat;
      copy.outputIndex = d.outputIndex;
    }
    world->createdOutputs.push_back(created);
    if (world->refuseSystemOutput) return nullptr;
    void* const slots[kGiTextureGroupSlots] = {descriptors[0], descriptors[1], nullptr, nullptr};
    GiSystemOutputDescription description;
    description.width = static_cast<int32_t>(sgObject->width);
    description.height = static_cast<int32_t>(sgObject->height);
    return NewGiTextureGroup(description, slots, static_cast<uint32_t>(flags), true);
  }
  void AttachSystemOutput(GiSystem* system, GiRuntimeObject* output) override {
    world->Log("AttachSystemOutput " + GiKeyText(system->key));
    if (!static_cast<GiEngineSystem*>(system)->AttachOutput(output)) output->Release();
  }
  void ReleaseSystemOutputs(GiRuntimeObject* const* outputs, int32_t count) override {
    world->Log("ReleaseSystemOutputs " + std::to_string(count));
    world->releasedOutputs.emplace_back(outputs, outputs + count);
    for (int32_t i = 0; i < count; ++i) {
      if (outputs[i] == nullptr) continue;
      for (auto& entry : systems) static_cast<GiEngineSystem*>(entry.second)->DetachOutput(outputs[i]);
      outputs[i]->Release();
    }
  }
  bool PostSystemSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) override {
    world->Log("ApplySkyKeyIfChanged(" + std::to_string(first) + ", " + std::to_string(second) + ") " +
               GiKeyText(key));
    return true;
  }
  bool PostProbeSetSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) override {
    world->Log("ApplySkyKey(" + std::to_string(first) + ", " + std::to_string(second) + ") " + GiKeyText(key));
    return true;
  }
  bool PostShape(const GiRuntimeShape& shape) override {
    world->Log("SetShape " + GiKeyText(shape.key) + " kind " + std::to_string(shape.kind));
    return true;
  }
  bool PostShapeRemoval(const GiHashKey& key) override {
    world->Log("RemoveShape " + GiKeyText(key));
    return true;
  }
  GiVolume* CreateProbeSet(const GiHashKey* key, const GiShObject*, int32_t probeCount, int32_t coefficients,
                           float* firstRecord) override {
    world->Log("CreateProbeSet " + GiKeyText(*key));
    world->probeSetPlaces.push_back({probeCount, firstRecord});
    world->probeSetCoefficients.push_back(coefficients);
    GiVolume* volume = NewGiRuntimeVolume();
    if (volume != nullptr) volume->key = *key;
    return volume;
  }
  bool AddProbeSet(GiVolume* probeSet) override {
    world->Log("AddProbeSet " + GiKeyText(probeSet->key));
    probeSets[probeSet->key.bytes[0]] = probeSet;
    return true;
  }
  void RemoveProbeSet(const GiHashKey& key) override {
    world->Log("RemoveProbeSet " + GiKeyText(key));
    auto found = probeSets.find(key.bytes[0]);
    if (found == probeSets.end()) return;
    found->second->Release();
    probeSets.erase(found);
  }
  float* TakeProbeSetOutput(const GiHashKey& key, int32_t* stride) override {
    auto found = probeSets.find(key.bytes[0]);
    if (found == probeSets.end() || !GiTakeUpdatedFlag(found->second)) return nullptr;
    world->Log("TakeProbeSetOutput " + GiKeyText(key));
    if (stride != nullptr) *stride = found->second->stride;
    return found->second->floatOutput;
  }
  void RemoveLight(const GiHashKey& key) override {
    world->Log("RemoveLight " + GiKeyText(key));
    world->removedLights.push_back(key);
  }
  GiScheduler* LightWorker() override { return world->lightWorker; }
  void SetRunToCompletion(GiSystem*, int32_t value) override {
    world->Log("SetRunToCompletion(" + std::to_string(value) + ")");
  }
  int32_t PendingWork(const GiSystem*) override { return world->pendingWork; }
  bool PostSystemInputs(const GiHashKey& key, const void* wordOutput, const void* pairOutput) override {
    world->Log("SetInputs(" + GiKeyText(key) + ")");
    world->postedInputs.push_back({wordOutput, pairOutput});
    return !world->refuseInputPost;
  }
  void SetSky(uint64_t first, uint64_t second, int32_t faceSize, const float* cube) override {
    world->Log("SetSky(" + std::to_string(first) + "," + std::to_string(second) + "," + std::to_string(faceSize) + ")");
    world->sky.assign(cube, cube + static_cast<size_t>(faceSize) * faceSize * 6 * 4);
  }
  void ClearSky(uint64_t, uint64_t) override { world->Log("ClearSky"); }
  void CommitSky() override { world->Log("CommitSky"); }

  GiRecordingWorld* world;
  GiWorkDispatcher* pool = nullptr;
  GiSilentReportSink sink;
  GiRuntimeManager* ring = nullptr;
  int posted = 0;
  std::atomic<int> ran{0};
  int overlappingPosts = 0;
  std::map<uint8_t, GiSystem*> systems;
  std::map<uint8_t, GiVolume*> probeSets;
};

// Stored data of a system under its data key: scene geometry of width x height and a QXIW object,
// both keyed by the runtime key, with nothing in their slots.
inline void AddGiSystemEntry(GiEngineManager& manager, const GiHashKey& dataKey, const GiHashKey& runtimeKey,
                             uint32_t width = 4, uint32_t height = 2) {
  GiSystemData& entry = manager.dataStore.systemEntries[dataKey];
  void* sg = GiAllocate(sizeof(GiSgObject), alignof(GiSgObject), __FILE__, __LINE__, "test");
  void* iw = GiAllocate(sizeof(GiIwObject), alignof(GiIwObject), __FILE__, __LINE__, "test");
  std::memset(sg, 0, sizeof(GiSgObject));
  std::memset(iw, 0, sizeof(GiIwObject));
  entry.sgObject = static_cast<GiSgObject*>(sg);
  entry.iwObject = static_cast<GiIwObject*>(iw);
  entry.sgObject->key = entry.iwObject->key = runtimeKey;
  entry.sgObject->width = width;
  entry.sgObject->height = height;
}

// Two wanted systems with their stored data (keys 1, 2 with runtime keys 11, 12) and, unless
// systemsOnly, one wanted probe set (3, runtime key 13), synchronised (which makes the runtime
// context).
inline void AddWantedGiData(GiEngineManager& manager, bool systemsOnly = false) {
  AddGiSystemEntry(manager, GiTestKey(1), GiTestKey(11));
  AddGiSystemEntry(manager, GiTestKey(2), GiTestKey(12));
  manager.wantedSystems.Add({GiTestKey(1), GiTestKey(11)});
  manager.wantedSystems.Add({GiTestKey(2), GiTestKey(12)});
  if (!systemsOnly) manager.wantedProbeSets.Add({GiTestKey(3), GiTestKey(13)});
  manager.SyncSystems(manager.wantedSystems, true);
  manager.SyncProbeSets(manager.wantedProbeSets, true);
}

inline GiEngineHooks GiRecordingHooks() {
  GiEngineHooks hooks;
  hooks.readScene = [] { return CurrentGiWorld()->scene; };
  hooks.createContext = [](const GiManagerSettings& params) -> GiEngineContext* {
    GiRecordingWorld* world = CurrentGiWorld();
    world->Log("Create");
    world->creations.push_back(params);
    world->poolWorkerCounts.push_back(params.workDispatcher != nullptr ? params.workDispatcher->WorkerCount() : -1);
    GiRecordingContext* context = new GiRecordingContext(world);
    context->pool = params.workDispatcher;
    world->context = context;
    return context;
  };
  hooks.applyTexture = [](GlobalObjectId id) {
    GiRecordingWorld* world = CurrentGiWorld();
    if (world->liveTextures.count(id) == 0) return false;
    world->Log("Apply");
    world->applied.push_back(id);
    return true;
  };
  hooks.destroyObject = [](GlobalObjectId id) {
    GiRecordingWorld* world = CurrentGiWorld();
    if (world->liveTextures.erase(id) != 0) world->destroyed.push_back(id);
  };
  hooks.attachProbeOutput = [](ProbeSetData*, const DynamicArray<SphericalHarmonicsL2>*) {};
  hooks.processorCount = [] { return CurrentGiWorld()->processors; };
  return hooks;
}

// GiRecordingHooks with output textures: each made one lives in the world's texture maps (and in
// liveTextures, so that destroying it is seen).
inline GiEngineHooks GiRecordingHooksWithOutputTextures() {
  GiEngineHooks hooks = GiRecordingHooks();
  hooks.createOutputTexture = [](int32_t edge, int32_t, const char*) -> GlobalObjectId {
    GiRecordingWorld* world = CurrentGiWorld();
    const GlobalObjectId id = world->nextTexture++;
    world->outputPixels[id].assign(static_cast<size_t>(edge) * edge * 4, 0);
    world->outputEdges[id] = edge;
    world->liveTextures.insert(id);
    return id;
  };
  hooks.pinOutputTexture = [](GlobalObjectId id, int32_t* bytesPerPixel, int32_t* rowBytes) -> uint8_t* {
    GiRecordingWorld* world = CurrentGiWorld();
    if (world->liveTextures.count(id) == 0 || world->outputPixels.count(id) == 0) return nullptr;
    *bytesPerPixel = 4;
    *rowBytes = world->outputEdges[id] * 4;
    return world->outputPixels[id].data();
  };
  return hooks;
}

// A world with a holder whose realtime GI is on, the runtime's allocator on the C heap and the
// world installed for the hooks.
class GiRecordingFixture {
 public:
  GiRecordingFixture() {
    GiSetAllocator(&heap);
    // The services the module installs at start-up, which the input entries forward to.
    GiInstallModuleEngineServices();
    CurrentGiWorld() = &world;
    world.scene.hasHolder = true;
    world.scene.settings = LightingDataSettings{{0.5f, 0.25f, 0.75f, 2.0f}, 0, 0, 1};
    world.scene.cpuUsage = 25;
  }
  ~GiRecordingFixture() {
    CurrentGiWorld() = nullptr;
    GiInstallEngineServices(nullptr);
    GiSetAllocator(nullptr);
  }
  // A manager over the recording runtime, its context made; the caller deletes it.
  static GiEngineManager* NewRecordingManager() {
    auto* manager = new GiEngineManager(GiRecordingHooks());
    manager->runtime = GiRecordingHooks().createContext(GiManagerSettings{});
    return manager;
  }
  DefaultGiAllocator heap;
  GiRecordingWorld world;
};
