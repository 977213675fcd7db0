#include "gi/integration/gi_engine_manager.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "gi/data/gi_light_falloff_table.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_worker_pool.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/textures/texture2d.h"

namespace {

GiSceneState ReadEngineScene() {
  GiSceneState scene;
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  if (holder == nullptr) return scene;
  scene.hasHolder = true;
  scene.settings = holder->GetSettings();
  scene.cpuUsage = holder->GetShareSetting();
  scene.probes = GetSceneProbeSetData();
  return scene;
}

Object* ResolveById(GlobalObjectId id) { return id != 0 ? ResolveObjectReference(&id) : nullptr; }

bool ApplyEngineTexture(GlobalObjectId id) {
  Object* object = ResolveById(id);
  if (object == nullptr || !IsA(object, &Texture2D::typeInfo)) return false;
  static_cast<Texture2D*>(object)->Apply(false, false);
  return true;
}

void DestroyEngineObject(GlobalObjectId id) { DestroyObjectNow(ResolveById(id)); }

void AttachEngineProbeOutput(ProbeSetData* probes, const DynamicArray<SphericalHarmonicsL2>* output) {
  if (probes != nullptr) probes->AttachRealtimeCoefficients(output);
}

void ReportGi(const char* text, uint32_t flags) { ReportMessage(text, 0, __FILE__, __LINE__, flags, 0, 0, 0); }

}  // namespace

GiEngineHooks GiDefaultEngineHooks() {
  return GiEngineHooks{&ReadEngineScene,   &CreateGiRuntimeContext,   &ApplyEngineTexture,
                       &DestroyEngineObject, &AttachEngineProbeOutput, &GetProcessorCount};
}

int32_t ComputeGiWorkerCount(bool hasHolder, int32_t cpuUsage, int32_t processors) {
  const int32_t usage = hasHolder ? cpuUsage : kGiDefaultCpuUsage;
  double fraction = static_cast<double>(usage) / kGiCpuUsageDivisor;
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > kGiSettingsDefault) fraction = kGiSettingsDefault;
  int32_t count = static_cast<int32_t>(fraction * static_cast<double>(processors));
  if (count > processors) count = processors;
  return count < 1 ? 1 : count;
}

GiEngineManager::GiEngineManager(const GiEngineHooks& hooks) : hooks_(hooks) {
  pendingInputSystems.tag = kGiObjectLabel;
  inputUpdateQueue.tag = kGiObjectLabel;
  probeOutput.tag = kGiArrayLabel;
  settings.valueA = settings.valueB = settings.valueC = kGiSettingsDefault;
  settings.valueD = kGiValueDInitial;
  settings.valueE = kGiSettingsDefault;
  settings.valueF = 0.0f;
  processorCount = hooks_.processorCount != nullptr ? hooks_.processorCount() : 1;
}

GiEngineManager::~GiEngineManager() {
  if (!destroyed_) Destroy();
}

int32_t GiEngineManager::ComputeWorkerCount() const {
  const GiSceneState scene = hooks_.readScene();
  return ComputeGiWorkerCount(scene.hasHolder, scene.cpuUsage, processorCount);
}

// ---- Interface operations whose bodies come with the input rendering and the data reload ----------

void GiEngineManager::SetRendererEmission(Object*, const float*) {}
void GiEngineManager::MarkRendererDirty(int32_t) {}
void GiEngineManager::ReloadLightingData(const char*) {}
void GiEngineManager::OnRendererLightingChanged(Object*) {}
void GiEngineManager::MarkAllSystemsDirty() {}
void GiEngineManager::ReloadLightingDataForScene(int32_t) {}

bool GiEngineManager::SendSystemInputs(const GiHashKey& key) { return systemMap.find(key) != systemMap.end(); }

// ---- Support operations -------------------------------------------------------------------------

int32_t GiEngineManager::ForceSkyRefresh() {
  for (uint8_t& byte : lastSkyKey.bytes) byte = 0xFF;
  return -1;
}

GiLightFalloffTable* GiEngineManager::GetLightFalloffTable() {
  if (lightFalloffTable != nullptr) return lightFalloffTable;
  lightFalloffTable = new (std::nothrow) GiLightFalloffTable;
  if (lightFalloffTable == nullptr) {
    ReportGi("GI: no memory for the light falloff table", kReportError);
    return nullptr;
  }
  lightFalloffTable->Construct();
  lightFalloffTable->values[0] = 0.0f;
  lightFalloffTable->values[1] = 0.0f;
  for (int i = 0; i < 13; ++i) {
    const double d = kGiFalloffSampleDistances[i];
    lightFalloffTable->values[2 + i] = EvaluateLightFalloff(static_cast<float>(d * d));
  }
  return lightFalloffTable;
}

