// GiEngineManager: the engine's one GI manager (the runtime's own front object is already called
// GiManager, hence the name). It owns the runtime context, mirrors the scene's GI settings, systems
// and probe sets into it, steps it once a frame from frame slot 74 and collects what it produced:
// lightmap texels in output textures (uploaded when their changed bytes are set) and probe
// coefficients in probeOutput, which the scene's probe set reads.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/spherical_harmonics.h"
#include "foundation/text/core_string.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_key_set.h"
#include "gi/integration/gi_system_queries.h"
#include "gi/integration/store/gi_data_store.h"
#include "objects/interfaces/gi_module_interface.h"
#include "render/lighting/lighting_data/lighting_data_holder.h"
#include "graphics/pixel_formats/color_types.h"

class Light;
class Texture2D;
class ProbeSetData;
class LightingDataTable;
struct RealtimeLightmapTextureIds;
struct GiLightFalloffTable;
class GiEngineCubeMap;

// What the manager reads of the scene each time it looks: the lighting data holder's settings block
// and CPU usage, and the scene's probe set.
struct GiSceneState {
  bool hasHolder = false;
  LightingDataSettings settings{};
  int32_t cpuUsage = 0;
  ProbeSetData* probes = nullptr;
  // The scene's GI description (the holder's lighting data table), null without a holder.
  LightingDataTable* description = nullptr;
};

// The engine services the manager calls; the defaults reach the scene, the object table and
// CreateGiRuntimeContext. Tests put doubles in their place.
struct GiEngineHooks {
  GiSceneState (*readScene)();
  GiEngineContext* (*createContext)(const GiManagerSettings& params);
  // Resolves the id (object table, then loading) and uploads the texture; false when nothing resolves.
  bool (*applyTexture)(GlobalObjectId id);
  // Resolves the id and destroys the object at once; nothing for 0 or an id that resolves to nothing.
  void (*destroyObject)(GlobalObjectId id);
  void (*attachProbeOutput)(ProbeSetData* probes, const DynamicArray<SphericalHarmonicsL2>* output);
  int (*processorCount)();
  // Hands the holder its realtime lightmap table (three texture ids per renderer).
  bool (*setTextureTriples)(const RealtimeLightmapTextureIds* triples, int32_t count) = nullptr;
  // The scene's GI data folder; empty when the handle names no scene.
  CoreString (*sceneDataFolder)(int32_t sceneHandle) = nullptr;
  // A new square output texture of edge texels for the output kind, under the name; 0 when it
  // cannot be made.
  GlobalObjectId (*createOutputTexture)(int32_t edge, int32_t kind, const char* name) = nullptr;
  // The pixel memory of the output texture, with its bytes per pixel and row bytes, pinned: it stays
  // in place (no copy on write, no re-allocation) while the runtime writes into it. Null when the id
  // resolves to no texture.
  uint8_t* (*pinOutputTexture)(GlobalObjectId id, int32_t* bytesPerPixel, int32_t* rowBytes) = nullptr;
  // A new cube texture of faceSize texels an edge (four 8-bit channels, point filtered, one level),
  // every pixel zero, uploaded once and made the global shader texture the materials of a GI cube
  // map read (kGiCubeMapProperty); 0 when it cannot be made.
  GlobalObjectId (*createCubeMapTexture)(int32_t faceSize, const char* name) = nullptr;
  // The pixel memory of face f of that texture (faceSize^2 four-byte texels, rows from the top),
  // pinned as an output texture's; null when the id resolves to no cube texture.
  uint8_t* (*pinCubeMapFace)(GlobalObjectId id, int32_t face) = nullptr;
  // Takes the texture out of the global shader texture (when it is the one there) and destroys it.
  void (*destroyCubeMapTexture)(GlobalObjectId id) = nullptr;
};
// Inserts the key into the sorted key list unless it holds it; false without memory.
bool InsertSortedGiKey(DynamicArray<GiHashKey>& keys, const GiHashKey& key);
// The GI data folder of a scene path: its folder, "GI", then the file name without its extension
// ("Assets/Main.scene" keeps its data in "Assets/GI/Main").
CoreString GiDataFolderOfScenePath(const CoreString& scenePath);
GiEngineHooks GiDefaultEngineHooks();

// The worker count for a CPU-usage percentage on a machine of processors.
int32_t ComputeGiWorkerCount(bool hasHolder, int32_t cpuUsage, int32_t processors);

using GiKeyPairSet = GiKeySet<GiKeyPairRecord>;

class GiEngineManager : public GiModuleInterface {
 public:
  explicit GiEngineManager(const GiEngineHooks& hooks = GiDefaultEngineHooks());
  ~GiEngineManager() override;
  GiEngineManager(const GiEngineManager&) = delete;
  GiEngineManager& operator=(const GiEngineManager&) = delete;

