// Tiled textures and tile pools. A tiled texture keeps a table from each of its tiles to a 64 KiB
// tile of a pool. Its own bytes are what reads and copies see: a tile's update writes the pool
// tile and the texels it covers, and unmapping a tile zeroes those texels, so unmapped tiles read
// as zeros.
#include <cstring>
#include <mutex>

#include "platform/d3d11/d3d11_layer_objects.h"

namespace {

// UpdateTiles returns nothing, so for it this log entry is the only sign of a refusal.
void Refuse(const char* name, const char* reason) { GetLayerState().Log("Refused", "%s: %s", name, reason); }

// The texels a tile covers, clipped to its mip.
struct TileRect {
  // Equal to the mip level, since FindTile accepts no other subresources; x and y count texels
  // within that mip.
  uint32_t subresource;
  uint32_t x, y, width, height;
};

// The tile at the coordinate, or false when the texture has no such tile.
bool FindTile(const LayerResource& texture, const D3D11_TILED_RESOURCE_COORDINATE& at, size_t* index,
              TileRect* rect) {
  // Tiles are numbered mip after mip and row by row within a mip. For a 512x256 texture of 4-byte
  // texels, mip 0 has 4 x 2 = 8 tiles, so X 1, Y 0 of mip 1 is tile 8 + 0 * 2 + 1 = 9. The outputs
  // are written only on success.
  const D3D11_TILE_SHAPE shape = GetLayerTileShape(texture.format);
  const uint32_t standard = GetLayerStandardMips(texture);
  if (shape.WidthInTexels == 0 || at.Subresource >= standard || at.Z != 0) return false;
  size_t first = 0;
  for (uint32_t mip = 0; mip <= at.Subresource; ++mip) {
    const LayerResource::Subresource& level = texture.subresources[mip];
    // Rounded up so that a partly covered tile counts: 300 texels with tiles 128 wide give (300 +
    // 127) / 128 = 3.
    const uint32_t across = (level.width + shape.WidthInTexels - 1) / shape.WidthInTexels;
    const uint32_t down = (level.height + shape.HeightInTexels - 1) / shape.HeightInTexels;
    if (mip < at.Subresource) {
      first += size_t{across} * down;
      continue;
    }
    if (at.X >= across || at.Y >= down) return false;
    *index = first + size_t{at.Y} * across + at.X;
    rect->subresource = mip;
    rect->x = at.X * shape.WidthInTexels;
    rect->y = at.Y * shape.HeightInTexels;
    // The last tile may stick out past the mip: at width 300, tile X 2 starts at texel 256 and
    // covers 44.
    rect->width = level.width - rect->x < shape.WidthInTexels ? level.width - rect->x : shape.WidthInTexels;
    rect->height = level.height - rect->y < shape.HeightInTexels ? level.height - rect->y : shape.HeightInTexels;
  }
  return true;
}

// Copies tile bytes (rows of the tile's full width) into the texels, or zeroes them.
void WriteTileTexels(LayerResource& texture, const TileRect& rect, const uint8_t* tile) {
  const uint32_t bytes = GetLayerFormatInfo(texture.format).elementBytes;
  const D3D11_TILE_SHAPE shape = GetLayerTileShape(texture.format);
  LayerResource::Subresource& level = texture.subresources[rect.subresource];
  for (uint32_t row = 0; row < rect.height; ++row) {
    uint8_t* out = level.bytes.data() + static_cast<size_t>(rect.y + row) * level.rowPitch + size_t{rect.x} * bytes;
    if (tile == nullptr) {
      memset(out, 0, size_t{rect.width} * bytes);
    } else {
      // Source rows lie a full tile width apart even when the tile is clipped. With 4-byte texels
      // and 44 covered columns, each row copies 176 bytes and the next starts 512 bytes on.
      memcpy(out, tile + static_cast<size_t>(row) * shape.WidthInTexels * bytes, size_t{rect.width} * bytes);
    }
  }
}

bool IsTilePool(LayerResource* pool) {
  return pool != nullptr && pool->dimension == D3D11_RESOURCE_DIMENSION_BUFFER &&
         (pool->miscFlags & D3D11_RESOURCE_MISC_TILE_POOL) != 0;
}

}  // namespace

