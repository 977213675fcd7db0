/*
 * Keeps a realtime lighting runtime in step with the loaded scene: it loads system and probe data,
 * creates the matching runtime objects, sends queued inputs and publishes what the worker wrote.
 * The functions at the top form the engine side, reached through a table of hooks, so the manager
 * handles textures as object ids. ReloadLightingData loads the files, then brings systems and
 * probe sets in line by comparing wanted key sets with recorded ones; Update steps the runtime
 * afterwards, frame by frame. The worker writes straight into texture memory and the probe array,
 * so runtime->Synchronize must come before either moves. A system leaves the runtime first and its
 * data is unloaded second.
 */
#include "gi/integration/gi_engine_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"
#include "gi/data/gi_light_falloff_table.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/gi_engine_cube_map.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/gi_worker_pool.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/probes/probe_set_data.h"
#include "graphics/pixel_formats/texture_format.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/cube_texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"
#include "gi/integration/gi_output_texture.h"

namespace {

// Gathers what one operation needs to know about the scene. Without a holder the default state
// comes back and callers fall back to their defaults on hasHolder. The description is a pointer
// into the holder, so a snapshot is read again for each operation and must not outlive the holder.
GiSceneState ReadEngineScene() {
  GiSceneState scene;
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  if (holder == nullptr) return scene;
  scene.hasHolder = true;
  scene.settings = holder->GetSettings();
  scene.cpuUsage = holder->GetShareSetting();
  scene.probes = GetSceneProbeSetData();
  scene.description = &holder->GetGiSceneData();
  return scene;
}

// Id 0 stands for no object and is answered without a lookup. The result is untyped: callers check
// it for null and with IsA before they cast.
Object* ResolveById(GlobalObjectId id) { return id != 0 ? ResolveObjectReference(&id) : nullptr; }

// The manager names its output textures by object id; the draw loops bind device texture ids.
bool SetEngineTextureTriples(const RealtimeLightmapTextureIds* triples, int32_t count) {
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  if (holder == nullptr) return false;
  DynamicArray<RealtimeLightmapTextureIds> textures;
  textures.tag = kGiTemporaryLabel;
  // A count of zero skips the resize, yet the holder is still called with an empty table.
  if (count > 0 && !ResizeArrayElements(textures, static_cast<size_t>(count), kGiTemporaryLabel)) return false;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t k = 0; k < 3; ++k) {
      Object* object = ResolveById(triples[i].ids[k]);
      // An id that resolves to nothing, or to something other than a texture, becomes 0 in its own
      // slot. The rows therefore keep their positions, and row i still belongs to triple i.
      textures[static_cast<size_t>(i)].ids[k] =
          object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<Texture*>(object)->textureId : 0;
    }
  }
  const bool set = holder->SetRealtimeTextureTriples(textures.begin(), count);
  textures.FreeStorage();
  return set;
}

// The scene's own path, or the content manifest's for its build index.
CoreString EngineSceneDataFolder(int32_t sceneHandle) {
  SceneRegistry* registry = GetSceneRegistry();
  SceneRecord* record = registry != nullptr ? registry->FindSceneByHandle(sceneHandle) : nullptr;
  if (record == nullptr) return CoreString();
  // An index of -1 selects the record's own path. Other values must lie inside the manifest's
  // list: with three paths, 0 to 2 are accepted, while 3 or -2 gives an empty string, on which
  // ReloadLightingDataForScene stops.
  const int32_t index = record->GetBuildIndex();
  if (index == -1) return GiDataFolderOfScenePath(record->GetPath());
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr || index < 0 || static_cast<size_t>(index) >= manifest->ScenePaths().size) {
    return CoreString();
  }
  return GiDataFolderOfScenePath(manifest->ScenePaths()[static_cast<size_t>(index)]);
}

// The id is resolved on each call, so no texture pointer is held between frames. False means that
// the id names no Texture2D and nothing was applied.
bool ApplyEngineTexture(GlobalObjectId id) {
  Object* object = ResolveById(id);
  if (object == nullptr || !IsA(object, &Texture2D::typeInfo)) return false;
  static_cast<Texture2D*>(object)->Apply(false, false);
  return true;
}

void DestroyEngineObject(GlobalObjectId id) { DestroyObjectNow(ResolveById(id)); }

// A null output detaches the array. SyncProbeSets, ReloadLightingData and Destroy do this before
// they resize or free probeOutput, so that the probe data is not left with storage that is about
// to go.
void AttachEngineProbeOutput(ProbeSetData* probes, const DynamicArray<SphericalHarmonicsL2>* output) {
  if (probes != nullptr) probes->AttachRealtimeCoefficients(output);
}

// Returns 0 on failure, the same value the rest of the manager uses for an absent texture.
GlobalObjectId CreateEngineOutputTexture(int32_t edge, int32_t kind, const char* name) {
  Texture2D* texture = CreateGiOutputTexture(edge, edge, kind, name);
  return texture != nullptr ? texture->GetObjectId() : 0;
}

// Hands out the address of the first image's pixels for the runtime to write through. The two out
// values are written only on success, so a caller must test the result before reading them. The
// format and width are read after the unsharing call, because that call may replace the image
// data.
uint8_t* PinEngineOutputTexture(GlobalObjectId id, int32_t* bytesPerPixel, int32_t* rowBytes) {
  Object* object = ResolveById(id);
  if (object == nullptr || !IsA(object, &Texture2D::typeInfo)) return nullptr;
  auto* texture = static_cast<Texture2D*>(object);
  // The last copy on write, then the store stays where the runtime writes.
  if (!texture->UnshareImageData() || texture->imageData == nullptr || !texture->imageData->HasPixels()) {
    return nullptr;
  }
  texture->pixelsPinned = 1;
  const TextureFormat format = static_cast<TextureFormat>(texture->imageData->format);
  *bytesPerPixel = GetBytesPerPixel(format);
  *rowBytes = GetRowBytes(texture->imageData->width, format);
  return texture->imageData->GetImagePixels(0);
}

void ReportGi(const char* text, uint32_t flags) { ReportMessage(text, 0, __FILE__, __LINE__, flags, 0, 0, 0); }

CubeTexture* ResolveCubeTexture(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveById(id) : nullptr;
  return object != nullptr && IsA(object, &CubeTexture::typeInfo) ? static_cast<CubeTexture*>(object) : nullptr;
}

