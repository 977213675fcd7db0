/*
 * Holds the lightmap pairs, the realtime lighting table and the probe reference of the loaded
 * scenes, and keeps renderer indices in step with them. RebuildSharedTextureIds turns the pairs'
 * object ids into texture ids in a reference-counted state, which is cloned before a write while
 * others hold it. MergeLoadedScene moves the new renderers' indices past the data already here,
 * then appends; RemoveScene closes the gap and moves later indices back. pairRanges_ tells which
 * scene owns which run of pairs, in ascending order, and removal depends on that order.
 */
#include "render/lighting/lighting_data/lighting_data_holder_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture.h"
#include "render/textures/texture_usage_vectors.h"

TypeInfo LightingDataHolder::typeInfo;

namespace {

constexpr uint32_t kLightmapIndexMask = 0xFFFF;

// A baked or realtime index moved by shift (mod 65536) when it is at least first and no marker.
uint16_t ShiftedIndex(uint16_t index, int32_t first, int32_t shift) {
  if (shift == 0 || index >= kFirstMarkerLightmapIndex || index < first) return index;
  // The unsigned sum wraps, so a negative shift works: index 6 with shift -2 gives 4 after the
  // mask.
  return static_cast<uint16_t>((static_cast<uint32_t>(index) + static_cast<uint32_t>(shift)) & kLightmapIndexMask);
}

Renderer* AsRenderer(Object* object) {
  if (object == nullptr || !IsA(object, &Renderer::typeInfo)) return nullptr;
  return static_cast<Renderer*>(object);
}

// Looks for a live object first and loads from file only when there is none. Id 0, a failed load
// or an object that is no texture gives the default 2D texture id, so a pair's entry is filled in
// any case.
TextureId TextureIdOfReference(GlobalObjectId id) {
  Object* object = nullptr;
  if (id != 0) {
    object = FindRegisteredObjectById(id);
    if (object == nullptr) object = LoadObjectFromFile(id);
  }
  if (object != nullptr && IsA(object, &Texture::typeInfo)) return static_cast<Texture*>(object)->GetUnscaledTextureId();
  return GetDefaultTextureIdForDimension(kTextureDimension2D);
}

// Replaces the contents of to with raw bytes, so T must be trivially copyable. A failed
// reservation returns before size changes; with count 0, from is not read and may be null.
template <class T>
bool CopyInto(DynamicArray<T>& to, const T* from, size_t count) {
  if (!to.ReserveElements(count)) return false;
  if (count != 0) std::memcpy(static_cast<void*>(to.data), from, count * sizeof(T));
  to.size = count;
  return true;
}

}  // namespace

LightingDataHolder::LightingDataHolder(MemoryTag memoryTag, int32_t creationMode)
    : PerSceneManager(memoryTag, creationMode) {
  pairs_.tag = kMemoryTagLightingData;
  pairRanges_.tag = kMemoryTagLightingData;
  settings_.Init();
  // The records point at members of this object, so it must stay at its address while they are
  // registered.
  records_ = {&table_, &settings_};
  state_ = LightmapSharedState::Create(1);
}

LightingDataHolder::~LightingDataHolder() {
  // Another holder may have registered since, so only this one's own registration is withdrawn.
  if (GetLightingDataTable() == &table_) SetLightingDataHolderRecords(nullptr);
  // Released, not deleted: whoever took a reference through AcquireSharedState may still be using
  // the state.
  if (state_ != nullptr) state_->Release();
  pairRanges_.FreeStorage();
  pairs_.FreeStorage();
}

Object* LightingDataHolder::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(LightingDataHolder), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) LightingDataHolder(memoryTag, creationMode);
}

bool DefineLightingDataHolderClass() {
  return DefineCoreClass(kClassIdLightingDataHolder,
                         {&LightingDataHolder::typeInfo, &LightingDataHolder::Create,
                          static_cast<int32_t>(sizeof(LightingDataHolder)), nullptr, nullptr, nullptr});
}

void UndefineLightingDataHolderClass() { UndefineCoreClass(kClassIdLightingDataHolder); }

void LightingDataHolder::ResetToDefaults() {
  share_ = kDefaultLightingShare;
  settings_.Init();
}

