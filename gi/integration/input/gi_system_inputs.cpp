// The GI manager's system inputs: which systems need new input images, building them from the
// rendered albedo and emission, a renderer's emission colour changed without rendering, the inputs
// handed to the runtime, and the output textures the runtime writes into.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "gi/runtime/entries/gi_input_entries.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/streams/rtex_texture.h"
#include "objects/core/object.h"
#include "render/geometry/renderers/mesh_render_component.h"

namespace {

// The input images are drawn at twice the system's input size and halved once.
constexpr int32_t kGiInputRenderScale = 2;
// Tied to kGiInputRenderScale: drawing at twice the size and halving once lands on the input size,
// which is the size of the buffer BuildSystemInputs allocates. A 64 x 32 system is drawn at 128 x
// 64 and halved to 64 x 32. Change one constant only together with the other.
constexpr int32_t kGiInputLevels = 1;
constexpr int32_t kGiInputDilationPasses = 1;
constexpr float kGiDefaultScale = 1.0f;
// Output kinds of the realtime textures and of the systems' precomputed images.
constexpr int32_t kGiRealtimeOutputKind = 3;
constexpr int32_t kGiPrecomputedOutputKind = 4;
constexpr const char* kGiRealtimeOutputName = "GI realtime lightmap";
constexpr const char* kGiPrecomputedOutputName = "GI precomputed lightmap";
// Index of the precomputed image in an output set's textures and changed arrays; slots 0 and 1
// hold the realtime textures.
constexpr int32_t kGiPrecomputedTexture = 2;

// What the engine's builders made for a bound system: its point state (the runtime built it when the
// system was inserted) and the two buffers of its output set.
void LogSystemBuilds(unsigned shortKey, const GiEngineSystem& system) {
  // A system without compiled data or without output buffers is still logged, with counts of 0.
  const auto* state = static_cast<const GiIwPointState*>(system.compiledData);
  const auto* element = static_cast<const uint8_t*>(system.pointOutputs.buffers[kGiOutputSetElementLight]);
  const auto* group = static_cast<const uint8_t*>(system.pointOutputs.buffers[kGiOutputSetGroupLight]);
  LogFormatted("GI: system %08x has the engine's point state of %d elements and its output set of %u element and %u "
               "group light texels\n",
               shortKey, state != nullptr ? state->texelCount : 0,
               element != nullptr ? GiTexelBuffer::StoredTexelCount(element) : 0u,
               group != nullptr ? GiTexelBuffer::StoredTexelCount(group) : 0u);
}

// The atlas key is the raw bytes that start at the block's second carried value, copied without
// any numeric conversion. Systems whose blocks carry the same bytes here share one output set in
// outputTextureMap.
GiHashKey AtlasKeyOf(const LightingBlock& block) {
  GiHashKey key;
  std::memcpy(key.bytes, &block.carried[1], sizeof key.bytes);
  return key;
}

// The record and system of the renderer in the description, or nulls.
const LightingEntry* FindRendererEntry(const GiSceneState& scene, int32_t instanceId, const LightingSystem** system) {
  *system = nullptr;
  // *system is cleared before this return, so callers may test it whatever comes back. A record
  // can also be found while its system is null, so a caller that needs both has to check both.
  if (scene.description == nullptr) return nullptr;
  const LightingEntry* entry = scene.description->FindEntry(instanceId);
  if (entry != nullptr) *system = GiRendererSystem(*scene.description, *entry);
  return entry;
}

// Where an input image holds texels: how many are covered (alpha above 0), the first and last row
// (row 0 at atlas v = 0; -1 when none) and the covered texels' mean red.
struct GiInputCoverage {
  int32_t texels = 0, firstRow = -1, lastRow = -1;
  double meanRed = 0.0;
};
GiInputCoverage MeasureInputCoverage(const uint8_t* image, int32_t w, int32_t h) {
  GiInputCoverage coverage;
  double red = 0.0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* texel = image + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
      // Uncovered texels count neither towards the rows nor towards the mean, so empty space does
      // not dilute the mean red.
      if (texel[3] == 0) continue;
      ++coverage.texels;
      red += texel[0];
      // Rows are walked upwards, so the first covered texel fixes firstRow while lastRow is
      // overwritten until the last one.
      if (coverage.firstRow < 0) coverage.firstRow = y;
      coverage.lastRow = y;
    }
  }
  // An image with no covered texel keeps a mean of 0 and rows of -1 instead of dividing by zero.
  if (coverage.texels != 0) coverage.meanRed = red / coverage.texels;
  return coverage;
}

