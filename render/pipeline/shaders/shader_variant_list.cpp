/*
 * Keeps, per shader, a sorted list of light mode and keyword combinations, and draws each with a
 * triangle that covers no pixels, so the device has already met the variant when a real frame
 * needs it. Both warm-up routes open a WarmupFrame, apply passes through a scratch copy of the
 * global render state and close the frame again. A successful edit resets warmedUp, which lets the
 * next WarmUp draw once more. For storage the map is turned into an array with keywords as text,
 * and reading it back restores the order that the binary searches depend on.
 */
#include "render/pipeline/shaders/shader_variant_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/material.h"
#include "serialization/archives/archives.h"
#include "serialization/shader/shader.h"

TypeInfo ShaderVariantList::typeInfo;
const char* const StoredShaderVariant::kTransferTypeName = "ShaderVariant";
const char* const StoredShaderVariants::kTransferTypeName = "ShaderVariants";
const char* const StoredShaderVariantPair::kTransferTypeName = kTypeNamePair;

namespace {

// The warm-up triangle: three zero vertices of position, normal, colour, two texture coordinates and
// tangent, 60 bytes each, drawn where nothing is seen.
constexpr uint32_t kWarmupChannels = 0x9F;
constexpr int32_t kWarmupStride = 60;
constexpr int32_t kWarmupVertices = 3;
constexpr int32_t kTopologyTriangles = 1;
constexpr float kWarmupOrthoSize = 16.0f;
PredefinedVertexLayout gWarmupLayout(kWarmupChannels);

// The cast turns a negative mode into a huge unsigned number, so one comparison rejects both -1
// and 13.
bool ValidLightMode(int32_t lightMode) { return static_cast<uint32_t>(lightMode) < kShaderVariantLightModeCount; }

// One warm-up session. Begin must have returned true before Draw or End(true) is called, because
// it fills the chunk that every Draw reuses and saves the matrices that End puts back.
struct WarmupFrame {
  RenderDevice* device = nullptr;
  DynamicVertexBuffer* buffer = nullptr;
  ChunkHandle chunk = kNoChunk;
  bool opened = false;
  DeviceMatrixScope matrices;

