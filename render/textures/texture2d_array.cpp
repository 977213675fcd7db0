/*
 * Keeps equally sized slices in one CPU block and sends that block to the device in a single call.
 * Init validates the request, allocates the block and sets the size fields; Transfer fills the
 * same fields from an archive and derives the slice stride again. The pixel readers and writers go
 * through CheckPixelArgs, which turns a slice and mip level into an address inside the block.
 * Writes reach the device only once Apply, ApplyFromScript or UploadToDevice runs.
 */
#include "render/textures/texture2d_array.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo Texture2DArray::typeInfo;

// A new object has no size and a zero slice stride, so UploadToDevice returns early until Init or
// a read supplies pixels.
Texture2DArray::Texture2DArray(MemoryTag memoryTag, int32_t creationMode)
    : PixelBlockTexture(memoryTag, creationMode),
      width(0),
      height(0),
      depth(0),
      format(kPixelFormatARGB32),
      bytesPerSlice(0) {}

void Texture2DArray::CompleteSetup(int32_t mode) {
  Texture::CompleteSetup(mode);
  // With mode 0 or kSetupCreatedAtRunTime, an upload is attempted only if pixels already exist.
  // The other modes call UploadToDevice regardless, which tests for pixels itself.
  if ((mode != 0 && mode != kSetupCreatedAtRunTime) || pixelData.data != nullptr) UploadToDevice();
}

// Every check and the allocation come before ReleaseData, so a failed call leaves the previous
// pixels, fields and device texture as they were.
bool Texture2DArray::Init(int32_t w, int32_t h, int32_t slices, int32_t textureFormat, bool mipmaps) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps->supportsTextureArrays == 0) {
    ENGINE_TEXTURE_ERROR(this, "The graphics device has no 2D array textures");
    return false;
  }
  if (!CheckLayerSize("2D array", w, h, textureFormat, caps->maxTextureSize)) return false;
  if (slices < 1 || slices > caps->maxTextureArraySlices) {
    ENGINE_TEXTURE_ERROR(this, "2D array slice count %d is outside 1 to %d", slices, caps->maxTextureArraySlices);
    return false;
  }
  const int32_t levels = mipmaps ? CalculateMipCount(w, h, 1) : 1;
  // Each slice holds its whole mip chain. A 4 x 4 RGBA32 slice with mips takes 64 + 16 + 4 = 84
  // bytes, so ten slices take 840.
  const uint32_t sliceBytes = CalculateMipChainSize(w, h, textureFormat, levels);
  // The product is formed in 64 bits so that a large slice count cannot wrap round and pass the
  // limit check below.
  const uint64_t total = static_cast<uint64_t>(slices) * sliceBytes;
  if (total > static_cast<uint64_t>(kMaxTexturePixelBlockBytes)) {
    ENGINE_TEXTURE_ERROR(this, "A 2D array texture of %d slices of %d x %d needs %llu bytes, more than a texture can hold",
                         slices, w, h, static_cast<unsigned long long>(total));
    return false;
  }
  uint8_t* block = TexturePixelBlock::Allocate(total, 0, 0xFF);
  if (block == nullptr) return false;
  // This has to precede the field assignments, because ReleaseData resets bytesPerSlice to zero.
  ReleaseData();
  depth = slices;
  width = w;
  height = h;
  format = textureFormat;
  mipCount = levels;
  bytesPerSlice = static_cast<int32_t>(sliceBytes);
  texelSizeX = static_cast<float>(kTexelSizeNumerator / w);
  texelSizeY = static_cast<float>(kTexelSizeNumerator / h);
  // The block belongs to pixelData from here on; ReleaseData frees it.
  pixelData.Adopt(block, static_cast<uint32_t>(total));
  return true;
}

// Drops both the CPU block and the device texture but keeps the size fields. The zero stride is
// one of the conditions that stop UploadToDevice.
void Texture2DArray::ReleaseData() {
  pixelData.Free();
  bytesPerSlice = 0;
  DeleteDeviceTexture();
}

void Texture2DArray::Apply(bool updateMipmaps) {
  // The lower levels are rebuilt from the CPU pixels before the upload; in the other order the
  // device would receive the old ones.
  if (updateMipmaps) RebuildMipMaps();
  UploadToDevice();
}

bool Texture2DArray::ApplyFromScript(bool updateMipmaps, bool makeNoLongerReadable) {
  if (!readable) {
    ENGINE_TEXTURE_ERROR(this, "The 2D array texture '%s' is not readable: its pixels cannot be applied", GetName());
    return false;
  }
  // Readability is given up before the upload, and the CPU block is not freed here. A later call
  // is refused by the test above, so this is the last apply from script.
  if (makeNoLongerReadable) {
    readable = false;
    blocksReload = true;
  }
  Apply(updateMipmaps);
  return true;
}

void Texture2DArray::RebuildMipMaps() {
  // bytesPerSlice is the distance from one layer to the next, so it must match the block that Init
  // or Transfer set up.
  RebuildLayerMips(depth, bytesPerSlice, width, height, 1, format, "2D array texture");
}