// One line per built system, so that a run shows where its renderers landed in the images.
void LogInputCoverage(const GiHashKey& key, const uint8_t* albedo, const uint8_t* emission, int32_t w, int32_t h) {
  const GiInputCoverage a = MeasureInputCoverage(albedo, w, h);
  // When emission was not drawn, BuildSystemInputs has zeroed this image, and the line reports 0
  // texels in rows -1 to -1.
  const GiInputCoverage e = MeasureInputCoverage(emission, w, h);
  const CoreString digits = GuidToHexString(key.bytes);
  LogFormatted("GI: inputs of system %s (%d x %d): albedo %d texels in rows %d to %d, emission %d texels in rows %d "
               "to %d, mean red %.0f\n",
               digits.CStr(), w, h, a.texels, a.firstRow, a.lastRow, e.texels, e.firstRow, e.lastRow, e.meanRed);
}

}  // namespace

// ---- Marking systems dirty -----------------------------------------------------------------------

void GiEngineManager::MarkRendererDirty(int32_t instanceId) {
  const GiSceneState scene = hooks_.readScene();
  const LightingSystem* system = nullptr;
  FindRendererEntry(scene, instanceId, &system);
  const GiHashKey key = system != nullptr ? GiSystemRuntimeKey(*system) : GiHashKey{};
  // A renderer that belongs to no system yields the default key, which must not enter the pending
  // list because it names no system to build.
  if (key == GiHashKey{}) return;
  InsertSortedGiKey(pendingInputSystems, key);
}

// Takes the keys straight from systemMap, so unlike MarkRendererDirty it needs no scene
// description.
void GiEngineManager::MarkAllSystemsDirty() {
  for (const auto& entry : systemMap) InsertSortedGiKey(pendingInputSystems, entry.first);
}

void GiEngineManager::OnRendererLightingChanged(Object* renderer) {
  if (renderer != nullptr) MarkRendererDirty(renderer->GetObjectId());
}

// Marks just the tiles of a tiled object that the rectangle touches. The rectangle is x, y, width,
// height as fractions of the whole object, so 1 spans all columns or rows.
void GiEngineManager::MarkRendererRegionDirty(int32_t instanceId, const float rectangle[4]) {
  const GiSceneState scene = hooks_.readScene();
  int32_t first = 0, columns = 0, rows = 0;
  if (scene.description == nullptr || !scene.description->FindTiledObject(instanceId, &first, &columns, &rows) ||
      columns <= 0 || rows <= 0) {
    // An object that is not tiled, or has no usable grid, is marked through its single system
    // instead.
    MarkRendererDirty(instanceId);
    return;
  }
  const double cellWidth = 1.0 / columns, cellHeight = 1.0 / rows;
  // Limits the value while it is still a double, because converting an out-of-range double to
  // int32_t is undefined. The limit itself is allowed since the far edges are exclusive.
  auto clamp = [](double value, int32_t limit) {
    // Written so that NaN (a rectangle from script) falls to 0 rather than into the conversion.
    return static_cast<int32_t>(!(value > 0.0) ? 0.0 : value > limit ? limit : value);
  };
  const int32_t x0 = clamp(std::floor(rectangle[0] / cellWidth), columns);
  // The near edge rounds down and the far edge up, so partly covered cells are included. With 4
  // columns, x 0.3 and width 0.3 give floor(1.2) = 1 and ceil(2.4) = 3, so columns 1 and 2 are
  // marked. A zero width exactly on a cell border marks nothing.
  const int32_t x1 = clamp(std::ceil((rectangle[0] + rectangle[2]) / cellWidth), columns);
  const int32_t y0 = clamp(std::floor(rectangle[1] / cellHeight), rows);
  const int32_t y1 = clamp(std::ceil((rectangle[1] + rectangle[3]) / cellHeight), rows);
  const LightingDataTable& table = *scene.description;
  for (int32_t j = y0; j < y1; ++j) {
    for (int32_t i = x0; i < x1; ++i) {
      // Tiles are stored row by row from first: with first 10 and 4 columns, column 2 of row 1 is
      // system 10 + 4 + 2 = 16. The sum is 64-bit so that it cannot overflow before the range
      // test, which skips tiles outside the table.
      const int64_t index = static_cast<int64_t>(first) + static_cast<int64_t>(j) * columns + i;
      if (index < 0 || static_cast<size_t>(index) >= table.systems.size) continue;
      InsertSortedGiKey(pendingInputSystems, GiSystemRuntimeKey(table.systems[static_cast<size_t>(index)]));
    }
  }
}