  void SetRendererEmission(Object* renderer, const float colour[4]) override;
  // The same for the renderer of the instance id: false when it has no record, system data or
  // gather, else its system queued for this frame's input hand-over.
  bool SetRendererEmissionOf(int32_t instanceId, const float colour[4]);
  void MarkRendererDirty(int32_t instanceId) override;
  void ReloadLightingData(const char* path) override;
  void OnRendererLightingChanged(Object* renderer) override;
  void MarkAllSystemsDirty() override;
  void ReloadLightingDataForScene(int32_t sceneHandle) override;
  bool GetFullUpdate() const override { return fullUpdate; }
  void SetFullUpdate(bool on) override { fullUpdate = on; }
  void RefreshEnvironment() override { ForceSkyRefresh(); }
  void ResetSystems() override;
  void ShowDebugView() override;
  void PauseDebugView() override;
  void HideDebugView() override;
  bool IsDebugViewShown() override;
  bool IsDebugViewPaused() override;
  int32_t GetDebugViewKind() override;
  void SetDebugViewKind(int32_t kind) override;
  void SelectDebugViewRelative(int32_t offset) override;
  void StepDebugViewToNextSystem(int32_t count) override;

  // Detaches the probe output, clears everything out of the runtime and destroys the context.
  void Destroy();
  void Update();
  void RecreateRuntime();
  void Clear();
  void RemoveAllFromRuntime(bool finalStep);
  void PushSettings(bool force);
  void ResetLightSet();
  // Destroys the set's textures; refused (reported) while it is referenced.
  bool DestroyOutputTextureSet(GiOutputTextureSet* set);
  int32_t ComputeWorkerCount() const;

  // The runtime synchronisation of the wanted systems and probe sets: what is wanted and missing is
  // created and added, what is present and no longer wanted removed.
  void SyncSystems(GiKeyPairSet& wanted, bool finalStep);
  void SyncProbeSets(GiKeyPairSet& wanted, bool finalStep);
  // The runtime side of a change set: each removed record's current output released and its system
  // removed; each added data key's system created over its stored data, added, given its two
  // outputs, its sky key (posted) and a place in pendingInputSystems. Every failure is reported
  // naming the data key and skipped.
  void ApplySystemChanges(const DynamicArray<GiHashKey>& added, const DynamicArray<GiKeyPairRecord>& removed);
  // The address of the system's first texel in the texture that output index (1, any other value
  // 0) is written into, with the system's output set (shared by every system of the description's
  // texture record) assigned; its textures are made when missing, and index 1 also writes the
  // system's precomputed image into texture 2. 0, the output set cleared, without a record.
  void* PrepareOutputTexture(const GiHashKey& dataKey, GiSystem* system, int32_t index, int32_t width, int32_t height);
  // Makes the system's solve write its realtime texels (rows of pitch texels from texels) from its
  // blob when that is a transfer over the system's size reading its word and pair outputs; a blob
  // that claims to be one and fails the check is reported, any other leaves the system unsolved.
  // Waits for the worker first. False when the system is not solved.
  bool BindSystemSolve(GiSystemData& entry, GiEngineSystem* system, void* texels, int32_t pitch);
  // The system's cube map, when its data holds one: a cube texture for its faces and a runtime cube
  // map whose items of the system's key sample its realtime lightmap (texels, rows rowBytes apart).
  // False (reported, the system goes on without it) when a part cannot be had.
  bool BindSystemCubeMap(const GiSystemData& entry, const GiHashKey& dataKey, void* texels, int32_t rowBytes);
  // Takes the system's cube map out of the runtime and destroys its texture; nothing without one.
  void RemoveSystemCubeMap(const GiHashKey& dataKey);
  // Uploads the faces of every cube map whose pass wrote them since the last call.
  void CollectCubeMapFaces();
  void LogCubeMapPasses();
  // Loads the data of every wanted key the store does not hold; a system whose data does not load
  // is reported naming its key. False when any failed.
  bool LoadMissingSystemData(const CoreString& folder, GiKeyPairSet& wanted);
  bool LoadMissingProbeSetData(const CoreString& folder, GiKeyPairSet& wanted);
  // Synchronize, then probeCount records of zeros.
  void ResizeProbeOutput(int32_t probeCount);
  // The texture the runtime writes output index (0 to 2) of the system of data key into; 0 when none.
  GlobalObjectId FindSystemOutputTexture(const GiHashKey& dataKey, int32_t index);
  // Three texture ids per renderer of the description, handed to the holder.
  void RebuildRendererLightmapTable(const LightingDataTable& description);
  // The folder of the last reload (the one an empty path reloads).
  CoreString dataFolder;
  // A new output texture set under key (label 79), empty and unreferenced; null without memory or
  // when the key has one.
  GiOutputTextureSet* CreateOutputTextureSet(const GiHashKey& key);

