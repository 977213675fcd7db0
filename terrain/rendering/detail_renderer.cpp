/*
 * Draws the ground cover of one terrain as one-frame renderables for a camera. Each Render call
 * resolves the terrain asset from its id, works out a window of blocks around the camera, fetches
 * block meshes from a cache filled on demand by a replaceable builder, culls them by distance and
 * frustum, and queues the visible ones. The caches are separate per kind and keyed by block;
 * frameCounter stamps each entry used, which decides what is evicted. Painted changes reach the
 * screen only after DropChangedPatches or ClearMeshCache has removed the old entries, because a
 * built entry is never rebuilt in place.
 */
#include "terrain/rendering/detail_renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/saturating_truncate.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "serialization/shader/shader.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"

namespace {

constexpr size_t kDetailNodeChunkSize = 0x8000;
constexpr float kDetailShaderParameterValue = 0.5f;
constexpr float kDetailTimeFactor = 0.2f;
constexpr float kDetailWindFactorC = 0.1f;
constexpr float kDetailWindFactorB = 0.5f;
constexpr float kDetailForwardScale = 1.0f;
constexpr float kDetailAxisEpsilon = 1e-5f;
constexpr Float3 kDetailFallbackUp{0.0f, 1.0f, 0.0f};
constexpr Float3 kDetailFallbackRight{1.0f, 0.0f, 0.0f};

// These values index the id array from DetailPropertyIds, so their order must match kNames there;
// a new property needs an entry in both and a larger cache size.
enum DetailPropertyIndex {
  kShaderParameterProperty,
  kTextureProperty,
  kFadeDistanceProperty,
  kCameraProperty,
  kWindProperty,
  kTintProperty,
  kRightProperty,
  kUpProperty,
};

// The cache is thread_local, so each thread looks the names up for itself and shares no state with
// the others.
const int32_t* DetailPropertyIds() {
  static thread_local PropertyIdCache<8> cache;
  static constexpr const char* kNames[8] = {"_DetailShaderParameter", "_DetailTexture", "_DetailFadeDistance",
                                            "_DetailCamera", "_DetailWind", "_DetailTint", "_DetailRight", "_DetailUp"};
  return cache.Get(kNames);
}

// gDetailBuilder starts at the default and is never set to null, which lets
// GetTerrainDetailMeshBuilder dereference it untested.
TerrainDetailMeshBuilder gDefaultDetailBuilder;
TerrainDetailMeshBuilder* gDetailBuilder = &gDefaultDetailBuilder;

// A vector shorter than kDetailAxisEpsilon has no usable direction; returning the fallback avoids
// dividing by a length at or near zero.
Float3 Normalised(const Float3& v, const Float3& fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length < kDetailAxisEpsilon ? fallback : Float3{v.x / length, v.y / length, v.z / length};
}

// Frees only the mesh. The entry stays in its map with built unchanged, so callers erase it or
// clear the map afterwards; otherwise GetPatchMesh would treat it as built and hand out a null
// mesh.
void DestroyEntryMesh(DetailPatchMeshEntry& entry) {
  if (entry.mesh != nullptr) DestroyObjectNow(entry.mesh);
  entry.mesh = nullptr;
}

// The renderer keeps an id instead of a pointer, so the asset is looked up again at each use. Null
// for id 0, an id that no longer resolves, or an object of another type.
TerrainAsset* ResolveTerrainAsset(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &TerrainAsset::typeInfo) ? static_cast<TerrainAsset*>(object) : nullptr;
}

}  // namespace

bool TerrainDetailMeshBuilder::IsBlockEmpty(const TerrainDetailStore& store, int32_t x, int32_t z) {
  return store.IsBlockEmpty(x, z);
}

bool TerrainDetailMeshBuilder::IsBlockChanged(const TerrainDetailStore& store, int32_t x, int32_t z) {
  return store.IsBlockChanged(x, z);
}

// The renderer's kind is the store's shape (billboard, mesh with own normals, mesh with ground
// normals), not an index into the store's list of painted kinds. One mesh therefore holds every
// painted kind of that shape in the block.
Mesh* TerrainDetailMeshBuilder::BuildBlockMesh(TerrainDetailStore& store, int32_t x, int32_t z,
                                               const Float3& terrainSize, int32_t kind, float density) {
  return store.BuildBlockMesh(x, z, terrainSize.x, terrainSize.y, terrainSize.z, kind, density);
}