// ---- Building and sending the inputs -------------------------------------------------------------

GiSystemData* GiEngineManager::FindInputEntry(const GiHashKey& systemKey) {
  // Inputs are queued under runtime keys while the data store is searched by data key, so the key
  // is translated here. An unmapped key is looked up as the default key, and callers treat a null
  // result as failure.
  auto mapped = systemKeyMap.find(systemKey);
  return dataStore.FindSystem(mapped != systemKeyMap.end() ? mapped->second : GiHashKey{});
}

// Drains the pending list into inputUpdateQueue, which takes only systems whose build succeeded.
// The pending list is cleared either way, so a failed system is not tried again until something
// marks it.
void GiEngineManager::RebuildPendingInputs() {
  const GiSceneState scene = hooks_.readScene();
  // Without a settings holder, or with flagB off, systems are still rebuilt, but with a black
  // emission image.
  const bool emission = scene.hasHolder && scene.settings.flagB != 0;
  for (const GiHashKey& key : pendingInputSystems) {
    if (BuildSystemInputs(key, emission, false)) InsertSortedGiKey(inputUpdateQueue, key);
  }
  pendingInputSystems.Clear();
}

// Draws the albedo and then the emission through one temporary buffer, keeps each in the entry's
// own image, and has the gather turn albedo into the word output and emission into the pair
// output. When a drawing fails, neither gather output is touched, though albedoImage may already
// hold the new picture.
bool GiEngineManager::BuildSystemInputs(const GiHashKey& systemKey, bool includeEmission, bool secondEmissionMode) {
  GiSystemData* entry = FindInputEntry(systemKey);
  // Everything used later is checked before any allocation or drawing, so the code below reads the
  // entry's fields without testing them again.
  if (entry == nullptr || entry->gatherObject == nullptr || entry->GetGatherState() == nullptr ||
      entry->GetWordOutput() == nullptr || entry->GetPairOutput() == nullptr || entry->GetAlbedoImage() == nullptr ||
      entry->GetEmissionImage() == nullptr) {
    return false;
  }
  int32_t w = 0, h = 0;
  if (!entry->GetInputSize(&w, &h) || w <= 0 || h <= 0) return false;
  // Four bytes per texel at the final size, not the drawn size; widened first so that the product
  // is not computed in 32 bits. A 64 x 32 system takes 8192 bytes.
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  auto* image = static_cast<uint8_t*>(
      AllocateTagged(bytes, 16, kGiTemporaryLabel, kAllocateNoFailureReport, __FILE__, __LINE__));
  if (image == nullptr) return false;

  DynamicArray<GiInputRendererRecord> renderers;
  renderers.tag = kGiTemporaryLabel;
  const GiSceneState scene = hooks_.readScene();
  // The count test keeps operator[] from inserting an empty mapping for an unknown system.
  const GiHashKey dataKey = systemKeyMap.count(systemKey) != 0 ? systemKeyMap[systemKey] : GiHashKey{};
  const LightingSystem* system =
      scene.description != nullptr ? GiFindSystemByDataKey(*scene.description, dataKey) : nullptr;
  // Without a record the renderer list stays empty and the images are still drawn, with nothing in
  // them.
  if (system != nullptr) {
    for (int32_t i = 0; i < system->entryCount; ++i) {
      const size_t at = static_cast<size_t>(system->firstEntry + i);
      // A system's entries are consecutive, so once one lies past the table's end all later ones
      // do too.
      if (at >= scene.description->entries.size) break;
      const LightingEntry& record = scene.description->entries[at];
      GiInputRendererRecord input{};
      input.renderer = record.objectId;
      // Null for a terrain, since the lookup accepts only a registered mesh renderer. That null
      // selects below where the placement goes.
      const MeshRenderComponent* renderer = FindMeshRendererById(record.objectId);
      const Float4 scaleOffset = ComposeEntryScaleOffset(renderer, record);
      const float values[4] = {scaleOffset.x, scaleOffset.y, scaleOffset.z, scaleOffset.w};
      std::memcpy(input.lightmapScaleOffset, values, sizeof values);
      // A terrain is placed by its input material's scale-offset property, not by the renderers'
      // built-in lightmap values: its entry's own placement goes there.
      const float terrain[4] = {kGiDefaultScale, kGiDefaultScale, 0.0f, 0.0f};
      // A mesh gets the neutral 1, 1, 0, 0 here, while an entry with no mesh renderer gets its
      // composed placement in both fields.
      std::memcpy(input.terrainScaleOffset, renderer == nullptr ? values : terrain, sizeof terrain);
      if (renderers.PushBack(input) == nullptr) break;
    }
  }

  bool built = RenderAlbedoInput(kGiInputRenderScale * w, kGiInputRenderScale * h, renderers, image, kGiInputLevels,
                                 kGiInputDilationPasses, kGiInputAlbedo, true, nullptr);
  // Copied out at once because the emission drawing reuses the same buffer. Drawing into the
  // temporary first also keeps the previous albedo when the drawing fails.
  if (built) std::memcpy(entry->albedoImage, image, bytes);
  if (built && includeEmission) {
    // The second mode draws materials marked for either kind of emission (2 | 4 = 6); otherwise
    // only realtime emission (2) is drawn, which is what RebuildPendingInputs asks for.
    const uint32_t flags = secondEmissionMode ? kGiInputRealtimeEmission | kGiInputBakedEmission
                                              : kGiInputRealtimeEmission;
    built = RenderEmissionInput(kGiInputRenderScale * w, kGiInputRenderScale * h, renderers, image, kGiInputLevels,
                                kGiInputDilationPasses, flags, true, nullptr);
    if (built) std::memcpy(entry->emissionImage, image, bytes);
  } else if (built) {
    // Clears what an earlier build left, so that switching emission off removes the old light from
    // the pair output.
    std::memset(entry->emissionImage, 0, bytes);
  }
  // Released ahead of the failure test so that both outcomes free the buffer and the list.
  FreeTagged(image, kGiTemporaryLabel);
  renderers.FreeStorage();
  if (!built) return false;
  LogInputCoverage(systemKey, entry->albedoImage, entry->emissionImage, w, h);
  // The last value is the row pitch in bytes. The descriptor points at the entry's image without
  // copying it.
  const GiGatherImage albedo{entry->albedoImage, w, h, w * 4};
  const GiGatherImage emission{entry->emissionImage, w, h, w * 4};
  // Both results are stored before they are combined, so a failed word update does not skip the
  // pair update.
  const bool words = GiGatherUpdateWordOutput(entry->gatherState, entry->gatherObject, &albedo, kGiInputShift,
                                              entry->wordOutput);
  const bool pairs = GiGatherUpdatePairOutput(entry->gatherState, entry->gatherObject, &emission, kGiEmissionScale,
                                              kGiInputShift, entry->pairOutput);
  return words && pairs;
}

