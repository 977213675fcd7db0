// The 2D upload: the images the device gets (the data itself, or a scaled copy and a padded copy
// where the device cannot take its size), and the upload of one image with its chain.
#include <algorithm>

#include "files/textures/crunch/crunch_decoder.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

// All four bytes are equal, so the texel is opaque white whatever the channel order.
const uint8_t kFallbackTexel[4] = {0xFF, 0xFF, 0xFF, 0xFF};

namespace {
constexpr MemoryTag kMemoryTagDecodedUpload = 1;
}  // namespace

// Uploads one image with its chain. It returns false for a missing device or for crunched data
// that is absent or cannot be decoded; falling back to the single white texel still counts as
// success.
bool UploadTexture2DData(const TextureUploadRecord& record) {
  if (record.device == nullptr) return false;
  const uint8_t* pixels = record.pixels;
  uint32_t byteSize = static_cast<uint32_t>(record.byteSize);
  int32_t textureFormat = record.format;
  uint32_t flags = record.uploadFlags;
  uint8_t* decoded = nullptr;
  if (IsCrunchedFormat(textureFormat)) {
    if (pixels == nullptr) return false;
    // byteSize and textureFormat go in describing the crunched data and come out describing the
    // decoded pixels, so everything below works on the decoded form.
    decoded = DecodeCrunchedTexture(pixels, &byteSize, &textureFormat, record.mipCount, record.width, record.height,
                                    1, kMemoryTagDecodedUpload);
    if (decoded == nullptr) {
      ENGINE_ERROR("Failed to decode a crunched texture of %dx%d, format %d, %d levels", record.width, record.height,
                   record.format, record.mipCount);
      return false;
    }
    pixels = decoded;
    // The decoded buffer is freed at the end of this function, so the device must not be told that
    // the data stays valid.
    flags &= ~kUploadFlagDataStaysValid;
  }
  int32_t w = record.width, h = record.height, mips = std::max(record.mipCount, 1);
  // Taken after decoding, so that the distance measured below lies within a single buffer.
  const uint8_t* start = pixels;
  int32_t skipped = 0;
  // At least one level is kept: with 3 levels, a skip setting of 5 becomes 2.
  const int32_t skip = std::min(record.mipSkipCount, mips - 1);
  const bool fits = SkipTopMipLevels(skip, textureFormat, mips, &pixels, &w, &h, &skipped);
  // Counts the bytes left after the skipped levels. A full 256x256 chain at 4 bytes a texel has
  // 349524 bytes; skipping the top level moves past 262144 and leaves 87380.
  int64_t remaining = static_cast<int64_t>(byteSize) - (pixels - start);
  if (!fits) {
    // The id still gets a valid 1x1 texture with one level when the skipping does not fit.
    record.device->UploadTexture2D(record.textureId, kTextureDimension2D, kFallbackTexel, 4, 1, 1,
                                   kPixelFormatARGB32, 1, flags, record.usageMode, record.colorSpace);
  } else {
    record.device->UploadTexture2D(record.textureId, kTextureDimension2D, pixels,
                                   static_cast<int32_t>(std::max<int64_t>(remaining, 0)), w, h, textureFormat,
                                   mips - skipped, flags, record.usageMode, record.colorSpace);
  }
  if (decoded != nullptr) FreeTagged(decoded, kMemoryTagDecodedUpload);
  return true;
}

// Allocates an image of padded size for the given format but copies no pixels;
// FillScaledAndPaddedImages does that. imageData must exist, and the caller owns the returned
// reference.
TextureImageData* Texture2D::CreatePaddedImageData(int32_t paddedFormat) {
  const bool mips = HasMipMap();
  const int32_t w = GetPaddedTextureSize(width, mips, paddedFormat);
  const int32_t h = GetPaddedTextureSize(height, mips, paddedFormat);
  const int32_t levels = mips ? CalculateMipCount(w, h, 1) : 1;
  const uint32_t bytes = mips ? CalculateFullMipChainSize(w, h, paddedFormat) : CalculateMipLevelSize(w, h, paddedFormat, 0);
  return TextureImageData::Create(kMemoryTagTextureImageData, w, h, paddedFormat, static_cast<int32_t>(bytes),
                                  imageData->imageCount, levels, true, true);
}

// Both sides must be whole compression blocks, and a size that is not a power of two also needs
// device support. With 4x4 blocks a width of 130 fails, since 2 texels are left over.
bool Texture2D::CanUploadDataSize() const {
  const int32_t block = GetTextureFormatBlockSize(GetFormat());
  return width % block == 0 && height % block == 0 && (isPowerOfTwo || CanUseNonPowerOfTwoSize());
}