void LightingDataHolder::CompleteSetup(int32_t mode) {
  PerSceneManager::CompleteSetup(mode);
  RebuildSharedTextureIds();
}

void LightingDataHolder::Register() { SetLightingDataHolderRecords(&records_); }

LightmapSharedState* LightingDataHolder::GetSharedState() {
  if (state_ == nullptr) state_ = LightmapSharedState::Create(1);
  return state_;
}

// The caller owns the added reference and must release it. While it is held the count is above 1,
// so the setters here write to a clone and the caller's state does not change under it.
LightmapSharedState* LightingDataHolder::AcquireSharedState() {
  LightmapSharedState* state = GetSharedState();
  if (state != nullptr) state->Retain();
  return state;
}

// Copy on write: at a count of 2 the state is cloned, this holder drops its reference and goes on
// with the clone. Clone comes before Release so that a failure keeps the old state. A null state_
// counts as unshared, which is why callers still test GetSharedState afterwards.
bool LightingDataHolder::UnshareSharedState() {
  if (state_ == nullptr || state_->GetReferenceCount() == 1) return true;
  LightmapSharedState* copy = state_->Clone();
  if (copy == nullptr) return false;
  state_->Release();
  state_ = copy;
  return true;
}

// Id i belongs to pair i, so this must run after each change of pairs_. Room is reserved before
// the first write, and size is set once all the slots are filled.
bool LightingDataHolder::RebuildSharedTextureIds() {
  if (!UnshareSharedState()) return false;
  LightmapSharedState* state = GetSharedState();
  if (state == nullptr) return false;
  if (!state->pairIds.ReserveElements(pairs_.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the texture ids of %zu lightmaps", pairs_.size);
    return false;
  }
  for (size_t i = 0; i < pairs_.size; ++i) {
    state->pairIds.data[i] = {TextureIdOfReference(pairs_.data[i].color), TextureIdOfReference(pairs_.data[i].direction)};
  }
  state->pairIds.size = pairs_.size;
  return true;
}

bool LightingDataHolder::SetRealtimeTextureTriples(const RealtimeLightmapTextureIds* triples, int32_t count) {
  if (!UnshareSharedState() || GetSharedState() == nullptr) return false;
  if (!CopyInto(state_->realtimeIds, triples, count > 0 ? static_cast<size_t>(count) : 0)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %d realtime lightmap ids", count);
    return false;
  }
  return true;
}

bool LightingDataHolder::SetLightmapMode(int32_t mode) {
  if (!UnshareSharedState() || GetSharedState() == nullptr) return false;
  state_->mode = mode;
  return true;
}

bool LightingDataHolder::SetLightmapPairs(const LightmapPair* pairs, int32_t count) {
  if (!CopyInto(pairs_, pairs, count > 0 ? static_cast<size_t>(count) : 0)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %d lightmap pairs", count);
    return false;
  }
  // The old ranges describe runs of the replaced pairs. Until ResetPairSceneRange or
  // AppendScenePairs records new ones, RemoveScenePairs finds no scene to remove.
  pairRanges_.FreeStorage();
  pairRanges_.size = 0;
  pairRanges_.capacity = 0;
  return RebuildSharedTextureIds();
}

// Keeps the object id, not the pointer, so GetProbeSetData resolves the reference on each use.
// Null is stored as 0.
void LightingDataHolder::SetProbeData(const Object* probes) { probeData_ = probes != nullptr ? probes->GetObjectId() : 0; }

ProbeSetData* LightingDataHolder::GetProbeSetData() const {
  Object* object = probeData_ != 0 ? ResolveObjectReference(&probeData_) : nullptr;
  return object != nullptr && IsA(object, &ProbeSetData::typeInfo) ? static_cast<ProbeSetData*>(object) : nullptr;
}

bool LightingDataHolder::HasProbePositions() const {
  const ProbeSetData* probes = GetProbeSetData();
  return probes != nullptr && probes->GetRecord().positions.size != 0;
}

bool LightingDataHolder::HasProbeTetrahedra() const {
  const ProbeSetData* probes = GetProbeSetData();
  return probes != nullptr && probes->GetRecord().tetrahedralization.tetrahedra.size != 0;
}

bool LightingDataHolder::AppendScenePairs(const SceneRecord* scene, const LightmapPair* pairs, int32_t count) {
  if (count <= 0) return true;
  const size_t total = pairs_.size + static_cast<size_t>(count);
  if (total > static_cast<size_t>(kMaximumLightmapPairs)) {
    ENGINE_ERROR("A scene's %d lightmaps do not fit beside the %zu loaded ones: at most %d lightmaps can be used",
                 count, pairs_.size, kMaximumLightmapPairs);
    return false;
  }
  // Both arrays get room before either changes, so the pairs and their range are added together or
  // not at all.
  if (!pairs_.ReserveElements(total) || !pairRanges_.ReserveElements(pairRanges_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a scene's %d lightmaps", count);
    return false;
  }
  // The range starts at the old end: with 3 pairs loaded, a scene of 2 gets first 3 and count 2.
  const int32_t first = static_cast<int32_t>(pairs_.size);
  std::memcpy(static_cast<void*>(pairs_.data + pairs_.size), pairs, static_cast<size_t>(count) * sizeof(LightmapPair));
  pairs_.size = total;
  pairRanges_.PushBack({scene, first, count});
  RebuildSharedTextureIds();
  return true;
}

// With scenes A (first 0, count 3), B (3, 2) and C (5, 4), removing B moves pairs 5 to 8 down to
// start at 3, sets C's first to 3 and returns {5, -2}: old indices from 5 up drop by 2. An unknown
// scene or the last range returns {-1, 0}, as no pair behind it moved.
LightmapShift LightingDataHolder::RemoveScenePairs(const SceneRecord* scene) {
  size_t k = 0;
  while (k < pairRanges_.size && pairRanges_.data[k].scene != scene) ++k;
  if (k == pairRanges_.size) return {-1, 0};
  const LightmapSceneRange range = pairRanges_.data[k];
  const bool last = k + 1 == pairRanges_.size;
  const size_t first = static_cast<size_t>(range.first);
  const size_t count = std::min(static_cast<size_t>(range.count), pairs_.size - std::min(first, pairs_.size));
  std::memmove(static_cast<void*>(pairs_.data + first), pairs_.data + first + count,
               (pairs_.size - first - count) * sizeof(LightmapPair));
  pairs_.size -= count;
  std::memmove(static_cast<void*>(pairRanges_.data + k), pairRanges_.data + k + 1,
               (pairRanges_.size - k - 1) * sizeof(LightmapSceneRange));
  --pairRanges_.size;
  for (size_t i = k; i < pairRanges_.size; ++i) pairRanges_.data[i].first -= range.count;
  RebuildSharedTextureIds();
  if (last) return {-1, 0};
  return {range.first + range.count, -range.count};
}

// Both first values are in the numbering from before the removal, which the renderers still use.
// Entry 0 is the baked index and entry 1 the realtime one, each with its own bound and shift.
void ShiftRendererLightmapIndices(int32_t firstBaked, int32_t bakedShift, int32_t firstRealtime,
                                  int32_t realtimeShift) {
  if (bakedShift == 0 && realtimeShift == 0) return;
  if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) {
    terrain->ShiftLightmapIndices(firstBaked, bakedShift, firstRealtime, realtimeShift);
  }
  DynamicArray<Object*> renderers;
  renderers.tag = kMemoryTagThreadTemp;
  if (!CollectSceneRenderers(renderers)) {
    renderers.FreeStorage();
    return;
  }
  for (Object* object : renderers) {
    Renderer* renderer = AsRenderer(object);
    if (renderer == nullptr) continue;
    uint16_t* indices = renderer->block.lightmapIndices;
    indices[0] = ShiftedIndex(indices[0], firstBaked, bakedShift);
    indices[1] = ShiftedIndex(indices[1], firstRealtime, realtimeShift);
  }
  renderers.FreeStorage();
}

// The first holder found among the loaded objects is the source. False means there is none, it is
// this holder, or its pairs do not fit; a source without lightmaps or systems still gives true.
bool LightingDataHolder::MergeLoadedScene(const SceneRecord* scene, const GlobalObjectId* loaded, int32_t loadedCount) {
  LightingDataHolder* source = nullptr;
  for (int32_t i = 0; i < loadedCount && source == nullptr; ++i) {
    if (loaded[i] == 0) continue;
    Object* object = FindRegisteredObjectById(loaded[i]);
    if (object == nullptr) object = LoadObjectFromFile(loaded[i]);
    if (object != nullptr && IsA(object, &typeInfo)) source = static_cast<LightingDataHolder*>(object);
  }
  if (source == nullptr || source == this) return false;
  const int32_t loadedPairs = static_cast<int32_t>(source->pairs_.size);
  if (loadedPairs != 0 || source->table_.systems.size != 0) {
    if (GetLightmapMode() != source->GetLightmapMode()) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                      "The loaded scene's lightmap mode %d differs from the active mode %d", source->GetLightmapMode(),
                      GetLightmapMode());
    }
    // Tested before any renderer moves, so a refused scene leaves every index where it was.
    if (pairs_.size + static_cast<size_t>(loadedPairs) > static_cast<size_t>(kMaximumLightmapPairs)) {
      ENGINE_ERROR("A scene's %d lightmaps do not fit beside the %zu loaded ones: at most %d lightmaps can be used",
                   loadedPairs, pairs_.size, kMaximumLightmapPairs);
      return false;
    }
    // Both shifts are the sizes before appending, since the new data lands at the end. With 3
    // pairs and 4 blocks present, a loaded renderer with indices 1 and 0 ends up with 4 and 4.
    // Read after the append, the sizes would count the new data too.
    const int32_t bakedShift = static_cast<int32_t>(pairs_.size);
    const int32_t realtimeShift = static_cast<int32_t>(table_.blocks.size);
    if (bakedShift != 0 || realtimeShift != 0) {
      for (int32_t i = 0; i < loadedCount; ++i) {
        Renderer* renderer = loaded[i] != 0 ? AsRenderer(FindRegisteredObjectById(loaded[i])) : nullptr;
        if (renderer == nullptr) continue;
        uint16_t* indices = renderer->block.lightmapIndices;
        indices[0] = ShiftedIndex(indices[0], 0, bakedShift);
        indices[1] = ShiftedIndex(indices[1], 0, realtimeShift);
      }
      if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) {
        terrain->ShiftListedLightmapIndices(loaded, loadedCount, bakedShift, realtimeShift);
      }
    }
    AppendScenePairs(scene, source->pairs_.data, loadedPairs);
    if (source->table_.systems.size != 0) {
      // A source table without groups gets one for all its systems, with scene as owner.
      // RemoveScene later looks the data up by that same owner.
      if (source->table_.groups.size == 0) {
        ResetGroupsToSingle(scene, static_cast<int32_t>(source->table_.systems.size), source->table_.groups);
      }
      table_.AppendTable(scene, source->table_);
    }
  }
  // Probe data is replaced, not merged; a source without positions leaves the current reference.
  if (source->HasProbePositions()) probeData_ = source->probeData_;
  return true;
}