// Changes emission without drawing: it enables the renderer's entries in the gather state, gives
// them the colour, and recomputes the pair output over the emission image already held. The word
// output stays as it is because the albedo has not changed.
bool GiEngineManager::UpdateRendererEmission(const GiHashKey& gatherKey, GiSystemData& entry, const float colour[4]) {
  if (entry.gatherObject == nullptr || entry.GetGatherState() == nullptr || entry.GetEmissionImage() == nullptr ||
      entry.GetPairOutput() == nullptr) {
    return false;
  }
  // Only the three colour channels are converted from sRGB; the fourth value passes through
  // unchanged.
  const float linear[4] = {SrgbToLinear(colour[0]), SrgbToLinear(colour[1]), SrgbToLinear(colour[2]), colour[3]};
  const int32_t tableBytes = GiGatherGetKeyTableSize(entry.gatherObject);
  // A negative size is a failure, unlike zero, which is a valid table with nothing to match.
  if (tableBytes < 0) return false;
  // Tables that can produce no match still get a block to point at.
  const uint32_t scratchBytes = tableBytes > 0 ? static_cast<uint32_t>(tableBytes) : 16u;
  void* scratch = GiAllocate(scratchBytes, 16, __FILE__, __LINE__, "GI emission keys");
  if (scratch == nullptr) return false;
  // No member and no value key: every input of the renderer's group is selected.
  const GiHashKey constant = kGiInvalidKey;
  auto* workspace = static_cast<GiKeyMatch*>(scratch);
  // Both calls take the same keys and share the scratch block one after the other, so they select
  // the same entries.
  const bool enabled = MarkMatchingEntries(entry.gatherState, entry.gatherObject, &gatherKey, &constant, &constant,
                                           workspace);
  const bool coloured = SetMatchingEntriesColour(entry.gatherState, entry.gatherObject, &gatherKey, &constant,
                                                 &constant, linear, workspace);
  // Freed before the results are looked at, so the early return below cannot leak it.
  GiFree(scratch, __FILE__, __LINE__, "GI emission keys");
  int32_t w = 0, h = 0;
  if (!enabled || !coloured || !entry.GetInputSize(&w, &h)) return false;
  const GiGatherImage emission{entry.emissionImage, w, h, w * 4};
  return GiGatherUpdatePairOutput(entry.gatherState, entry.gatherObject, &emission, kGiEmissionScale, kGiInputShift,
                                  entry.pairOutput);
}