// On success each output carries one reference that the caller must release. On failure both stay
// null, so testing main is enough.
void Texture2D::PrepareUploadImages(TextureImageData** main, TextureImageData** unscaled) {
  *main = nullptr;
  *unscaled = nullptr;
  if (storedDimension == 1) storedDimension = kTextureDimension2D;
  if (CanUploadDataSize()) {
    // Both outputs point at the same object and UploadToDevice gives each one up separately, so
    // two references are needed on top of the texture's own.
    imageData->AddReference();
    imageData->AddReference();
    *main = *unscaled = imageData;
    texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(width, 1));
    texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(height, 1));
    return;
  }
  const bool padded = usageMode == kTextureUsagePadded;
  const int32_t sourceFormat = imageData->format;
  TextureImageData* scaled = nullptr;
  if (!padded) {
    scaled = CreatePaddedImageData(IsCompressedTextureFormat(sourceFormat) ? kPixelFormatRGBA32 : sourceFormat);
    if (scaled == nullptr) return;
  }
  TextureImageData* pad = CreatePaddedImageData(sourceFormat);
  if (pad == nullptr) {
    // The scaled copy has not been handed out yet, so it has to be released here or it would leak.
    if (scaled != nullptr) scaled->ReleaseReference();
    return;
  }
  FillScaledAndPaddedImages(*imageData, scaled, pad, mipCount);
  if (padded) {
    *main = pad;
    // The source stands in as the second image, with its own reference so that the caller can
    // release it like any other.
    imageData->AddReference();
    *unscaled = imageData;
  } else {
    *main = scaled;
    *unscaled = pad;
  }
}

void Texture2D::UploadToDevice() {
  if (imageData == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The texture '%s' has no image data to upload", GetName());
    return;
  }
  if (imageData->width == 0 || imageData->height == 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  TextureImageData* main = nullptr;
  TextureImageData* unscaled = nullptr;
  PrepareUploadImages(&main, &unscaled);
  if (main == nullptr) return;  // reported where the copy failed
  // The device size has to be settled before the level count below, which is computed from it and
  // used for both uploads.
  if (usageMode == kTextureUsagePadded) {
    deviceWidth = main->width;
    deviceHeight = main->height;
    texelSizeX = static_cast<float>(kTexelSizeNumerator / deviceWidth);
    texelSizeY = static_cast<float>(kTexelSizeNumerator / deviceHeight);
  }
  const int32_t mips = HasMipMap() ? CalculateMipCount(deviceWidth, deviceHeight, 1) : 1;
  const int32_t color = GetUploadColorSpace();
  UploadTexture2DData({textureId, main->pixels.data, main->imageBytes, main->width, main->height, mips, main->format,
                       readable ? (kUploadFlagDataStaysValid | kUploadFlagReadable) : kUploadFlagDataStaysValid,
                       usageMode, color, GetGlobalTextureSetting(), device});
  RegisterTextureId(static_cast<uint32_t>(textureId), this);
  // Kept in a local because the second texture's settings need it after main has been released.
  const bool mainHasMips = main->mipCount > 1;
  settings.Apply(textureId, GetDimension(), mainHasMips, color, GetShadowSamplingMode(),
                 !(IsPowerOfTwo(main->width) && IsPowerOfTwo(main->height)));
  uploaded = true;
  device->ReleaseSharedTextureData(main);
  // When no second texture is needed, the other image only has its reference dropped. Otherwise it
  // is uploaded under its own id, without the readable flag.
  if ((imageData->width == deviceWidth && imageData->height == deviceHeight) || usageMode == kTextureUsagePadded) {
    unscaled->ReleaseReference();
  } else {
    hasUnscaledCopy = true;
    UploadTexture2DData({unscaledTextureId, unscaled->pixels.data, unscaled->imageBytes, unscaled->width,
                         unscaled->height, mips, unscaled->format, kUploadFlagDataStaysValid, usageMode, color,
                         GetGlobalTextureSetting(), device});
    RegisterTextureId(static_cast<uint32_t>(unscaledTextureId), this);
    settings.Apply(unscaledTextureId, GetDimension(), mainHasMips, color, GetShadowSamplingMode(),
                   !(IsPowerOfTwo(unscaled->width) && IsPowerOfTwo(unscaled->height)));
    device->ReleaseSharedTextureData(unscaled);
  }
  device->SetTextureName(textureId, GetName());
  // Comes last, because the size comparison above still reads imageData.
  if (!readable) DropImageData();
}