GlobalObjectId CreateEngineCubeMapTexture(int32_t faceSize, const char* name) {
  auto* texture = static_cast<CubeTexture*>(CubeTexture::Create(kGiOutputTextureLabel, kCreateCallerRegisters));
  if (texture == nullptr) {
    ReportGi("GI: no memory for a cube map texture", kReportError);
    return 0;
  }
  SetObjectTypeIndex(texture);
  // A texture the object table refused is destructed and freed by hand, with the label it was
  // created under. Once registration has succeeded, a later failure goes through DestroyObjectNow
  // instead, because the table then knows the object.
  if (RegisterNewObject(texture) == nullptr) {
    ReportGi("GI: a cube map texture could not be registered", kReportError);
    texture->~CubeTexture();
    FreeTagged(texture, kGiOutputTextureLabel);
    return 0;
  }
  texture->ResetToDefaults();
  texture->CompleteSetup(kSetupCreatedAtRunTime);
  texture->SetPerObjectBits(kPerObjectBitsEngineOwned);
  // Four 8-bit channels holding the faces' packed texels, which the materials decode: no filtering
  // across them, no colour-space conversion.
  constexpr int32_t kFourBytes = 4, kLinear = 0, kPointFilter = 0;
  if (!texture->Init(faceSize, faceSize, kFourBytes, 0, 0, 1, nullptr)) {
    ReportGi("GI: a cube map texture could not be initialised", kReportError);
    DestroyObjectNow(texture);
    return 0;
  }
  texture->SetName(name != nullptr ? name : "");
  texture->SetColorSpaceFlagNoApply(kLinear);
  // The faces are zeroed before the first Apply, so that no leftover memory is shown before the
  // worker has written them.
  if (texture->UnshareImageData() && texture->imageData != nullptr && texture->imageData->HasPixels()) {
    std::memset(texture->imageData->pixels.data, 0, texture->imageData->GetPixelByteCount());
  }
  texture->Apply(false, false);
  texture->SetFilterMode(kPointFilter);
  // The property is global, so it names the cube map created last. DestroyEngineCubeMapTexture
  // withdraws it again.
  SetGlobalShaderTextureId(ShaderPropertyName::IdFromString(kGiCubeMapProperty), texture->textureId,
                           kTextureDimensionCube);
  return texture->GetObjectId();
}

// The face number, 0 to 5, is used directly as the image index, hence the check for exactly six
// images. The pin is set only after every check has passed, so a refused call leaves the flag as
// it was.
uint8_t* PinEngineCubeMapFace(GlobalObjectId id, int32_t face) {
  CubeTexture* texture = ResolveCubeTexture(id);
  if (texture == nullptr || face < 0 || face >= 6 || !texture->UnshareImageData() || texture->imageData == nullptr ||
      !texture->imageData->HasPixels() || texture->imageData->imageCount != 6) {
    return nullptr;
  }
  texture->pixelsPinned = 1;
  return texture->imageData->GetImagePixels(face);
}

void DestroyEngineCubeMapTexture(GlobalObjectId id) {
  CubeTexture* texture = ResolveCubeTexture(id);
  if (texture == nullptr) return;
  const int32_t property = ShaderPropertyName::IdFromString(kGiCubeMapProperty);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // The property is cleared only while it still names this texture. If A and then B were created,
  // it names B: destroying A leaves it alone, and destroying B sets it to 0. This happens before
  // the destruction, so that the global values do not keep the id of a destroyed texture.
  if (state != nullptr && GetSheetTextureId(state->globalValues, property) == uint32_t(texture->textureId)) {
    SetGlobalShaderTextureId(property, 0, 0);
  }
  DestroyObjectNow(texture);
}

}  // namespace

// The entries are matched to the members of GiEngineHooks by position alone. DestroyEngineObject
// and DestroyEngineCubeMapTexture have the same signature, so the compiler would not notice if
// those two were swapped.
GiEngineHooks GiDefaultEngineHooks() {
  return GiEngineHooks{&ReadEngineScene,         &CreateGiRuntimeContext,  &ApplyEngineTexture,
                       &DestroyEngineObject,     &AttachEngineProbeOutput, &GetProcessorCount,
                       &SetEngineTextureTriples, &EngineSceneDataFolder,   &CreateEngineOutputTexture,
                       &PinEngineOutputTexture,  &CreateEngineCubeMapTexture, &PinEngineCubeMapFace,
                       &DestroyEngineCubeMapTexture};
}

// The folder lies beside the scene and carries the scene's name without its extension. For
// Worlds/Cave.ext the parts are Worlds, then the constant folder name, then Cave.
CoreString GiDataFolderOfScenePath(const CoreString& scenePath) {
  const CoreString folder = AppendPathName(DeleteLastPathComponent(scenePath), CoreString(kGiDataFolderName));
  return AppendPathName(folder, DeletePathExtension(GetLastPathComponent(scenePath)));
}

// Both the creation of a context and the check in Update use this function. They must agree,
// because Update rebuilds the whole context as soon as the result differs from the stored
// workerCount.
int32_t ComputeGiWorkerCount(bool hasHolder, int32_t cpuUsage, int32_t processors) {
  // The lighting data's share of the processors.
  return ComputeLightingShareCount(processors, hasHolder ? cpuUsage : kDefaultLightingShare);
}

// Sets labels and starting settings only; no context is created here, as that waits until a system
// or probe set is wanted. Without a processor-count hook one processor is assumed.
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

// Destroy may have run already. RecreateRuntime, ApplySystemChanges and CreateOutputTextureSet
// reset the flag when they create something, so that a manager used again after Destroy is torn
// down once more.
GiEngineManager::~GiEngineManager() {
  if (!destroyed_) Destroy();
}

int32_t GiEngineManager::ComputeWorkerCount() const {
  const GiSceneState scene = hooks_.readScene();
  return ComputeGiWorkerCount(scene.hasHolder, scene.cpuUsage, processorCount);
}

// ---- Support operations -------------------------------------------------------------------------

int32_t GiEngineManager::ForceSkyRefresh() {
  // Overwrites the remembered sky key with 0xFF bytes, as ReloadLightingData also does when
  // lighting is enabled. The result is -1 in every case and carries no status.
  for (uint8_t& byte : lastSkyKey.bytes) byte = 0xFF;
  return -1;
}

// Built on the first request and kept until Destroy. A failed allocation leaves the pointer null,
// so the next call tries again.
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
    // The falloff function takes the squared distance, so a sample distance of 0.5 would be passed
    // as 0.25. The 13 samples fill slots 2 to 14, behind the two zeros set above.
    const double d = kGiFalloffSampleDistances[i];
    lightFalloffTable->values[2 + i] = EvaluateLightFalloff(static_cast<float>(d * d));
  }
  return lightFalloffTable;
}