void GiEngineManager::SetRendererEmission(Object* renderer, const float colour[4]) {
  if (renderer != nullptr) SetRendererEmissionOf(renderer->GetObjectId(), colour);
}

// Applies the colour directly and queues the system for sending, bypassing pendingInputSystems so
// that no image is drawn. The entry is found by data key, but the queue takes the runtime key.
bool GiEngineManager::SetRendererEmissionOf(int32_t instanceId, const float colour[4]) {
  if (colour == nullptr) return false;
  const GiSceneState scene = hooks_.readScene();
  const LightingSystem* system = nullptr;
  const LightingEntry* record = FindRendererEntry(scene, instanceId, &system);
  if (record == nullptr || system == nullptr) return false;
  GiSystemData* entry = dataStore.FindSystem(GiSystemDataKey(*system));
  if (entry == nullptr || !UpdateRendererEmission(GiKeyOfHash(record->hash), *entry, colour)) return false;
  return InsertSortedGiKey(inputUpdateQueue, GiSystemRuntimeKey(*system));
}

bool GiEngineManager::SendSystemInputs(const GiHashKey& key) {
  GiSystemData* entry = FindInputEntry(key);
  if (entry == nullptr || entry->gatherObject == nullptr || entry->GetGatherState() == nullptr ||
      entry->GetWordOutput() == nullptr || entry->GetPairOutput() == nullptr) {
    return false;
  }
  // Overrides go into the outputs last, just before posting, so that the posted values include
  // them.
  GiGatherApplyWordOverrides(entry->gatherState, entry->gatherObject, entry->wordOutput);
  GiGatherApplyPairOverrides(entry->gatherState, entry->gatherObject, entry->pairOutput);
  // A post that found no room is a failure: the runtime would never see these inputs.
  return runtime != nullptr && runtime->PostSystemInputs(key, entry->wordOutput, entry->pairOutput);
}