  // False (nothing to close) without a device that can draw, and on the null device.
  bool Begin() {
    device = GetCurrentRenderDevice();
    // The null device draws nothing, so nothing is begun on it either.
    if (device == nullptr || device->GetRendererKind() == kRendererNull) return false;
    // A frame is begun only when none is running, and opened remembers that, so End never closes a
    // frame that belongs to the caller. The flag is read again afterwards because BeginFrame may
    // not have started one.
    if (!device->inFrame) {
      device->BeginFrame();
      opened = true;
      if (!device->inFrame) {
        opened = false;
        return false;
      }
    }
    buffer = device->GetDynamicVertexBuffer();
    // Without a chunk the matrices are still unsaved, so End(false) only closes the frame opened
    // above; its constant false then becomes the result of Begin.
    if (buffer == nullptr || !buffer->AcquireChunk(kWarmupStride, kWarmupVertices, 0, kTopologyTriangles, &chunk)) {
      return End(false);
    }
    // 60 bytes times 3 vertices clears 180 bytes. With all three positions equal the triangle has
    // no area, whatever the program does with the other channels.
    if (chunk.vertexPointer != nullptr) std::memset(chunk.vertexPointer, 0, kWarmupStride * kWarmupVertices);
    buffer->ReleaseChunk(&chunk, kWarmupVertices, 0);
    // The shared layout is resolved on first use. Draw copes with an entry that is still null by
    // passing no declaration.
    if (gWarmupLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
    // The save must come before the two calls below overwrite the matrices, or End would restore
    // the warm-up projection.
    matrices.Save(*device);
    SetRectOrthoMatrices(FloatRect{0.0f, 0.0f, kWarmupOrthoSize, kWarmupOrthoSize}, *device, true);
    // The per-draw values too: a program that reads them has them bound for its draws.
    device->SetWorldMatrix(Matrix44().SetIdentity());
    return true;
  }
  // The argument tells whether the matrices were saved, not whether a variant was drawn: WarmUp
  // passes true even when its count is 0. The result is false in every case, which lets Begin
  // return it directly on failure.
  bool End(bool drew) {
    if (drew) matrices.Restore();
    if (opened) device->EndFrame();
    opened = false;
    return false;
  }
  // Applies the pass under the keywords and draws the triangle; true when a variant was drawn.
  bool Draw(ShaderPass& pass, Shader* shader, ShaderRenderState& scratch, const ShaderKeywordSet& keywords) {
    // The whole keyword set is replaced, so no keyword of the preceding draw leaks into this one.
    scratch.keywords = keywords;
    const ShaderData* data = GetShaderDataOf(shader);
    // No material takes part, so the shader's own default values are handed over in its place.
    const uint32_t* channels =
        pass.Apply(0, data != nullptr ? data->defaultValues : nullptr, &scratch, shader, 0, nullptr, nullptr);
    // Apply answers null when it has nothing to draw with; the variant is then left out of the
    // count.
    if (channels == nullptr) return false;
    VertexLayoutEntry* declaration =
        gWarmupLayout.entry != nullptr ? gWarmupLayout.entry->GetDeclaration(*channels, nullptr) : nullptr;
    buffer->DrawChunk(chunk, channels, kWarmupChannels, declaration, nullptr, 0);
    return true;
  }
};

// A scratch copy of the global state; false (reported) without one.
bool MakeScratchState(ShaderRenderState& scratch) {
  // Once this returns true the caller owns the scratch storage and must call DestroyStorage; after
  // a failed copy it is released here.
  scratch.Construct();
  const ShaderRenderState* global = GetGlobalShaderRenderState();
  if (global == nullptr) return false;
  if (!scratch.CopyFrom(*global)) {
    ENGINE_REPORT(kReportMemoryError, "Shader warm-up could not copy the global shader state");
    scratch.DestroyStorage();
    return false;
  }
  return true;
}

// An object already known under the id is preferred, and only otherwise is it loaded. The class
// check turns an id that belongs to some other kind of object into null instead of a wrong cast.
Shader* FindOrLoadShader(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  if (object == nullptr) object = GetObjectFileRegistryInterface().LoadObjectById(id);
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}

// Draws what can be drawn and passes over the rest: a shader that is not found, one without data,
// or an entry whose light mode has no normal pass adds nothing to the count.
int32_t WarmUpListed(const ShaderVariantList& list, WarmupFrame& frame) {
  ShaderRenderState scratch;
  if (!MakeScratchState(scratch)) return 0;
  int32_t drawn = 0;
  for (const auto& [id, entries] : list.shaders) {
    // FromStored takes ids as they come, so 0 can be a key; it is skipped before any load is
    // tried.
    if (id == 0) continue;
    Shader* shader = FindOrLoadShader(id);
    const ShaderData* data = shader != nullptr ? GetShaderDataOf(shader) : nullptr;
    if (data == nullptr) continue;
    for (const ShaderVariantEntry& entry : entries) {
      int32_t subShader = -1;
      // The pass is looked up at draw time under the current level of detail limit, so the same
      // list can draw different passes after that limit changes. Just the first pass of the mode
      // is used.
      ShaderPass* pass = FindPassOfLightMode(*data, entry.lightMode, &subShader);
      if (pass != nullptr && pass->kind == kShaderPassNormal && frame.Draw(*pass, shader, scratch, entry.keywords)) {
        ++drawn;
      }
    }
  }
  scratch.DestroyStorage();
  return drawn;
}

}  // namespace

// Two entries of light mode 2, one with word 7 = 0 and word 0 = 9, the other with word 7 = 1 and
// word 0 = 0: the first sorts earlier, since word 7 is decided before word 0 is looked at. Equal
// entries give false both ways, as std::sort and std::lower_bound require.
bool ShaderVariantEntry::Less(const ShaderVariantEntry& a, const ShaderVariantEntry& b) {
  if (a.lightMode != b.lightMode) return a.lightMode < b.lightMode;
  for (int w = 7; w >= 0; --w) {
    if (a.keywords.words[w] != b.keywords.words[w]) return a.keywords.words[w] < b.keywords.words[w];
  }
  return false;
}

Object* ShaderVariantList::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ShaderVariantList), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ShaderVariantList(memoryTag, creationMode) : nullptr;
}

