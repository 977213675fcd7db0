/*
 * Implements the 2D texture: checking and allocating its pixels, changing them on the CPU, and
 * dropping or reloading its device copies. A texture owns two device ids, the main one and one for
 * an unscaled copy that exists only while hasUnscaledCopy is set. InitTexture validates and sizes
 * a request, then InitTextureInternal swaps the new store in. Pixel writes stay on the CPU until
 * Apply uploads them, and the ids outlive individual uploads until the final release.
 */
#include "render/textures/texture2d.h"

#include <algorithm>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

TypeInfo Texture2D::typeInfo;

namespace {
// Float, half and packed formats are the ones InitTexture refuses when the device does not list
// them; other formats are not checked there.
bool NeedsDeviceFormatSupport(int32_t format) {
  return format == kPixelFormatRFloat || format == kPixelFormatRGFloat || format == kPixelFormatRGBAFloat ||
         IsHalfFloatFormat(format) || format == kPixelFormatPackedGRGB;
}
}  // namespace

Texture2D::Texture2D(MemoryTag memoryTag, int32_t creationMode)
    : Texture(memoryTag, creationMode),
      storedDimension(0),
      width(0),
      height(0),
      format(-1),
      deviceWidth(0),
      deviceHeight(0),
      creationFlags(0),
      isPowerOfTwo(true),
      uploaded(false),
      hasUnscaledCopy(false),
      readable(true),
      noLongerReadable(false),
      unscaledTextureId(0),
      uploadHandle{0, 0} {
  // The second id is reserved for each texture, whether or not an unscaled copy is ever made.
  if (RenderDevice* device = GetBackendRenderDevice()) {
    device->CreateTextureId(&unscaledTextureId);
  } else {
    unscaledTextureId = NextTextureId();
  }
}

// The pixels are dropped here, so the base destructor finds a null pointer and has nothing left to
// release.
Texture2D::~Texture2D() { Destroy(); }

Object* Texture2D::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(Texture2D), 16, memoryTag, 0, __FILE__, __LINE__);
  // The object is built in place in tagged memory; a failed allocation gives null and runs no
  // constructor.
  return memory != nullptr ? new (memory) Texture2D(memoryTag, creationMode) : nullptr;
}

void Texture2D::CleanupBeforeDestroy() {
  // Runs before the base clean-up, while the ids are still valid for the device and the registry.
  ReleaseDeviceResources();
  Texture::CleanupBeforeDestroy();
}

MemoryTag Texture2D::GetPixelMemoryTag() const {
  return GetMemoryTag() == kMemoryTagTexturePixelsStreamed ? kMemoryTagTexturePixelsStreamed
                                                           : kMemoryTagTextureImageData;
}

int32_t Texture2D::GetFormat() const {
  // The stored pixels decide when there are any. Without them the recorded format is used, and -1,
  // the state before the first initialisation, reads as ARGB32.
  if (imageData != nullptr) return imageData->format;
  return format == -1 ? kPixelFormatARGB32 : format;
}

void Texture2D::ApplySettings() {
  // Changes the stored filter, not only the one sent: a float format the device cannot filter
  // leaves filterMode at point.
  settings.AdjustFilterForFormat(GetFormat());
  const int32_t color = GetUploadColorSpace();
  // The flag follows the requested size, not the padded one, so 100x60 is non-power-of-two even
  // where the device holds 128x64.
  settings.Apply(textureId, GetDimension(), HasMipMap(), color, GetShadowSamplingMode(), !isPowerOfTwo);
  // Both device textures get the same parameters, so switching between them does not change the
  // sampling.
  if (hasUnscaledCopy) {
    settings.Apply(unscaledTextureId, GetDimension(), HasMipMap(), color, GetShadowSamplingMode(), !isPowerOfTwo);
  }
}

