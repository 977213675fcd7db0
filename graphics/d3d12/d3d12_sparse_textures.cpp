// Sparse textures of the texture placement: reserved 2D resources whose 64 KiB tiles are mapped into
// the tile-heap pool when the engine first fills them and unmapped when it takes them away.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_texture_placement.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// This is also the size of each upload allocation, so the test that pitch times height stays
// within it keeps the copied rows inside that memory.
constexpr uint32_t kTileBytes = 0x10000;
// Direct3D 12 wants a texture footprint inside a buffer to start at a multiple of 512 bytes.
constexpr uint32_t kTileUploadAlignment = 512;

const D3D12_TILE_REGION_SIZE kOneTile{1, TRUE, 1, 1, 1};

bool StoredAsRgba8(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
}

// An extent halves with each mip and stops at 1: 256 texels give 32 at mip 3 and 1 at mip 9.
uint32_t LevelSize(uint64_t size, int32_t mip) { return size >> mip > 0 ? static_cast<uint32_t>(size >> mip) : 1; }

}  // namespace

// Returns the tile's size in texels. Every failure returns 1 x 1 and leaves *out null, and sparse_
// is written after the last of those exits, so a failed creation adds no record.
TileSize D3D12TexturePlacement::CreateSparseTexture(ID3D12Resource** out, TextureId id,
                                                    const D3D12_RESOURCE_DESC& description, int32_t dataFormat) {
  *out = nullptr;
  const TileSize none{1, 1};
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr || !IsTiledFormatSupported(description.Format)) return none;
  D3D12_RESOURCE_DESC desc = description;
  // Direct3D 12 accepts a reserved texture in this layout, whatever the passed description says.
  desc.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
  ID3D12Resource* resource = nullptr;
  // This reserves address space without memory behind it; UploadSparseTextureTile maps each tile
  // when its data first arrives.
  if (!D3D12Succeeded(device->CreateReservedResource(&desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                     IID_ID3D12Resource, reinterpret_cast<void**>(&resource))) ||
      resource == nullptr) {
    return none;
  }
  const D3D12_TILE_SHAPE shape = GetD3D12ResourceTiling(device, resource, desc.MipLevels).shape;
  // Tile counts are later multiplied by this shape, so an empty one is refused. Nothing else holds
  // the resource yet, hence the direct release.
  if (shape.WidthInTexels == 0 || shape.HeightInTexels == 0) {
    resource->Release();
    return none;
  }
  D3D12SparseTexture& entry = sparse_[id];
  entry.resource = resource;
  entry.dxgiFormat = desc.Format;
  entry.dataFormat = dataFormat;
  entry.tileWidth = shape.WidthInTexels;
  entry.tileHeight = shape.HeightInTexels;
  entry.tiles.clear();
  *out = resource;
  return TileSize{static_cast<int32_t>(shape.WidthInTexels), static_cast<int32_t>(shape.HeightInTexels)};
}

// Entry point for tests' checks: the placement's record of a sparse texture; game has no reader.
const D3D12SparseTexture* D3D12TexturePlacement::FindSparseTexture(TextureId id) const {
  const auto found = sparse_.find(id);
  return found != sparse_.end() ? &found->second : nullptr;
}

