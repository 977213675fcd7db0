// The kinds of a detail store: their cached meshes (from an entity's single-material mesh, or the
// upright quad of a texture), the atlas their textures are packed into, and the load-time path that
// packs the stored atlas sources without registering or uploading.
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/atlas/texture_atlas.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "terrain/data/heightmap.h"
#include "terrain/detail/terrain_detail_store.h"

namespace {

// The store's destructor frees the pending placements with a literal 24, so that number and this
// tag must change together.
constexpr MemoryTag kDetailPendingTag = 24;
constexpr int32_t kDetailAtlasMaxSide = 2048;
constexpr int32_t kDetailAtlasFormat = 5;
// The texture of a kind's material that the atlas takes.
constexpr const char* kDetailKindTextureName = "_MainTex";

// The fixed quad of a texture kind.
constexpr Float3 kQuadPositions[4] = {{kDetailQuadLeft, 0.0f, 0.0f},
                                      {kDetailQuadLeft, kDetailUnitClamp, 0.0f},
                                      {kDetailQuadRight, kDetailUnitClamp, 0.0f},
                                      {kDetailQuadRight, 0.0f, 0.0f}};
// Corner order matches kQuadPositions: left bottom, left top, right top, right bottom.
// kQuadIndices and the recolouring of vertices 1 and 2 in BuildKindMeshes rely on it.
constexpr Float2 kQuadTexcoords[4] = {
    {0.0f, 0.0f}, {0.0f, kDetailUnitClamp}, {kDetailUnitClamp, kDetailUnitClamp}, {kDetailUnitClamp, 0.0f}};
constexpr Rgba8Color kQuadBottom{0xA0, 0xA0, 0xA0, 0x00};
constexpr Rgba8Color kQuadTop{0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

Texture2D* AsTexture2D(const Object* object) {
  return object != nullptr && IsA(object, &Texture2D::typeInfo) ? const_cast<Texture2D*>(static_cast<const Texture2D*>(object))
                                                                 : nullptr;
}

template <class T>
bool AssignArray(DynamicArray<T>& array, const T* values, size_t count) {
  if (!ResizeArrayElements(array, count, array.tag)) return false;
  if (count != 0) std::memcpy(array.data, values, count * sizeof(T));
  return true;
}

template <class T>
bool FillArray(DynamicArray<T>& array, const T& value, size_t count) {
  if (!ResizeArrayElements(array, count, array.tag)) return false;
  for (size_t i = 0; i < count; ++i) array.data[i] = value;
  return true;
}

// The cached mesh of an entity kind; false when any part of it is missing (the kind then keeps no
// geometry). texture gets the material's texture when it is a Texture2D.
bool CopyEntityMesh(GlobalObjectId source, DetailKindMesh& out, Texture2D*& texture) {
  // The tests up to the channel checks run before out is touched. A false from them leaves any
  // previous geometry in place, which is why BuildKindMeshes then calls ClearKindMesh.
  Object* object = source != 0 ? ResolveObjectReference(&source) : nullptr;
  if (object == nullptr || !IsA(object, &Entity::typeInfo)) return false;
  const Entity* entity = static_cast<const Entity*>(object);
  auto* renderer = static_cast<Renderer*>(FindComponentOfType(entity, &Renderer::typeInfo));
  // The atlas gives each kind one placement, so an entity with several materials, and thus
  // possibly several textures, cannot be represented.
  if (renderer == nullptr || renderer->GetMaterialCount() != 1) return false;
  Material* material = renderer->GetMaterialInstance(0);
  if (material == nullptr) return false;
  auto* holder = static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo));
  Mesh* mesh = holder != nullptr ? holder->GetMeshInstance() : nullptr;
  if (mesh == nullptr || mesh->GetSharedData() == nullptr) return false;
  const VertexData& vertices = mesh->GetSharedData()->vertexData;
  const uint32_t count = mesh->GetVertexCount();
  if (count == 0 || !vertices.HasChannel(kChannelPosition)) return false;
  // Texture set 0 with at least two floats, and triangles.
  if (!vertices.HasChannel(kChannelTexCoord0) || vertices.channels[kChannelTexCoord0].dimension < 2) return false;
  DynamicArray<uint32_t> triangles;
  triangles.tag = kMemoryTagThreadTemp;
  mesh->GetTriangles(triangles);
  // All arrays are sized before any is filled. The chain stops at the first failure, so out may
  // then hold arrays of differing lengths until the caller clears it.
  bool made = triangles.size != 0 && ResizeArrayElements(out.positions, count, out.positions.tag) &&
              ResizeArrayElements(out.normals, count, out.normals.tag) &&
              ResizeArrayElements(out.texcoords, count, out.texcoords.tag) &&
              ResizeArrayElements(out.colours, count, out.colours.tag) &&
              ResizeArrayElements(out.indices, triangles.size, out.indices.tag);
  if (made) {
    mesh->GetPositionsAsFloat3(out.positions.data);
    if (vertices.HasChannel(kChannelColor)) {
      mesh->GetColors32(out.colours.data);
    } else {
      for (Rgba8Color& colour : out.colours) colour = Rgba8Color{0xFF, 0xFF, 0xFF, 0xFF};
    }
    if (vertices.HasChannel(kChannelNormal)) {
      mesh->GetChannelAsFloats(kChannelNormal, &out.normals.data[0].x, 3);
    } else {
      for (Float3& normal : out.normals) normal = Float3{0.0f, kDetailUnitClamp, 0.0f};
    }
    mesh->GetUVsAsFloats(0, &out.texcoords.data[0].x, 2);
    for (size_t i = 0; i < triangles.size; ++i) out.indices[i] = static_cast<uint16_t>(triangles[i]);
  }
  triangles.FreeStorage();
  if (!made) return false;
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> textureIdKept;
  const int32_t textureId = textureIdKept.Get([] { return ShaderPropertyName::IdFromString(kDetailKindTextureName); });
  // A missing or non-Texture2D texture still returns true: the kind keeps its geometry and its
  // entry in the texture list is null.
  texture = AsTexture2D(material->GetTexture(textureId));
  return true;
}