void GiEngineManager::ReleaseAllSystemOutputBuffers() { dataStore.ReleaseAllRuntimeBuffers(); }

// Expects the systems to have left the runtime already. The worker is waited for before each
// unload, since it must not be reading data that is about to be dropped.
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

// Needs a context; Destroy checks for one before calling. After the Synchronize the worker is
// idle, so the relaxed loads read settled counts. A system with a count of 1 adds to changed only,
// one with a count of 3 adds to both changed and changedAgain.
void GiEngineManager::LogLaterOutputChanges() {
  runtime->Synchronize();
  uint32_t systems = 0;
  uint32_t changed = 0;
  uint32_t changedAgain = 0;
  for (const auto& entry : systemMap) {
    const auto* system = dynamic_cast<const GiEngineSystem*>(entry.second);
    if (system == nullptr) continue;
    ++systems;
    const uint32_t collected = system->collectedOutputs.load(std::memory_order_relaxed);
    if (collected > 0) ++changed;
    if (collected > 1) ++changedAgain;
  }
  LogFormatted("GI: %u of %u systems had their output changed by a solve, %u again after their first solve\n",
               changed, systems, changedAgain);
}

// ---- Life ---------------------------------------------------------------------------------------

void GiEngineManager::Destroy() {
  // The logging comes first because LogLaterOutputChanges needs the context and walks systemMap,
  // and both are gone by the end of this function.
  if (runtime != nullptr) {
    LogSystemLighting();
    LogLaterOutputChanges();
    LogCubeMapPasses();
  }
  // Set before Clear, which adds no system and creates no texture set, so nothing on the way down
  // resets it.
  destroyed_ = true;
  const GiSceneState scene = hooks_.readScene();
  // The scene's probe data lets go of the array here, ahead of the point where probeOutput is
  // freed.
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
  sceneLights_.FreeStorage();
  wantedLights_.FreeStorage();
  collectedLights_.FreeStorage();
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
  // Systems go first because each one holds a reference to its output texture set, and the loop
  // below can only destroy the textures of sets that nobody references.
  RemoveAllFromRuntime(true);
  // A cube map outlives no system; none should be left here.
  while (!cubeMapMap.empty()) RemoveSystemCubeMap(cubeMapMap.begin()->first);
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
    // The set was placed in tagged storage by CreateOutputTextureSet, so it needs an explicit
    // destructor call and FreeTagged with the same label, not delete.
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

// Synchronising against an empty set removes everything. With finalStep the data of what left is
// unloaded too; RecreateRuntime passes false, because it needs the same data to build the systems
// again in the new context.
void GiEngineManager::RemoveAllFromRuntime(bool finalStep) {
  GiKeyPairSet none;
  SyncSystems(none, finalStep);
  SyncProbeSets(none, finalStep);
}

// ---- Runtime context ----------------------------------------------------------------------------

void GiEngineManager::RecreateRuntime() {
  // PrepareSync may have called this with no context at all. The empty sets passed here then only
  // clear the records and maps and do not ask for a context in turn, which keeps the two functions
  // from calling each other endlessly.
  RemoveAllFromRuntime(false);
  if (runtime != nullptr) {
    runtime->Synchronize();
    runtime->StopWorkers();
    runtime->Destroy();
    runtime = nullptr;
  }
  ResetLightSet();
  // Stored before the pool is created, so that Update compares against the count this context was
  // really built with.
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
  // After a failed creation the records are empty and the runtime is null. A later synchronisation
  // that wants something tries again through PrepareSync.
  if (runtime == nullptr) return;
  destroyed_ = false;
  LogFormatted("GI: runtime context created with %d workers\n", workerCount);
  const GiSceneState scene = hooks_.readScene();
  float a, b, c;
  ReadSettingsValues(scene, &a, &b, &c);
  ApplySettings(a, b, c);
  // Refills the new context from the wanted sets. The records cannot serve for this, as they were
  // emptied when the old context was cleared.
  SyncSystems(wantedSystems, true);
  SyncProbeSets(wantedProbeSets, true);
}

// The outputs are taken from slots 1, 0 and 3, in that order. For values of 10, 20, 30 and 40, a
// becomes 20, b becomes 10 and c becomes 40. Without a holder all three take the default.
void GiEngineManager::ReadSettingsValues(const GiSceneState& scene, float* a, float* b, float* c) const {
  *a = scene.hasHolder ? scene.settings.values[1] : kGiSettingsDefault;
  *b = scene.hasHolder ? scene.settings.values[0] : kGiSettingsDefault;
  *c = scene.hasHolder ? scene.settings.values[3] : kGiSettingsDefault;
}

// The values are stored even when there is no context, and they serve as the reference for the
// comparison in PushSettings. With a context they are sent at once and a refresh is requested.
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
  // Exact float comparison is enough here, because both sides are copies of the same stored
  // settings and not computed values. The tests of changed and mode cause a push even when the
  // three values are equal but the other fields are not as ApplySettings left them.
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
  // The callback must not alter added while this loop walks its records. SyncProbeSets therefore
  // replaces its records only afterwards, with Assign.
  for (const GiKeyPairRecord& record : added.Records()) {
    if (wanted.Find(record.key) != nullptr) {
      kept.Add(record);
    } else {
      remove(record);
    }
  }
}
}  // namespace

// Finds the slice of probeOutput that one probe set writes. The descriptor gives the first index
// and the number of probe keys gives the length. The two results are written only when the whole
// slice fits; on false the caller skips the set.
bool GiEngineManager::PlaceProbeSet(const GiHashKey& dataKey, const GiProbeSetData& data, ProbeSetData* probes,
                                    float** first, int32_t* count) {
  if (probes == nullptr || data.shObject == nullptr || data.probeKeys == nullptr) return false;
  const int32_t index = probes->FindFirstProbe(GiHashOfKey(dataKey));
  // Not in this scene's descriptor: not an error, the set just has no probes here.
  if (index < 0) return false;
  const size_t keys = data.probeKeys->keys.size;
  // The end of the slice may equal the array size but not pass it. With 32 probes, a set of 20
  // that starts at 12 ends at 32 and fits, while a start at 13 would end at 33 and is refused.
  if (static_cast<size_t>(index) + keys > probeOutput.size) {
    const CoreString digits = GuidToHexString(dataKey.bytes);
    ENGINE_REPORT(kReportError, "GI: the probes of probe set %s lie outside the scene's probes", digits.CStr());
    return false;
  }
  *first = probeOutput[static_cast<size_t>(index)].coefficients;
  *count = static_cast<int32_t>(keys);
  return true;
}