// Each shape fills exactly 64 KiB, for example 128 * 128 * 4 or 256 * 128 * 2 bytes.
// Block-compressed, depth and other element sizes get a zero shape, which callers must test before
// dividing by it.
D3D11_TILE_SHAPE GetLayerTileShape(DXGI_FORMAT format) {
  const LayerFormatInfo info = GetLayerFormatInfo(format);
  if (info.block || info.depth) return D3D11_TILE_SHAPE{0, 0, 0};
  switch (info.elementBytes) {
    case 1:
      return D3D11_TILE_SHAPE{256, 256, 1};
    case 2:
      return D3D11_TILE_SHAPE{256, 128, 1};
    case 4:
      return D3D11_TILE_SHAPE{128, 128, 1};
    case 8:
      return D3D11_TILE_SHAPE{128, 64, 1};
    case 16:
      return D3D11_TILE_SHAPE{64, 64, 1};
    default:
      return D3D11_TILE_SHAPE{0, 0, 0};
  }
}

// Counts the leading mips that are at least one whole tile in both directions; the rest are
// packed. With 128x128 tiles a 512x256 texture has two, as mip 2 is 128x64 and too low. A format
// without a tile shape gives 0.
uint32_t GetLayerStandardMips(const LayerResource& texture) {
  const D3D11_TILE_SHAPE shape = GetLayerTileShape(texture.format);
  if (shape.WidthInTexels == 0) return 0;
  uint32_t mips = 0;
  while (mips < texture.mipLevels && (texture.width >> mips) >= shape.WidthInTexels &&
         (texture.height >> mips) >= shape.HeightInTexels) {
    ++mips;
  }
  return mips;
}

// Rounds up as FindTile does, so a table with this many entries has room for its indexes; the
// 512x256 example gives 8 + 2 = 10. A zero shape never reaches the division, because such a
// texture has no standard mips.
uint32_t GetLayerTileCount(const LayerResource& texture) {
  const D3D11_TILE_SHAPE shape = GetLayerTileShape(texture.format);
  uint32_t count = 0;
  for (uint32_t mip = 0; mip < GetLayerStandardMips(texture); ++mip) {
    const uint32_t width = texture.width >> mip;
    const uint32_t height = texture.height >> mip;
    count += ((width + shape.WidthInTexels - 1) / shape.WidthInTexels) *
             ((height + shape.HeightInTexels - 1) / shape.HeightInTexels);
  }
  return count;
}

void LayerDevice::GetResourceTiling(ID3D11Resource* resource, uint32_t* tileCount, D3D11_PACKED_MIP_DESC* packedMips,
                                    D3D11_TILE_SHAPE* shape) {
  LayerEntryGuard guard;
  GetLayerState().Log("GetResourceTiling", "%s", LayerLabel(resource).c_str());
  LayerResource* texture = AsLayerResource(resource);
  const bool tiled = texture != nullptr && (texture->miscFlags & D3D11_RESOURCE_MISC_TILED) != 0;
  // A resource that is not tiled reports zeros in every output asked for, and each output pointer
  // may be null.
  if (tileCount != nullptr) *tileCount = tiled ? GetLayerTileCount(*texture) : 0;
  if (shape != nullptr) *shape = tiled ? GetLayerTileShape(texture->format) : D3D11_TILE_SHAPE{0, 0, 0};
  if (packedMips != nullptr) {
    *packedMips = D3D11_PACKED_MIP_DESC{};
    if (tiled) {
      packedMips->NumStandardMips = static_cast<uint8_t>(GetLayerStandardMips(*texture));
      // Mips that are not standard count as packed: a texture of 10 mips with 2 standard ones
      // reports 8.
      packedMips->NumPackedMips = static_cast<uint8_t>(texture->mipLevels - packedMips->NumStandardMips);
    }
  }
}