// An id not seen before gets an empty list through the map's operator[], so this is for adding;
// the lookups use find and leave the map alone.
std::vector<ShaderVariantEntry>& ShaderVariantList::GetOrAddShader(GlobalObjectId id) { return shaders[id]; }

bool ShaderVariantList::Add(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords) {
  if (shader == nullptr || !ValidLightMode(lightMode)) return false;
  std::vector<ShaderVariantEntry>& entries = GetOrAddShader(shader->GetObjectId());
  const ShaderVariantEntry entry{keywords, lightMode};
  // The position found is also the place to insert, so the list stays sorted without another sort:
  // with modes 1 and 4 present, mode 3 goes to index 1.
  auto at = std::lower_bound(entries.begin(), entries.end(), entry, &ShaderVariantEntry::Less);
  if (at != entries.end() && *at == entry) return false;
  entries.insert(at, entry);
  // Reached only after a real change, so adding an entry that is already there does not cause
  // another warm-up.
  warmedUp = 0;
  return true;
}

bool ShaderVariantList::Remove(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords) {
  if (shader == nullptr || !ValidLightMode(lightMode)) return false;
  auto found = shaders.find(shader->GetObjectId());
  if (found == shaders.end()) return false;
  std::vector<ShaderVariantEntry>& entries = found->second;
  const ShaderVariantEntry entry{keywords, lightMode};
  auto at = std::lower_bound(entries.begin(), entries.end(), entry, &ShaderVariantEntry::Less);
  // lower_bound gives the first entry not less than the one sought, which may be a different one,
  // so equality is tested before erasing.
  if (at == entries.end() || !(*at == entry)) return false;
  // A shader whose last entry goes stays in the map with an empty list. It is still written by
  // ToStored, and it keeps shaders.empty() false.
  entries.erase(at);
  warmedUp = 0;
  return true;
}

bool ShaderVariantList::Contains(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords) const {
  if (shader == nullptr || !ValidLightMode(lightMode)) return false;
  auto found = shaders.find(shader->GetObjectId());
  if (found == shaders.end()) return false;
  const ShaderVariantEntry entry{keywords, lightMode};
  // Depends on the list being in Less order, which Add and FromStored maintain. Code that edits
  // the public map directly has to keep that order too.
  return std::binary_search(found->second.begin(), found->second.end(), entry, &ShaderVariantEntry::Less);
}

void ShaderVariantList::Clear() {
  shaders.clear();
  warmedUp = 0;
}

int32_t ShaderVariantList::GetVariantCount() const {
  size_t count = 0;
  for (const auto& pair : shaders) count += pair.second.size();
  return static_cast<int32_t>(count);
}

int32_t ShaderVariantList::WarmUp() {
  if (warmedUp != 0) return 0;
  // Set before anything is drawn, so an empty list or a failed Begin also uses up the attempt, and
  // later calls return 0 until an edit or a load resets it.
  warmedUp = 1;
  if (shaders.empty()) return 0;
  WarmupFrame frame;
  if (!frame.Begin()) return 0;
  const int32_t drawn = WarmUpListed(*this, frame);
  frame.End(true);
  return drawn;
}

ShaderPass* FindPassOfLightMode(const ShaderData& data, int32_t lightMode, int32_t* subShaderIndex) {
  *subShaderIndex = -1;
  if (!ValidLightMode(lightMode)) return nullptr;
  const int32_t maximumLod = GetGlobalMaximumLod();
  for (size_t s = 0; s < data.subShaders.size(); ++s) {
    const SubShader* sub = data.subShaders[s];
    // With a limit of 200, a sub-shader of level 300 is passed over and the search goes on with
    // the next. The index reported counts the skipped ones: if sub-shader 0 is too detailed and 1
    // matches, it is 1.
    if (sub == nullptr || sub->levelOfDetail > maximumLod || sub->passes.size == 0) continue;
    for (ShaderPass* pass : sub->passes) {
      if (pass != nullptr && pass->lightMode == lightMode) {
        *subShaderIndex = static_cast<int32_t>(s);
        return pass;
      }
    }
  }
  return nullptr;
}