// Null pixels take a tile away; otherwise the data is checked, the tile is mapped if it is new,
// and the texels are copied through upload memory. Filling a mapped tile again reuses its slot.
void D3D12TexturePlacement::UploadSparseTextureTile(const D3D12SparseTileRequest& request) {
  const auto found = sparse_.find(request.texture);
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (found == sparse_.end() || main == nullptr) return;
  D3D12SparseTexture& texture = found->second;
  const D3D12_RESOURCE_DESC desc = texture.resource->GetDesc();
  const uint32_t levelWidth = LevelSize(desc.Width, request.mip);
  const uint32_t levelHeight = LevelSize(desc.Height, request.mip);
  // A tile is valid if its first texel lies in the level: with tiles 128 wide and a level of 1024,
  // x = 7 starts at 896 and passes, x = 8 starts at 1024 and fails. The products are 64-bit so
  // that a large index cannot wrap.
  if (request.mip < 0 || request.mip >= desc.MipLevels || request.x < 0 || request.y < 0 ||
      static_cast<uint64_t>(request.x) * texture.tileWidth >= levelWidth ||
      static_cast<uint64_t>(request.y) * texture.tileHeight >= levelHeight) {
    ENGINE_ERROR("Direct3D 12: tile (%d, %d) of mip %d lies outside sparse texture %d", request.x, request.y,
                 request.mip, request.texture);
    return;
  }
  const int64_t key = D3D12SparseTileKey(request.x, request.y, request.mip);
  const auto mapped = texture.tiles.find(key);
  // Mapping coordinates count tiles, while the copy at the end takes its position in texels.
  const D3D12_TILED_RESOURCE_COORDINATE where{static_cast<UINT>(request.x), static_cast<UINT>(request.y), 0,
                                              static_cast<UINT>(request.mip)};
  if (request.pixels == nullptr) {
    if (mapped == texture.tiles.end()) return;
    // The mapping goes before the slot returns to the pool, so that the slot is not offered again
    // while this tile still refers to it. Erasing comes last because it invalidates the iterator.
    main->GetWorker().UnmapTileRegion(texture.resource, where, kOneTile);
    tileHeaps_.FreeSlot(mapped->second);
    texture.tiles.erase(mapped);
    return;
  }

  // The tile's texels inside the level, and the rows the data must hold.
  const uint32_t left = static_cast<uint32_t>(request.x) * texture.tileWidth;
  const uint32_t top = static_cast<uint32_t>(request.y) * texture.tileHeight;
  // Tiles at the right and bottom edges are clipped: a level 300 wide with tiles of 128 leaves 300
  // - 256 = 44 texels for x = 2. The bounds check above keeps the subtraction from wrapping.
  const uint32_t width = levelWidth - left < texture.tileWidth ? levelWidth - left : texture.tileWidth;
  const uint32_t height = levelHeight - top < texture.tileHeight ? levelHeight - top : texture.tileHeight;
  const int32_t bytesPerPixel = GetBytesPerPixel(static_cast<TextureFormat>(texture.dataFormat));
  const bool convert = StoredAsRgba8(texture.dxgiFormat) && bytesPerPixel != 4;
  const uint32_t sourcePitch = request.rowPitch > 0 ? static_cast<uint32_t>(request.rowPitch) : 0;
  // Conversion keeps the number of texels per row but widens each to 4 bytes: a pitch of 384 at 3
  // bytes per texel holds 128 texels and becomes 512.
  const uint32_t pitch =
      convert && bytesPerPixel > 0 ? sourcePitch / static_cast<uint32_t>(bytesPerPixel) * 4 : sourcePitch;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * static_cast<uint32_t>(bytesPerPixel > 0 ? bytesPerPixel : 0);
  const uint64_t targetRowBytes = convert ? static_cast<uint64_t>(width) * 4 : rowBytes;
  // The last row needs its texels but not its padding: 128 rows at a pitch of 512 with 44 texels
  // of 4 bytes need 512 * 127 + 176 = 65200 bytes.
  const uint64_t needed = static_cast<uint64_t>(sourcePitch) * (height - 1) + rowBytes;
  if (bytesPerPixel <= 0 || sourcePitch == 0 || pitch % kD3D12TextureRowPitchAlignment != 0 || pitch < targetRowBytes ||
      sourcePitch < rowBytes || static_cast<uint64_t>(pitch) * height > kTileBytes || request.dataSize < 0 ||
      static_cast<uint64_t>(request.dataSize) < needed) {
    ENGINE_ERROR("Direct3D 12: a tile of sparse texture %d with %d bytes at a pitch of %d does not fill %u x %u texels",
                 request.texture, request.dataSize, request.rowPitch, width, height);
    return;
  }
  // Mapping waits until the data has passed its checks, so a refused request takes no slot.
  if (mapped == texture.tiles.end()) {
    const int32_t handle = tileHeaps_.AllocateSlot();
    if (handle < 0) {
      ENGINE_ERROR("Direct3D 12: no tile heap for a tile of sparse texture %d", request.texture);
      return;
    }
    const D3D12_TILE_RANGE_FLAGS flag = D3D12_TILE_RANGE_FLAG_NONE;
    // The start of the range is counted in tiles from the beginning of the heap.
    const uint32_t start = static_cast<uint32_t>(D3D12SlotOf(handle));
    const uint32_t one = 1;
    main->GetWorker().UpdateTileMappings(texture.resource, 1, &where, &kOneTile, tileHeaps_.GetHeap(handle), 1, &flag,
                                         &start, &one, 0);
    // Recording the slot at once lets later requests and DestroySparseTexture find it even if the
    // copy below is not made.
    texture.tiles[key] = handle;
  }
  D3D12UploadRoute route(true);
  const D3D12UploadAllocation upload = route.Allocate(kTileBytes, kTileUploadAlignment);
  if (upload.cpuAddress == nullptr) {
    ENGINE_ERROR("Direct3D 12: no upload memory for a tile of sparse texture %d", request.texture);
    return;
  }
  const auto* source = static_cast<const uint8_t*>(request.pixels);
  if (convert) {
    // Source and target rows have different pitches here, so each row is converted on its own;
    // without conversion the pitches match and one memcpy serves.
    for (uint32_t row = 0; row < height; ++row) {
      ConvertToRGBA32(source + static_cast<size_t>(row) * sourcePitch, upload.cpuAddress + static_cast<size_t>(row) * pitch,
                      static_cast<int32_t>(width), 1, pitch, texture.dataFormat);
    }
  } else {
    memcpy(upload.cpuAddress, source, static_cast<size_t>(needed));
  }
  const D3D12_TEXTURE_COPY_LOCATION destination =
      SubresourceLocation(texture.resource, static_cast<uint32_t>(request.mip));
  const D3D12_TEXTURE_COPY_LOCATION from =
      FootprintLocation(upload.resource, upload.offset, {texture.dxgiFormat, width, height, 1, pitch});
  route.CopyTextureRegion(&destination, left, top, 0, &from, nullptr);
  route.Finish();
}

// Gives back the slots and the record. The resource itself is not released here; the caller of
// CreateSparseTexture received that pointer through out.
void D3D12TexturePlacement::DestroySparseTexture(TextureId id) {
  const auto found = sparse_.find(id);
  if (found == sparse_.end()) return;
  for (const auto& [key, handle] : found->second.tiles) tileHeaps_.FreeSlot(handle);
  tileHeaps_.RetireEmptyHeaps();
  sparse_.erase(found);
}