void Texture2DArray::UploadToDevice() {
  // Missing device support or missing pixels end the upload without a report, and callers are not
  // told.
  if (GetGraphicsCapabilities()->supportsTextureArrays == 0 || pixelData.data == nullptr || bytesPerSlice == 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  device->UploadTexture2DArray(textureId, pixelData.data, bytesPerSlice, width, height, depth, format, mipCount, 0,
                               GetUploadColorSpace());
  FinishUpload(*device);
}

// The level choice and the image index are ignored.
bool Texture2DArray::ExtractImage(ImageView& destination, int32_t blitMode, bool, int32_t) const {
  return ExtractFirstImage(destination, blitMode, width, height, format);
}

bool Texture2DArray::CheckPixelArgs(int64_t colorCount, const void* colors, int32_t slice, int32_t mip,
                                    TextureLevel* out) const {
  if (colorCount == 0 || colors == nullptr) return false;
  if (pixelData.data == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "The 2D array texture '%s' has no pixels", GetName());
    return false;
  }
  if (slice < 0 || slice >= depth) {
    ENGINE_TEXTURE_ERROR(this, "Slice %d is outside the %d slices of the 2D array texture", slice, depth);
    return false;
  }
  if (mip < 0 || mip >= mipCount) {
    ENGINE_TEXTURE_ERROR(this, "Mip level %d is outside the %d levels of the 2D array texture", mip, mipCount);
    return false;
  }
  // The address is the slice start plus the size of the levels before mip. With 84-byte slices of
  // 4 x 4 RGBA32, slice 2 at mip 1 starts at 2 * 84 + 64 = 232. The cast keeps the slice offset in
  // 64 bits.
  out->pixels = pixelData.data + static_cast<int64_t>(slice) * bytesPerSlice + CalculateMipChainSize(width, height, format, mip);
  // Halving stops at one texel: an 8 x 2 slice has a 2 x 1 level at mip 2, not 2 x 0.
  out->width = std::max(width >> mip, 1);
  out->height = std::max(height >> mip, 1);
  out->format = format;
  return true;
}

bool Texture2DArray::SetPixels(int64_t colorCount, const ColorRGBAf* colors, int32_t slice, int32_t mip) {
  TextureLevel level;
  return CheckPixelArgs(colorCount, colors, slice, mip, &level) && SetLevelPixels(level, colorCount, colors);
}

bool Texture2DArray::SetPixelsRGBA32(int64_t colorCount, const ColorRGBA32* colors, int32_t slice, int32_t mip) {
  TextureLevel level;
  if (!CheckPixelArgs(colorCount, colors, slice, mip, &level)) return false;
  // SetLevelPixelsRGBA32 receives no count, so the array length has to be checked against the
  // level first. SetPixels hands its count on instead.
  if (!CountFitsLevel(*this, level, colorCount, true, "a level")) return false;
  SetLevelPixelsRGBA32(level, colors);
  return true;
}

bool Texture2DArray::GetPixels(int64_t colorCount, ColorRGBAf* colors, int32_t slice, int32_t mip) const {
  TextureLevel level;
  if (!CheckPixelArgs(colorCount, colors, slice, mip, &level)) return false;
  // The short circuit matters: GetLevelPixels gets no count, so it must not run when the caller's
  // array does not fit the level.
  return CountFitsLevel(*this, level, colorCount, false, "a level") && GetLevelPixels(level, colors);
}

bool Texture2DArray::GetPixelsRGBA32(int64_t colorCount, ColorRGBA32* colors, int32_t slice, int32_t mip) const {
  TextureLevel level;
  if (!CheckPixelArgs(colorCount, colors, slice, mip, &level)) return false;
  return CountFitsLevel(*this, level, colorCount, false, "a level") && GetLevelPixelsRGBA32(level, colors);
}

int64_t Texture2DArray::StoredPixelBytes() const {
  // Computed from the current size fields, so during a read it is meaningful only after they have
  // been transferred.
  return LayeredPixelBytes(width, height, depth, format, mipCount);
}

template <class Archive>
void Texture2DArray::Transfer(Archive& archive) {
  Texture::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  // The remapping pass needs only what the base class transfers; sizes and pixels are passed over.
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    constexpr bool kReading = IsReadingArchiveKind(kKind);
    archive.Transfer(width, "width", kTextureFieldNotEditable);
    archive.Transfer(height, "height", kTextureFieldNotEditable);
    archive.Transfer(depth, "depth", kTextureFieldNotEditable);
    archive.Transfer(format, "format");
    archive.Transfer(mipCount, "mipCount", kTextureFieldNotEditable);
    TransferLayeredPixels(archive, "pixelDataSize", StoredPixelBytes(), "2D array texture", width, height);
    if constexpr (kReading) {
      // The stride is not stored but recovered by division: 840 bytes in 10 slices give 84. An
      // empty block or a zero depth gives 0, which also avoids dividing by zero.
      bytesPerSlice = pixelData.size != 0 && depth != 0 ? static_cast<int32_t>(pixelData.size / depth) : 0;
    }
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Texture2DArray)
ENGINE_INSTANTIATE_TRANSFERS(Texture2DArray);