// Answers whether there is anything to change, and on true the worker is idle. An empty wanted set
// does not start a context. Creating one already synchronises the stored wanted sets, so the
// comparison below is made against the records as they stand after that. Equality is judged by
// hash and size, without walking the records.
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

// Only the difference is applied: a system in both sets keeps its runtime object and its textures.
// Without a context no system can exist, so the records and both maps are emptied. A system that
// could not be created gets no record, so the sets still differ and the next call tries it again.
void GiEngineManager::SyncSystems(GiKeyPairSet& wanted, bool finalStep) {
  if (!PrepareSync(wanted, systemRecords)) {
    if (runtime == nullptr) {
      systemRecords.Clear();
      systemMap.clear();
      systemKeyMap.clear();
    }
    return;
  }
  DynamicArray<GiHashKey> added, gone;
  DynamicArray<GiKeyPairRecord> removed;
  added.tag = gone.tag = removed.tag = kGiTemporaryLabel;
  if (ComputeKeySetDifference(systemRecords, wanted, added, gone) != 0) {
    for (const GiHashKey& key : gone) {
      // The whole record is copied out, because ApplySystemChanges deletes it from systemRecords
      // and the unloading afterwards still needs its key.
      if (const GiKeyPairRecord* record = systemRecords.Find(key)) removed.PushBack(*record);
    }
    ApplySystemChanges(added, removed);
    // The systems left the runtime; only now may their data go.
    if (finalStep) UnloadSystemRecords(removed);
  }
  added.FreeStorage();
  gone.FreeStorage();
  removed.FreeStorage();
}

namespace {
void ReportKey(const char* what, const GiHashKey& key) {
  const CoreString digits = GuidToHexString(key.bytes);
  ENGINE_REPORT(kReportError, "GI: %s %s", what, digits.CStr());
}

}  // namespace

// Sends the shape to the runtime as a message. False, with a report naming the key, covers both a
// missing context and a message the runtime did not take.
bool GiEngineManager::SetRuntimeShape(const GiHashKey& key, uint32_t kind, const Matrix44& transform, float level,
                                      const float (&extent)[3]) {
  GiRuntimeShape shape;
  shape.record.transform = transform;
  shape.record.target = level;
  for (int axis = 0; axis < 3; ++axis) shape.record.extent[axis] = extent[axis];
  shape.key = key;
  shape.kind = kind;
  if (runtime != nullptr && runtime->PostShape(shape)) return true;
  ReportKey("the shape could not be sent to the runtime:", key);
  return false;
}

bool GiEngineManager::RemoveRuntimeShape(const GiHashKey& key) {
  if (runtime != nullptr && runtime->PostShapeRemoval(key)) return true;
  ReportKey("the shape's removal could not be sent to the runtime:", key);
  return false;
}

namespace {
// The id fills the first four bytes and the rest stay zero, so different ids give different keys.
// SetShape and RemoveShape must both build the key here, or a removal would not match its shape.
// The zeroing matters, since leftover bytes would make two keys of one id differ.
GiHashKey ShapeKey(int32_t id) {
  GiHashKey key{};
  std::memcpy(key.bytes, &id, sizeof id);
  return key;
}
}  // namespace

bool GiEngineManager::SetShape(int32_t id, int32_t kind, const float transform[16], float level,
                               const float extent[3]) {
  if (transform == nullptr || extent == nullptr) return false;
  Matrix44 matrix;
  // The sixteen floats are copied in their given order without transposing, so the caller must
  // supply them in the element order of Matrix44.
  std::memcpy(matrix.m, transform, sizeof matrix.m);
  const float size[3] = {extent[0], extent[1], extent[2]};
  // A negative kind is none the runtime has: it refuses it in its report.
  return SetRuntimeShape(ShapeKey(id), static_cast<uint32_t>(kind), matrix, level, size);
}

bool GiEngineManager::RemoveShape(int32_t id) { return RemoveRuntimeShape(ShapeKey(id)); }

// Keeps the array sorted and free of duplicates; a key already present counts as success. False
// means that the array could not grow, and it is then unchanged in order.
bool InsertSortedGiKey(DynamicArray<GiHashKey>& keys, const GiHashKey& key) {
  GiHashKey* at = std::lower_bound(keys.begin(), keys.end(), key, &GiHashKeyLess);
  if (at != keys.end() && *at == key) return true;
  // The position is saved as an index because PushBack may move the storage and leave the iterator
  // dangling. Inserting 4 into 2, 5, 9 gives index 1; after the append, 9 and 5 each move up one
  // place and 4 is written between 2 and 5.
  const size_t index = static_cast<size_t>(at - keys.begin());
  if (keys.PushBack(key) == nullptr) return false;
  for (size_t i = keys.size - 1; i > index; --i) keys[i] = keys[i - 1];
  keys[index] = key;
  return true;
}