void TerrainDetailMeshBuilder::RefreshKindsIfChanged(TerrainDetailStore& store) { store.RefreshKindsIfChanged(); }

// Tests replace the mesh builder here; `game` uses the default.
void SetTerrainDetailMeshBuilder(TerrainDetailMeshBuilder* builder) {
  // Only the pointer is kept, so a replacement must outlive its use; passing null restores the
  // default.
  gDetailBuilder = builder != nullptr ? builder : &gDefaultDetailBuilder;
}

TerrainDetailMeshBuilder& GetTerrainDetailMeshBuilder() { return *gDetailBuilder; }

// Makes the pool on first use and returns the same one afterwards. Without memory it returns null
// and leaves the pointer unset, so the next call tries again.
PoolAllocator* GetDetailNodePool() {
  if (gDetailNodePoolMade != nullptr) return gDetailNodePoolMade;
  void* memory = ENGINE_ALLOCATE(sizeof(PoolAllocator), kMemoryTagPools);
  if (memory == nullptr) return nullptr;
  auto* pool = static_cast<PoolAllocator*>(memory);
  // Chunks on a cache-line boundary, so that no node straddles two lines.
  pool->Construct("TerrainDetailNodes", kDetailNodeBlockSize, kDetailNodeChunkSize, kMemoryTagPools, 64);
  if (!RegisterPoolAllocator(pool)) {
    // Not registered: the pool stays ours for the process.
    ENGINE_REPORT(kReportLog, "The ground-cover node pool is not registered with the pool list");
  }
  gDetailNodePoolMade = pool;
  return gDetailNodePoolMade;
}

template <template <class> class NodeAllocator>
DetailRendererOver<NodeAllocator>::DetailRendererOver(TerrainAsset& terrainAsset, const Float3& position)
    : asset(terrainAsset.GetObjectId()), terrainPosition(position) {
  sheet_.Construct(kMemoryTagTerrainRendering);
  sheet_.Reserve(6);
  bool fellBack = false;
  const int32_t* ids = DetailPropertyIds();
  for (int32_t kind = 0; kind < kDetailKindCount; ++kind) {
    Shader* shader = FindBuiltinShaderByName(kDetailShaderNames[kind]);
    if (shader == nullptr) {
      fellBack = true;
      shader = FindBuiltinShaderByName(kDetailFallbackShaderName);
    }
    // A material that cannot be created stays null, and that kind is then neither built nor drawn.
    // The fallback is reported once after the loop, however many shaders were missing.
    materials[kind] = Material::CreateForShader(shader, kPerObjectBitsEngineOwned);
    if (materials[kind] != nullptr) materials[kind]->SetFloat(ids[kShaderParameterProperty], kDetailShaderParameterValue);
  }
  if (fellBack) {
    ReportFormatted(kReportError, __FILE__, kDetailReportLineShaderFallback, static_cast<int32_t>(asset),
                    "A ground-cover shader is missing; the fallback shader stands in for it");
  }
}

template <template <class> class NodeAllocator>
DetailRendererOver<NodeAllocator>::~DetailRendererOver() {
  ReleaseResources();
  sheet_.DestroyStorage();
}

// Materials are made only in the constructor, so after this call KindTakesPart is false for every
// kind and Render draws nothing more.
template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::ReleaseResources() {
  for (Material*& material : materials) {
    if (material != nullptr) DestroyObjectNow(material);
    material = nullptr;
  }
  for (Map& map : meshCaches) {
    for (auto& [key, entry] : map) {
      DestroyEntryMesh(entry);
      entry.built = 0;
    }
    map.clear();
  }
}

// Drops the meshes but keeps the materials, so the next Render can rebuild what it needs.
template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::ClearMeshCache() {
  for (Map& map : meshCaches) {
    for (auto& [key, entry] : map) DestroyEntryMesh(entry);
    map.clear();
  }
}

