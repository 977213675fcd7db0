// Sparse textures on Direct3D 11: tiled 2D textures whose 64 KiB tiles are mapped on demand into a
// tile pool that starts at 16 tiles and doubles when full, filled tile by tile (packed mips as whole
// subresources) and unmapped back to the shared default tile 0.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"
#include "platform/d3d11/d3d11_api.h"

struct D3D11MappedTile {
  int32_t x;
  int32_t y;
  int32_t mip;
  int32_t tile;
};

struct D3D11TiledTextureRecord {
  ID3D11Buffer* pool;
  int32_t capacity;  // tiles the pool holds
  int32_t used;      // highest tile index handed out; tile 0 is the shared default tile
  int32_t firstPackedMip;
  int32_t format;  // engine texture format
  DXGI_FORMAT dxgiFormat;
  DynamicArray<int32_t> freeTiles;           // reused last in, first out
  DynamicArray<D3D11MappedTile> mappedTiles;  // starts with the placeholder (0, 0, -1, 0)
};

class D3D11TiledTextures {
 public:
  static constexpr int32_t kInitialTiles = 16;
  // The tile's texel size; {0, 0} when the texture cannot be made.
  TileSize Create(TextureId texture, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                  int32_t colorSpace);
  // Maps and fills the tile (pixels: dataSize bytes, rowPitch apart for packed mips), or unmaps it
  // for null pixels.
  void Update(TextureId texture, int32_t x, int32_t y, int32_t mip, const void* pixels, int32_t dataSize,
              int32_t rowPitch);
  void Remove(TextureId texture, ID3D11Resource* native);
  void ReleaseAll();
  const D3D11TiledTextureRecord* Find(TextureId texture) const;

 private:
  std::map<TextureId, D3D11TiledTextureRecord> records_;
};