// Requires an idle worker, which PrepareSync provides. Removals run before additions, so a runtime
// key that passes from old data to new data is free when the new system is added. A system that
// fails is reported and skipped, and the others continue.
void GiEngineManager::ApplySystemChanges(const DynamicArray<GiHashKey>& added,
                                         const DynamicArray<GiKeyPairRecord>& removed) {
  for (const GiKeyPairRecord& record : removed) {
    const GiHashKey runtimeKey = record.runtimeKey;
    auto found = systemMap.find(runtimeKey);
    // The runtime reads the array during the call only, so it lives here.
    GiRuntimeObject* current[1] = {
        found != systemMap.end() && found->second != nullptr
            ? static_cast<GiEngineSystem*>(found->second)->CurrentOutput()
            : nullptr};
    // The outputs and the cube map are released while the system is still there. The current
    // output is read from the system itself, so RemoveSystem has to come after these two calls.
    runtime->ReleaseSystemOutputs(current, 1);
    RemoveSystemCubeMap(record.key);
    runtime->RemoveSystem(runtimeKey, 0);
    systemKeyMap.erase(runtimeKey);
    systemMap.erase(runtimeKey);
    systemRecords.Remove(record.key);
  }
  const GiSceneState scene = added.size != 0 ? hooks_.readScene() : GiSceneState{};
  const int32_t colourSpace = GetColorSpaceSetting();
  for (const GiHashKey& dataKey : added) {
    GiSystemData* entry = dataStore.FindSystem(dataKey);
    if (entry == nullptr || entry->sgObject == nullptr) {
      ReportKey("no data for the added system", dataKey);
      continue;
    }
    const GiHashKey runtimeKey = entry->sgObject->key;
    GiSystem* system = runtime->CreateSystem(entry->iwObject, entry->blob, 1);
    if (system == nullptr) {
      ReportKey("the runtime could not create system", dataKey);
      continue;
    }
    // The runtime keys the system by its QXIW data; under another key than the scene geometry's it
    // could never be removed again and would outlive its data.
    if (system->key != runtimeKey) {
      runtime->DestroySystem(system);
      ReportKey("the QXIW data and the scene geometry name different keys in system", dataKey);
      continue;
    }
    if (!runtime->AddSystem(system)) {
      // It never was in the runtime: its key there may belong to another system.
      runtime->DestroySystem(system);
      ReportKey("the runtime did not accept system", dataKey);
      continue;
    }
    const int32_t width = static_cast<int32_t>(entry->sgObject->width);
    const int32_t height = static_cast<int32_t>(entry->sgObject->height);
    const LightingSystem* described =
        scene.description != nullptr ? GiFindSystemByDataKey(*scene.description, dataKey) : nullptr;
    // The edge in the texture record sets the row length. An edge of 256 gives rowBytes of 1024,
    // and the division by 4 further down turns that back into 256 texels for BindSystemSolve.
    // Without a record the row length is 0.
    const LightingBlock* texture =
        described != nullptr ? GiSystemTextureRecord(*scene.description, *described) : nullptr;
    // Texels of format 4 are four bytes.
    const int32_t rowBytes = texture != nullptr ? GiTextureRecordEdge(*texture) * 4 : 0;
    GiOutputDescriptorHolder* descriptors[2] = {nullptr, nullptr};
    void* realtimeTexels = nullptr;
    // Of the two textures, only the address of the first is kept, for the solve and the cube map
    // below.
    for (int32_t index = 0; index < 2; ++index) {
      void* first = PrepareOutputTexture(dataKey, system, index, width, height);
      if (index == 0) realtimeTexels = first;
      GiOutputDescriptor* descriptor = CreateGiOutputDescriptor(kGiOutputDescriptorKind, rowBytes, first, width,
                                                                height, colourSpace, kGiOutputTexelFormat, index);
      // Once wrapped, the descriptor belongs to its holder. If the wrapping fails, nobody else
      // holds it, and it is released on the spot.
      descriptors[index] = WrapGiOutputDescriptor(descriptor);
      if (descriptors[index] == nullptr && descriptor != nullptr) descriptor->Release();
    }
    // Both descriptors are needed for an output. If one is missing, the failure branch releases
    // the one that was made.
    GiRuntimeObject* output = descriptors[0] != nullptr && descriptors[1] != nullptr
                                  ? runtime->CreateSystemOutput(entry->sgObject, descriptors, kGiSystemOutputFlags)
                                  : nullptr;
    if (output == nullptr) {
      for (GiOutputDescriptorHolder* holder : descriptors) {
        if (holder != nullptr) holder->Release();
      }
      // No output will ever release what the preparation referenced.
      static_cast<GiEngineSystem*>(system)->AssignOutputSet(nullptr);
      ReportKey("the runtime could not create the outputs of system", dataKey);
    } else {
      runtime->AttachSystemOutput(system, output);
      // The cube map is bound only after the solve was, since it is given the same texels.
      if (BindSystemSolve(*entry, static_cast<GiEngineSystem*>(system), realtimeTexels, rowBytes / 4) &&
          entry->cubeMap != nullptr) {
        BindSystemCubeMap(*entry, dataKey, realtimeTexels, rowBytes);
      }
      // The worker may run the system already: the sky key goes as a command.
      if (!runtime->PostSystemSkyKey(runtimeKey, skyKey[0], skyKey[1])) {
        ReportKey("the sky key could not be sent to system", dataKey);
      }
      // Marks the new system as still needing its inputs. The list is kept by runtime key and
      // holds a key once, even if the system is added again before the list is worked off.
      InsertSortedGiKey(pendingInputSystems, runtimeKey);
    }
    // Recorded either way: the system is in the runtime, and only a record takes it out again.
    systemRecords.Add({dataKey, runtimeKey});
    // The records lead from data key to runtime key, systemMap from runtime key to system, and
    // systemKeyMap back to the data key. The removal loop above has to undo all three.
    systemMap[runtimeKey] = system;
    systemKeyMap[runtimeKey] = dataKey;
    destroyed_ = false;
  }
  if (added.size != 0 || removed.size != 0) runtime->RequestRefresh(-1);
}