ShaderKeywordSet ShaderKeywordSetFromNames(const char* const* names, int32_t count) {
  ShaderKeywordSet set;
  for (int32_t i = 0; i < count; ++i) {
    // A null array gives an empty set whatever the count, and a null element is skipped without
    // ending the loop.
    if (names == nullptr || names[i] == nullptr) continue;
    const CoreString name = TrimCharacters(names[i], " \t");
    if (name.Size() == 0) continue;
    set.Set(InternName256(name.CStr()));
  }
  return set;
}

int32_t WarmupAllShaders() {
  WarmupFrame frame;
  // Read before Begin, so the time logged includes opening the frame.
  const double start = GetElapsedRealTime();
  if (!frame.Begin()) return 0;
  // Both sets live across all shaders, so a pass or program that several shaders share is drawn
  // with the first one that reaches it.
  std::set<const ShaderPass*> passesSeen;
  std::set<const ShaderProgram*> programsSeen;
  DynamicArray<Object*> objects{nullptr, kMemoryTagShaderRuntime, 0, 0};
  CollectObjectsOfClass(&Shader::typeInfo, objects, 0);
  int32_t shaderCount = 0;
  int32_t drawn = 0;
  for (Object* object : objects) {
    auto* shader = static_cast<Shader*>(object);
    const ShaderData* data = GetShaderDataOf(shader);
    if (data == nullptr) continue;
    ++shaderCount;
    ShaderRenderState scratch;
    // Leaves the loop instead of returning, so that the object array is still freed and the frame
    // still closed below.
    if (!MakeScratchState(scratch)) break;
    for (const SubShader* sub : data->subShaders) {
      if (sub == nullptr) continue;
      for (ShaderPass* pass : sub->passes) {
        // The insertion comes last in the condition, so null passes and passes of other kinds
        // never enter the set.
        if (pass == nullptr || pass->kind != kShaderPassNormal || !passesSeen.insert(pass).second) continue;
        // The stage with more variants stands for the pass (the fragment stage on a tie).
        ShaderProgram* vertex = pass->GetProgram(kShaderStageVertex);
        ShaderProgram* fragment = pass->GetProgram(kShaderStageFragment);
        ShaderProgram* program = fragment;
        // With 12 vertex and 8 fragment variants the vertex program is taken; with 8 and 8 the
        // fragment program stays. If the fragment program is missing the vertex one is taken,
        // which may be null too.
        if (fragment == nullptr || (vertex != nullptr && vertex->variants.size > fragment->variants.size)) {
          program = vertex;
        }
        if (program == nullptr) {
          ++drawn;  // a pass without programs counts as one
          continue;
        }
        if (!programsSeen.insert(program).second) continue;
        for (const ShaderVariant* variant : program->variants) {
          // Each variant is requested by its own keyword set, applied to the pass as a whole, so
          // the other stages are chosen by the same keywords.
          if (variant != nullptr && frame.Draw(*pass, shader, scratch, variant->GetKeywords())) ++drawn;
        }
      }
    }
    scratch.DestroyStorage();
  }
  objects.FreeStorage();
  LogFormatted("shader warm-up: %d shaders, %d variants in %.3f s\n", shaderCount, drawn,
               GetElapsedRealTime() - start);
  frame.End(true);
  return drawn;
}

// Stored form.

template <class Archive>
void StoredShaderVariant::Transfer(Archive& archive) {
  archive.Transfer(keywords, "keywords");
  // The text before has a variable length, so the stream is aligned again before the integer.
  archive.Align();
  archive.Transfer(lightMode, "lightMode");
}

template <class Archive>
void StoredShaderVariants::Transfer(Archive& archive) {
  TransferTypedArrayField(variants, "variants", kTypeNameVector, archive);
}

