// LightingDataHolder (class 157): the per-scene manager of global slot 26 that carries a scene's
// baked lighting: the lightmaps as pairs of texture references, the lightmap mode (in the shared
// state the render pipeline reads), the scene's probe set, the settings block, the global
// illumination look-up table and one share setting. Additively loaded scenes append their
// lightmaps and tables to the active holder, shifting their renderers' lightmap indices; unloading
// cuts them out again and shifts later renderers back.
//
// The stored table keeps these records: a renderer entry (48 bytes: the renderer reference, the
// scale-offset, the system index, the key) is a LightingEntry; a system (52: first entry, entry
// count, lightmap entry index, two further words, two keys) is a LightingSystem whose first two
// carried words are the further words; a key (16) is a hash; a lightmap entry (24: a word, a key, a
// system index) is a LightingBlock holding the word in carried[0], the key's bytes in carried[1..4]
// and the system index; a link (12: system index and two words) is a TiledSystemRef.
#pragma once

#include <cstdint>

#include "objects/core/manager_object.h"
#include "objects/core/object_ids.h"
#include "render/lighting/lighting_data/lighting_data_holder.h"
#include "render/lighting/lighting_data/lighting_data_table.h"
#include "foundation/math/vector_math.h"
#include "render/lighting/lighting_data/lightmap_shared_state.h"

class ProbeSetData;
class SceneRecord;

constexpr ClassId kClassIdLightingDataHolder = 157;
constexpr int32_t kLightingDataHolderSlot = 26;
// Lightmap indices 0xFFFE and 0xFFFF are markers, so at most 65533 pairs are addressable.
constexpr int32_t kMaximumLightmapPairs = 0xFFFD;
constexpr uint16_t kFirstMarkerLightmapIndex = 0xFFFE;
constexpr int32_t kDefaultLightingShare = 25;

struct LightmapPair {
  GlobalObjectId color;
  GlobalObjectId direction;
};

struct LightmapSceneRange {
  const SceneRecord* scene;
  int32_t first;
  int32_t count;
};

// What a removal moved: every index at or above first moved by shift; (-1, 0) when nothing moved.
struct LightmapShift {
  int32_t first;
  int32_t shift;
};

class LightingDataHolder : public PerSceneManager {
 public:
  static constexpr int16_t kTransferVersion = 7;

  LightingDataHolder(MemoryTag memoryTag, int32_t creationMode);
  ~LightingDataHolder() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static TypeInfo typeInfo;

  // Created when missing; null only without memory.
  LightmapSharedState* GetSharedState();
  // GetSharedState with a count for the caller, who releases it.
  LightmapSharedState* AcquireSharedState();
  // Gives the holder a state of its own when a reader holds the current one. False without memory.
  bool UnshareSharedState();
  bool RebuildSharedTextureIds();
  bool SetRealtimeTextureTriples(const RealtimeLightmapTextureIds* triples, int32_t count);
  bool SetLightmapMode(int32_t mode);
  int32_t GetLightmapMode() const { return state_ != nullptr ? state_->mode : 1; }

  bool SetLightmapPairs(const LightmapPair* pairs, int32_t count);
  const DynamicArray<LightmapPair>& GetLightmapPairs() const { return pairs_; }
  const DynamicArray<LightmapSceneRange>& GetPairSceneRanges() const { return pairRanges_; }
  void SetProbeData(const Object* probes);
  // The content tools name the probe set by the id it is stored under.
  void SetProbeDataId(GlobalObjectId probes) { probeData_ = probes; }
  GlobalObjectId GetProbeDataId() const { return probeData_; }
  ProbeSetData* GetProbeSetData() const;
  bool HasProbePositions() const;
  bool HasProbeTetrahedra() const;

  LightingDataTable& GetGiSceneData() { return table_; }
  LightingDataSettings& GetSettings() { return settings_; }
  int32_t GetShareSetting() const { return share_; }
  // How shaders decode the lightmaps: from the first pair's colour map when it resolves (its
  // colour-space flag counts only in linear colour space), else the vector of an unbound texture.
  Float4 GetLightmapDecodeVector() const;
  // The decode vector of constant (not sampled) lighting values; the holder's data is not read.
  static Float4 GetConstantDecodeVector();

  // False (reported, nothing changed) when the pairs would pass 65533 or without memory.
  bool AppendScenePairs(const SceneRecord* scene, const LightmapPair* pairs, int32_t count);
  LightmapShift RemoveScenePairs(const SceneRecord* scene);
  // A loaded scene's holder merged into this active one: its renderers shifted past this holder's
  // lightmaps, its pairs and table appended. The capacity is tested before anything moves.
  bool MergeLoadedScene(const SceneRecord* scene, const GlobalObjectId* loaded, int32_t loadedCount);
  // The scene's lightmaps and table cut out, and every later renderer shifted back.
  void RemoveScene(const SceneRecord* scene);
  // This holder's table and settings become the ones textures and renderers reach.
  void Register();
  // The pair scene ranges become the one range (scene, 0, pair count), or none without pairs.
  bool ResetPairSceneRange(const SceneRecord* scene);
  // Copies of other's probe set, lightmaps with their scene ranges and table; then the texture ids
  // and other's realtime ids. The settings, share setting and lightmap mode stay.
  bool TakeLightingDataOf(LightingDataHolder& other);

 private:
  LightmapSharedState* state_ = nullptr;
  GlobalObjectId probeData_ = 0;
  DynamicArray<LightmapPair> pairs_;
  DynamicArray<LightmapSceneRange> pairRanges_;
  LightingDataSettings settings_;
  LightingDataTable table_;
  int32_t share_ = kDefaultLightingShare;
  LightingDataHolderRecords records_;
};

bool DefineLightingDataHolderClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineLightingDataHolderClass();
// The active holder (global slot 26), or null.
LightingDataHolder* GetActiveLightingDataHolder();
// The part of workCount the share setting gives the lighting work: at least 1 and at most the count.
// Without an active holder the setting counts as the default.
int32_t ComputeLightingShareCount(int32_t workCount);
int32_t ComputeLightingShareCount(int32_t workCount, int32_t shareSetting);
// The probe set of the active holder, or null.
ProbeSetData* GetSceneProbeSetData();

// Every live renderer outside asset files: a baked index at or above firstBaked and below 0xFFFE
// moves by bakedShift (mod 65536), the realtime index likewise.
void ShiftRendererLightmapIndices(int32_t firstBaked, int32_t bakedShift, int32_t firstRealtime,
                                  int32_t realtimeShift);

// Adds the scene callbacks (scene loaded, scene unloading, active scene changed); once at start-up.
void SubscribeLightingDataSceneCallbacks();
void UnsubscribeLightingDataSceneCallbacks();