// Follows the scheme of SyncSystems, with one difference: all probe sets write into slices of the
// single array probeOutput, so a change in the number of probes forces even the unchanged sets out
// and in again. A set that fails is left out of the records, and the next call tries it again.
void GiEngineManager::SyncProbeSets(GiKeyPairSet& wanted, bool finalStep) {
  if (!PrepareSync(wanted, probeSetRecords)) {
    if (runtime == nullptr) {
      probeSetRecords.Clear();
      probeSetMap.clear();
    }
    return;
  }
  GiKeyPairSet kept;
  DynamicArray<GiKeyPairRecord> removed;
  removed.tag = kGiTemporaryLabel;
  // Probe sets share systemKeyMap with the systems, so their entries have to be erased there as
  // well as in probeSetMap.
  RemoveUnwanted(probeSetRecords, wanted, kept, [this, &removed](const GiKeyPairRecord& record) {
    runtime->RemoveProbeSet(record.runtimeKey);
    probeSetMap.erase(record.runtimeKey);
    systemKeyMap.erase(record.runtimeKey);
    removed.PushBack(record);
  });
  if (finalStep) UnloadProbeSetRecords(removed);
  bool changed = removed.size != 0;
  removed.FreeStorage();
  // One record per probe of the scene; the worker writes them, so the array changes only here,
  // after the Synchronize above.
  const GiSceneState scene = hooks_.readScene();
  const int32_t probes = scene.probes != nullptr ? scene.probes->GetProbeCount() : 0;
  if (static_cast<size_t>(probes) != probeOutput.size) {
    // The sets still in the runtime write into the array that moves: they leave and are made again
    // in the new one below.
    for (const GiKeyPairRecord& record : kept.Records()) {
      runtime->RemoveProbeSet(record.runtimeKey);
      probeSetMap.erase(record.runtimeKey);
      systemKeyMap.erase(record.runtimeKey);
    }
    // With both sets empty, the loop below finds no record and makes every wanted set again. When
    // the scene goes from 100 to 120 probes, for instance, a set that stayed would still hold an
    // address in the old array.
    kept.Clear();
    probeSetRecords.Clear();
    if (scene.probes != nullptr) hooks_.attachProbeOutput(scene.probes, nullptr);
    if (!ResizeArrayElements(probeOutput, static_cast<size_t>(probes), kGiArrayLabel)) {
      ReportGi("GI: no memory for the probe output", kReportError);
      probeOutput.Clear();
    }
  }
  for (const GiKeyPairRecord& record : wanted.Records()) {
    if (probeSetRecords.Find(record.key) != nullptr) continue;
    // A set for which the store has no data is given the whole array. For the others PlaceProbeSet
    // narrows these two values to their own slice.
    float* first = probeOutput.size != 0 ? probeOutput[0].coefficients : nullptr;
    int32_t count = static_cast<int32_t>(probeOutput.size);
    // Probe data the store holds writes its own probes: the descriptor places them in the array.
    const GiProbeSetData* data = dataStore.FindProbeSet(record.key);
    if (data != nullptr && !PlaceProbeSet(record.key, *data, scene.probes, &first, &count)) continue;
    GiVolume* probeSet = runtime->CreateProbeSet(&record.runtimeKey, data != nullptr ? data->shObject : nullptr, count,
                                                 kGiProbeCoefficients, first);
    if (probeSet == nullptr) {
      ReportKey("the runtime could not create probe set", record.key);
      continue;
    }
    // Until the runtime accepts the set it is still held here, so a refusal has to release it.
    if (!runtime->AddProbeSet(probeSet)) {
      probeSet->Release();
      ReportKey("the runtime did not accept probe set", record.key);
      continue;
    }
    if (!runtime->PostProbeSetSkyKey(record.runtimeKey, skyKey[0], skyKey[1])) {
      ReportKey("the sky key could not be sent to probe set", record.key);
    }
    probeSetMap[record.runtimeKey] = probeSet;
    systemKeyMap[record.runtimeKey] = record.key;
    kept.Add(record);
    changed = true;
  }
  // The records now list exactly the sets that are in the runtime: the survivors and those made
  // above.
  probeSetRecords.Assign(kept);
  if (changed) runtime->RequestRefresh(-1);
  if (scene.probes != nullptr && probeOutput.size != 0) hooks_.attachProbeOutput(scene.probes, &probeOutput);
}

// ---- Output texture sets ------------------------------------------------------------------------

GiOutputTextureSet* GiEngineManager::CreateOutputTextureSet(const GiHashKey& key) {
  // There is one set per key, and a second request for the same key returns null instead of the
  // existing set. The map owns the set; systems only count references to it.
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

// Destroys the textures but not the set object, which the caller destructs and frees. False means
// that a system still references the set, and its textures are left untouched.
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
  // The keys are collected first, because erasing from the map inside this loop would invalidate
  // its iterator. A set under construction may not have its reference yet, so a zero count alone
  // is not enough to call it unused. If the list cannot grow, the remaining sets wait for the next
  // call.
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
  // Without a context there is nothing to step. Contexts are started by the reload and the
  // synchronisation, not by the frame.
  if (!scene.hasHolder || scene.settings.flagB == 0 || runtime == nullptr) return;
  // A changed worker share cannot be applied to a running pool here, so the whole context is built
  // anew with its systems and probe sets. This can fail, hence the second null test.
  if (ComputeGiWorkerCount(scene.hasHolder, scene.cpuUsage, processorCount) != workerCount) RecreateRuntime();
  if (runtime == nullptr) return;
  // While the worker is still on its last step the frame does nothing, and queued inputs stay
  // queued. A synchronous update goes on regardless, since it waits for the worker itself.
  if (runtime->IsBusy() && !synchronousUpdate) return;
  if (fullUpdate) MarkAllSystemsDirty();
  RebuildPendingInputs();
  SyncSky();
  SyncLights();
  if (!lightsReported_) {
    // Once: wait for the light commands just posted, so the count is what the worker's tables hold.
    runtime->Synchronize();
    GiScheduler* worker = runtime->LightWorker();
    LogFormatted("GI: the runtime holds %u lights after its first update\n",
                 worker != nullptr ? CountStoredLights(*worker) : 0u);
    lightsReported_ = true;
  }
  PushSettings(false);
  // Inputs are sent before the step so that this step can use them. The queue is emptied as a
  // whole: a system whose inputs could not be sent is reported and not kept for another try.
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

// Runs a single step in normal mode. In synchronous mode it repeats steps until no system reports
// pending work or the limit is reached.
void GiEngineManager::StepRuntime() {
  if (!synchronousUpdate) {
    runtime->Update();
    ++runtimeUpdateCount;
    return;
  }
  for (auto& entry : systemMap) runtime->SetRunToCompletion(entry.second, 1);
  // The count starts at 1 and is tested after the step, so with a limit of 50 exactly 50 updates
  // run before it gives up. With no systems, one update is enough.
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
      // The exchange reads and clears the flag in one atomic step. A change signalled just
      // afterwards sets the flag again and is picked up by the next collection, whereas a separate
      // read and write could erase it.
      if (set->changed[i].exchange(0) == 0) continue;
      outputChanged = true;
      if (set->textures[i] != 0) hooks_.applyTexture(set->textures[i]);
    }
  }
  for (auto& entry : probeSetMap) {
    int32_t stride = 0;
    // Null means that there is nothing new to take from this set since nothing was handed out for
    // it.
    const float* first = runtime->TakeProbeSetOutput(entry.first, &stride);
    if (first == nullptr) continue;
    probesChanged = true;
    if (probeSetSolveCount++ == 0) {
      // The first probe's record holds its coefficients per colour channel, a third of the stride each.
      const int32_t channel = stride / 3;
      // The stride counts floats per probe. At 27 floats the channels start at 0, 9 and 18, and
      // those three values are logged. The counter is shared by all probe sets, so only the first
      // result of the manager is reported.
      LogFormatted("GI: probe set %s solved: %d probes, the first's constant terms %.4f %.4f %.4f\n",
                   GuidToHexString(entry.first.bytes).CStr(), entry.second->probeCount, first[0], first[channel],
                   first[2 * channel]);
    }
  }
  CollectCubeMapFaces();
  if (outputChanged) ++outputChangeCount;
  // Runs after the loop over outputTextureMap, because it erases entries from that map.
  ReleaseUnusedOutputSets();
  if (outputChanged || probesChanged) {
    if (GiChangeListenerInterface* listener = GetGiChangeListenerInterface()) listener->OnGiOutputsChanged();
  }
  // The lighting-data event is raised for new probe values only; changed textures alone reach just
  // the listener above.
  if (probesChanged) GetEngineEventList(kEventListLightingDataChanged).InvokeAll();
}