void GiEngineManager::ReleaseAllSystemOutputBuffers() { dataStore.ReleaseAllRuntimeBuffers(); }

void GiEngineManager::UnloadSystemRecords(const DynamicArray<GiKeyPairRecord>& records) {
  for (const GiKeyPairRecord& record : records) {
    if (runtime != nullptr) runtime->Synchronize();
    dataStore.UnloadSystem(record.key);
  }
}

void GiEngineManager::UnloadProbeSetRecords(const DynamicArray<GiKeyPairRecord>& records) {
  for (const GiKeyPairRecord& record : records) {
    if (runtime != nullptr) runtime->Synchronize();
    dataStore.UnloadProbeSet(record.key);
  }
}

// ---- Life ---------------------------------------------------------------------------------------

void GiEngineManager::Destroy() {
  destroyed_ = true;
  const GiSceneState scene = hooks_.readScene();
  if (scene.probes != nullptr) hooks_.attachProbeOutput(scene.probes, nullptr);
  Clear();
  if (runtime != nullptr) {
    runtime->Destroy();
    runtime = nullptr;
  }
  FreeTagged(skyBuffer, kGiObjectLabel);
  skyBuffer = nullptr;
  skyBufferBytes = 0;
  probeSetRecords.FreeStorage();
  probeOutput.FreeStorage();
  systemKeyMap.clear();
  systemMap.clear();
  outputTextureMap.clear();
  probeSetMap.clear();
  systemRecords.FreeStorage();
  lightSet.FreeStorage();
  wantedSystems.FreeStorage();
  wantedProbeSets.FreeStorage();
  inputUpdateQueue.FreeStorage();
  pendingInputSystems.FreeStorage();
  delete lightFalloffTable;
  lightFalloffTable = nullptr;
  // The runtime no longer holds any system, so their data may go.
  dataStore.Destroy();
}

void GiEngineManager::Clear() {
  RemoveAllFromRuntime(true);
  if (runtime != nullptr) {
    runtime->Update();
    // The sets below may still be written by that step.
    runtime->Synchronize();
  }
  pendingInputSystems.Clear();
  inputUpdateQueue.Clear();
  for (auto& entry : outputTextureMap) {
    GiOutputTextureSet* set = entry.second;
    // Every system is gone, so every count is 0; a set still referenced keeps its textures.
    DestroyOutputTextureSet(set);
    set->~GiOutputTextureSet();
    FreeTagged(set, kGiObjectLabel);
  }
  outputTextureMap.clear();
  ResetLightSet();
}

void GiEngineManager::ResetLightSet() {
  lightSet.Clear();
  lastSkyKey = GiHashKey{};
}

void GiEngineManager::RemoveAllFromRuntime(bool finalStep) {
  GiKeyPairSet none;
  SyncSystems(none, finalStep);
  SyncProbeSets(none, finalStep);
}

// ---- Runtime context ----------------------------------------------------------------------------

void GiEngineManager::RecreateRuntime() {
  RemoveAllFromRuntime(false);
  if (runtime != nullptr) {
    runtime->Synchronize();
    runtime->StopWorkers();
    runtime->Destroy();
    runtime = nullptr;
  }
  ResetLightSet();
  workerCount = ComputeWorkerCount();
  GiManagerSettings params;
  params.systemTexelFormat = 6;
  params.table3TexelFormat = 6;
  params.word4 = 1;
  params.word5 = 1;
  params.gridElementSize0 = 4;
  params.gridElementSize1 = 0;
  params.workDispatcher = CreateGiWorkerPool(workerCount);
  params.affinityMask = ~uint64_t{0};
  params.further = ~uint32_t{0};
  params.word14 = 0;
  params.word15 = 0;
  runtime = hooks_.createContext(params);
  if (runtime == nullptr) return;
  destroyed_ = false;
  LogFormatted("GI: runtime context created with %d workers\n", workerCount);
  const GiSceneState scene = hooks_.readScene();
  float a, b, c;
  ReadSettingsValues(scene, &a, &b, &c);
  ApplySettings(a, b, c);
  SyncSystems(wantedSystems, true);
  SyncProbeSets(wantedProbeSets, true);
}

void GiEngineManager::ReadSettingsValues(const GiSceneState& scene, float* a, float* b, float* c) const {
  *a = scene.hasHolder ? scene.settings.values[1] : kGiSettingsDefault;
  *b = scene.hasHolder ? scene.settings.values[0] : kGiSettingsDefault;
  *c = scene.hasHolder ? scene.settings.values[3] : kGiSettingsDefault;
}

void GiEngineManager::ApplySettings(float a, float b, float c) {
  settings.valueA = a;
  settings.valueB = b;
  settings.valueC = c;
  settings.mode = 2;
  settings.valueD = kGiValueDPushed;
  settings.changed = 0;
  if (runtime == nullptr) return;
  runtime->SetSettings(settings);
  runtime->RequestRefresh(-1);
}