// ---- Output textures -----------------------------------------------------------------------------

bool GiEngineManager::BindSystemSolve(GiSystemData& entry, GiEngineSystem* system, void* texels, int32_t pitch) {
  // The transfer's header fields are copied out with memcpy, so the blob needs no particular
  // alignment. The 64-byte minimum below covers all of these reads, the last of which ends at byte
  // 20.
  const auto* blob = static_cast<const uint8_t*>(entry.blob);
  if (runtime == nullptr || system == nullptr || texels == nullptr || pitch <= 0 || blob == nullptr ||
      entry.blobByteSize < 64 || entry.sgObject == nullptr)
    return false;
  // A transfer names one or more blocks over the two gather outputs and the system's size.
  int32_t blocks = 0, sources = 0;
  uint16_t width = 0, height = 0;
  std::memcpy(&blocks, blob + 8, 4);
  std::memcpy(&sources, blob + 12, 4);
  std::memcpy(&width, blob + 16, 2);
  std::memcpy(&height, blob + 18, 2);
  // The source count must equal the two inputs passed to validation, and the transfer must have
  // been made for this system's size.
  if (blocks <= 0 || sources != 2 || width != entry.sgObject->width || height != entry.sgObject->height) return false;
  const GiIwOutputRecord* word = entry.GetWordOutput();
  const GiIwOutputRecord* pair = entry.GetPairOutput();
  if (word == nullptr || pair == nullptr) return false;
  // The order matters: source 0 is the word output and source 1 the pair output, matching the
  // sizes below.
  const uint8_t* const inputs[2] = {reinterpret_cast<const uint8_t*>(word), reinterpret_cast<const uint8_t*>(pair)};
  // Each size is the record header plus 4 bytes per word or 8 per pair: 100 of each give 400 and
  // 800 bytes after the header. A negative count is taken as 0 so that it cannot become a huge
  // unsigned size.
  const uint64_t bytes[2] = {sizeof(GiIwOutputRecord) + 4ull * uint64_t(word->count > 0 ? word->count : 0),
                             sizeof(GiIwOutputRecord) + 8ull * uint64_t(pair->count > 0 ? pair->count : 0)};
  if (!ValidateTransferData(blob, uint64_t(entry.blobByteSize), pitch, inputs, bytes, 2)) return false;
  // Comes after all checks, so a refused transfer changes nothing, and before the system's
  // bindings are replaced.
  runtime->Synchronize();
  if (!system->BindTransfer(blob, entry.blobByteSize, texels, pitch, kGiOutputTexelFormat)) return false;
  // The runtime's lights reach the transfer through the direct light added to the pair input.
  system->BindLighting(entry.iwObject, int64_t(bytes[1]));
  // Packs the key's first four bytes, first byte highest: 12 34 56 78 (hex) becomes 12345678. It
  // is used for the log lines only.
  const unsigned shortKey = unsigned(entry.sgObject->key.bytes[0]) << 24 | unsigned(entry.sgObject->key.bytes[1]) << 16 |
                            unsigned(entry.sgObject->key.bytes[2]) << 8 | unsigned(entry.sgObject->key.bytes[3]);
  LogFormatted("GI: system %08x solves its transfer of %d blocks into its output texture\n", shortKey, blocks);
  LogSystemBuilds(shortKey, *system);
  return true;
}