// Maps or unmaps one tile, or the whole texture when coordinates is null. All arguments are
// checked before the table changes, so a refused call leaves mappings and texels as they were. The
// unnamed parameter is ignored.
HRESULT LayerContext::UpdateTileMappings(ID3D11Resource* resource, uint32_t regionCount,
                                         const D3D11_TILED_RESOURCE_COORDINATE* coordinates,
                                         const D3D11_TILE_REGION_SIZE* sizes, ID3D11Buffer* pool, uint32_t rangeCount,
                                         const uint32_t* rangeFlags, const uint32_t* poolStartOffsets,
                                         const uint32_t*, uint32_t flags) {
  LayerEntryGuard guard;
  const uint32_t rangeFlag = rangeFlags != nullptr ? rangeFlags[0] : 0;
  const uint32_t start = poolStartOffsets != nullptr ? poolStartOffsets[0] : 0;
  const std::string where = coordinates != nullptr ? std::to_string(coordinates->X) + "," +
                                                         std::to_string(coordinates->Y) + "," +
                                                         std::to_string(coordinates->Subresource)
                                                   : std::string("all");
  GetLayerState().Log("UpdateTileMappings", "%s,%s,%s,0x%x,%u,0x%x", LayerLabel(resource).c_str(), where.c_str(),
                      LayerLabel(pool).c_str(), rangeFlag, start, flags);
  LayerResource* texture = AsLayerResource(resource);
  LayerResource* layerPool = pool != nullptr ? AsLayerResource(pool) : nullptr;
  // Unmapping needs no pool, so the pool checks below apply only when tiles are being mapped.
  const bool clearing = (rangeFlag & D3D11_TILE_RANGE_NULL) != 0;
  if (texture == nullptr || (texture->miscFlags & D3D11_RESOURCE_MISC_TILED) == 0 || regionCount != 1 ||
      rangeCount != 1 || (!clearing && !IsTilePool(layerPool)) ||
      (sizes != nullptr && (sizes->NumTiles != 1 || coordinates == nullptr))) {
    Refuse("UpdateTileMappings", "not one region and one range of a tiled texture and a pool");
    return E_INVALIDARG;
  }
  // A pool of 262144 bytes holds 4 tiles, so start may be 0 to 3. The pool pointer can be used
  // here because the test above refused a mapping without one.
  if (!clearing && start >= layerPool->width / D3D11_TILE_BYTES) {
    Refuse("UpdateTileMappings", "a pool tile past the pool's end");
    return E_INVALIDARG;
  }
  // One tile, or the whole texture.
  std::vector<std::pair<size_t, TileRect>> tiles;
  if (coordinates != nullptr) {
    size_t index = 0;
    TileRect rect{};
    if (!FindTile(*texture, *coordinates, &index, &rect)) {
      Refuse("UpdateTileMappings", "a tile outside the texture's standard mips");
      return E_INVALIDARG;
    }
    tiles.emplace_back(index, rect);
  } else {
    const D3D11_TILE_SHAPE shape = GetLayerTileShape(texture->format);
    for (uint32_t mip = 0; mip < GetLayerStandardMips(*texture); ++mip) {
      const LayerResource::Subresource& level = texture->subresources[mip];
      // Visits tiles in the order FindTile numbers them, so without coordinates the entry at
      // position i of the list has index i.
      for (uint32_t y = 0; y * shape.HeightInTexels < level.height; ++y) {
        for (uint32_t x = 0; x * shape.WidthInTexels < level.width; ++x) {
          size_t index = 0;
          TileRect rect{};
          if (FindTile(*texture, D3D11_TILED_RESOURCE_COORDINATE{x, y, 0, mip}, &index, &rect)) {
            tiles.emplace_back(index, rect);
          }
        }
      }
    }
  }
  const bool single = (rangeFlag & D3D11_TILE_RANGE_REUSE_SINGLE_TILE) != 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    // -1 marks an unmapped tile. Otherwise pool tiles are handed out in sequence, so start 3 maps
    // the first three tiles to 3, 4 and 5; with the single-tile flag all of them share 3.
    const int64_t target = clearing ? -1 : int64_t{start} + (single ? 0 : static_cast<int64_t>(i));
    texture->tileMap[tiles[i].first] = target;
    if (target < 0) {
      WriteTileTexels(*texture, tiles[i].second, nullptr);
    } else if (static_cast<uint64_t>(target + 1) * D3D11_TILE_BYTES <= layerPool->width) {
      // Mapping copies the pool tile into the texture's own bytes, where reads look. The bound is
      // tested for each tile because only the start was checked above.
      WriteTileTexels(*texture, tiles[i].second,
                      layerPool->subresources[0].bytes.data() + static_cast<size_t>(target) * D3D11_TILE_BYTES);
    }
  }
  // The pool is let go only when the whole texture is unmapped; after a single tile is cleared,
  // others may still refer to it.
  if (clearing && coordinates == nullptr) {
    if (texture->tilePool != nullptr) texture->tilePool->Release();
    texture->tilePool = nullptr;
  } else if (!clearing) {
    // The texture holds on to the pool so that UpdateTiles can find it later without being given
    // it.
    RebindLayerObject(texture->tilePool, pool);
  }
  return S_OK;
}