void GiEngineManager::PushSettings(bool force) {
  float a, b, c;
  ReadSettingsValues(hooks_.readScene(), &a, &b, &c);
  if (!force && a == settings.valueA && b == settings.valueB && c == settings.valueC && settings.changed == 0 &&
      settings.mode == 2) {
    return;
  }
  ApplySettings(a, b, c);
}

// ---- Synchronisation of systems and probe sets --------------------------------------------------

namespace {
// Keeps in kept what is added and still wanted, and removes the rest with remove(record).
template <typename Remove>
void RemoveUnwanted(GiKeyPairSet& added, GiKeyPairSet& wanted, GiKeyPairSet& kept, Remove remove) {
  for (const GiKeyPairRecord& record : added.Records()) {
    if (wanted.Find(record.key) != nullptr) {
      kept.Add(record);
    } else {
      remove(record);
    }
  }
}
}  // namespace

bool GiEngineManager::PrepareSync(GiKeyPairSet& wanted, GiKeyPairSet& added) {
  if (runtime == nullptr) {
    if (wanted.Size() == 0) return false;
    RecreateRuntime();
    if (runtime == nullptr) return false;
  }
  if (wanted.Hash() == added.Hash() && wanted.Size() == added.Size()) return false;
  runtime->Synchronize();
  return true;
}

void GiEngineManager::SyncSystems(GiKeyPairSet& wanted, bool) {
  if (!PrepareSync(wanted, systemRecords)) {
    if (runtime == nullptr) {
      systemRecords.Clear();
      systemMap.clear();
      systemKeyMap.clear();
    }
    return;
  }
  GiKeyPairSet kept;
  RemoveUnwanted(systemRecords, wanted, kept, [this](const GiKeyPairRecord& record) {
    runtime->RemoveSystem(record.runtimeKey);
    systemMap.erase(record.runtimeKey);
    systemKeyMap.erase(record.runtimeKey);
  });
  for (const GiKeyPairRecord& record : wanted.Records()) {
    if (systemRecords.Find(record.key) != nullptr) continue;
    GiSystem* system = runtime->CreateSystem(record.runtimeKey);
    if (system == nullptr || !runtime->AddSystem(system)) {
      ReportGi("GI: a system could not be added to the runtime", kReportError);
      continue;
    }
    systemMap[record.runtimeKey] = system;
    systemKeyMap[record.runtimeKey] = record.key;
    kept.Add(record);
  }
  systemRecords.Assign(kept);
}

void GiEngineManager::SyncProbeSets(GiKeyPairSet& wanted, bool) {
  if (!PrepareSync(wanted, probeSetRecords)) {
    if (runtime == nullptr) {
      probeSetRecords.Clear();
      probeSetMap.clear();
    }
    return;
  }
  GiKeyPairSet kept;
  RemoveUnwanted(probeSetRecords, wanted, kept, [this](const GiKeyPairRecord& record) {
    runtime->RemoveProbeSet(record.runtimeKey);
    probeSetMap.erase(record.runtimeKey);
  });
  // One record per probe of the scene; the worker writes them, so the array changes only here,
  // after the Synchronize above.
  const GiSceneState scene = hooks_.readScene();
  const int32_t probes = scene.probes != nullptr ? scene.probes->GetProbeCount() : 0;
  if (static_cast<size_t>(probes) != probeOutput.size) {
    if (scene.probes != nullptr) hooks_.attachProbeOutput(scene.probes, nullptr);
    if (!ResizeArrayElements(probeOutput, static_cast<size_t>(probes), kGiArrayLabel)) {
      ReportGi("GI: no memory for the probe output", kReportError);
      probeOutput.Clear();
    }
  }
  for (const GiKeyPairRecord& record : wanted.Records()) {
    if (probeSetRecords.Find(record.key) != nullptr) continue;
    float* first = probeOutput.size != 0 ? probeOutput[0].coefficients : nullptr;
    GiVolume* probeSet = runtime->CreateProbeSet(record.runtimeKey, static_cast<int32_t>(probeOutput.size), first);
    if (probeSet == nullptr || !runtime->AddProbeSet(probeSet)) {
      ReportGi("GI: a probe set could not be added to the runtime", kReportError);
      continue;
    }
    probeSetMap[record.runtimeKey] = probeSet;
    kept.Add(record);
  }
  probeSetRecords.Assign(kept);
  if (scene.probes != nullptr && probeOutput.size != 0) hooks_.attachProbeOutput(scene.probes, &probeOutput);
}

// ---- Output texture sets ------------------------------------------------------------------------