void Texture2D::GetTexelSize(float* x, float* y) const {
  // The unscaled copy has the image's own size. A width of 100 gives 0.01 here, while the base
  // value for a width padded to 128 is 0.0078125.
  if (hasUnscaledCopy) {
    *x = static_cast<float>(kTexelSizeNumerator / width);
    *y = static_cast<float>(kTexelSizeNumerator / height);
  } else {
    Texture::GetTexelSize(x, y);
  }
}

int32_t Texture2D::GetMipCount() const { return HasMipMap() ? CalculateMipCount(width, height, 1) : 1; }

bool Texture2D::CanUseNonPowerOfTwoSize() const {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps->nonPowerOfTwoSupport == 0) return false;
  // Under restricted support a device may still demand powers of two for compressed formats, a
  // case the general rule below does not see.
  if (caps->nonPowerOfTwoSupport == 1 && caps->compressedNeedsPowerOfTwo && IsCompressedTextureFormat(GetFormat())) {
    return false;
  }
  return IsNonPowerOfTwoSupported(HasMipMap());
}

// Pixels in memory or a readable texture are enough; failing both, the texture must be loadable
// from its file again.
bool Texture2D::HasReloadableData() const {
  if (noLongerReadable) return false;
  if (imageData != nullptr || readable) return true;
  return IsReloadableFromFile();
}

void Texture2D::UnloadFromDevice(bool force) {
  // Its contents could not be restored by ReloadToDevice, so the device copy stays unless the
  // caller insists.
  if (noLongerReadable && !force) return;
  DestroyDeviceTextures();
}

void Texture2D::ReloadToDevice() {
  if (noLongerReadable) return;
  // False from ReloadFromFile means the pixels are in memory or the texture is readable, so the
  // upload starts from here.
  if (!ReloadFromFile(imageData != nullptr, readable)) UploadToDevice();
}

bool Texture2D::ExtractImage(ImageView& destination, int32_t blitMode, bool chooseLevel, int32_t image) const {
  if (imageData == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The texture '%s' has no CPU image to read", GetName());
    return false;
  }
  return ExtractTextureImage(*imageData, destination, blitMode, chooseLevel, image);
}

// Rejects a bad request before anything changes, so after a false result from these checks the
// texture still has its old image and device copy.
bool Texture2D::InitTexture(int32_t w, int32_t h, int32_t textureFormat, uint32_t flags, int32_t imageCount,
                            int32_t requestedMips, void* nativeTexture) {
  if (w > kMaxTextureDimension || h > kMaxTextureDimension) {
    ENGINE_TEXTURE_ERROR(this, "Texture size %dx%d is above the limit of %d", w, h, kMaxTextureDimension);
    return false;
  }
  // Zero is accepted as a size; later steps guard their divisions for it.
  if (w < 0 || h < 0 || imageCount < 1) {
    ENGINE_TEXTURE_ERROR(this, "Texture size %dx%d with %d images is invalid", w, h, imageCount);
    return false;
  }
  if (!IsValidTextureFormat(textureFormat)) {
    ENGINE_TEXTURE_ERROR(this, "Texture format %d is not a valid format", textureFormat);
    return false;
  }
  // Follows the validity check, because the format is used as an index into the capability table.
  if (NeedsDeviceFormatSupport(textureFormat) &&
      GetGraphicsCapabilities()->textureFormatSupported[textureFormat] == 0) {
    ENGINE_TEXTURE_ERROR(this, "Texture format %d is not supported by the graphics device", textureFormat);
    return false;
  }
  const bool mips = (flags & kTextureCreateMipChain) != 0;
  // -1 asks for the full chain, counted from the padded size because that is what the device
  // holds. Without the mip flag it means a single level.
  if (requestedMips == -1) {
    requestedMips = mips ? CalculateMipCount(GetPaddedTextureSize(w, true, textureFormat),
                                             GetPaddedTextureSize(h, true, textureFormat), 1)
                         : 1;
  }
  uint64_t imageBytes = 0;
  // The size rules count in 32 bits; an image whose texels alone pass that is refused below.
  uint64_t texelBytes = 0;
  for (int32_t level = 0, levels = mips ? CalculateMipCount(w, h, 1) : 1; level < levels; ++level) {
    // Summed in 64 bits: 64x64 RGBA32 with mips has 5461 texels, 21844 bytes. A side stops
    // shrinking at 1, and a negative pixel size counts as 0 instead of turning into a huge
    // unsigned number.
    texelBytes += static_cast<uint64_t>(std::max(w >> level, 1)) * std::max(h >> level, 1) *
                  std::max(GetBytesPerPixel(textureFormat), 0);
  }
  if (texelBytes > 0xFFFFFFFFull) return false;
  // The size of crunched data does not follow from the dimensions, so imageBytes stays 0 for it.
  if (!IsCrunchedFormat(textureFormat)) {
    imageBytes = mips ? CalculateFullMipChainSize(w, h, textureFormat) : CalculateMipLevelSize(w, h, textureFormat, 0);
  }
  const uint64_t total = imageBytes * static_cast<uint64_t>(imageCount);
  // The padding is part of what gets allocated, so a total just under the 32-bit limit can still
  // be refused.
  if (total > 0xFFFFFFFFull || total + GetImagePaddingBytes(textureFormat) > 0xFFFFFFFFull) return false;
  // The pixels live in the caller's native texture, so no CPU store is made.
  if (nativeTexture != nullptr) flags |= kTextureCreateNoImage;
  return InitTextureInternal(w, h, textureFormat, static_cast<int32_t>(imageBytes), flags, imageCount, requestedMips);
}