// Must run while the store's changed flags are still set; once they are cleared, nothing here
// matches. Entries recorded as empty are dropped too, so a block that had nothing of a kind gets a
// mesh after it is painted.
template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::DropChangedPatches() {
  TerrainAsset* terrainAsset = ResolveTerrainAsset(asset);
  if (terrainAsset == nullptr) return;
  TerrainDetailStore& store = terrainAsset->detailDatabase;
  TerrainDetailMeshBuilder& builder = GetTerrainDetailMeshBuilder();
  for (Map& map : meshCaches) {
    for (auto it = map.begin(); it != map.end();) {
      if (builder.IsBlockChanged(store, it->second.x, it->second.z)) {
        DestroyEntryMesh(it->second);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// The low 16 bits go to slot 0 and the high 16 bits to slot 1: 0x00020001 gives 1 and 2.
template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::SetLightmapIndexes(uint32_t packed) {
  lightmapIndexPair[0] = static_cast<uint16_t>(packed & 0xFFFF);
  lightmapIndexPair[1] = static_cast<uint16_t>(packed >> 16);
}

template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::SetLightmapTransform(const Float4& scaleOffset, int32_t which) {
  if (which == 0 || which == 1) scaleOffsets[which] = scaleOffset;
}

// Kind 0 needs more than a material: its shader must also differ from the default one. The other
// kinds need only the material.
template <template <class> class NodeAllocator>
bool DetailRendererOver<NodeAllocator>::KindTakesPart(int32_t kind) const {
  if (materials[kind] == nullptr) return false;
  return kind != 0 || ShaderDiffersFromDefault(materials[0]->GetShaderOrDefault());
}

template <template <class> class NodeAllocator>
DetailPatchMeshEntry& DetailRendererOver<NodeAllocator>::GetPatchMesh(int32_t x, int32_t z, int32_t kind,
                                                                      float density) {
  // Blocks are numbered row by row: with 16 blocks per side, x = 3 and z = 2 give 3 + 2 * 16 = 35.
  // The key depends on patchCount_, so entries made under one block count must not be reused under
  // another.
  const uint32_t key = static_cast<uint32_t>(x + z * patchCount_);
  DetailPatchMeshEntry& entry = meshCaches[kind][key];
  // Terrain size and density matter only at this moment; a cached mesh keeps the values it was
  // built with until its entry is removed.
  if (entry.built == 0) {
    TerrainAsset* terrainAsset = ResolveTerrainAsset(asset);
    entry.mesh = terrainAsset != nullptr ? GetTerrainDetailMeshBuilder().BuildBlockMesh(terrainAsset->detailDatabase, x,
                                                                                         z, terrainSize, kind, density)
                                         : nullptr;
    // A null result is cached as well, so a block with nothing of this kind is not sent to the
    // builder again every frame.
    entry.empty = entry.mesh == nullptr ? 1 : 0;
    entry.x = x;
    entry.z = z;
    entry.built = 1;
  }
  entry.lastUsedFrame = frameCounter;
  return entry;
}

template <template <class> class NodeAllocator>
void DetailRendererOver<NodeAllocator>::Render(Camera& camera, float distance, int32_t layer, float density,
                                               bool restrictToWindow) {
  density = std::clamp(density, 0.0f, 1.0f);
  TerrainAsset* terrainAsset = ResolveTerrainAsset(asset);
  if (terrainAsset == nullptr) return;
  TerrainDetailStore& store = terrainAsset->detailDatabase;
  if (GetGlobalModeFlag()) {
    const FrameClock* clock = GetFrameClock();
    // Wind advances only while the global mode flag is set. With a rate of 0.5 and a frame of 0.02
    // s the step is 0.5 * 0.02 * 0.2 = 0.002.
    windTime += store.motionRate * (clock != nullptr ? clock->current.delta : 0.0f) * kDetailTimeFactor;
  }
  // Raised before any mesh is fetched, so entries used in this call carry the new value and the
  // eviction at the end can tell them from older ones.
  ++frameCounter;
  terrainSize = terrainAsset->heightmap.GetSize();
  patchCount_ = store.blocksPerSide;
  // The window below is clamped to 0..n - 1, and std::clamp requires the upper bound not to be
  // below the lower one, which n = 0 would break.
  if (patchCount_ <= 0) return;
  TerrainDetailMeshBuilder& builder = GetTerrainDetailMeshBuilder();
  // Comes before any mesh is built, because block meshes take their texture coordinates from the
  // kind meshes and the atlas that this call may renew.
  builder.RefreshKindsIfChanged(store);
  const int32_t* ids = DetailPropertyIds();

  const TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
  const Float3 cameraPosition = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  const Quat cameraRotation = transform != nullptr ? transform->GetWorldRotation() : kQuatIdentity;
  // The camera in terrain space, where the block meshes and their bounds also lie; the terrain is
  // only moved, not rotated or scaled.
  const Float3 local{cameraPosition.x - terrainPosition.x, cameraPosition.y - terrainPosition.y,
                     cameraPosition.z - terrainPosition.z};
  // Written as a negated test so that sizes that are not numbers are rejected together with zero
  // and negative ones, before the divisions below.
  if (!(terrainSize.x > 0.0f && terrainSize.z > 0.0f)) return;
  const int32_t n = patchCount_;
  // Camera positions and distances far outside the grid (or not numbers) stay defined: the window
  // is clamped to the grid anyway.
  auto whole = [n](double value) {
    // The limit of 4n also keeps cx + rx and cx - rx far from overflow: for n = 16 each value lies
    // within -64..64.
    return static_cast<int32_t>(std::clamp<int64_t>(SaturatingTruncate(value), -4 * static_cast<int64_t>(n),
                                                    4 * static_cast<int64_t>(n)));
  };
  // Rounds to the nearest block border. With 16 blocks over 1000 units, a camera at 500 gives
  // floor(8.5) = 8; a distance of 80 gives ceil(1.28) = 2, so the window runs from block 6 to 10,
  // both included.
  const int32_t cx = whole(std::floor(n * local.x / terrainSize.x + 0.5f));
  const int32_t cz = whole(std::floor(n * local.z / terrainSize.z + 0.5f));
  const int32_t rx = whole(std::ceil(n * distance / terrainSize.x));
  const int32_t rz = whole(std::ceil(n * distance / terrainSize.z));
  windowX0 = std::clamp(cx - rx, 0, n - 1);
  windowX1 = std::clamp(cx + rx, 0, n - 1);
  windowZ0 = std::min(std::max(cz - rz, 0), n - 1);
  windowZ1 = std::clamp(cz + rz, 0, n - 1);
  const float maxDistanceSq = distance * distance;
  FrustumPlanes frustum;
  ExtractFrustumPlanes(camera.GetWorldToClipMatrix(), frustum);

  bool takesPart[kDetailKindCount];
  for (int32_t kind = 0; kind < kDetailKindCount; ++kind) takesPart[kind] = KindTakesPart(kind);
  // Runs the cheap tests first. Distance is measured in terrain space, while the frustum planes
  // are in world space, so the box is moved by the terrain position only for the last test.
  auto cull = [&](DetailPatchMeshEntry& entry, bool inWindow) {
    entry.visible = 0;
    if (entry.empty != 0 || entry.mesh == nullptr || !inWindow) return;
    const AABB& bounds = entry.mesh->GetLocalBounds();
    if (SqrDistancePointAABB(local, bounds) > maxDistanceSq) return;
    const AABB world{{bounds.center.x + terrainPosition.x, bounds.center.y + terrainPosition.y,
                      bounds.center.z + terrainPosition.z},
                     bounds.extent};
    entry.visible = IntersectAABBFrustum(world, frustum.planes) ? 1 : 0;
  };
  if (restrictToWindow) {
    for (int32_t z = windowZ0; z <= windowZ1; ++z) {
      for (int32_t x = windowX0; x <= windowX1; ++x) {
        if (builder.IsBlockEmpty(store, x, z)) continue;
        for (int32_t kind = 0; kind < kDetailKindCount; ++kind) {
          if (takesPart[kind]) cull(GetPatchMesh(x, z, kind, density), true);
        }
      }
    }
  } else {
    // Visits the whole grid, so every block with cover gets its mesh built, near or far, and the
    // entries stay cached because eviction runs only in window mode.
    for (int32_t z = 0; z < n; ++z) {
      for (int32_t x = 0; x < n; ++x) {
        if (builder.IsBlockEmpty(store, x, z)) continue;
        for (int32_t kind = 0; kind < kDetailKindCount; ++kind) {
          if (takesPart[kind]) cull(GetPatchMesh(x, z, kind, density), x <= windowX1 && z <= windowZ1);
        }
      }
    }
  }

  // Billboard axes: the world's up seen in the camera's plane, and the right axis across it.
  const Quat toLocal{-cameraRotation.x, -cameraRotation.y, -cameraRotation.z, cameraRotation.w};
  Float3 upLocal = QuaternionRotateVector(toLocal, {0.0f, 1.0f, 0.0f});
  upLocal.z = 0.0f;
  // When the camera looks straight up or down, the world's up lies wholly along the camera's z
  // axis and vanishes once z is zeroed. The fallback up is then parallel to forward, their cross
  // product is zero too, and the right axis also takes its fallback.
  const Float3 up = Normalised(QuaternionRotateVector(cameraRotation, upLocal), kDetailFallbackUp);
  const Float3 forward = QuaternionRotateVector(cameraRotation, {0.0f, 0.0f, kDetailForwardScale});
  const Float3 right = Normalised(Cross(forward, up), kDetailFallbackRight);

  ShaderValueSheet& sheet = sheet_;
  Matrix44 matrix;
  matrix.SetTranslate(terrainPosition);
  const FloatColor& tint = store.motionTint;
  for (int32_t kind = 0; kind < kDetailKindCount; ++kind) {
    if (materials[kind] == nullptr) continue;
    sheet.Clear(true);
    sheet.SetFloat(ids[kFadeDistanceProperty], maxDistanceSq);
    if (store.atlas != nullptr) sheet.SetTexture(ids[kTextureProperty], store.atlas);
    // The w value is the inverse squared distance: 80 gives 1 / 6400 = 0.00015625. A zero distance
    // gives 0 instead of a division by zero.
    sheet.SetVector(ids[kCameraProperty],
                    {local.x, local.y, local.z, maxDistanceSq > 0.0f ? 1.0f / maxDistanceSq : 0.0f});
    // Kind 1, the meshes with their own normals, gets 0 in place of the motionParameterB term.
    sheet.SetVector(ids[kWindProperty], {windTime, store.motionParameterC * kDetailWindFactorC,
                                         kind == 1 ? 0.0f : store.motionParameterB * kDetailWindFactorB, maxDistanceSq});
    // A colour: decoded to linear in a linear project.
    sheet.SetVector(ids[kTintProperty], {tint.r, tint.g, tint.b, tint.a}, kSheetSetColor);
    sheet.SetVector(ids[kRightProperty], {right.x, right.y, right.z, 0.0f});
    sheet.SetVector(ids[kUpProperty], {up.x, up.y, up.z, 0.0f});
    // Taken after the last value is set, so that the hash covers this kind's full set.
    sheet.ComputeHash();
    const GlobalObjectId material = materials[kind]->GetObjectId();
    for (auto& [key, entry] : meshCaches[kind]) {
      // A visible entry has a mesh, since the culling step sets the flag only after testing for
      // one; the mesh can be used below without a check.
      if (entry.visible == 0) continue;
      MeshRenderable* draw = MeshRenderable::Create(matrix, entry.mesh, entry.mesh->GetLocalBounds(), material, layer, 0,
                                                    1, 0, &camera);
      // A renderable that cannot be made costs only this patch; the others are still queued.
      if (draw == nullptr) continue;
      draw->SetPropertyOverride(sheet);
      for (int32_t i = 0; i < 2; ++i) {
        draw->SetLightmapIndex(i, lightmapIndexPair[i]);
        draw->StoreLightmapScaleOffset(scaleOffsets[i], i);
      }
    }
  }

  if (restrictToWindow) {
    // Only the window stays cached.
    for (Map& map : meshCaches) {
      for (auto it = map.begin(); it != map.end();) {
        if (it->second.lastUsedFrame < frameCounter) {
          DestroyEntryMesh(it->second);
          it = map.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
}

// The member templates are defined in this source file, so other code can link only against the
// allocators instantiated here; another allocator needs its own line.
template class DetailRendererOver<DetailNodeAllocator>;
template class DetailRendererOver<std::allocator>;

// Returns null after a report when memory runs out, so callers must test the result. The object is
// built in tagged engine memory, so ending it means running the destructor and returning that
// memory to the same allocator.
TerrainDetailPassRenderer* CreateTerrainDetailRenderer(TerrainAsset& asset, const Float3& position) {
  void* memory = ENGINE_ALLOCATE(sizeof(DetailRenderer), kMemoryTagTerrainRendering);
  if (memory == nullptr) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(asset.GetObjectId()),
                    "No memory for a camera's ground-cover renderer");
    return nullptr;
  }
  return new (memory) DetailRenderer(asset, position);
}
