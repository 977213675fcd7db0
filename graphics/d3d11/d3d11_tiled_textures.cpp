/*
 * Keeps, for each texture id, the tile pool behind a tiled Direct3D 11 texture and the bookkeeping
 * of which pool tile backs which texture tile. Create makes the texture and the pool and points
 * the whole texture at pool tile 0, so a tile can be sampled before its own pixels arrive. Update
 * then needs both the shared texture record and the entry in records_, and gives a tile its own
 * pool index, refills it or sends it back to tile 0. Indices move between the used counter,
 * freeTiles and mappedTiles. Create must come first, and it calls Remove to drop the record it
 * replaces.
 */
#include "graphics/d3d11/d3d11_tiled_textures.h"

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_textures.h"

namespace {

// Both lists of a record carry this tag; Create sets it before the first PushBack.
constexpr MemoryTag kMemoryTagTileLists = 68;

// Bytes per texel of the DXGI formats a tiled texture takes (8-bit RGBA and BGRA families, half
// and float four-channel); 0 for others.
uint32_t TiledTexelBytes(DXGI_FORMAT format) {
  // Folding to the typeless family lets the linear and sRGB variants share one case.
  switch (GetTypelessFormat(format)) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return 4;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
      return 8;
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

// Arguments and format are checked before Remove, so a refusal there leaves an earlier record of
// the same id in place. A failure of CreateTexture2D comes after it and leaves the id without a
// record.
TileSize D3D11TiledTextures::Create(TextureId texture, int32_t width, int32_t height, int32_t format,
                                    int32_t mipCount, int32_t colorSpace) {
  ID3D11Device2* device = GetD3D11Device2();
  ID3D11DeviceContext2* context = GetD3D11DeviceContext2();
  // Tiled resources need the second revision of the device and context interfaces, so a runtime
  // without them gets {0, 0} here.
  if (device == nullptr || context == nullptr || width <= 0 || height <= 0 || mipCount <= 0) return TileSize{0, 0};
  const D3D11TextureFormatRow row = GetTextureFormatRow(format);
  const DXGI_FORMAT dxgi = colorSpace == 1 ? row.srgb : row.linear;
  // Tile data is copied as given, with no conversion, so a texel must take the same number of
  // bytes in the engine format and in the DXGI format. An engine format of 3 bytes kept in a
  // 4-byte DXGI format would be refused.
  if (TiledTexelBytes(dxgi) == 0 || GetD3D11MipBytes(format, 1, 1) != TiledTexelBytes(dxgi)) {
    ENGINE_ERROR("Sparse texture %d: format %d cannot be tiled", texture, format);
    return TileSize{0, 0};
  }
  // The null resource skips clearing the old mappings and just frees the old pool and lists.
  Remove(texture, nullptr);
  D3D11_TEXTURE2D_DESC desc{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            static_cast<uint32_t>(mipCount), 1, dxgi, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TILED};
  ID3D11Texture2D* native = nullptr;
  HRESULT result = device->CreateTexture2D(&desc, nullptr, &native);
  if (!Succeeded(result) || native == nullptr) {
    ENGINE_ERROR("Sparse texture %d (%d x %d, %d mips, format %d) cannot be made (0x%08x)", texture, width, height,
                 mipCount, format, static_cast<uint32_t>(result));
    return TileSize{0, 0};
  }
  SetDebugObjectName(native, FormatString("Sparse texture %d", texture).CStr());
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = dxgi;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Range = D3D11_VIEW_RANGE{0, static_cast<uint32_t>(mipCount), 0, 1};
  ID3D11ShaderResourceView* view = nullptr;
  result = device->CreateShaderResourceView(native, &viewDesc, &view);
  if (!Succeeded(result)) ENGINE_ERROR("Sparse texture %d: no view (0x%08x)", texture, static_cast<uint32_t>(result));
  if (view != nullptr) SetDebugObjectName(view, FormatString("Sparse texture %d view", texture).CStr());
  // The record holds the texture and view from here.
  RegisterDeviceTexture(texture, native, view, nullptr, dxgi, false);
  uint32_t tiles = 0;
  D3D11_PACKED_MIP_DESC packed{};
  D3D11_TILE_SHAPE shape{};
  // The tile shape depends on the texel size: 4-byte texels give 128 x 128, since 128 * 128 * 4 =
  // 65536 bytes, and 16-byte texels give 64 x 64.
  device->GetResourceTiling(native, &tiles, &packed, &shape);
  // 16 tiles of 65536 bytes make a first pool of 1 MiB.
  D3D11_BUFFER_DESC poolDesc{kInitialTiles * D3D11_TILE_BYTES, D3D11_USAGE_DEFAULT, 0, 0,
                             D3D11_RESOURCE_MISC_TILE_POOL, 0};
  ID3D11Buffer* pool = nullptr;
  result = device->CreateBuffer(&poolDesc, nullptr, &pool);
  if (!Succeeded(result)) ENGINE_ERROR("Sparse texture %d: no tile pool (0x%08x)", texture, static_cast<uint32_t>(result));
  if (pool != nullptr) SetDebugObjectName(pool, FormatString("Sparse texture %d tile pool", texture).CStr());
  const uint32_t reuse = D3D11_TILE_RANGE_REUSE_SINGLE_TILE;
  const uint32_t first = 0;
  // Null coordinates and sizes select the whole texture, and the single-tile range maps all of it
  // to pool tile 0. The no-overwrite flag holds because no earlier GPU work can use a texture made
  // just now.
  context->UpdateTileMappings(native, 1, nullptr, nullptr, pool, 1, &reuse, &first, nullptr,
                              D3D11_TILE_MAPPING_NO_OVERWRITE);
  D3D11TiledTextureRecord& record = records_[texture];
  record = D3D11TiledTextureRecord{};
  record.pool = pool;
  record.capacity = kInitialTiles;
  record.used = 0;
  // The count of standard mips is also the index of the first packed one: with 4 standard mips, 0
  // to 3 are tiled one by one and 4 starts the packed tail.
  record.firstPackedMip = packed.NumStandardMips;
  record.format = format;
  record.dxgiFormat = dxgi;
  record.freeTiles.tag = kMemoryTagTileLists;
  record.mappedTiles.tag = kMemoryTagTileLists;
  // Update turns away negative mips, so the placeholder can't match a request and stays at index
  // 0.
  record.mappedTiles.PushBack(D3D11MappedTile{0, 0, -1, 0});
  return TileSize{static_cast<int32_t>(shape.WidthInTexels), static_cast<int32_t>(shape.HeightInTexels)};
}

// Standard mips go through the pool bookkeeping one tile at a time; packed mips never get an entry
// in mappedTiles.
void D3D11TiledTextures::Update(TextureId texture, int32_t x, int32_t y, int32_t mip, const void* pixels,
                                int32_t dataSize, int32_t rowPitch) {
  const D3D11TextureRecord* native = FindD3D11TextureRecord(texture);
  const auto found = records_.find(texture);
  ID3D11DeviceContext2* context = GetD3D11DeviceContext2();
  if (native == nullptr || native->texture == nullptr || found == records_.end() || context == nullptr) {
    ENGINE_ERROR("Sparse texture %d does not exist; its tile (%d, %d) of mip %d is not updated", texture, x, y, mip);
    return;
  }
  D3D11TiledTextureRecord& record = found->second;
  if (x < 0 || y < 0 || mip < 0) return;
  const bool packedMip = mip >= record.firstPackedMip;
  size_t at = 0;
  for (; at < record.mappedTiles.size; ++at) {
    const D3D11MappedTile& entry = record.mappedTiles.data[at];
    if (entry.x == x && entry.y == y && entry.mip == mip) break;
  }
  const bool mapped = at < record.mappedTiles.size;
  // The position is counted in tiles, not texels, and the last member is the subresource, which
  // equals the mip because the array has one slice.
  const D3D11_TILED_RESOURCE_COORDINATE where{static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0,
                                              static_cast<uint32_t>(mip)};
  const D3D11_TILE_REGION_SIZE one{1, 1, 1, 1, 1};
  const uint32_t reuse = D3D11_TILE_RANGE_REUSE_SINGLE_TILE;
  if (!packedMip) {
    if (pixels == nullptr) {
      if (!mapped) return;
      // Back to the shared default tile; the index is reused next.
      record.freeTiles.PushBack(record.mappedTiles.data[at].tile);
      // The last entry fills the gap, so order isn't kept; removing the last entry itself just
      // copies it onto itself.
      record.mappedTiles.data[at] = record.mappedTiles.data[record.mappedTiles.size - 1];
      --record.mappedTiles.size;
      const uint32_t zero = 0;
      // Flags of 0 keep this change in order with GPU work already submitted that may still sample
      // the old tile.
      context->UpdateTileMappings(native->texture, 1, &where, &one, record.pool, 1, &reuse, &zero, nullptr, 0);
      return;
    }
    // Short data is refused before anything is mapped.
    if (dataSize < static_cast<int32_t>(D3D11_TILE_BYTES)) {
      ENGINE_ERROR("Sparse texture %d: a tile needs %u bytes, %d were given", texture, D3D11_TILE_BYTES, dataSize);
      return;
    }
    if (!mapped) {
      int32_t tile;
      if (record.freeTiles.size > 0) {
        tile = record.freeTiles.data[--record.freeTiles.size];
      } else {
        // Counting starts at 0 and is raised first, so the first index handed out is 1 and tile 0
        // stays shared.
        tile = ++record.used;
      }
      // Indices 1 to 15 fit the first pool; index 16 doubles the capacity to 32 tiles, or 2 MiB.
      if (tile >= record.capacity) {
        record.capacity *= 2;
        const HRESULT result =
            context->ResizeTilePool(record.pool, static_cast<uint64_t>(record.capacity) * D3D11_TILE_BYTES);
        if (!Succeeded(result)) {
          ENGINE_ERROR("Sparse texture %d: the tile pool cannot grow to %d tiles (0x%08x)", texture, record.capacity,
                       static_cast<uint32_t>(result));
        }
      }
      const uint32_t start = static_cast<uint32_t>(tile);
      context->UpdateTileMappings(native->texture, 1, &where, &one, record.pool, 1, &reuse, &start, nullptr,
                                  D3D11_TILE_MAPPING_NO_OVERWRITE);
      record.mappedTiles.PushBack(D3D11MappedTile{x, y, mip, tile});
    }
    context->UpdateTiles(native->texture, &where, &one, pixels, 0);
    return;
  }
  if (pixels == nullptr) return;
  // Packed mips are updated as whole subresources.
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<ID3D11Texture2D*>(native->texture)->GetDesc(&desc);
  // This also bounds the shifts below, as mip is under the texture's mip count.
  if (static_cast<uint32_t>(mip) >= desc.MipLevels) return;
  const uint32_t width = desc.Width >> mip > 0 ? desc.Width >> mip : 1;
  const uint32_t height = desc.Height >> mip > 0 ? desc.Height >> mip : 1;
  const uint64_t rowBytes = uint64_t{width} * TiledTexelBytes(record.dxgiFormat);
  // The last row needs its texels but not its padding. A 4 x 4 mip of 4-byte texels with a pitch
  // of 256 needs 256 * 3 + 16 = 784 bytes.
  if (rowPitch < 0 || static_cast<uint64_t>(rowPitch) < rowBytes ||
      static_cast<uint64_t>(dataSize) < static_cast<uint64_t>(rowPitch) * (height - 1) + rowBytes) {
    ENGINE_ERROR("Sparse texture %d: mip %d needs rows of %llu bytes, %d bytes were given", texture, mip,
                 static_cast<unsigned long long>(rowBytes), dataSize);
    return;
  }
  context->UpdateSubresource(native->texture, static_cast<uint32_t>(mip), nullptr, pixels,
                             static_cast<uint32_t>(rowPitch), 0);
}

// An unknown id is ignored, which lets Create call this for a new texture. The texture itself is
// not released here, just the pool and the lists.
void D3D11TiledTextures::Remove(TextureId texture, ID3D11Resource* native) {
  const auto found = records_.find(texture);
  if (found == records_.end()) return;
  ID3D11DeviceContext2* context = GetD3D11DeviceContext2();
  if (native != nullptr && context != nullptr) {
    const uint32_t clear = D3D11_TILE_RANGE_NULL;
    // The mappings are cleared before the pool is released, so the texture no longer refers to its
    // tiles.
    context->UpdateTileMappings(native, 1, nullptr, nullptr, nullptr, 1, &clear, nullptr, nullptr, 0);
  }
  ReleaseAndClear(found->second.pool);
  found->second.freeTiles.FreeStorage();
  found->second.mappedTiles.FreeStorage();
  records_.erase(found);
}

void D3D11TiledTextures::ReleaseAll() {
  for (auto& [id, record] : records_) {
    ReleaseAndClear(record.pool);
    record.freeTiles.FreeStorage();
    record.mappedTiles.FreeStorage();
  }
  records_.clear();
}

// The pointer aims into a map node: adding other textures leaves it valid, while Remove,
// ReleaseAll or a new Create of the same id ends it.
const D3D11TiledTextureRecord* D3D11TiledTextures::Find(TextureId texture) const {
  const auto found = records_.find(texture);
  return found != records_.end() ? &found->second : nullptr;
}