// One source with a nonzero colour space is enough to flag the whole atlas, since the packed
// textures share it. Null entries are skipped and an empty list gives 0. Both callers set the flag
// before packing.
void CopyColourSpaceFlag(Texture2D& atlas, Texture2D* const* textures, int32_t count) {
  int32_t flag = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (textures[i] != nullptr && textures[i]->colorSpace != 0) flag = 1;
  }
  atlas.SetColorSpaceFlagNoApply(flag);
}

}  // namespace

// Entry point for tests' checks: the mesh built for a detail kind; game has no reader.
const DetailKindMesh* TerrainDetailStore::GetKindMesh(int32_t kind) const {
  return kind >= 0 && static_cast<size_t>(kind) < kindMeshes.size ? &kindMeshes[static_cast<size_t>(kind)] : nullptr;
}

// Sets the sizes to 0 without releasing the storage. With no positions or indices left, the kind
// has nothing to draw. An index out of range is ignored.
void TerrainDetailStore::ClearKindMesh(int32_t kind) {
  if (kind < 0 || static_cast<size_t>(kind) >= kindMeshes.size) return;
  DetailKindMesh& mesh = kindMeshes[static_cast<size_t>(kind)];
  mesh.positions.size = mesh.texcoords.size = mesh.colours.size = mesh.indices.size = 0;
}