  // Every system of the renderer's grid cells that the rectangle (x, y, width, height in the
  // renderer's unit lightmap space) touches into pendingInputSystems; a renderer without a grid is
  // marked whole.
  void MarkRendererRegionDirty(int32_t instanceId, const float rectangle[4]) override;
  // Builds the inputs of every pending system (queued for sending when they built) and empties the
  // pending list.
  void RebuildPendingInputs();
  // The system's albedo and emission images rendered (emission zeros when not included; the second
  // mode adds baked emission) and gathered into its word and pair outputs.
  bool BuildSystemInputs(const GiHashKey& systemKey, bool includeEmission, bool secondEmissionMode);
  // The renderer's inputs overridden with the colour and the pair output gathered again.
  bool UpdateRendererEmission(const GiHashKey& gatherKey, GiSystemData& entry, const float colour[4]);
  // The stored data of a runtime system key, or null.
  GiSystemData* FindInputEntry(const GiHashKey& systemKey);
  // The sky handed to the runtime when its key changed since the last hand-over.
  void SyncSky();
  // The lights the scene offers (by the GI light mask) against lightSet: the changes applied.
  void SyncLights();
  // Logs, for every system the runtime lights, the mean direct light its elements took from the
  // runtime's lights and how many transfer solves have read it. Waits for the worker first.
  void LogSystemLighting();
  // Logs how many of the manager's systems had their output changed by a solve, and how many again
  // after their first one (what later inputs, lights and emission did to them). Waits for the
  // worker first.
  void LogLaterOutputChanges();
  // Each removed light taken out of the runtime and lightSet; each added one recorded and handed over.
  void ApplyLightChanges(const DynamicArray<GiLightSetRecord>& added, const DynamicArray<GiLightSetRecord>& removed);
  // The gather overrides applied and the two outputs posted to the system; false when something is
  // missing or the post found no room.
  bool SendSystemInputs(const GiHashKey& key);

  // Every word of lastSkyKey all ones, so the next sky hand-over sends the sky whatever it is; -1.
  int32_t ForceSkyRefresh();
  // A shape of the runtime (kind, shape-to-world transform, level 0 to 1 of the light let through,
  // and its extent: a sphere's radius, a box's edge lengths) under its key, stamped onto every
  // system's points and every cube map from the next update; false (reported) without a runtime or
  // when the post found no room. RemoveShape takes it away.
  bool SetRuntimeShape(const GiHashKey& key, uint32_t kind, const Matrix44& transform, float level,
                       const float (&extent)[3]);
  bool RemoveRuntimeShape(const GiHashKey& key);
  // The module interface's shapes: the id is the shape's key.
  bool SetShape(int32_t id, int32_t kind, const float transform[16], float level, const float extent[3]) override;
  bool RemoveShape(int32_t id) override;
  // The falloff table handed to the runtime, made on first call: 0, 0, the engine's light curve at
  // the squares of kGiFalloffSampleDistances, 1.
  GiLightFalloffTable* GetLightFalloffTable();
  // Frees the lazily built buffers of every system's data.
  void ReleaseAllSystemOutputBuffers();
  // For each record: Synchronize, then unload its data from the store.
  void UnloadSystemRecords(const DynamicArray<GiKeyPairRecord>& records);
  void UnloadProbeSetRecords(const DynamicArray<GiKeyPairRecord>& records);
  // The base key extended with the kind; kinds 1 and 2 also follow inputBatchCount, kinds 3, 4 and 7
  // outputChangeCount.
  GiHashKey DeriveKeyForKind(const GiHashKey& base, int32_t kind) const;

  // --- Queries of a system's data by its runtime key (kinds of gi_system_queries.h) ---
  // The system's data key; the zero key when the manager does not map the system.
  GiHashKey GetDataKey(const GiHashKey& systemKey) const;
  // The point count of the system's QXIW data; -1 without the system or its QXIW object.
  int32_t GetPointCount(const GiHashKey& systemKey);
  // The size of the kind's image (input size, output size or the point image); false (0 x 0) when
  // the kind is unknown or the system lacks what it needs.
  bool GetQueryImageDimensions(const GiHashKey& systemKey, int32_t kind, int32_t* width, int32_t* height);
  // The input images (kinds 1, 2) or the point colours (kind 7, the rest zero) as RGBA8; false for
  // other kinds, a missing image or a buffer of fewer texels than the image.
  bool ReadQueryImage(const GiHashKey& systemKey, int32_t kind, ColorRGBA32* texels, int32_t texelCount);
  // Every point of the system's list with the colour the worker's instance query lit it with. The
  // query is posted and waited for; false (nothing freed) when it could not be posted or left no
  // answer.
  bool QueryPoints(const GiHashKey& systemKey, DynamicArray<GiQueryPointRecord>& points);
  // A new output texture showing the kind's image of the system (a renderer's grid of systems
  // shown whole); null when the system is not in the scene description or the image cannot be had.
  Texture2D* BuildPreviewTexture(const GiHashKey& systemKey, int32_t kind);

