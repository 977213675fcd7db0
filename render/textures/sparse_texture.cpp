/*
 * Creates a 2D texture on the device that is filled one tile at a time, and passes tile uploads
 * and unloads on to the render device. Create checks its arguments, replaces an earlier device
 * texture and records the tile size the device chose; the update methods then validate the tile,
 * work out its clipped size and hand over the texels. The flag created ties these together: tile
 * updates are refused until Create sets it, and DeleteDeviceTexture clears it.
 */
#include "render/textures/sparse_texture.h"

#include <algorithm>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_id_registry.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo SparseTexture::typeInfo;

namespace {
bool HasSparseTextures() { return GetGraphicsCapabilities()->tiledResourcesTier > 0; }
// Rounds up so that a partly covered last tile counts: 1000 texels in tiles of 256 give (1000 +
// 255) / 256 = 4. A tile size of 0 gives 0 tiles, which makes ValidateTile refuse every position.
int32_t TileCount(int32_t size, int32_t tile) { return tile > 0 ? (size + tile - 1) / tile : 0; }
}  // namespace

SparseTexture::SparseTexture(MemoryTag memoryTag, int32_t creationMode)
    : Texture(memoryTag, creationMode),
      width(0),
      height(0),
      tileWidth(1),
      tileHeight(1),
      format(kPixelFormatARGB32),
      created(false) {}

SparseTexture::~SparseTexture() { DeleteDeviceTexture(); }

void SparseTexture::CleanupBeforeDestroy() {
  // The device texture goes first because deleting it needs textureId, which the next call gives
  // up. The destructor's own call then finds created false and does nothing.
  DeleteDeviceTexture();
  ReleaseTextureId();
  Texture::CleanupBeforeDestroy();
}

void SparseTexture::DeleteDeviceTexture() {
  if (!created) return;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
  // Cleared also when there is no device to delete on; width, height and format keep their values.
  created = false;
}

void SparseTexture::UnloadFromDevice(bool) { DeleteDeviceTexture(); }

bool SparseTexture::Create(int32_t w, int32_t h, int32_t textureFormat, int32_t requestedMips, bool linear) {
  if (!IsValidTextureFormat(textureFormat)) {
    ENGINE_ERROR("Texture format %d is not a valid format", textureFormat);
    return false;
  }
  if (!HasSparseTextures()) {
    ENGINE_ERROR("The graphics device has no sparse textures");
    return false;
  }
  if (w < 1 || w > kSparseTextureMaxSize || h < 1 || h > kSparseTextureMaxSize) {
    ENGINE_ERROR("Sparse texture size %d x %d is outside 1 to %d", w, h, kSparseTextureMaxSize);
    return false;
  }
  // The table is indexed by the format, so this test has to follow the validity check at the top.
  if (GetGraphicsCapabilities()->textureFormatSupported[textureFormat] == 0) {
    ENGINE_ERROR("Texture format %d is not supported by the graphics device", textureFormat);
    return false;
  }
  const int32_t full = CalculateMipCount(w, h, 1);
  const int32_t levels = requestedMips == -1 ? full : std::clamp(requestedMips, 1, full);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return false;
  // Deleted once the arguments have passed and a device exists: a refused call leaves the earlier
  // texture and its fields untouched.
  DeleteDeviceTexture();
  width = w;
  height = h;
  mipCount = levels;
  format = textureFormat;
  created = true;
  colorSpace = linear ? 0 : 1;
  const TileSize tile = device->CreateSparseTexture(textureId, w, h, textureFormat, levels, GetUploadColorSpace());
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  ApplySettings();
  tileWidth = tile.width;
  tileHeight = tile.height;
  return true;
}

// The tile's size in texels at a level, cut down where the whole level is smaller than a tile.
// With width 1024 and 256-texel tiles, level 1 gives min(512, 256) = 256 and level 3 gives
// min(128, 256) = 128. The clamp keeps the shift count within what a 32-bit shift allows.
void SparseTexture::GetMipTileSize(int32_t mip, int32_t* w, int32_t* h) const {
  *w = std::min(std::max(1, width >> std::clamp(mip, 0, 30)), tileWidth);
  *h = std::min(std::max(1, height >> std::clamp(mip, 0, 30)), tileHeight);
}