// Rebuilds each kind's mesh with texcoords still in its own texture's coordinates, and writes one
// entry of textures per kind, so textures must have room for kinds.size pointers. RefreshKinds
// then turns those texcoords into atlas coordinates.
bool TerrainDetailStore::BuildKindMeshes(Texture2D** textures) {
  if (!ResizeArrayElements(kindMeshes, kinds.size, kindMeshes.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the meshes of %zu detail kinds", kinds.size);
    for (size_t i = 0; i < kinds.size; ++i) textures[i] = nullptr;
    return false;
  }
  for (size_t i = 0; i < kinds.size; ++i) {
    const DetailKind& kind = kinds[i];
    DetailKindMesh& mesh = kindMeshes[i];
    textures[i] = nullptr;
    const int32_t index = static_cast<int32_t>(i);
    // fromObject alone picks the source: an entity kind whose mesh cannot be used is emptied and
    // does not fall back to its sourceTexture.
    if (kind.fromObject != 0) {
      Texture2D* texture = nullptr;
      if (CopyEntityMesh(kind.sourceObject, mesh, texture)) {
        textures[i] = texture;
      } else {
        ClearKindMesh(index);
      }
      continue;
    }
    GlobalObjectId source = kind.sourceTexture;
    Texture2D* texture = source != 0 ? AsTexture2D(ResolveObjectReference(&source)) : nullptr;
    if (texture == nullptr || !AssignArray(mesh.positions, kQuadPositions, 4) ||
        !AssignArray(mesh.texcoords, kQuadTexcoords, 4) || !FillArray(mesh.colours, kQuadBottom, 4) ||
        !AssignArray(mesh.indices, kQuadIndices, 6)) {
      ClearKindMesh(index);
      continue;
    }
    // FillArray gave all four vertices the bottom colour. Corners 1 and 2 are the upper ones, so
    // the colour runs from 0xA0 with alpha 0 at the base to 0xFF with full alpha at the top.
    mesh.colours[1] = mesh.colours[2] = kQuadTop;
    // The quad carries no normals of its own: an upright quad facing the viewer along -z, so that a
    // texture kind drawn with its own normals still has one per vertex.
    if (mesh.normals.size != 4) FillArray(mesh.normals, Float3{0.0f, 0.0f, -kDetailUnitClamp}, 4);
    textures[i] = texture;
  }
  return true;
}

// Rebuilds the meshes, then places them in the atlas in one of two ways: with the placements
// packed at load time, if they still match, or with a fresh pack of the kinds' textures. changed
// is cleared only at the end of either way, so a return for lack of memory leaves it as it was.
void TerrainDetailStore::RefreshKinds() {
  const size_t count = kinds.size;
  StackOrHeapArray<Texture2D*, kDetailStackBytes> textures(count);
  if (count != 0 && textures.Get() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to refresh %zu detail kinds", count);
    return;
  }
  // Must run before either remap: RemapKindTexcoords works in place, and applying it to texcoords
  // that were already remapped would squeeze them into the rectangle a second time.
  BuildKindMeshes(textures.Get());
  if (atlas != nullptr && atlas->GetObjectId() == 0) {
    // Packed after loading: registered, remapped and uploaded here on the main thread. The pending
    // placements fit only the kinds they were packed for.
    RegisterNewObject(atlas);
    atlas->SetWrapMode(1);
    // With 3 packed placements and 4 kinds, the fourth kind would have no rectangle, and after
    // SetKinds even an equal count may mean other textures. Either case falls through to a full
    // pack into the same atlas.
    const bool pendingFits = pendingAtlasRects != nullptr && kindsChangedSinceLoad == 0 &&
                             static_cast<size_t>(pendingAtlasRectCount) == count;
    if (pendingFits) RemapKindTexcoords(pendingAtlasRects);
    if (pendingAtlasRects != nullptr) ENGINE_FREE(pendingAtlasRects, kDetailPendingTag);
    pendingAtlasRects = nullptr;
    pendingAtlasRectCount = 0;
    if (pendingFits) {
      atlas->Apply(false, false);
      changed = 0;
      return;
    }
  }
  if (atlas == nullptr) {
    atlas = NewTexture2DObject(kDetailCreatedMode, kDetailObjectTag);
    if (atlas == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the detail atlas");
      return;
    }
    atlas->InitTexture(2, 2, kDetailAtlasFormat, 1, 1, -1, nullptr);
    atlas->SetPerObjectBits(kPerObjectBitsEngineOwned);
    atlas->SetWrapMode(1);
  }
  StackOrHeapArray<DetailAtlasRect, kDetailStackBytes> rects(count);
  if (count != 0 && rects.Get() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to pack %zu detail kinds", count);
    return;
  }
  PackKindAtlas(textures.Get(), rects.Get(), static_cast<int32_t>(count));
  RemapKindTexcoords(rects.Get());
  changed = 0;
}

void TerrainDetailStore::PackKindAtlas(Texture2D* const* textures, DetailAtlasRect* rects, int32_t count) {
  if (atlas == nullptr) return;
  CopyColourSpaceFlag(*atlas, textures, count);
  if (!PackTextures(*atlas, textures, count, 0, kDetailAtlasMaxSide, rects, true, false)) {
    // Nothing fits: every kind samples the whole (unchanged) atlas rather than stale placements.
    for (int32_t i = 0; i < count; ++i) rects[i] = DetailAtlasRect{0.0f, 0.0f, 0.0f, 0.0f};
  }
}

void TerrainDetailStore::RemapKindTexcoords(const DetailAtlasRect* rects) {
  for (size_t i = 0; i < kindMeshes.size && i < kinds.size; ++i) {
    const DetailAtlasRect& rect = rects[i];
    for (Float2& uv : kindMeshes[i].texcoords) {
      uv.x = rect.width * uv.x + rect.x;
      uv.y = rect.height * uv.y + rect.y;
    }
  }
}

// changed marks the kinds as needing a refresh, and a cleared kindsChangedSinceLoad is what lets
// RefreshKinds accept the placements packed here.
void TerrainDetailStore::PrepareAfterLoad() {
  changed = 1;
  kindsChangedSinceLoad = 0;
  BuildAtlasFromSources();
}

void TerrainDetailStore::BuildAtlasFromSources() {
  const size_t count = atlasSources.size;
  if (count == 0 || count > static_cast<size_t>(INT32_MAX)) return;
  StackOrHeapArray<Texture2D*, kDetailStackBytes> sources(count);
  if (sources.Get() == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    sources.Get()[i] = AsTexture2D(ResolveObjectIdLocked(atlasSources[i], 1));
    if (sources.Get()[i] == nullptr) return;  // packed from the kinds at the next refresh
  }
  // Made without registering: this may run on a loading thread; the next refresh registers it.
  Object* made = Texture2D::typeInfo.createFunction(kDetailObjectTag, 1);
  if (made == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the detail atlas");
    return;
  }
  SetObjectTypeIndex(made);
  auto* texture = static_cast<Texture2D*>(made);
  texture->ResetToDefaults();
  texture->CompleteSetup(kDetailCreatedMode);
  texture->SetPerObjectBits(kPerObjectBitsEngineOwned);
  // Allocated separately, unlike the local rects of RefreshKinds, because the placements outlive
  // this call and are used at the next refresh.
  auto* rects = static_cast<DetailAtlasRect*>(
      ENGINE_ALLOCATE_ALIGNED(count * sizeof(DetailAtlasRect), 16, kDetailPendingTag));
  if (rects == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %zu detail atlas placements", count);
    DestroyObjectNow(texture);
    return;
  }
  // The old atlas and placements go only now that both replacements exist, so the earlier returns
  // leave the store as it was.
  DestroyAtlas();
  if (pendingAtlasRects != nullptr) ENGINE_FREE(pendingAtlasRects, kDetailPendingTag);
  atlas = texture;
  pendingAtlasRects = rects;
  pendingAtlasRectCount = static_cast<int32_t>(count);
  CopyColourSpaceFlag(*atlas, sources.Get(), pendingAtlasRectCount);
  if (!PackTextures(*atlas, sources.Get(), pendingAtlasRectCount, 0, kDetailAtlasMaxSide, rects, false, false)) {
    // Not packed: the next refresh packs from the kinds.
    ENGINE_FREE(pendingAtlasRects, kDetailPendingTag);
    // atlas itself stays: without pending placements, RefreshKinds registers it and packs the
    // kinds into it.
    pendingAtlasRects = nullptr;
    pendingAtlasRectCount = 0;
  }
}

bool TerrainDetailStore::SetKinds(const DetailKind* kindList, size_t count) {
  DynamicArray<DetailKind> copy;
  copy.tag = kinds.tag;
  if (!ResizeArrayElements(copy, count, kinds.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %zu detail kinds", count);
    return false;
  }
  // The bytes are copied before the old kinds are destroyed, so kindList may point into the
  // store's own array. DetailKind must stay trivially copyable for this.
  if (count != 0) std::memcpy(copy.data, kindList, count * sizeof(DetailKind));
  DestroyArrayElements(kinds);
  kinds = copy;
  // Set before RefreshKinds, which would otherwise apply placements packed for the loaded kinds
  // whenever the counts happen to agree.
  kindsChangedSinceLoad = 1;
  RefreshKinds();
  if (owner != nullptr) owner->NotifyChanged(kTerrainChangedEverything);
  return true;
}

// Nulling the pointer lets this run again without harm and makes the next RefreshKinds create a
// new atlas.
void TerrainDetailStore::DestroyAtlas() {
  if (atlas != nullptr) DestroyObjectNow(atlas);
  atlas = nullptr;
}