void LayerContext::UpdateTiles(ID3D11Resource* resource, const D3D11_TILED_RESOURCE_COORDINATE* coordinate,
                               const D3D11_TILE_REGION_SIZE* size, const void* data, uint32_t flags) {
  LayerEntryGuard guard;
  GetLayerState().Log("UpdateTiles", "%s,%u,%u,%u,0x%x", LayerLabel(resource).c_str(),
                      coordinate != nullptr ? coordinate->X : 0u, coordinate != nullptr ? coordinate->Y : 0u,
                      coordinate != nullptr ? coordinate->Subresource : 0u, flags);
  LayerResource* texture = AsLayerResource(resource);
  size_t index = 0;
  TileRect rect{};
  // An empty tileMap marks a texture without tiles and must be ruled out before the table is
  // indexed below.
  if (texture == nullptr || coordinate == nullptr || size == nullptr || size->NumTiles != 1 || data == nullptr ||
      texture->tileMap.empty() || !FindTile(*texture, *coordinate, &index, &rect)) {
    Refuse("UpdateTiles", "not one tile of a tiled texture");
    return;
  }
  LayerResource* pool = texture->tilePool != nullptr ? AsLayerResource(texture->tilePool) : nullptr;
  const int64_t target = texture->tileMap[index];
  // The test for a negative target cannot be dropped: for -1 the end offset would be (-1 + 1) * 64
  // KiB = 0, which passes the size test.
  if (pool == nullptr || target < 0 || static_cast<uint64_t>(target + 1) * D3D11_TILE_BYTES > pool->width) {
    Refuse("UpdateTiles", "the tile is not mapped to a pool tile");
    return;
  }
  uint8_t* tile = pool->subresources[0].bytes.data() + static_cast<size_t>(target) * D3D11_TILE_BYTES;
  // The caller must supply a full 64 KiB even for a tile clipped by the mip's edge. The pool keeps
  // all of it, while the texture takes only the texels covered.
  memcpy(tile, data, D3D11_TILE_BYTES);
  WriteTileTexels(*texture, rect, tile);
}

// A pool can only grow, so tiles already mapped stay within it. From 131072 bytes, 196608 is
// accepted, while 65536 is too small and 200000 is not a whole number of tiles. The upper limit is
// there because width has 32 bits.
HRESULT LayerContext::ResizeTilePool(ID3D11Buffer* pool, uint64_t bytes) {
  LayerEntryGuard guard;
  GetLayerState().Log("ResizeTilePool", "%s,%llu", LayerLabel(pool).c_str(), static_cast<unsigned long long>(bytes));
  LayerResource* layer = pool != nullptr ? AsLayerResource(pool) : nullptr;
  if (!IsTilePool(layer) || bytes % D3D11_TILE_BYTES != 0 || bytes < layer->width || bytes > 0xFFFFFFFFull) {
    Refuse("ResizeTilePool", "not a pool, or a size that is no whole number of tiles at least the current one");
    return E_INVALIDARG;
  }
  // Allocated apart from the pool, so a failure leaves the old storage and size untouched.
  LayerBlock grown;
  if (!grown.Allocate(static_cast<size_t>(bytes))) return E_OUTOFMEMORY;
  // Copies by the old width, so it must run before width is updated.
  memcpy(grown.data(), layer->subresources[0].bytes.data(), layer->width);
  // The storage moves, but mappings survive because tileMap holds tile numbers and not addresses.
  layer->subresources[0].bytes = std::move(grown);
  layer->width = static_cast<uint32_t>(bytes);
  // The pool is a single row, so its subresource width and pitch must follow the new size.
  layer->subresources[0].width = layer->width;
  layer->subresources[0].rowPitch = layer->width;
  return S_OK;
}