// ---- Reload of the scene's GI data --------------------------------------------------------------

namespace {

// The records of all whose data key the store holds (its wanted set).
void KeepHeld(GiKeyPairSet& all, GiDataKeySet& held, GiKeyPairSet& out) {
  // The output is cleared before the input is read, so all and out must be different sets. The
  // same holds for KeepCreatable.
  out.Clear();
  for (const GiKeyPairRecord& record : all.Records()) {
    if (held.Find(record.key) != nullptr) out.Add(record);
  }
}

// The records whose system data the store holds with its scene geometry: a system without it
// cannot be created, and its load failure was reported already.
void KeepCreatable(GiKeyPairSet& all, GiDataStore& store, GiKeyPairSet& out) {
  out.Clear();
  for (const GiKeyPairRecord& record : all.Records()) {
    const GiSystemData* data = store.FindSystem(record.key);
    if (data != nullptr && data->sgObject != nullptr) out.Add(record);
  }
}

}  // namespace

// Loads only systems the store has no entry for, and carries on past failures. The caller need not
// stop on false, because ReloadLightingData filters out what cannot be created.
bool GiEngineManager::LoadMissingSystemData(const CoreString& folder, GiKeyPairSet& wanted) {
  bool all = true;
  for (const GiKeyPairRecord& record : wanted.Records()) {
    if (dataStore.FindSystem(record.key) != nullptr) continue;
    // All four run even after a failure, so every missing file is reported once.
    const bool iw = dataStore.LoadSystemIwObject(folder, record.key);
    const bool blob = dataStore.LoadSystemBlob(folder, record.key);
    const bool lightmap = dataStore.LoadSystemLightmapData(folder, record.key);
    const bool gather = dataStore.LoadSystemGatherObject(folder, record.key);
    // A refused cube map leaves the system without one; it was reported.
    if (dataStore.FindSystem(record.key) != nullptr) dataStore.LoadSystemCubeMap(folder, record.key);
    if (!(iw && blob && lightmap && gather)) {
      ReportKey("the data of a system could not be loaded:", record.key);
      all = false;
    }
  }
  return all;
}

// One failed file does not end the loop, so the remaining sets are still loaded. The result is
// true only if every wanted set is now held.
bool GiEngineManager::LoadMissingProbeSetData(const CoreString& folder, GiKeyPairSet& wanted) {
  bool all = true;
  for (const GiKeyPairRecord& record : wanted.Records()) {
    if (dataStore.FindProbeSet(record.key) == nullptr && !dataStore.LoadProbeSet(folder, record.key)) all = false;
  }
  return all;
}

void GiEngineManager::ResizeProbeOutput(int32_t probeCount) {
  // The worker writes the records in place.
  if (runtime != nullptr) runtime->Synchronize();
  // A negative count is taken as 0.
  const size_t count = probeCount > 0 ? static_cast<size_t>(probeCount) : 0;
  if (!ResizeArrayElements(probeOutput, count, kGiArrayLabel)) {
    ReportGi("GI: no memory for the probe output", kReportError);
    probeOutput.Clear();
    return;
  }
  // Every record is reset, including those that existed before, so that no probe keeps light from
  // the former contents.
  for (SphericalHarmonicsL2& record : probeOutput) record = SphericalHarmonicsL2{};
}

// Goes from data key to record, runtime key, system, output set and finally texture id. A miss at
// any step gives 0, which the table below treats as no texture.
GlobalObjectId GiEngineManager::FindSystemOutputTexture(const GiHashKey& dataKey, int32_t index) {
  const GiKeyPairRecord* record = systemRecords.Find(dataKey);
  if (record == nullptr || index < 0 || index >= GiOutputTextureSet::kTextures) return 0;
  auto found = systemMap.find(record->runtimeKey);
  if (found == systemMap.end() || found->second == nullptr) return 0;
  // Every system of the context is the engine's own kind.
  const GiOutputTextureSet* set = static_cast<GiEngineSystem*>(found->second)->OutputSet();
  return set != nullptr ? set->textures[index] : 0;
}

// Builds one row of three texture ids for each renderer entry, in the same order as the entries,
// so that row i belongs to renderer i. It must run after the systems were synchronised, because
// the ids come from their output sets. If memory runs out it returns before calling the hook, and
// the existing table stays in use.
void GiEngineManager::RebuildRendererLightmapTable(const LightingDataTable& description) {
  DynamicArray<RealtimeLightmapTextureIds> table;
  table.tag = kGiTemporaryLabel;
  if (!ResizeArrayElements(table, description.entries.size, kGiTemporaryLabel)) {
    ReportGi("GI: no memory for the realtime lightmap table", kReportError);
    return;
  }
  // Per system record: its renderers and, of them, its terrains, for the one line below.
  DynamicArray<int32_t> members, terrains;
  members.tag = terrains.tag = kGiTemporaryLabel;
  if (!ResizeArrayElements(members, description.systems.size, kGiTemporaryLabel) ||
      !ResizeArrayElements(terrains, description.systems.size, kGiTemporaryLabel)) {
    ReportGi("GI: no memory for the realtime lightmap table", kReportError);
    table.FreeStorage();
    return;
  }
  for (size_t s = 0; s < description.systems.size; ++s) members[s] = terrains[s] = 0;
  for (size_t i = 0; i < description.entries.size; ++i) {
    RealtimeLightmapTextureIds& row = table[i];
    const LightingSystem* system = GiRendererSystem(description, description.entries[i]);
    if (system != nullptr) {
      const size_t s = static_cast<size_t>(description.entries[i].systemIndex);
      ++members[s];
      if (FindTerrainById(static_cast<GlobalObjectId>(description.entries[i].objectId)) != nullptr) ++terrains[s];
    }
    const GiHashKey dataKey = system != nullptr ? GiSystemDataKey(*system) : GiHashKey{};
    for (int32_t k = 0; k < 3; ++k) row.ids[k] = FindSystemOutputTexture(dataKey, k);
    // The first texture decides whether the renderer counts as having a lightmap. The row is kept
    // even when it is empty, so the later rows do not shift.
    if (row.ids[0] == 0) {
      const GiHashKey runtimeKey = system != nullptr ? GiSystemRuntimeKey(*system) : GiHashKey{};
      const CoreString a = GuidToHexString(runtimeKey.bytes);
      const CoreString b = GuidToHexString(dataKey.bytes);
      ENGINE_REPORT(kReportWarning, "GI: a renderer of system %s (data %s) has no realtime lightmap", a.CStr(),
                    b.CStr());
    }
  }
  // The rows carry object ids at this point; SetEngineTextureTriples turns them into device
  // texture ids. The hook is optional.
  if (hooks_.setTextureTriples != nullptr) {
    hooks_.setTextureTriples(table.begin(), static_cast<int32_t>(table.size));
  }
  // What each system lights: a terrain in a system takes its light as the mesh renderers do.
  for (size_t s = 0; s < description.systems.size; ++s) {
    const CoreString key = GuidToHexString(GiSystemRuntimeKey(description.systems[s]).bytes);
    LogFormatted("GI: system %s lights %d renderers, %d of them terrains, from its output texture\n", key.CStr(),
                 members[s], terrains[s]);
  }
  members.FreeStorage();
  terrains.FreeStorage();
  table.FreeStorage();
}