// Takes out both kinds of data first, then moves the indices in one pass. The starting {-1, 0} has
// shift 0, which ShiftedIndex treats as no move, so a scene without a group leaves realtime
// indices alone.
void LightingDataHolder::RemoveScene(const SceneRecord* scene) {
  LightingBlockShift realtime{-1, 0};
  const int32_t group = table_.FindGroupByOwner(scene);
  if (group >= 0) realtime = table_.RemoveGroup(group);
  const LightmapShift baked = RemoveScenePairs(scene);
  ShiftRendererLightmapIndices(baked.first, baked.shift, realtime.firstShiftedBlock, realtime.blockShift);
}

// Gives all present pairs to scene as one range: 5 pairs become {scene, 0, 5}. Without pairs there
// is no range and the call still succeeds; false means PushBack found no memory.
bool LightingDataHolder::ResetPairSceneRange(const SceneRecord* scene) {
  pairRanges_.size = 0;
  if (pairs_.size == 0) return true;
  return pairRanges_.PushBack({scene, 0, static_cast<int32_t>(pairs_.size)}) != nullptr;
}

bool LightingDataHolder::TakeLightingDataOf(LightingDataHolder& other) {
  const LightingDataTable& from = other.table_;
  const bool copied = CopyInto(pairs_, other.pairs_.data, other.pairs_.size) &&
                      CopyInto(pairRanges_, other.pairRanges_.data, other.pairRanges_.size) &&
                      CopyInto(table_.entries, from.entries.data, from.entries.size) &&
                      CopyInto(table_.systems, from.systems.data, from.systems.size) &&
                      CopyInto(table_.hashes, from.hashes.data, from.hashes.size) &&
                      CopyInto(table_.groups, from.groups.data, from.groups.size) &&
                      CopyInto(table_.blocks, from.blocks.data, from.blocks.size) &&
                      CopyInto(table_.tiledRefs, from.tiledRefs.data, from.tiledRefs.size) &&
                      CopyInto(table_.entryIndex, from.entryIndex.data, from.entryIndex.size);
  if (!copied) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the lighting data to the new active scene");
    return false;
  }
  probeData_ = other.probeData_;
  // The pair ids are rebuilt from the pairs just copied, so of the texture ids only the realtime
  // ones are taken from the other holder's state.
  if (!RebuildSharedTextureIds()) return false;
  const LightmapSharedState* source = other.GetSharedState();
  if (source == nullptr) return false;
  return SetRealtimeTextureTriples(source->realtimeIds.data, static_cast<int32_t>(source->realtimeIds.size));
}