// Finds or creates the atlas textures the system shares with others and returns the address of the
// system's own corner in the requested one, or null. Index 1 also refreshes the system's part of
// the precomputed image.
void* GiEngineManager::PrepareOutputTexture(const GiHashKey& dataKey, GiSystem* system, int32_t index, int32_t,
                                            int32_t) {
  auto* engineSystem = static_cast<GiEngineSystem*>(system);
  const int32_t slot = index == 1 ? 1 : 0;
  const GiSceneState scene = hooks_.readScene();
  const LightingSystem* record =
      scene.description != nullptr ? GiFindSystemByDataKey(*scene.description, dataKey) : nullptr;
  const LightingBlock* texture = record != nullptr ? GiSystemTextureRecord(*scene.description, *record) : nullptr;
  if (texture == nullptr || hooks_.createOutputTexture == nullptr || hooks_.pinOutputTexture == nullptr) {
    // On failure the system also lets go of any set it held before, so it does not stay tied to an
    // atlas it no longer resolves to.
    if (engineSystem != nullptr) engineSystem->AssignOutputSet(nullptr);
    return nullptr;
  }
  const GiHashKey atlasKey = AtlasKeyOf(*texture);
  auto found = outputTextureMap.find(atlasKey);
  GiOutputTextureSet* set = found != outputTextureMap.end() ? found->second : CreateOutputTextureSet(atlasKey);
  if (set == nullptr) {
    if (engineSystem != nullptr) engineSystem->AssignOutputSet(nullptr);
    return nullptr;
  }
  // One reference per system on its set, whichever index asks first; a failed output drops it.
  if (engineSystem != nullptr) engineSystem->AssignOutputSet(set);
  const int32_t edge = GiTextureRecordEdge(*texture);
  int32_t bytesPerPixel = 0, rowBytes = 0;
  // The texture is made anew when none exists or when the old one can no longer be pinned, and its
  // changed flag is raised so that the replacement can be noticed.
  if (set->textures[slot] == 0 || hooks_.pinOutputTexture(set->textures[slot], &bytesPerPixel, &rowBytes) == nullptr) {
    set->textures[slot] = hooks_.createOutputTexture(edge, kGiRealtimeOutputKind, kGiRealtimeOutputName);
    set->changed[slot].store(1);
  }
  if (slot == 1) {
    GlobalObjectId& precomputed = set->textures[kGiPrecomputedTexture];
    uint8_t* pixels = precomputed != 0 ? hooks_.pinOutputTexture(precomputed, &bytesPerPixel, &rowBytes) : nullptr;
    if (pixels == nullptr) {
      precomputed = hooks_.createOutputTexture(edge, kGiPrecomputedOutputKind, kGiPrecomputedOutputName);
      pixels = precomputed != 0 ? hooks_.pinOutputTexture(precomputed, &bytesPerPixel, &rowBytes) : nullptr;
    }
    const GiSystemData* data = dataStore.FindSystem(dataKey);
    const RtexTexture* image = data != nullptr ? data->rtexImage : nullptr;
    // The copy below moves 4 bytes per texel, so a texture with another pixel size is left alone.
    if (pixels != nullptr && image != nullptr && image->texels != nullptr && bytesPerPixel == 4) {
      const int32_t x = record->carried[0], y = record->carried[1];
      for (int32_t row = 0; row < image->height && y + row < edge; ++row) {
        // Cuts the row at the atlas's right edge: with edge 64 and x 60, an image 8 wide copies 4
        // texels. The source still advances by its full width per row. Rows starting at a negative
        // x or y are skipped.
        const int32_t width = std::min(image->width, edge - x);
        if (x < 0 || y + row < 0 || width <= 0) continue;
        std::memcpy(pixels + static_cast<ptrdiff_t>(y + row) * rowBytes + static_cast<ptrdiff_t>(x) * 4,
                    image->texels + static_cast<size_t>(row) * image->width, static_cast<size_t>(width) * 4);
      }
    }
    set->changed[kGiPrecomputedTexture].store(1);
  }
  // Pinned again on purpose: for slot 1 the precomputed texture's pin has overwritten
  // bytesPerPixel and rowBytes, and a newly created texture has not been pinned yet. The address
  // below needs this texture's own values.
  uint8_t* pixels = set->textures[slot] != 0 ? hooks_.pinOutputTexture(set->textures[slot], &bytesPerPixel, &rowBytes)
                                             : nullptr;
  if (pixels == nullptr) return nullptr;
  // With 8 bytes per pixel, 1024 bytes per row and a system placed at x 10, y 3, the offset is 80
  // + 3072 = 3152 bytes.
  return pixels + static_cast<ptrdiff_t>(bytesPerPixel) * record->carried[0] +
         static_cast<ptrdiff_t>(rowBytes) * record->carried[1];
}