bool SparseTexture::ValidateTile(int32_t tileX, int32_t tileY, int32_t mip) const {
  if (!HasSparseTextures()) return false;
  if (!created) {
    ENGINE_TEXTURE_ERROR(this, "The sparse texture '%s' has not been created", GetName());
    return false;
  }
  if (mip < 0 || mip >= mipCount) {
    ENGINE_TEXTURE_ERROR(this, "Mip level %d is outside the %d levels of the sparse texture", mip, mipCount);
    return false;
  }
  // The tile counts of level 0 hold for every level.
  const int32_t columns = TileCount(width, tileWidth), rows = TileCount(height, tileHeight);
  if (tileX < 0 || tileX >= columns || tileY < 0 || tileY >= rows) {
    ENGINE_TEXTURE_ERROR(this, "Tile (%d, %d) is outside the %d x %d tiles of the sparse texture", tileX, tileY, columns,
                         rows);
    return false;
  }
  return true;
}

void SparseTexture::UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t size) {
  if (!ValidateTile(tileX, tileY, mip)) return;
  int32_t w = 0, h = 0;
  GetMipTileSize(mip, &w, &h);
  const uint32_t bytes = CalculateImageSize(w, h, format);
  // Negative sizes are caught before the cast, which would turn them into huge unsigned values.
  // Null data skips the check, since an unload carries no bytes.
  if (data != nullptr && (size < 0 || static_cast<uint32_t>(size) < bytes)) {
    ENGINE_TEXTURE_ERROR(this, "%d bytes were given for a tile of %u bytes", size, bytes);
    return;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device != nullptr) {
    // The last argument is the bytes per texel row: a 256 x 256 tile at 4 bytes a texel gives
    // 262144 / 256 = 1024.
    device->UpdateSparseTextureTile(textureId, tileX, tileY, mip, data, size, static_cast<int32_t>(bytes / h));
  }
}

void SparseTexture::UpdateTile32(int32_t tileX, int32_t tileY, int32_t mip, const ColorRGBA32* colors, int64_t count) {
  if (!ValidateTile(tileX, tileY, mip)) return;
  if (IsCompressedTextureFormat(format)) {
    ENGINE_TEXTURE_ERROR(this, "Tiles of the compressed sparse texture '%s' cannot take 32-bit colours", GetName());
    return;
  }
  if (colors == nullptr) {
    UpdateTileRaw(tileX, tileY, mip, nullptr, 0);
    return;
  }
  int32_t w = 0, h = 0;
  GetMipTileSize(mip, &w, &h);
  if (count < static_cast<int64_t>(w) * h) {
    ENGINE_TEXTURE_ERROR(this, "%lld colours were given for a tile of %d x %d", static_cast<long long>(count), w, h);
    return;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  if (format == kPixelFormatRGBA32) {
    // The colours already have the texture's layout and go up without a copy. The 64-bit byte
    // count is capped because the device call takes a 32-bit size.
    const int64_t size = std::min<int64_t>(count * 4, INT32_MAX);
    device->UpdateSparseTextureTile(textureId, tileX, tileY, mip, colors, static_cast<int32_t>(size), w * 4);
    return;
  }
  const int32_t rowBytes = GetRowBytes(w, format);
  const size_t size = static_cast<size_t>(rowBytes) * h;
  uint8_t* converted = static_cast<uint8_t*>(AllocateTagged(size, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  if (converted == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "Out of memory converting a tile of %d x %d", w, h);
    return;
  }
  ImageView source;
  source.Init(w, h, w * 4, kPixelFormatRGBA32, reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
  ImageView destination;
  destination.Init(w, h, rowBytes, format, converted);
  destination.BlitFrom(source, 0);
  device->UpdateSparseTextureTile(textureId, tileX, tileY, mip, converted, static_cast<int32_t>(size), rowBytes);
  // The buffer is freed as soon as the upload call returns, so the device must be done reading it
  // by then.
  FreeTagged(converted, kMemoryTagThreadTemp);
}

template <class Archive>
void SparseTexture::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  // The fields below are plain numbers and settings, so a pass that remaps object references stops
  // after the base class. The tile size and created are not transferred either; they come from
  // Create.
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    archive.Transfer(width, "width");
    archive.Transfer(height, "height");
    archive.Transfer(mipCount, "mipCount");
    archive.Transfer(format, "format");
    archive.Transfer(colorSpace, "colorSpace");
    archive.Transfer(settings, "settings");
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(SparseTexture)
ENGINE_INSTANTIATE_TRANSFERS(SparseTexture);