LightingDataHolder* GetActiveLightingDataHolder() {
  Object* object = GetGlobalSlot(kLightingDataHolderSlot);
  return object != nullptr && IsA(object, &LightingDataHolder::typeInfo) ? static_cast<LightingDataHolder*>(object)
                                                                         : nullptr;
}

ProbeSetData* GetSceneProbeSetData() {
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  return holder != nullptr ? holder->GetProbeSetData() : nullptr;
}

namespace {
// The full share, the default's divisor (a setting of 100 gives the whole count) and the constant
// decode vector's scale and its exponent outside linear colour space.
constexpr float kFullLightingShare = 1.0f;
constexpr double kLightingShareDivisor = 100.0;
constexpr float kConstantDecodeScale = 2.0f;
constexpr float kConstantDecodeGammaExponent = 2.2f;
}  // namespace

// The first pair's colour texture stands for all of them. Its colour space counts only when the
// setting is 1; otherwise 0 is passed. No pairs, a zero id or a reference that yields no texture
// gives the unbound vector.
Float4 LightingDataHolder::GetLightmapDecodeVector() const {
  if (pairs_.size != 0 && pairs_.data[0].color != 0) {
    GlobalObjectId color = pairs_.data[0].color;
    Object* object = ResolveObjectReference(&color);
    if (object != nullptr && IsA(object, &Texture::typeInfo)) {
      const auto* texture = static_cast<const Texture*>(object);
      return ComputeUsageModeVector(texture->usageMode, GetColorSpaceSetting() == 1 ? texture->colorSpace : 0);
    }
  }
  return ComputeUnboundUsageModeVector();
}

Float4 LightingDataHolder::GetConstantDecodeVector() {
  // A nonzero colour space setting gives {2, 1, 0, 0}, and setting 0 gives {2, 2.2, 0, 0}.
  const float exponent = GetColorSpaceSetting() != 0 ? kFullLightingShare : kConstantDecodeGammaExponent;
  return {kConstantDecodeScale, exponent, 0.0f, 0.0f};
}

int32_t ComputeLightingShareCount(int32_t workCount, int32_t shareSetting) {
  // In double precision, as the GI worker count takes it: a float product makes 53 of 100 a 52.
  const double share = std::clamp(static_cast<double>(shareSetting) / kLightingShareDivisor, 0.0,
                                  static_cast<double>(kFullLightingShare));
  // The cast rounds down and the result is then held at 1 or more: 3 items at setting 50 give 1.5
  // and so 1, 8 items at 250 are capped at 8, and 0 items still give 1.
  const auto part = static_cast<int32_t>(static_cast<double>(workCount) * share);
  return std::max(1, std::min(workCount, part));
}

int32_t ComputeLightingShareCount(int32_t workCount) {
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  return ComputeLightingShareCount(workCount, holder != nullptr ? holder->GetShareSetting() : kDefaultLightingShare);
}
