/*
 * Manages one CPU pixel block per texture and keeps it in step with the texture on the device.
 * Blocks are allocated and freed under one memory tag, and the level functions read and write
 * colours inside them through plain views. PixelBlockTexture ties the block to the device:
 * FinishUpload sets the uploaded flag, and DeleteDeviceTexture acts only while it is set, so
 * unloading, cleanup and destruction can each call it. The size helpers give the byte count that a
 * stored block has to match before it is kept.
 */
#include "render/textures/texture_pixel_block.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/pixel_access.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

// The size limit applies to byteCount alone, with the spare bytes on top. A request for nothing at
// all gives null without a report, so null is not always an error.
uint8_t* TexturePixelBlock::Allocate(uint64_t byteCount, uint32_t spareBytes, int32_t fill) {
  const uint64_t total = byteCount + spareBytes;
  if (byteCount > static_cast<uint64_t>(kMaxTexturePixelBlockBytes) || total == 0) {
    if (total != 0) ENGINE_ERROR("A texture pixel block of %llu bytes is too large", static_cast<unsigned long long>(total));
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(
      AllocateTagged(static_cast<size_t>(total), 32, kMemoryTagTextureImageData, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    ENGINE_ERROR("Out of memory for a texture pixel block of %llu bytes", static_cast<unsigned long long>(total));
    return nullptr;
  }
  // Any other fill, such as the -1 TransferPixelBlock passes, leaves the bytes unset for a caller
  // that overwrites them all. The spare bytes are never filled.
  if (fill >= 0 && fill <= 255) std::memset(block, fill, static_cast<size_t>(byteCount));
  return block;
}

// The tag has to be the one Allocate used. Clearing both fields makes a second call do nothing.
void TexturePixelBlock::Free() {
  if (data != nullptr) FreeTagged(data, kMemoryTagTextureImageData);
  data = nullptr;
  size = 0;
}

// The old block is freed first, so the new one must not be the block already held. It must come
// from Allocate, because Free releases it under that tag.
void TexturePixelBlock::Adopt(uint8_t* block, uint32_t byteCount) {
  Free();
  data = block;
  size = byteCount;
}

bool SetLevelPixels(const TextureLevel& level, int64_t count, const ColorRGBAf* colors) {
  return SetPixelRegion(level.pixels, level.width, level.height, level.format, 0, 0, level.width, level.height, count,
                        colors);
}

// The sizes are equal, so the blit only converts the format. The const is cast away because a view
// takes a writable pointer; the colours are just the source.
void SetLevelPixelsRGBA32(const TextureLevel& level, const ColorRGBA32* colors) {
  ImageView destination;
  destination.Init(level.width, level.height, GetRowBytes(level.width, level.format), level.format, level.pixels);
  ImageView source;
  source.Init(level.width, level.height, level.width * 4, kPixelFormatRGBA32,
              reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
  destination.BlitFrom(source, 0);
}

bool GetLevelPixels(const TextureLevel& level, ColorRGBAf* colors) {
  return GetPixelRegion(level.pixels, level.width, level.height, level.format, 0, 0, level.width, level.height,
                        colors);
}

bool GetLevelPixelsRGBA32(const TextureLevel& level, ColorRGBA32* colors) {
  return GetPixelRegion32(level.pixels, level.width, level.height, level.format, 0, 0, level.width, level.height,
                          colors);
}

// The block struct has no destructor of its own, so its memory must be freed here. After
// CleanupBeforeDestroy the device call finds uploaded false and does nothing.
PixelBlockTexture::~PixelBlockTexture() {
  pixelData.Free();
  DeleteDeviceTexture();
}

// The device texture goes first, since deleting it still needs the id that is released next.
void PixelBlockTexture::CleanupBeforeDestroy() {
  DeleteDeviceTexture();
  ReleaseTextureId();
  Texture::CleanupBeforeDestroy();
}

void PixelBlockTexture::DeleteDeviceTexture() {
  if (!uploaded) return;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
  uploaded = false;
}

// The flag is set last, once the id is registered and the settings and name are applied.
void PixelBlockTexture::FinishUpload(RenderDevice& device) {
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  ApplySettings();
  device.SetTextureName(textureId, GetName());
  uploaded = true;
}

void PixelBlockTexture::RebuildLayerMips(int64_t layerCount, int64_t layerBytes, int32_t w, int32_t h, int32_t d,
                                         int32_t format, const char* kind) {
  if (mipCount == 1 || pixelData.data == nullptr) return;
  if (IsCompressedTextureFormat(format)) {
    ENGINE_TEXTURE_ERROR(this, "Mip maps of the compressed %s '%s' cannot be built", kind, GetName());
    return;
  }
  // Each layer holds its own full chain. An 8 x 8 RGBA32 layer with four levels takes 256 + 64 +
  // 16 + 4 = 340 bytes, so layer 2 starts at byte 680.
  for (int64_t layer = 0; layer < layerCount; ++layer) {
    GenerateMipChain(pixelData.data + layer * layerBytes, w, h, d, format);
  }
}

bool PixelBlockTexture::ExtractFirstImage(ImageView& destination, int32_t blitMode, int32_t w, int32_t h,
                                          int32_t format) const {
  if (pixelData.data == nullptr) return false;
  ImageView source;
  source.Init(w, h, GetBytesPerPixel(format) * w, format, pixelData.data);
  destination.BlitFrom(source, blitMode);
  return true;
}

void PixelBlockTexture::UnloadFromDevice(bool force) {
  if (force || !blocksReload) DeleteDeviceTexture();
}

// The file is tried first, and the pixels in memory are uploaded only when that fails.
void PixelBlockTexture::ReloadToDevice() {
  if (blocksReload) return;
  if (!ReloadFromFile(false, readable)) UploadToDevice();
}

void PixelBlockTexture::FinishStoredRead(bool kept, const char* kind, int32_t texelWidth, int32_t texelHeight) {
  if (!kept) {
    ENGINE_TEXTURE_ERROR(this, "The stored %s '%s' is damaged: its pixels do not match its size", kind, GetName());
  }
  // Set even when the block was dropped. The lower bound of 1 keeps a stored size of zero from
  // dividing by zero.
  texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(texelWidth, 1));
  texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(texelHeight, 1));
}

// The dimensions and format are checked before the mip count is compared with the longest chain
// they allow. Six 4 x 4 RGBA32 layers with three levels give 6 x (64 + 16 + 4) = 504 bytes. Zero
// layers are valid and give 0, while -1 makes TransferPixelBlock skip the stored bytes.
int64_t LayeredPixelBytes(int32_t width, int32_t height, int64_t layers, TextureFormat format, int32_t mipCount) {
  if (width < 1 || height < 1 || width > kMaxTextureDimension || height > kMaxTextureDimension || layers < 0 ||
      !IsValidTextureFormat(format) || mipCount < 1 || mipCount > CalculateMipCount(width, height, 1)) {
    return -1;
  }
  const uint64_t total = static_cast<uint64_t>(layers) * CalculateMipChainSize(width, height, format, mipCount);
  return total <= static_cast<uint64_t>(kMaxTexturePixelBlockBytes) ? static_cast<int64_t>(total) : -1;
}

// Stops at the first rule broken, so one bad size gives one report.
bool PixelBlockTexture::CheckLayerSize(const char* kind, int32_t w, int32_t h, int32_t textureFormat,
                                       int32_t maxSize) {
  if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) {
    ENGINE_TEXTURE_ERROR(this, "%s texture sizes must be powers of two (%d x %d)", kind, w, h);
    return false;
  }
  if (!IsValidTextureFormat(textureFormat)) {
    ENGINE_TEXTURE_ERROR(this, "Texture format %d is not a valid format", textureFormat);
    return false;
  }
  if (w < 1 || w > maxSize) {
    ENGINE_TEXTURE_ERROR(this, "%s texture width %d is outside 1 to %d", kind, w, maxSize);
    return false;
  }
  if (h < 1 || h > maxSize) {
    ENGINE_TEXTURE_ERROR(this, "%s texture height %d is outside 1 to %d", kind, h, maxSize);
    return false;
  }
  return true;
}

// For a 4 x 4 level, 20 colours are enough to read into but are refused for a write, which needs
// exactly 16.
bool CountFitsLevel(const Texture& texture, const TextureLevel& level, int64_t count, bool exact, const char* what) {
  const int64_t texels = static_cast<int64_t>(level.width) * level.height;
  if (exact ? count == texels : count >= texels) return true;
  // Both messages take the same arguments in the same order, which lets one call serve either.
  ENGINE_TEXTURE_ERROR(&texture,
                       exact ? "%lld colours were given for %s of %d x %d" : "%lld colours cannot hold %s of %d x %d",
                       static_cast<long long>(count), what, level.width, level.height);
  return false;
}