bool Texture2D::InitTextureInternal(int32_t w, int32_t h, int32_t textureFormat, int32_t imageBytes, uint32_t flags,
                                    int32_t imageCount, int32_t requestedMips) {
  // Another thread holds the address of these pixels, and replacing the store would leave it
  // writing into freed memory.
  if (pixelsPinned != 0) {
    ReportMessage("A texture whose pixels are written in place cannot be re-initialised", 0, __FILE__, __LINE__,
                  kReportError, 0, 0, 0);
    return false;
  }
  const bool mips = (flags & kTextureCreateMipChain) != 0;
  const int32_t newDeviceWidth = GetPaddedTextureSize(w, mips, textureFormat);
  const int32_t newDeviceHeight = GetPaddedTextureSize(h, mips, textureFormat);
  // A count outside the possible range falls back to 1 rather than to the nearest valid one: a
  // 64x64 texture can have 7 levels, so a request for 9 gives 1.
  const int32_t levels =
      requestedMips > 0 && requestedMips <= CalculateMipCount(newDeviceWidth, newDeviceHeight, 1) ? requestedMips : 1;
  // The new store comes first: when it cannot be had, the texture keeps what it had.
  TextureImageData* store = nullptr;
  if ((flags & kTextureCreateNoImage) == 0) {
    store = TextureImageData::Create(GetPixelMemoryTag(), w, h, textureFormat, imageBytes, imageCount, levels,
                                     (flags & kTextureCreateUncleared) == 0, true);
    if (store == nullptr) return false;
  }
  DropImageData();
  // With kTextureCreateKeepDevice the present device texture stays alive and marked as uploaded.
  if ((flags & kTextureCreateKeepDevice) == 0) DestroyDeviceTextures();
  imageData = store;
  storedDimension = kTextureDimension2D;
  creationFlags = flags;
  width = w;
  height = h;
  format = textureFormat;
  deviceWidth = newDeviceWidth;
  deviceHeight = newDeviceHeight;
  mipCount = levels;
  // A zero size divides by 1 and gives 1.0 instead of infinity.
  texelSizeX = static_cast<float>(kTexelSizeNumerator / std::max(deviceWidth, 1));
  texelSizeY = static_cast<float>(kTexelSizeNumerator / std::max(deviceHeight, 1));
  isPowerOfTwo = IsPowerOfTwo(w) && IsPowerOfTwo(h);
  return true;
}