template <class Archive>
void StoredShaderVariantPair::Transfer(Archive& archive) {
  // Transferred as a reference rather than a plain number, so that an archive which remaps object
  // ids sees it.
  archive.TransferReference(first, kPairFirstFieldName, 0, kTypeNameShaderReference);
  archive.Transfer(second, kPairSecondFieldName);
}

void ShaderVariantList::ToStored(RecordArray<StoredShaderVariantPair>& stored) const {
  if (!ResizeArrayElements(stored, shaders.size(), stored.tag)) return;
  size_t i = 0;
  for (const auto& [id, entries] : shaders) {
    StoredShaderVariantPair& pair = stored[i++];
    pair.first = id;
    // If this array cannot be sized, the shader keeps its id in the output and the loop goes on
    // with the next shader.
    if (!ResizeArrayElements(pair.second.variants, entries.size(), stored.tag)) continue;
    for (size_t e = 0; e < entries.size(); ++e) {
      ShaderKeywordSet::ToText(entries[e].keywords, pair.second.variants[e].keywords);
      pair.second.variants[e].lightMode = entries[e].lightMode;
    }
  }
}

void ShaderVariantList::FromStored(const RecordArray<StoredShaderVariantPair>& stored) {
  shaders.clear();
  for (const StoredShaderVariantPair& pair : stored) {
    // A shader listed twice keeps its first list.
    if (shaders.find(pair.first) != shaders.end()) continue;
    std::vector<ShaderVariantEntry>& entries = shaders[pair.first];
    for (const StoredShaderVariant& variant : pair.second.variants) {
      ShaderVariantEntry entry;
      ShaderKeywordSet::FromText(variant.keywords, entry.keywords);
      // Taken without a range check. A mode outside 0 to 12 stays in the list but draws nothing,
      // since FindPassOfLightMode returns null for it.
      entry.lightMode = variant.lightMode;
      entries.push_back(entry);
    }
    // Kept sorted and free of duplicates whatever the stored order.
    std::sort(entries.begin(), entries.end(), &ShaderVariantEntry::Less);
    // std::unique removes only equal neighbours, so it needs the sort before it: A, B, A becomes
    // A, A, B and then A, B.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  }
}

template <class Archive>
void ShaderVariantList::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  RecordArray<StoredShaderVariantPair> stored(kMemoryTagShaderRuntime);
  // An archive that does not read gets the current map. A plain reader starts from an empty array
  // and has it filled.
  if constexpr (!kArchiveReads<Archive>) ToStored(stored);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) ToStored(stored);  // a missing field keeps them
  TransferTypedArrayField(stored, "shaders", kTypeNameMap, archive);
  if constexpr (kArchiveReads<Archive>) {
    FromStored(stored);
    // The list has been replaced, so an earlier warm-up no longer counts.
    warmedUp = 0;
  } else if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    // The ids were changed inside the array only; the map is keyed by id and has to be rebuilt to
    // follow them.
    FromStored(stored);  // ordered by the new ids
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ShaderVariantList, "ShaderVariantList")
ENGINE_INSTANTIATE_TRANSFERS(ShaderVariantList);

namespace {
// The prewarm hook receives a plain Object, so null or an object of another class is answered with
// 0 variants.
int32_t WarmUpPrewarmSet(Object* set) {
  return set != nullptr && IsA(set, &ShaderVariantList::typeInfo) ? static_cast<ShaderVariantList*>(set)->WarmUp() : 0;
}
void InitializeShaderVariantListClass() { SetShaderPrewarmFunction(&WarmUpPrewarmSet); }
// Takes the hook away with the class, so that WarmUpPrewarmSet is not called once its type has
// been cleaned up.
void CleanupShaderVariantListClass() { SetShaderPrewarmFunction(nullptr); }
}  // namespace

bool DefineShaderVariantListClass() {
  return DefineCoreClass(kClassIdShaderVariantList,
                         {&ShaderVariantList::typeInfo, &ShaderVariantList::Create,
                          static_cast<int32_t>(sizeof(ShaderVariantList)), &InitializeShaderVariantListClass, nullptr,
                          &CleanupShaderVariantListClass});
}
