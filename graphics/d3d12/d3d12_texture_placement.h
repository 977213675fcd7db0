// Where the device's textures live besides committed resources: the small-texture heap pool, the
// large mipmapped 2D textures kept as reserved resources whose mip 0 has a heap of its own that is
// evicted while video memory is over budget (the residency map), and the sparse textures whose
// tiles are mapped one by one into the tile-heap pool. The texture registry is built on it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graphics/d3d12/d3d12_heap_pools.h"
#include "graphics/device/device_types.h"
#include "platform/d3d12/d3d12_api.h"

struct D3D12ResidentTexture {
  TextureId id;
  D3D12_RESOURCE_DESC desc;
  D3D12_TILE_REGION_SIZE mip0Region;
  ID3D12Heap* mip0Heap;
  ID3D12Heap* otherMipsHeap;  // null when there are no tiles past mip 0
  uint64_t mip0Bytes;
  uint8_t evicted;
};

struct D3D12SparseTexture {
  ID3D12Resource* resource;  // the registry's
  DXGI_FORMAT dxgiFormat;
  int32_t dataFormat;  // the engine format of the data uploaded
  uint32_t tileWidth;
  uint32_t tileHeight;
  std::map<int64_t, int32_t> tiles;  // tile key -> slot handle
};

// A sparse tile: the texture, its tile position and mip, and the pixels (null: unmap the tile).
struct D3D12SparseTileRequest {
  TextureId texture;
  int32_t x;
  int32_t y;
  int32_t mip;
  const void* pixels;
  int32_t dataSize;
  int32_t rowPitch;
};

// The key of a sparse tile: (x << 40) | (y << 16) | mip, each part sign-extended to 64 bits.
inline int64_t D3D12SparseTileKey(int32_t x, int32_t y, int32_t mip) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(x)) << 40 |
                              static_cast<uint64_t>(static_cast<int64_t>(y)) << 16 |
                              static_cast<uint64_t>(static_cast<int64_t>(mip)));
}

// What GetResourceTiling answers for every mip of a reserved resource (standard mips: those
// answered, at most the packed-mip information's count).
struct D3D12ResourceTiling {
  std::vector<D3D12_SUBRESOURCE_TILING> mips;
  D3D12_PACKED_MIP_INFO packed;
  D3D12_TILE_SHAPE shape;
  uint32_t standardMips;
};
D3D12ResourceTiling GetD3D12ResourceTiling(ID3D12Device* device, ID3D12Resource* resource, uint32_t mipLevels);

class D3D12TexturePlacement {
 public:
  // Empty maps and pools.
  void ConstructD3D12TexturePlacement();
  // Every heap released; the maps emptied.
  void DestroyD3D12TexturePlacement();

  // Whether the description is a large mipmapped 2D texture kept resident by mip-0 heap: tiled
  // resources without unified memory, more than one mip, a single 2D slice and a tiled format.
  bool ShouldUseResidentTexture(const D3D12_RESOURCE_DESC& desc) const;
  static bool IsTiledFormatSupported(DXGI_FORMAT format);
  // A reserved resource in COPY_DEST with mip 0 mapped to a heap of its own and the other mips to a
  // second heap, entered into the residency map; E_FAIL when every mip is packed.
  HRESULT CreateResidentTexture(ID3D12Resource** out, TextureId id, const D3D12_RESOURCE_DESC& desc);
  // The end of a frame: mip-0 heaps evicted while over budget, made resident again when the free
  // budget reaches the threshold.
  void UpdateTextureResidency();
  void RemoveResidentTexture(TextureId id);
  const D3D12ResidentTexture* FindResidentTexture(TextureId id) const;
  int32_t GetEvictedCount() const { return evictedCount_; }

  // A reserved 2D texture whose tiles are mapped on upload; its tile size in texels, {1, 1} when the
  // format has no tiling support or it cannot be made (then nothing is registered).
  TileSize CreateSparseTexture(ID3D12Resource** out, TextureId id, const D3D12_RESOURCE_DESC& desc,
                                    int32_t dataFormat);
  void UploadSparseTextureTile(const D3D12SparseTileRequest& request);
  // The texture's tiles are freed; heaps left with no tile go to deferred release.
  void DestroySparseTexture(TextureId id);
  const D3D12SparseTexture* FindSparseTexture(TextureId id) const;

  D3D12SmallTextureHeapPool& GetSmallTextureHeaps() { return smallTextures_; }
  D3D12LargeTextureHeap& GetLargeTextureHeap() { return largeTextures_; }
  const D3D12TileHeapPool& GetTileHeaps() const { return tileHeaps_; }

 private:
  // Rewrites the texture's view in place: from mip 1 with LOD clamp 1 when evicted, else whole.
  void RewriteView(const D3D12ResidentTexture& entry, bool evicted) const;
  // In ascending id order, the entries whose evicted flag is evicted (each unbound from the main
  // device) until their mip-0 heaps cover amount bytes.
  void CollectResidentTextures(bool evicted, uint64_t amount, std::vector<D3D12ResidentTexture*>* chosen,
                               std::vector<ID3D12Pageable*>* heaps);
  // The view rewritten, mip 0 unmapped or mapped again, and the flag and count set.
  void SetEvicted(D3D12ResidentTexture* entry, bool evicted);

  std::map<TextureId, D3D12ResidentTexture> resident_;
  int32_t evictedCount_ = 0;
  std::map<TextureId, D3D12SparseTexture> sparse_;
  D3D12TileHeapPool tileHeaps_;
  D3D12SmallTextureHeapPool smallTextures_;
  D3D12LargeTextureHeap largeTextures_;
};