// Starts over with a new single-image store; the old pixels are not scaled or carried across.
bool Texture2D::Resize(int32_t w, int32_t h, int32_t textureFormat, bool hasMipMap) {
  if (!readable) {
    ENGINE_TEXTURE_ERROR(this, "The texture '%s' is not readable and cannot be resized", GetName());
    return false;
  }
  if (IsCompressedTextureFormat(textureFormat)) {
    ENGINE_TEXTURE_ERROR(this, "A texture cannot be resized to the compressed format %d", textureFormat);
    return false;
  }
  return InitTexture(w, h, textureFormat, hasMipMap ? kTextureCreateMipChain : 0, 1, -1, nullptr);
}

// The readable flags change before the upload, so UploadToDevice already sees their final state.
void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
  if (makeNoLongerReadable) {
    readable = false;
    noLongerReadable = true;
  }
  // Compressed levels cannot be generated from the top one, so they are uploaded as they stand
  // even when an update was asked for.
  if (IsCompressedTextureFormat(GetFormat()) || !updateMipmaps) {
    ApplyWithoutMipMaps();
  } else {
    ApplyWithMipMaps();
  }
}

void Texture2D::ApplyWithMipMaps() {
  RebuildMipMap();
  UploadToDevice();
}

void Texture2D::ApplyWithoutMipMaps() { UploadToDevice(); }

// Regenerates the lower levels of each image from its top level, on the CPU only. A texture
// without a mip chain or without pixels is left alone silently.
void Texture2D::RebuildMipMap() {
  if ((creationFlags & kTextureCreateMipChain) == 0 && !HasMipMap()) return;
  if (imageData == nullptr || !imageData->HasPixels()) return;
  if (IsCompressedTextureFormat(imageData->format)) {
    ENGINE_TEXTURE_ERROR(this, "Mip maps of the compressed texture '%s' cannot be rebuilt", GetName());
    return;
  }
  // Must come before the pixel addresses are taken, since it may replace imageData with a copy.
  if (!UnshareImageData()) return;
  for (int32_t i = 0; i < imageData->imageCount; ++i) {
    GenerateMipChain(imageData->GetImagePixels(i), imageData->width, imageData->height, 1, imageData->format);
  }
}

// Writes one pixel of the top level of the first image. The device does not see it until Apply, so
// many pixels can be set for one upload.
bool Texture2D::SetPixel(int32_t x, int32_t y, ColorRGBA32 color) {
  ImageView view;
  // The view is filled by the first test, so the bounds can be compared only after it has
  // succeeded.
  if (!GetWritableImage(view, 0, 0) || x < 0 || y < 0 || x >= view.width || y >= view.height) return false;
  return PackPixelFromRGBA32(view.Row(y) + static_cast<int64_t>(x) * GetBytesPerPixel(view.format), color,
                             view.format);
}

void Texture2D::DestroyDeviceTextures() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  // Without a device the flags stay set, so a later call with a device still deletes the textures.
  if (device == nullptr) return;
  if (uploaded) {
    device->DeleteTexture(textureId);
    // Clearing the flag prevents a second delete. The id itself is kept, and the next upload can
    // use it again.
    uploaded = false;
  }
  if (hasUnscaledCopy) {
    device->DeleteTexture(GetUnscaledTextureId());
    hasUnscaledCopy = false;
  }
}

void Texture2D::Destroy() {
  DropImageData();
  DestroyDeviceTextures();
}

// Final release: the deletes come first because they need the ids, then both ids leave the
// registry and become 0. The destructor's later Destroy finds the flags cleared and sends no
// further deletes.
void Texture2D::ReleaseDeviceResources() {
  DestroyDeviceTextures();
  UnregisterTextureId(static_cast<uint32_t>(unscaledTextureId));
  unscaledTextureId = 0;
  ReleaseTextureId();
}
