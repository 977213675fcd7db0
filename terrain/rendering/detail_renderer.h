// The ground-cover drawing of one camera: one cached mesh per cover block and per drawing kind
// (kept while the camera stays near, in ordered maps whose nodes come from one process-wide pool so
// that camera moves never reach the general allocator), the window of blocks around the camera,
// distance and frustum culling, and the shared shader values of each kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/containers/pool_allocator.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/components/terrain_pass_hooks.h"

class Camera;
class Material;
class Mesh;
class TerrainAsset;
class TerrainDetailStore;

constexpr int32_t kDetailKindCount = 3;
constexpr int32_t kDetailReportLineShaderFallback = 65;
// One shader per detail shape, in shape order: billboards, meshes with their own normals, meshes on
// the ground's normals (grass).
constexpr const char* kDetailShaderNames[kDetailKindCount] = {"Terrain/Details/Billboard", "Terrain/Details/Mesh",
                                                              "Terrain/Details/Grass"};
constexpr const char* kDetailFallbackShaderName = "Terrain/Details/Fallback";

// What turns a cover block into a mesh. The default asks the cover store: its blocks, its block
// meshes and its kind refresh; tests put their own in its place.
class TerrainDetailMeshBuilder {
 public:
  virtual ~TerrainDetailMeshBuilder() = default;
  virtual bool IsBlockEmpty(const TerrainDetailStore& store, int32_t x, int32_t z);
  virtual bool IsBlockChanged(const TerrainDetailStore& store, int32_t x, int32_t z);
  // A new mesh (the caller destroys it), or null when the block yields nothing.
  virtual Mesh* BuildBlockMesh(TerrainDetailStore& store, int32_t x, int32_t z, const Float3& terrainSize, int32_t kind,
                               float density);
  virtual void RefreshKindsIfChanged(TerrainDetailStore& store);
};
// builder is kept, not copied; null restores the default.
void SetTerrainDetailMeshBuilder(TerrainDetailMeshBuilder* builder);
TerrainDetailMeshBuilder& GetTerrainDetailMeshBuilder();

struct DetailPatchMeshEntry {
  Mesh* mesh = nullptr;
  uint8_t visible = 0;
  uint8_t empty = 0;
  uint8_t built = 0;
  int32_t lastUsedFrame = 0;
  int32_t x = 0;
  int32_t z = 0;
};

// The process-wide pool the cache maps take their nodes from (made on first use, registered with
// the pools that live to program exit).
PoolAllocator* GetDetailNodePool();
// One map node a cache line (the node of this map is 64 bytes with 64-bit pointers); a larger node
// would come from the general allocator, which the allocator-counting test would show.
constexpr size_t kDetailNodeBlockSize = 64;
// The pool once made, so that the maps' allocations reach it without a call.
inline PoolAllocator* gDetailNodePoolMade = nullptr;
inline PoolAllocator* DetailNodePool() {
  return gDetailNodePoolMade != nullptr ? gDetailNodePoolMade : GetDetailNodePool();
}

// A map allocator over that pool: single nodes come from it, anything else from the general
// allocator.
template <class T>
struct DetailNodeAllocator {
  using value_type = T;
  DetailNodeAllocator() = default;
  template <class U>
  DetailNodeAllocator(const DetailNodeAllocator<U>&) {}
  T* allocate(size_t count) {
    if (count == 1 && sizeof(T) <= kDetailNodeBlockSize) {
      if (PoolAllocator* pool = DetailNodePool()) {
        if (void* block = pool->Allocate(sizeof(T))) return static_cast<T*>(block);
      }
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* pointer, size_t count) {
    if (count == 1 && sizeof(T) <= kDetailNodeBlockSize) {
      // A single node came from the pool unless the pool could not be had then (nor now).
      if (PoolAllocator* pool = DetailNodePool()) {
        pool->Deallocate(pointer);
        return;
      }
    }
    std::allocator<T>().deallocate(pointer, count);
  }
  template <class U>
  bool operator==(const DetailNodeAllocator<U>&) const {
    return true;
  }
};

// The renderer over a map allocator; DetailRenderer is the pooled one.
template <template <class> class NodeAllocator>
class DetailRendererOver final : public TerrainDetailPassRenderer {
 public:
  using Map = std::map<uint32_t, DetailPatchMeshEntry, std::less<uint32_t>,
                       NodeAllocator<std::pair<const uint32_t, DetailPatchMeshEntry>>>;

  DetailRendererOver(TerrainAsset& asset, const Float3& terrainPosition);
  ~DetailRendererOver() override;
  DetailRendererOver(const DetailRendererOver&) = delete;
  DetailRendererOver& operator=(const DetailRendererOver&) = delete;

  void Render(Camera& camera, float distance, int32_t layer, float density, bool restrictToWindow);
  DetailPatchMeshEntry& GetPatchMesh(int32_t x, int32_t z, int32_t kind, float density);
  void ClearMeshCache() override;
  void DropChangedPatches() override;
  void ReleaseResources();

  void SetLightmapIndexes(uint32_t packed) override;
  void SetLightmapTransform(const Float4& scaleOffset, int32_t which) override;
  void Draw(Camera& camera, float cullDistance, int32_t layer, float densityFraction, bool passFlag) override {
    Render(camera, cullDistance, layer, densityFraction, passFlag);
  }
  // Whether kind k takes part in this camera's pass (kind 0 needs its own shader).
  bool KindTakesPart(int32_t kind) const;

  Material* materials[kDetailKindCount] = {};
  GlobalObjectId asset;
  Float3 terrainSize{0.0f, 0.0f, 0.0f};
  uint16_t lightmapIndexPair[2] = {0xFFFF, 0xFFFF};
  Float4 scaleOffsets[2] = {{1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
  Map meshCaches[kDetailKindCount];
  Float3 terrainPosition;
  int32_t frameCounter = 0;
  float windTime = 0.0f;
  // The window of the last render (inclusive), for the caller's inspection.
  int32_t windowX0 = 0, windowX1 = -1, windowZ0 = 0, windowZ1 = -1;
  // The values of the last kind drawn.
  const ShaderValueSheet& GetValueSheet() const { return sheet_; }

 private:
  int32_t patchCount_ = 0;
  // The per-kind values, kept with their storage from frame to frame.
  ShaderValueSheet sheet_;
};

using DetailRenderer = DetailRendererOver<DetailNodeAllocator>;
extern template class DetailRendererOver<DetailNodeAllocator>;
extern template class DetailRendererOver<std::allocator>;

// The camera entries' detail renderer (the terrain pass hook); null when memory runs out.
TerrainDetailPassRenderer* CreateTerrainDetailRenderer(TerrainAsset& asset, const Float3& position);