// Moves the manager to the data in the given folder; a null or empty path repeats the load from
// the current one. The order is fixed: load what is missing, bring the runtime in line, and only
// then let the store drop what the scene no longer wants.
void GiEngineManager::ReloadLightingData(const char* path) {
  if (path != nullptr && path[0] != '\0') dataFolder = CoreString(path);
  if (runtime != nullptr) runtime->Synchronize();
  const GiSceneState scene = hooks_.readScene();
  GiKeyPairSet systems, probeSets;
  if (scene.description != nullptr) {
    GiCollectWantedSystems(*scene.description, systems);
    GiCollectWantedProbeSets(*scene.description, probeSets);
  }
  if (scene.probes != nullptr) scene.probes->RebuildRangeLookup();
  LoadMissingSystemData(dataFolder, systems);
  LoadMissingProbeSetData(dataFolder, probeSets);
  // A probe set's runtime key is the first 16 bytes of its probe data; only the sets whose data
  // loaded can be made.
  GiKeyPairSet keyedProbeSets, loadedProbeSets;
  // Two sets are built. With three wanted sets of which one failed to load, keyedProbeSets holds
  // all three, for the store and the comparison below, and loadedProbeSets holds two, for the
  // runtime.
  for (const GiKeyPairRecord& record : probeSets.Records()) {
    const GiProbeSetData* data = dataStore.FindProbeSet(record.key);
    const bool loaded = data != nullptr && data->shObject != nullptr;
    keyedProbeSets.Add({record.key, loaded ? data->shObject->key : GiHashKey{}});
    if (loaded) loadedProbeSets.Add({record.key, data->shObject->key});
  }
  const int32_t probeCount = scene.probes != nullptr ? scene.probes->GetProbeCount() : 0;
  if (static_cast<size_t>(probeCount) != probeOutput.size || keyedProbeSets.Hash() != dataStore.wantedProbeSets.Hash()) {
    if (scene.probes != nullptr) hooks_.attachProbeOutput(scene.probes, nullptr);
    // Every probe set in the runtime writes into the array: none may outlive its move (a new
    // count). They are made again at their places in the new array below; their data stays.
    if (probeSetRecords.Size() != 0 && static_cast<size_t>(probeCount) != probeOutput.size) {
      // The empty set takes the probe sets out of the runtime, and false keeps their data loaded
      // for the sets made again below.
      GiKeyPairSet none;
      SyncProbeSets(none, false);
    }
    ResizeProbeOutput(probeCount);
  }
  // A scene that wants nothing does not start a runtime (nor its worker threads).
  const bool wanted = systems.Size() != 0 || keyedProbeSets.Size() != 0;
  // The members wantedSystems and wantedProbeSets still describe the state before this reload, and
  // a new context is first filled from them. The two synchronisations below then bring it to the
  // new scene.
  if (runtime == nullptr && wanted) RecreateRuntime();
  GiKeyPairSet creatable;
  KeepCreatable(systems, dataStore, creatable);
  SyncSystems(creatable, true);
  SyncProbeSets(loadedProbeSets, true);
  // The runtime has let go of what left; now the store follows the scene.
  dataStore.MergeLoadedKeys();
  dataStore.RetainSystems(systems);
  dataStore.RetainProbeSets(keyedProbeSets);
  // The wanted members are set to what the scene asks for and the store really holds.
  // RecreateRuntime uses them later to refill a new context without another reload.
  KeepHeld(systems, dataStore.wantedSystems, wantedSystems);
  KeepHeld(keyedProbeSets, dataStore.wantedProbeSets, wantedProbeSets);
  // Still null at this point only if no context could be created above, so this is another
  // attempt, now with the new wanted sets.
  if (runtime == nullptr && wanted) RecreateRuntime();
  SyncSystems(wantedSystems, true);
  SyncProbeSets(wantedProbeSets, true);
  if (scene.probes != nullptr && probeOutput.size != 0) hooks_.attachProbeOutput(scene.probes, &probeOutput);
  if (scene.hasHolder && scene.settings.IsEnabled()) {
    MarkAllSystemsDirty();
    for (uint8_t& byte : lastSkyKey.bytes) byte = 0xFF;
  }
  // Comes last because the table reads the texture ids of the systems that were just created.
  if (scene.description != nullptr) RebuildRendererLightmapTable(*scene.description);
  LogFormatted("GI: %s: %d systems, %d probe sets\n", dataFolder.CStr(), static_cast<int32_t>(systemRecords.Size()),
               static_cast<int32_t>(probeSetRecords.Size()));
}

void GiEngineManager::ReloadLightingDataForScene(int32_t sceneHandle) {
  // Without the hook, or for a scene with no known folder, the call returns quietly and the data
  // loaded so far stays in place.
  if (hooks_.sceneDataFolder == nullptr) return;
  const CoreString folder = hooks_.sceneDataFolder(sceneHandle);
  if (folder.Empty()) return;
  // Through the virtual operation, as every caller of the interface does.
  GiModuleInterface& self = *this;
  self.ReloadLightingData(folder.CStr());
}