GiOutputTextureSet* GiEngineManager::CreateOutputTextureSet(const GiHashKey& key) {
  if (outputTextureMap.find(key) != outputTextureMap.end()) return nullptr;
  void* block =
      AllocateTagged(sizeof(GiOutputTextureSet), 16, kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    ReportGi("GI: no memory for an output texture set", kReportError);
    return nullptr;
  }
  GiOutputTextureSet* set = new (block) GiOutputTextureSet();
  outputTextureMap[key] = set;
  destroyed_ = false;
  return set;
}

bool GiEngineManager::DestroyOutputTextureSet(GiOutputTextureSet* set) {
  if (set->referenceCount.load() > 0) {
    ReportGi("GI: an output texture set is released while a system still uses it", kReportError);
    return false;
  }
  for (GlobalObjectId id : set->textures) {
    if (id != 0) hooks_.destroyObject(id);
  }
  return true;
}

void GiEngineManager::ReleaseUnusedOutputSets() {
  DynamicArray<GiHashKey> unused;
  unused.tag = kGiTemporaryLabel;
  for (const auto& entry : outputTextureMap) {
    if (entry.second->referenceCount.load() == 0 && entry.second->constructing.load() == 0) {
      if (unused.PushBack(entry.first) == nullptr) break;
    }
  }
  for (const GiHashKey& key : unused) {
    auto found = outputTextureMap.find(key);
    GiOutputTextureSet* set = found->second;
    if (!DestroyOutputTextureSet(set)) continue;
    set->~GiOutputTextureSet();
    FreeTagged(set, kGiObjectLabel);
    outputTextureMap.erase(found);
  }
  unused.FreeStorage();
}

// ---- The frame ----------------------------------------------------------------------------------

void GiEngineManager::Update() {
  const GiSceneState scene = hooks_.readScene();
  if (!scene.hasHolder || scene.settings.flagB == 0 || runtime == nullptr) return;
  if (ComputeGiWorkerCount(scene.hasHolder, scene.cpuUsage, processorCount) != workerCount) RecreateRuntime();
  if (runtime == nullptr) return;
  if (runtime->IsBusy() && !synchronousUpdate) return;
  RebuildPendingInputs();
  SyncSky();
  SyncLights();
  PushSettings(false);
  if (inputUpdateQueue.size != 0) {
    for (const GiHashKey& key : inputUpdateQueue) {
      if (!SendSystemInputs(key)) ReportGi("GI: the inputs of a system could not be sent", kReportError);
    }
    ++inputBatchCount;
    inputUpdateQueue.Clear();
  }
  // With a worker thread the outputs of the finished step are uploaded before the next step starts
  // writing into the same textures; a synchronous update waits for its steps and collects after.
  if (runtime->IsThreaded() && !synchronousUpdate) {
    CollectOutputs();
    StepRuntime();
  } else {
    StepRuntime();
    if (runtime->IsThreaded()) runtime->Synchronize();
    CollectOutputs();
  }
}

void GiEngineManager::StepRuntime() {
  if (!synchronousUpdate) {
    runtime->Update();
    ++runtimeUpdateCount;
    return;
  }
  for (auto& entry : systemMap) runtime->SetRunToCompletion(entry.second, 1);
  for (int32_t steps = 1;; ++steps) {
    runtime->Update();
    ++runtimeUpdateCount;
    if (systemMap.empty()) return;
    // The pending-work counts belong to the worker while it steps.
    if (runtime->IsThreaded()) runtime->Synchronize();
    bool pending = false;
    for (auto& entry : systemMap) pending = pending || runtime->PendingWork(entry.second) > 0;
    if (!pending) return;
    if (steps >= kGiMaxSynchronousSteps) {
      // A system that never finishes must not hold the main thread: the next frame goes on.
      if (synchronousLimitCount++ == 0) {
        ReportGi("GI: the synchronous update stopped after its step limit with work still pending", kReportWarning);
      }
      return;
    }
  }
}

void GiEngineManager::CollectOutputs() {
  bool outputChanged = false;
  bool probesChanged = false;
  for (auto& entry : outputTextureMap) {
    GiOutputTextureSet* set = entry.second;
    for (int i = 0; i < GiOutputTextureSet::kTextures; ++i) {
      if (set->changed[i].exchange(0) == 0) continue;
      outputChanged = true;
      if (set->textures[i] != 0) hooks_.applyTexture(set->textures[i]);
    }
  }
  for (auto& entry : probeSetMap) probesChanged = GiTakeUpdatedFlag(entry.second) || probesChanged;
  if (outputChanged) ++outputChangeCount;
  ReleaseUnusedOutputSets();
  if (outputChanged || probesChanged) {
    if (GiChangeListenerInterface* listener = GetGiChangeListenerInterface()) listener->OnGiOutputsChanged();
  }
  if (probesChanged) GetEngineEventList(kEventListLightingDataChanged).InvokeAll();
}