  bool synchronousUpdate = false;
  // While set, every update rebuilds the inputs of every system.
  bool fullUpdate = false;
  DynamicArray<GiHashKey> pendingInputSystems;
  DynamicArray<GiHashKey> inputUpdateQueue;
  uint32_t inputBatchCount = 0;
  uint32_t outputChangeCount = 0;
  // Probe-set solves collected (updated flags taken).
  uint32_t probeSetSolveCount = 0;
  // The data store's wanted systems and probe sets ({data-object key, runtime key}).
  GiKeyPairSet wantedSystems;
  GiKeyPairSet wantedProbeSets;
  int32_t workerCount = 1;
  GiEngineContext* runtime = nullptr;
  GiDataStore dataStore;
  GiLightFalloffTable* lightFalloffTable = nullptr;
  GiRuntimeSettings settings;
  std::map<GiHashKey, GiHashKey, bool (*)(const GiHashKey&, const GiHashKey&)> systemKeyMap{&GiHashKeyLess};
  std::map<GiHashKey, GiSystem*, bool (*)(const GiHashKey&, const GiHashKey&)> systemMap{&GiHashKeyLess};
  std::map<GiHashKey, GiOutputTextureSet*, bool (*)(const GiHashKey&, const GiHashKey&)> outputTextureMap{
      &GiHashKeyLess};
  // The systems' cube maps by the systems' data keys (the runtime owns them), and the face uploads.
  std::map<GiHashKey, GiEngineCubeMap*, bool (*)(const GiHashKey&, const GiHashKey&)> cubeMapMap{&GiHashKeyLess};
  uint32_t cubeMapUploadCount = 0;
  // The lights the runtime was told about.
  GiKeySet<GiLightSetRecord> lightSet;
  std::map<GiHashKey, GiVolume*, bool (*)(const GiHashKey&, const GiHashKey&)> probeSetMap{&GiHashKeyLess};
  DynamicArray<SphericalHarmonicsL2> probeOutput;
  GiKeyPairSet systemRecords;
  GiKeyPairSet probeSetRecords;
  GiHashKey lastSkyKey;
  int32_t skyFaceSize = 8;
  void* skyBuffer = nullptr;
  uint32_t skyBufferBytes = 0;
  uint64_t skyKey[2] = {0, 8};
  uint64_t runtimeUpdateCount = 0;
  int32_t processorCount = 0;
  // Frames whose synchronous stepping hit the step limit.
  uint32_t synchronousLimitCount = 0;

 private:
  // The mosaic of a renderer's grid of systems (from firstSystem, columns x rows cells of w x h):
  // each cell's image of the kind at its place; false when any cell cannot be read or placed.
  bool BuildPreviewMosaic(const LightingDataTable& table, int32_t firstSystem, int32_t columns, int32_t rows,
                          int32_t kind, int32_t w, int32_t h, DynamicArray<ColorRGBA32>& mosaic);
  void ReadSettingsValues(const GiSceneState& scene, float* a, float* b, float* c) const;
  void ApplySettings(float a, float b, float c);
  // The common head of both synchronisations: a context made when something is wanted, the hash
  // short cut, the Synchronize. False when there is nothing (more) to do.
  bool PrepareSync(GiKeyPairSet& wanted, GiKeyPairSet& added);
  // Where a stored probe set writes: its first record in probeOutput by the scene's descriptor and
  // its key list's probe count. False when the descriptor does not hold it (no report) or its
  // probes would not fit the array (reported).
  bool PlaceProbeSet(const GiHashKey& dataKey, const GiProbeSetData& data, ProbeSetData* probes, float** first,
                     int32_t* count);
  void StepRuntime();
  // Steps 10 to 13 of the update.
  void CollectOutputs();
  void ReleaseUnusedOutputSets();
  GiEngineHooks hooks_;
  // SyncLights' scratch, kept from frame to frame so that an unchanged scene allocates nothing.
  DynamicArray<Light*> sceneLights_;
  GiKeySet<GiLightSetRecord> wantedLights_;
  // The records of the last synchronisation in collection order, and lightSet's hash after it.
  DynamicArray<GiLightSetRecord> collectedLights_;
  GiHashKey syncedLightSetHash_;
  // The light count of the first update that reached the lights was logged.
  bool lightsReported_ = false;
  // Destroy ran and nothing was added since: the destructor has nothing left to do.
  bool destroyed_ = false;
};
